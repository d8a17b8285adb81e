// One Montgomery product of 2048-bit numbers: the portable four-limb routine
// against the x86-64 one on 64-bit words.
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

}  // namespace
