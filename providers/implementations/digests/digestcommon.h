// The shape every fixed-output provider digest shares: a core state record
// zero-allocated per context, the core's begin, absorb and finish, and the
// common parameter reader.
#ifndef TAMZEL_PROVIDERS_DIGESTCOMMON_H
#define TAMZEL_PROVIDERS_DIGESTCOMMON_H

#include <stddef.h>

#include <cstring>
#include <type_traits>

#include "internal/direct_entries.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/sha.h"
#include "internal/wiped.h"
#include "varnel/crypto.h"

extern "C" {
int varl_digest_default_get_params(VARL_PARAM* params, size_t blksz, size_t size, unsigned long flags);
const VARL_PARAM* varl_digest_default_gettable_params(void* provctx);
}

#define VARL_DIGEST_FLAG_XOF 0x1
#define VARL_DIGEST_FLAG_ALGID_ABSENT 0x2

namespace tamzel::prov {

// Digest dispatch ids.
enum : unsigned {
    kDigestNewCtx = 1,
    kDigestInit = 2,
    kDigestUpdate = 3,
    kDigestFinal = 4,
    kDigestOneShot = 5,
    kDigestFreeCtx = 6,
    kDigestDupCtx = 7,
    kDigestGetParams = 8,
    kDigestSetCtxParams = 9,
    kDigestGetCtxParams = 10,
    kDigestGettableParams = 11,
    kDigestSettableCtxParams = 12,
    kDigestGettableCtxParams = 13,
};

// States whose begin functions clear every byte before setting the start.
template <class State>
inline constexpr bool kBeginClears = false;
template <>
inline constexpr bool kBeginClears<SHA1_STATE> = true;
template <>
inline constexpr bool kBeginClears<SHA256_STATE> = true;

template <class State, int (*Begin)(State*), int (*Absorb)(State*, const void*, size_t),
          int (*Finish)(unsigned char*, State*), size_t Block, size_t Size, unsigned long Flags>
struct Digest {
    static void* newctx(void*) { return varl_prov_available() ? VARL_zalloc(sizeof(State)) : nullptr; }
    // A context restarted in place holds what a new one would (the SHA-1
    // and SHA-256 begins clear their whole state themselves).
    static int init(void* ctx, const VARL_PARAM*) {
        if (!varl_prov_available()) return 0;
        if constexpr (!kBeginClears<State>) tamzel::wipe_in_pieces(ctx, sizeof(State));
        return Begin(static_cast<State*>(ctx));
    }
    static int update(void* ctx, const unsigned char* data, size_t len) {
        return Absorb(static_cast<State*>(ctx), data, len);
    }
    static int final(void* ctx, unsigned char* out, size_t* outl, size_t outsz) {
        if (!varl_prov_available() || outsz < Size) return 0;
        if (!Finish(out, static_cast<State*>(ctx))) return 0;
        *outl = Size;
        return 1;
    }
    static void freectx(void* ctx) { VARL_clear_free(ctx, sizeof(State)); }
    static void* dupctx(void* ctx) {
        if (!varl_prov_available()) return nullptr;
        void* copy = VARL_malloc(sizeof(State));
        if (copy) *static_cast<State*>(copy) = *static_cast<const State*>(ctx);
        return copy;
    }
    static void copy_into(void* to, const void* from) {
        if constexpr (std::is_same_v<State, SHA256_STATE>)
            varl_sha256_copy(static_cast<State*>(to), static_cast<const State*>(from));
        else
            *static_cast<State*>(to) = *static_cast<const State*>(from);
    }
    // HMAC's outer step; the inner digest is a secret intermediate.
    static int hmac_tail(void* work, const void* outer, unsigned char* out) {  // CT: nothing
        if (!varl_prov_available()) return 0;
        auto* w = static_cast<State*>(work);
        if constexpr (std::is_same_v<State, SHA256_STATE>) {
            const int r = varl_sha256_hmac_tail(w, static_cast<const SHA256_STATE*>(outer), out);
            if (r >= 0) return r;
        }
        unsigned char inner[Size];
        const bool ok = Finish(inner, w);
        *w = *static_cast<const State*>(outer);
        const bool done = ok && Absorb(w, inner, Size) && Finish(out, w);
        tamzel::wipe_now(inner, sizeof inner);
        return done;
    }
    static int get_params(VARL_PARAM* params) { return varl_digest_default_get_params(params, Block, Size, Flags); }
};

// "ssl3-ms" of the digests with an SSLv3 master-secret step: a record of
// another type, or none, leaves the hash alone.
template <class D, class State, int (*Control)(State*, int, size_t, const void*)>
struct Ssl3MasterSecret {
    static int init(void* ctx, const VARL_PARAM* params) { return D::init(ctx, params) && set_ctx_params(ctx, params); }
    static int set_ctx_params(void* ctx, const VARL_PARAM* params) {
        if (!ctx) return 0;
        const VARL_PARAM* p = VARL_PARAM_find_const(params, "ssl3-ms");
        if (!p || p->data_type != VARL_PARAM_OCTET_STRING) return 1;
        return Control(static_cast<State*>(ctx), VARL_SHA_CTRL_SSL3_MS, p->data_size, p->data);
    }
    static const VARL_PARAM* settable_ctx_params(void*, void*) { return kSettable; }
    static constexpr VARL_PARAM kSettable[] = {
        {"ssl3-ms", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
};

}  // namespace tamzel::prov

#define VARL_DIGEST_FN(f) reinterpret_cast<void (*)(void)>(f)
#define VARL_DIGEST_ENTRIES(D)                                                         \
    {tamzel::prov::kDigestNewCtx, VARL_DIGEST_FN(&D::newctx)},                         \
        {tamzel::prov::kDigestInit, VARL_DIGEST_FN(&D::init)},                         \
        {tamzel::prov::kDigestUpdate, VARL_DIGEST_FN(&D::update)},                     \
        {tamzel::prov::kDigestFinal, VARL_DIGEST_FN(&D::final)},                       \
        {tamzel::prov::kDigestFreeCtx, VARL_DIGEST_FN(&D::freectx)},                   \
        {tamzel::prov::kDigestDupCtx, VARL_DIGEST_FN(&D::dupctx)},                     \
        {tamzel::prov::kDigestGetParams, VARL_DIGEST_FN(&D::get_params)},              \
        {tamzel::direct::kDigestCopyInto, VARL_DIGEST_FN(&D::copy_into)},              \
        {tamzel::direct::kDigestHmacTail, VARL_DIGEST_FN(&D::hmac_tail)},              \
    {                                                                                  \
        tamzel::prov::kDigestGettableParams, VARL_DIGEST_FN(&varl_digest_default_gettable_params) \
    }

// A digest with an SSLv3 master-secret step: init applies "ssl3-ms" too.
// Entries that come first win, so these stand before the shared ones.
#define VARL_DIGEST_SSL3_ENTRIES(D, S)                                                     \
    {tamzel::prov::kDigestInit, VARL_DIGEST_FN(&S::init)},                                 \
        {tamzel::prov::kDigestSetCtxParams, VARL_DIGEST_FN(&S::set_ctx_params)},           \
        {tamzel::prov::kDigestSettableCtxParams, VARL_DIGEST_FN(&S::settable_ctx_params)}, VARL_DIGEST_ENTRIES(D)

#endif
