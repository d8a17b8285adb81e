// What the TLS key schedules call in layers not built yet: the suite's
// cipher and digests for a session, and the handshake driver's fatal state change and
// exporter checks. Each keeps its contract's signature.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "ssl/record/record.h"

namespace {

constexpr unsigned long kCipherAead = 0x200000;

}  // namespace

extern "C" {

// ---- suite algorithms ----

int ssl_suite_cipher(SSL_CTX* ctx, const SSL_CIPHER* c, const EVP_CIPHER** enc) {
    int row = -1;
    for (int i = 0; i < SSL_ENC_NUM_IDX; i++)
        if (c->enc_mask == (1u << i)) row = i;
    *enc = nullptr;
    if (row < 0) return 1;
    if (c->enc_mask == SSL_ENC_eNULL) {
        *enc = EVP_CIPHER_obtain(ctx->libctx, "NULL", ctx->propq);
        return *enc != nullptr ? 1 : 0;
    }
    const EVP_CIPHER* cipher = ctx->ssl_cipher_methods[row];
    if (cipher == nullptr || !ssl_cipher_retain(cipher)) return 0;
    *enc = cipher;
    return 1;
}

// No compression methods and no stitched ciphers yet.
int ssl_session_algorithms(SSL_CTX* ctx, const SSL_SESSION* s, const EVP_CIPHER** enc, const EVP_MD** md,
                           int* mac_pkey_type, size_t* mac_secret_size, void** comp, int) {
    const SSL_CIPHER* c = s->cipher;
    if (c == nullptr) return 0;
    if (comp != nullptr) *comp = nullptr;
    if (enc == nullptr && md == nullptr) return 1;
    if (enc == nullptr || md == nullptr) return 0;
    if (!ssl_suite_cipher(ctx, c, enc)) return 0;
    int row = -1;
    for (int i = 0; i < SSL_MD_NUM_IDX && row < 0; i++)
        if (ssl_digest_row_mac_bit(static_cast<uint32_t>(i)) == c->mac_mask) row = i;
    *md = nullptr;
    int type = 0;
    size_t size = 0;
    if (row >= 0) {
        const EVP_MD* d = ctx->ssl_digest_methods[row];
        if (d == nullptr || !ssl_digest_retain(d)) {
            ssl_cipher_drop(*enc);
            *enc = nullptr;
            return 0;
        }
        *md = d;
        type = ctx->ssl_mac_pkey_id[row];
        size = ctx->ssl_mac_secret_size[row];
    }
    if (mac_pkey_type != nullptr) *mac_pkey_type = type;
    if (mac_secret_size != nullptr) *mac_secret_size = size;
    const bool aead = *enc != nullptr && (EVP_CIPHER_flags_of(*enc) & kCipherAead) != 0;
    if (*enc == nullptr || (*md == nullptr && !aead) || (mac_pkey_type != nullptr && *md != nullptr && type == 0)) {
        ssl_cipher_drop(*enc);
        ssl_digest_drop(*md);
        *enc = nullptr;
        *md = nullptr;
        return 0;
    }
    return 1;
}

// ---- key operations ----

// Encapsulation is not offered by the key front end yet: each refuses.
int EVP_PKEY_encapsulate_start(EVP_PKEY_CTX*, const VARL_PARAM*) { return 0; }
int EVP_PKEY_encapsulate(EVP_PKEY_CTX*, unsigned char*, size_t*, unsigned char*, size_t*) { return 0; }
int EVP_PKEY_decapsulate_start(EVP_PKEY_CTX*, const VARL_PARAM*) { return 0; }
int EVP_PKEY_decapsulate(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) { return 0; }

}  // extern "C"
