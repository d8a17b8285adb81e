// The provider object and the provider store, shared by the provider files.
#ifndef TAMZEL_INTERNAL_PROVIDER_IMPL_H
#define TAMZEL_INTERNAL_PROVIDER_IMPL_H

#include "internal/provider.h"
#include "varnel/err.h"

// Lays out the provider object and the per-context store that holds it, with the flag bits of
// both. The store keeps its providers in a stack, and each provider points back to its store and
// library context. Locking is split: a provider has separate locks for its flags, reference count
// and operation bits, and the store has two of its own.
#define PROV_FLAG_INITIALISED 0x80000000u
#define PROV_FLAG_ACTIVATED 0x40000000u
#define PROV_FLAG_FALLBACK 0x20000000u
// Belongs in flags2. In flags the same value means PROV_FLAG_INITIALISED, so testing the wrong
// word compiles and gives a wrong answer.
#define PROV_FLAG2_CHILD 0x80000000u

#define STORE_USE_FALLBACKS 0x80000000u
#define STORE_FREEING 0x40000000u

typedef struct provider_store_st PROVIDER_STORE;

struct varl_provider_st {
    uint32_t flags;
    CRYPTO_SHARED_LOCK* flag_lock;
    int refcnt;
    CRYPTO_SHARED_LOCK* refcnt_lock;
    int activatecnt;
    char* name;
    char* path;
    void* module;
    VARL_provider_init_fn init_function;
    VARNEL_PTR_STACK* parameters;
    VARL_LIBRARY_CONTEXT* libctx;
    PROVIDER_STORE* store;
    int error_lib;
    ERR_TEXT_PAIR* error_strings;
    // This and the function pointers below take provctx, the provider's own context, not the
    // VARL_PROVIDER object.
    void (*teardown)(void* provctx);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    int (*get_params)(void* provctx, VARL_PARAM* params);
    int (*get_capabilities)(void* provctx, const char* capability, VARL_CALLBACK cb, void* arg);
    int (*self_test)(void* provctx);
    const VARL_ALGORITHM_ROW* (*query_operation)(void* provctx, int operation, int* no_cache);
    void (*unquery_operation)(void* provctx, int operation, const VARL_ALGORITHM_ROW* algs);
    // Eight bits fit in a byte, so bit 10 needs an array of at least two bytes; check
    // operation_bits_sz before indexing.
    unsigned char* operation_bits;
    size_t operation_bits_sz;
    CRYPTO_SHARED_LOCK* opbits_lock;
    const VARL_CORE_HANDLE* handle;
    uint32_t flags2;
    void* provctx;
    const VARL_DISPATCH_ENTRY* dispatch;
};

typedef struct {
    const VARL_CORE_HANDLE* prov;
    varl_child_create_fn create_cb;
    varl_child_remove_fn remove_cb;
    varl_child_global_props_fn global_props_cb;
    void* cbdata;
} CHILD_CB;

struct provider_store_st {
    VARL_LIBRARY_CONTEXT* libctx;
    VARNEL_PTR_STACK* providers;
    VARNEL_PTR_STACK* child_cbs;
    CRYPTO_SHARED_LOCK* default_path_lock;
    CRYPTO_SHARED_LOCK* lock;
    char* default_path;
    VARL_PROVIDER_INFO* provinfo;
    size_t numprovinfo;
    size_t provinfosz;
    uint32_t flags;
};

namespace tamzel::provider {

PROVIDER_STORE* store_of(VARL_LIBRARY_CONTEXT* ctx);
// Clears the provider's operation bits and takes its methods out of the stores.
void forget_methods(VARL_PROVIDER* prov);
// Frees one parameter pair (INFOPAIR) with its texts; NULL is accepted.
void infopair_free(INFOPAIR* pair);

}  // namespace tamzel::provider

#endif
