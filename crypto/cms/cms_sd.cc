// Signed data: the body, signers with their identifiers, digest algorithms
// and default signed attributes, the digest filters of the processing
// chain, the signatures made once the content has passed, and the checks of
// received signatures and content digests.
#include <climits>
#include <cstring>

#include "cms_local.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "varnel/bio.h"
#include "varnel/ess.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

using namespace tamzel::cms;

// Operation code that key_type_ctrl passes to a key type's pkey_ctrl hook; the direction travels
// separately in cmd, which is 0 when signing and 1 when verifying.
constexpr int kCtrlCmsSign = 5;

// Gate for the functions that need a signed-data body: any other content type raises an error and
// gives null. The pointer returned still belongs to cms.
CMS_SignedData* signed_data_of(CMS_ContentInfo* cms) {
    if (type_nid(cms) != kNidSignedData) {
        CMS_FAIL(CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA);
        return nullptr;
    }
    return cms->d.signedData;
}

void release_signer(CMS_SignerInfo* si) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(si), CMS_SignerInfo_item()); }

// The key context a digest context made belongs to that context.
void reset_digest(CMS_SignerInfo* si) {
    EVP_MD_CTX_wipe(si->mctx);
    // Wiping mctx also ends the key context it made, so keeping the pointer would leave it
    // dangling. A raw context (pctx_raw set) was created on its own, outlives the wipe and is left
    // for drop_raw_pctx.
    if (!si->pctx_raw)
        si->pctx = nullptr;
    si->pctx_ready = 0;
}

// Releases the key context only when this signer owns it. A context made by EVP_DigestSignStart_ex
// or EVP_DigestVerifyStart_ex goes with mctx, and releasing it here as well would free it twice.
void drop_raw_pctx(CMS_SignerInfo* si) {
    if (si->pctx_raw) {
        EVP_PKEY_CTX_release(si->pctx);
        si->pctx = nullptr;
        si->pctx_raw = 0;
    }
}

// Taking the buffer as a reference to a whole array keeps sizeof name at kNameBuffer; a plain
// pointer parameter would shrink it to the size of a pointer.
bool digest_name(const X509_ALGOR* alg, char (&name)[kNameBuffer]) {
    return OBJ_object_to_text(name, sizeof name, alg->algorithm, 0) > 0;
}

// The digest an identifier names, fetched through the binding or else the
// built-in one; the holder releases a fetched one.
struct Digest {
    EVP_MD* fetched = nullptr;
    // Points either at fetched or at a built-in digest, so a fetched one is valid only while this
    // holder lives. Callers use md, never fetched, and null means find has not succeeded.
    const EVP_MD* md = nullptr;
    Digest() = default;
    // A copy would release the same fetched digest a second time in its destructor.
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    ~Digest() { EVP_MD_release(fetched); }
    bool find(const X509_ALGOR* alg, const CMS_LIB_BINDING* ctx) {
        char name[kNameBuffer];
        if (!digest_name(alg, name))
            return false;
        // A failed fetch is no error as long as the built-in lookup finds the digest. The mark
        // lets success discard whatever the fetch queued, while on failure the mark alone is
        // dropped and the fetch errors stay below CMS_R_UNKNOWN_DIGEST_ALGORITHM.
        ERR_place_mark();
        fetched = EVP_MD_obtain(varl_cms_ctx_libctx(ctx), name, varl_cms_ctx_propq(ctx));
        md = fetched != nullptr ? fetched : EVP_find_digest_by_name(OBJ_nid2sn(OBJ_object_to_nid(alg->algorithm)));
        if (md == nullptr) {
            ERR_drop_last_mark();
            CMS_FAIL(CMS_R_UNKNOWN_DIGEST_ALGORITHM);
            return false;
        }
        ERR_unwind_to_mark();
        return true;
    }
};

// Whether the digest answers to the text name of one of the algorithms.
bool has_digest(const VARNEL_PTR_STACK* algs, const EVP_MD* md) {
    for (int i = 0; i < count(algs); i++) {
        char name[kNameBuffer];
        // Names are matched rather than numeric identifiers, so a digest that goes by several
        // names is still recognised. An entry whose name cannot be written out is passed over, not
        // treated as an error.
        if (digest_name(at<const X509_ALGOR>(algs, i), name) && EVP_MD_matches_name(md, name))
            return true;
    }
    return false;
}

// Keeps one entry for each digest in the body's list: with two SHA-256 signers the second call
// finds the first one's entry and adds nothing. varl_cms_signed_data_bio builds one digest filter
// from each entry, so a signer's digest has to be listed here before the chain is made.
bool add_digest_alg(CMS_SignedData* sd, const EVP_MD* md) {
    if (has_digest(sd->digestAlgorithms, md))
        return true;
    X509_ALGOR* alg = X509_ALGOR_create();
    // The list is created on first use. Until the append succeeds alg belongs to this function, so
    // each failure in the condition ends in the same destroy.
    if (alg == nullptr || !X509_ALGOR_assign_md(alg, md) ||
        (sd->digestAlgorithms == nullptr && (sd->digestAlgorithms = VARNEL_sk_create_empty()) == nullptr) ||
        !VARNEL_sk_append(sd->digestAlgorithms, alg)) {
        X509_ALGOR_destroy(alg);
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// The signing-certificate attribute for the signer's certificate: version 1
// for SHA-1, version 2 with the signer's digest otherwise.
bool add_signing_cert(CMS_SignerInfo* si, X509* signer, const EVP_MD* md) {
    unsigned char* der = nullptr;
    int len = 0;
    int nid = 0;
    if (EVP_MD_matches_name(md, "SHA1")) {
        ESS_SIGNING_CERT* sc = VARL_ESS_signing_cert_new_init(signer, nullptr, 1);
        // A certificate structure that could not be built gives length 0, so the single len > 0
        // test further down covers both a failed build and a failed encoding.
        len = sc != nullptr ? ESS_SIGNING_CERT_encode(sc, &der) : 0;
        ESS_SIGNING_CERT_release(sc);
        nid = kNidSigningCertificate;
    } else {
        ESS_SIGNING_CERT_V2* sc = VARL_ESS_signing_cert_v2_new_init(md, signer, nullptr, 1);
        len = sc != nullptr ? ESS_SIGNING_CERT_V2_encode(sc, &der) : 0;
        ESS_SIGNING_CERT_V2_release(sc);
        nid = kNidSigningCertificateV2;
    }
    // The attribute has to hold its own copy of the encoding, because der is freed on the next
    // line whether or not the call worked.
    const bool ok = len > 0 && CMS_signed_attr_add1_by_NID(si, nid, V_ASN1_SEQUENCE, der, len);
    VARL_free(der);
    return ok;
}

bool add_smime_capabilities(CMS_SignerInfo* si) {
    VARNEL_PTR_STACK* caps = nullptr;
    const bool ok = CMS_smimecap_standard_list(&caps) && CMS_smimecap_attr_add(si, caps);
    // The attribute carries the encoded list, not the list itself, so caps is released on success
    // too. That also frees the entries of a list that was only partly built when
    // CMS_smimecap_standard_list failed.
    VARNEL_sk_release_all(caps, [](void* a) { X509_ALGOR_destroy(static_cast<X509_ALGOR*>(a)); });
    if (!ok)
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
    return ok;
}

// The message digest of another signer with the same digest algorithm.
bool cms_copy_messageDigest(CMS_ContentInfo* cms, CMS_SignerInfo* si) {
    VARNEL_PTR_STACK* signers = CMS_signer_infos_of(cms);
    if (signers == nullptr)
        return false;
    for (int i = 0; i < count(signers); i++) {
        auto* other = at<CMS_SignerInfo>(signers, i);
        // Three kinds of signer are skipped: the new one itself, one without signed attributes,
        // which has no stored digest to copy, and one using another digest algorithm, whose value
        // would not fit.
        if (other == si || CMS_signed_attr_count(other) < 0 ||
            OBJ_compare(si->digestAlgorithm->algorithm, other->digestAlgorithm->algorithm) != 0)
            continue;
        auto* md = static_cast<ASN1_OCTET_STRING*>(
            CMS_signed_attr_value_by_OBJ(other, OBJ_nid2obj(kNidMessageDigest), -3, V_ASN1_OCTET_STRING));
        if (md == nullptr) {
            // The first signer that qualifies decides the outcome: if its digest attribute cannot
            // be read the search ends here, and later signers are not tried.
            CMS_FAIL(CMS_R_ERROR_READING_MESSAGEDIGEST_ATTRIBUTE);
            return false;
        }
        // The content type is added along with the digest because cms_SignerInfo_content_sign,
        // which normally adds both, may not run for this signer. The digest is taken over as
        // stored; no content is read here.
        return CMS_signed_attr_add1_by_NID(si, kNidMessageDigest, V_ASN1_OCTET_STRING, md, -1) &&
               CMS_signed_attr_add1_by_NID(si, kNidContentType, V_ASN1_OBJECT,
                                           cms->d.signedData->encapContentInfo->eContentType, -1);
    }
    CMS_FAIL(CMS_R_NO_MATCHING_DIGEST);
    return false;
}

// The certificate joins the set unless an equal one is there already: two
// signers may share a certificate, and a caller may list it again.
bool add_signer_cert(CMS_ContentInfo* cms, X509* cert) {
    VARNEL_PTR_STACK* certs = cms->d.signedData->certificates;
    for (int i = 0; i < count(certs); i++) {
        auto* ch = at<CMS_CertificateChoices>(certs, i);
        // The type is tested first because d holds an X509 only for this choice; for attribute
        // certificates and other formats the comparison would read something else.
        if (ch->type == CMS_CERTCHOICE_CERT && X509_compare(ch->d.certificate, cert) == 0)
            return true;
    }
    if (CMS_cert_add1(cms, cert) <= 0) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// The key-parameter set-up: a digest-signing context, or a raw-signing
// context without signed attributes, that the caller can adjust.
bool start_key_params(CMS_SignerInfo* si, const EVP_MD* md, unsigned int flags) {
    const CMS_LIB_BINDING* ctx = si->cms_ctx;
    // With signed attributes the context is made by mctx and belongs to it. pctx_ready tells
    // CMS_SignerInfo_compute_signature to use it as it stands; without the flag that function
    // would start afresh and lose the caller's settings.
    if (!(flags & CMS_OPT_NO_ATTR)) {
        EVP_PKEY_CTX* pctx = nullptr;
        if (EVP_DigestSignStart_ex(si->mctx, &pctx, EVP_MD_name_of(md), varl_cms_ctx_libctx(ctx),
                                   varl_cms_ctx_propq(ctx), si->pkey, nullptr) <= 0)
            return false;
        si->pctx = pctx;
        si->pctx_ready = 1;
        return true;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), si->pkey, varl_cms_ctx_propq(ctx));
    // Without signed attributes the signature is made over a finished digest, so the context is
    // started for plain signing and told which digest the value comes from. A context that fails
    // any step is released here and never reaches si.
    if (pctx == nullptr || EVP_PKEY_sign_start(pctx) <= 0 || EVP_PKEY_CTX_choose_signature_md(pctx, md) <= 0) {
        EVP_PKEY_CTX_release(pctx);
        return false;
    }
    si->pctx = pctx;
    // Marks the context as the signer's own, so reset_digest leaves it alone and drop_raw_pctx is
    // what releases it.
    si->pctx_raw = 1;
    return true;
}

// Versions only ever go up, which makes the order of the checks in recompute_versions irrelevant:
// once a revocation entry of the other kind has set 5, a later call with 3 leaves it at 5.
bool raise_version(int32_t* v, int32_t to) {
    if (*v < to)
        *v = to;
    return true;
}

// Derives the versions from what the message now holds. For example, a body at 1 with plain
// certificates, ordinary data and one signer named by key identifier ends at 3, and that signer is
// at 3 too; adding a version 2 attribute certificate lifts the body to 4 and leaves the signer at
// 3.
void recompute_versions(CMS_SignedData* sd) {
    for (int i = 0; i < count(sd->certificates); i++) {
        switch (at<CMS_CertificateChoices>(sd->certificates, i)->type) {
        case CMS_CERTCHOICE_OTHER:
            raise_version(&sd->version, 5);
            break;
        case CMS_CERTCHOICE_V2ACERT:
            raise_version(&sd->version, 4);
            break;
        case CMS_CERTCHOICE_V1ACERT:
            raise_version(&sd->version, 3);
            break;
        default:
            break;
        }
    }
    for (int i = 0; i < count(sd->crls); i++)
        if (at<CMS_RevocationInfoChoice>(sd->crls, i)->type == CMS_REVCHOICE_OTHER)
            raise_version(&sd->version, 5);
    if (OBJ_object_to_nid(sd->encapContentInfo->eContentType) != kNidData)
        raise_version(&sd->version, 3);
    for (int i = 0; i < count(sd->signerInfos); i++) {
        auto* si = at<CMS_SignerInfo>(sd->signerInfos, i);
        if (si->sid->type == CMS_SIGNERINFO_KEYIDENTIFIER) {
            raise_version(&si->version, 3);
            raise_version(&sd->version, 3);
        } else {
            raise_version(&si->version, 1);
        }
    }
    raise_version(&sd->version, 1);
}

// Allocates room for the largest signature the key can make. *len is the capacity on return, not
// the length of a signature; the signing call supplies that. On failure the result is null, and an
// error is already queued.
unsigned char* signature_buffer(EVP_PKEY* pkey, size_t* len) {
    const int size = EVP_PKEY_query_size(pkey);
    auto* buf = size > 0 ? static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(size))) : nullptr;
    if (buf == nullptr)
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
    *len = size > 0 ? static_cast<size_t>(size) : 0;
    return buf;
}

// One signer once the content has passed.
bool cms_SignerInfo_content_sign(CMS_ContentInfo* cms, CMS_SignerInfo* si, BIO* chain) {
    // Each signer finishes the digest in a context of its own, filled from the matching filter in
    // the chain, so several signers can share one filter.
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    if (mctx == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return false;
    }
    bool ok = false;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (si->pkey == nullptr) {
        CMS_FAIL(CMS_R_NO_PRIVATE_KEY);
        goto done;
    }
    if (!varl_cms_DigestAlgorithm_find_ctx(mctx, chain, si->digestAlgorithm))
        goto done;
    // A context is present here when the caller asked for CMS_OPT_KEY_PARAM, in which case
    // CMS_add1_signer skipped this hook. It runs now, after the caller has had the chance to
    // adjust the context; for other signers it has already run.
    if (si->pctx != nullptr && cms_sd_asn1_ctrl(si, 0) <= 0)
        goto done;
    if (si->signedAttrs != nullptr) {
        // The order matters: the digest of the content and its type must be among the attributes
        // before CMS_SignerInfo_compute_signature encodes and signs them. The signature covers the
        // attributes, and the content only through this digest.
        ok = EVP_DigestFinal_ex(mctx, md, &mdlen) > 0 &&
             CMS_signed_attr_add1_by_NID(si, kNidMessageDigest, V_ASN1_OCTET_STRING, md, static_cast<int>(mdlen)) &&
             CMS_signed_attr_add1_by_NID(si, kNidContentType, V_ASN1_OBJECT,
                                         cms->d.signedData->encapContentInfo->eContentType, -1) > 0 &&
             CMS_SignerInfo_compute_signature(si);
    } else if (si->pctx != nullptr) {
        size_t siglen = 0;
        unsigned char* sig = nullptr;
        // siglen goes in as the buffer's capacity and comes out as the signature's real length. It
        // must fit an int because ASN1_STRING_adopt takes one.
        if (EVP_DigestFinal_ex(mctx, md, &mdlen) > 0 && (sig = signature_buffer(si->pkey, &siglen)) != nullptr &&
            EVP_PKEY_sign(si->pctx, sig, &siglen, md, mdlen) > 0 && siglen <= INT_MAX) {
            ASN1_STRING_adopt(si->signature, sig, static_cast<int>(siglen));
            ok = true;
        } else {
            VARL_free(sig);
        }
        // The raw context serves one signature only and is dropped whether or not signing worked.
        drop_raw_pctx(si);
    } else {
        size_t size = 0;
        unsigned char* sig = signature_buffer(si->pkey, &size);
        unsigned int siglen = 0;
        // With neither attributes nor a prepared context, EVP_SignFinal_ex finishes the digest and
        // signs it in one call, so mctx is handed over unfinished.
        if (sig != nullptr && EVP_SignFinal_ex(mctx, sig, &siglen, si->pkey, varl_cms_ctx_libctx(si->cms_ctx),
                                               varl_cms_ctx_propq(si->cms_ctx))) {
            ASN1_STRING_adopt(si->signature, sig, static_cast<int>(siglen));
            ok = true;
        } else {
            // When no buffer could be had, signature_buffer has already queued its error; this one
            // is only for a failed signing call.
            if (sig != nullptr)
                CMS_FAIL(CMS_R_SIGNFINAL_ERROR);
            VARL_free(sig);
        }
    }
done:
    EVP_MD_CTX_dispose(mctx);
    return ok;
}

// A signingTime attribute of the current time unless the signer has one.
bool cms_add1_signingTime(CMS_SignerInfo* si) {
    // An index of 0 or more means the attribute is there, so a time the caller set beforehand is
    // kept and a second call adds nothing.
    if (CMS_signed_attr_find_by_NID(si, kNidSigningTime, -1) >= 0)
        return true;
    ASN1_TIME* now = X509_time_now_plus(nullptr, 0);
    const bool added = now != nullptr && CMS_signed_attr_add1_by_NID(si, kNidSigningTime, now->type, now, -1);
    ASN1_TIME_destroy(now);
    if (!added)
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
    return added;
}

int key_type_ctrl(CMS_SignerInfo* si, int cmd) {
    // Route for key types that cms_sd_asn1_ctrl does not handle itself. A type without a hook has
    // nothing to set up and counts as success.
    const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_query_asn1(si->pkey);
    if (ameth == nullptr || ameth->pkey_ctrl == nullptr)
        return 1;
    const int r = tamzel::call(ameth->pkey_ctrl, si->pkey, kCtrlCmsSign, static_cast<long>(cmd),
                               static_cast<void*>(si));
    return key_ctrl_verdict(r);
}

}  // namespace

extern "C" {

// Gives the signed-data body, creating it if cms has no body yet. A body that already exists is
// returned only if it is signed data; otherwise the call fails and leaves it as it was.
CMS_SignedData* cms_signed_data_init(CMS_ContentInfo* cms) {
    if (cms->d.ptr != nullptr)
        return signed_data_of(cms);
    auto* sd = reinterpret_cast<CMS_SignedData*>(ASN1_item_create(CMS_SignedData_item()));
    if (sd == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // A starting value only: CMS_add1_signer and recompute_versions raise it as the contents
    // require.
    sd->version = 1;
    ASN1_OBJECT_destroy(sd->encapContentInfo->eContentType);
    sd->encapContentInfo->eContentType = OBJ_nid2obj(kNidData);
    // Marks the body as still being built. varl_cms_signed_data_bio recomputes versions only while
    // this is set, and varl_cms_signed_data_finish clears it once every signer has signed.
    sd->encapContentInfo->partial = 1;
    set_body(cms, kNidSignedData, sd);
    return sd;
}

int CMS_SignedData_make(CMS_ContentInfo* cms) { return cms_signed_data_init(cms) != nullptr ? 1 : 0; }

VARNEL_PTR_STACK* CMS_signer_infos_of(CMS_ContentInfo* cms) {
    CMS_SignedData* sd = signed_data_of(cms);
    return sd != nullptr ? sd->signerInfos : nullptr;
}

// Collects the certificates already attached to signers, so signers still unresolved are skipped;
// CMS_signers_certs_resolve has to run first for a message that names its signers only by
// identifier. No references are added: the caller releases the stack but not the certificates in
// it. Null means either that there were none or that the call failed.
VARNEL_PTR_STACK* CMS_signer_certs_of(CMS_ContentInfo* cms) {
    VARNEL_PTR_STACK* signers = CMS_signer_infos_of(cms);
    VARNEL_PTR_STACK* out = nullptr;
    for (int i = 0; i < count(signers); i++) {
        auto* si = at<CMS_SignerInfo>(signers, i);
        if (si->signer == nullptr)
            continue;
        if ((out == nullptr && (out = VARNEL_sk_create_empty()) == nullptr) || !VARNEL_sk_append(out, si->signer)) {
            VARNEL_sk_release(out);
            return nullptr;
        }
    }
    return out;
}

void varl_cms_signer_infos_bind(CMS_ContentInfo* cms) {
    // Asking for the signers of a message that is not signed data queues an error. Here that only
    // means there is nothing to bind, so the error is taken back.
    ERR_place_mark();
    VARNEL_PTR_STACK* signers = CMS_signer_infos_of(cms);
    for (int i = 0; i < count(signers); i++)
        at<CMS_SignerInfo>(signers, i)->cms_ctx = varl_cms_ctx_of(cms);
    ERR_unwind_to_mark();
}

// Attaches a certificate to each signer that lacks one and returns how many it attached, or -1 if
// this is not signed data. Signers that already had one are not counted: with three signers, one
// of them set and one without a match, the result is 1.
int CMS_signers_certs_resolve(CMS_ContentInfo* cms, VARNEL_PTR_STACK* certs, unsigned int flags) {
    CMS_SignedData* sd = signed_data_of(cms);
    if (sd == nullptr)
        return -1;
    int found = 0;
    for (int i = 0; i < count(sd->signerInfos); i++) {
        auto* si = at<CMS_SignerInfo>(sd->signerInfos, i);
        if (si->signer != nullptr)
            continue;
        X509* match = nullptr;
        // The caller's certificates are tried before those in the message, and the first match
        // wins. The message's own are left out altogether under CMS_OPT_NO_INTERN. Only 0 counts
        // as a match, so the -1 for an unknown identifier type does not.
        for (int j = 0; match == nullptr && j < count(certs); j++) {
            auto* x = at<X509>(certs, j);
            if (varl_cms_sid_cert_compare(si->sid, x) == 0)
                match = x;
        }
        for (int j = 0; match == nullptr && !(flags & CMS_OPT_NO_INTERN) && j < count(sd->certificates); j++) {
            auto* ch = at<CMS_CertificateChoices>(sd->certificates, j);
            if (ch->type == CMS_CERTCHOICE_CERT && varl_cms_sid_cert_compare(si->sid, ch->d.certificate) == 0)
                match = ch->d.certificate;
        }
        if (match != nullptr) {
            CMS_SignerInfo_signer_cert_replace(si, match);
            found++;
        }
    }
    return found;
}

int varl_cms_set1_SignerIdentifier(CMS_SignerIdentifier* sid, X509* cert, int type, const CMS_LIB_BINDING*) {
    // The slot holds the other kind: it goes first.
    if (sid->type != type && sid->d.issuerAndSerialNumber != nullptr &&
        (type == CMS_SIGNERINFO_ISSUER_SERIAL || type == CMS_SIGNERINFO_KEYIDENTIFIER)) {
        // The old value is released according to the old type, since the same slot holds either
        // kind. Clearing it afterwards keeps the set functions below from taking a leftover
        // pointer of the other kind for their own.
        if (sid->type == CMS_SIGNERINFO_ISSUER_SERIAL)
            ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(sid->d.issuerAndSerialNumber),
                              CMS_IssuerAndSerialNumber_item());
        else if (sid->type == CMS_SIGNERINFO_KEYIDENTIFIER)
            ASN1_STRING_destroy(sid->d.subjectKeyIdentifier);
        sid->d.issuerAndSerialNumber = nullptr;
    }
    switch (type) {
    case CMS_SIGNERINFO_ISSUER_SERIAL:
        if (!varl_cms_set1_ias(&sid->d.issuerAndSerialNumber, cert))
            return 0;
        break;
    case CMS_SIGNERINFO_KEYIDENTIFIER:
        if (!varl_cms_set1_keyid(&sid->d.subjectKeyIdentifier, cert))
            return 0;
        break;
    default:
        CMS_FAIL(CMS_R_UNKNOWN_ID);
        return 0;
    }
    // Set last, once the value of this kind is in place.
    sid->type = type;
    return 1;
}

// Fills only the outputs that belong to the identifier's kind and leaves the others untouched, so
// callers should set all three to null beforehand to tell the kinds apart. The pointers stay owned
// by sid, and any output may be null.
int varl_cms_sid_values_of(CMS_SignerIdentifier* sid, ASN1_OCTET_STRING** keyid, X509_NAME** issuer,
                           ASN1_INTEGER** sno) {
    if (sid->type == CMS_SIGNERINFO_ISSUER_SERIAL) {
        if (issuer != nullptr)
            *issuer = sid->d.issuerAndSerialNumber->issuer;
        if (sno != nullptr)
            *sno = sid->d.issuerAndSerialNumber->serialNumber;
        return 1;
    }
    if (sid->type == CMS_SIGNERINFO_KEYIDENTIFIER) {
        if (keyid != nullptr)
            *keyid = sid->d.subjectKeyIdentifier;
        return 1;
    }
    return 0;
}

// 0 means the certificate is the one named. The -1 for an unknown identifier type is simply no
// match to callers that test for 0.
int varl_cms_sid_cert_compare(CMS_SignerIdentifier* sid, X509* cert) {
    if (sid->type == CMS_SIGNERINFO_ISSUER_SERIAL)
        return varl_cms_ias_cert_compare(sid->d.issuerAndSerialNumber, cert);
    if (sid->type == CMS_SIGNERINFO_KEYIDENTIFIER)
        return varl_cms_keyid_cert_compare(sid->d.subjectKeyIdentifier, cert);
    return -1;
}

// Hands out pointers that si still owns, with no references added; any output may be null.
void CMS_SignerInfo_algs_of(CMS_SignerInfo* si, EVP_PKEY** pk, X509** signer, X509_ALGOR** pdig, X509_ALGOR** psig) {
    if (pk != nullptr)
        *pk = si->pkey;
    if (signer != nullptr)
        *signer = si->signer;
    if (pdig != nullptr)
        *pdig = si->digestAlgorithm;
    if (psig != nullptr)
        *psig = si->signatureAlgorithm;
}

int CMS_SignerInfo_signer_id_of(CMS_SignerInfo* si, ASN1_OCTET_STRING** keyid, X509_NAME** issuer,
                                ASN1_INTEGER** sno) {
    return varl_cms_sid_values_of(si->sid, keyid, issuer, sno);
}

int CMS_SignerInfo_cert_compare(CMS_SignerInfo* si, X509* cert) { return varl_cms_sid_cert_compare(si->sid, cert); }
ASN1_OCTET_STRING* CMS_SignerInfo_signature_of(CMS_SignerInfo* si) { return si->signature; }
EVP_MD_CTX* CMS_SignerInfo_md_ctx_of(CMS_SignerInfo* si) { return si->mctx; }
EVP_PKEY_CTX* CMS_SignerInfo_pkey_ctx_of(CMS_SignerInfo* si) { return si->pctx; }

void CMS_SignerInfo_signer_cert_replace(CMS_SignerInfo* si, X509* signer) {
    if (signer != nullptr) {
        // The new reference is taken before the old certificate is released, so passing the one
        // already attached does not free it. The key is replaced by the certificate's public key,
        // which also drops a private key set earlier. A null signer clears the certificate but
        // leaves the key in place.
        X509_add_ref(signer);
        EVP_PKEY_release(si->pkey);
        si->pkey = X509_get0_key(signer);
        if (si->pkey != nullptr)
            EVP_PKEY_add_ref(si->pkey);
    }
    X509_release(si->signer);
    si->signer = signer;
}

CMS_SignerInfo* CMS_add1_signer(CMS_ContentInfo* cms, X509* signer, EVP_PKEY* pk, const EVP_MD* md,
                                unsigned int flags) {
    // Checked before anything is created, so a mismatched pair leaves cms unchanged.
    if (X509_check_private_key(signer, pk) <= 0) {
        CMS_FAIL(CMS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
        return nullptr;
    }
    CMS_SignedData* sd = cms_signed_data_init(cms);
    if (sd == nullptr)
        return nullptr;
    auto* si = reinterpret_cast<CMS_SignerInfo*>(ASN1_item_create(CMS_SignerInfo_item()));
    if (si == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    X509_test_purpose(signer, -1, -1);
    X509_add_ref(signer);
    EVP_PKEY_add_ref(pk);
    si->signer = signer;
    si->pkey = pk;
    si->cms_ctx = varl_cms_ctx_of(cms);
    if ((si->mctx = EVP_MD_CTX_alloc()) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        release_signer(si);
        return nullptr;
    }
    // Naming the signer by key identifier requires version 3 for both the signer and the body;
    // issuer and serial number need only version 1.
    const int idtype = (flags & CMS_OPT_USE_KEYID) ? CMS_SIGNERINFO_KEYIDENTIFIER : CMS_SIGNERINFO_ISSUER_SERIAL;
    si->version = idtype == CMS_SIGNERINFO_KEYIDENTIFIER ? 3 : 1;
    if (idtype == CMS_SIGNERINFO_KEYIDENTIFIER)
        raise_version(&sd->version, 3);
    if (!varl_cms_set1_SignerIdentifier(si->sid, signer, idtype, si->cms_ctx)) {
        release_signer(si);
        return nullptr;
    }
    if (md == nullptr) {
        int nid = NID_undef;
        if (EVP_PKEY_query_default_digest_nid(pk, &nid) <= 0) {
            release_signer(si);
            return nullptr;
        }
        if ((md = EVP_find_digest_by_name(OBJ_nid2sn(nid))) == nullptr) {
            CMS_FAIL(CMS_R_NO_DEFAULT_DIGEST);
            release_signer(si);
            return nullptr;
        }
    }
    // The digest goes in two places: the signer's own field, by which its context is later found
    // in the chain, and the body's list, from which the chain is built.
    if (!X509_ALGOR_assign_md(si->digestAlgorithm, md) || !add_digest_alg(sd, md)) {
        release_signer(si);
        return nullptr;
    }
    // With CMS_OPT_KEY_PARAM the caller still has to adjust the key context, so the hook waits
    // until cms_SignerInfo_content_sign.
    if (!(flags & CMS_OPT_KEY_PARAM) && cms_sd_asn1_ctrl(si, 0) <= 0) {
        release_signer(si);
        return nullptr;
    }
    if (!(flags & CMS_OPT_NO_ATTR)) {
        // Even an empty list matters: when the content is finished, a non-null signedAttrs is what
        // selects signing over attributes instead of signing the content digest directly.
        if (si->signedAttrs == nullptr && (si->signedAttrs = VARNEL_sk_create_empty()) == nullptr) {
            CMS_FAIL(ERR_R_MALLOC_FAILURE);
            release_signer(si);
            return nullptr;
        }
        if ((!(flags & CMS_OPT_NO_SMIMECAP) && !add_smime_capabilities(si)) ||
            ((flags & CMS_OPT_CADES) && !add_signing_cert(si, signer, md))) {
            release_signer(si);
            return nullptr;
        }
        // Reuses the digest another signer already holds, so the content need not pass again and
        // the signature can be made at once. It is put off if the caller still has parameters to
        // set (CMS_OPT_KEY_PARAM) or attributes to add (CMS_OPT_PARTIAL); the caller then calls
        // CMS_SignerInfo_compute_signature itself.
        if (flags & CMS_OPT_REUSE_DIGEST) {
            if (!cms_copy_messageDigest(cms, si) ||
                (!(flags & (CMS_OPT_KEY_PARAM | CMS_OPT_PARTIAL)) && !CMS_SignerInfo_compute_signature(si))) {
                release_signer(si);
                return nullptr;
            }
        }
    }
    if (!(flags & CMS_OPT_NO_CERTS) && !add_signer_cert(cms, signer)) {
        release_signer(si);
        return nullptr;
    }
    if ((flags & CMS_OPT_KEY_PARAM) && !start_key_params(si, md, flags)) {
        release_signer(si);
        return nullptr;
    }
    // From the append on, the body owns si and the pointer returned is borrowed. Until then each
    // failure path has to release it.
    if ((sd->signerInfos == nullptr && (sd->signerInfos = VARNEL_sk_create_empty()) == nullptr) ||
        !VARNEL_sk_append(sd->signerInfos, si)) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        release_signer(si);
        return nullptr;
    }
    return si;
}

int CMS_SignerInfo_compute_signature(CMS_SignerInfo* si) {
    char name[kNameBuffer];
    if (!digest_name(si->digestAlgorithm, name))
        return 0;
    // The signing time goes in before the attributes are checked and encoded, since anything added
    // later would not be covered by the signature.
    if (!cms_add1_signingTime(si) || !varl_cms_si_check_attributes(si))
        return 0;
    const CMS_LIB_BINDING* ctx = si->cms_ctx;
    // A context prepared by start_key_params is used as it is, with the caller's settings.
    // Otherwise a new one is started, after clearing whatever an earlier operation left in mctx.
    if (!si->pctx_ready) {
        reset_digest(si);
        EVP_PKEY_CTX* pctx = nullptr;
        if (EVP_DigestSignStart_ex(si->mctx, &pctx, name, varl_cms_ctx_libctx(ctx), varl_cms_ctx_propq(ctx),
                                   si->pkey, nullptr) <= 0) {
            reset_digest(si);
            return 0;
        }
        si->pctx = pctx;
    }
    // A prepared context is good for one signature; the next call starts a fresh one.
    si->pctx_ready = 0;
    unsigned char* abuf = nullptr;
    unsigned char* sig = nullptr;
    size_t siglen = 0;
    const int alen = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(si->signedAttrs), &abuf,
                                      CMS_Attributes_Sign_item());
    // The first final call, without a buffer, only asks for an upper bound on the size. The second
    // writes the signature and sets siglen to its real length, which can be smaller: an ECDSA
    // signature on P-256 may be 70 bytes under a bound of 72.
    bool ok = alen > 0 && EVP_DigestSignUpdate(si->mctx, abuf, static_cast<size_t>(alen)) > 0 &&
              EVP_DigestSignFinal(si->mctx, nullptr, &siglen) > 0 && siglen <= INT_MAX;
    if (ok && (sig = static_cast<unsigned char*>(VARL_malloc(siglen))) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    ok = ok && EVP_DigestSignFinal(si->mctx, sig, &siglen) > 0;
    reset_digest(si);
    VARL_free(abuf);
    if (!ok) {
        VARL_free(sig);
        return 0;
    }
    // The signature string takes over sig, so it is freed above only on failure.
    ASN1_STRING_adopt(si->signature, sig, static_cast<int>(siglen));
    return 1;
}

// Builds a chain with one digest filter for each listed algorithm; the content is passed through
// it before varl_cms_signed_data_finish reads the digests. If one filter cannot be made, those
// already linked are released. An empty list gives null as well, just as a failure does.
BIO* varl_cms_signed_data_bio(CMS_ContentInfo* cms) {
    CMS_SignedData* sd = signed_data_of(cms);
    if (sd == nullptr)
        return nullptr;
    // Only a body still being built has its versions recomputed; a finished one keeps the versions
    // it carries.
    if (sd->encapContentInfo->partial)
        recompute_versions(sd);
    BIO* chain = nullptr;
    for (int i = 0; i < count(sd->digestAlgorithms); i++) {
        BIO* b = varl_cms_DigestAlgorithm_init_bio(at<X509_ALGOR>(sd->digestAlgorithms, i), varl_cms_ctx_of(cms));
        if (b == nullptr) {
            BIO_release_chain(chain);
            return nullptr;
        }
        chain = chain == nullptr ? b : BIO_chain_append(chain, b);
    }
    return chain;
}

// Signs for each signer in turn, reading the digests from the chain the content went through. The
// first failure stops the loop: earlier signers keep their new signatures, and the body stays
// marked as partial.
int varl_cms_signed_data_finish(CMS_ContentInfo* cms, BIO* chain) {
    CMS_SignedData* sd = signed_data_of(cms);
    if (sd == nullptr)
        return 0;
    for (int i = 0; i < count(sd->signerInfos); i++)
        if (!cms_SignerInfo_content_sign(cms, at<CMS_SignerInfo>(sd->signerInfos, i), chain))
            return 0;
    sd->encapContentInfo->partial = 0;
    return 1;
}

// Checks the signature over the signed attributes only. It does not look at the content, so a
// signer with attributes also needs CMS_SignerInfo_verify_content, which compares the content's
// digest with the one signed here. Above 0 is a good signature; the set-up failures give -1.
int CMS_SignerInfo_verify(CMS_SignerInfo* si) {
    if (si->pkey == nullptr) {
        CMS_FAIL(CMS_R_NO_PUBLIC_KEY);
        return -1;
    }
    if (!varl_cms_si_check_attributes(si))
        return -1;
    Digest d;
    if (!d.find(si->digestAlgorithm, si->cms_ctx))
        return -1;
    if (si->mctx == nullptr && (si->mctx = EVP_MD_CTX_alloc()) == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    const CMS_LIB_BINDING* ctx = si->cms_ctx;
    // A raw context must go before si->pctx is set to one owned by mctx. Otherwise it would leak,
    // and with pctx_raw still set the new context would later be released as if it were the
    // signer's own.
    drop_raw_pctx(si);
    reset_digest(si);
    EVP_PKEY_CTX* pctx = nullptr;
    if (EVP_DigestVerifyStart_ex(si->mctx, &pctx, EVP_MD_name_of(d.md), varl_cms_ctx_libctx(ctx),
                                 varl_cms_ctx_propq(ctx), si->pkey, nullptr) <= 0) {
        reset_digest(si);
        return -1;
    }
    si->pctx = pctx;
    int r = -1;
    unsigned char* abuf = nullptr;
    int alen = 0;
    // The hook runs after the context exists, because it works on si->pctx, and before any data is
    // added.
    if (cms_sd_asn1_ctrl(si, 1) > 0) {
        alen = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(si->signedAttrs), &abuf,
                                CMS_Attributes_Verify_item());
        if (alen > 0 && EVP_DigestVerifyUpdate(si->mctx, abuf, static_cast<size_t>(alen)) > 0) {
            r = EVP_DigestVerifyFinal(si->mctx, si->signature->data, static_cast<size_t>(si->signature->length));
            if (r <= 0)
                CMS_FAIL(CMS_R_VERIFICATION_FAILURE);
        }
    }
    VARL_free(abuf);
    // Clears mctx and with it the key context, so no verification state is left for a later
    // signing call to pick up.
    reset_digest(si);
    return r;
}

// Checks the content's digest for one signer once the content has passed through chain. With
// signed attributes it is compared with the messageDigest attribute, and the signature itself is
// left to CMS_SignerInfo_verify; without them the signature is verified here directly over the
// digest. The result is 1 for a match, 0 for a mismatch and -1 if the check could not be
// completed.
int CMS_SignerInfo_verify_content(CMS_SignerInfo* si, BIO* chain) {
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    if (mctx == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int r = -1;
    ASN1_OCTET_STRING* os = nullptr;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    // A count below 0 means there are no signed attributes. From here on, a non-null os is what
    // marks a signer that has them.
    if (CMS_signed_attr_count(si) >= 0) {
        os = static_cast<ASN1_OCTET_STRING*>(
            CMS_signed_attr_value_by_OBJ(si, OBJ_nid2obj(kNidMessageDigest), -3, V_ASN1_OCTET_STRING));
        if (os == nullptr) {
            CMS_FAIL(CMS_R_ERROR_READING_MESSAGEDIGEST_ATTRIBUTE);
            goto done;
        }
    }
    if (!varl_cms_DigestAlgorithm_find_ctx(mctx, chain, si->digestAlgorithm))
        goto done;
    if (EVP_DigestFinal_ex(mctx, md, &mdlen) <= 0) {
        CMS_FAIL(CMS_R_UNABLE_TO_FINALIZE_CONTEXT);
        goto done;
    }
    if (os != nullptr) {
        // The signed content type is the one the message carries.
        CMS_ContentInfo* cms = varl_cms_object_of(si->cms_ctx);
        const auto* ctype = static_cast<const ASN1_OBJECT*>(
            CMS_signed_attr_value_by_OBJ(si, OBJ_nid2obj(kNidContentType), -3, V_ASN1_OBJECT));
        // A missing content type attribute counts as a mismatch. The comparison is skipped if the
        // signer has no message bound to it or that message is not signed data.
        if (cms != nullptr && type_nid(cms) == kNidSignedData && cms->d.signedData != nullptr &&
            (ctype == nullptr || OBJ_compare(ctype, cms->d.signedData->encapContentInfo->eContentType) != 0)) {
            CMS_FAIL(CMS_R_CONTENT_TYPE_MISMATCH);
            r = 0;
            goto done;
        }
        // The lengths are compared first so that memcmp stays inside os->data. A wrong length
        // leaves r at -1, unlike a wrong value of the right length, which gives 0.
        if (mdlen != static_cast<unsigned int>(os->length)) {
            CMS_FAIL(CMS_R_MESSAGEDIGEST_WRONG_LENGTH);
        } else if (std::memcmp(md, os->data, mdlen) != 0) {
            CMS_FAIL(CMS_R_VERIFICATION_FAILURE);
            r = 0;
        } else {
            r = 1;
        }
        goto done;
    }
    {
        // The braces around this branch keep its variables out of the way of the earlier jumps to
        // done, which C++ does not allow to pass over an initialisation.
        const CMS_LIB_BINDING* ctx = si->cms_ctx;
        EVP_PKEY_CTX* pctx =
            EVP_PKEY_CTX_create_for_key(varl_cms_ctx_libctx(ctx), si->pkey, varl_cms_ctx_propq(ctx));
        if (pctx == nullptr || EVP_PKEY_verify_start(pctx) <= 0 ||
            EVP_PKEY_CTX_choose_signature_md(pctx, EVP_MD_CTX_md_of(mctx)) <= 0) {
            EVP_PKEY_CTX_release(pctx);
            goto done;
        }
        drop_raw_pctx(si);
        // The hook reads its context from si, so pctx is lent to the signer for the check.
        // pctx_raw makes the drop_raw_pctx at the end release it, on success and failure alike.
        si->pctx = pctx;
        si->pctx_raw = 1;
        if (cms_sd_asn1_ctrl(si, 1) > 0) {
            if (EVP_PKEY_verify(pctx, si->signature->data, static_cast<size_t>(si->signature->length), md, mdlen) <=
                0) {
                CMS_FAIL(CMS_R_VERIFICATION_FAILURE);
                r = 0;
            } else {
                r = 1;
            }
        }
        drop_raw_pctx(si);
    }
done:
    EVP_MD_CTX_dispose(mctx);
    return r;
}

// Lets the key type set up or check the signature algorithm for this signer, with cmd 0 for
// signing and 1 for verifying. DSA, EC and RSA keys are handled by functions of this library;
// other types go to the hook in their key methods.
int cms_sd_asn1_ctrl(CMS_SignerInfo* si, int cmd) {
    EVP_PKEY* pk = si->pkey;
    int r = 1;
    if (EVP_PKEY_has_type_name(pk, "DSA") || EVP_PKEY_has_type_name(pk, "EC"))
        r = varl_cms_ec_dsa_sign_params(si, cmd);
    else if (EVP_PKEY_has_type_name(pk, "RSA") || EVP_PKEY_has_type_name(pk, "RSA-PSS"))
        r = varl_cms_rsa_sign(si, cmd);
    else
        return key_type_ctrl(si, cmd);
    // A hook's 0 or below is a failure, whatever it is; named as the
    // legacy hooks' is.
    if (r <= 0) {
        CMS_FAIL(CMS_R_CTRL_FAILURE);
        return 0;
    }
    return 1;
}

int CMS_smimecap_list_append(VARNEL_PTR_STACK** algs, int algnid, int keysize) {
    ASN1_INTEGER* key = nullptr;
    if (keysize > 0 && ((key = ASN1_INTEGER_create()) == nullptr || !ASN1_INTEGER_assign_long(key, keysize))) {
        ASN1_INTEGER_destroy(key);
        return 0;
    }
    X509_ALGOR* alg = X509_ALGOR_create();
    // Without a key size the algorithm is stored with no parameter at all. On success alg takes
    // over key, which is why the later failure path destroys alg alone.
    if (alg == nullptr || !X509_ALGOR_assign(alg, OBJ_nid2obj(algnid), key != nullptr ? V_ASN1_INTEGER : V_ASN1_UNDEF,
                                             key)) {
        ASN1_INTEGER_destroy(key);
        X509_ALGOR_destroy(alg);
        return 0;
    }
    // The list is created on first use, so a caller may start with a null pointer. If the append
    // fails the entries already there stay, and the list remains the caller's to release.
    if ((*algs == nullptr && (*algs = VARNEL_sk_create_empty()) == nullptr) || !VARNEL_sk_append(*algs, alg)) {
        X509_ALGOR_destroy(alg);
        return 0;
    }
    return 1;
}

int CMS_smimecap_standard_list(VARNEL_PTR_STACK** algs) {
    struct Cap {
        int nid;
        bool cipher;
        int param;
    };
    // The entries go into the list in this order. The third value is a key size, with -1 for none;
    // the same cipher may appear more than once, as 37 does with 128, 64 and 40.
    static constexpr Cap kCaps[] = {{427, true, -1}, {982, false, -1}, {983, false, -1}, {809, false, -1},
                                    {813, true, -1}, {423, true, -1},  {419, true, -1},  {44, true, -1},
                                    {37, true, 128}, {37, true, 64},   {31, true, -1},   {37, true, 40}};
    for (const Cap& c : kCaps) {
        // An algorithm this library does not know is left out quietly.
        ERR_place_mark();
        const char* sn = OBJ_nid2sn(c.nid);
        const bool known = sn != nullptr && (c.cipher ? EVP_find_cipher_by_name(sn) != nullptr
                                                      : EVP_find_digest_by_name(sn) != nullptr);
        ERR_unwind_to_mark();
        // Only a failure to append ends the loop with 0; an unknown algorithm is just skipped.
        // *algs may then hold some of the entries, and the caller still has to release them.
        if (known && !CMS_smimecap_list_append(algs, c.nid, c.param))
            return 0;
    }
    return 1;
}

int CMS_smimecap_attr_add(CMS_SignerInfo* si, VARNEL_PTR_STACK* algs) {
    unsigned char* der = nullptr;
    // A list that cannot be encoded gives a length of 0 or less and no attribute is added. The
    // caller keeps algs either way, since only its encoding goes into the attribute.
    const int len = X509_ALGORS_to_der(algs, &der);
    const int r = len > 0 && CMS_signed_attr_add1_by_NID(si, kNidSmimeCapabilities, V_ASN1_SEQUENCE, der, len);
    VARL_free(der);
    return r ? 1 : 0;
}

}  // extern "C"
