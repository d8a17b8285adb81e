// The URI store inside: provider store loaders, the store context and its
// results.
#pragma once

#include "internal/codec_impl.h"
#include "internal/passphrase.h"
#include "varnel/stack.h"
#include "internal/store.h"

// A store loader: fetched from a provider (operation 22), or made by an
// application from its own functions and registered by scheme (legacy;
// such a loader has no provider and is freed by its maker).
struct varl_store_loader_st {
    tamzel::codec::MethodHead head;
    VARL_STORE_open_fn* open;
    VARL_STORE_attach_fn* attach;
    VARL_STORE_settable_ctx_params_fn* settable_ctx_params;
    VARL_STORE_set_ctx_params_fn* set_ctx_params;
    VARL_STORE_load_fn* load;
    VARL_STORE_eof_fn* eof;
    VARL_STORE_close_fn* close;
    VARL_STORE_export_object_fn* export_object;
    // Legacy loaders only.
    bool legacy;
    char* scheme;
    ENGINE* engine;
    VARL_STORE_loader_open_fn l_open;
    VARL_STORE_loader_open_ex_fn l_open_ex;
    VARL_STORE_loader_attach_fn l_attach;
    VARL_STORE_loader_ctrl_fn l_ctrl;
    VARL_STORE_loader_expect_fn l_expect;
    VARL_STORE_loader_find_fn l_find;
    VARL_STORE_loader_load_fn l_load;
    VARL_STORE_loader_eof_fn l_eof;
    VARL_STORE_loader_error_fn l_error;
    VARL_STORE_loader_close_fn l_close;
};

struct varl_store_info_st {
    int kind;
    void* object;  // the URI text, an EVP_PKEY, an X509 or an X509_CRL
    char* desc;    // of a name, or NULL
};

struct varl_store_search_st {
    int kind;
    X509_NAME* name;
    const ASN1_INTEGER* serial;
    const EVP_MD* digest;
    const unsigned char* bytes;
    size_t len;
};

struct varl_store_handle_st {
    VARL_STORE_LOADER* loader;
    VARL_STORE_LOADER* fetched;  // the provider loader with its reference; NULL for a legacy one
    void* loaderctx;
    VARL_STORE_post_process_info_fn post_process;
    void* post_process_data;
    int expected;
    char* propq;
    bool loading;
    bool failed;
    VARL_PASSPHRASE_SOURCE pw;
    // Results still to hand out (the rest of a PKCS#12 container), or NULL.
    VARNEL_PTR_STACK* pending;
};

extern "C" {
// Turns one object a provider loader found into the result of `arg` (a
// VARL_STORE_RESULT); 1 when a result was made or the object passed over
// (a key when a name, certificate or CRL is expected: no result).
struct varl_store_result_st {
    VARL_STORE_INFO* info;
    VARL_STORE_HANDLE* ctx;
};
typedef struct varl_store_result_st VARL_STORE_RESULT;
int varl_store_handle_load_result(const VARL_PARAM params[], void* arg);
VARL_STORE_INFO* varl_store_info_make(int kind, void* object);
// The key of an info of the kind (parameters, public key or key), else NULL.
EVP_PKEY* varl_store_info_view_key(const VARL_STORE_INFO* info, int kind);
}
