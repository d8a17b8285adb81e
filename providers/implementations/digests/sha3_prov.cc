// SHA-3, SHAKE and KECCAK-KMAC as provider digests: the context buffers its
// input itself and reaches the sponge through a method pair it carries.
#include <cstdint>

#include "digestcommon.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/keccak.h"
#include "internal/prov_tables.h"

namespace {

// Sponge digests of every size share one context type and one set of update, final, free and
// duplicate functions. newctx sets up the sponge from the template arguments and installs the
// method pair; init resets the sponge for a new message. Update then passes input to the absorb
// method, and final calls the finish method for as many bytes as the sponge's out_size says. The
// extendable-output variants let "xoflen" replace that size, at init or later, before final reads
// it.
struct KeccakMethods {
    size_t (*absorb)(void* ctx, const unsigned char* data, size_t len);  // whole blocks; returns the tail
    int (*final)(unsigned char* out, void* ctx);
};

// Update and final reach the sponge through meth, so newctx must have filled it before either
// runs.
struct KeccakCtx {
    KECCAK_SPONGE_CTX sponge;
    KeccakMethods meth;
};

// ctx is the whole KeccakCtx, not the sponge inside it. With a rate of 136, an input of 300 bytes
// holds two whole blocks and a tail of 28.
size_t sponge_absorb(void* ctx, const unsigned char* data, size_t len) {
    auto* s = &static_cast<KeccakCtx*>(ctx)->sponge;
    return keccak_absorb_blocks(s->lanes, data, len, s->rate);
}

int sponge_final(unsigned char* out, void* ctx) { return varl_keccak_finish(out, &static_cast<KeccakCtx*>(ctx)->sponge); }

constexpr KeccakMethods kSpongeMethods = {sponge_absorb, sponge_final};

int keccak_update(void* vctx, const unsigned char* data, size_t len) {
    auto* ctx = static_cast<KeccakCtx*>(vctx);
    // The buffering helper is given only the sponge, so the lambda captures ctx to reach the
    // method pair.
    tamzel::keccak::buffered_absorb(&ctx->sponge, data, len, [ctx](const unsigned char* p, size_t n) {
        return tamzel::call(ctx->meth.absorb, static_cast<void*>(ctx), p, n);
    });
    return 1;
}

// A buffer smaller than the output is refused before anything is written,
// as for the fixed-output digests; an output of 0 bytes always succeeds.
int keccak_final(void* vctx, unsigned char* out, size_t* outl, size_t outsz) {
    auto* ctx = static_cast<KeccakCtx*>(vctx);
    if (!varl_prov_available()) return 0;
    const size_t want = ctx->sponge.out_size;
    // This returns before the size check and the finish call, so outsz does not matter and the
    // sponge is left unfinished.
    if (want == 0) {
        *outl = 0;
        return 1;
    }
    if (outsz < want) return 0;
    if (!tamzel::call(ctx->meth.final, out, vctx)) return 0;
    *outl = want;
    return 1;
}

// "xoflen": any unsigned size the sponge's 32-bit count can hold.
int shake_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    if (!vctx) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "xoflen");
    if (!p) return 1;
    size_t len = 0;
    // The limit keeps the cast below exact: 4294967296 would turn into 0, and final would then
    // succeed with no output.
    if (!VARL_PARAM_read_size(p, &len) || len > UINT32_MAX) {
        VARL_RAISE_AS("shake_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    static_cast<KeccakCtx*>(vctx)->sponge.out_size = uint32_t(len);
    return 1;
}

constexpr VARL_PARAM kShakeSettable[] = {
    {"xoflen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* shake_settable_ctx_params(void*, void*) { return kShakeSettable; }

void keccak_freectx(void* ctx) { VARL_clear_free(ctx, sizeof(KeccakCtx)); }

// The struct copy takes the sponge and the method pointers together, so the duplicate can carry on
// from the same point in the message.
void* keccak_dupctx(void* ctx) {
    if (!varl_prov_available()) return nullptr;
    void* copy = VARL_malloc(sizeof(KeccakCtx));
    if (copy) *static_cast<KeccakCtx*>(copy) = *static_cast<const KeccakCtx*>(ctx);
    return copy;
}

// Bits fixes the rate and the reported size, Pad goes to the sponge setup, Kmac selects the setup
// function and doubles the size, and Flags decides whether init reads "xoflen".
template <size_t Bits, unsigned char Pad, bool Kmac, unsigned long Flags>
struct Keccak {
    // Of the 1600 state bits, 2 * Bits are held back from input: Bits = 256 leaves 1088 bits, or
    // 136 bytes, and Bits = 128 leaves 168 bytes.
    static constexpr size_t kRate = (1600 - 2 * Bits) / 8;
    // Bits = 256 gives 32 bytes, or 64 with Kmac. get_params reports this constant even after
    // "xoflen" has changed what final writes.
    static constexpr size_t kSize = Kmac ? 2 * (Bits / 8) : Bits / 8;
    static constexpr bool kXof = (Flags & VARL_DIGEST_FLAG_XOF) != 0;

    static void* newctx(void*) {
        if (!varl_prov_available()) return nullptr;
        auto* ctx = static_cast<KeccakCtx*>(VARL_zalloc(sizeof(KeccakCtx)));
        if (!ctx) return nullptr;
        if (Kmac)
            varl_keccak_kmac_setup(&ctx->sponge, Pad, Bits);
        else
            varl_keccak_setup(&ctx->sponge, Pad, Bits);
        ctx->meth = kSpongeMethods;
        return ctx;
    }
    static int init(void* ctx, const VARL_PARAM* params) {
        if (!varl_prov_available()) return 0;
        // The reset is given no rate or pad, so the context must come from newctx. It runs before
        // the parameters are read, so that "xoflen" lands on the restarted sponge.
        varl_keccak_reset(&static_cast<KeccakCtx*>(ctx)->sponge);
        return kXof ? shake_set_ctx_params(ctx, params) : 1;
    }
    static int get_params(VARL_PARAM* params) { return varl_digest_default_get_params(params, kRate, kSize, Flags); }
};

#define KECCAK_ENTRIES(D)                                                                              \
    {tamzel::prov::kDigestNewCtx, VARL_DIGEST_FN(&D::newctx)},                                         \
        {tamzel::prov::kDigestInit, VARL_DIGEST_FN(&D::init)},                                         \
        {tamzel::prov::kDigestUpdate, VARL_DIGEST_FN(&keccak_update)},                                 \
        {tamzel::prov::kDigestFinal, VARL_DIGEST_FN(&keccak_final)},                                   \
        {tamzel::prov::kDigestFreeCtx, VARL_DIGEST_FN(&keccak_freectx)},                               \
        {tamzel::prov::kDigestDupCtx, VARL_DIGEST_FN(&keccak_dupctx)},                                 \
        {tamzel::prov::kDigestGetParams, VARL_DIGEST_FN(&D::get_params)},                              \
        {tamzel::prov::kDigestGettableParams, VARL_DIGEST_FN(&varl_digest_default_gettable_params)}
// The added ids do not occur in KECCAK_ENTRIES, so here their place in the table does not matter.
#define XOF_ENTRIES(D)                                                                     \
    KECCAK_ENTRIES(D), {tamzel::prov::kDigestSetCtxParams, VARL_DIGEST_FN(&shake_set_ctx_params)}, \
        {tamzel::prov::kDigestSettableCtxParams, VARL_DIGEST_FN(&shake_settable_ctx_params)}

constexpr unsigned long kHash = VARL_DIGEST_FLAG_ALGID_ABSENT;
// Inside Keccak the name kXof means the struct's own bool, not this flag word.
constexpr unsigned long kXof = VARL_DIGEST_FLAG_XOF;
using Sha3_224 = Keccak<224, 0x06, false, kHash>;
using Sha3_256 = Keccak<256, 0x06, false, kHash>;
using Sha3_384 = Keccak<384, 0x06, false, kHash>;
using Sha3_512 = Keccak<512, 0x06, false, kHash>;
using Shake128 = Keccak<128, 0x1F, false, kXof>;
using Shake256 = Keccak<256, 0x1F, false, kXof>;
using KeccakKmac128 = Keccak<128, 0x04, true, kXof>;
using KeccakKmac256 = Keccak<256, 0x04, true, kXof>;

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_sha3_224_functions[] = {KECCAK_ENTRIES(Sha3_224), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha3_256_functions[] = {KECCAK_ENTRIES(Sha3_256), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha3_384_functions[] = {KECCAK_ENTRIES(Sha3_384), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_sha3_512_functions[] = {KECCAK_ENTRIES(Sha3_512), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_shake_128_functions[] = {XOF_ENTRIES(Shake128), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_shake_256_functions[] = {XOF_ENTRIES(Shake256), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_keccak_kmac_128_functions[] = {XOF_ENTRIES(KeccakKmac128), {0, nullptr}};
const VARL_DISPATCH_ENTRY varl_keccak_kmac_256_functions[] = {XOF_ENTRIES(KeccakKmac256), {0, nullptr}};

}  // extern "C"
