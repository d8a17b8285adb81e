// Family contexts of the 128-bit block ciphers and their key set-ups.
#ifndef TAMZEL_PROVIDERS_CIPHER_BLOCK_HW_H
#define TAMZEL_PROVIDERS_CIPHER_BLOCK_HW_H

#include "internal/aria.h"
#include "internal/prov_ciphercommon.h"
#include "internal/sm4.h"
#include "varnel/aes.h"
#include "varnel/camellia.h"

struct VARL_AES_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    AES_SCHED ks;
};
struct VARL_ARIA_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    ARIA_SCHED ks;
};
struct VARL_CAMELLIA_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    CAMELLIA_SCHED ks;
};
struct VARL_SM4_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    SM4_SCHED ks;
};

extern "C" {
int cipher_hw_aes_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen);
int cipher_hw_aria_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen);
int cipher_hw_camellia_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen);
int cipher_hw_sm4_key_setup(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen);
}

namespace tamzel::prov {

// The whole family context, the key schedule re-pointed at the copy's own.
template <class Ctx>
void copy_family_ctx(VARL_CIPHER_GENERIC_CTX* dst, const VARL_CIPHER_GENERIC_CTX* src) {
    auto* d = reinterpret_cast<Ctx*>(dst);
    *d = *reinterpret_cast<const Ctx*>(src);
    d->base.ks = &d->ks;
}

}  // namespace tamzel::prov

#endif
