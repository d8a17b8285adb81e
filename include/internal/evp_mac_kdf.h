// The MAC and KDF method records and their contexts, and what the two
// front ends share: allocation with a lock, reference counts, the name and
// provider readers and the dispatch-table walk.
#ifndef TAMZEL_INTERNAL_EVP_MAC_KDF_H
#define TAMZEL_INTERNAL_EVP_MAC_KDF_H

#include "internal/call.h"
#include "internal/core.h"
#include "internal/direct_entries.h"
#include "internal/err.h"
#include "internal/evp_fetched.h"
#include "internal/mem.h"
#include "varnel/evp.h"
#include "varnel/mac.h"

struct evp_mac_fns {
    void* (*newctx)(void* provctx);
    void* (*dupctx)(void* actx);
    void (*freectx)(void* actx);
    int (*init)(void* actx, const unsigned char* key, size_t keylen, const VARL_PARAM* params);
    int (*update)(void* actx, const unsigned char* data, size_t len);
    int (*final)(void* actx, unsigned char* out, size_t* outl, size_t outsize);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    const VARL_PARAM* (*gettable_ctx_params)(void* actx, void* provctx);
    const VARL_PARAM* (*settable_ctx_params)(void* actx, void* provctx);
    int (*get_params)(VARL_PARAM* params);
    int (*get_ctx_params)(void* actx, VARL_PARAM* params);
    int (*set_ctx_params)(void* actx, const VARL_PARAM* params);
    // Built-in providers: the context's output size without a parameter list.
    size_t (*output_size)(void* actx);
};

struct evp_kdf_fns {
    void* (*newctx)(void* provctx);
    void* (*dupctx)(void* actx);
    void (*freectx)(void* actx);
    void (*reset)(void* actx);
    int (*derive)(void* actx, unsigned char* key, size_t keylen, const VARL_PARAM* params);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    const VARL_PARAM* (*gettable_ctx_params)(void* actx, void* provctx);
    const VARL_PARAM* (*settable_ctx_params)(void* actx, void* provctx);
    int (*get_params)(VARL_PARAM* params);
    int (*get_ctx_params)(void* actx, VARL_PARAM* params);
    int (*set_ctx_params)(void* actx, const VARL_PARAM* params);
    // Built-in providers: the TLS 1.3 steps without parameter lists.
    const tamzel::direct::Tls13KdfEntries* (*tls13_entries)(void);
};

struct evp_mac_st {
    VARL_PROVIDER* prov;
    int name_id;
    char* type_name;
    const char* description;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    evp_mac_fns fns;
};

struct evp_kdf_st {
    VARL_PROVIDER* prov;
    int name_id;
    char* type_name;
    const char* description;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    evp_kdf_fns fns;
};

struct evp_mac_ctx_st {
    EVP_MAC* meth;
    void* algctx;
};

struct evp_kdf_ctx_st {
    EVP_KDF* meth;
    void* algctx;
};

// The TLS 1.3 steps of the context's method and, in algctx, the algorithm
// context to run them on; NULL when the method has none.
extern "C" const tamzel::direct::Tls13KdfEntries* evp_kdf_ctx_tls13_entries(EVP_KDF_CTX* ctx, void** algctx);

namespace tamzel::evp {


template <class F>
void fill_first(F& slot, void (*fn)(void)) {
    if (!slot) slot = reinterpret_cast<F>(fn);
}

// The record of a row whose functions live in its `fns` member: `fill`
// takes the member, id and function and counts what is required;
// `complete` says whether the count suffices.
template <class M, class Fill, class Complete>
M* method_from_row(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov, Fill fill, Complete complete) {
    return method_from_row<M>(
        name_id, row, prov, {__func__}, __func__, [&](M* m, int id, void (*fn)(void)) { fill(m->fns, id, fn); },
        [&](const M* m) { return complete(m->fns); });
}

template <class M>
void* provctx_of(const M* m) {
    return m->prov ? varl_provider_context(m->prov) : nullptr;
}

template <class M>
const VARL_PARAM* method_list(const M* m, const VARL_PARAM* (*fn)(void*)) {
    return fn ? tamzel::call(fn, provctx_of(m)) : nullptr;
}

template <class M>
const VARL_PARAM* method_list(const M* m, const VARL_PARAM* (*fn)(void*, void*), void* actx) {
    return fn ? tamzel::call(fn, actx, provctx_of(m)) : nullptr;
}

// Context creation shared by both front ends.
template <class C, class M>
C* context_new(M* m) {
    if (!m) return nullptr;
    auto* ctx = static_cast<C*>(VARL_zalloc(sizeof(C)));
    if (!ctx || !(ctx->algctx = tamzel::call(m->fns.newctx, provctx_of(m))) || !method_add_ref(m)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        if (ctx && ctx->algctx) tamzel::call(m->fns.freectx, ctx->algctx);
        VARL_free(ctx);
        return nullptr;
    }
    ctx->meth = m;
    return ctx;
}

template <class C>
void context_dispose(C* ctx) {
    if (!ctx) return;
    if (ctx->algctx) tamzel::call(ctx->meth->fns.freectx, ctx->algctx);
    ctx->algctx = nullptr;
    method_release(ctx->meth);
    VARL_free(ctx);
}

template <class C>
C* context_dup(const C* src) {
    if (!src || !src->algctx || !src->meth->fns.dupctx) return nullptr;
    auto* ctx = static_cast<C*>(VARL_malloc(sizeof(C)));
    if (!ctx) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    *ctx = *src;
    if (!method_add_ref(ctx->meth)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        VARL_free(ctx);
        return nullptr;
    }
    ctx->algctx = tamzel::call(src->meth->fns.dupctx, src->algctx);
    if (!ctx->algctx) {
        context_dispose(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace tamzel::evp

#endif
