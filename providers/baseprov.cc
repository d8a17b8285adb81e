// The "base" provider: encoders, decoders and the store once they exist.
#include "internal/prov.h"
#include "internal/provider.h"

namespace {

constexpr VARL_ALGORITHM_ROW kEnd = {nullptr, nullptr, nullptr, nullptr};
const VARL_ALGORITHM_ROW kEncoder[] = {kEnd};
const VARL_ALGORITHM_ROW kDecoder[] = {kEnd};
const VARL_ALGORITHM_ROW kStore[] = {kEnd};

const VARL_ALGORITHM_ROW* offered(const VARL_ALGORITHM_ROW* rows) { return rows[0].algorithm_names ? rows : nullptr; }

const VARL_ALGORITHM_ROW* query(void*, int operation, int* no_cache) {
    *no_cache = 0;
    switch (operation) {
        case VARL_OP_ENCODER: return offered(kEncoder);
        case VARL_OP_DECODER: return offered(kDecoder);
        case VARL_OP_STORE: return offered(kStore);
        default: return nullptr;
    }
}

int read_params(void*, VARL_PARAM* params) { return varl_prov_read_params(params, "Varnel Base Provider"); }

#define fn(f) reinterpret_cast<void (*)(void)>(f)
const VARL_DISPATCH_ENTRY kDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, fn(&varl_prov_bio_context_teardown)},
    {VARL_FUNC_PROVIDER_GETTABLE_PARAMS, fn(&varl_prov_param_types)},
    {VARL_FUNC_PROVIDER_GET_PARAMS, fn(&read_params)},
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&query)},
    {0, nullptr},
};
#undef fn

}  // namespace

extern "C" int varl_base_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                                        const VARL_DISPATCH_ENTRY** out, void** provctx) {
    varl_prov_capture_core_bio(in);
    if (!varl_prov_bio_context_start(handle, in, provctx)) return 0;
    *out = kDispatch;
    return 1;
}
