// The "legacy" provider: the older digests and ciphers and PBKDF1; it runs
// over a child library context of its own.
#include "internal/prov.h"
#include "internal/prov_tables.h"
#include "internal/provider.h"

namespace {

using tamzel::prov::kEndRow;
using tamzel::prov::offered;

// Shared by the digest, cipher and KDF rows, so the one property provider=legacy selects them all.
constexpr char kLegacy[] = "provider=legacy";

// The first field lists the names of one algorithm, parted by colons, with its object identifier
// last; the third is its function table.
const VARL_ALGORITHM_ROW kDigests[] = {
    {"MD2:1.2.840.113549.2.2", kLegacy, varl_md2_functions, nullptr},
    {"MD4:1.2.840.113549.2.4", kLegacy, varl_md4_functions, nullptr},
    {"MDC2:2.5.8.3.101", kLegacy, varl_mdc2_functions, nullptr},
    {"WHIRLPOOL:1.0.10118.3.0.55", kLegacy, varl_wp_functions, nullptr},
    {"RIPEMD-160:RIPEMD160:RIPEMD:RMD160:1.3.36.3.2.1", kLegacy, varl_ripemd160_functions, nullptr},
    kEndRow,
};
// The macro brings its own trailing comma, which is why kEndRow follows the list without one.
#define VARL_LEGACY_CIPHER_ROW(id, names) {names, kLegacy, varl_##id##_functions, nullptr},
const VARL_ALGORITHM_ROW kCiphers[] = {
    VARL_LEGACY_CIPHERS(VARL_LEGACY_CIPHER_ROW) kEndRow,
};
#undef VARL_LEGACY_CIPHER_ROW
const VARL_ALGORITHM_ROW kKdfs[] = {
    {"PBKDF1", kLegacy, varl_pbkdf1_functions, nullptr},
    kEndRow,
};

const VARL_ALGORITHM_ROW* query(void*, int operation, int* no_cache) {
    *no_cache = 0;
    switch (operation) {
        case VARL_OP_DIGEST: return offered(kDigests);
        case VARL_OP_CIPHER: return offered(kCiphers);
        case VARL_OP_KDF: return offered(kKdfs);
        // An operation without a table gives null; *no_cache has been set by then, so it is 0 for
        // this answer too.
        default: return nullptr;
    }
}

int read_params(void*, VARL_PARAM* params) { return varl_prov_read_params(params, "Varnel Legacy Provider"); }

void teardown(void* provctx) {
    auto* ctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    // The child is reached through ctx, so it has to go first: once ctx is freed, its pointer can
    // no longer be read.
    VARL_LIBRARY_CONTEXT_destroy(varl_prov_ctx_library_context(ctx));
    varl_prov_ctx_free(ctx);
}

const VARL_DISPATCH_ENTRY kDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, VARL_PROV_FN(&teardown)},
    VARL_PROV_BASIC_ENTRIES(read_params, query),
    {0, nullptr},
};

}  // namespace

extern "C" int varl_legacy_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                                          const VARL_DISPATCH_ENTRY** out, void** provctx) {
    VARL_PROV_CONTEXT* ctx = varl_prov_ctx_new();
    *provctx = ctx;
    VARL_LIBRARY_CONTEXT* child = ctx ? VARL_LIBRARY_CONTEXT_create_child(handle, in) : nullptr;
    // One test covers both failures, as no child is tried without a ctx. *provctx goes back to
    // null so that the caller keeps no pointer to a freed context, and *out stays unwritten.
    if (!child) {
        varl_prov_ctx_free(ctx);
        *provctx = nullptr;
        return 0;
    }
    // From here on ctx carries the child, and teardown releases both.
    varl_prov_ctx_set_library_context(ctx, child);
    varl_prov_ctx_set_core_handle(ctx, handle);
    *out = kDispatch;
    return 1;
}
