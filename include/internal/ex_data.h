/* Extra data inside the library: registration in a given context, set-up of
 * an object's record and the registry's life inside its library context. */
#ifndef TAMZEL_INTERNAL_EX_DATA_H
#define TAMZEL_INTERNAL_EX_DATA_H

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

struct varnel_ptr_stack_st;

/* One per library context: per class the list of registered indexes, with
 * a NULL entry at index 0 so that index 0 is never handed out. */
typedef struct varl_ex_registry_st {
    CRYPTO_SHARED_LOCK* lock;
    struct varnel_ptr_stack_st* classes[CRYPTO_EX_INDEX__COUNT];
} VARL_EX_REGISTRY;

/* Registers an index of `class_index` in `ctx` (NULL: the default); the
 * priority orders the free callbacks, higher first. The index, or -1. */
int varl_crypto_get_ex_new_index_ex(VARL_LIBRARY_CONTEXT* ctx, int class_index, long argl, void* argp,
                                    CRYPTO_EX_new_fn new_fn, CRYPTO_EX_dup_fn dup_fn, CRYPTO_EX_free_fn free_fn,
                                    int priority);
/* Sets up an object's record and runs the class's new callbacks; 1 or 0. */
int varl_crypto_new_ex_data_ex(VARL_LIBRARY_CONTEXT* ctx, int class_index, void* object, CRYPTO_EX_RECORD* record);
/* Runs the new callback of one index with value NULL; 0 when it has none. */
int varl_ex_data_call_new(int class_index, void* object, CRYPTO_EX_RECORD* record, int index);
/* The registry inside a library context. */
int varl_crypto_ex_registry_init(VARL_LIBRARY_CONTEXT* ctx);
void varl_ex_registry_cleanup(VARL_LIBRARY_CONTEXT* ctx);

#ifdef __cplusplus
}
#endif

#endif
