// Stand-in for store loaders of schemes other than "file": a loader that
// tests supply, filling a store with ready results when no provider
// loader opens the URI.
#include "internal/cells.h"
#include "internal/store_impl.h"

namespace {

TAMZEL_CELL(varl_store_test_opener, store_opener, nullptr);

}  // namespace

extern "C" {

void varl_store_test_only_set_opener(varl_store_test_opener opener) { *store_opener = opener; }

int varl_store_test_only_add(VARL_STORE_CTX* ctx, int kind, void* object) {
    VARL_STORE_INFO* info = varl_store_info_make(kind, object);
    if (info == nullptr) return 0;
    if (VARNEL_sk_append(ctx->infos, info) <= 0) {
        VARL_STORE_INFO_release(info);
        return 0;
    }
    return 1;
}

const X509_NAME* varl_store_test_only_search_name(const VARL_STORE_CTX* ctx) { return ctx->searched; }

int varl_store_standin_open(const char* uri, VARL_STORE_CTX* ctx) {
    varl_store_test_opener opener = *store_opener;
    if (opener == nullptr || (ctx->infos = VARNEL_sk_create_empty()) == nullptr) return 0;
    return tamzel::call(opener, uri, ctx) ? 1 : 0;
}

}  // extern "C"
