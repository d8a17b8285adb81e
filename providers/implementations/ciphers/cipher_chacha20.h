// The ChaCha20 cipher context and its four-slot hw table, shared with
// ChaCha20-Poly1305.
#ifndef TAMZEL_PROVIDERS_CIPHER_CHACHA20_H
#define TAMZEL_PROVIDERS_CIPHER_CHACHA20_H

#include <stdint.h>

#include "internal/prov_ciphercommon.h"

struct VARL_CHACHA20_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    uint32_t key[8];
    uint32_t counter[4];  // block counter, then the three nonce words
    unsigned char buf[64];
    unsigned int partial_len;
    // The key stream of the partial block is not in buf yet: the call that
    // began the block wrote its part straight over the data.
    unsigned int buf_pending;
    // buf holds the whole key stream block at counter[0], none of it used
    // (made beside a one-time MAC key).
    unsigned int buf_ready;
};

struct VARL_CHACHA20_HW_TABLE {
    VARL_CIPHER_HW_TABLE base;
    int (*initiv)(VARL_CIPHER_GENERIC_CTX* ctx);
};

extern "C" {

void chacha20_context_setup(VARL_CHACHA20_CTX* ctx);
int chacha20_einit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const VARL_PARAM* params);
int chacha20_dinit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                   const VARL_PARAM* params);
int chacha20_get_ctx_params(void* vctx, VARL_PARAM* params);
int chacha20_set_ctx_params(void* vctx, const VARL_PARAM* params);

int chacha20_hw_key_setup(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen);
int chacha20_hw_iv_setup(VARL_CIPHER_GENERIC_CTX* ctx);
int chacha20_hw_cipher(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);

}  // extern "C"

#endif
