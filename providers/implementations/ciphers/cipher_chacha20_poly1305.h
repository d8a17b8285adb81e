// The ChaCha20-Poly1305 context and its seven-slot hw table.
#ifndef TAMZEL_PROVIDERS_CIPHER_CHACHA20_POLY1305_H
#define TAMZEL_PROVIDERS_CIPHER_CHACHA20_POLY1305_H

#include <stdint.h>

#include "cipher_chacha20.h"
#include "internal/poly1305.h"

// Holds everything one AEAD message needs: a generic base, a complete inner ChaCha20 context, the
// Poly1305 state, and running lengths of AAD and text. The base stays first because pointers are
// cast between the two types. The tag array is output when encrypting and the expected value when
// decrypting, with tag_len giving its length in bytes.
struct VARL_CHACHA_POLY_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    VARL_CHACHA20_CTX chacha;
    POLY1305_STATE poly;
    uint32_t nonce[3];
    unsigned char tag[16];
    unsigned char tls_aad[16];
    uint64_t aad_len;
    uint64_t text_len;
    unsigned int aad : 1;
    unsigned int mac_inited : 1;
    unsigned int finished : 1;  // the nonce has served its message
    unsigned int tls_mode : 1;  // a TLS fixed IV: messages only as records
    size_t tag_len;
    size_t nonce_len;
    size_t tls_payload_length;
    size_t tls_aad_pad_sz;
};

// Extends the generic table, which must stay first so that the pointer kept in the base can be
// cast back. The tls_init slot returns the padding size, with zero for failure.
struct VARL_CHACHA_POLY_HW_TABLE {
    VARL_CIPHER_HW_TABLE base;
    int (*aead_cipher)(VARL_CHACHA_POLY_CTX* ctx, unsigned char* out, size_t* outl, const unsigned char* in,
                       size_t len);
    int (*initiv)(VARL_CHACHA_POLY_CTX* ctx);
    int (*tls_init)(VARL_CHACHA_POLY_CTX* ctx, const unsigned char* aad, size_t alen);
    int (*tls_iv_set_fixed)(VARL_CHACHA_POLY_CTX* ctx, const unsigned char* fixed, size_t flen);
};

extern "C" const VARL_CHACHA_POLY_HW_TABLE* varl_chacha20_poly1305_hw(void);

#endif
