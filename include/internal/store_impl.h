// The URI store inside: provider store loaders, the store context and its
// results.
#pragma once

#include "internal/codec_impl.h"
#include "internal/passphrase.h"
#include "varnel/stack.h"
#include "internal/store.h"
#include "internal/x509_store.h"

// A store loader fetched from a provider (operation 22).
struct varl_store_loader_st {
    tamzel::codec::MethodHead head;
    VARL_STORE_open_fn* open;
    VARL_STORE_attach_fn* attach;
    VARL_STORE_settable_ctx_params_fn* settable_ctx_params;
    VARL_STORE_set_ctx_params_fn* set_ctx_params;
    VARL_STORE_load_fn* load;
    VARL_STORE_eof_fn* eof;
    VARL_STORE_close_fn* close;
    void (*export_object)(void);
};
typedef struct varl_store_loader_st VARL_STORE_LOADER;

struct varl_store_info_st {
    int kind;
    void* object;  // the URI text, an EVP_PKEY, an X509 or an X509_CRL
};

struct varl_store_search_st {
    X509_NAME* name;
};

struct varl_store_ctx_st {
    VARL_STORE_LOADER* loader;  // NULL for a test stand-in's store
    void* loaderctx;
    VARL_STORE_post_process_info_fn post_process;
    void* post_process_data;
    int expected;
    char* propq;
    bool loading;
    bool failed;
    VARL_PASSPHRASE_SOURCE pw;
    // A test stand-in's results (crypto/seams/x509_store_seams.cc).
    VARNEL_PTR_STACK* infos;
    int next;
    const X509_NAME* searched;
};

extern "C" {
VARL_STORE_LOADER* varl_store_loader_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* scheme, const char* propq);
void varl_store_loader_release(VARL_STORE_LOADER* loader);
int varl_store_loader_cache_clear(VARL_LIBRARY_CONTEXT* libctx);
int varl_store_loader_drop_provider(const VARL_PROVIDER* prov);

// Turns one object a provider loader found into the result of `arg` (a
// VARL_STORE_RESULT); 1 when a result was made or the object passed over
// (a key when a name, certificate or CRL is expected: no result).
struct varl_store_result_st {
    VARL_STORE_INFO* info;
    VARL_STORE_CTX* ctx;
};
typedef struct varl_store_result_st VARL_STORE_RESULT;
int varl_store_handle_load_result(const VARL_PARAM params[], void* arg);
VARL_STORE_INFO* varl_store_info_make(int kind, void* object);

// Tests only: a store filled by the stand-in opener when no loader opens
// the URI; 0 when there is none or it declines.
int varl_store_standin_open(const char* uri, VARL_STORE_CTX* ctx);
}
