// The "SIPHASH" MAC: SipHash-c-d with a 16-byte key and an 8- or 16-byte
// output; a copy of the keyed state restarts each message.
#include "internal/mem.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/siphash.h"

namespace {

using namespace tamzel::prov;

// Serves SIPHASH from two hash states: one takes the message, the other keeps what set_key
// produced before any data. sip_init with a key rebuilds both; without one it copies the keyed
// state back, so one key can serve many messages. sip_set_ctx_params applies size and round counts
// before the key, so that a key is set up with the settings given beside it. A round count of 0
// means the default, 2 for c and 4 for d, both when keying and when reporting.
struct SipHashCtx {
    VARL_PROV_CONTEXT* provctx;
    SIPHASH_STATE state;
    SIPHASH_STATE keyed;
    unsigned int crounds, drounds;
};

// Zero stands for "not set", as sip_new leaves it: or_default(0, 2) gives 2, or_default(3, 2)
// gives 3.
unsigned int or_default(unsigned int v, unsigned int d) { return v ? v : d; }

void* sip_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<SipHashCtx*>(VARL_zalloc(sizeof(SipHashCtx)));
    if (c) c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

// Both states are copied, so the duplicate can finish the message under way or restart from the
// same key.
void* sip_dup(void* src) { return varl_prov_available() ? VARL_memdup(src, sizeof(SipHashCtx)) : nullptr; }
void sip_free(void* c) { VARL_clear_free(c, sizeof(SipHashCtx)); }

int set_key(SipHashCtx* c, const unsigned char* key, size_t len) {
    if (len != 16) return 0;
    // Round counts take effect here alone; changing them without a new key leaves both states as
    // they were.
    if (!SipHash_setup(&c->state, key, static_cast<int>(or_default(c->crounds, 2)),
                       static_cast<int>(or_default(c->drounds, 4))))
        return 0;
    c->keyed = c->state;
    return 1;
}

int sip_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<SipHashCtx*>(vctx);
    if (!params) return 1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "size");
    if (p) {
        size_t size = 0;
        // Both states need the new size: if only the working one had it, the next sip_init without
        // a key would bring the old size back.
        if (!VARL_PARAM_read_size(p, &size) || !SipHash_resize_output(&c->state, size) ||
            !SipHash_resize_output(&c->keyed, size))
            return 0;
    }
    // Settings are stored one by one, so a failure from here on keeps a size already changed.
    if ((p = VARL_PARAM_find_const(params, "c-rounds")) && !VARL_PARAM_read_uint(p, &c->crounds)) return 0;
    if ((p = VARL_PARAM_find_const(params, "d-rounds")) && !VARL_PARAM_read_uint(p, &c->drounds)) return 0;
    if (!octets_param(params, "key", &p)) return 0;
    return !p || set_key(c, static_cast<const unsigned char*>(p->data), p->data_size);
}

int sip_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    auto* c = static_cast<SipHashCtx*>(vctx);
    // Runs before the keyless restart below, so a size in params has reached the keyed state by
    // the time it is copied.
    if (!varl_prov_available() || !sip_set_ctx_params(c, params)) return 0;
    if (!key) {
        c->state = c->keyed;
        return 1;
    }
    return set_key(c, key, keylen);
}

int sip_update(void* vctx, const unsigned char* data, size_t len) {
    if (len) SipHash_absorb(&static_cast<SipHashCtx*>(vctx)->state, data, len);
    return 1;
}

size_t out_size(const SipHashCtx* c) {
    const int n = SipHash_output_size(&c->state);
    // Any value other than 8, 0 included, counts as 16.
    return n == 8 ? 8 : 16;
}

int sip_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    auto* c = static_cast<SipHashCtx*>(vctx);
    const size_t n = out_size(c);
    // Refused before the emit, so the state is intact and the caller can try again with a larger
    // buffer.
    if (!varl_prov_available() || !out_fits(outsize, n)) return 0;
    *outl = n;
    return SipHash_emit(&c->state, out, n);
}

int sip_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* c = static_cast<SipHashCtx*>(vctx);
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    if (p && !VARL_PARAM_write_size(p, out_size(c))) return 0;
    if ((p = VARL_PARAM_find(params, "c-rounds")) && !VARL_PARAM_write_uint(p, or_default(c->crounds, 2))) return 0;
    if ((p = VARL_PARAM_find(params, "d-rounds")) && !VARL_PARAM_write_uint(p, or_default(c->drounds, 4))) return 0;
    return 1;
}

constexpr VARL_PARAM kGettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"c-rounds", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"d-rounds", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
constexpr VARL_PARAM kSettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"c-rounds", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"d-rounds", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* sip_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* sip_settable(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_siphash_functions[] = {
    {kMacNewCtx, VARL_MAC_FN(&sip_new)},
    {kMacDupCtx, VARL_MAC_FN(&sip_dup)},
    {kMacFreeCtx, VARL_MAC_FN(&sip_free)},
    {kMacInit, VARL_MAC_FN(&sip_init)},
    {kMacUpdate, VARL_MAC_FN(&sip_update)},
    {kMacFinal, VARL_MAC_FN(&sip_final)},
    {kMacGetCtxParams, VARL_MAC_FN(&sip_get_ctx_params)},
    {kMacSetCtxParams, VARL_MAC_FN(&sip_set_ctx_params)},
    {kMacGettableCtxParams, VARL_MAC_FN(&sip_gettable)},
    {kMacSettableCtxParams, VARL_MAC_FN(&sip_settable)},
    {0, nullptr},
};
