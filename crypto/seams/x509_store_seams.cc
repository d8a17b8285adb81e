// Stand-ins for what the certificate store uses of code that is not built
// yet: the URI store with a loader that tests supply.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/threads.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "internal/x509_store.h"
#include "src/runtime/runtime.h"
#include "internal/pkey_seam.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

struct varl_store_info_st {
    int kind;
    void* object;
};

struct varl_store_search_st {
    X509_NAME* name;
};

struct varl_store_ctx_st {
    VARNEL_PTR_STACK* infos;
    int next;
    const X509_NAME* searched;
};

namespace {

TAMZEL_CELL(varl_store_test_opener, store_opener, nullptr);

}  // namespace

extern "C" {

// ---- the URI store ----

void varl_store_test_only_set_opener(varl_store_test_opener opener) { *store_opener = opener; }

int varl_store_test_only_add(VARL_STORE_CTX* ctx, int kind, void* object) {
    auto* info = static_cast<VARL_STORE_INFO*>(VARL_zalloc(sizeof(VARL_STORE_INFO)));
    if (info == nullptr)
        return 0;
    info->kind = kind;
    info->object = object;
    if (VARNEL_sk_append(ctx->infos, info) <= 0) {
        VARL_STORE_INFO_release(info);
        return 0;
    }
    return 1;
}

const X509_NAME* varl_store_test_only_search_name(const VARL_STORE_CTX* ctx) { return ctx->searched; }

VARL_STORE_CTX* VARL_STORE_open_ex(const char* uri, VARL_LIBRARY_CONTEXT*, const char*, const struct ui_method_st*,
                                   void*, const struct varl_param_st*, VARL_STORE_post_process_info_fn, void*) {
    varl_store_test_opener opener = *store_opener;
    if (opener == nullptr || uri == nullptr)
        return nullptr;
    auto* ctx = static_cast<VARL_STORE_CTX*>(VARL_zalloc(sizeof(VARL_STORE_CTX)));
    if (ctx == nullptr || (ctx->infos = VARNEL_sk_create_empty()) == nullptr || !tamzel::call(opener, uri, ctx)) {
        VARL_STORE_dispose(ctx);
        return nullptr;
    }
    return ctx;
}

int VARL_STORE_find(VARL_STORE_CTX* ctx, const VARL_STORE_SEARCH* search) {
    if (ctx == nullptr || search == nullptr)
        return 0;
    ctx->searched = search->name;
    return 1;
}

VARL_STORE_INFO* VARL_STORE_load_next(VARL_STORE_CTX* ctx) {
    if (ctx == nullptr || ctx->next >= VARNEL_sk_count(ctx->infos))
        return nullptr;
    auto* info = static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(ctx->infos, ctx->next));
    VARNEL_sk_set(ctx->infos, ctx->next++, nullptr);
    return info;
}

int VARL_STORE_dispose(VARL_STORE_CTX* ctx) {
    if (ctx == nullptr)
        return 1;
    for (int i = 0; i < VARNEL_sk_count(ctx->infos); i++)
        VARL_STORE_INFO_release(static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(ctx->infos, i)));
    VARNEL_sk_release(ctx->infos);
    VARL_free(ctx);
    return 1;
}

int VARL_STORE_INFO_get_kind(const VARL_STORE_INFO* info) { return info != nullptr ? info->kind : 0; }

const char* VARL_STORE_INFO_view_NAME(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_NAME ? static_cast<const char*>(info->object) : nullptr;
}

X509* VARL_STORE_INFO_view_CERT(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_CERT ? static_cast<X509*>(info->object) : nullptr;
}

X509_CRL* VARL_STORE_INFO_view_CRL(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_CRL ? static_cast<X509_CRL*>(info->object) : nullptr;
}

void VARL_STORE_INFO_release(VARL_STORE_INFO* info) {
    if (info == nullptr)
        return;
    switch (info->kind) {
    case VARL_STORE_INFO_NAME:
        VARL_free(info->object);
        break;
    case VARL_STORE_INFO_CERT:
        X509_release(static_cast<X509*>(info->object));
        break;
    case VARL_STORE_INFO_CRL:
        X509_CRL_release(static_cast<X509_CRL*>(info->object));
        break;
    default:
        break;
    }
    VARL_free(info);
}

VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_name(X509_NAME* name) {
    auto* s = static_cast<VARL_STORE_SEARCH*>(VARL_zalloc(sizeof(VARL_STORE_SEARCH)));
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    s->name = name;
    return s;
}

void VARL_STORE_SEARCH_release(VARL_STORE_SEARCH* search) { VARL_free(search); }

}  // extern "C"
