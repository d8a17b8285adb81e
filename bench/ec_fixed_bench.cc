// The fixed-width NIST curve forms: k G, k P, a G + b P and k^-1 mod n per
// curve and form, in operations per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "internal/ec_fixed.h"
#include "internal/services.h"
#include "x86_forms_bench.h"

namespace {

namespace fixed = tamzel::ec::fixed;
using fixed::Curve;

enum class Op { kBase, kPoint, kDouble, kInverse };

std::vector<uint8_t> scalar(Curve c, uint32_t seed) {
    std::vector<uint8_t> k(fixed::field_bytes(c));
    for (auto& b : k) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    k[0] &= c == Curve::P521 ? 0x00 : 0x7f;  // below the order
    if (c == Curve::P521) k[1] &= 0x7f;
    return k;
}

void BM_Fixed(benchmark::State& state, Curve c, Op op, uint32_t word) {
    if ((word & ~host_word()) != 0) {
        state.SkipWithError("not on this processor");
        return;
    }
    const uint32_t saved = varl_ppccap();
    varl_ppccap_set(word);
    const auto a = scalar(c, 1), b = scalar(c, 2);
    fixed::Affine p{}, r{};
    fixed::mul_base(c, scalar(c, 3), &p);
    for (auto _ : state) {
        switch (op) {
            case Op::kBase: fixed::mul_base(c, a, &r); break;
            case Op::kPoint: fixed::mul_point(c, a, p, &r); break;
            case Op::kDouble: fixed::mul_double(c, a, b, p, &r); break;
            case Op::kInverse: fixed::order_inverse(c, a, r.x); break;
        }
        benchmark::DoNotOptimize(&r);
    }
    state.counters["ops"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    varl_ppccap_set(saved);
}

#define TAMZEL_EC_BENCH(curve)                                                                          \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_base_portable, Curve::curve, Op::kBase, VARNEL_PPC_FPU);        \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_point_portable, Curve::curve, Op::kPoint, VARNEL_PPC_FPU);      \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_double_portable, Curve::curve, Op::kDouble, VARNEL_PPC_FPU);    \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_base_adx, Curve::curve, Op::kBase, VARNEL_PPC_FPU | VARNEL_X86_ADX); \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_point_adx, Curve::curve, Op::kPoint, VARNEL_PPC_FPU | VARNEL_X86_ADX); \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_double_adx, Curve::curve, Op::kDouble, VARNEL_PPC_FPU | VARNEL_X86_ADX); \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_inverse_portable, Curve::curve, Op::kInverse, VARNEL_PPC_FPU);  \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_inverse_adx, Curve::curve, Op::kInverse, VARNEL_PPC_FPU | VARNEL_X86_ADX)

TAMZEL_EC_BENCH(P256);
TAMZEL_EC_BENCH(P384);
TAMZEL_EC_BENCH(P521);

}  // namespace
