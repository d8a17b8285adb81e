// RSASSA-PSS parameters on the legacy side (RFC 4055 section 3.1): reading
// them from an algorithm identifier, their values with the defaults,
// checking, building them, and setting an operation context from a
// signature's identifier.
#include "internal/rsa_impl.h"

#include "internal/evp_links.h"
#include "internal/pkey_der.h"
#include "internal/rsa_pss_asn1.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"

namespace {

// Moves RSA-PSS parameters between their ASN.1 form, plain values and operation contexts. When
// reading, varl_rsa_pss_to_ctx decodes the identifier, has the values extracted and checked, and
// applies them to a verification context. When writing, the context's digests and salt length are
// resolved to concrete values, built into a record and packed as DER. The functions that return a
// record or string hand ownership to the caller.
constexpr int kNidRsaPss = 912;
constexpr int kNidMgf1 = 911;
constexpr int kDefaultSalt = 20;

void raise(int reason) { VARL_RAISE(ERR_LIB_RSA, reason); }

ASN1_INTEGER* integer_of(long v) {
    BIGNUM* b = BN_new();
    ASN1_INTEGER* out = nullptr;
    // The cast is to an unsigned word, so v must not be negative; rsa_pss_params_build tests this
    // before calling.
    if (b != nullptr && BN_assign_word(b, static_cast<BN_ULONG>(v))) out = ASN1_INTEGER_from_bignum(b, nullptr);
    BN_destroy(b);
    return out;
}

}  // namespace

extern "C" {

RSA_PSS_PARAMS* varl_rsa_pss_params_from_algor(const X509_ALGOR* alg) {
    if (alg == nullptr || alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE) return nullptr;
    auto* p = static_cast<RSA_PSS_PARAMS*>(ASN1_item_unpack(alg->parameter->value.sequence, RSA_PSS_PARAMS_item()));
    if (p == nullptr) return nullptr;
    // The digest inside the MGF1 identifier is decoded into maskHash at once. A generator other
    // than MGF1, or one whose digest can't be decoded, rejects the whole record.
    if (p->maskGenAlgorithm != nullptr) {
        if (OBJ_object_to_nid(p->maskGenAlgorithm->algorithm) == kNidMgf1)
            p->maskHash = X509_ALGOR_mgf1_decode(p->maskGenAlgorithm);
        if (p->maskHash == nullptr) {
            RSA_PSS_PARAMS_destroy(p);
            return nullptr;
        }
    }
    return p;
}

// A null output pointer skips that value. An absent salt length reads as 20 and an absent trailer
// as 1.
int varl_rsa_pss_params_values(const RSA_PSS_PARAMS* p, const EVP_MD** md, const EVP_MD** mgf1md, int* saltlen,
                               int* trailer) {
    if (p == nullptr) return 0;
    const EVP_MD* h = varl_x509_algor_get_md(p->hashAlgorithm);
    // A mask generator other than MGF1 left no digest to read.
    if (p->maskGenAlgorithm != nullptr && p->maskHash == nullptr) return 0;
    const EVP_MD* m = varl_x509_algor_get_md(p->maskHash);
    if (h == nullptr || m == nullptr) return 0;
    if (md != nullptr) *md = h;
    if (mgf1md != nullptr) *mgf1md = m;
    if (saltlen != nullptr) *saltlen = p->saltLength != nullptr ? static_cast<int>(ASN1_INTEGER_value(p->saltLength)) : kDefaultSalt;
    if (trailer != nullptr) *trailer = p->trailerField != nullptr ? static_cast<int>(ASN1_INTEGER_value(p->trailerField)) : 1;
    return 1;
}

// The digests are accepted without a check. A null saltlen or trailer skips its test.
int rsa_pss_verify_param(const EVP_MD**, const EVP_MD**, const int* saltlen, const int* trailer) {
    if (saltlen != nullptr && *saltlen < 0) {
        raise(RSA_R_INVALID_SALT_LENGTH);
        return 0;
    }
    // RFC 4055 section 3.1: trailerField 1 (0xBC) is the only one defined.
    if (trailer != nullptr && *trailer != 1) {
        raise(RSA_R_INVALID_TRAILER);
        return 0;
    }
    return 1;
}

// The outputs are filled before the check runs, so they may hold rejected values when this returns
// 0.
int rsa_pss_params_get_checked(const RSA_PSS_PARAMS* p, const EVP_MD** md, const EVP_MD** mgf1md, int* saltlen) {
    int trailer = 0;
    if (!varl_rsa_pss_params_values(p, md, mgf1md, saltlen, &trailer)) return 0;
    return rsa_pss_verify_param(md, mgf1md, saltlen, &trailer);
}

RSA_PSS_PARAMS* rsa_pss_params_build(const EVP_MD* md, const EVP_MD* mgf1md, int saltlen) {
    RSA_PSS_PARAMS* p = RSA_PSS_PARAMS_create();
    if (p == nullptr) return nullptr;
    bool ok = true;
    // A salt of 20 is the ASN.1 default and is left out, as DER requires. A negative length fails
    // here, before integer_of could turn it into a huge unsigned word.
    if (saltlen != kDefaultSalt) ok = saltlen >= 0 && (p->saltLength = integer_of(saltlen)) != nullptr;
    if (mgf1md == nullptr) mgf1md = md;
    // maskHash repeats the digest held inside maskGenAlgorithm, so a built record looks like a
    // decoded one to varl_rsa_pss_params_values.
    ok = ok && X509_ALGOR_new_for_md(&p->hashAlgorithm, md) && X509_ALGOR_mgf1_for_md(&p->maskGenAlgorithm, mgf1md) &&
         X509_ALGOR_new_for_md(&p->maskHash, mgf1md);
    if (!ok) {
        RSA_PSS_PARAMS_destroy(p);
        return nullptr;
    }
    return p;
}

RSA_PSS_PARAMS* rsa_pss_params_from_ctx(EVP_PKEY_CTX* pctx) {
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    int saltlen = 0;
    if (EVP_PKEY_CTX_get_signature_md(pctx, &md) <= 0 || md == nullptr ||
        EVP_PKEY_CTX_query_rsa_mgf1_md(pctx, &mgf1md) <= 0 || EVP_PKEY_CTX_query_rsa_pss_saltlen(pctx, &saltlen) <= 0)
        return nullptr;
    const EVP_PKEY* key = EVP_PKEY_CTX_key_of(pctx);
    if (key == nullptr) return nullptr;
    if (saltlen == -1) {
        saltlen = EVP_MD_get_size(md);
    } else if (saltlen == -2 || saltlen == -3) {
        // The largest salt the key allows (RFC 8017 section 9.1.1).
        saltlen = EVP_PKEY_query_size(key) - EVP_MD_get_size(md) - 2;
        // When the bit count is one above a multiple of 8, the encoded message is a byte shorter
        // than the modulus. With a 32-byte digest, 2048 bits give 256 - 32 - 2 = 222, and 2049
        // bits give 223 - 1 = 222.
        if ((EVP_PKEY_query_bits(key) & 7) == 1) saltlen--;
    }
    // A key too small for the digest ends here: a 64-byte modulus with a 64-byte digest gives -2.
    if (saltlen < 0) return nullptr;
    return rsa_pss_params_build(md, mgf1md, saltlen);
}

ASN1_STRING* rsa_pss_params_string_from_ctx(EVP_PKEY_CTX* pctx) {
    RSA_PSS_PARAMS* p = rsa_pss_params_from_ctx(pctx);
    ASN1_STRING* packed = p != nullptr ? ASN1_item_pack(p, RSA_PSS_PARAMS_item(), nullptr) : nullptr;
    // The packed string stands on its own, so the record can go before the return.
    RSA_PSS_PARAMS_destroy(p);
    return packed;
}

// Returns 1 on success and -1 on failure. With a key it starts a new verification; without one,
// pctx must already carry the digest that the identifier names.
int varl_rsa_pss_to_ctx(EVP_MD_CTX* ctx, EVP_PKEY_CTX* pctx, const X509_ALGOR* sigalg, EVP_PKEY* pkey) {
    if (sigalg == nullptr || OBJ_object_to_nid(sigalg->algorithm) != kNidRsaPss) {
        raise(RSA_R_UNSUPPORTED_SIGNATURE_TYPE);
        return -1;
    }
    RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(sigalg);
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    int saltlen = 0;
    const int ok = p != nullptr && rsa_pss_params_get_checked(p, &md, &mgf1md, &saltlen);
    // The digests are used after this point, so they must not belong to the record.
    RSA_PSS_PARAMS_destroy(p);
    if (!ok) {
        raise(RSA_R_INVALID_PSS_PARAMETERS);
        return -1;
    }
    if (pkey != nullptr) {
        // The address of pctx is passed so that the settings below reach the context of the
        // operation just started.
        if (EVP_DigestVerifyStart(ctx, &pctx, md, nullptr, pkey) <= 0) return -1;
    } else {
        const EVP_MD* have = nullptr;
        if (EVP_PKEY_CTX_get_signature_md(pctx, &have) <= 0 || have == nullptr ||
            EVP_MD_nid_of(have) != EVP_MD_nid_of(md)) {
            raise(RSA_R_DIGEST_DOES_NOT_MATCH);
            return -1;
        }
    }
    if (EVP_PKEY_CTX_choose_rsa_padding(pctx, 6) <= 0 || EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, saltlen) <= 0 ||
        EVP_PKEY_CTX_choose_rsa_mgf1_md(pctx, mgf1md) <= 0)
        return -1;
    return 1;
}

}  // extern "C"
