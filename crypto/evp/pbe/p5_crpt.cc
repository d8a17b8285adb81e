// PBES1 of PKCS#5 v1.5: key and IV from the "PBKDF1" derivation.
#include "internal/err.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"
#include "varnel/pkcs5.h"

extern "C" {

// Decodes the salt and iteration count from the scheme's parameters, derives one digest-sized
// block from the pass phrase, and cuts both key and IV out of it. The cipher context is
// initialised in one step with cipher, key and IV. Failures after decoding leave through one exit
// that frees the parameters and the derivation context. The routine is reached through the scheme
// table, whose entry supplies the cipher and digest.
int PKCS5_PBE_keyivgen_ex(EVP_CIPHER_CTX* cctx, const char* pass, int passlen, ASN1_TYPE* param,
                          const EVP_CIPHER* cipher, const EVP_MD* md, int en_de, VARL_LIBRARY_CONTEXT* libctx,
                          const char* propq) {
    // The parameters must be a SEQUENCE that is present; anything else is a decoding error, before
    // there is anything to free.
    if (!param || param->type != V_ASN1_SEQUENCE || !param->value.sequence) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    auto* pbe = static_cast<PBEPARAM*>(ASN1_item_unpack(param->value.sequence, PBEPARAM_item()));
    if (!pbe) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DECODE_ERROR);
        return 0;
    }
    int ret = 0;
    EVP_KDF_CTX* kctx = nullptr;
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> block;
    tamzel::SecretBuffer<64> key;
    tamzel::SecretBuffer<16> iv;
    // As unsigned values, negative lengths become very large and are caught by the upper limits
    // below.
    unsigned ivl = static_cast<unsigned>(EVP_CIPHER_iv_length_of(cipher));
    unsigned kl = static_cast<unsigned>(EVP_CIPHER_key_length_of(cipher));
    // A missing count means 1, and so does one that is zero or negative.
    long iter_l = pbe->iter ? ASN1_INTEGER_value(pbe->iter) : 1;
    uint64_t iter = iter_l > 0 ? static_cast<uint64_t>(iter_l) : 1;
    int mdsize = EVP_MD_get_size(md);
    if (ivl > 16) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_IV_LENGTH);
        goto done;
    }
    if (kl > 64) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
        goto done;
    }
    if (!pass)
        passlen = 0;
    else if (passlen == -1)
        passlen = static_cast<int>(__builtin_strlen(pass));
    // A negative size is an error result and would become a huge length in the derivation call.
    if (mdsize < 0) goto done;
    {
        // The braces end the scope of kdf, so the jumps to done above do not cross its
        // initialisation. The derivation context is all that is needed afterwards, so kdf is
        // released at once.
        EVP_KDF* kdf = EVP_KDF_obtain(libctx, "PBKDF1", propq);
        kctx = EVP_KDF_CTX_new(kdf);
        EVP_KDF_release(kdf);
    }
    if (!kctx) goto done;
    {
        const ASN1_OCTET_STRING* salt = pbe->salt;
        // The entries point at iter, the pass phrase and the salt, so these must stay alive until
        // the derivation returns.
        VARL_PARAM params[5] = {
            VARL_PARAM_make_octet_string("pass", const_cast<char*>(pass), static_cast<size_t>(passlen)),
            VARL_PARAM_make_octet_string("salt", const_cast<unsigned char*>(ASN1_STRING_data_ptr(salt)),
                                         static_cast<size_t>(ASN1_STRING_get_length(salt))),
            VARL_PARAM_make_uint64("iter", &iter),
            VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0),
            VARL_PARAM_make_terminator(),
        };
        if (EVP_KDF_derive_key(kctx, block.get(), static_cast<size_t>(mdsize), params) != 1) goto done;
    }
    // Bytes 16 - IV length to 15 are the IV even when the block is longer.
    __builtin_memcpy(key.get(), block.get(), kl);
    // With an 8-byte key and an 8-byte IV, the key is bytes 0 to 7 and the IV bytes 8 to 15. With
    // a 20-byte digest, bytes 16 to 19 are then unused.
    __builtin_memcpy(iv.get(), block.get() + 16 - ivl, ivl);
    ret = EVP_CipherInitEngine(cctx, cipher, nullptr, key.get(), iv.get(), en_de) ? 1 : 0;
done:
    EVP_KDF_CTX_dispose(kctx);
    PBEPARAM_destroy(pbe);
    return ret;
}

// The form without a context or property query, for callers holding the plain routine type.
int PKCS5_PBE_keyivgen_default(EVP_CIPHER_CTX* cctx, const char* pass, int passlen, ASN1_TYPE* param,
                               const EVP_CIPHER* cipher, const EVP_MD* md, int en_de) {
    return PKCS5_PBE_keyivgen_ex(cctx, pass, passlen, param, cipher, md, en_de, nullptr, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(PKCS5_PBE_keyivgen_ex, PKCS5_PBE_keyivgen_ex);
TAMZEL_SLOT(PKCS5_PBE_keyivgen_default, PKCS5_PBE_keyivgen_default);
