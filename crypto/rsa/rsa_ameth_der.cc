// What the RSA and RSA-PSS key-type methods do with encodings: keys inside
// SubjectPublicKeyInfo and PKCS#8 (RFC 8017 A.1, RFC 4055 section 1.2 for
// RSA-PSS keys and their parameters), the default digest, verification of
// certificate-style items signed with RSASSA-PSS, signature information
// and the key check.
#include "internal/rsa_impl.h"

#include "internal/evp_pkey.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/rsa_ameth.h"
#include "internal/rsa_pss_asn1.h"
#include "internal/x509.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/x509.h"

namespace tamzel::rsa {

namespace {

// Converts RSA and RSA-PSS keys between key objects and their encodings, and answers signature
// questions that depend on PSS parameters. For SubjectPublicKeyInfo and PKCS#8, decoding parses
// the DER into a new RSA, takes the PSS restrictions from the algorithm identifier, sets the kind
// flag and hands the key over through attach. Encoding gets its parameter from
// algorithm_parameter, which packs the same pss_params record that decoding stored. The item hooks
// for signing and verifying tell the caller through their return codes how much work remains.
constexpr int kNidRsa = 6;
constexpr int kNidRsaPss = 912;
constexpr int kKindMask = 0xF000;
constexpr int kKindPss = 0x1000;
constexpr int kDefaultMdCtrl = 3;
constexpr int kSigInfoTls = 2;

// The PSS parameters of an RSA-PSS algorithm identifier go to the key: the
// parameter record and its restrictions.
int varl_rsa_param_decode(RSA* rsa, const X509_ALGOR* alg) {
    // Nothing to read counts as success: a plain RSA identifier, or an RSA-PSS one without
    // parameters, leaves the key unrestricted.
    if (alg == nullptr || OBJ_object_to_nid(alg->algorithm) != kNidRsaPss || alg->parameter == nullptr) return 1;
    if (alg->parameter->type != V_ASN1_SEQUENCE) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS);
        return 0;
    }
    RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(alg);
    if (p == nullptr) return 0;
    // From here the key owns the new record, so the old one is released first. If reading the
    // values fails below, p must not be freed here; the callers release the whole RSA.
    RSA_PSS_PARAMS_destroy(rsa->pss_params);
    rsa->pss_params = p;
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    // These are the RFC 4055 defaults, a 20-byte salt and trailer field 1, for parameters that
    // omit those fields.
    int salt = 20;
    int trailer = 1;
    if (!varl_rsa_pss_params_values(p, &md, &mgf1md, &salt, &trailer)) return 0;
    // The restrictions are kept twice: pss_params serves encoding and printing, while pss_settings
    // holds plain numbers that the provider export reads. The two have to describe the same
    // values.
    rsa->pss_settings.hash_nid = EVP_MD_nid_of(md);
    rsa->pss_settings.maskgen_nid = 911;
    rsa->pss_settings.mgf1_hash_nid = EVP_MD_nid_of(mgf1md);
    rsa->pss_settings.saltlen = salt;
    rsa->pss_settings.trailer = trailer;
    return 1;
}

void set_kind(RSA* rsa, int nid) {
    // The kind bits are cleared first so that a key never carries two kinds; flags outside the
    // mask stay as they were.
    RSA_clear_flag_bits(rsa, kKindMask);
    if (nid == kNidRsaPss) RSA_raise_flag_bits(rsa, kKindPss);
}

// Takes over the caller's reference in both outcomes: on success the key object holds it, on
// failure it is released here. Callers must not release rsa afterwards.
int attach(EVP_PKEY* pk, RSA* rsa) {
    // A key object without a method table yet is treated as plain RSA.
    const int id = pk->ameth != nullptr ? pk->ameth->pkey_id : kNidRsa;
    if (!EVP_PKEY_attach_key(pk, id, rsa)) {
        RSA_release(rsa);
        return 0;
    }
    return 1;
}

// The algorithm parameter: NULL for RSA; for RSA-PSS the key's parameters
// as a SEQUENCE, or none.
bool algorithm_parameter(const EVP_PKEY* pk, int* ptype, ASN1_STRING** pval) {
    *pval = nullptr;
    const RSA* rsa = static_cast<const RSA*>(pk->pkey);
    if (pk->type != kNidRsaPss) {
        *ptype = V_ASN1_NULL;
        return true;
    }
    // An unrestricted RSA-PSS key leaves the parameter out altogether, unlike plain RSA, which
    // writes an explicit NULL.
    if (rsa->pss_params == nullptr) {
        *ptype = V_ASN1_UNDEF;
        return true;
    }
    *ptype = V_ASN1_SEQUENCE;
    // The packed string belongs to the caller until a set0 or assign call accepts it, which is why
    // the encoders destroy pval on their failure paths.
    return ASN1_item_pack(rsa->pss_params, RSA_PSS_PARAMS_item(), pval) != nullptr;
}

}  // namespace

int rsa_ameth_pub_decode(EVP_PKEY* pk, const X509_PUBKEY* pub) {
    const unsigned char* p = nullptr;
    int len = 0;
    X509_ALGOR* alg = nullptr;
    if (!X509_PUBKEY_get0_fields(nullptr, &p, &len, &alg, pub)) return 0;
    RSA* rsa = RSAPublicKey_from_der(nullptr, &p, len);
    if (rsa == nullptr) return 0;
    if (!varl_rsa_param_decode(rsa, alg)) {
        RSA_release(rsa);
        return 0;
    }
    // The kind follows the key object's method, not the identifier in alg; the PKCS#8 path takes
    // it from the encoded identifier instead.
    set_kind(rsa, pk->ameth != nullptr ? pk->ameth->pkey_id : kNidRsa);
    return attach(pk, rsa);
}

int rsa_ameth_pub_encode(X509_PUBKEY* pub, const EVP_PKEY* pk) {
    int ptype = 0;
    ASN1_STRING* pval = nullptr;
    if (!algorithm_parameter(pk, &ptype, &pval)) return 0;
    unsigned char* der = nullptr;
    const int n = RSAPublicKey_to_der(static_cast<const RSA*>(pk->pkey), &der);
    // Once this call succeeds, pub owns both pval and der. On failure they still belong to this
    // function and are freed below.
    if (n <= 0 || !X509_PUBKEY_set0_fields(pub, OBJ_nid2obj(pk->ameth->pkey_id), ptype, pval, der, n)) {
        ASN1_STRING_destroy(pval);
        VARL_free(der);
        return 0;
    }
    return 1;
}

int rsa_ameth_priv_decode(EVP_PKEY* pk, const PKCS8_PRIV_KEY_INFO* p8) {
    // The helper has already read the restrictions and set the kind flag, so only the attachment
    // is left.
    RSA* rsa = varl_rsa_key_from_pkcs8(p8);
    return rsa != nullptr ? attach(pk, rsa) : 0;
}

int rsa_priv_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* pk) {
    int ptype = 0;
    ASN1_STRING* pval = nullptr;
    if (!algorithm_parameter(pk, &ptype, &pval)) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* der = nullptr;
    const int n = RSAPrivateKey_to_der(static_cast<const RSA*>(pk->pkey), &der);
    if (n <= 0 || !PKCS8_PRIV_KEY_INFO_assign(p8, OBJ_nid2obj(pk->ameth->pkey_id), 0, ptype, pval, der, n)) {
        // The buffer holds the private key in clear, so it is wiped before being freed. The wipe
        // needs the length, which is only valid when n is positive.
        if (n > 0) VARL_clear_free(der, static_cast<size_t>(n));
        ASN1_STRING_destroy(pval);
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int rsa_pkey_ctrl(EVP_PKEY* pk, int op, long, void* arg2) {
    // -2 reports an operation that this method does not support, as distinct from 0 for a failure.
    if (op != kDefaultMdCtrl) return -2;
    const RSA* rsa = static_cast<const RSA*>(pk->pkey);
    // An unrestricted key only suggests a digest and returns 1; a restricted key names the one
    // digest it permits and returns 2.
    if (rsa->pss_params == nullptr) {
        *static_cast<int*>(arg2) = 672;  // SHA-256, advisory
        return 1;
    }
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    int salt = 0;
    if (!rsa_pss_params_get_checked(rsa->pss_params, &md, &mgf1md, &salt)) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *static_cast<int*>(arg2) = EVP_MD_nid_of(md);
    return 2;  // mandatory
}

int rsa_item_verify(EVP_MD_CTX* ctx, const ASN1_ITEM_DEF*, const void*, const X509_ALGOR* alg, const ASN1_STRING*,
                    EVP_PKEY* pkey) {
    if (OBJ_object_to_nid(alg->algorithm) != kNidRsaPss) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_UNSUPPORTED_SIGNATURE_TYPE);
        return -1;
    }
    // Verification starts here with the parameters' digest and the key (no
    // digest is set before this call); the caller verifies (2).
    return varl_rsa_pss_to_ctx(ctx, nullptr, alg, pkey) > 0 ? 2 : -1;
}

// Returns 0 on failure, 2 when the caller still has to write the plain identifier and sign, and 3
// when the identifiers are already filled in and only signing remains.
int rsa_ameth_item_sign(EVP_MD_CTX* ctx, const ASN1_ITEM_DEF*, const void*, X509_ALGOR* alg1, X509_ALGOR* alg2,
                        ASN1_STRING*) {
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_pkey_ctx_of(ctx);
    if (pctx == nullptr) return 0;
    // Padding is set through a legacy method or a provider: a context with
    // neither signs with the plain identifier.
    if (pctx->pmeth == nullptr && !evp_pkey_ctx_is_provided(pctx)) return 2;
    int pad = 0;
    if (EVP_PKEY_CTX_query_rsa_padding(pctx, &pad) <= 0) return 0;
    // Not PSS: the caller writes the plain identifier.
    if (pad != RSA_PKCS1_PSS_PADDING) return 2;
    ASN1_STRING* packed = rsa_pss_params_string_from_ctx(pctx);
    if (packed == nullptr) return 0;
    // Each identifier takes ownership of its parameter string, so the second one needs its own
    // copy; sharing packed would free it twice.
    if (alg2 != nullptr) {
        ASN1_STRING* copy = ASN1_STRING_clone(packed);
        if (copy == nullptr || !X509_ALGOR_assign(alg2, OBJ_nid2obj(kNidRsaPss), V_ASN1_SEQUENCE, copy)) {
            ASN1_STRING_destroy(copy);
            ASN1_STRING_destroy(packed);
            return 0;
        }
    }
    // Ownership of packed passes to alg1 only on success. After a failure alg2 keeps its own copy,
    // so only packed is freed here.
    if (!X509_ALGOR_assign(alg1, OBJ_nid2obj(kNidRsaPss), V_ASN1_SEQUENCE, packed)) {
        ASN1_STRING_destroy(packed);
        return 0;
    }
    return 3;
}

int rsa_ameth_old_priv_decode(EVP_PKEY* pk, const unsigned char** pder, int derlen) {
    // This form is a bare RSAPrivateKey without an algorithm identifier, so no PSS restrictions
    // are read and no kind flag is set.
    RSA* rsa = RSAPrivateKey_from_der(nullptr, pder, derlen);
    if (rsa == nullptr) return 0;
    return attach(pk, rsa);
}

int rsa_ameth_old_priv_encode(const EVP_PKEY* pk, unsigned char** pder) {
    return RSAPrivateKey_to_der(static_cast<const RSA*>(pk->pkey), pder);
}

int rsa_ameth_sig_info(void* siginf, const X509_ALGOR* alg, const ASN1_STRING*) {
    if (OBJ_object_to_nid(alg->algorithm) != kNidRsaPss) return 0;
    RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(alg);
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    int salt = 0;
    const int ok = p != nullptr && rsa_pss_params_get_checked(p, &md, &mgf1md, &salt);
    RSA_PSS_PARAMS_destroy(p);
    if (!ok) return 0;
    const int mdnid = EVP_MD_nid_of(md);
    int secbits;
    // By default the strength is half the digest length in bits: a 32-byte digest gives 32 * 4 =
    // 128. The listed digests get less than that rule would yield, such as 64 instead of 80 for
    // SHA-1.
    switch (mdnid) {
    case 64: secbits = 64; break;   // SHA-1
    case 114: secbits = 68; break;  // MD5-SHA1
    case 4: secbits = 39; break;    // MD5
    default: secbits = EVP_MD_get_size(md) * 4; break;
    }
    uint32_t flags = 0;
    // The TLS flag needs all three conditions: one of these digests, the same digest in MGF1, and
    // a salt as long as the digest. SHA-256 with a 20-byte salt is still described, but without
    // the flag.
    if ((mdnid == 672 || mdnid == 673 || mdnid == 674) && EVP_MD_nid_of(mgf1md) == mdnid &&
        salt == EVP_MD_get_size(md))
        flags |= kSigInfoTls;
    X509_SIGNATURE_INFO_set(static_cast<X509_SIG_INFO*>(siginf), mdnid, kNidRsaPss, secbits, flags);
    return 1;
}

int rsa_ameth_check(const EVP_PKEY* pk) { return RSA_validate_key_cb(static_cast<const RSA*>(pk->pkey), nullptr); }

}  // namespace tamzel::rsa

// Returns a new RSA that the caller owns, or null. Every failure after parsing releases the partly
// filled key.
RSA* varl_rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* p8) {
    const ASN1_OBJECT* obj = nullptr;
    const unsigned char* p = nullptr;
    int len = 0;
    const X509_ALGOR* alg = nullptr;
    if (!PKCS8_PRIV_KEY_INFO_read(&obj, &p, &len, &alg, p8)) return nullptr;
    RSA* rsa = RSAPrivateKey_from_der(nullptr, &p, len);
    if (rsa == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_RSA_LIB);
        return nullptr;
    }
    if (!tamzel::rsa::varl_rsa_param_decode(rsa, alg)) {
        RSA_release(rsa);
        return nullptr;
    }
    // The kind comes from the identifier inside the PKCS#8 structure, because no key object is
    // available at this point.
    tamzel::rsa::set_kind(rsa, OBJ_object_to_nid(obj));
    return rsa;
}
