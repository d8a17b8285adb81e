// The "NULL" cipher: output is input. Decrypting with a TLS MAC size set,
// the MAC at the end of each record is split off for "tls-mac".
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"
#include "internal/prov_tables.h"

namespace {

using namespace tamzel::prov;

// Copies input to output behind the provider's cipher interface, with no key, IV or buffered data.
// The direction set by an init and the MAC size set as a parameter meet in null_cipher, which on
// decryption shortens the record and remembers where its MAC lies. A caller therefore sets the
// size, runs the update and then asks for "tls-mac", while the input buffer is still alive, since
// the context holds a pointer and no copy.
struct NullCtx {
    int enc;
    size_t tlsmacsize;
    const unsigned char* tlsmac;  // into the caller's last input
};

void* null_newctx(void*) {
    if (!varl_prov_available()) return nullptr;
    return VARL_zalloc(sizeof(NullCtx));
}

void null_freectx(void* vctx) { VARL_free(vctx); }

// A duplicate is a fresh context: nothing of the source is kept.
void* null_dupctx(void* vctx) { return null_newctx(vctx); }

// Key, IV and parameters are ignored in both directions. A MAC size has to come through
// null_set_ctx_params, and it outlasts a new init.
int null_einit(void* vctx, const unsigned char*, size_t, const unsigned char*, size_t, const VARL_PARAM*) {
    if (!varl_prov_available()) return 0;
    static_cast<NullCtx*>(vctx)->enc = 1;
    return 1;
}

int null_dinit(void* vctx, const unsigned char*, size_t, const unsigned char*, size_t, const VARL_PARAM*) {
    if (!varl_prov_available()) return 0;
    static_cast<NullCtx*>(vctx)->enc = 0;
    return 1;
}

int null_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                size_t inl) {
    auto* ctx = static_cast<NullCtx*>(vctx);
    if (!varl_prov_available()) return 0;
    if (!ctx->enc && ctx->tlsmacsize > 0) {
        // A record shorter than its MAC would make the subtractions below wrap round.
        if (inl < ctx->tlsmacsize) return 0;
        // With 100 bytes in and a MAC size of 16, the MAC starts at in + 84 and 84 bytes are
        // copied out.
        ctx->tlsmac = in + inl - ctx->tlsmacsize;
        inl -= ctx->tlsmacsize;
    }
    // Tested after the MAC is taken off, so out needs room for the payload alone.
    if (outsize < inl) return 0;
    // In place there is nothing to move, and memcpy must not be given overlapping buffers.
    if (in != out) std::memcpy(out, in, inl);
    *outl = inl;
    return 1;
}

int null_final(void*, unsigned char*, size_t* outl, size_t) {
    if (!varl_prov_available()) return 0;
    *outl = 0;
    return 1;
}

// No mode, flags, key bits or IV bits; the block is 8 bits, so data of any length is whole blocks.
int null_get_params(VARL_PARAM* params) { return varl_cipher_generic_get_params(params, 0, 0, 0, 8, 0); }

int null_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* ctx = static_cast<NullCtx*>(vctx);
    VARL_PARAM* p;
    bool ok = true;
    if ((p = VARL_PARAM_find(params, "ivlen"))) ok = ok && VARL_PARAM_write_size(p, 0);
    if ((p = VARL_PARAM_find(params, "keylen"))) ok = ok && VARL_PARAM_write_size(p, 0);
    if ((p = VARL_PARAM_find(params, "tls-mac")))
        ok = ok && VARL_PARAM_write_octet_ref(p, ctx->tlsmac, ctx->tlsmacsize);
    if (!ok) {
        VARL_RAISE_AS("null_get_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int null_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<NullCtx*>(vctx);
    // A null list and a list without "tls-mac-size" both succeed and leave the size as it was.
    const VARL_PARAM* p = params ? VARL_PARAM_find_const(params, "tls-mac-size") : nullptr;
    if (p && !VARL_PARAM_read_size(p, &ctx->tlsmacsize)) {
        VARL_RAISE_AS("null_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

const VARL_PARAM kNullReadable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"ivlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"tls-mac", VARL_PARAM_OCTET_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM kNullWritable[] = {
    {"tls-mac-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* null_readable(void*, void*) { return kNullReadable; }
const VARL_PARAM* null_writable(void*, void*) { return kNullWritable; }

}  // namespace

// The table stores one function pointer type, so a slot must be cast back to the function's real
// type before it is called.
#define FN(f) reinterpret_cast<void (*)(void)>(f)
extern "C" const VARL_DISPATCH_ENTRY varl_null_functions[] = {
    {kCipherNewCtx, FN(&null_newctx)},
    {kCipherEncryptInit, FN(&null_einit)},
    {kCipherDecryptInit, FN(&null_dinit)},
    {kCipherUpdate, FN(&null_cipher)},
    {kCipherFinal, FN(&null_final)},
    {kCipherOneShot, FN(&null_cipher)},
    {kCipherFreeCtx, FN(&null_freectx)},
    {kCipherDupCtx, FN(&null_dupctx)},
    {kCipherGetParams, FN(&null_get_params)},
    {kCipherGetCtxParams, FN(&null_get_ctx_params)},
    {kCipherSetCtxParams, FN(&null_set_ctx_params)},
    {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},
    {kCipherGettableCtxParams, FN(&null_readable)},
    {kCipherSettableCtxParams, FN(&null_writable)},
    {0, nullptr},
};
