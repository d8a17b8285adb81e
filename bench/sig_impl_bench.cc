// The provider signatures through their dispatch tables with one context
// reused for every message (init without key data, update, final), beside
// the raw primitive on the same key: P-256 ECDSA with SHA-256, Ed25519,
// Ed448 and SM2 with SM3, over 64-byte messages.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_opener.h"
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/prov_signature.h"
#include "internal/prov_tables.h"
#include "internal/sm2.h"
#include "tests/bn/bn_test_rand.h"
#include "varnel/ec.h"

namespace {

namespace sig = tamzel::sig;

// Walks a dispatch table to the entry with this id. The end is marked by a null function, not by
// an id, and a missing id gives null. The cast is unchecked, so F must match the entry's real
// signature, and callers use the result at once, so the table must hold the ids they ask for.
template <class F>
F fn(const VARL_DISPATCH_ENTRY* t, uint32_t id) {
    for (; t->function != nullptr; ++t)
        if (t->function_id == id) return reinterpret_cast<F>(t->function);
    return nullptr;
}

using InitFn = int (*)(void*, const char*, void*, const VARL_PARAM*);
using UpdateFn = int (*)(void*, const unsigned char*, size_t);
using SignFinalFn = int (*)(void*, unsigned char*, size_t*, size_t);
using VerifyFinalFn = int (*)(void*, const unsigned char*, size_t);
using OneShotSignFn = int (*)(void*, unsigned char*, size_t*, size_t, const unsigned char*, size_t);
using OneShotVerifyFn = int (*)(void*, const unsigned char*, size_t, const unsigned char*, size_t);

// A fixed message, so that runs are comparable: bytes 1, 4, 7 and so on up to 63 * 3 + 1 = 190,
// which still fits a byte without wrapping.
struct Message {
    unsigned char bytes[64];
    Message() {
        for (int i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(i * 3 + 1);
    }
};

// An operation context of a table over a key.
struct Op {
    const VARL_DISPATCH_ENTRY* t;
    // Initialised before the constructor body runs, which needs it to create ctx.
    VARL_PROV_CONTEXT* prov = varl_prov_ctx_new();
    void* ctx;
    Op(const VARL_DISPATCH_ENTRY* table) : t(table) {
        ctx = fn<void* (*)(void*, const char*)>(t, sig::kNewCtx)(prov, nullptr);
    }
    ~Op() {
        // Reverse order of creation: ctx was made from prov, so it goes first.
        fn<void (*)(void*)>(t, sig::kFreeCtx)(ctx);
        varl_prov_ctx_free(prov);
    }
};

// Digest sign and verify in steps: ECDSA and SM2.
void stepped(benchmark::State& state, const VARL_DISPATCH_ENTRY* t, const char* md, void* key, bool verify) {
    // Declared here, inside the caller's EcKey scope, so the context is freed before the key it
    // was given.
    Op op(t);
    Message m;
    unsigned char s[160];
    size_t len = 0;
    auto sign_init = fn<InitFn>(t, sig::kDigestSignInit);
    // This one update function feeds the verify path as well, so the table's context must accept
    // it after a digest-verify init.
    auto update = fn<UpdateFn>(t, sig::kDigestSignUpdate);
    auto sign_final = fn<SignFinalFn>(t, sig::kDigestSignFinal);
    // The signature made here checks the setup and is the input of the verify loop. It also leaves
    // the key in the context, which is what lets the sign loop pass null for it.
    if (!sign_init(op.ctx, md, key, nullptr) || !update(op.ctx, m.bytes, 64) ||
        !sign_final(op.ctx, s, &len, sizeof s)) {
        state.SkipWithError("sign failed");
        return;
    }
    if (!verify) {
        for (auto _ : state) {
            if (!sign_init(op.ctx, md, nullptr, nullptr) || !update(op.ctx, m.bytes, 64) ||
                !sign_final(op.ctx, s, &len, sizeof s))
                state.SkipWithError("sign failed");
        }
    } else {
        auto verify_init = fn<InitFn>(t, sig::kDigestVerifyInit);
        auto verify_final = fn<VerifyFinalFn>(t, sig::kDigestVerifyFinal);
        // The context was last started for signing, so verification is given the key once here;
        // the inits in the loop then pass null and keep it.
        if (!verify_init(op.ctx, md, key, nullptr)) state.SkipWithError("init failed");
        for (auto _ : state) {
            if (!verify_init(op.ctx, md, nullptr, nullptr) || !update(op.ctx, m.bytes, 64) ||
                verify_final(op.ctx, s, len) != 1)
                state.SkipWithError("verify failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Owns one freshly generated key on the curve with the given number. Users borrow k.key and must
// not release it.
struct EcKey {
    EC_KEY* key;
    explicit EcKey(int nid) : key(EC_KEY_create_by_curve_name(nid)) { EC_KEY_generate_key(key); }
    ~EcKey() { EC_KEY_release(key); }
};

void BM_EcdsaP256(benchmark::State& state) {
    InData in;
    // Built before the key and destroyed after it, so it is in place during key generation and all
    // the signing. Seed and curve number are repeated in BM_EcdsaP256Raw; change them together, or
    // the two benchmarks no longer run on a matching key.
    bn_test::SeededRandom rng{7};
    EcKey k(415);
    stepped(state, varl_ecdsa_signature_functions, "SHA2-256", k.key, state.range(0) != 0);
}
BENCHMARK(BM_EcdsaP256)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMicrosecond);

// The same work on the raw primitive: SHA-256 of the message and the DER signature.
void BM_EcdsaP256Raw(benchmark::State& state) {
    InData in;
    bn_test::SeededRandom rng{7};
    EcKey k(415);
    Message m;
    unsigned char d[32], s[160];
    size_t dl = 0;
    unsigned int len = 0;
    // Digest and signature are made once up front so that the verify case has something to check.
    // In the sign case the loop overwrites both s and len.
    EVP_DigestQuick(nullptr, "SHA256", nullptr, m.bytes, 64, d, &dl);
    ECDSA_sign_to_der(0, d, 32, s, &len, k.key);
    for (auto _ : state) {
        // Hashed again for each message although the digest never changes, because the provider
        // path hashes inside its own update and final.
        EVP_DigestQuick(nullptr, "SHA256", nullptr, m.bytes, 64, d, &dl);
        // Signing reports success as nonzero, while verification must return exactly 1, so any
        // other value counts as a failure.
        if (state.range(0) == 0 ? !ECDSA_sign_to_der(0, d, 32, s, &len, k.key)
                                : ECDSA_verify(0, d, 32, s, static_cast<int>(len), k.key) != 1)
            state.SkipWithError("primitive failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EcdsaP256Raw)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMicrosecond);

void BM_Sm2(benchmark::State& state) {
    InData in;
    bn_test::SeededRandom rng{7};
    EcKey k(1172);
    stepped(state, varl_sm2_signature_functions, "SM3", k.key, state.range(0) != 0);
}
BENCHMARK(BM_Sm2)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMicrosecond);

void BM_Sm2Raw(benchmark::State& state) {
    InData in;
    bn_test::SeededRandom rng{7};
    EcKey k(1172);
    Message m;
    // Looked up once outside the loop, so the cost of finding the digest stays out of the figures.
    EVP_MD* md = EVP_MD_obtain(nullptr, "SM3", nullptr);
    // Signs the message itself, not a digest, with a null identity of length 0. Verification below
    // must pass the same identity, since SM2 mixes it into the hash.
    ECDSA_SIG* s = varl_sm2_message_sign(k.key, md, nullptr, 0, m.bytes, 64);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // The result stays an ECDSA_SIG object that is created and released within the
            // iteration, whereas the provider path writes bytes into a caller's buffer.
            ECDSA_SIG* again = varl_sm2_message_sign(k.key, md, nullptr, 0, m.bytes, 64);
            if (again == nullptr) state.SkipWithError("sign failed");
            ECDSA_SIG_release(again);
        } else if (varl_sm2_message_verify(k.key, md, s, nullptr, 0, m.bytes, 64) != 1) {
            state.SkipWithError("verify failed");
        }
    }
    ECDSA_SIG_release(s);
    EVP_MD_release(md);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sm2Raw)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMicrosecond);

// EdDSA: one-shot digest sign and verify on a reused context.
void eddsa(benchmark::State& state, const VARL_DISPATCH_ENTRY* t, ECX_KEY_TYPE type, size_t siglen) {
    InData in;
    ECX_KEY* key = varl_ecx_key_new(nullptr, type, 0, nullptr);
    unsigned char* priv = varl_ecx_key_make_private_buffer(key);
    // A fixed private key instead of a random one: 5, 6, 7 and so on, which for a 32-byte key ends
    // at 36. The public half is derived from it next, and haspubkey is set only once that half
    // exists.
    for (size_t i = 0; i < key->keylen; ++i) priv[i] = static_cast<unsigned char>(i + 5);
    varl_ecx_public_from_private(key);
    key->haspubkey = 1;
    Op op(t);
    Message m;
    // Exactly the length of an Ed448 signature, the longer of the two; Ed25519 uses the first 64
    // bytes.
    unsigned char s[114];
    size_t len = 0;
    const bool verify = state.range(0) != 0;
    // Chosen by the benchmark's argument, so in the verify case the setup signature below is also
    // made on a context started for verification.
    auto init = fn<InitFn>(t, verify ? sig::kDigestVerifyInit : sig::kDigestSignInit);
    auto sign = fn<OneShotSignFn>(t, sig::kDigestSign);
    auto check = fn<OneShotVerifyFn>(t, sig::kDigestVerify);
    if (!init(op.ctx, nullptr, key, nullptr) || !sign(op.ctx, s, &len, sizeof s, m.bytes, 64) || len != siglen)
        state.SkipWithError("sign failed");
    for (auto _ : state) {
        // The null key keeps the one from the setup call. No digest is named either, as EdDSA
        // hashes the message internally and takes it whole in one call.
        if (!init(op.ctx, nullptr, nullptr, nullptr) ||
            (verify ? check(op.ctx, s, len, m.bytes, 64) != 1 : !sign(op.ctx, s, &len, sizeof s, m.bytes, 64)))
            state.SkipWithError("operation failed");
    }
    varl_ecx_key_release(key);
    state.SetItemsProcessed(state.iterations());
}

void BM_Ed25519(benchmark::State& state) { eddsa(state, varl_ed25519_signature_functions, ECX_KEY_TYPE_ED25519, 64); }
BENCHMARK(BM_Ed25519)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMicrosecond);

void BM_Ed448(benchmark::State& state) { eddsa(state, varl_ed448_signature_functions, ECX_KEY_TYPE_ED448, 114); }
BENCHMARK(BM_Ed448)->Arg(0)->Arg(1)->ArgName("verify")->Unit(benchmark::kMicrosecond);

}  // namespace
