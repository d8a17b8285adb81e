/* Turning providers' algorithm tables into methods, and fetching them. */
#ifndef TAMZEL_INTERNAL_CORE_H
#define TAMZEL_INTERNAL_CORE_H

#include "internal/property.h"
#include "internal/provider.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct varl_method_construct_ops_st {
    void* (*get_tmp_store)(void* data);
    int (*lock_store)(void* store, void* data);
    int (*unlock_store)(void* store, void* data);
    void* (*get)(void* store, const VARL_PROVIDER** prov, void* data);
    int (*put)(void* store, void* method, const VARL_PROVIDER* prov, const char* names, const char* propdef,
               void* data);
    void* (*construct)(const VARL_ALGORITHM_ROW* algodef, VARL_PROVIDER* prov, void* data);
    void (*destruct)(void* method, void* data);
} VARL_METHOD_CONSTRUCT_OPS;

typedef struct {
    void* store;
    int force_store;
    const VARL_METHOD_CONSTRUCT_OPS* mcm;
    void* mcm_data;
} METHOD_CONSTRUCT_DATA;

/* Per-row function of the walk. */
typedef void (*varl_algorithm_fn)(VARL_PROVIDER* provider, const VARL_ALGORITHM_ROW* algo, int no_store, void* data);

void* varl_method_build(VARL_LIBRARY_CONTEXT* ctx, int operation_id, VARL_PROVIDER** provider_rw, int force_store,
                        const VARL_METHOD_CONSTRUCT_OPS* mcm, void* mcm_data);
void varl_algorithm_walk(VARL_LIBRARY_CONTEXT* ctx, int operation_id, VARL_PROVIDER* provider,
                         int (*pre)(VARL_PROVIDER*, int, int, void*, int*), int (*reserve)(VARL_PROVIDER*, int, void*),
                         varl_algorithm_fn fn, int (*unreserve)(VARL_PROVIDER*, void*),
                         int (*post)(VARL_PROVIDER*, int, int, void*, int*), void* data);
int varl_method_construct_precondition(VARL_PROVIDER* prov, int op, int no_store, void* data, int* result);
int varl_method_construct_postcondition(VARL_PROVIDER* prov, int op, int no_store, void* data, int* result);
char* varl_algorithm_get1_first_name(const VARL_ALGORITHM_ROW* algo);

/* The caller's three functions of a fetch. */
typedef void* (*evp_new_method_fn)(int name_id, const VARL_ALGORITHM_ROW* algodef, VARL_PROVIDER* prov);
typedef int (*evp_up_ref_fn)(void* method);
typedef void (*evp_free_fn)(void* method);

/* The method identity of (name number, operation), 0 when out of range. */
uint32_t evp_method_id(int name_id, unsigned int operation_id);
METHOD_STORE* evp_fetch_store(VARL_LIBRARY_CONTEXT* ctx);
void* evp_fetch_method(VARL_LIBRARY_CONTEXT* ctx, int operation_id, const char* name, const char* properties,
                       evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method);
void* evp_fetch_method_by_number(VARL_LIBRARY_CONTEXT* ctx, int operation_id, int name_id, const char* properties,
                                 evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method);
void* evp_fetch_method_from_provider(VARL_PROVIDER* prov, int operation_id, const char* name, const char* properties,
                                     evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method);
void evp_fetch_each(VARL_LIBRARY_CONTEXT* ctx, int operation_id, void (*fn)(void* method, void* arg), void* arg,
                    evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method);
int evp_fetch_cache_clear(VARL_LIBRARY_CONTEXT* ctx);
/* Methods kept in a store of their own (a library-context data slot), with
 * their own error library and word for the thing fetched ("Name"). */
typedef struct {
    int store_slot;
    int err_lib;
    const char* what;
    /* Put before the report when nothing offers the name, or NULL. */
    const char* unsupported_prefix;
} EVP_FETCH_KIND;
METHOD_STORE* evp_fetch_store_in_slot(VARL_LIBRARY_CONTEXT* ctx, int slot);
void* evp_fetch_method_of_kind(const EVP_FETCH_KIND* kind, VARL_LIBRARY_CONTEXT* ctx, int operation_id, int name_id,
                               const char* name, const char* properties, evp_new_method_fn new_method,
                               evp_up_ref_fn up_ref, evp_free_fn free_method);
void evp_fetch_each_of_kind(const EVP_FETCH_KIND* kind, VARL_LIBRARY_CONTEXT* ctx, int operation_id,
                            void (*fn)(void* method, void* arg), void* arg, evp_new_method_fn new_method,
                            evp_up_ref_fn up_ref, evp_free_fn free_method);
/* 1 when `name` has the number `name_id` in the provider's context (with no
 * provider: the number of `legacy_name` in the default one); an unknown
 * name matches nothing. */
int evp_name_matches(const VARL_PROVIDER* prov, int name_id, const char* legacy_name, const char* name);
/* Calls fn once per name of the number in the provider's context. */
int evp_each_name(const VARL_PROVIDER* prov, int name_id, void (*fn)(const char* name, void* data), void* data);
int evp_fetch_forget_provider(const VARL_PROVIDER* prov);

int evp_set_parsed_default_properties(VARL_LIBRARY_CONTEXT* ctx, PROPERTY_SET* def_prop, int loadconfig, int mirrored);
int evp_set_default_properties_int(VARL_LIBRARY_CONTEXT* ctx, const char* propq, int loadconfig, int mirrored);
int evp_default_properties_merge(VARL_LIBRARY_CONTEXT* ctx, const char* propq, int loadconfig);
int evp_default_properties_fips(VARL_LIBRARY_CONTEXT* ctx, int enable, int loadconfig);
char* evp_get_global_properties_str(VARL_LIBRARY_CONTEXT* ctx, int loadconfig);
int EVP_install_default_properties(VARL_LIBRARY_CONTEXT* ctx, const char* propq);
int EVP_default_properties_fips_required(VARL_LIBRARY_CONTEXT* ctx);
int EVP_default_properties_require_fips(VARL_LIBRARY_CONTEXT* ctx, int enable);

#ifdef __cplusplus
}
#endif

#endif
