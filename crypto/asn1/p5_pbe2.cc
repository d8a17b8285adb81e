// PBES2 algorithm identifiers: PBKDF2 or scrypt with a cipher and its IV
// (RFC 8018, RFC 7914).
#include "internal/asn1_codec.h"
#include "internal/bn_rand_source.h"
#include "internal/evp_pbe.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

namespace {

// Builds PBES2 algorithm identifiers, which pair a key derivation, PBKDF2 or scrypt, with a cipher
// and its IV. Both setters work in the same order: pbe2_with_cipher makes the parameter structure
// and fills the encryption half, the setter replaces the key derivation half, and pbes2_algor
// packs the whole and consumes it. The cipher step must come first for PBKDF2, because it can also
// settle which PRF is used. A failure on the way gives a null result and frees the partial
// structure.
constexpr int kNidPbes2 = 161, kNidScrypt = 973, kNidRc2Cbc = 37, kNidHmacSha256 = 799;
constexpr int kCtrlPbePrfNid = 7;
constexpr int kDefaultSaltLen = 8;

// The NID that names the cipher in parameters; a fetched cipher that does
// not carry one is known by its name.
int cipher_asn1_nid(const EVP_CIPHER* cipher) {
    int nid = EVP_CIPHER_base_nid_of(cipher);
    const char* name = EVP_CIPHER_name_of(cipher);
    if (nid == NID_undef && name) nid = OBJ_short_name_to_nid(name);
    return nid;
}

// A PBE2PARAM whose encryption scheme names the cipher and carries its
// parameters with the IV (the caller's, or drawn); NULL after recording why.
PBE2PARAM* pbe2_with_cipher(const EVP_CIPHER* cipher, const unsigned char* aiv, VARL_LIBRARY_CONTEXT* libctx,
                            int* prf_nid, const char* func) {
    int nid = cipher_asn1_nid(cipher);
    if (nid == NID_undef) {
        ASN1_RAISE_AS(func, ASN1_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER);
        return nullptr;
    }
    PBE2PARAM* p = PBE2PARAM_create();
    EVP_CIPHER_CTX* ctx = nullptr;
    unsigned char iv[16];
    int ivlen = EVP_CIPHER_iv_length_of(cipher);
    if (!p || (!p->encryption && !(p->encryption = X509_ALGOR_create()))) goto malloc_err;
    p->encryption->algorithm = OBJ_nid2obj(nid);
    if (!(p->encryption->parameter = ASN1_TYPE_create())) goto malloc_err;
    // iv holds 16 bytes, so a cipher reporting more is refused before anything is copied into it.
    if (ivlen < 0 || ivlen > 16) goto err;
    // A caller's IV must supply ivlen bytes; without one they are drawn at random, and a cipher
    // with no IV needs neither.
    if (ivlen > 0) {
        if (aiv)
            __builtin_memcpy(iv, aiv, static_cast<size_t>(ivlen));
        else if (RAND_bytes_ex(libctx, iv, static_cast<size_t>(ivlen), 0) <= 0)
            goto err;
    }
    if (!(ctx = EVP_CIPHER_CTX_alloc())) goto malloc_err;
    // No key is set: the context exists so that the cipher can write its parameters, IV included,
    // and can be asked for a PRF.
    if (!EVP_CipherInitEngine(ctx, cipher, nullptr, nullptr, iv, 1)) goto err;
    if (EVP_CIPHER_write_asn1_params(ctx, p->encryption->parameter) <= 0) {
        ASN1_RAISE_AS(func, ASN1_R_ERROR_SETTING_CIPHER_PARAMS);
        goto err;
    }
    // Only -1 asks the cipher for its preferred PRF. If it names none, 799 is used, and the mark
    // lets the errors of the query be dropped, because a cipher without an answer is no failure. A
    // null prf_nid, as scrypt passes, skips the question.
    if (prf_nid && *prf_nid == -1) {
        ERR_place_mark();
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlPbePrfNid, 0, prf_nid) <= 0 || *prf_nid <= 0) *prf_nid = kNidHmacSha256;
        ERR_unwind_to_mark();
    }
    EVP_CIPHER_CTX_dispose(ctx);
    return p;
malloc_err:
    ASN1_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
err:
    EVP_CIPHER_CTX_dispose(ctx);
    PBE2PARAM_destroy(p);
    return nullptr;
}

// The "PBES2" identifier holding p packed; p is freed.
X509_ALGOR* pbes2_algor(PBE2PARAM* p, const char* func) {
    X509_ALGOR* ret = X509_ALGOR_create();
    if (ret) {
        ret->algorithm = OBJ_nid2obj(kNidPbes2);
        if (!ASN1_TYPE_encode_sequence(PBE2PARAM_item(), p, &ret->parameter)) {
            X509_ALGOR_destroy(ret);
            ret = nullptr;
        }
    }
    if (!ret) ASN1_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
    // p is consumed on success and failure alike, so callers must not touch it after this call.
    PBE2PARAM_destroy(p);
    return ret;
}

X509_ALGOR* pkcs5_scrypt_set(const unsigned char* salt, int saltlen, int keylen, uint64_t n, uint64_t r,
                             uint64_t p) {
    SCRYPT_PARAMS* sp = SCRYPT_PARAMS_create();
    X509_ALGOR* ret = nullptr;
    if (!sp) goto err;
    if (saltlen == 0) saltlen = kDefaultSaltLen;
    if (salt) {
        if (!ASN1_STRING_set(sp->salt, salt, saltlen)) goto err;
    } else {
        // Setting from a null source reserves saltlen bytes, which the generator then fills in
        // place.
        if (saltlen < 0 || !ASN1_STRING_set(sp->salt, nullptr, saltlen)) goto err;
        if (RAND_bytes_ex(nullptr, ASN1_STRING_data_mutable(sp->salt), static_cast<size_t>(saltlen), 0) <= 0)
            goto err;
    }
    if (!ASN1_INTEGER_assign_uint64(sp->costParameter, n) || !ASN1_INTEGER_assign_uint64(sp->blockSize, r) ||
        !ASN1_INTEGER_assign_uint64(sp->parallelizationParameter, p))
        goto err;
    if (keylen > 0) {
        if (!(sp->keyLength = ASN1_INTEGER_create()) || !ASN1_INTEGER_assign_int64(sp->keyLength, keylen)) goto err;
    }
    if (!(ret = X509_ALGOR_create())) goto err;
    ret->algorithm = OBJ_nid2obj(kNidScrypt);
    if (!ASN1_TYPE_encode_sequence(SCRYPT_PARAMS_item(), sp, &ret->parameter)) goto err;
    SCRYPT_PARAMS_destroy(sp);
    return ret;
err:
    ASN1_RAISE_AS("pkcs5_scrypt_set", ERR_R_MALLOC_FAILURE);
    SCRYPT_PARAMS_destroy(sp);
    X509_ALGOR_destroy(ret);
    return nullptr;
}

}  // namespace

extern "C" {

X509_ALGOR* PKCS5_pbe2_set_iv_ex(const EVP_CIPHER* cipher, int iter, const unsigned char* salt, int saltlen,
                                 const unsigned char* aiv, int prf_nid, VARL_LIBRARY_CONTEXT* libctx) {
    // Passing the address lets -1 be replaced by a real PRF. Left at -1, it would make
    // PKCS5_pbkdf2_set_ex omit the field, which stands for hmacWithSHA1.
    PBE2PARAM* p = pbe2_with_cipher(cipher, aiv, libctx, &prf_nid, "PKCS5_pbe2_set_iv_ex");
    if (!p) return nullptr;
    // RC2 keys vary in length, so theirs is recorded in the key derivation parameters; -1 leaves
    // the field out for other ciphers.
    int keylen = cipher_asn1_nid(cipher) == kNidRc2Cbc ? EVP_CIPHER_key_length_of(cipher) : -1;
    // The keyfunc that came with the structure is freed before its pointer is overwritten. The
    // assignment that follows stores null on failure, so destroying p cannot free the old one
    // twice.
    X509_ALGOR_destroy(p->keyfunc);
    if (!(p->keyfunc = PKCS5_pbkdf2_set_ex(iter, salt, saltlen, prf_nid, keylen, libctx))) {
        ASN1_RAISE_AS("PKCS5_pbe2_set_iv_ex", ERR_R_MALLOC_FAILURE);
        PBE2PARAM_destroy(p);
        return nullptr;
    }
    return pbes2_algor(p, "PKCS5_pbe2_set_iv_ex");
}

X509_ALGOR* PKCS5_pbe2_set_iv_default(const EVP_CIPHER* cipher, int iter, const unsigned char* salt, int saltlen,
                                      const unsigned char* aiv, int prf_nid) {
    return PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, aiv, prf_nid, nullptr);
}

// Null and -1 ask for a random IV and for the cipher's own choice of PRF.
X509_ALGOR* PKCS5_pbe2_set_default(const EVP_CIPHER* cipher, int iter, const unsigned char* salt, int saltlen) {
    return PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, nullptr);
}

X509_ALGOR* PKCS5_pbe2_set_scrypt(const EVP_CIPHER* cipher, const unsigned char* salt, int saltlen,
                                  const unsigned char* aiv, uint64_t N, uint64_t r, uint64_t p) {
    if (!cipher) {
        ASN1_RAISE_AS("PKCS5_pbe2_set_scrypt", ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Bad costs are refused before any allocation or random draw.
    if (!tamzel::pbe::scrypt_costs_valid(N, r, p)) {
        ASN1_RAISE_AS("PKCS5_pbe2_set_scrypt", ASN1_R_INVALID_SCRYPT_PARAMETERS);
        return nullptr;
    }
    // The scrypt parameters have no PRF field, so no PRF pointer is passed.
    PBE2PARAM* pp = pbe2_with_cipher(cipher, aiv, nullptr, nullptr, "PKCS5_pbe2_set_scrypt");
    if (!pp) return nullptr;
    // 0 has the same effect here as -1 has for PBKDF2: the key length is omitted.
    int keylen = cipher_asn1_nid(cipher) == kNidRc2Cbc ? EVP_CIPHER_key_length_of(cipher) : 0;
    X509_ALGOR_destroy(pp->keyfunc);
    if (!(pp->keyfunc = pkcs5_scrypt_set(salt, saltlen, keylen, N, r, p))) {
        // pkcs5_scrypt_set has already recorded its error, so only the cleanup is left.
        PBE2PARAM_destroy(pp);
        return nullptr;
    }
    return pbes2_algor(pp, "PKCS5_pbe2_set_scrypt");
}

}  // extern "C"

TAMZEL_SLOT(PKCS5_pbe2_set_iv_ex, PKCS5_pbe2_set_iv_ex);
TAMZEL_SLOT(PKCS5_pbe2_set_iv_default, PKCS5_pbe2_set_iv_default);
TAMZEL_SLOT(PKCS5_pbe2_set_default, PKCS5_pbe2_set_default);
TAMZEL_SLOT(PKCS5_pbe2_set_scrypt, PKCS5_pbe2_set_scrypt);
