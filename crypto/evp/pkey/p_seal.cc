// Envelopes: sealing makes a random key and IV for a cipher context and
// encrypts the key to each of several public keys; opening decrypts the key
// with a private key and sets the cipher context up with it.
#include <climits>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/slots.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"
#include "varnel/rand.h"

namespace {

// Sets up cipher contexts for envelopes, with the data key encrypted to public keys or recovered
// with a private one. Both init calls can run in two steps: first with a cipher but no public or
// private key, then with a null type, which keeps the cipher set before. Data is encrypted or
// decrypted through the context between init and finish. The plain data key lives only in local
// buffers here, which are wiped before the calls return.
constexpr int kMaxKey = 64;

// The cipher's provider's library context, else the default one.
VARL_LIBRARY_CONTEXT* cipher_libctx(const EVP_CIPHER_CTX* ctx) {
    const EVP_CIPHER* cipher = EVP_CIPHER_CTX_cipher_of(ctx);
    const VARL_PROVIDER* prov = cipher != nullptr ? EVP_CIPHER_provider_of(cipher) : nullptr;
    return prov != nullptr ? varl_provider_lib_ctx(prov) : nullptr;
}

// A fresh key and IV for ctx; the key stays in key for the caller to wipe.
bool fresh_key_and_iv(EVP_CIPHER_CTX* ctx, VARL_LIBRARY_CONTEXT* libctx, unsigned char* key, unsigned char* iv) {
    const int klen = EVP_CIPHER_CTX_key_length_of(ctx);
    // The length is checked before the key is made, because the caller's buffer has room for just
    // kMaxKey bytes.
    if (klen < 0 || klen > kMaxKey || EVP_CIPHER_CTX_random_key(ctx, key) <= 0) return false;
    const int ivlen = EVP_CIPHER_CTX_iv_length_of(ctx);
    if (ivlen < 0 || (ivlen > 0 && iv == nullptr)) return false;
    if (ivlen > 0 && RAND_priv_bytes_ex(libctx, iv, static_cast<size_t>(ivlen), 0) <= 0) return false;
    // A null cipher keeps the one already in ctx, so only the key and IV are new.
    return EVP_EncryptInitEngine(ctx, nullptr, nullptr, key, iv) > 0;
}

// Encrypts the klen key bytes to pub into out, its length into outlen.
bool seal_to(VARL_LIBRARY_CONTEXT* libctx, EVP_PKEY* pub, const unsigned char* key, int klen, unsigned char* out,
             int* outlen) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(libctx, pub, nullptr);
    if (pctx == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // The room comes from the key and not from the caller, so each ek buffer must hold that many
    // bytes, for instance 256 for a 2048-bit RSA key.
    const int room = EVP_PKEY_query_size(pub);
    size_t len = room > 0 ? static_cast<size_t>(room) : 0;
    const bool ok = EVP_PKEY_encrypt_start(pctx) > 0 &&
                    EVP_PKEY_encrypt(pctx, out, &len, key, static_cast<size_t>(klen)) > 0;
    EVP_PKEY_CTX_release(pctx);
    if (ok) *outlen = static_cast<int>(len);
    return ok;
}

// Decrypts the envelope key with priv and keys ctx with it and iv.
bool open_with(EVP_CIPHER_CTX* ctx, EVP_PKEY* priv, const unsigned char* ek, int ekl, const unsigned char* iv) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create(priv, nullptr);
    if (pctx == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return false;
    }
    unsigned char* key = nullptr;
    size_t cap = 0;
    size_t len = 0;
    // The null output makes this a size query. The chain stops at the first failure, so a negative
    // ekl is never turned into a huge size.
    bool ok = ekl >= 0 && EVP_PKEY_decrypt_start(pctx) > 0 &&
              EVP_PKEY_decrypt(pctx, nullptr, &cap, ek, static_cast<size_t>(ekl)) > 0;
    if (ok && (key = static_cast<unsigned char*>(VARL_malloc(cap > 0 ? cap : 1))) == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    len = cap;
    // The second decrypt gives the real length, which can be far below cap: with 2048-bit RSA, 256
    // bytes of room may yield a 32-byte key. That length is set on ctx before the key goes in.
    ok = ok && EVP_PKEY_decrypt(pctx, key, &len, ek, static_cast<size_t>(ekl)) > 0 &&
         len <= static_cast<size_t>(kMaxKey) && EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(len)) > 0 &&
         EVP_DecryptInitEngine(ctx, nullptr, nullptr, key, iv) > 0;
    EVP_PKEY_CTX_release(pctx);
    if (key != nullptr) VARL_clear_free(key, cap > 0 ? cap : 1);
    return ok;
}

}  // namespace

extern "C" {

int EVP_SealInit(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, unsigned char** ek, int* ekl, unsigned char* iv,
                 EVP_PKEY** pubk, int npubk) {
    if (type != nullptr) {
        EVP_CIPHER_CTX_wipe(ctx);
        if (EVP_EncryptInitEngine(ctx, type, nullptr, nullptr, nullptr) <= 0) return 0;
    }
    VARL_LIBRARY_CONTEXT* libctx = cipher_libctx(ctx);
    // Without public keys only the cipher is set up; no key or IV is made yet.
    if (pubk == nullptr || npubk < 1) return 1;
    if (ek == nullptr || ekl == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char key[kMaxKey];
    int result = 0;
    if (fresh_key_and_iv(ctx, libctx, key, iv)) {
        const int klen = EVP_CIPHER_CTX_key_length_of(ctx);
        int i = 0;
        while (i < npubk && seal_to(libctx, pubk[i], key, klen, ek[i], &ekl[i])) i++;
        // All or nothing: one failed recipient gives 0, though earlier ek and ekl entries have
        // been filled. Success returns npubk, so 3 recipients give 3.
        result = i == npubk ? npubk : 0;
    }
    VARNEL_wipe(key, sizeof key);
    return result;
}

// After a good final step the context is started again with its own cipher, key and IV settings; a
// failed one returns its code and skips the restart.
int EVP_SealFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    const int r = EVP_EncryptFinal_ex(ctx, out, outl);
    return r > 0 ? EVP_EncryptInitEngine(ctx, nullptr, nullptr, nullptr, nullptr) : r;
}

int EVP_OpenInit(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* type, const unsigned char* ek, int ekl,
                 const unsigned char* iv, EVP_PKEY* priv) {
    if (type != nullptr) {
        EVP_CIPHER_CTX_wipe(ctx);
        if (EVP_DecryptInitEngine(ctx, type, nullptr, nullptr, nullptr) <= 0) return 0;
    }
    // Lets a caller adjust the cipher context before a second call with a null type brings the
    // private key.
    if (priv == nullptr) return 1;
    return open_with(ctx, priv, ek, ekl, iv) ? 1 : 0;
}

int EVP_OpenFinish(EVP_CIPHER_CTX* ctx, unsigned char* out, int* outl) {
    const int r = EVP_DecryptFinal_ex(ctx, out, outl);
    return r > 0 ? EVP_DecryptInitEngine(ctx, nullptr, nullptr, nullptr, nullptr) : r;
}

}  // extern "C"

TAMZEL_SLOT(EVP_OpenInit, EVP_OpenInit);
TAMZEL_SLOT(EVP_OpenFinish, EVP_OpenFinish);
TAMZEL_SLOT(EVP_SealInit, EVP_SealInit);
TAMZEL_SLOT(EVP_SealFinish, EVP_SealFinish);
