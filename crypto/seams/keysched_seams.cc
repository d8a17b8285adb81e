// What the TLS key schedules call in layers not built yet: the transcript
// hash and traffic-secret lines of the key log, the suite's cipher and
// digests for a session, and the handshake driver's fatal state change and
// exporter checks. Each keeps its contract's signature.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "ssl/record/record.h"

namespace {

constexpr unsigned long kCipherAead = 0x200000;

// Lower-case hex without a table lookup on the secret's nibbles.
char hex_digit(unsigned v) { return static_cast<char>('0' + v + ((9u - v) >> 31) * 39u); }

void put_hex(char* out, const unsigned char* in, size_t n) {
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = hex_digit(in[i] >> 4);
        out[2 * i + 1] = hex_digit(in[i] & 15u);
    }
}

}  // namespace

extern "C" {

// ---- key log ----

int ssl_handshake_hash(SSL* s, unsigned char* out, size_t outlen, size_t* hashlen) {
    EVP_MD_CTX* hdgst = s->s3.handshake_dgst;
    const int size = hdgst != nullptr ? EVP_MD_get_size(EVP_MD_CTX_md_of(hdgst)) : -1;
    if (size < 0 || outlen < static_cast<size_t>(size)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
    const bool ok =
        copy != nullptr && EVP_MD_CTX_copy_ex(copy, hdgst) > 0 && EVP_DigestFinal_ex(copy, out, nullptr) > 0;
    EVP_MD_CTX_dispose(copy);
    if (!ok) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *hashlen = static_cast<size_t>(size);
    return 1;
}

// "LABEL <client random> <secret>" to the context's key-log callback.
int ssl_log_traffic_secret(SSL* s, const char* label, const unsigned char* secret, size_t secretlen) {
    using Keylog = void (*)(const SSL*, const char*);
    auto cb = reinterpret_cast<Keylog>(s->ctx->keylog_callback);
    if (cb == nullptr) return 1;
    const size_t llen = std::strlen(label);
    const size_t n = llen + 1 + 64 + 1 + 2 * secretlen + 1;
    auto* line = static_cast<char*>(VARL_malloc(n));
    if (line == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(line, label, llen);
    line[llen] = ' ';
    put_hex(line + llen + 1, s->s3.client_random, 32);
    line[llen + 65] = ' ';
    put_hex(line + llen + 66, secret, secretlen);
    line[n - 1] = '\0';
    tamzel::call(cb, static_cast<const SSL*>(s), static_cast<const char*>(line));
    VARL_clear_free(line, n);
    return 1;
}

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

}  // extern "C"
