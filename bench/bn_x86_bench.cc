// One Montgomery product of 2048-bit numbers: the portable four-limb routine
// against the x86-64 one on 64-bit words; the IFMA forms' product in
// 52-bit limbs.
#include <benchmark/benchmark.h>

#include <vector>

#include "internal/bn.h"
#include "internal/bn_x86.h"
#include "x86_forms_bench.h"

namespace {

using Routine = int (*)(BN_ULONG*, const BN_ULONG*, const BN_ULONG*, const BN_ULONG*, const BN_ULONG*, int);

void BM_MontWords(benchmark::State& state, Routine f, bool square) {
    const int num = static_cast<int>(state.range(0));
    std::vector<BN_ULONG> n(num), a(num), b(num), r(num);
    uint32_t seed = 7;
    for (int i = 0; i < num; ++i) {
        n[i] = seed = seed * 1103515245u + 12345u;
        a[i] = seed = seed * 1103515245u + 12345u;
        b[i] = seed = seed * 1103515245u + 12345u;
    }
    n[0] |= 1;
    n[num - 1] |= 0x80000000u;
    a[num - 1] &= 0x7fffffff;
    b[num - 1] &= 0x7fffffff;
    // -n^-1 mod 2^64 by Newton steps.
    uint64_t n64 = n[0] | (uint64_t{n[1]} << 32), inv = 1;
    for (int i = 0; i < 6; ++i) inv *= 2 - n64 * inv;
    const uint64_t k = 0 - inv;
    const BN_ULONG n0[2] = {static_cast<BN_ULONG>(k), static_cast<BN_ULONG>(k >> 32)};
    for (auto _ : state) {
        f(r.data(), a.data(), square ? a.data() : b.data(), n.data(), n0, num);
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK_CAPTURE(BM_MontWords, portable_mul, bn_mont_words_4x, false)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(BM_MontWords, portable_sqr, bn_mont_words_4x, true)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(BM_MontWords, x86_mul, bn_mont_words_x86, false)->Arg(32)->Arg(64);
BENCHMARK_CAPTURE(BM_MontWords, x86_sqr, bn_mont_words_x86, true)->Arg(32)->Arg(64);

// The IFMA forms' Montgomery product in 52-bit limbs (Arg: the limb count;
// 21 for a 1024-bit prime of RSA-2048, 40 for a 2048-bit modulus or a prime
// of RSA-4096), alone and as the two side by side of an RSA private
// operation, of a number by itself (each square feeds the next, as in an
// exponentiation) or by a second number.
void BM_Ifma52(benchmark::State& state, int n, bool square) {
    const int limbs = static_cast<int>(state.range(0));
    if (!(host_word() & VARNEL_X86_IFMA)) {
        state.SkipWithError("no AVX-512 IFMA");
        return;
    }
    const size_t words = 8 * static_cast<size_t>(limbs / 8 + 1);
    std::vector<uint64_t> m[2], a[2], b[2];
    uint64_t seed = 11;
    for (int k = 0; k < 2; ++k) {
        m[k].assign(words, 0);
        a[k].assign(words, 0);
        b[k].assign(words, 0);
        for (int i = 0; i < limbs; ++i) {
            m[k][i] = (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 12;
            a[k][i] = (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 12;
            b[k][i] = (seed = seed * 6364136223846793005u + 1442695040888963407u) >> 12;
        }
        m[k][0] = (uint64_t{1} << 52) - 1;
        m[k][limbs - 1] = m[k][limbs - 1] >> 3 | uint64_t{1} << 48;  // above a's and b's top words
        a[k][limbs - 1] >>= 4;
        b[k][limbs - 1] >>= 4;
    }
    uint64_t* out[2] = {a[0].data(), a[1].data()};
    const uint64_t* x[2] = {a[0].data(), a[1].data()};
    const uint64_t* y[2] = {b[0].data(), b[1].data()};
    const uint64_t* mw[2] = {m[0].data(), m[1].data()};
    for (auto _ : state) {
        bn_ifma_montgomery_52(out, x, square ? x : y, mw, n, limbs);
        benchmark::DoNotOptimize(a[0].data());
    }
}
BENCHMARK_CAPTURE(BM_Ifma52, mul, 1, false)->Arg(21)->Arg(40);
BENCHMARK_CAPTURE(BM_Ifma52, sqr, 1, true)->Arg(21)->Arg(40);
BENCHMARK_CAPTURE(BM_Ifma52, pair_mul, 2, false)->Arg(21)->Arg(31);
BENCHMARK_CAPTURE(BM_Ifma52, pair_sqr, 2, true)->Arg(21)->Arg(31);

}  // namespace
