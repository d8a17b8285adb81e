// The "CMAC" MAC over any fetchable CBC block cipher.
#include "internal/mem.h"
#include "providers/implementations/macs/maccommon.h"
#include "varnel/cmac.h"

namespace {

using namespace tamzel::prov;

// Runs CMAC by wrapping a CMAC_CTX and adding cipher selection by parameter. A named cipher waits
// in the holder until a key arrives; set_key then gives both to CMAC_setup and empties the holder.
// From there update and final work on the CMAC state alone, and the output size is read back from
// the cipher inside it. A cipher and key must therefore be in place before final can succeed.
struct CmacCtx {
    VARL_PROV_CONTEXT* provctx;
    CMAC_CTX* cmac;
    PROV_CIPHER_HOLDER cipher;
};

// cmac_new also calls this on a half-built context, whose cmac is null and whose holder is still
// zeroed.
void cmac_free(void* vctx) {
    auto* c = static_cast<CmacCtx*>(vctx);
    if (!c) return;
    CMAC_CTX_destroy(c->cmac);
    varl_prov_cipher_holder_clear(&c->cipher);
    VARL_free(c);
}

void* cmac_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<CmacCtx*>(VARL_zalloc(sizeof(CmacCtx)));
    if (!c) return nullptr;
    if (!(c->cmac = CMAC_CTX_new())) {
        cmac_free(c);
        return nullptr;
    }
    c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}

void* cmac_dup(void* vsrc) {
    if (!varl_prov_available()) return nullptr;
    auto* src = static_cast<CmacCtx*>(vsrc);
    auto* c = static_cast<CmacCtx*>(cmac_new(src->provctx));
    // Both parts are copied, because a cipher that was loaded but not yet keyed exists only in the
    // holder. If cmac_new failed, c is null and is returned as it is.
    if (c && (!CMAC_CTX_duplicate_into(c->cmac, src->cmac) || !varl_prov_cipher_holder_copy(&c->cipher, &src->cipher))) {
        cmac_free(c);
        return nullptr;
    }
    return c;
}

// The CMAC state keeps its own reference to the cipher: the holder empties.
int set_key(CmacCtx* c, const unsigned char* key, size_t len) {
    const int r = CMAC_setup(c->cmac, key, len, varl_prov_cipher_holder_cipher(&c->cipher),
                             varl_prov_cipher_holder_engine(&c->cipher));
    // Cleared whether or not the setup worked, so after a failure the cipher has to be named
    // again.
    varl_prov_cipher_holder_clear(&c->cipher);
    return r;
}

int cmac_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* c = static_cast<CmacCtx*>(vctx);
    if (!params) return 1;
    // The cipher has to be loaded before the key is handled, since set_key takes it from the
    // holder. A call that names a cipher but no key just leaves it waiting there.
    if (!varl_prov_cipher_holder_load(&c->cipher, params, varl_prov_ctx_library_context(c->provctx))) return 0;
    const VARL_PARAM* p = nullptr;
    if (!octets_param(params, "key", &p)) return 0;
    return !p || set_key(c, static_cast<const unsigned char*>(p->data), p->data_size);
}

// If both the parameters and the argument carry a key, CMAC_setup runs twice and the argument's
// key is the last one applied.
int cmac_init(void* vctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    auto* c = static_cast<CmacCtx*>(vctx);
    if (!varl_prov_available() || !cmac_set_ctx_params(c, params)) return 0;
    if (key) return set_key(c, key, keylen);
    // With no key argument, all-null arguments ask the CMAC state to start over with the key and
    // cipher it already has.
    return CMAC_setup(c->cmac, nullptr, 0, nullptr, nullptr);
}

int cmac_update(void* vctx, const unsigned char* data, size_t len) {
    return CMAC_absorb(static_cast<CmacCtx*>(vctx)->cmac, data, len);
}

// Gives the cipher's block size, which is also the MAC size (16 for AES), or 0 while no cipher is
// set.
size_t block_of(CmacCtx* c) {
    EVP_CIPHER_CTX* cctx = CMAC_CTX_cipher_context(c->cmac);
    const int b = EVP_CIPHER_CTX_cipher_of(cctx) ? EVP_CIPHER_CTX_block_size_of(cctx) : 0;
    return b > 0 ? static_cast<size_t>(b) : 0;
}

int cmac_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    auto* c = static_cast<CmacCtx*>(vctx);
    const size_t b = block_of(c);
    // A block size of 0 means there is no cipher yet, so final fails instead of reporting an empty
    // MAC.
    if (!varl_prov_available() || b == 0 || !out_fits(outsize, b)) return 0;
    return CMAC_finish(c->cmac, out, outl);
}

int cmac_get_ctx_params(void* vctx, VARL_PARAM* params) {
    const size_t b = block_of(static_cast<CmacCtx*>(vctx));
    return write_sizes(params, b, b);
}

constexpr VARL_PARAM kGettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"block-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// "cipher" and "properties" are not looked up by name in this file; varl_prov_cipher_holder_load
// receives the whole parameter list.
constexpr VARL_PARAM kSettable[] = {
    {"cipher", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* cmac_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* cmac_settable(void*, void*) { return kSettable; }

}  // namespace

// The zero entry marks the end of the table, so new slots go above it.
extern "C" const VARL_DISPATCH_ENTRY varl_cmac_functions[] = {
    {kMacNewCtx, VARL_MAC_FN(&cmac_new)},
    {kMacDupCtx, VARL_MAC_FN(&cmac_dup)},
    {kMacFreeCtx, VARL_MAC_FN(&cmac_free)},
    {kMacInit, VARL_MAC_FN(&cmac_init)},
    {kMacUpdate, VARL_MAC_FN(&cmac_update)},
    {kMacFinal, VARL_MAC_FN(&cmac_final)},
    {kMacGetCtxParams, VARL_MAC_FN(&cmac_get_ctx_params)},
    {kMacSetCtxParams, VARL_MAC_FN(&cmac_set_ctx_params)},
    {kMacGettableCtxParams, VARL_MAC_FN(&cmac_gettable)},
    {kMacSettableCtxParams, VARL_MAC_FN(&cmac_settable)},
    {0, nullptr},
};
