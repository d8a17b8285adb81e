/* The store loaders of providers (operation 22): their dispatch ids and
 * the object kinds a store hands out (VARL_STORE_INFO_* in x509_store.h). */
#ifndef TAMZEL_INTERNAL_STORE_H
#define TAMZEL_INTERNAL_STORE_H

#include "varnel/core_dispatch.h"
#include "varnel/decoder.h"

#define VARL_FUNC_STORE_OPEN 1
#define VARL_FUNC_STORE_ATTACH 2
#define VARL_FUNC_STORE_SETTABLE_CTX_PARAMS 3
#define VARL_FUNC_STORE_SET_CTX_PARAMS 4
#define VARL_FUNC_STORE_LOAD 5
#define VARL_FUNC_STORE_EOF 6
#define VARL_FUNC_STORE_CLOSE 7
#define VARL_FUNC_STORE_EXPORT_OBJECT 8

#ifdef __cplusplus
extern "C" {
#endif

typedef void* VARL_STORE_open_fn(void* provctx, const char* uri);
typedef void* VARL_STORE_attach_fn(void* provctx, VARL_SHARED_BIO* in);
typedef const VARL_PARAM* VARL_STORE_settable_ctx_params_fn(void* provctx);
typedef int VARL_STORE_set_ctx_params_fn(void* loaderctx, const VARL_PARAM params[]);
typedef int VARL_STORE_load_fn(void* loaderctx, VARL_OBJECT_CALLBACK* object_cb, void* object_cbarg,
                               VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_cbarg);
typedef int VARL_STORE_eof_fn(void* loaderctx);
typedef int VARL_STORE_close_fn(void* loaderctx);

/* The "file" loader of the default and base providers. */
extern const VARL_DISPATCH_ENTRY varl_file_store_functions[];

#ifdef __cplusplus
}
#endif

#endif
