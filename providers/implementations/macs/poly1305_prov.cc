// The "POLY1305" MAC: a 32-byte one-time key authenticates one message.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/poly1305.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/poly1305.h"
#include "varnel/provider.h"

namespace {

using namespace tamzel::prov;

// Serves POLY1305 through a dispatch table whose functions share one heap context. The key arrives
// as an argument of poly_init or as the "key" parameter, poly_update absorbs data, and poly_final
// writes the 16-byte tag. Both key routes end in set_key, which clears the updated flag.
// poly_update and poly_final set that flag, and poly_init reads it to refuse a start without a new
// key once the current one has been used.
constexpr size_t kTag = 16;

struct Poly1305Ctx {
    VARL_PROV_CONTEXT* provctx;
    // Nonzero once an update or a final has run under the present key; poly_new starts it at 0 by
    // zeroing the context.
    int updated;
    POLY1305_STATE state;
};

constexpr size_t ctx_size() { return sizeof(Poly1305Ctx); }
POLY1305_STATE* state_of(Poly1305Ctx* c) { return &c->state; }

void* poly_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<Poly1305Ctx*>(VARL_zalloc(ctx_size()));
    if (c) c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

// The byte copy includes the updated flag, so a duplicate of a used context needs a new key as
// well.
void* poly_dup(void* src) {
    if (!varl_prov_available()) return nullptr;
    return VARL_memdup(src, ctx_size());
}

void poly_free(void* c) { VARL_clear_free(c, ctx_size()); }

int set_key(Poly1305Ctx* c, const unsigned char* key, size_t len) {
    // Checked before the setup, so a key of 31 or 33 bytes leaves the old state and flag as they
    // were.
    if (len != 32) {
        VARL_RAISE_AS("poly1305_setkey", ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    Poly1305_setup(state_of(c), key);
    c->updated = 0;
    return 1;
}

int poly_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    const VARL_PARAM* p = nullptr;
    if (!octets_param(params, "key", &p)) return 0;
    return !p || set_key(static_cast<Poly1305Ctx*>(vctx), static_cast<const unsigned char*>(p->data), p->data_size);
}

int poly_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    auto* c = static_cast<Poly1305Ctx*>(vctx);
    // Parameters are applied first, so a key passed as an argument replaces one given in params.
    if (!varl_prov_available() || !poly_set_ctx_params(c, params)) return 0;
    if (key) return set_key(c, key, keylen);
    // A key never authenticates two messages.
    return c->updated == 0;
}

int poly_update(void* vctx, const unsigned char* data, size_t len) {
    auto* c = static_cast<Poly1305Ctx*>(vctx);
    // Set even when len is 0, so an empty update also uses up the key.
    c->updated = 1;
    if (len) Poly1305_absorb(state_of(c), data, len);
    return 1;
}

int poly_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    auto* c = static_cast<Poly1305Ctx*>(vctx);
    if (!varl_prov_available() || !out_fits(outsize, kTag)) return 0;
    // Needed for a message with no update at all, whose tag uses up the key too.
    c->updated = 1;
    Poly1305_emit_tag(state_of(c), out);
    *outl = kTag;
    return 1;
}

int poly_get_params(VARL_PARAM* params) {
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    return !p || VARL_PARAM_write_size(p, kTag);
}

constexpr VARL_PARAM kGettable[] = {{"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kSettable[] = {{"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
const VARL_PARAM* poly_gettable(void*) { return kGettable; }
const VARL_PARAM* poly_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_poly1305_functions[] = {
    {kMacNewCtx, VARL_MAC_FN(&poly_new)},
    {kMacDupCtx, VARL_MAC_FN(&poly_dup)},
    {kMacFreeCtx, VARL_MAC_FN(&poly_free)},
    {kMacInit, VARL_MAC_FN(&poly_init)},
    {kMacUpdate, VARL_MAC_FN(&poly_update)},
    {kMacFinal, VARL_MAC_FN(&poly_final)},
    {kMacGetParams, VARL_MAC_FN(&poly_get_params)},
    {kMacSetCtxParams, VARL_MAC_FN(&poly_set_ctx_params)},
    {kMacGettableParams, VARL_MAC_FN(&poly_gettable)},
    {kMacSettableCtxParams, VARL_MAC_FN(&poly_settable)},
    {0, nullptr},
};
