// Building every message a client or server sends from the context's
// settings, the readers of received bodies, and messages as DER files.
#include <cstring>

#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/stack.h"
#include "varnel/objects.h"

namespace {

using tamzel::Stack;
using namespace tamzel::cmp;

// Builds requests and responses, looks up entries in received bodies, and reads and writes
// messages as files. The constructors share one path: varl_cmp_msg_create makes the header and an
// empty body of the wanted type, the constructor fills the body, and varl_cmp_msg_protect runs
// last, because protection covers header and body and a later change would invalidate it. Each new
// part belongs to the constructor until it is appended to the message; from then on releasing the
// message releases it too. Failures after that start go through fail, which records a reason and
// drops the message.
void raise(int reason) { VARL_RAISE(ERR_LIB_CMP, reason); }

void release_exts(VARNEL_PTR_STACK* list) { Stack<X509_EXTENSION>::release_all<X509_EXTENSION_release>(list); }

// Indexed by body type, so the order must follow the type numbers: 0 is "IR", 4 is "P10CR" and 26,
// the last entry, is "POLLREP".
constexpr const char* kBodyNames[] = {
    "IR",     "IP",   "CR",     "CP",     "P10CR",   "POPDECC", "POPDECR", "KUR",   "KUP",
    "KRR",    "KRP",  "RR",     "RP",     "CCR",     "CCP",     "CKUANN",  "CANN",  "RANN",
    "CRLANN", "PKICONF", "NESTED", "GENM", "GENP", "ERROR", "CERTCONF", "POLLREQ", "POLLREP",
};

// A message that failed after it was begun: the constructor's own reason
// after the step's, and nothing left behind.
VARL_CMP_MSG* fail(VARL_CMP_MSG* msg, int reason) {
    // Constructors also pass a null message when creation itself failed, just to add their own
    // reason to the error queue.
    raise(reason);
    VARL_CMP_MSG_release(msg);
    return nullptr;
}

bool empty_name(const X509_NAME* name) { return name == nullptr || X509_NAME_count_entries(name) == 0; }

// An extension made from a value, inserted at the front of the list.
bool add_front(VARNEL_PTR_STACK** exts, int nid, int crit, void* value) {
    X509_EXTENSION* ext = X509V3_EXT_i2d(nid, crit, value);
    if (ext == nullptr)
        return false;
    // Position 0 puts the extension before those already in the list. The list keeps its own copy,
    // so the local one is released whether or not the insertion worked.
    const bool ok = X509v3_add_ext(exts, ext, 0) != nullptr;
    X509_EXTENSION_release(ext);
    return ok;
}

// Each extension of `add` replaces every one of its object in the list and
// is appended.
bool merge_exts(VARNEL_PTR_STACK** exts, const VARNEL_PTR_STACK* add) {
    for (int i = 0; i < X509v3_ext_count(add); i++) {
        const X509_EXTENSION* ext = X509v3_ext_at(add, i);
        const int nid = OBJ_object_to_nid(X509_EXTENSION_object(const_cast<X509_EXTENSION*>(ext)));
        // Removing an entry shifts the ones behind it, so each search starts again from the
        // beginning (-1). Merging a new A into the list A, B, A leaves B, A. If `add` itself holds
        // an object twice, the later one wins.
        for (int at; (at = X509v3_find_ext_by_NID(*exts, nid, -1)) >= 0;)
            X509_EXTENSION_release(X509v3_remove_ext_at(*exts, at));
        if (X509v3_add_ext(exts, ext, -1) == nullptr)
            return false;
    }
    return true;
}

// The first entry whose request id is `rid` (any entry for -1).
template <class T>
T* find_by_rid(const VARNEL_PTR_STACK* list, int rid) {
    // A null list returns quietly, whereas a list without a match raises an error at the end.
    if (list == nullptr)
        return nullptr;
    for (int i = 0; i < Stack<T>::count(list); i++) {
        T* e = Stack<T>::value(list, i);
        if (rid == -1)
            return e;
        // An id that reads as -1 is reported and skipped, and the search goes on; a null entry is
        // skipped without a report. With ids 0, 1 and 2, asking for 1 returns the second entry.
        const int id = e != nullptr ? varl_cmp_asn1_get_int(e->certReqId) : -1;
        if (id == -1 && e != nullptr) {
            VARL_RAISE_AS("suitable_rid", ERR_LIB_CMP, CMP_R_BAD_REQUEST_ID);
            continue;
        }
        if (id == rid)
            return e;
    }
    VARL_RAISE_DATA(ERR_LIB_CMP, CMP_R_CERTRESPONSE_NOT_FOUND, "expected certReqId = %d", rid);
    return nullptr;
}

VARL_CMP_MSG* gen_new(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* itavs, int type, int reason) {
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, type);
    if (msg == nullptr)
        return nullptr;
    // A null list is allowed and leaves the body an empty list.
    if ((itavs != nullptr && !varl_cmp_msg_gen_push1_ITAV_list(msg, itavs)) || !varl_cmp_msg_protect(ctx, msg))
        return fail(msg, reason);
    return msg;
}

// The body value of a fresh message of the type.
bool make_body(VARL_CMP_CTX* ctx, VARL_CMP_PKIBODY* body, int type) {
    // Stores a new empty list in the given slot and reports whether that worked.
    auto list = [](VARNEL_PTR_STACK** slot) { return (*slot = VARNEL_sk_create_empty()) != nullptr; };
    switch (type) {
    case VARL_CMP_PKIBODY_IR:
    case VARL_CMP_PKIBODY_CR:
    case VARL_CMP_PKIBODY_KUR:
        return list(&body->value.ir);
    case VARL_CMP_PKIBODY_IP:
    case VARL_CMP_PKIBODY_CP:
    case VARL_CMP_PKIBODY_KUP:
        return (body->value.ip = VARL_CMP_CERTREPMESSAGE_create()) != nullptr;
    case VARL_CMP_PKIBODY_P10CR:
        // This type needs its content at once: the body is a copy of the context's CSR, so a
        // missing CSR fails the creation of the message.
        if (ctx->p10CSR == nullptr) {
            raise(CMP_R_MISSING_P10CSR);
            return false;
        }
        return (body->value.p10cr = X509_REQ_clone(ctx->p10CSR)) != nullptr;
    case VARL_CMP_PKIBODY_RR:
    case VARL_CMP_PKIBODY_GENM:
    case VARL_CMP_PKIBODY_GENP:
    case VARL_CMP_PKIBODY_CERTCONF:
    case VARL_CMP_PKIBODY_POLLREQ:
    case VARL_CMP_PKIBODY_POLLREP:
        // The list is stored through value.rr, but the constructors reach it as value.genm,
        // value.certConf, value.pollReq or value.pollRep. This relies on those members sharing the
        // same storage.
        return list(&body->value.rr);
    case VARL_CMP_PKIBODY_RP:
        return (body->value.rp = VARL_CMP_REVREPCONTENT_create()) != nullptr;
    case VARL_CMP_PKIBODY_PKICONF: {
        ASN1_TYPE* any = ASN1_TYPE_create();
        if (any == nullptr)
            return false;
        // A PKIConfirm body carries no data, only an ASN.1 NULL.
        any->type = V_ASN1_NULL;
        body->value.pkiconf = any;
        return true;
    }
    case VARL_CMP_PKIBODY_ERROR:
        return (body->value.error = VARL_CMP_ERRORMSGCONTENT_create()) != nullptr;
    default:
        raise(CMP_R_UNEXPECTED_PKIBODY);
        return false;
    }
}

}  // namespace

extern "C" {

VARL_CMP_MSG* varl_cmp_msg_new_in(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* msg = reinterpret_cast<VARL_CMP_MSG*>(ASN1_item_create(VARL_CMP_MSG_item()));
    if (msg != nullptr && !varl_cmp_msg_attach_libctx(msg, libctx, propq)) {
        VARL_CMP_MSG_release(msg);
        return nullptr;
    }
    return msg;
}

int VARL_CMP_MSG_body_type(const VARL_CMP_MSG* msg) {
    // A missing message or body gives -1, which no valid type uses, so callers can compare the
    // result without a null check.
    return msg != nullptr && msg->body != nullptr ? msg->body->type : -1;
}

int varl_cmp_msg_put_bodytype(VARL_CMP_MSG* msg, int type) {
    if (msg == nullptr || msg->body == nullptr)
        return 0;
    // Only the type is changed. The value is left as it is, so this belongs before the body value
    // is made.
    msg->body->type = type;
    return 1;
}

const char* varl_cmp_body_type_name(int type) {
    // VARL_CMP_PKIBODY_TYPE_MAX must not exceed the last index of kBodyNames, since this check is
    // all that guards the lookup.
    if (type < 0 || type > VARL_CMP_PKIBODY_TYPE_MAX)
        return "illegal body type";
    return kBodyNames[type];
}

VARL_CMP_PKIHEADER* VARL_CMP_MSG_get0_header(const VARL_CMP_MSG* msg) {
    if (msg == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    return msg->header;
}

VARL_CMP_MSG* varl_cmp_msg_create(VARL_CMP_CTX* ctx, int bodytype) {
    if (ctx == nullptr)
        return nullptr;
    VARL_CMP_MSG* msg = varl_cmp_msg_new_in(ctx->libctx, ctx->propq);
    if (msg == nullptr)
        return nullptr;
    if (msg->body == nullptr && (msg->body = VARL_CMP_PKIBODY_create()) == nullptr) {
        VARL_CMP_MSG_release(msg);
        return nullptr;
    }
    // The type is set before make_body stores the matching value. The context's general info
    // entries are copied in here, so every kind of message built from this context carries them.
    if (!varl_cmp_hdr_setup(ctx, msg->header) || !varl_cmp_msg_put_bodytype(msg, bodytype) ||
        (ctx->geninfo_ITAVs != nullptr && !varl_cmp_hdr_add1_generalInfo_list(msg->header, ctx->geninfo_ITAVs)) ||
        !make_body(ctx, msg->body, bodytype)) {
        VARL_CMP_MSG_release(msg);
        return nullptr;
    }
    return msg;
}

VARL_CRMF_MSG* VARL_CMP_CTX_setup_CRM(VARL_CMP_CTX* ctx, int for_KUR, int rid) {
    if (ctx == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    // The reference certificate supplies defaults for subject, issuer, key and alternative names,
    // and in a key update it is the certificate being replaced. The old certificate is preferred
    // to the client's own.
    X509* refcert = ctx->oldCert != nullptr ? ctx->oldCert : ctx->cert;
    // The 0 accepts a new key of which only the public half is known, which is enough for the
    // template.
    EVP_PKEY* rkey = VARL_CMP_CTX_get0_newPkey(ctx, 0);
    const bool have_sans = Stack<GENERAL_NAME>::count(ctx->subjectAltNames) > 0;
    const X509_NAME* subject = nullptr;
    // A configured subject decides even when it is empty: it then suppresses the fallbacks and the
    // template has no subject. Next comes the CSR's subject. Outside key updates, alternative
    // names make a subject unnecessary, so the reference certificate's subject is used only when
    // there are none.
    if (ctx->subjectName != nullptr)
        subject = empty_name(ctx->subjectName) ? nullptr : ctx->subjectName;
    else if (ctx->p10CSR != nullptr)
        subject = X509_REQ_get0_subject(ctx->p10CSR);
    else if (!for_KUR && (have_sans || VARL_CMP_CTX_reqExtensions_have_SAN(ctx) == 1))
        subject = nullptr;
    else if (refcert != nullptr)
        subject = X509_get0_subject(refcert);
    const X509_NAME* issuer = nullptr;
    // The same rule holds for the issuer: a configured but empty name means none, not the
    // reference certificate's issuer.
    if (ctx->issuer != nullptr)
        issuer = empty_name(ctx->issuer) ? nullptr : ctx->issuer;
    else if (refcert != nullptr)
        issuer = X509_get0_issuer(refcert);
    // Without a subject the alternative names are the only identity, and X.509 then requires that
    // extension to be critical, whatever the setting says.
    const int crit = ctx->setSubjectAltNameCritical || subject == nullptr ? 1 : 0;
    // With no new key set, the key to certify comes from the CSR, then from the reference
    // certificate, and last from the client's own key.
    if (rkey == nullptr) {
        if (ctx->p10CSR != nullptr)
            rkey = X509_REQ_get0_key(ctx->p10CSR);
        else if (refcert != nullptr)
            rkey = X509_get0_key(refcert);
        else
            rkey = ctx->pkey;
    }
    if (rkey == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    // A key update must say what it updates, so it needs a reference certificate or a CSR.
    if (for_KUR && refcert == nullptr && ctx->p10CSR == nullptr) {
        raise(CMP_R_MISSING_REFERENCE_CERT);
        return nullptr;
    }
    VARL_CRMF_MSG* crm = VARL_CRMF_MSG_create();
    VARNEL_PTR_STACK* exts = nullptr;
    bool ok = crm != nullptr && VARL_CRMF_MSG_set_certReqId(crm, rid) == 1 &&
              VARL_CRMF_CERTTEMPLATE_fill(VARL_CRMF_MSG_get0_tmpl(crm), rkey, subject, issuer, nullptr) == 1;
    if (ok && ctx->days != 0) {
        // Both ends are computed from one reading of the clock, so they lie exactly `days` apart:
        // 30 days give 2592000 seconds. With days at 0 the template has no validity and the choice
        // is left to the server.
        const int64_t now = tamzel::rt::time64();
        ASN1_TIME* notBefore = ASN1_TIME_adj(nullptr, now, 0, 0);
        ASN1_TIME* notAfter = ASN1_TIME_adj(nullptr, now, ctx->days, 0);
        ok = notBefore != nullptr && notAfter != nullptr && VARL_CRMF_MSG_set0_validity(crm, notBefore, notAfter) == 1;
        if (!ok) {
            // The template takes over the two times only on success, so after a failure they are
            // released here.
            ASN1_TIME_destroy(notBefore);
            ASN1_TIME_destroy(notAfter);
        }
    }
    // The list starts from the CSR's extensions if there is a CSR, otherwise empty. Either way it
    // is owned here until the template takes it.
    if (ok)
        ok = (exts = ctx->p10CSR != nullptr ? X509_REQ_get1_extension_list(ctx->p10CSR) : VARNEL_sk_create_empty()) !=
             nullptr;
    // Alternative names are inherited from the reference certificate only if this default is not
    // disabled and neither the context's name list nor its requested extensions supply any.
    if (ok && !ctx->SubjectAltName_nodefault && !have_sans && VARL_CMP_CTX_reqExtensions_have_SAN(ctx) != 1 &&
        refcert != nullptr) {
        auto* defaults =
            static_cast<VARNEL_PTR_STACK*>(X509V3_get_decoded(X509_get0_ext_list(refcert), kNidSubjectAltName,
                                                              nullptr, nullptr));
        if (defaults != nullptr) {
            ok = add_front(&exts, kNidSubjectAltName, crit, defaults);
            Stack<GENERAL_NAME>::release_all<GENERAL_NAME_release>(defaults);
        }
    }
    // Merging comes before the next two steps, which insert at the front. With both names and
    // policies set, the final order is policies, alternative names, then the rest.
    if (ok && ctx->reqExtensions != nullptr)
        ok = merge_exts(&exts, ctx->reqExtensions);
    if (ok && have_sans)
        ok = add_front(&exts, kNidSubjectAltName, crit, ctx->subjectAltNames);
    if (ok && ctx->policies != nullptr)
        ok = add_front(&exts, kNidCertificatePolicies, ctx->setPoliciesCritical ? 1 : 0, ctx->policies);
    // On success the template owns the list. Clearing the pointer keeps the release further down
    // from freeing it a second time.
    if (ok && (ok = VARL_CRMF_MSG_set0_extensions(crm, exts) == 1))
        exts = nullptr;
    // The control names the certificate to be replaced by issuer and serial number. An update
    // based on a CSR alone has no such certificate and goes without it. The message keeps its own
    // copy, so cid is released in both cases.
    if (ok && for_KUR && refcert != nullptr) {
        VARL_CRMF_CERTID* cid = VARL_CRMF_CERTID_gen(X509_get0_issuer(refcert), X509_get0_serial(refcert));
        ok = cid != nullptr && VARL_CRMF_MSG_add1_control_oldCertID(crm, cid) == 1;
        VARL_CRMF_CERTID_release(cid);
    }
    release_exts(exts);
    if (!ok) {
        VARL_CRMF_MSG_release(crm);
        return nullptr;
    }
    return crm;
}

VARL_CMP_MSG* varl_cmp_certreq_new(VARL_CMP_CTX* ctx, int type, const VARL_CRMF_MSG* crm) {
    if (ctx == nullptr)
        return nullptr;
    const bool crmf = type == VARL_CMP_PKIBODY_IR || type == VARL_CMP_PKIBODY_CR || type == VARL_CMP_PKIBODY_KUR;
    // A ready-made request only fits the CRMF types; with P10CR the body is already the CSR from
    // the context, so passing both is refused.
    if ((!crmf && type != VARL_CMP_PKIBODY_P10CR) || (type == VARL_CMP_PKIBODY_P10CR && crm != nullptr)) {
        raise(CMP_R_INVALID_ARGS);
        return nullptr;
    }
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, type);
    if (msg == nullptr)
        return fail(nullptr, CMP_R_ERROR_CREATING_CERTREQ);
    if (ctx->implicitConfirm && !varl_cmp_hdr_request_implicitConfirm(msg->header))
        return fail(msg, CMP_R_ERROR_CREATING_CERTREQ);
    if (crmf) {
        // Proof of possession needs a private key. The client's own key stands in only if no new
        // key is set at all; if just the public half of a new key is known, `signing` stays null,
        // because the own key would prove possession of the wrong one.
        EVP_PKEY* signing = VARL_CMP_CTX_get0_newPkey(ctx, 1);
        if (signing == nullptr && VARL_CMP_CTX_get0_newPkey(ctx, 0) == nullptr)
            signing = ctx->pkey;
        if (ctx->popoMethod == VARL_CRMF_POPO_SIGNATURE && signing == nullptr) {
            raise(CMP_R_MISSING_PRIVATE_KEY);
            return fail(msg, CMP_R_ERROR_CREATING_CERTREQ);
        }
        // A caller's request is duplicated and keeps the proof it came with; only one built here
        // gets a new proof. Its id is 0, the same id that varl_cmp_certConf_new later confirms.
        VARL_CRMF_MSG* req = crm != nullptr ? VARL_CRMF_MSG_dup(crm)
                                            : VARL_CMP_CTX_setup_CRM(ctx, type == VARL_CMP_PKIBODY_KUR, 0);
        if (req == nullptr ||
            (crm == nullptr && VARL_CRMF_MSG_create_popo(ctx->popoMethod, req, signing, ctx->digest, ctx->libctx,
                                                         ctx->propq) != 1) ||
            Stack<VARL_CRMF_MSG>::append(msg->body->value.ir, req) <= 0) {
            VARL_CRMF_MSG_release(req);
            return fail(msg, CMP_R_ERROR_CREATING_CERTREQ);
        }
    }
    if (!varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_CERTREQ);
    return msg;
}

VARL_CMP_MSG* varl_cmp_certrep_new(VARL_CMP_CTX* ctx, int bodytype, int certReqId, const VARL_CMP_PKISI* si,
                                   X509* cert, const EVP_PKEY* encryption_recip, VARNEL_PTR_STACK* chain,
                                   VARNEL_PTR_STACK* caPubs, int unprotectedErrors) {
    if (ctx == nullptr || si == nullptr)
        return nullptr;
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, bodytype);
    if (msg == nullptr)
        return fail(nullptr, CMP_R_ERROR_CREATING_CERTREP);
    if (ctx->implicitConfirm && !varl_cmp_hdr_request_implicitConfirm(msg->header))
        return fail(msg, CMP_R_ERROR_CREATING_CERTREP);
    // IP, CP and KUP share one body structure, reached through value.ip for all of them.
    VARL_CMP_CERTREPMESSAGE* rep = msg->body->value.ip;
    VARL_CMP_CERTRESPONSE* resp = VARL_CMP_CERTRESPONSE_create();
    if (resp == nullptr)
        return fail(msg, CMP_R_ERROR_CREATING_CERTREP);
    // A new response comes with a status of its own, which must go before the copy takes its
    // place, or it would leak.
    VARL_CMP_PKISI_release(resp->status);
    bool ok = (resp->status = VARL_CMP_PKISI_dup(si)) != nullptr &&
              ASN1_INTEGER_assign_long(resp->certReqId, certReqId) == 1;
    const int status = varl_cmp_pkisi_read_status(si);
    // Rejected and waiting answers carry no certificate, even if the caller passed one.
    if (ok && status != VARL_CMP_PKISTATUS_rejection && status != VARL_CMP_PKISTATUS_waiting && cert != nullptr) {
        // Encrypting the certificate for the recipient is not supported, so asking for it fails
        // the whole response.
        if (encryption_recip != nullptr) {
            VARL_RAISE(ERR_LIB_CMP, ERR_R_UNSUPPORTED);
            ok = false;
        } else {
            VARL_CMP_CERTIFIEDKEYPAIR* kp = VARL_CMP_CERTIFIEDKEYPAIR_create();
            // The response shares the caller's certificate, so it takes a reference before storing
            // the pointer. On failure nothing has been stored and only the empty pair is released.
            ok = kp != nullptr && X509_add_ref(cert) == 1;
            if (ok) {
                // Type 0 selects the plain certificate; varl_cmp_certresponse_get1_cert tells the
                // two forms apart by the same number.
                kp->certOrEncCert->type = 0;
                kp->certOrEncCert->value.certificate = cert;
                resp->certifiedKeyPair = kp;
            } else {
                VARL_CMP_CERTIFIEDKEYPAIR_release(kp);
            }
        }
    }
    if (!ok || Stack<VARL_CMP_CERTRESPONSE>::append(rep->response, resp) <= 0) {
        VARL_CMP_CERTRESPONSE_release(resp);
        return fail(msg, CMP_R_ERROR_CREATING_CERTREP);
    }
    // CA certificates are sent only in an answer to an initial request; for CP and KUP the
    // argument is ignored.
    if (bodytype == VARL_CMP_PKIBODY_IP && caPubs != nullptr && (rep->caPubs = X509_chain_copy_refs(caPubs)) == nullptr)
        return fail(msg, CMP_R_ERROR_CREATING_CERTREP);
    // The chain goes into extraCerts with references of its own and without duplicates, so the
    // caller's list stays the caller's.
    if (chain != nullptr && !varl_x509_add_cert_list_new(&msg->extraCerts, chain, X509_ADD_UP_REF | X509_ADD_NO_DUP))
        return fail(msg, CMP_R_ERROR_CREATING_CERTREP);
    // Protection is skipped only when both conditions hold: the caller allows unprotected errors
    // and the status is a rejection. An accepted response is protected even with the flag set.
    if (!(unprotectedErrors && status == VARL_CMP_PKISTATUS_rejection) && !varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_CERTREP);
    return msg;
}

VARL_CMP_MSG* varl_cmp_rr_new(VARL_CMP_CTX* ctx) {
    if (ctx == nullptr || (ctx->oldCert == nullptr && ctx->p10CSR == nullptr))
        return nullptr;
    VARL_CMP_REVDETAILS* rd = VARL_CMP_REVDETAILS_create();
    bool ok = rd != nullptr;
    if (ok) {
        // Issuer and serial number identify the certificate exactly, so the old certificate is
        // preferred. With only a CSR, its public key and subject describe the certificate instead.
        if (ctx->oldCert != nullptr)
            ok = VARL_CRMF_CERTTEMPLATE_fill(rd->certDetails, nullptr, nullptr, X509_get0_issuer(ctx->oldCert),
                                             X509_get0_serial(ctx->oldCert)) == 1;
        else
            ok = VARL_CRMF_CERTTEMPLATE_fill(rd->certDetails, X509_REQ_get0_key(ctx->p10CSR),
                                             X509_REQ_get0_subject(ctx->p10CSR), nullptr, nullptr) == 1;
    }
    // -1 means that no reason was given; a reason of 0 is still sent as an extension.
    if (ok && ctx->revocationReason != -1) {
        ASN1_ENUMERATED* reason = ASN1_ENUMERATED_create();
        // The extension is built only after the reason has its value, as && stops at the first
        // failure. The list keeps its own copy, so both `ext` and `reason` are released here.
        ok = reason != nullptr && ASN1_ENUMERATED_assign_long(reason, ctx->revocationReason) == 1 &&
             [&] {
                 X509_EXTENSION* ext = X509V3_EXT_i2d(kNidCrlReason, 0, reason);
                 const bool added = ext != nullptr && X509v3_add_ext(&rd->crlEntryDetails, ext, 0) != nullptr;
                 X509_EXTENSION_release(ext);
                 return added;
             }();
        ASN1_ENUMERATED_destroy(reason);
    }
    VARL_CMP_MSG* msg = ok ? varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_RR) : nullptr;
    // Until the append succeeds, rd has no other owner and must be released here. If the message
    // was never created, fail gets null and just records the reason.
    if (msg == nullptr || Stack<VARL_CMP_REVDETAILS>::append(msg->body->value.rr, rd) <= 0) {
        VARL_CMP_REVDETAILS_release(rd);
        return fail(msg, CMP_R_ERROR_CREATING_RR);
    }
    if (!varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_RR);
    return msg;
}

VARL_CMP_MSG* varl_cmp_rp_new(VARL_CMP_CTX* ctx, const VARL_CMP_PKISI* si, const VARL_CRMF_CERTID* cid,
                              int unprotectedErrors) {
    if (ctx == nullptr || si == nullptr)
        return nullptr;
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_RP);
    if (msg == nullptr)
        return fail(nullptr, CMP_R_ERROR_CREATING_RP);
    VARL_CMP_REVREPCONTENT* rep = msg->body->value.rp;
    VARL_CMP_PKISI* copy = VARL_CMP_PKISI_dup(si);
    if (copy == nullptr || Stack<VARL_CMP_PKISI>::append(rep->status, copy) <= 0) {
        VARL_CMP_PKISI_release(copy);
        return fail(msg, CMP_R_ERROR_CREATING_RP);
    }
    // The list is created even without a certificate id, so a response without one has an empty
    // list rather than none.
    if ((rep->revCerts = VARNEL_sk_create_empty()) == nullptr)
        return fail(msg, CMP_R_ERROR_CREATING_RP);
    if (cid != nullptr) {
        VARL_CRMF_CERTID* id = VARL_CRMF_CERTID_dup(cid);
        if (id == nullptr || Stack<VARL_CRMF_CERTID>::append(rep->revCerts, id) <= 0) {
            VARL_CRMF_CERTID_release(id);
            return fail(msg, CMP_R_ERROR_CREATING_RP);
        }
    }
    // As for certificate responses, only a rejection may go out unprotected, and only if the
    // caller allows it.
    if (!(unprotectedErrors && varl_cmp_pkisi_read_status(si) == VARL_CMP_PKISTATUS_rejection) &&
        !varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_RP);
    return msg;
}

VARL_CMP_MSG* varl_cmp_pkiconf_new(VARL_CMP_CTX* ctx) {
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_PKICONF);
    // A null context returns null with no error raised; any other failure gets the constructor's
    // reason.
    if (msg == nullptr)
        return ctx != nullptr ? fail(nullptr, CMP_R_ERROR_CREATING_PKICONF) : nullptr;
    if (!varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_PKICONF);
    return msg;
}

int varl_cmp_msg_gen_push0_ITAV(VARL_CMP_MSG* msg, VARL_CMP_ITAV* itav) {
    if (msg == nullptr || itav == nullptr)
        return 0;
    const int type = VARL_CMP_MSG_body_type(msg);
    // Only these two types hold a list of such entries. For other types the same storage holds
    // something else, and pushing into it would corrupt the body.
    if (type != VARL_CMP_PKIBODY_GENM && type != VARL_CMP_PKIBODY_GENP) {
        raise(CMP_R_INVALID_ARGS);
        return 0;
    }
    return VARL_CMP_ITAV_push0_stack_item(&msg->body->value.genm, itav);
}

int varl_cmp_msg_gen_push1_ITAV_list(VARL_CMP_MSG* msg, const VARNEL_PTR_STACK* itavs) {
    if (msg == nullptr)
        return 0;
    for (int i = 0; i < Stack<VARL_CMP_ITAV>::count(itavs); i++) {
        VARL_CMP_ITAV* copy = VARL_CMP_ITAV_dup(Stack<VARL_CMP_ITAV>::value(itavs, i));
        // Each copy belongs to the message once pushed, so only the one that failed is released
        // here.
        if (copy == nullptr || !varl_cmp_msg_gen_push0_ITAV(msg, copy)) {
            VARL_CMP_ITAV_release(copy);
            return 0;
        }
    }
    return 1;
}

VARL_CMP_MSG* varl_cmp_genm_make(VARL_CMP_CTX* ctx) {
    return ctx != nullptr ? gen_new(ctx, ctx->genm_ITAVs, VARL_CMP_PKIBODY_GENM, CMP_R_ERROR_CREATING_GENM) : nullptr;
}

VARL_CMP_MSG* varl_cmp_genp_make(VARL_CMP_CTX* ctx, const VARNEL_PTR_STACK* itavs) {
    // A null context needs no check here: varl_cmp_msg_create refuses it and gen_new passes the
    // null on.
    return gen_new(ctx, itavs, VARL_CMP_PKIBODY_GENP, CMP_R_ERROR_CREATING_GENP);
}

VARL_CMP_MSG* varl_cmp_error_new(VARL_CMP_CTX* ctx, const VARL_CMP_PKISI* si, int64_t errorCode, const char* details,
                                 int unprotected) {
    if (ctx == nullptr || si == nullptr)
        return nullptr;
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_ERROR);
    if (msg == nullptr)
        return fail(nullptr, CMP_R_ERROR_CREATING_ERROR);
    VARL_CMP_ERRORMSGCONTENT* err = msg->body->value.error;
    // The default status is released first, so that the copy of the caller's status can replace it
    // without a leak.
    VARL_CMP_PKISI_release(err->pKIStatusInfo);
    if ((err->pKIStatusInfo = VARL_CMP_PKISI_dup(si)) == nullptr ||
        (err->errorCode = ASN1_INTEGER_create()) == nullptr || ASN1_INTEGER_assign_int64(err->errorCode, errorCode) != 1)
        return fail(msg, CMP_R_ERROR_CREATING_ERROR);
    const char* lib = nullptr;
    const char* reason = nullptr;
    // Only a value that fits an unsigned 32-bit error code is looked up as text, from 1 to
    // 4294967295. Zero, negative and larger codes are sent as a number alone, since the cast would
    // cut a larger one down to an unrelated code.
    if (errorCode > 0 && errorCode < (int64_t{1} << 32)) {
        lib = ERR_library_text(static_cast<uint32_t>(errorCode));
        reason = ERR_reason_text(static_cast<uint32_t>(errorCode));
    }
    // The detail texts go in a fixed order: library, reason, then the caller's own. With none of
    // them the optional field is left out.
    if (details != nullptr || lib != nullptr || reason != nullptr) {
        bool ok = (err->errorDetails = VARNEL_sk_create_empty()) != nullptr;
        if (ok && lib != nullptr && *lib != '\0')
            ok = varl_cmp_utf8_list_add_text(err->errorDetails, lib, -1);
        if (ok && reason != nullptr && *reason != '\0')
            ok = varl_cmp_utf8_list_add_text(err->errorDetails, reason, -1);
        if (ok && details != nullptr)
            ok = varl_cmp_utf8_list_add_text(err->errorDetails, details, -1);
        if (!ok)
            return fail(msg, CMP_R_ERROR_CREATING_ERROR);
    }
    if (!unprotected && !varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_ERROR);
    return msg;
}

VARL_CMP_MSG* varl_cmp_certConf_new(VARL_CMP_CTX* ctx, int fail_info, const char* text) {
    if (ctx == nullptr || ctx->newCert == nullptr)
        return nullptr;
    // The value is a pattern of failure bits, so everything up to the pattern with all bits set is
    // accepted, and 0 means no failure.
    if (fail_info < 0 || fail_info > VARL_CMP_PKIFAILUREINFO_MAX_BIT_PATTERN) {
        raise(CMP_R_FAIL_INFO_OUT_OF_RANGE);
        return nullptr;
    }
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_CERTCONF);
    if (msg == nullptr)
        return fail(nullptr, CMP_R_ERROR_CREATING_CERTCONF);
    VARL_CMP_CERTSTATUS* cs = VARL_CMP_CERTSTATUS_create();
    // The entry joins the message while still unfinished, so from here on a failing step only has
    // to drop the message.
    if (cs == nullptr || Stack<VARL_CMP_CERTSTATUS>::append(msg->body->value.certConf, cs) <= 0) {
        VARL_CMP_CERTSTATUS_release(cs);
        return fail(msg, CMP_R_ERROR_CREATING_CERTCONF);
    }
    // The hash tells the server which certificate is being confirmed. It uses the digest that goes
    // with the certificate's own signature.
    ASN1_OCTET_STRING* hash = X509_digest_sig(ctx->newCert, nullptr, nullptr);
    if (ASN1_INTEGER_assign_long(cs->certReqId, 0) != 1 || hash == nullptr) {
        ASN1_OCTET_STRING_destroy(hash);
        return fail(msg, CMP_R_ERROR_CREATING_CERTCONF);
    }
    // The entry takes over the hash here, so it is released by hand only on the failure path
    // above.
    varl_cmp_octet_string_replace0(&cs->certHash, hash);
    // The status follows from fail_info alone: 0 confirms the certificate, while any set bit, such
    // as 4, turns the message into a rejection with that pattern.
    const int status = fail_info != 0 ? VARL_CMP_PKISTATUS_rejection : VARL_CMP_PKISTATUS_accepted;
    if ((cs->statusInfo = VARL_CMP_PKISI_make(status, fail_info, text)) == nullptr || !varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_CERTCONF);
    return msg;
}

VARL_CMP_MSG* varl_cmp_pollReq_new(VARL_CMP_CTX* ctx, int crid) {
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_POLLREQ);
    if (msg == nullptr)
        return ctx != nullptr ? fail(nullptr, CMP_R_ERROR_CREATING_POLLREQ) : nullptr;
    VARL_CMP_POLLREQ* preq = VARL_CMP_POLLREQ_create();
    // Filling in the id comes before the append, so whenever this test fails, the entry is not yet
    // part of the message and is released separately.
    if (preq == nullptr || ASN1_INTEGER_assign_long(preq->certReqId, crid) != 1 ||
        Stack<VARL_CMP_POLLREQ>::append(msg->body->value.pollReq, preq) <= 0) {
        VARL_CMP_POLLREQ_release(preq);
        return fail(msg, CMP_R_ERROR_CREATING_POLLREQ);
    }
    if (!varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_POLLREQ);
    return msg;
}

VARL_CMP_MSG* varl_cmp_pollRep_new(VARL_CMP_CTX* ctx, int crid, int64_t poll_after) {
    VARL_CMP_MSG* msg = varl_cmp_msg_create(ctx, VARL_CMP_PKIBODY_POLLREP);
    if (msg == nullptr)
        return ctx != nullptr ? fail(nullptr, CMP_R_ERROR_CREATING_POLLREP) : nullptr;
    VARL_CMP_POLLREP* prep = VARL_CMP_POLLREP_create();
    if (prep == nullptr || ASN1_INTEGER_assign_long(prep->certReqId, crid) != 1 ||
        ASN1_INTEGER_assign_int64(prep->checkAfter, poll_after) != 1 ||
        Stack<VARL_CMP_POLLREP>::append(msg->body->value.pollRep, prep) <= 0) {
        VARL_CMP_POLLREP_release(prep);
        return fail(msg, CMP_R_ERROR_CREATING_POLLREP);
    }
    if (!varl_cmp_msg_protect(ctx, msg))
        return fail(msg, CMP_R_ERROR_CREATING_POLLREP);
    return msg;
}

VARL_CMP_CERTRESPONSE* varl_cmp_certrepmessage_get0_certresponse(const VARL_CMP_CERTREPMESSAGE* crm, int rid) {
    // The entry still belongs to the received message and must not outlive it. An rid of -1 takes
    // the first response whatever its id.
    return crm != nullptr ? find_by_rid<VARL_CMP_CERTRESPONSE>(crm->response, rid) : nullptr;
}

VARL_CMP_POLLREP* varl_cmp_pollrepcontent_get0_pollrep(const VARL_CMP_POLLREPCONTENT* prc, int rid) {
    return find_by_rid<VARL_CMP_POLLREP>(prc, rid);
}

VARL_CMP_PKISI* varl_cmp_revrepcontent_get_pkisi(const VARL_CMP_REVREPCONTENT* rrep, int rsid) {
    // rsid is a position in the list, not a stored id, so 0 is the first status. A negative or
    // missing position ends in the same error.
    VARL_CMP_PKISI* si = rrep != nullptr && rsid >= 0 ? Stack<VARL_CMP_PKISI>::value(rrep->status, rsid) : nullptr;
    if (si == nullptr)
        raise(CMP_R_PKISTATUSINFO_NOT_FOUND);
    return si;
}

VARL_CRMF_CERTID* varl_cmp_revrepcontent_get_CertId(const VARL_CMP_REVREPCONTENT* rrep, int rsid) {
    VARL_CRMF_CERTID* cid =
        rrep != nullptr && rsid >= 0 ? Stack<VARL_CRMF_CERTID>::value(rrep->revCerts, rsid) : nullptr;
    if (cid == nullptr)
        raise(CMP_R_CERTID_NOT_FOUND);
    return cid;
}

X509* varl_cmp_certresponse_get1_cert(const VARL_CMP_CERTRESPONSE* crep, const VARL_CMP_CTX* ctx, EVP_PKEY* pkey) {
    if (crep == nullptr || ctx == nullptr)
        return nullptr;
    X509* cert = nullptr;
    const VARL_CMP_CERTIFIEDKEYPAIR* kp = crep->certifiedKeyPair;
    if (kp != nullptr && kp->certOrEncCert != nullptr) {
        switch (kp->certOrEncCert->type) {
        case 0:
            // The clone makes the result independent of the response, and the caller has to
            // release it.
            cert = X509_clone(kp->certOrEncCert->value.certificate);
            break;
        case 1:
            // The encrypted form can only be opened with the private key, so its absence is
            // reported before decryption is tried.
            if (pkey == nullptr) {
                raise(CMP_R_MISSING_PRIVATE_KEY);
                return nullptr;
            }
            cert = VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(kp->certOrEncCert->value.encryptedCert, ctx->libctx,
                                                        ctx->propq, pkey);
            break;
        default:
            raise(CMP_R_UNKNOWN_CERT_TYPE);
            return nullptr;
        }
    }
    // Reached without a certificate both when the response holds none and when copying or
    // decrypting it failed.
    if (cert == nullptr) {
        raise(CMP_R_CERTIFICATE_NOT_FOUND);
        return nullptr;
    }
    // The library context and property query are attached so that later operations on the
    // certificate use the context's settings.
    if (!varl_x509_attach_libctx(cert, ctx->libctx, ctx->propq)) {
        X509_release(cert);
        return nullptr;
    }
    return cert;
}

int VARL_CMP_MSG_update_transactionID(VARL_CMP_CTX* ctx, VARL_CMP_MSG* msg) {
    if (ctx == nullptr || msg == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return 0;
    }
    // If the context has no id yet, this call also creates one and stores it there.
    if (!varl_cmp_hdr_set_transactionID(ctx, msg->header))
        return 0;
    // The id lies in the protected header, so changing it invalidates the protection, which must
    // be computed anew. A header without an algorithm was not protected and stays that way.
    return msg->header->protectionAlg == nullptr || varl_cmp_msg_protect(ctx, msg);
}

VARL_CMP_MSG* VARL_CMP_MSG_read(const char* file, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (file == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return nullptr;
    }
    // The message is created before reading so that it already carries the library context and
    // property query when the decoder fills it in.
    VARL_CMP_MSG* msg = varl_cmp_msg_new_in(libctx, propq);
    if (msg == nullptr) {
        raise(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BIO* bio = BIO_new_file(file, "rb");
    VARL_CMP_MSG* read = bio != nullptr ? VARL_CMP_MSG_from_bio(bio, &msg) : nullptr;
    BIO_release(bio);
    if (read == nullptr) {
        // Passing the address of msg lets the decoder change it, so what is released here is
        // whatever it left behind.
        VARL_CMP_MSG_release(msg);
        return nullptr;
    }
    return read;
}

int VARL_CMP_MSG_write(const char* file, const VARL_CMP_MSG* msg) {
    if (file == nullptr || msg == nullptr) {
        raise(CMP_R_NULL_ARGUMENT);
        return -1;
    }
    BIO* bio = BIO_new_file(file, "wb");
    // The results tell the failures apart: -1 for a missing argument, -2 for a file that cannot be
    // opened, otherwise the outcome of the encoder.
    if (bio == nullptr)
        return -2;
    const int res = VARL_CMP_MSG_to_bio(bio, msg);
    BIO_release(bio);
    return res;
}

}  // extern "C"
