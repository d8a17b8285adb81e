// The provider core's reach into the method stores: the fetched-method,
// encoder, decoder and store-loader stores are cleared or told to forget a
// provider.
#include "internal/codec_impl.h"
#include "internal/core.h"
#include "internal/store_impl.h"

extern "C" {

int varl_provider_flush_method_caches(VARL_LIBRARY_CONTEXT* ctx) {
    const int a = evp_fetch_cache_clear(ctx);
    const int b = varl_encoder_store_flush_cache(ctx);
    const int c = varl_decoder_store_flush_cache(ctx);
    const int d = varl_store_loader_cache_clear(ctx);
    return a && b && c && d;
}

int varl_provider_forget_in_stores(VARL_LIBRARY_CONTEXT*, const VARL_PROVIDER* prov) {
    const int a = evp_fetch_forget_provider(prov);
    const int b = varl_encoder_store_drop_provider(prov);
    const int c = varl_decoder_store_drop_provider(prov);
    const int d = varl_store_loader_drop_provider(prov);
    return a && b && c && d;
}

}  // extern "C"
