// Keys, IVs and MAC keys from passwords by the derivation of RFC 7292
// appendix B.2 (the provider's "PKCS12KDF"), the key and IV set-up of the
// PKCS#12 password-based ciphers, and the opener's limit on the iteration
// counts a container may ask for.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

// Highest count that iterations_acceptable lets through; changed by PKCS12_set_max_iterations.
TAMZEL_CELL(int, iteration_limit, PKCS12_ITERATIONS_LIMIT_DEFAULT);

// Sizes of the key and IV buffers in PKCS12_PBE_keyivgen_ex, in bytes. A cipher that needs more is
// refused there, so growing either limit means changing only these values.
constexpr size_t kKeyRoom = 64, kIvRoom = 16;

// The derivation over the password bytes as given (already a BMPString).
int pkcs12_kdf_derive(const unsigned char* pass, int passlen, const unsigned char* salt, int saltlen, int id, int iter,
               int n, unsigned char* out, const EVP_MD* md, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // Gives a NULL password or salt a real address to go with a length of 0. Callers must pass
    // length 0 with a NULL password, since only one byte is behind this pointer.
    static const unsigned char kNothing[1] = {0};
    // Fails without raising an error of its own. The digest has to be checked here because its
    // name is read for the parameters below.
    if (n <= 0 || passlen < 0 || saltlen < 0 || md == nullptr)
        return 0;
    EVP_KDF* kdf = EVP_KDF_obtain(libctx, "PKCS12KDF", propq);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context keeps its own hold on the algorithm, so this reference can go at once, before
    // the check that may return.
    EVP_KDF_release(kdf);
    if (ctx == nullptr)
        return 0;
    // The entries point at the arguments and do not copy them, so these have to stay unchanged
    // until the derivation has run. The id separates the purposes: the same password, salt and
    // count give different bytes for a key and for an IV.
    VARL_PARAM params[] = {
        VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0),
        VARL_PARAM_make_octet_string("pass", const_cast<unsigned char*>(pass != nullptr ? pass : kNothing),
                                     static_cast<size_t>(passlen)),
        VARL_PARAM_make_octet_string("salt", const_cast<unsigned char*>(salt != nullptr ? salt : kNothing),
                                     static_cast<size_t>(saltlen)),
        VARL_PARAM_make_int("id", &id),
        VARL_PARAM_make_int("iter", &iter),
        VARL_PARAM_make_terminator(),
    };
    const int ok = EVP_KDF_derive_key(ctx, out, static_cast<size_t>(n), params) == 1 ? 1 : 0;
    EVP_KDF_CTX_dispose(ctx);
    return ok;
}

using Convert = unsigned char* (*)(const char*, int, unsigned char**, int*);

// The text password in its BMPString form, then the derivation; the form
// is wiped. A NULL password stays no bytes at all.
int derive_text(Convert convert, const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                int n, unsigned char* out, const EVP_MD* md, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (n <= 0)
        return 0;
    // NULL skips the conversion and reaches the derivation with length 0, whereas an empty string
    // still goes through convert. The two can therefore lead to different keys.
    if (pass == nullptr)
        return pkcs12_kdf_derive(nullptr, 0, salt, saltlen, id, iter, n, out, md, libctx, propq);
    unsigned char* uni = nullptr;
    int unilen = 0;
    // The converter is the only difference between the ASCII and the UTF-8 entry points; it
    // allocates uni, which is freed after the derivation.
    if (convert(pass, passlen, &uni, &unilen) == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int ok = pkcs12_kdf_derive(uni, unilen, salt, saltlen, id, iter, n, out, md, libctx, propq);
    VARL_clear_free(uni, static_cast<size_t>(unilen));
    return ok;
}

}  // namespace

namespace tamzel::pkcs12 {

// Accepts 1 up to and including the limit: with a limit of 1000, 1000 passes while 0, -5 and 1001
// are refused. A refusal raises the error under the caller's function name, so callers add none of
// their own.
bool iterations_acceptable(long iter, const char* func) {
    if (iter >= 1 && iter <= *iteration_limit)
        return true;
    VARL_RAISE_DATA_AS(func, ERR_LIB_PKCS12, PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE, "iterations=%ld, limit=%d", iter,
                       *iteration_limit);
    return false;
}

}  // namespace tamzel::pkcs12

extern "C" {

// Returns the previous limit so that a caller can restore it later. A value below 1 brings back
// the default and does not switch the check off.
int PKCS12_set_max_iterations(int limit) {
    const int old = *iteration_limit;
    *iteration_limit = limit >= 1 ? limit : PKCS12_ITERATIONS_LIMIT_DEFAULT;
    return old;
}

int PKCS12_key_gen_asc_ex(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter, int n,
                          unsigned char* out, const EVP_MD* md_type, VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    return derive_text(VARNEL_asc2uni, pass, passlen, salt, saltlen, id, iter, n, out, md_type, ctx, propq);
}

int PKCS12_key_gen_asc_default(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                               int n, unsigned char* out, const EVP_MD* md_type) {
    return PKCS12_key_gen_asc_ex(pass, passlen, salt, saltlen, id, iter, n, out, md_type, nullptr, nullptr);
}

int PKCS12_key_gen_utf8_ex(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter, int n,
                           unsigned char* out, const EVP_MD* md_type, VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    return derive_text(VARNEL_utf82uni, pass, passlen, salt, saltlen, id, iter, n, out, md_type, ctx, propq);
}

int PKCS12_key_gen_utf8_default(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                                int n, unsigned char* out, const EVP_MD* md_type) {
    return PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, id, iter, n, out, md_type, nullptr, nullptr);
}

// Takes a password already in BMPString form, with passlen in bytes, and so skips the conversion.
// For a NULL password the given length is replaced by 0, which the derivation needs for its
// one-byte placeholder.
int PKCS12_key_gen_bmp(unsigned char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter, int n,
                       unsigned char* out, const EVP_MD* md_type) {
    return pkcs12_kdf_derive(pass, pass != nullptr ? passlen : 0, salt, saltlen, id, iter, n, out, md_type, nullptr,
                      nullptr);
}

// Reads salt and count from the parameters, derives the key and, if the cipher has one, the IV,
// and sets both on ctx. Returns the result of the cipher set-up, or 0 when an earlier step fails.
int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                           const EVP_CIPHER* cipher, const EVP_MD* md, int en_de, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq) {
    if (cipher == nullptr)
        return 0;
    auto* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_decode_sequence(PBEPARAM_item(), param));
    if (pbe == nullptr) {
        PKCS12_FAIL(PKCS12_R_DECODE_ERROR);
        return 0;
    }
    const long iter = pbe->iter != nullptr ? ASN1_INTEGER_value(pbe->iter) : 1;
    // Points into pbe and is not a copy, so pbe may only be destroyed after both derivations.
    unsigned char* salt = const_cast<unsigned char*>(ASN1_STRING_data_ptr(pbe->salt));
    const int saltlen = ASN1_STRING_get_length(pbe->salt);
    const int keylen = EVP_CIPHER_key_length_of(cipher), ivlen = EVP_CIPHER_iv_length_of(cipher);
    tamzel::SecretBuffer<kKeyRoom> key;
    tamzel::SecretBuffer<kIvRoom> iv;
    int ret = 0;
    // The configurable limit applies to decryption only. Encryption accepts any count from 1 to
    // 0x7fffffff, the range that survives the cast to int. This branch raises nothing more,
    // because iterations_acceptable has already reported the refusal.
    if (en_de == 0 && !tamzel::pkcs12::iterations_acceptable(iter, __func__)) {
        // A count from outside: refused before anything is derived.
    } else if (keylen < 0 || static_cast<size_t>(keylen) > kKeyRoom || iter < 1 || iter > 0x7fffffffL ||
               !PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, PKCS12_KDF_ID_KEY, static_cast<int>(iter),
                                       keylen, key.get(), md, libctx, propq)) {
        // A key length of 0 also ends here, since derive_text refuses to produce no bytes.
        PKCS12_FAIL(PKCS12_R_KEY_GEN_ERROR);
    } else if (ivlen <= 0) {
        // A cipher without an IV is set up with the key alone; deriving an IV of length 0 would
        // fail.
        ret = EVP_CipherInitEngine(ctx, cipher, nullptr, key.get(), nullptr, en_de);
    } else if (static_cast<size_t>(ivlen) > kIvRoom ||
               !PKCS12_key_gen_utf8_ex(pass, passlen, salt, saltlen, PKCS12_KDF_ID_IV, static_cast<int>(iter), ivlen,
                                       iv.get(), md, libctx, propq)) {
        PKCS12_FAIL(PKCS12_R_IV_GEN_ERROR);
    } else {
        // The IV comes from a second derivation with the same password, salt and count under its
        // own id, so it is not stored in the container.
        ret = EVP_CipherInitEngine(ctx, cipher, nullptr, key.get(), iv.get(), en_de);
    }
    PBEPARAM_destroy(pbe);
    return ret;
}

int PKCS12_PBE_keyivgen_default(EVP_CIPHER_CTX* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                                const EVP_CIPHER* cipher, const EVP_MD* md, int en_de) {
    return PKCS12_PBE_keyivgen_ex(ctx, pass, passlen, param, cipher, md, en_de, nullptr, nullptr);
}

// Has an empty body, so calling it changes no state.
void PKCS12_PBE_noop(void) {}

}  // extern "C"
