// What the key type writes into a signer's signature algorithm before
// signing, and reads from it before verifying: RSA (PKCS#1 v1.5 or PSS) and
// the EC and DSA pairs of digest and key.
#include "cms_local.h"
#include "internal/err.h"
#include "internal/pkey_der.h"
#include "internal/rsa_pss_asn1.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace tamzel::cms;

constexpr int kPadPkcs1 = 1;
constexpr int kPadPss = 6;

// Writes rsaEncryption with a NULL parameter for PKCS#1 v1.5, or the PSS identifier with
// parameters built from the key context. Without a context the padding stays PKCS#1 v1.5; a
// padding other than these two returns 0.
int rsa_sign_params(CMS_SignerInfo* si) {
    int pad = kPadPkcs1;
    if (si->pctx != nullptr && EVP_PKEY_CTX_query_rsa_padding(si->pctx, &pad) <= 0)
        return 0;
    if (pad == kPadPkcs1)
        return X509_ALGOR_assign(si->signatureAlgorithm, OBJ_nid2obj(kNidRsaEncryption), V_ASN1_NULL, nullptr);
    if (pad != kPadPss)
        return 0;
    ASN1_STRING* params = rsa_pss_params_string_from_ctx(si->pctx);
    if (params == nullptr)
        return 0;
    if (!X509_ALGOR_assign(si->signatureAlgorithm, OBJ_nid2obj(kNidRsassaPss), V_ASN1_SEQUENCE, params)) {
        // The assignment takes params over only when it succeeds, so after a failure they are
        // still this function's to destroy.
        ASN1_STRING_destroy(params);
        return 0;
    }
    return 1;
}

int rsa_cms_verify(CMS_SignerInfo* si) {
    const int nid = OBJ_object_to_nid(si->signatureAlgorithm->algorithm);
    if (nid == kNidRsassaPss)
        return varl_rsa_pss_to_ctx(nullptr, si->pctx, si->signatureAlgorithm, nullptr) > 0 ? 1 : 0;
    // A key restricted to PSS must not verify under PKCS#1 v1.5, so this test has to come before
    // both cases below that accept it.
    if (EVP_PKEY_has_type_name(si->pkey, "RSA-PSS")) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_ILLEGAL_OR_UNSUPPORTED_PADDING_MODE);
        return 0;
    }
    if (nid == kNidRsaEncryption)
        return 1;
    // A combined digest-and-key identifier is accepted too when its key half is RSA:
    // sha256WithRSAEncryption splits into SHA-256 and rsaEncryption and gives 1.
    int key_nid = NID_undef;
    return OBJ_pair_for_signature(nid, nullptr, &key_nid) && key_nid == kNidRsaEncryption ? 1 : 0;
}

}  // namespace

extern "C" {

int varl_cms_rsa_sign(CMS_SignerInfo* si, int verify) {
    if (verify == 0)
        return rsa_sign_params(si);
    if (verify == 1)
        return rsa_cms_verify(si);
    CMS_FAIL(CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

int varl_cms_ec_dsa_sign_params(CMS_SignerInfo* si, int verify) {
    if (verify != 0)
        return 1;
    const int dnid = si->digestAlgorithm->algorithm != nullptr ? OBJ_object_to_nid(si->digestAlgorithm->algorithm)
                                                               : NID_undef;
    int snid = NID_undef;
    // The digest and the key type together select the identifier: SHA-256 with an EC key gives
    // ecdsa-with-SHA256. An unknown digest, or a pair that has no identifier, returns -1.
    if (dnid == NID_undef || !OBJ_signature_for_pair(&snid, dnid, EVP_PKEY_query_id(si->pkey)))
        return -1;
    return X509_ALGOR_assign(si->signatureAlgorithm, OBJ_nid2obj(snid), V_ASN1_UNDEF, nullptr) ? 1 : -1;
}

}  // extern "C"
