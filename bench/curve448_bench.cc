// Curve448 speed: the X448 shared secret and public value, Ed448 key
// derivation, and signing and verification of a 64-byte message.
#include <benchmark/benchmark.h>

#include "bench_opener.h"

#include <cstring>

#include "internal/curve448.h"
#include "internal/curve448_impl.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace {

using namespace tamzel::c448;

// Field product and square, each feeding the next: TSC ticks per operation.
template <class F>
void field_chain(benchmark::State& state, F&& op) {
    gf448 a, b;
    // Starts a near the top of each limb's range and b near a third of it; the small offsets make
    // the limbs differ.
    for (int i = 0; i < kLimbs; ++i) {
        a.l[i] = kLimbMask - static_cast<gf448_limb>(3 * i);
        b.l[i] = kLimbMask / 3 + static_cast<gf448_limb>(i);
    }
    constexpr int kChain = 1000;
    uint64_t ticks = 0;
    for (auto _ : state) {
#if defined(__x86_64__)
        // Read inside the iteration so that the benchmark loop's own work and DoNotOptimize stay
        // out of the sum. On other processors both reads drop out, ticks stays 0 and the counter
        // reports 0.
        const uint64_t t0 = __rdtsc();
#endif
        for (int i = 0; i < kChain; ++i) op(a, b);
#if defined(__x86_64__)
        ticks += __rdtsc() - t0;
#endif
        benchmark::DoNotOptimize(a);
    }
    // Two iterations taking 100,000 ticks in sum give 100,000 / (2 * 1000) = 50 per operation.
    state.counters["cycles"] = static_cast<double>(ticks) / (static_cast<double>(state.iterations()) * kChain);
}

void BM_FieldMul(benchmark::State& state) {
    // The result lands in a, which is also the next product's operand, so each product waits for
    // the last one's limbs: this is latency, not throughput.
    field_chain(state, [](gf448& a, const gf448& b) { gf448_mul(a, a, b); });
}
BENCHMARK(BM_FieldMul)->Name("C448_field_mul");

void BM_FieldSquare(benchmark::State& state) {
    field_chain(state, [](gf448& a, const gf448&) { gf448_square(a, a); });
}
BENCHMARK(BM_FieldSquare)->Name("C448_field_square");

void BM_FieldInvert(benchmark::State& state) {
    // Inverting twice gives the first value back, so the chain alternates between two field
    // values.
    field_chain(state, [](gf448& a, const gf448&) { gf448_invert(a, a); });
}
BENCHMARK(BM_FieldInvert)->Name("C448_field_invert");

void BM_FieldAddSub(benchmark::State& state) {
    field_chain(state, [](gf448& a, const gf448& b) {
        // a - b + b is a again, so the value stays put modulo the prime however long the chain
        // runs. The reported figure covers the pair, one subtraction and one addition.
        gf448 t;
        gf448_sub(t, a, b);
        gf448_add(a, t, b);
    });
}
BENCHMARK(BM_FieldAddSub)->Name("C448_field_sub_add");

// RFC 7748 section 6.2.
const uint8_t kAlice[56] = {0x9a, 0x8f, 0x49, 0x25, 0xd1, 0x51, 0x9f, 0x57, 0x75, 0xcf, 0x46, 0xb0, 0x4b, 0x58,
                            0x00, 0xd4, 0xee, 0x9e, 0xe8, 0xba, 0xe8, 0xbc, 0x55, 0x65, 0xd4, 0x98, 0xc2, 0x8d,
                            0xd9, 0xc9, 0xba, 0xf5, 0x74, 0xa9, 0x41, 0x97, 0x44, 0x89, 0x73, 0x91, 0x00, 0x63,
                            0x82, 0xa6, 0xf1, 0x27, 0xab, 0x1d, 0x9a, 0xc2, 0xd8, 0xc0, 0xa5, 0x98, 0x72, 0x6b};
// The peer's public value from the same RFC section, the point that BM_X448Shared multiplies by
// kAlice.
const uint8_t kBobPublic[56] = {0x3e, 0xb7, 0xa8, 0x29, 0xb0, 0xcd, 0x20, 0xf5, 0xbc, 0xfc, 0x0b, 0x59, 0x9b, 0x6f,
                                0xec, 0xcf, 0x6d, 0xa4, 0x62, 0x71, 0x07, 0xbd, 0xb0, 0xd4, 0xf3, 0x45, 0xb4, 0x30,
                                0x27, 0xd8, 0xb9, 0x72, 0xfc, 0x3e, 0x34, 0xfb, 0x42, 0x32, 0xa1, 0x3c, 0xa7, 0x06,
                                0xdc, 0xb5, 0x7a, 0xec, 0x3d, 0xae, 0x07, 0xbd, 0xc1, 0xc6, 0x7b, 0xf3, 0x36, 0x09};

void BM_X448Shared(benchmark::State& state) {
    InData in;
    uint8_t out[56];
    for (auto _ : state) {
        varl_x448_compute(out, kAlice, kBobPublic);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X448Shared)->Name("X448_shared_secret");

void BM_X448Public(benchmark::State& state) {
    InData in;
    uint8_t out[56];
    for (auto _ : state) {
        varl_x448_derive_public(out, kAlice);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X448Public)->Name("X448_public_value");

// A key pair, a 64-byte message and a valid signature on it, ready before timing starts. Each
// Ed448 benchmark builds its own after its InData, so the set-up calls run while that object is
// alive.
struct Ed448Key {
    uint8_t priv[57], pub[57], msg[64], sig[114];
    Ed448Key() {
        std::memcpy(priv, kAlice, 56);
        // Ed448 private keys have 57 bytes, one more than the X448 scalar copied above, so the
        // last byte is filled by hand.
        priv[56] = 0x5a;
        for (int i = 0; i < 64; ++i) msg[i] = static_cast<uint8_t>(i);
        varl_ed448_derive_public(nullptr, pub, priv, nullptr);
        varl_ed448_signature_create(nullptr, sig, msg, sizeof msg, pub, priv, nullptr, 0, nullptr);
    }
};

void BM_Ed448Public(benchmark::State& state) {
    InData in;
    Ed448Key k;
    for (auto _ : state) {
        varl_ed448_derive_public(nullptr, k.pub, k.priv, nullptr);
        benchmark::DoNotOptimize(k.pub);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed448Public)->Name("Ed448_public_key");

void BM_Ed448Sign(benchmark::State& state) {
    InData in;
    Ed448Key k;
    for (auto _ : state) {
        // Ed448 signing is deterministic, so each round writes the same 114 bytes back to k.sig.
        varl_ed448_signature_create(nullptr, k.sig, k.msg, sizeof k.msg, k.pub, k.priv, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(k.sig);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed448Sign)->Name("Ed448_sign_64B");

void BM_Ed448Verify(benchmark::State& state) {
    InData in;
    Ed448Key k;
    for (auto _ : state) {
        const int ok = varl_ed448_signature_verify(nullptr, k.msg, sizeof k.msg, k.sig, k.pub, nullptr, 0, nullptr);
        // Anything but 1 marks the run as failed, so a quick rejection cannot pass for a fast
        // verification.
        if (ok != 1) state.SkipWithError("signature did not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed448Verify)->Name("Ed448_verify_64B");

}  // namespace
