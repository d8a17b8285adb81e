/* Loading, unloading and asking providers. */
#ifndef VARNEL_PROVIDER_H
#define VARNEL_PROVIDER_H

#include "varnel/core_dispatch.h"
#include "varnel/crypto.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens providers, reports what they offer and closes them again; the handle from an open call is
   what the query functions take. This callback type is already a pointer, and arg carries the
   caller's own data through to it. */
typedef int (*VARL_CALLBACK)(const VARL_PARAM* params, void* arg);

VARL_PROVIDER* VARL_PROVIDER_open(VARL_LIBRARY_CONTEXT* ctx, const char* name);
VARL_PROVIDER* VARL_PROVIDER_open_ex(VARL_LIBRARY_CONTEXT* ctx, const char* name, int retain_fallbacks);
/* Balances one successful open; do not use the handle afterwards on the strength of that open. */
int VARL_PROVIDER_close(VARL_PROVIDER* prov);
int VARL_PROVIDER_add_builtin(VARL_LIBRARY_CONTEXT* ctx, const char* name, VARL_provider_init_fn init_fn);
const VARL_PARAM* VARL_PROVIDER_param_types(const VARL_PROVIDER* prov);
int VARL_PROVIDER_read_params(const VARL_PROVIDER* prov, VARL_PARAM* params);
const char* VARL_PROVIDER_name_of(const VARL_PROVIDER* prov);
int VARL_PROVIDER_is_usable(VARL_LIBRARY_CONTEXT* ctx, const char* name);
int VARL_PROVIDER_set_default_search_path(VARL_LIBRARY_CONTEXT* ctx, const char* path);
int VARL_PROVIDER_each(VARL_LIBRARY_CONTEXT* ctx, int (*cb)(VARL_PROVIDER* prov, void* data), void* data);
const VARL_ALGORITHM_ROW* VARL_PROVIDER_algorithms(const VARL_PROVIDER* prov, int operation, int* no_cache);
/* Hand back here the rows got from VARL_PROVIDER_algorithms, with the same provider and operation,
   once they are no longer being read. */
void VARL_PROVIDER_algorithms_done(const VARL_PROVIDER* prov, int operation, const VARL_ALGORITHM_ROW* algs);
void* VARL_PROVIDER_own_context(const VARL_PROVIDER* prov);
int VARL_PROVIDER_capabilities(const VARL_PROVIDER* prov, const char* capability, VARL_CALLBACK cb, void* arg);
int VARL_PROVIDER_run_self_test(const VARL_PROVIDER* prov);
const VARL_DISPATCH_ENTRY* VARL_PROVIDER_own_dispatch(const VARL_PROVIDER* prov);

#ifdef __cplusplus
}
#endif

#endif
