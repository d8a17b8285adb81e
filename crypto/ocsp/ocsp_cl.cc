// The client side of OCSP (RFC 6960): building and signing requests and
// reading responses, their basic response and its single responses.
#include <string_view>

#include "internal/err.h"
#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "internal/runtime.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"

namespace {

// A request is built entry by entry, then OCSP_request_sign sets the requestor name, signs the
// request data and attaches certificates, in that order because the name is part of what is
// signed. On the reading side OCSP_response_get1_basic decodes a basic response into a new object,
// and most accessors lend pointers into it that last only as long as it does. A status lookup goes
// from a certificate id through OCSP_basic_find_response to OCSP_single_status_of, and the times
// it yields are meant for OCSP_check_validity, which compares them with the clock through the time
// helpers.
constexpr int kGenDirName = 4;

// Appends a certificate with a new reference.
bool add_cert(VARNEL_PTR_STACK** list, X509* cert) {
    // The list is created on the first certificate, so a holder without certificates keeps a null
    // list.
    if (*list == nullptr && (*list = VARNEL_sk_create(nullptr)) == nullptr) return false;
    // The reference is taken only after the append has worked, so a failure leaves the
    // certificate's count as it was.
    if (VARNEL_sk_append(*list, cert) <= 0) return false;
    X509_add_ref(cert);
    return true;
}

// The digits of a time's fraction of a second without trailing zeros
// ("" for none): two such texts compare as the fractions do.
std::string_view fraction_of(const ASN1_TIME* t) {
    const auto* p = reinterpret_cast<const char*>(t->data);
    const std::string_view text(p, static_cast<size_t>(t->length));
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return {};
    size_t end = dot + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
    // With "20240101120000.250Z" the digits are "250", and dropping the trailing zero leaves "25".
    // A fraction of only zeros becomes "", the same as no fraction at all.
    std::string_view digits = text.substr(dot + 1, end - dot - 1);
    while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
    return digits;
}

// The sign of t - ref in seconds, the fraction of a second included; t
// parses (it was validated).
int compare_to(const ASN1_TIME* t, int64_t ref) {
    // The epoch value has whole seconds only, so a fraction matters just when those are equal:
    // 12:00:00.5 against 12:00:00 gives 0 from the first comparison and 1 from this function.
    const int c = ASN1_TIME_compare_epoch(t, ref);
    return c == 0 && !fraction_of(t).empty() ? 1 : c;
}

// The sign of a - b, fractions included.
int compare_times(const ASN1_TIME* a, const ASN1_TIME* b) {
    const int c = ASN1_TIME_compare_times(a, b);
    if (c != 0) return c;
    // Text order is the numeric order here because both start at the tenths digit: "5" sorts after
    // "25" just as .5 is greater than .25. The next line reduces the result to -1, 0 or 1.
    const int f = fraction_of(a).compare(fraction_of(b));
    return (f > 0) - (f < 0);
}

bool valid_time(const ASN1_GENERALIZEDTIME* t) { return t != nullptr && ASN1_GENERALIZEDTIME_validate(t) == 1; }

}  // namespace

extern "C" {

// On success the entry owns cid, and req, if given, owns the entry, so the returned pointer is
// then only borrowed. With a null req the entry stands alone and belongs to the caller. On failure
// cid still belongs to the caller.
OCSP_ONEREQ* OCSP_request_add_certid(OCSP_REQUEST* req, OCSP_CERTID* cid) {
    OCSP_ONEREQ* one = OCSP_ONEREQ_create();
    if (one == nullptr) return nullptr;
    // A new entry comes with an id of its own, which has to go before cid takes its place.
    OCSP_CERTID_release(one->reqCert);
    one->reqCert = cid;
    if (req != nullptr) {
        VARNEL_PTR_STACK*& list = req->tbsRequest.requestList;
        if ((list == nullptr && (list = VARNEL_sk_create(nullptr)) == nullptr) || VARNEL_sk_append(list, one) <= 0) {
            // Without this the release below would free cid as well, and the caller would be left
            // with a dangling pointer.
            one->reqCert = nullptr;  // left to the caller
            OCSP_ONEREQ_release(one);
            return nullptr;
        }
    }
    return one;
}

int OCSP_request_set_requestor_name(OCSP_REQUEST* req, const X509_NAME* name) {
    GENERAL_NAME* gen = GENERAL_NAME_create();
    if (gen == nullptr) return 0;
    // The name is cloned, so the caller keeps its own. The old requestor name is released only
    // once the new one is complete, and a failure therefore leaves the request unchanged.
    gen->d.directoryName = X509_NAME_clone(name);
    if (gen->d.directoryName == nullptr) {
        GENERAL_NAME_release(gen);
        return 0;
    }
    gen->type = kGenDirName;
    GENERAL_NAME_release(req->tbsRequest.requestorName);
    req->tbsRequest.requestorName = gen;
    return 1;
}

int OCSP_request_add_signer_cert(OCSP_REQUEST* req, X509* cert) {
    // The signature holder is created on demand. A null cert asks for nothing more than that, and
    // counts as success.
    if (req->optionalSignature == nullptr && (req->optionalSignature = OCSP_SIGNATURE_create()) == nullptr)
        return 0;
    if (cert == nullptr) return 1;
    return add_cert(&req->optionalSignature->certs, cert) ? 1 : 0;
}

int OCSP_request_sign(OCSP_REQUEST* req, X509* signer, EVP_PKEY* key, const EVP_MD* dgst,
                      const VARNEL_PTR_STACK* certs, unsigned long flags) {
    // This has to come before signing, since the requestor name lies inside tbsRequest and a later
    // change would invalidate the signature.
    if (!OCSP_request_set_requestor_name(req, X509_get0_subject(signer))) return 0;
    // Any earlier signature and its certificates are dropped, so signing again starts afresh.
    OCSP_SIGNATURE_release(req->optionalSignature);
    if ((req->optionalSignature = OCSP_SIGNATURE_create()) == nullptr) return 0;
    OCSP_SIGNATURE* sig = req->optionalSignature;
    // A null key skips the signature itself, but the name is still set and the certificates below
    // are still added.
    if (key != nullptr) {
        // The pair is checked before signing, because a signature made with another key could not
        // be verified with the signer's certificate.
        if (!X509_check_private_key(signer, key)) {
            VARL_RAISE(ERR_LIB_OCSP, OCSP_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
            goto fail;
        }
        if (ASN1_item_sign_ex(OCSP_REQINFO_item(), &sig->signatureAlgorithm, nullptr, sig->signature,
                              &req->tbsRequest, nullptr, key, dgst, signer->libctx, signer->propq) <= 0)
            goto fail;
    }
    // The signer's certificate goes in first and the extra ones follow in their given order. They
    // lie outside tbsRequest, so adding them after signing does not disturb the signature.
    if (!(flags & OCSP_FLAG_NOCERTS)) {
        if (!OCSP_request_add_signer_cert(req, signer)) goto fail;
        for (int i = 0; i < VARNEL_sk_count(certs); i++)
            if (!OCSP_request_add_signer_cert(req, static_cast<X509*>(VARNEL_sk_value(certs, i)))) goto fail;
    }
    return 1;
fail:
    // A failure removes the whole signature, so no half-built one stays in the request. The
    // requestor name set at the start is kept.
    OCSP_SIGNATURE_release(req->optionalSignature);
    req->optionalSignature = nullptr;
    return 0;
}

int OCSP_response_status_of(const OCSP_RESPONSE* resp) {
    return static_cast<int>(ASN1_ENUMERATED_value(resp->responseStatus));
}

OCSP_BASICRESP* OCSP_response_get1_basic(const OCSP_RESPONSE* resp) {
    const OCSP_RESPBYTES* rb = resp->responseBytes;
    if (rb == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NO_RESPONSE_DATA);
        return nullptr;
    }
    // The type is checked before decoding, because the bytes are only known to be a basic response
    // under this object identifier.
    if (OBJ_object_to_nid(rb->responseType) != NID_id_pkix_OCSP_basic) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NOT_BASIC_RESPONSE);
        return nullptr;
    }
    // Each call decodes again, and the caller releases the result with OCSP_BASICRESP_release.
    return static_cast<OCSP_BASICRESP*>(ASN1_item_unpack(rb->response, OCSP_BASICRESP_item()));
}

const ASN1_BIT_STRING* OCSP_basic_signature_of(const OCSP_BASICRESP* bs) { return bs->signature; }
const X509_ALGOR* OCSP_basic_sigalg_of(const OCSP_BASICRESP* bs) { return &bs->signatureAlgorithm; }
const OCSP_RESPDATA* OCSP_basic_respdata_of(const OCSP_BASICRESP* bs) { return &bs->tbsResponseData; }
const ASN1_GENERALIZEDTIME* OCSP_basic_produced_at(const OCSP_BASICRESP* bs) {
    return bs->tbsResponseData.producedAt;
}
const VARNEL_PTR_STACK* OCSP_basic_certs_of(const OCSP_BASICRESP* bs) { return bs->certs; }

// Exactly one of the two outputs is set and the other becomes null. Both are borrowed from bs. An
// unknown id type returns 0 and leaves the outputs as they were.
int OCSP_basic_responder_id(const OCSP_BASICRESP* bs, const ASN1_OCTET_STRING** pid, const X509_NAME** pname) {
    const OCSP_RESPID* rid = &bs->tbsResponseData.responderId;
    if (rid->type == V_OCSP_RESPID_NAME) {
        *pid = nullptr;
        *pname = rid->value.byName;
    } else if (rid->type == V_OCSP_RESPID_KEY) {
        *pid = rid->value.byKey;
        *pname = nullptr;
    } else {
        return 0;
    }
    return 1;
}

// As OCSP_basic_responder_id, but the caller owns the copy. If cloning fails the result is 0 and
// both outputs are null.
int OCSP_basic_responder_id_copy(const OCSP_BASICRESP* bs, ASN1_OCTET_STRING** pid, X509_NAME** pname) {
    const OCSP_RESPID* rid = &bs->tbsResponseData.responderId;
    if (rid->type == V_OCSP_RESPID_NAME) {
        *pid = nullptr;
        *pname = X509_NAME_clone(rid->value.byName);
        return *pname != nullptr;
    }
    if (rid->type == V_OCSP_RESPID_KEY) {
        *pid = ASN1_OCTET_STRING_clone(rid->value.byKey);
        *pname = nullptr;
        return *pid != nullptr;
    }
    return 0;
}

// A null response gives -1, which keeps it apart from a response with no entries.
int OCSP_basic_response_count(const OCSP_BASICRESP* bs) {
    return bs == nullptr ? -1 : VARNEL_sk_count(bs->tbsResponseData.responses);
}

OCSP_SINGLERESP* OCSP_basic_response_at(const OCSP_BASICRESP* bs, int idx) {
    if (bs == nullptr) return nullptr;
    return static_cast<OCSP_SINGLERESP*>(VARNEL_sk_value(bs->tbsResponseData.responses, idx));
}

int OCSP_basic_count(const OCSP_BASICRESP* bs) { return OCSP_basic_response_count(bs); }
OCSP_SINGLERESP* OCSP_basic_entry_at(const OCSP_BASICRESP* bs, int idx) { return OCSP_basic_response_at(bs, idx); }

int OCSP_basic_find_response(const OCSP_BASICRESP* bs, const OCSP_CERTID* id, int last) {
    if (bs == nullptr) return -1;
    const VARNEL_PTR_STACK* list = bs->tbsResponseData.responses;
    // The search resumes after last: -1 starts at index 0 and 2 starts at index 3. Passing each
    // result back in visits all matches, until -1 ends the loop.
    for (int i = last < 0 ? 0 : last + 1; i < VARNEL_sk_count(list); i++) {
        const auto* single = static_cast<const OCSP_SINGLERESP*>(VARNEL_sk_value(list, i));
        if (single != nullptr && single->certId != nullptr && OCSP_certid_compare(id, single->certId) == 0)
            return i;
    }
    return -1;
}

int OCSP_single_status_of(const OCSP_SINGLERESP* single, int* reason, const ASN1_GENERALIZEDTIME** revtime,
                          const ASN1_GENERALIZEDTIME** thisupd, const ASN1_GENERALIZEDTIME** nextupd) {
    // -1 means there is no status to read, and no output is written in that case.
    if (single == nullptr || single->certStatus == nullptr) return -1;
    const OCSP_CERTSTATUS* cst = single->certStatus;
    // The revocation time and reason are written only for a revoked certificate, so a caller must
    // not read them under another status unless it set them beforehand.
    if (cst->type == V_OCSP_CERTSTATUS_REVOKED) {
        const OCSP_REVOKEDINFO* rev = cst->value.revoked;
        if (revtime != nullptr) *revtime = rev->revocationTime;
        if (reason != nullptr)
            *reason = rev->revocationReason != nullptr
                          ? static_cast<int>(ASN1_ENUMERATED_value(rev->revocationReason))
                          : OCSP_REVOKED_STATUS_NOSTATUS;
    }
    if (thisupd != nullptr) *thisupd = single->thisUpdate;
    // This may hand out null, since nextUpdate is optional; OCSP_check_validity accepts that.
    if (nextupd != nullptr) *nextupd = single->nextUpdate;
    return cst->type;
}

const OCSP_CERTID* OCSP_single_certid_of(const OCSP_SINGLERESP* single) { return single->certId; }

int OCSP_basic_find_status(const OCSP_BASICRESP* bs, const OCSP_CERTID* id, int* status, int* reason,
                           const ASN1_GENERALIZEDTIME** revtime, const ASN1_GENERALIZEDTIME** thisupd,
                           const ASN1_GENERALIZEDTIME** nextupd) {
    // Only the first matching entry is used; later ones for the same id need
    // OCSP_basic_find_response.
    const int i = OCSP_basic_find_response(bs, id, -1);
    if (i < 0) return 0;
    const int st = OCSP_single_status_of(OCSP_basic_response_at(bs, i), reason, revtime, thisupd, nextupd);
    // The return value 1 says that an entry was found, not that the certificate is good. The
    // verdict is in status, which is -1 for an entry without one.
    if (status != nullptr) *status = st;
    return 1;
}

// Freshness of a single response (RFC 6960 4.2.2.1, RFC 5019 4): the
// times are parsed and compared as instants, so fractions of a second and
// offsets count, and a time that does not parse fails the check.
int OCSP_check_validity(const ASN1_GENERALIZEDTIME* thisupd, const ASN1_GENERALIZEDTIME* nextupd, long nsec,
                        long maxsec) {
    // The clock is read once, so all the checks below use the same instant. Most failures only
    // clear ok and go on, so that one call can report several reasons.
    const int64_t now = tamzel::rt::time64();
    int ok = 1;
    const bool this_valid = valid_time(thisupd);
    if (!this_valid) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_ERROR_IN_THISUPDATE_FIELD);
        ok = 0;
    } else {
        // nsec is the allowed clock skew. With now 1000 and nsec 300, a thisUpdate of 1300 passes
        // while 1300.5 is not yet valid.
        if (compare_to(thisupd, now + nsec) > 0) {
            VARL_RAISE(ERR_LIB_OCSP, OCSP_R_STATUS_NOT_YET_VALID);
            ok = 0;
        }
        // A negative maxsec turns the age limit off. With now 1000 and maxsec 100, a thisUpdate of
        // 900 is already too old and 901 passes.
        if (maxsec >= 0 && compare_to(thisupd, now - maxsec) <= 0) {
            VARL_RAISE(ERR_LIB_OCSP, OCSP_R_STATUS_TOO_OLD);
            ok = 0;
        }
    }
    if (nextupd == nullptr) return ok;
    if (!valid_time(nextupd)) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_ERROR_IN_NEXTUPDATE_FIELD);
        return 0;
    }
    // The skew works in the response's favour here too: with now 1000 and nsec 300, a nextUpdate
    // of 700 has expired and 701 has not.
    if (compare_to(nextupd, now - nsec) <= 0) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_STATUS_EXPIRED);
        ok = 0;
    }
    // thisUpdate is compared only if it parsed. Equal times are accepted.
    if (this_valid && compare_times(nextupd, thisupd) < 0) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE);
        return 0;
    }
    return ok;
}

}  // extern "C"
