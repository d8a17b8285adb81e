// Curve25519 speed: the X25519 shared secret and public value (each also
// in every form the dispatch can pick), Ed25519
// signing and verification of a 64-byte message, and the RFC 7748 section
// 5.2 million-round iteration (one run, checked against the published value);
// the shared secret in each form (the IFMA one an eight-lane ladder), and the
// field forms' operations in TSC cycles an operation ("tsc"): chains of
// dependent products, squares, sums and differences (latency), four
// independent product chains (throughput) and the inversion.
#include <benchmark/benchmark.h>

#include "bench_opener.h"

#include <cstring>

#include "internal/curve25519.h"
#include "internal/curve25519_field64.h"
#include "internal/curve25519_impl.h"
#include "internal/services.h"
#include "x86_forms_bench.h"

#if TAMZEL_X86
#include <x86intrin.h>
#endif

namespace {

const uint8_t kAlice[32] = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d, 0x3c, 0x16, 0xc1,
                            0x72, 0x51, 0xb2, 0x66, 0x45, 0xdf, 0x4c, 0x2f, 0x87, 0xeb, 0xc0,
                            0x99, 0x2a, 0xb1, 0x77, 0xfb, 0xa5, 0x1d, 0xb9, 0x2c, 0x2a};
const uint8_t kBobPublic[32] = {0xde, 0x9e, 0xdb, 0x7d, 0x7b, 0x7d, 0xc1, 0xb4, 0xd3, 0x5b, 0x61,
                                0xc2, 0xec, 0xe4, 0x35, 0x37, 0x3f, 0x83, 0x43, 0xc8, 0x5b, 0x78,
                                0x67, 0x4d, 0xad, 0xfc, 0x7e, 0x14, 0x6f, 0x88, 0x2b, 0x4f};

void BM_X25519Shared(benchmark::State& state) {
    InData in;
    VARNEL_init_crypto(0, nullptr);  // the base step sets the capability word
    uint8_t out[32];
    for (auto _ : state) {
        varl_x25519_compute(out, kAlice, kBobPublic);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X25519Shared)->Name("X25519_shared_secret");

// op run under a given capability word (the form it picks).
template <class Op>
void under_word(benchmark::State& state, uint32_t word, Op op) {
    InData in;
    if ((word & ~host_word()) != 0) {
        state.SkipWithError("not on this processor");
        return;
    }
    const uint32_t saved = varl_ppccap();
    varl_ppccap_set(word);
    for (auto _ : state) op();
    state.SetItemsProcessed(state.iterations());
    varl_ppccap_set(saved);
}

void BM_X25519SharedForm(benchmark::State& state, uint32_t word) {
    uint8_t out[32];
    under_word(state, word, [&] {
        varl_x25519_compute(out, kAlice, kBobPublic);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK_CAPTURE(BM_X25519SharedForm, portable, VARNEL_PPC_FPU);
BENCHMARK_CAPTURE(BM_X25519SharedForm, adx, VARNEL_PPC_FPU | VARNEL_X86_ADX);
BENCHMARK_CAPTURE(BM_X25519SharedForm, ifma, VARNEL_PPC_FPU | VARNEL_X86_ADX | VARNEL_X86_AVX512 | VARNEL_X86_IFMA);

#if TAMZEL_X86
enum class FieldOp { kMul, kMul4, kSqr, kAdd, kSub, kInv };

// The operations of one form over its element type.
struct Limb51 {
    using Fe = tamzel::c25519::gf25519_elem;
    static void load(Fe& h, const uint8_t s[32]) { tamzel::c25519::gf25519_from_bytes(h, s); }
    static void mul(Fe& h, const Fe& f, const Fe& g) { tamzel::c25519::gf25519_mul(h, f, g); }
    static void sqr(Fe& h, const Fe& f) { tamzel::c25519::gf25519_square(h, f); }
    static void add(Fe& h, const Fe& f, const Fe& g) { tamzel::c25519::gf25519_add(h, f, g); }
    // A sum does not carry: a chain of sums needs a carried step between.
    static void sub(Fe& h, const Fe& f, const Fe& g) { tamzel::c25519::gf25519_sub(h, f, g); }
    static void inv(Fe& h, const Fe& f) { tamzel::c25519::gf25519_invert(h, f); }
};
struct Limb64 {
    using Fe = tamzel::c25519::x64::fe;
    static void load(Fe& h, const uint8_t s[32]) { tamzel::c25519::x64::fe_load(h, s); }
    static void mul(Fe& h, const Fe& f, const Fe& g) { tamzel::c25519::x64::fe_mul(h, f, g); }
    static void sqr(Fe& h, const Fe& f) { tamzel::c25519::x64::fe_sqr(h, f); }
    static void add(Fe& h, const Fe& f, const Fe& g) { tamzel::c25519::x64::fe_add(h, f, g); }
    static void sub(Fe& h, const Fe& f, const Fe& g) { tamzel::c25519::x64::fe_sub(h, f, g); }
    static void inv(Fe& h, const Fe& f) { tamzel::c25519::x64::fe_invert(h, f); }
};

// 64 operations an iteration, each on the last one's result (kMul4: four
// chains of 16 side by side; kAdd: sums and differences alternating).
template <class F>
void field_run(FieldOp op, typename F::Fe* x, const typename F::Fe& y) {
    for (int i = 0; i < 64; i += 4) {
        switch (op) {
            case FieldOp::kMul: for (int j = 0; j < 4; ++j) F::mul(x[0], x[0], y); break;
            case FieldOp::kMul4: for (int j = 0; j < 4; ++j) F::mul(x[j], x[j], y); break;
            case FieldOp::kSqr: for (int j = 0; j < 4; ++j) F::sqr(x[0], x[0]); break;
            case FieldOp::kAdd: for (int j = 0; j < 2; ++j) F::add(x[0], x[0], y), F::sub(x[0], x[0], y); break;
            case FieldOp::kSub: for (int j = 0; j < 4; ++j) F::sub(x[0], x[0], y); break;
            case FieldOp::kInv: for (int j = 0; j < 4; ++j) F::inv(x[0], x[0]); break;
        }
    }
}

template <class F>
void BM_Field25519(benchmark::State& state, FieldOp op, uint32_t word) {
    if ((word & ~host_word()) != 0) {
        state.SkipWithError("not on this processor");
        return;
    }
    typename F::Fe x[4], y;
    F::load(y, kBobPublic);
    for (int j = 0; j < 4; ++j) {
        uint8_t s[32];
        std::memcpy(s, kAlice, 32);
        s[j] ^= 1;
        F::load(x[j], s);
    }
    // This host's TSC, read around the loop.
    const uint64_t start = __rdtsc();
    for (auto _ : state) {
        field_run<F>(op, x, y);
        benchmark::DoNotOptimize(x);
    }
    const uint64_t ticks = __rdtsc() - start;
    state.counters["tsc"] = static_cast<double>(ticks) / (64.0 * static_cast<double>(state.iterations()));
}

void BM_Field25519Limb51(benchmark::State& state, FieldOp op) { BM_Field25519<Limb51>(state, op, VARNEL_PPC_FPU); }
void BM_Field25519Limb64(benchmark::State& state, FieldOp op) {
    BM_Field25519<Limb64>(state, op, VARNEL_PPC_FPU | VARNEL_X86_ADX);
}

#define TAMZEL_C25519_FIELD_BENCH(form)                              \
    BENCHMARK_CAPTURE(BM_Field25519##form, mul, FieldOp::kMul);       \
    BENCHMARK_CAPTURE(BM_Field25519##form, mul4, FieldOp::kMul4);     \
    BENCHMARK_CAPTURE(BM_Field25519##form, sqr, FieldOp::kSqr);       \
    BENCHMARK_CAPTURE(BM_Field25519##form, add_sub, FieldOp::kAdd);   \
    BENCHMARK_CAPTURE(BM_Field25519##form, sub, FieldOp::kSub);       \
    BENCHMARK_CAPTURE(BM_Field25519##form, inv, FieldOp::kInv)

TAMZEL_C25519_FIELD_BENCH(Limb51);
TAMZEL_C25519_FIELD_BENCH(Limb64);
#endif

void BM_X25519Public(benchmark::State& state) {
    InData in;
    VARNEL_init_crypto(0, nullptr);
    uint8_t out[32];
    for (auto _ : state) {
        varl_x25519_derive_public(out, kAlice);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_X25519Public)->Name("X25519_public_value");

// The public value under a given capability word: the base multiplication
// of the form it picks (the IFMA one both digit sums side by side).
void BM_X25519PublicForm(benchmark::State& state, uint32_t word) {
    uint8_t out[32];
    under_word(state, word, [&] {
        varl_x25519_derive_public(out, kAlice);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK_CAPTURE(BM_X25519PublicForm, portable, VARNEL_PPC_FPU);
BENCHMARK_CAPTURE(BM_X25519PublicForm, adx_avx2, VARNEL_PPC_FPU | VARNEL_X86_ADX | VARNEL_X86_AVX2);
BENCHMARK_CAPTURE(BM_X25519PublicForm, ifma,
                  VARNEL_PPC_FPU | VARNEL_X86_ADX | VARNEL_X86_AVX2 | VARNEL_X86_AVX512 | VARNEL_X86_IFMA);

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
    VARNEL_init_crypto(0, nullptr);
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
