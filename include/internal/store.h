/* The store loaders of providers (operation 22): their dispatch ids, the
 * reasons of the store library and the object kinds a store hands out
 * (VARL_STORE_INFO_* in x509_store.h). */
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

/* Reasons of the store error library (44). */
#define STORE_R_NOT_A_CERTIFICATE 100
#define STORE_R_NOT_A_CRL 101
#define STORE_R_NOT_A_PRIVATE_KEY 102
#define STORE_R_NOT_A_NAME 103
#define STORE_R_NOT_PARAMETERS 104
#define STORE_R_UNREGISTERED_SCHEME 105
#define STORE_R_INVALID_SCHEME 106
#define STORE_R_AMBIGUOUS_CONTENT_TYPE 107
#define STORE_R_PATH_MUST_BE_ABSOLUTE 108
#define STORE_R_UI_PROCESS_INTERRUPTED_OR_CANCELLED 109
#define STORE_R_UNSUPPORTED_CONTENT_TYPE 110
#define STORE_R_URI_AUTHORITY_UNSUPPORTED 111
#define STORE_R_IS_NOT_A 112
#define STORE_R_ERROR_VERIFYING_PKCS12_MAC 113
#define STORE_R_PASSPHRASE_CALLBACK_ERROR 114
#define STORE_R_BAD_PASSWORD_READ 115
#define STORE_R_LOADER_INCOMPLETE 116
#define STORE_R_LOADING_STARTED 117
#define STORE_R_UNSUPPORTED_OPERATION 118
#define STORE_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES 119
#define STORE_R_UNSUPPORTED_SEARCH_TYPE 120
#define STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST 121
#define STORE_R_NOT_A_PUBLIC_KEY 122
#define STORE_R_NO_LOADERS_FOUND 123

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
