// The "DH" key exchange: the shared secret of PKCS #3 / X9.42 keys, plain
// (left-padded to the prime's length or without leading zeros) or through
// the X9.42 DER-based KDF (RFC 2631).
#include <cstring>

#include "internal/dh.h"
#include "internal/err.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_tables.h"
#include "providers/implementations/exchange/exch_local.h"
#include "varnel/dh.h"
#include "varnel/provider.h"

using namespace tamzel::exch;

namespace {

// Diffie-Hellman derivation behind a dispatch table, with a context that holds references to the
// own key and the peer key plus the KDF settings. dh_init stores the own key, dh_set_peer then
// checks the peer against it, and dh_derive needs both to produce a secret. Parameters can arrive
// with dh_init or separately, and they choose between the raw secret and the KDF output. In both
// modes a null output buffer asks for the length only.
constexpr int kKdfNone = 0;
constexpr int kKdfX942 = 1;
constexpr char kX942Name[] = "X942KDF-ASN1";

// Owns one reference to each key, the cek_alg string and whatever kdf holds. A new pointer member
// needs care in both dh_freectx and dh_dupctx.
struct DH_EXCH_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    DH* dh;
    DH* peer;
    // Affects the plain mode only; the KDF path pads regardless.
    unsigned int pad : 1;
    int kdf_type;
    KdfSettings kdf;
    char* cek_alg;
};

void* dh_newctx(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<DH_EXCH_CONTEXT*>(VARL_zalloc(sizeof(DH_EXCH_CONTEXT)));
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->libctx = libctx_of(provctx);
    ctx->kdf_type = kKdfNone;
    return ctx;
}

// Declared ahead because dh_init applies its parameters through it.
int dh_set_ctx_params(void* vctx, const VARL_PARAM* params);

// Sets the own key and returns to plain mode before applying params. The peer, pad, cek_alg and
// the other KDF settings from earlier use stay. When the parameters or the security check fail,
// the result is 0 but the new key is already in the context.
int dh_init(void* vctx, void* vdh, const VARL_PARAM* params) {
    auto* ctx = static_cast<DH_EXCH_CONTEXT*>(vctx);
    auto* dh = static_cast<DH*>(vdh);
    // The reference is taken as the last condition, so no earlier failure has to give it back, and
    // before the old key is released, so passing the same key again works.
    if (!varl_prov_available() || ctx == nullptr || dh == nullptr || !DH_retain(dh)) return 0;
    DH_release(ctx->dh);
    ctx->dh = dh;
    ctx->kdf_type = kKdfNone;
    return dh_set_ctx_params(ctx, params) && varl_dh_key_security_ok(ctx->libctx, dh);
}

// Needs dh_init first: without an own key there is no group to compare with, and this reports
// mismatching parameters. A peer that fails a check leaves the previous one in place.
int dh_set_peer(void* vctx, void* vpeer) {
    auto* ctx = static_cast<DH_EXCH_CONTEXT*>(vctx);
    auto* peer = static_cast<DH*>(vpeer);
    if (!varl_prov_available() || ctx == nullptr || peer == nullptr) return 0;
    if (ctx->dh == nullptr ||
        !varl_ffc_params_same_group(varl_dh_peek_ffc_params(ctx->dh), varl_dh_peek_ffc_params(peer), 1)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
        return 0;
    }
    // The peer's value itself: in range and in the subgroup.
    const BIGNUM* pub = DH_peek_pub(peer);
    if (pub == nullptr || !varl_dh_check_peer_value(ctx->dh, pub)) return 0;
    if (!DH_retain(peer)) return 0;
    DH_release(ctx->peer);
    ctx->peer = peer;
    return 1;
}

// The shared secret of the prime's length into out (size checked).
int plain_derive(DH_EXCH_CONTEXT* ctx, unsigned char* out, size_t* outlen, size_t outsize, bool pad) {
    // Checked before the length query, so even asking for the size needs both keys here.
    if (ctx->dh == nullptr || ctx->peer == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const int size = DH_query_size(ctx->dh);
    if (size <= 0) return 0;
    if (out == nullptr) {
        *outlen = static_cast<size_t>(size);
        return 1;
    }
    // The full prime length is required even without padding, because the shorter length is known
    // only after deriving. With a 256-byte prime and a secret that has one leading zero byte, the
    // unpadded result is 255 bytes, yet a 255-byte buffer is refused.
    if (outsize < static_cast<size_t>(size)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const BIGNUM* pub = DH_peek_pub(ctx->peer);
    const int r = pad ? DH_derive_secret_padded(out, pub, ctx->dh) : DH_derive_secret(out, pub, ctx->dh);
    if (r <= 0) return 0;
    *outlen = static_cast<size_t>(r);
    return 1;
}

// Plain mode passes straight to plain_derive. In KDF mode the padded secret goes into a temporary
// buffer and the KDF writes exactly kdf.outlen bytes; *outlen is set only once that has worked.
int dh_derive(void* vctx, unsigned char* out, size_t* outlen, size_t outsize) {
    auto* ctx = static_cast<DH_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    if (ctx->kdf_type == kKdfNone) return plain_derive(ctx, out, outlen, outsize, ctx->pad != 0);
    // The KDF length is a setting, so this query is answered without looking at the keys.
    if (out == nullptr) {
        *outlen = ctx->kdf.outlen;
        return 1;
    }
    if (outsize < ctx->kdf.outlen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (ctx->dh == nullptr || ctx->peer == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    const int size = DH_query_size(ctx->dh);
    if (size <= 0) return 0;
    SecretBuffer z(static_cast<size_t>(size));
    if (z.p == nullptr) return 0;
    size_t zlen = 0;
    // Padding is forced whatever ctx->pad says: X9.42 keeps the leading zeros of the secret, and
    // dropping them would give the two sides different KDF input.
    if (!plain_derive(ctx, z.p, &zlen, z.n, true)) return 0;
    if (!varl_dh_derive_x942_asn1(out, ctx->kdf.outlen, z.p, zlen, ctx->cek_alg, ctx->kdf.ukm, ctx->kdf.ukmlen,
                                  ctx->kdf.md, ctx->libctx, nullptr))
        return 0;
    *outlen = ctx->kdf.outlen;
    return 1;
}

// Also cleans up half-filled copies for dh_dupctx, so each member may still be null.
void dh_freectx(void* vctx) {
    auto* ctx = static_cast<DH_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    VARL_free(ctx->cek_alg);
    DH_release(ctx->dh);
    DH_release(ctx->peer);
    // VARL_free runs no destructors, so the settings are cleared by hand first.
    ctx->kdf.clear();
    VARL_free(ctx);
}

void* dh_dupctx(void* vctx) {
    const auto* src = static_cast<const DH_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<DH_EXCH_CONTEXT*>(VARL_zalloc(sizeof(DH_EXCH_CONTEXT)));
    if (dst == nullptr) return nullptr;
    *dst = *src;
    // After the flat copy these pointers still belong to src. They are cleared before the first
    // step that can fail, or dh_freectx on dst would release the source's keys and string.
    dst->dh = nullptr;
    dst->peer = nullptr;
    dst->cek_alg = nullptr;
    dst->kdf = KdfSettings{};
    bool ok = dst->kdf.copy_from(src->kdf);
    // Each pointer is stored only after its reference was taken, and the first failure skips the
    // rest, so dst never holds anything it does not own.
    if (ok && src->dh != nullptr) ok = DH_retain(src->dh) && (dst->dh = src->dh) != nullptr;
    if (ok && src->peer != nullptr) ok = DH_retain(src->peer) && (dst->peer = src->peer) != nullptr;
    if (ok && src->cek_alg != nullptr) ok = (dst->cek_alg = VARL_strdup(src->cek_alg)) != nullptr;
    if (!ok) {
        dh_freectx(dst);
        return nullptr;
    }
    return dst;
}

// Applies the settings in turn and stops at the first bad one; those already applied stay changed.
// Null params count as nothing to do.
int dh_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<DH_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    if (params == nullptr) return 1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "kdf-type");
    if (p != nullptr) {
        char name[80] = {0};
        if (!read_name(p, name, sizeof name)) return 0;
        // An empty name switches the KDF off. Otherwise only the exact spelling of kX942Name is
        // accepted, and other names fail without changing the mode.
        if (name[0] == '\0')
            ctx->kdf_type = kKdfNone;
        else if (std::strcmp(name, kX942Name) == 0)
            ctx->kdf_type = kKdfX942;
        else
            return 0;
    }
    if (!ctx->kdf.apply(ctx->libctx, params)) return 0;
    if ((p = VARL_PARAM_find_const(params, "pad")) != nullptr) {
        // Any numeric type: nonzero sets the flag.
        long pad = 0;
        unsigned long upad = 0;
        // The signed read comes first; a value too large for a long can still be read as unsigned.
        if (VARL_PARAM_read_long(p, &pad))
            ctx->pad = pad != 0 ? 1 : 0;
        else if (VARL_PARAM_read_ulong(p, &upad))
            ctx->pad = upad != 0 ? 1 : 0;
        else
            return 0;
    }
    if ((p = VARL_PARAM_find_const(params, "cekalg")) != nullptr) {
        char name[80] = {0};
        // Missing or empty data skips the read and leaves name empty, which clears the setting.
        // The read happens before the old string is freed, so an unreadable value keeps the old
        // one.
        if (p->data != nullptr && p->data_size != 0 && !read_name(p, name, sizeof name)) return 0;
        VARL_free(ctx->cek_alg);
        ctx->cek_alg = nullptr;
        if (name[0] != '\0' && (ctx->cek_alg = VARL_strdup(name)) == nullptr) return 0;
    }
    return 1;
}

constexpr VARL_PARAM kSettable[] = {
    {"pad", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {"kdf-type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest-props", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"kdf-ukm", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"cekalg", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// Shorter than the settable list: "pad" and "kdf-digest-props" can be set but are not offered for
// reading.
constexpr VARL_PARAM kGettable[] = {
    {"kdf-type", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"kdf-outlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"kdf-ukm", VARL_PARAM_OCTET_PTR, nullptr, 0, 0},
    {"cekalg", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VARL_PARAM* dh_settable_ctx_params(void*, void*) { return kSettable; }
const VARL_PARAM* dh_gettable_ctx_params(void*, void*) { return kGettable; }

// Fills in the parameters the caller asked for. Plain mode and an unset cek_alg are reported as
// empty strings, the same values that dh_set_ctx_params takes to clear them.
int dh_get_ctx_params(void* vctx, VARL_PARAM* params) {
    const auto* ctx = static_cast<const DH_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "kdf-type");
    if (p != nullptr && !VARL_PARAM_write_utf8_string(p, ctx->kdf_type == kKdfX942 ? kX942Name : "")) return 0;
    if (!ctx->kdf.report(params)) return 0;
    if ((p = VARL_PARAM_find(params, "cekalg")) != nullptr &&
        !VARL_PARAM_write_utf8_string(p, ctx->cek_alg != nullptr ? ctx->cek_alg : ""))
        return 0;
    return 1;
}

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_dh_keyexch_functions[] = {
    VARL_EXCH_ENTRY(kNewCtx, &dh_newctx),
    VARL_EXCH_ENTRY(kInit, &dh_init),
    VARL_EXCH_ENTRY(kDerive, &dh_derive),
    VARL_EXCH_ENTRY(kSetPeer, &dh_set_peer),
    VARL_EXCH_ENTRY(kFreeCtx, &dh_freectx),
    VARL_EXCH_ENTRY(kDupCtx, &dh_dupctx),
    VARL_EXCH_ENTRY(kSetCtxParams, &dh_set_ctx_params),
    VARL_EXCH_ENTRY(kSettableCtxParams, &dh_settable_ctx_params),
    VARL_EXCH_ENTRY(kGetCtxParams, &dh_get_ctx_params),
    VARL_EXCH_ENTRY(kGettableCtxParams, &dh_gettable_ctx_params),
    {0, nullptr},
};
