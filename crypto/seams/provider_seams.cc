// Stand-ins until the built-in providers and the encoder, decoder and
// store-loader stores exist: each built-in entry function starts a provider
// that offers no algorithms; only the fetched-method store is cleared.
#include "internal/core.h"

namespace {

int empty_provider(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out,
                   void** provctx) {
    static const VARL_DISPATCH_ENTRY kNone[] = {{0, nullptr}};
    *out = kNone;
    *provctx = nullptr;
    return 1;
}

}  // namespace

extern "C" {

int varl_default_provider_init(const VARL_CORE_HANDLE* h, const VARL_DISPATCH_ENTRY* in,
                               const VARL_DISPATCH_ENTRY** out, void** provctx) {
    return empty_provider(h, in, out, provctx);
}
int varl_legacy_provider_init(const VARL_CORE_HANDLE* h, const VARL_DISPATCH_ENTRY* in,
                              const VARL_DISPATCH_ENTRY** out, void** provctx) {
    return empty_provider(h, in, out, provctx);
}
int varl_base_provider_init(const VARL_CORE_HANDLE* h, const VARL_DISPATCH_ENTRY* in, const VARL_DISPATCH_ENTRY** out,
                            void** provctx) {
    return empty_provider(h, in, out, provctx);
}
int varl_null_provider_init(const VARL_CORE_HANDLE* h, const VARL_DISPATCH_ENTRY* in, const VARL_DISPATCH_ENTRY** out,
                            void** provctx) {
    return empty_provider(h, in, out, provctx);
}

int varl_provider_flush_method_caches(VARL_LIBRARY_CONTEXT* ctx) { return evp_fetch_cache_clear(ctx); }
int varl_provider_forget_in_stores(VARL_LIBRARY_CONTEXT*, const VARL_PROVIDER* prov) {
    return evp_fetch_forget_provider(prov);
}

}  // extern "C"
