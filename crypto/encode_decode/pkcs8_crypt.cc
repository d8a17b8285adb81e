// EncryptedPrivateKeyInfo (RFC 5958 section 3): a PrivateKeyInfo encrypted
// under a password-based scheme, PBES1 or PBES2 (RFC 8018 section 6), and
// back.
#include <limits.h>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "internal/pkcs8.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

namespace {

constexpr int kDefaultIterations = 2048;
constexpr int kMaxBlock = 32;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ~CipherCtx() { EVP_CIPHER_CTX_dispose(ctx); }
};

// The input run through the scheme of `alg` in one direction; a new buffer
// (wiped when freed by the caller) or NULL.
unsigned char* pbe_crypt(const X509_ALGOR* alg, const char* pass, int passlen, const unsigned char* in, int inlen,
                         int* outlen, int enc, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    CipherCtx c;
    if (c.ctx == nullptr || inlen < 0 || inlen > INT_MAX - kMaxBlock) {
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!EVP_PBE_CipherInit_ex(alg->algorithm, pass, passlen, alg->parameter, c.ctx, enc, libctx, propq))
        return nullptr;
    const size_t room = static_cast<size_t>(inlen) + kMaxBlock;
    auto* out = static_cast<unsigned char*>(VARL_malloc(room));
    if (out == nullptr) {
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    int n = 0, last = 0;
    if (!EVP_CipherProcess(c.ctx, out, &n, in, inlen) || !EVP_CipherComplete(c.ctx, out + n, &last)) {
        VARL_clear_free(out, room);
        return nullptr;
    }
    *outlen = n + last;
    return out;
}

int pass_length(const char* pass, int passlen) {
    if (pass == nullptr) return 0;
    return passlen >= 0 ? passlen : static_cast<int>(__builtin_strlen(pass));
}

}  // namespace

extern "C" {

PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_ex(const X509_SIG* p8, const char* pass, int passlen,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const X509_ALGOR* alg = nullptr;
    const ASN1_OCTET_STRING* enc = nullptr;
    if (p8 == nullptr) {
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    X509_SIG_read(p8, &alg, &enc);
    if (alg == nullptr || enc == nullptr) {
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    int len = 0;
    unsigned char* der = pbe_crypt(alg, pass, pass_length(pass, passlen), ASN1_STRING_data_ptr(enc),
                                   ASN1_STRING_get_length(enc), &len, 0, libctx, propq);
    if (der == nullptr) return nullptr;
    const unsigned char* p = der;
    PKCS8_PRIV_KEY_INFO* info = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, len);
    // Trailing bytes after the structure mean a wrong key slipped through
    // the padding check.
    if (info != nullptr && p != der + len) {
        PKCS8_PRIV_KEY_INFO_destroy(info);
        info = nullptr;
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_ASN1_LIB);
    }
    VARL_clear_free(der, static_cast<size_t>(len));
    return info;
}

X509_SIG* varl_pkcs8_seal(const char* pass, int passlen, const PKCS8_PRIV_KEY_INFO* p8, X509_ALGOR* pbe,
                          VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (p8 == nullptr || pbe == nullptr) {
        X509_ALGOR_destroy(pbe);
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    unsigned char* der = nullptr;
    const int derlen = PKCS8_PRIV_KEY_INFO_to_der(p8, &der);
    int len = 0;
    unsigned char* enc =
        derlen > 0 ? pbe_crypt(pbe, pass, pass_length(pass, passlen), der, derlen, &len, 1, libctx, propq) : nullptr;
    if (der != nullptr) VARL_clear_free(der, static_cast<size_t>(derlen));
    X509_SIG* sig = enc != nullptr ? X509_SIG_create() : nullptr;
    if (sig != nullptr && ASN1_STRING_set(sig->digest, enc, len)) {
        X509_ALGOR_destroy(sig->algor);
        sig->algor = pbe;
        pbe = nullptr;
    } else if (sig != nullptr) {
        X509_SIG_destroy(sig);
        sig = nullptr;
    }
    VARL_free(enc);
    X509_ALGOR_destroy(pbe);
    return sig;
}

X509_SIG* PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen, unsigned char* salt,
                           int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq) {
    if (p8 == nullptr) {
        VARL_RAISE(ERR_LIB_PKCS12, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (iter <= 0) iter = kDefaultIterations;
    X509_ALGOR* pbe = pbe_nid == -1 ? PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, libctx)
                                    : PKCS5_pbe_set_ex(pbe_nid, iter, salt, saltlen, libctx);
    return pbe != nullptr ? varl_pkcs8_seal(pass, passlen, p8, pbe, libctx, propq) : nullptr;
}

}  // extern "C"
