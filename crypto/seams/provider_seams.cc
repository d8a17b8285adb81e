// Stand-ins until the encoder, decoder and store-loader stores exist: only
// the fetched-method store is cleared or told to forget a provider.
#include "internal/core.h"

extern "C" {

int varl_provider_flush_method_caches(VARL_LIBRARY_CONTEXT* ctx) { return evp_fetch_cache_clear(ctx); }
int varl_provider_forget_in_stores(VARL_LIBRARY_CONTEXT*, const VARL_PROVIDER* prov) {
    return evp_fetch_forget_provider(prov);
}

}  // extern "C"
