/* Library contexts inside the library: lazily made data slots, run-once
 * slots, on-free callbacks and the context lock. A NULL context stands for
 * the calling task's default, else the opener's global default. */
#ifndef TAMZEL_INTERNAL_CONTEXT_H
#define TAMZEL_INTERNAL_CONTEXT_H

#include "internal/ex_data.h"
#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data slots. */
#define VARL_LIB_CTX_EVP_METHOD_STORE_SLOT 0
#define VARL_LIB_CTX_PROVIDER_STORE_SLOT 1
#define VARL_LIB_CTX_PROPERTY_DEFN_SLOT 2
#define VARL_LIB_CTX_PROPERTY_STRING_SLOT 3
#define VARL_LIB_CTX_NAMEMAP_SLOT 4
#define VARL_LIB_CTX_DRBG_SLOT 5
#define VARL_LIB_CTX_DRBG_NONCE_SLOT 6
#define VARL_LIB_CTX_EC_GROUP_SLOT 7
#define VARL_LIB_CTX_ENCODER_STORE_SLOT 10
#define VARL_LIB_CTX_DECODER_STORE_SLOT 11
#define VARL_LIB_CTX_SELF_TEST_CB_SLOT 12
#define VARL_LIB_CTX_DECODER_PLAN_SLOT 13
#define VARL_LIB_CTX_GLOBAL_PROPERTIES 14
#define VARL_LIB_CTX_STORE_LOADER_STORE_SLOT 15
#define VARL_LIB_CTX_PROVIDER_CONF_SLOT 16
#define VARL_LIB_CTX_BIO_CORE_SLOT 17
#define VARL_LIB_CTX_CHILD_PROVIDER_SLOT 18
#define VARL_LIB_CTX_MAX_INDEXES 19
#define VARL_LIB_CTX_MAX_RUN_ONCE 3

/* What a slot's owner supplies: destructors run by priority, higher first. */
typedef struct varl_lib_ctx_slot_method_st {
    int priority;
    void* (*new_fn)(VARL_LIBRARY_CONTEXT* ctx);
    void (*free_fn)(void* data);
} VARL_LIB_CTX_SLOT_METHOD;

VARL_LIBRARY_CONTEXT* varl_lib_ctx_effective(VARL_LIBRARY_CONTEXT* ctx);
/* The slot's data object, made by the method's constructor on first use.
 * A constructor may get other slots of the context, never its own. */
void* varl_lib_ctx_slot(VARL_LIBRARY_CONTEXT* ctx, int slot, const VARL_LIB_CTX_SLOT_METHOD* method);
/* Two slots of one context, in that order: *a and *b as two calls of
 * varl_lib_ctx_slot would give them (made on first use, a first); when both
 * exist they are read under one hold of the context lock. */
void varl_lib_ctx_slot_pair(VARL_LIBRARY_CONTEXT* ctx, int slot_a, const VARL_LIB_CTX_SLOT_METHOD* method_a,
                            void** a, int slot_b, const VARL_LIB_CTX_SLOT_METHOD* method_b, void** b);
/* fn(ctx) once per context and run-once slot; later calls give its result. */
int varl_lib_ctx_run_once(VARL_LIBRARY_CONTEXT* ctx, int slot, int (*fn)(VARL_LIBRARY_CONTEXT* ctx));
/* Callbacks run newest first when the context is freed. */
int varl_lib_ctx_on_free(VARL_LIBRARY_CONTEXT* ctx, void (*fn)(VARL_LIBRARY_CONTEXT* ctx));
int varl_lib_ctx_lock_exclusive(VARL_LIBRARY_CONTEXT* ctx);
int varl_lib_ctx_lock_shared(VARL_LIBRARY_CONTEXT* ctx);
int varl_lib_ctx_unlock(VARL_LIBRARY_CONTEXT* ctx);
int varl_lib_ctx_is_default(VARL_LIBRARY_CONTEXT* ctx);
int varl_lib_ctx_is_global_default(VARL_LIBRARY_CONTEXT* ctx);
int varl_lib_ctx_is_child(VARL_LIBRARY_CONTEXT* ctx);
VARL_EX_REGISTRY* varl_lib_ctx_ex_registry(VARL_LIBRARY_CONTEXT* ctx);
const char* varl_lib_ctx_label(VARL_LIBRARY_CONTEXT* ctx);

#ifdef __cplusplus
}
#endif

#endif
