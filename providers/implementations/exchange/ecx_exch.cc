// The "X25519" and "X448" key exchanges (RFC 7748 section 6).
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"
#include "providers/implementations/exchange/exch_local.h"
#include "varnel/provider.h"

using namespace tamzel::exch;

namespace tamzel::ec {
// The EC code's declassification hook (internal/ec_key_impl.h).
void declassify(const void* p, size_t n);
}  // namespace tamzel::ec

namespace {

// Runs X25519 and X448 through one set of functions that differ only in the key length stored in
// the context. ecx_newctx fixes that length when the context is made, and bind then accepts only
// keys of the same length, for our own key and for the peer alike. The two may be set in either
// order, but ecx_derive needs both. The context owns a reference on each key it holds, and
// ecx_freectx gives them back.
struct ECX_EXCH_CONTEXT {
    size_t keylen;
    ECX_KEY* key;
    ECX_KEY* peerkey;
};

// The length is a template argument because the dispatch signature has no room for it; each table
// gets its own instance.
template <size_t Len>
void* ecx_newctx(void*) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<ECX_EXCH_CONTEXT*>(VARL_zalloc(sizeof(ECX_EXCH_CONTEXT)));
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->keylen = Len;
    return ctx;
}

// Init and set peer: a key of the context's length.
bool bind(ECX_EXCH_CONTEXT* ctx, ECX_KEY* key, ECX_KEY** slot) {
    // The null test on ctx comes first, since the callers pass a null slot along with a null
    // context. On failure the slot keeps its old key, and retaining before the release makes it
    // harmless to bind the same key twice.
    if (ctx == nullptr || key == nullptr || key->keylen != ctx->keylen || !varl_ecx_key_retain(key)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return false;
    }
    varl_ecx_key_release(*slot);
    *slot = key;
    return true;
}

int ecx_init(void* vctx, void* vkey, const VARL_PARAM*) {
    auto* ctx = static_cast<ECX_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available()) return 0;
    // The slot address is formed only for a non-null context; bind refuses the null case before it
    // touches the slot.
    return bind(ctx, static_cast<ECX_KEY*>(vkey), ctx != nullptr ? &ctx->key : nullptr) ? 1 : 0;
}

int ecx_set_peer(void* vctx, void* vkey) {
    auto* ctx = static_cast<ECX_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available()) return 0;
    return bind(ctx, static_cast<ECX_KEY*>(vkey), ctx != nullptr ? &ctx->peerkey : nullptr) ? 1 : 0;
}

int ecx_derive(void* vctx, unsigned char* out, size_t* outlen, size_t outsize) {
    auto* ctx = static_cast<ECX_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    // Only our own key needs a private half; from the peer just the public key is read. This check
    // precedes the size query, so asking for the length also fails until both keys are set.
    if (ctx->key == nullptr || ctx->key->privkey == nullptr || ctx->peerkey == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    if (ctx->keylen != X25519_KEYLEN && ctx->keylen != X448_KEYLEN) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    if (out == nullptr) {
        *outlen = ctx->keylen;
        return 1;
    }
    // The secret is not truncated to fit: X25519 needs 32 bytes and X448 needs 56. In a larger
    // buffer only that many are written and reported.
    if (outsize < ctx->keylen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // RFC 7748 6.1: an all-zero result (a peer of small order) is refused.
    const int ok = ctx->keylen == X25519_KEYLEN
                       ? varl_x25519_compute(out, ctx->key->privkey, ctx->peerkey->pubkey)
                       : varl_x448_compute(out, ctx->key->privkey, ctx->peerkey->pubkey);
    // The result was computed from the private key, so it is declassified before the branch below
    // depends on it.
    tamzel::ec::declassify(&ok, sizeof ok);  // whether the value is zero is public
    if (!ok) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION);
        return 0;
    }
    *outlen = ctx->keylen;
    return 1;
}

void ecx_freectx(void* vctx) {
    auto* ctx = static_cast<ECX_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    varl_ecx_key_release(ctx->key);
    varl_ecx_key_release(ctx->peerkey);
    VARL_free(ctx);
}

void* ecx_dupctx(void* vctx) {
    const auto* src = static_cast<const ECX_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<ECX_EXCH_CONTEXT*>(VARL_zalloc(sizeof(ECX_EXCH_CONTEXT)));
    if (dst == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    dst->keylen = src->keylen;
    if ((src->key != nullptr && !varl_ecx_key_retain(src->key)) ||
        (src->peerkey != nullptr && !varl_ecx_key_retain(src->peerkey))) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        VARL_free(dst);
        return nullptr;
    }
    // The copy shares the key objects with src; the references taken above now belong to dst and
    // are released by its own ecx_freectx.
    dst->key = src->key;
    dst->peerkey = src->peerkey;
    return dst;
}

}  // namespace

// Only the kNewCtx entry depends on the length. The table offers no parameter functions, and
// ecx_init ignores the params it is given.
#define ECX_EXCH_ENTRIES(len)                                                                                 \
    VARL_EXCH_ENTRY(kNewCtx, &ecx_newctx<len>), VARL_EXCH_ENTRY(kInit, &ecx_init),                             \
        VARL_EXCH_ENTRY(kDerive, &ecx_derive), VARL_EXCH_ENTRY(kSetPeer, &ecx_set_peer),                       \
        VARL_EXCH_ENTRY(kFreeCtx, &ecx_freectx), VARL_EXCH_ENTRY(kDupCtx, &ecx_dupctx), {0, nullptr}

extern "C" {
const VARL_DISPATCH_ENTRY varl_x25519_keyexch_functions[] = {ECX_EXCH_ENTRIES(X25519_KEYLEN)};
const VARL_DISPATCH_ENTRY varl_x448_keyexch_functions[] = {ECX_EXCH_ENTRIES(X448_KEYLEN)};
}

#undef ECX_EXCH_ENTRIES
