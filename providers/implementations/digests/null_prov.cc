// The NULL digest: a one-byte context, no input used, no output.
#include "digestcommon.h"
#include "internal/prov_tables.h"

namespace {

// Fills the digest interface for a hash that produces nothing: updates succeed without reading
// their input, and final reports a length of 0. A null return from newctx means failure, so even
// this digest allocates a byte to have a pointer to hand back.
void* null_newctx(void*) { return varl_prov_available() ? VARL_zalloc(1) : nullptr; }
int null_init(void*, const VARL_PARAM*) { return varl_prov_available(); }
int null_update(void*, const unsigned char*, size_t) { return 1; }
// The output buffer and its size are ignored, so a size of 0 is accepted.
int null_final(void*, unsigned char*, size_t* outl, size_t) {
    if (!varl_prov_available()) return 0;
    *outl = 0;
    return 1;
}
void null_freectx(void* ctx) { VARL_clear_free(ctx, 1); }
void* null_dupctx(void* ctx) {
    if (!varl_prov_available()) return nullptr;
    auto* copy = static_cast<unsigned char*>(VARL_malloc(1));
    if (copy) *copy = *static_cast<const unsigned char*>(ctx);
    return copy;
}
int null_get_params(VARL_PARAM* params) { return varl_digest_default_get_params(params, 0, 0, 0); }

}  // namespace

// Unlike VARL_DIGEST_ENTRIES, this table has no copy-into or HMAC-tail entry.
extern "C" const VARL_DISPATCH_ENTRY varl_nullmd_functions[] = {
    {tamzel::prov::kDigestNewCtx, VARL_DIGEST_FN(&null_newctx)},
    {tamzel::prov::kDigestInit, VARL_DIGEST_FN(&null_init)},
    {tamzel::prov::kDigestUpdate, VARL_DIGEST_FN(&null_update)},
    {tamzel::prov::kDigestFinal, VARL_DIGEST_FN(&null_final)},
    {tamzel::prov::kDigestFreeCtx, VARL_DIGEST_FN(&null_freectx)},
    {tamzel::prov::kDigestDupCtx, VARL_DIGEST_FN(&null_dupctx)},
    {tamzel::prov::kDigestGetParams, VARL_DIGEST_FN(&null_get_params)},
    {tamzel::prov::kDigestGettableParams, VARL_DIGEST_FN(&varl_digest_default_gettable_params)},
    {0, nullptr},
};
