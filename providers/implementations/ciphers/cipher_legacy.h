// What the legacy provider's cipher families share: a family context is the
// generic record followed by the family's key schedule `ks` (and fields of
// its own); the hw mode functions below find the schedule there.
#ifndef TAMZEL_PROVIDERS_CIPHER_LEGACY_H
#define TAMZEL_PROVIDERS_CIPHER_LEGACY_H

#include <cstring>
#include <type_traits>

#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"

namespace tamzel::prov::legacy {

template <class Ctx>
Ctx* family(VARL_CIPHER_GENERIC_CTX* c) {
    return reinterpret_cast<Ctx*>(c);
}

// A key length handed to a core that takes an int: cut to what it reads.
inline int clamp_length(size_t len, size_t most) { return static_cast<int>(len < most ? len : most); }

// The cores are handed at most 2^30 bytes per call.
inline constexpr size_t kChunk = size_t{1} << 30;

template <class Ctx, auto Ecb>
int ecb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* ks = &family<Ctx>(c)->ks;
    const size_t bl = c->blocksize;
    for (size_t i = 0; bl <= len - i; i += bl) Ecb(in + i, out + i, ks, static_cast<int>(c->enc));
    return 1;
}

template <class Ctx, auto Cbc>
int cbc(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* ks = &family<Ctx>(c)->ks;
    for (size_t n; len > 0; in += n, out += n, len -= n) {
        n = len < kChunk ? len : kChunk;
        Cbc(in, out, n, ks, c->iv, static_cast<int>(c->enc));
    }
    return 1;
}

template <class Ctx, auto Ofb>
int ofb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* ks = &family<Ctx>(c)->ks;
    int num = static_cast<int>(c->num);
    for (size_t n; len > 0; in += n, out += n, len -= n) {
        n = len < kChunk ? len : kChunk;
        Ofb(in, out, n, ks, c->iv, &num);
    }
    c->num = static_cast<unsigned int>(num);
    return 1;
}

template <class Ctx, auto Cfb>
int cfb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* ks = &family<Ctx>(c)->ks;
    int num = static_cast<int>(c->num);
    for (size_t n; len > 0; in += n, out += n, len -= n) {
        n = len < kChunk ? len : kChunk;
        Cfb(in, out, n, ks, c->iv, &num, static_cast<int>(c->enc));
    }
    c->num = static_cast<unsigned int>(num);
    return 1;
}

// Sizes in bits, mode and capability flags of one algorithm.
struct Shape {
    size_t kbits, blkbits, ivbits;
    unsigned int mode;
    uint64_t flags;
};

inline constexpr uint64_t kVarKey = VARL_CIPHER_FLAG_VARIABLE_LENGTH;

// The context of a family with nothing but its schedule S.
template <class S>
struct SchedCtx {
    VARL_CIPHER_GENERIC_CTX base;
    S ks;
};

// A family without fields of its own to start.
template <class C, bool PassProvider>
struct FamilyBase {
    using Ctx = C;
    static constexpr bool kPassProvider = PassProvider;
    static void start(Ctx*, Shape) {}
};

/* F names the family: F::Ctx its context, F::kPassProvider whether new hands
 * the provider context to the set-up, F::start(ctx, shape) its own fields
 * after the set-up, F::dup_failed() the record of a failed duplicate; Hw
 * points at its hw table. */
// The generic slots of a hw table, or of a longer table that begins with them.
template <class T>
const VARL_CIPHER_HW_TABLE* generic_hw(const T* t) {
    if constexpr (std::is_same_v<T, VARL_CIPHER_HW_TABLE>)
        return t;
    else
        return &t->base;
}

template <class F, Shape S, auto Hw>
struct Alg {
    static void* newctx(void* provctx) {
        if (!varl_prov_available()) return nullptr;
        auto* ctx = static_cast<typename F::Ctx*>(VARL_zalloc(sizeof(typename F::Ctx)));
        if (!ctx) return nullptr;
        varl_cipher_generic_setup(&ctx->base, S.kbits, S.blkbits, S.ivbits, S.mode, S.flags, generic_hw(Hw),
                                  F::kPassProvider ? provctx : nullptr);
        F::start(ctx, S);
        return ctx;
    }
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, S.mode, S.flags, S.kbits, S.blkbits, S.ivbits);
    }
};

// The ECB, CBC, OFB and CFB hw tables of a family, over one key set-up.
template <class Ctx, auto Init, auto EcbFn, auto CbcFn, auto OfbFn, auto CfbFn>
struct HwTables {
    static constexpr VARL_CIPHER_HW_TABLE kEcb = {Init, ecb<Ctx, EcbFn>, nullptr};
    static constexpr VARL_CIPHER_HW_TABLE kCbc = {Init, cbc<Ctx, CbcFn>, nullptr};
    static constexpr VARL_CIPHER_HW_TABLE kOfb = {Init, ofb<Ctx, OfbFn>, nullptr};
    static constexpr VARL_CIPHER_HW_TABLE kCfb = {Init, cfb<Ctx, CfbFn>, nullptr};
};

// The four modes of a block cipher of BlkBits bits; the feedback modes
// report a block of one byte, and every IV but ECB's is a block.
template <class F, class T, size_t KBits, size_t BlkBits, uint64_t Flags>
struct Modes {
    using Ecb = Alg<F, Shape{KBits, BlkBits, 0, VARL_CIPHER_MODE_ECB, Flags}, &T::kEcb>;
    using Cbc = Alg<F, Shape{KBits, BlkBits, BlkBits, VARL_CIPHER_MODE_CBC, Flags}, &T::kCbc>;
    using Ofb = Alg<F, Shape{KBits, 8, BlkBits, VARL_CIPHER_MODE_OFB, Flags}, &T::kOfb>;
    using Cfb = Alg<F, Shape{KBits, 8, BlkBits, VARL_CIPHER_MODE_CFB, Flags}, &T::kCfb>;
};

template <class F>
void freectx(void* vctx) {
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    VARL_clear_free(vctx, sizeof(typename F::Ctx));
}

// The whole record, schedules included; a TLS MAC the source owns is copied
// so that each context frees its own.
template <class F>
void* dupctx(void* vctx) {
    if (!varl_prov_available()) return nullptr;
    auto* dst = static_cast<typename F::Ctx*>(VARL_malloc(sizeof(typename F::Ctx)));
    if (!dst) {
        F::dup_failed();
        return nullptr;
    }
    std::memcpy(dst, vctx, sizeof *dst);
    VARL_CIPHER_GENERIC_CTX* d = &dst->base;
    if (d->alloced && d->tlsmac) {
        const unsigned char* mac = d->tlsmac;
        d->tlsmac = static_cast<unsigned char*>(VARL_malloc(d->tlsmacsize));
        if (!d->tlsmac) {
            d->alloced = 0;
            freectx<F>(dst);
            F::dup_failed();
            return nullptr;
        }
        std::memcpy(d->tlsmac, mac, d->tlsmacsize);
    }
    return dst;
}

// Family init: the generic init without the parameters, then the family's
// own setter, so that parameters given here follow the key set-up.
template <int (*Set)(void*, const VARL_PARAM*)>
int encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                 const VARL_PARAM* params) {
    return varl_cipher_generic_encrypt_init(vctx, key, keylen, iv, ivlen, nullptr) && Set(vctx, params);
}
template <int (*Set)(void*, const VARL_PARAM*)>
int decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                 const VARL_PARAM* params) {
    return varl_cipher_generic_decrypt_init(vctx, key, keylen, iv, ivlen, nullptr) && Set(vctx, params);
}

}  // namespace tamzel::prov::legacy

#define VARL_LEGACY_FN(f) reinterpret_cast<void (*)(void)>(f)

/* One dispatch table: A is the Alg, block says whether the block or the
 * stream update and final serve, the rest are the family's functions. */
#define VARL_LEGACY_DISPATCH(id, A, block, einit, dinit, freefn, dupfn, getctx, setctx, readable, writable) \
    extern "C" const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                                         \
        {tamzel::prov::kCipherNewCtx, VARL_LEGACY_FN(&A::newctx)},                                           \
        {tamzel::prov::kCipherEncryptInit, VARL_LEGACY_FN(einit)},                                           \
        {tamzel::prov::kCipherDecryptInit, VARL_LEGACY_FN(dinit)},                                           \
        {tamzel::prov::kCipherUpdate, VARL_LEGACY_FN(block ? &varl_cipher_generic_block_update               \
                                                           : &varl_cipher_generic_stream_update)},           \
        {tamzel::prov::kCipherFinal, VARL_LEGACY_FN(block ? &varl_cipher_generic_block_final                 \
                                                          : &varl_cipher_generic_stream_final)},             \
        {tamzel::prov::kCipherOneShot, VARL_LEGACY_FN(&varl_cipher_generic_cipher)},                         \
        {tamzel::prov::kCipherFreeCtx, VARL_LEGACY_FN(freefn)},                                              \
        {tamzel::prov::kCipherDupCtx, VARL_LEGACY_FN(dupfn)},                                                \
        {tamzel::prov::kCipherGetParams, VARL_LEGACY_FN(&A::get_params)},                                    \
        {tamzel::prov::kCipherGetCtxParams, VARL_LEGACY_FN(getctx)},                                         \
        {tamzel::prov::kCipherSetCtxParams, VARL_LEGACY_FN(setctx)},                                         \
        {tamzel::prov::kCipherGettableParams, VARL_LEGACY_FN(&varl_cipher_generic_param_list)},              \
        {tamzel::prov::kCipherGettableCtxParams, VARL_LEGACY_FN(readable)},                                  \
        {tamzel::prov::kCipherSettableCtxParams, VARL_LEGACY_FN(writable)},                                  \
        {0, nullptr},                                                                                        \
    }

// A family over the generic init and parameters.
#define VARL_LEGACY_GENERIC_DISPATCH(id, A, block, F)                                                     \
    VARL_LEGACY_DISPATCH(id, A, block, &varl_cipher_generic_encrypt_init, &varl_cipher_generic_decrypt_init, \
                         &tamzel::prov::legacy::freectx<F>, &tamzel::prov::legacy::dupctx<F>,                \
                         &varl_cipher_generic_get_ctx_params, &varl_cipher_generic_set_ctx_params,           \
                         &varl_cipher_generic_readable_ctx_list, &varl_cipher_generic_writable_ctx_list)

// The same with a settable key length.
#define VARL_LEGACY_VARKEY_DISPATCH(id, A, block, F)                                                      \
    VARL_LEGACY_DISPATCH(id, A, block, &varl_cipher_generic_encrypt_init, &varl_cipher_generic_decrypt_init, \
                         &tamzel::prov::legacy::freectx<F>, &tamzel::prov::legacy::dupctx<F>,                \
                         &varl_cipher_generic_get_ctx_params, &varl_cipher_var_keylen_set_ctx_params,        \
                         &varl_cipher_generic_readable_ctx_list, &varl_cipher_var_keylen_writable_ctx_list)

// Records of the families' own parameter lists.
#define VARL_LEGACY_P_UINT(k) {k, VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0}
#define VARL_LEGACY_P_OCT(k) {k, VARL_PARAM_OCTET_STRING, nullptr, 0, 0}
#define VARL_LEGACY_P_END {nullptr, 0, nullptr, 0, 0}

#endif
