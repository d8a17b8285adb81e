// The "legacy" provider: the older digests, ciphers and PBKDF1 once they
// exist; it runs over a child library context of its own.
#include "internal/prov.h"
#include "internal/provider.h"

namespace {

constexpr VARL_ALGORITHM_ROW kEnd = {nullptr, nullptr, nullptr, nullptr};
const VARL_ALGORITHM_ROW kDigests[] = {kEnd};
const VARL_ALGORITHM_ROW kCiphers[] = {kEnd};
const VARL_ALGORITHM_ROW kKdfs[] = {kEnd};

const VARL_ALGORITHM_ROW* offered(const VARL_ALGORITHM_ROW* rows) { return rows[0].algorithm_names ? rows : nullptr; }

const VARL_ALGORITHM_ROW* query(void*, int operation, int* no_cache) {
    *no_cache = 0;
    switch (operation) {
        case VARL_OP_DIGEST: return offered(kDigests);
        case VARL_OP_CIPHER: return offered(kCiphers);
        case VARL_OP_KDF: return offered(kKdfs);
        default: return nullptr;
    }
}

int read_params(void*, VARL_PARAM* params) { return varl_prov_read_params(params, "Varnel Legacy Provider"); }

void teardown(void* provctx) {
    auto* ctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    VARL_LIBRARY_CONTEXT_destroy(varl_prov_ctx_library_context(ctx));
    varl_prov_ctx_free(ctx);
}

#define fn(f) reinterpret_cast<void (*)(void)>(f)
const VARL_DISPATCH_ENTRY kDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, fn(&teardown)},
    {VARL_FUNC_PROVIDER_GETTABLE_PARAMS, fn(&varl_prov_param_types)},
    {VARL_FUNC_PROVIDER_GET_PARAMS, fn(&read_params)},
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&query)},
    {0, nullptr},
};
#undef fn

}  // namespace

extern "C" int varl_legacy_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                                          const VARL_DISPATCH_ENTRY** out, void** provctx) {
    VARL_PROV_CONTEXT* ctx = varl_prov_ctx_new();
    *provctx = ctx;
    VARL_LIBRARY_CONTEXT* child = ctx ? VARL_LIBRARY_CONTEXT_create_child(handle, in) : nullptr;
    if (!child) {
        varl_prov_ctx_free(ctx);
        *provctx = nullptr;
        return 0;
    }
    varl_prov_ctx_set_library_context(ctx, child);
    varl_prov_ctx_set_core_handle(ctx, handle);
    *out = kDispatch;
    return 1;
}
