// Curve25519 speed: the X25519 shared secret and public value, Ed25519
// signing and verification of a 64-byte message, and the RFC 7748 section
// 5.2 million-round iteration (one run, checked against the published value).
#include <benchmark/benchmark.h>

#include "bench_opener.h"

#include <cstring>

#include "internal/curve25519.h"

namespace {

const uint8_t kAlice[32] = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1,
                            0x72, 0x51, 0xb2, 0x66, 0x45, 0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0,
                            0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
const uint8_t kBobPublic[32] = {0xde, 0x9e, 0xdb, 0x7d, 0x7b, 0x7d, 0xc1, 0xb4, 0xd3, 0x5b, 0x61,
                                0xc2, 0xec, 0xe4, 0x35, 0x37, 0x3f, 0x83, 0x43, 0xc8, 0x5b, 0x78,
                                0x67, 0x4d, 0xad, 0xfc, 0x7e, 0x14, 0x6f, 0x88, 0x2b, 0x4f};

void BM_X25519Shared(benchmark::State& state) {
    InData in;
    uint8_t out[32];
    for (auto _ : state) {
        varl_x25519_compute(out, kAlice, kBobPublic);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X25519Shared)->Name("X25519_shared_secret");

void BM_X25519Public(benchmark::State& state) {
    InData in;
    uint8_t out[32];
    for (auto _ : state) {
        varl_x25519_derive_public(out, kAlice);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X25519Public)->Name("X25519_public_value");

struct Ed25519Key {
    uint8_t priv[32], pub[32], msg[64], sig[64];
    Ed25519Key() {
        std::memcpy(priv, kAlice, 32);
        for (int i = 0; i < 64; ++i) msg[i] = static_cast<uint8_t>(i);
        varl_ed25519_derive_public(nullptr, pub, priv, nullptr);
        varl_ed25519_signature_create(sig, msg, sizeof msg, pub, priv, nullptr, nullptr);
    }
};

void BM_Ed25519Sign(benchmark::State& state) {
    InData in;
    Ed25519Key k;
    for (auto _ : state) {
        varl_ed25519_signature_create(k.sig, k.msg, sizeof k.msg, k.pub, k.priv, nullptr, nullptr);
        benchmark::DoNotOptimize(k.sig);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519Sign)->Name("Ed25519_sign_64B");

void BM_Ed25519Verify(benchmark::State& state) {
    InData in;
    Ed25519Key k;
    for (auto _ : state) {
        const int ok = varl_ed25519_signature_verify(k.msg, sizeof k.msg, k.sig, k.pub, nullptr, nullptr);
        if (ok != 1) state.SkipWithError("signature did not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519Verify)->Name("Ed25519_verify_64B");

void BM_X25519Million(benchmark::State& state) {
    InData in;
    // RFC 7748 section 5.2, after 1,000,000 rounds.
    static const uint8_t kWant[32] = {0x7c, 0x39, 0x11, 0xe0, 0xab, 0x25, 0x86, 0xfd, 0x86, 0x44, 0x97,
                                      0x29, 0x7e, 0x57, 0x5e, 0x6f, 0x3b, 0xc6, 0x01, 0xc0, 0x88, 0x3c,
                                      0x30, 0xdf, 0x5f, 0x4d, 0xd2, 0xd2, 0x4f, 0x66, 0x54, 0x24};
    for (auto _ : state) {
        uint8_t k[32] = {9}, u[32] = {9}, out[32];
        for (int i = 0; i < 1000000; ++i) {
            varl_x25519_compute(out, k, u);
            std::memcpy(u, k, 32);
            std::memcpy(k, out, 32);
        }
        if (std::memcmp(k, kWant, 32) != 0) state.SkipWithError("wrong value after 1,000,000 rounds");
    }
}
BENCHMARK(BM_X25519Million)->Name("X25519_rfc7748_million_rounds")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
