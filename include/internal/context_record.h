// The library-context record.
#ifndef TAMZEL_INTERNAL_CONTEXT_RECORD_H
#define TAMZEL_INTERNAL_CONTEXT_RECORD_H

#include "internal/context.h"

struct varl_lib_ctx_on_free_st {
    void (*fn)(VARL_LIBRARY_CONTEXT* ctx);
    struct varl_lib_ctx_on_free_st* next;
};

struct varl_library_context_st {
    CRYPTO_SHARED_LOCK* lock;
    CRYPTO_EX_RECORD data;  // class 16: the data slots live here
    VARL_EX_REGISTRY registry;
    int32_t slot_index[VARL_LIB_CTX_MAX_INDEXES];  // -1: never made
    CRYPTO_SHARED_LOCK* slot_lock[VARL_LIB_CTX_MAX_INDEXES];
    CRYPTO_SHARED_LOCK* once_lock;
    int once_done[VARL_LIB_CTX_MAX_RUN_ONCE];
    int once_result[VARL_LIB_CTX_MAX_RUN_ONCE];
    struct varl_lib_ctx_on_free_st* on_free;
    uint32_t child;  // most significant bit: made for a provider
};

#endif
