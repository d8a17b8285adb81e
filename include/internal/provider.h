/* Providers inside the library: objects, the per-context store, activation
 * and the records child contexts register. */
#ifndef TAMZEL_INTERNAL_PROVIDER_H
#define TAMZEL_INTERNAL_PROVIDER_H

#include "varnel/provider.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares how library code creates, looks up, references, activates and queries provider objects,
   and how child contexts follow those of their parent. A provider is made from a name and an init
   function by varl_provider_create, entered into a context's store by varl_provider_add_to_store,
   and switched on and off by varl_provider_enable and varl_provider_disable. Its algorithm tables,
   parameters and capabilities are read through the accessors, while registered callbacks carry
   changes to children. INFOPAIR and VARL_PROVIDER_INFO hold the settings a store can be given for
   a provider. */
typedef struct {
    char* name;
    char* value;
} INFOPAIR;

/* The texts and the stack are held by pointer, so a plain struct assignment leaves two records
   sharing them, and just one of the two may free them. */
typedef struct varl_provider_info_st {
    char* name;
    char* path;
    VARL_provider_init_fn init;
    VARNEL_PTR_STACK* parameters; /* of INFOPAIR */
    uint32_t flags;               /* bit 31: fallback */
} VARL_PROVIDER_INFO;

/* In a provider's own flags this same value is PROV_FLAG_INITIALISED, and fallback is 0x20000000
   there. Translate the bit instead of copying the word: copied as it is, a fallback entry would
   read as an initialised provider. */
#define VARL_PROVIDER_INFO_FALLBACK 0x80000000u

typedef int (*varl_child_create_fn)(const VARL_CORE_HANDLE* prov, void* cbdata);
/* Identical in type to varl_child_create_fn, so swapping the two arguments of
   varl_provider_register_child_cbs compiles without a diagnostic. */
typedef int (*varl_child_remove_fn)(const VARL_CORE_HANDLE* prov, void* cbdata);
typedef int (*varl_child_global_props_fn)(const char* props, void* cbdata);

VARL_PROVIDER* varl_provider_create(VARL_LIBRARY_CONTEXT* ctx, const char* name, VARL_provider_init_fn init,
                                    int noconfig);
VARL_PROVIDER* varl_provider_get_by_name(VARL_LIBRARY_CONTEXT* ctx, const char* name, int noconfig);
/* The output actual is separate from prov, so the provider handed back can be a different object
   from the one passed in. */
int varl_provider_add_to_store(VARL_PROVIDER* prov, VARL_PROVIDER** actual, int retain_fallbacks);
int varl_provider_enable(VARL_PROVIDER* prov, int upcalls, int aschild);
int varl_provider_disable(VARL_PROVIDER* prov, int removechildren);
/* References (refcnt) and activations (activatecnt) are counted apart: holding a reference does
   not mean that the provider is active. */
int varl_provider_take_ref(VARL_PROVIDER* prov);
void varl_provider_release(VARL_PROVIDER* prov);
int varl_provider_each_activated(VARL_LIBRARY_CONTEXT* ctx, int (*cb)(VARL_PROVIDER* prov, void* data), void* data);
int varl_provider_stop_fallbacks(VARL_LIBRARY_CONTEXT* ctx);
int varl_provider_info_add_to_store(VARL_LIBRARY_CONTEXT* ctx, VARL_PROVIDER_INFO* entry);
int varl_provider_set_module_path(VARL_PROVIDER* prov, const char* path);
int varl_provider_set_operation_bit(VARL_PROVIDER* prov, size_t bitnum);
/* The state of the bit comes back through result, so read *result and not the return value to
   learn whether it is set. */
int varl_provider_test_operation_bit(VARL_PROVIDER* prov, size_t bitnum, int* result);
int varl_provider_activation_count(const VARL_PROVIDER* prov);
int varl_provider_is_activated(const VARL_PROVIDER* prov);

/* Give the table back with varl_provider_algorithm_table_done, passing the same provider and
   operation and the pointer returned here. */
const VARL_ALGORITHM_ROW* varl_provider_algorithm_table(const VARL_PROVIDER* prov, int operation, int* no_cache);
void varl_provider_algorithm_table_done(const VARL_PROVIDER* prov, int operation, const VARL_ALGORITHM_ROW* algs);
const VARL_PARAM* varl_provider_param_types(const VARL_PROVIDER* prov);
int varl_provider_read_params(const VARL_PROVIDER* prov, VARL_PARAM* params);
/* What is found reaches the caller through cb, called with arg; the int returned cannot carry it. */
int varl_provider_capabilities(const VARL_PROVIDER* prov, const char* capability, VARL_CALLBACK cb, void* arg);
int varl_provider_self_test(const VARL_PROVIDER* prov);

void* varl_provider_context(const VARL_PROVIDER* prov);
VARL_LIBRARY_CONTEXT* varl_provider_lib_ctx(const VARL_PROVIDER* prov);
const char* varl_provider_name(const VARL_PROVIDER* prov);
const VARL_DISPATCH_ENTRY* varl_provider_dispatch(const VARL_PROVIDER* prov);
/* The module handle, and its file name (for a built-in provider: NULL with
 * an error from the shared-object layer). */
void* varl_provider_module(const VARL_PROVIDER* prov);
const char* varl_provider_module_name(const VARL_PROVIDER* prov);
const char* varl_provider_module_path(const VARL_PROVIDER* prov);
const VARL_CORE_HANDLE* varl_provider_parent_handle(const VARL_PROVIDER* prov);
int varl_provider_is_child(const VARL_PROVIDER* prov);
int varl_provider_make_child(VARL_PROVIDER* prov, const VARL_CORE_HANDLE* handle);
int varl_provider_broadcast_global_properties(VARL_LIBRARY_CONTEXT* ctx, const char* props);
int varl_provider_register_child_cbs(const VARL_CORE_HANDLE* handle, varl_child_create_fn create,
                                     varl_child_remove_fn remove, varl_child_global_props_fn global_props,
                                     void* cbdata);
/* Takes no callbacks or cbdata, so the handle alone identifies the registration and must be the
   one it was made with. */
void varl_provider_deregister_child_cbs(const VARL_CORE_HANDLE* handle);

/* Child library contexts mirroring the providers of their parent. */
int varl_provider_attach_child_context(VARL_LIBRARY_CONTEXT* ctx, const VARL_CORE_HANDLE* handle,
                                       const VARL_DISPATCH_ENTRY* in);
void varl_provider_detach_child_context(VARL_LIBRARY_CONTEXT* ctx);
int varl_provider_take_parent_ref(VARL_PROVIDER* prov, int activate);
int varl_provider_drop_parent_ref(VARL_PROVIDER* prov, int deactivate);
/* A context bound to the core BIO functions of a dispatch table. */
VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create_from_dispatch(const VARL_CORE_HANDLE* handle,
                                                                const VARL_DISPATCH_ENTRY* in);
VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create_child(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in);

/* Entry functions of the built-in providers. */
int varl_default_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                               const VARL_DISPATCH_ENTRY** out, void** provctx);
int varl_legacy_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                              const VARL_DISPATCH_ENTRY** out, void** provctx);
int varl_base_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                            const VARL_DISPATCH_ENTRY** out, void** provctx);
int varl_null_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                            const VARL_DISPATCH_ENTRY** out, void** provctx);

/* The core's table handed to every provider's entry function. */
extern const VARL_DISPATCH_ENTRY varl_core_dispatch[];

/* Clears / forgets the provider's methods in the context's method stores. */
int varl_provider_flush_method_caches(VARL_LIBRARY_CONTEXT* ctx);
/* Limited to one provider, where the flush above takes a whole context. */
int varl_provider_forget_in_stores(VARL_LIBRARY_CONTEXT* ctx, const VARL_PROVIDER* prov);

#ifdef __cplusplus
}
#endif

#endif
