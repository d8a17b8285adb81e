// PBKDF2 through the "PBKDF2" derivation, and PBES2 cipher set-up from
// its algorithm-identifier parameters.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pbe.h"
#include "internal/services.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/objects.h"
#include "varnel/params.h"
#include "varnel/pkcs5.h"

namespace {

// PBES2 set-up happens in two stages on the same cipher context. The first picks the cipher and
// reads its parameters, then calls the key-derivation routine found in the
// password-based-encryption table. For PBKDF2 that routine takes the key length from the context,
// derives the key and sets it, leaving cipher and parameters as they are. The PBKDF2 function
// itself can also be called directly. If the parameters name no pseudo-random function, the
// constant below is the default.
constexpr int kNidHmacSha1 = 163;

// A SEQUENCE inside an ANY decoded as the given item; NULL otherwise.
template <class T>
T* unpack(const ASN1_TYPE* param, const struct ASN1_ITEM_st* it) {
    if (!param || param->type != V_ASN1_SEQUENCE || !param->value.sequence) return nullptr;
    return static_cast<T*>(ASN1_item_unpack(param->value.sequence, it));
}

}  // namespace

extern "C" {

// Fills out with keylen bytes and returns 1, or returns 0 on failure. A passlen of -1 means the
// pass phrase ends at its terminator.
int PKCS5_PBKDF2_derive_ex(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                           const EVP_MD* digest, int keylen, unsigned char* out, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq) {
    static const char kEmpty[] = "";
    // A NULL pass phrase is treated as an empty one whatever length was given.
    if (!pass) {
        pass = kEmpty;
        passlen = 0;
    } else if (passlen == -1) {
        passlen = static_cast<int>(__builtin_strlen(pass));
    }
    if (!salt && saltlen == 0) salt = reinterpret_cast<const unsigned char*>(kEmpty);
    // The lengths are cast to size_t below, where a negative one would become huge. This also
    // refuses a negative passlen other than -1.
    if (passlen < 0 || saltlen < 0 || keylen < 0 || iter < 1 || !digest) return 0;
    EVP_KDF* kdf = EVP_KDF_obtain(libctx, "PBKDF2", propq);
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_release(kdf);
    if (!kctx) return 0;
    int mode = 1;
    uint64_t it = static_cast<uint64_t>(iter);
    // mode and it are passed by address, so they must outlive the derivation call.
    VARL_PARAM params[6] = {
        VARL_PARAM_make_octet_string("pass", const_cast<char*>(pass), static_cast<size_t>(passlen)),
        VARL_PARAM_make_int("pkcs5", &mode),
        VARL_PARAM_make_octet_string("salt", const_cast<unsigned char*>(salt), static_cast<size_t>(saltlen)),
        VARL_PARAM_make_uint64("iter", &it),
        VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(digest)), 0),
        VARL_PARAM_make_terminator(),
    };
    int ret = EVP_KDF_derive_key(kctx, out, static_cast<size_t>(keylen), params) == 1 ? 1 : 0;
    EVP_KDF_CTX_dispose(kctx);
    return ret;
}

int PKCS5_PBKDF2_derive(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                        const EVP_MD* digest, int keylen, unsigned char* out) {
    return PKCS5_PBKDF2_derive_ex(pass, passlen, salt, saltlen, iter, digest, keylen, out, nullptr, nullptr);
}

// Fetches SHA1 itself and returns 0 if it is not available; the digest is held only for the one
// derivation.
int PKCS5_PBKDF2_derive_sha1(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                             int keylen, unsigned char* out) {
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA1", nullptr);
    if (!md) return 0;
    int ret = PKCS5_PBKDF2_derive_ex(pass, passlen, salt, saltlen, iter, md, keylen, out, nullptr, nullptr);
    EVP_MD_release(md);
    return ret;
}

// The cipher and digest arguments are ignored, because PBES2 names its own algorithms in the
// parameters. That is why its table entry has -1 for both.
int PKCS5_v2_PBE_keyivgen_ex(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                             const EVP_CIPHER*, const EVP_MD*, int en_de, VARL_LIBRARY_CONTEXT* libctx,
                             const char* propq) {
    auto* pbe2 = unpack<PBE2PARAM>(param, PBE2PARAM_item());
    if (!pbe2) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    int ret = 0;
    EVP_CIPHER* fetched = nullptr;
    const EVP_CIPHER* cipher = nullptr;
    EVP_PBE_KEYGEN_EX* kdf = nullptr;
    // Declared up here, like the other locals, because the jumps to done may not cross an
    // initialisation.
    char name[80];
    // An entry added at run time has only the plain routine: refused.
    if (!EVP_PBE_lookup_ex(EVP_PBE_TYPE_KDF, OBJ_object_to_nid(pbe2->keyfunc->algorithm), nullptr, nullptr, nullptr,
                           &kdf) ||
        !kdf) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_DERIVATION_FUNCTION);
        goto done;
    }
    // The cipher is looked up by the text of its object identifier, and a result of 0 or less
    // means there is no usable text.
    if (OBJ_object_to_text(name, sizeof name, pbe2->encryption->algorithm, 0) <= 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        goto done;
    }
    if (!(cipher = tamzel::pbe::cipher_by_name(libctx, name, propq, &fetched))) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        goto done;
    }
    // The cipher goes in without a key. It must come first: reading the parameters and the key
    // length in the derivation routine both depend on the cipher in the context.
    if (!EVP_CipherInitEngine(ctx, cipher, nullptr, nullptr, nullptr, en_de)) goto done;
    if (EVP_CIPHER_read_asn1_params(ctx, pbe2->encryption->parameter) < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
        goto done;
    }
    // Cipher and digest are NULL here since the context already has the cipher and the derivation
    // parameters name the rest. The routine sets the key, so its result is the result of the whole
    // set-up.
    ret = tamzel::call(kdf, ctx, pass, passlen, pbe2->keyfunc->parameter, static_cast<const EVP_CIPHER*>(nullptr),
                       static_cast<const EVP_MD*>(nullptr), en_de, libctx, propq);
done:
    EVP_CIPHER_release(fetched);
    PBE2PARAM_destroy(pbe2);
    return ret;
}

int PKCS5_v2_PBE_keyivgen_default(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                                  const EVP_CIPHER* c, const EVP_MD* md, int en_de) {
    return PKCS5_v2_PBE_keyivgen_ex(ctx, pass, passlen, param, c, md, en_de, nullptr, nullptr);
}

// Needs a context whose cipher is already set, as PKCS5_v2_PBE_keyivgen_ex leaves it; otherwise it
// fails before decoding anything.
int PKCS5_v2_PBKDF2_keyivgen_ex(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                                const EVP_CIPHER*, const EVP_MD*, int en_de, VARL_LIBRARY_CONTEXT* libctx,
                                const char* propq) {
    if (!EVP_CIPHER_CTX_cipher_of(ctx)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    int keylen = EVP_CIPHER_CTX_key_length_of(ctx);
    // The key buffer holds 64 bytes. A longer key is treated as a fatal program error, not as bad
    // input.
    if (keylen > 64) VARL_FATAL("assertion failed: keylen <= sizeof(key)");
    auto* kdf = unpack<PBKDF2PARAM>(param, PBKDF2PARAM_item());
    if (!kdf) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    int ret = 0;
    // With no function named, 163 is used, and the built-in table maps it to digest NID 64.
    int prf_nid = kdf->prf ? OBJ_object_to_nid(kdf->prf->algorithm) : kNidHmacSha1;
    int md_nid = -1;
    EVP_MD* fetched = nullptr;
    const EVP_MD* md = nullptr;
    const char* sn = nullptr;
    tamzel::SecretBuffer<64> key;
    if (keylen < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        goto done;
    }
    // The length in the parameters is optional but must agree with the cipher. If it says 32 and
    // the context needs 16, the set-up is refused rather than the key cut.
    if (kdf->keylength && ASN1_INTEGER_value(kdf->keylength) != keylen) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEYLENGTH);
        goto done;
    }
    // Turns the pseudo-random function into its digest. Additions are searched too, so one made
    // under this kind works here.
    if (!EVP_PBE_lookup(EVP_PBE_TYPE_PRF, prf_nid, nullptr, &md_nid, nullptr) || !(sn = OBJ_nid2sn(md_nid))) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRF);
        goto done;
    }
    if (!(md = tamzel::pbe::digest_by_name(libctx, sn, propq, &fetched))) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRF);
        goto done;
    }
    // The salt field is a choice of types, and only the octet string form is accepted; the type
    // must be checked before value.octet_string is read.
    if (!kdf->salt || kdf->salt->type != V_ASN1_OCTET_STRING) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_SALT_TYPE);
        goto done;
    }
    {
        const ASN1_OCTET_STRING* salt = kdf->salt->value.octet_string;
        long iter = ASN1_INTEGER_value(kdf->iter);
        // The derivation takes an int, so a count above 2147483647 is refused before the cast
        // could change it.
        if (iter < 1 || iter > 0x7fffffffL) goto done;
        // On success only the key is set: the NULL cipher and IV leave in place what the first
        // stage put into the context.
        if (PKCS5_PBKDF2_derive_ex(pass, passlen, ASN1_STRING_data_ptr(salt), ASN1_STRING_get_length(salt),
                                   static_cast<int>(iter), md, keylen, key.get(), libctx, propq))
            ret = EVP_CipherInitEngine(ctx, nullptr, nullptr, key.get(), nullptr, en_de) ? 1 : 0;
    }
done:
    EVP_MD_release(fetched);
    PBKDF2PARAM_destroy(kdf);
    return ret;
}

// The built-in scheme 69 uses this form, so there too the context must have its cipher before the
// call.
int PKCS5_v2_PBKDF2_keyivgen_default(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                                     const EVP_CIPHER* c, const EVP_MD* md, int en_de) {
    return PKCS5_v2_PBKDF2_keyivgen_ex(ctx, pass, passlen, param, c, md, en_de, nullptr, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(PKCS5_v2_PBE_keyivgen_ex, PKCS5_v2_PBE_keyivgen_ex);
TAMZEL_SLOT(PKCS5_v2_PBE_keyivgen_default, PKCS5_v2_PBE_keyivgen_default);
TAMZEL_SLOT(PKCS5_PBKDF2_derive, PKCS5_PBKDF2_derive);
TAMZEL_SLOT(PKCS5_PBKDF2_derive_sha1, PKCS5_PBKDF2_derive_sha1);
