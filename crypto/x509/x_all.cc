// Signing and verifying certificates through the generic ASN.1 signer.
#include "internal/err.h"
#include "internal/pkey_seam.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

constexpr int kNidRsaPss = 912;
constexpr int kNidEd25519 = 1087;
constexpr int kNidEd448 = 1088;

}  // namespace

extern "C" {

int X509_verify_signature(X509* x, EVP_PKEY* pkey) {
    if (x == nullptr || pkey == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // The outer algorithm must be the one the body names (RFC 5280 4.1.1.2).
    if (X509_ALGOR_compare(&x->sig_alg, &x->cert_info.signature) != 0)
        return 0;
    return varl_x509_item_verify(X509_CINF_item(), &x->sig_alg, &x->signature, &x->cert_info, pkey);
}

int X509_sign(X509* x, EVP_PKEY* pkey, const EVP_MD* md) {
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The body is encoded afresh from its fields for signing; a failure
    // leaves a decoded certificate's received encoding in use.
    const int32_t was = x->cert_info.enc.modified;
    x->cert_info.enc.modified = 1;
    const int r = ASN1_item_sign_ex(X509_CINF_item(), &x->cert_info.signature, &x->sig_alg, &x->signature,
                                    &x->cert_info, nullptr, pkey, md, x->libctx, x->propq);
    x->cert_info.enc.modified = r > 0 ? 1 : was;
    return r;
}

// The digest of the certificate named by its signature algorithm, for
// channel binding (RFC 5929 4.1); a signature without its own digest takes
// SHA-256 (SHA-512 for Ed25519, SHAKE256 for Ed448) and says so.
ASN1_OCTET_STRING* X509_digest_sig(const X509* cert, EVP_MD** md_used, int* md_is_fallback) {
    if (md_used != nullptr)
        *md_used = nullptr;
    if (md_is_fallback != nullptr)
        *md_is_fallback = 0;
    if (cert == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    int mdnid = 0, pknid = 0;
    if (!OBJ_pair_for_signature(X509_signature_nid(cert), &mdnid, &pknid)) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS);
        return nullptr;
    }
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = nullptr;
    bool fallback = false;
    if (mdnid != 0) {
        const char* name = OBJ_nid2sn(mdnid);
        fetched = EVP_MD_obtain(cert->libctx, name, cert->propq);
        md = fetched != nullptr ? fetched : EVP_find_digest_by_name(name);
    } else if (pknid != 0 && pknid != kNidRsaPss) {
        // (RSA-PSS names its digest in parameters this code cannot read yet.)
        const char* name = pknid == kNidEd25519 ? "SHA512" : pknid == kNidEd448 ? "SHAKE256" : "SHA256";
        md = fetched = EVP_MD_obtain(cert->libctx, name, cert->propq);
        if (md == nullptr)
            return nullptr;
        fallback = true;
    }
    if (md == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNSUPPORTED_ALGORITHM);
        return nullptr;
    }
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASN1_OCTET_STRING* out = nullptr;
    if (X509_fingerprint(cert, md, buf, &len) && (out = ASN1_STRING_type_new(V_ASN1_OCTET_STRING)) != nullptr &&
        !ASN1_STRING_set(out, buf, static_cast<int>(len))) {
        ASN1_STRING_destroy(out);
        out = nullptr;
    }
    if (out == nullptr) {
        EVP_MD_release(fetched);
        return nullptr;
    }
    if (md_is_fallback != nullptr)
        *md_is_fallback = fallback ? 1 : 0;
    if (md_used != nullptr && fetched != nullptr)
        *md_used = fetched;
    else
        EVP_MD_release(fetched);
    return out;
}

}  // extern "C"
