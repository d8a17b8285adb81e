// The "null" provider: offers nothing; its provider context is the core
// handle itself.
#include "internal/prov.h"
#include "internal/provider.h"

namespace {

const VARL_ALGORITHM_ROW* query(void*, int, int* no_cache) {
    *no_cache = 0;
    return nullptr;
}

int read_params(void*, VARL_PARAM* params) { return varl_prov_read_params(params, "Varnel Null Provider"); }

const VARL_DISPATCH_ENTRY kDispatch[] = {
    VARL_PROV_BASIC_ENTRIES(read_params, query),
    {0, nullptr},
};

}  // namespace

extern "C" int varl_null_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY*,
                                        const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kDispatch;
    *provctx = const_cast<VARL_CORE_HANDLE*>(handle);
    return 1;
}
