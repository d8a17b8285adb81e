// The "base" provider: the key encoders and decoders and the "file" store.
#include "internal/prov.h"
#include "internal/prov_tables.h"
#include "internal/provider.h"
#include "internal/store.h"

namespace {

using tamzel::prov::kEndRow;
using tamzel::prov::offered;

// Publishes a provider through a dispatch table: the entry point hands the table out, and query,
// reached through it, returns the algorithm rows for an operation. Encoders, decoders and a file
// store are offered; another operation number gets null.
const VARL_ALGORITHM_ROW kEncoder[] = {
    VARL_ENCODER_ROWS("base"),
    kEndRow,
};
const VARL_ALGORITHM_ROW kDecoder[] = {
    VARL_DECODER_ROWS("base"),
    kEndRow,
};
const VARL_ALGORITHM_ROW kStore[] = {
    {"file", "provider=base,fips=yes", varl_file_store_functions, nullptr},
    kEndRow,
};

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

const VARL_DISPATCH_ENTRY kDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, VARL_PROV_FN(&varl_prov_bio_context_teardown)},
    VARL_PROV_BASIC_ENTRIES(read_params, query),
    {0, nullptr},
};

}  // namespace

extern "C" int varl_base_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                                        const VARL_DISPATCH_ENTRY** out, void** provctx) {
    // The result can be ignored, as this capture returns 1 whatever the list holds.
    varl_prov_capture_core_bio(in);
    // On failure it returns before the table is handed out, so the caller's out pointer stays as
    // it was.
    if (!varl_prov_bio_context_start(handle, in, provctx)) return 0;
    *out = kDispatch;
    return 1;
}
