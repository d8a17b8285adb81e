// The digest context record.
#ifndef TAMZEL_CRYPTO_EVP_LOCAL_H
#define TAMZEL_CRYPTO_EVP_LOCAL_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"

struct engine_st;
struct evp_pkey_ctx_st;

struct evp_md_ctx_st {
    const EVP_MD* requested;   // what the caller last passed to an init
    const EVP_MD* digest;      // whose functions run now
    struct engine_st* engine;  // functional reference, or NULL
    uint32_t flags;
    void* md_data;                   // legacy path: the method's state, owned
    struct evp_pkey_ctx_st* pctx;    // owned unless flag 0x400
    int (*update)(EVP_MD_CTX* ctx, const void* data, size_t count);
    void* algctx;                    // provider path: the provider's context
    EVP_MD* fetched;                 // holds a reference, or NULL
};

#endif
