// The fixed-width NIST curve forms: k G, k P, a G + b P, k^-1 mod n and an
// ECDSA check per curve and form, in operations per second; and the MULX form's field
// operations, in TSC cycles an operation ("tsc"): chains of dependent
// products, squares, sums and differences (latency), four independent
// product chains (throughput) and the inversions (constant-time and for
// public values).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "internal/ec_fixed.h"
#include "internal/services.h"
#include "x86_forms_bench.h"

#if TAMZEL_X86
#include "internal/ecp_fixed_macros_x86.h"
#include "internal/ecp_fixed_field.h"
#include "internal/ecp_fixed_point.h"
#include <x86intrin.h>
#endif

namespace {

namespace fixed = tamzel::ec::fixed;
using fixed::Curve;

enum class Op { kBase, kPoint, kDouble, kInverse, kVerify };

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
    const auto a = scalar(c, 1), b = scalar(c, 2), m = scalar(c, 4);
    fixed::Affine p{}, r{};
    fixed::mul_base(c, scalar(c, 3), &p);
    for (auto _ : state) {
        switch (op) {
            case Op::kBase: fixed::mul_base(c, a, &r); break;
            case Op::kPoint: fixed::mul_point(c, a, p, &r); break;
            case Op::kDouble: fixed::mul_double(c, a, b, p, &r); break;
            case Op::kInverse: fixed::order_inverse(c, a, r.x); break;
            // The whole check of a (mostly failing) signature: the same work.
            case Op::kVerify: benchmark::DoNotOptimize(fixed::ecdsa_verify(c, a, b, m, p)); break;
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
    BENCHMARK_CAPTURE(BM_Fixed, curve##_inverse_adx, Curve::curve, Op::kInverse, VARNEL_PPC_FPU | VARNEL_X86_ADX); \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_verify_portable, Curve::curve, Op::kVerify, VARNEL_PPC_FPU);    \
    BENCHMARK_CAPTURE(BM_Fixed, curve##_verify_adx, Curve::curve, Op::kVerify, VARNEL_PPC_FPU | VARNEL_X86_ADX)

TAMZEL_EC_BENCH(P256);
TAMZEL_EC_BENCH(P384);
TAMZEL_EC_BENCH(P521);

#if TAMZEL_X86
enum class FieldOp { kMul, kMul4, kSqr, kAdd, kSub, kInv, kInvPublic };

// 64 operations an iteration, each on the last one's result (kMul4: four
// chains of 16 side by side).
template <Curve C>
TAMZEL_EC_FN void field_run(FieldOp op, typename fixed::Field<C>::Fe* x, const typename fixed::Field<C>::Fe& y) {
    using F = fixed::Field<C>;
    for (int i = 0; i < 64; i += 4) {
        switch (op) {
            case FieldOp::kMul: for (int j = 0; j < 4; ++j) F::mul(x[0], x[0], y); break;
            case FieldOp::kMul4: for (int j = 0; j < 4; ++j) F::mul(x[j], x[j], y); break;
            case FieldOp::kSqr: for (int j = 0; j < 4; ++j) F::sqr(x[0], x[0]); break;
            case FieldOp::kAdd: for (int j = 0; j < 4; ++j) F::add(x[0], x[0], y); break;
            case FieldOp::kSub: for (int j = 0; j < 4; ++j) F::sub(x[0], x[0], y); break;
            case FieldOp::kInv: for (int j = 0; j < 4; ++j) F::inv(x[0], x[0]); break;
            case FieldOp::kInvPublic: for (int j = 0; j < 4; ++j) F::inv_public(x[0], x[0]); break;
        }
    }
}

template <Curve C>
void BM_Field(benchmark::State& state, FieldOp op) {
    if ((VARNEL_X86_ADX & ~host_word()) != 0) {
        state.SkipWithError("not on this processor");
        return;
    }
    using F = fixed::Field<C>;
    typename F::Fe x[4], y = F::kB;
    for (int j = 0; j < 4; ++j) F::add(x[j], F::kB, F::kRR), x[j].v[j] ^= 1;
    // This host's TSC, read around the loop.
    const uint64_t start = __rdtsc();
    for (auto _ : state) {
        field_run<C>(op, x, y);
        benchmark::DoNotOptimize(x);
    }
    const uint64_t ticks = __rdtsc() - start;
    state.counters["tsc"] = static_cast<double>(ticks) / (64.0 * static_cast<double>(state.iterations()));
}

void BM_FieldP256(benchmark::State& state, FieldOp op) { BM_Field<Curve::P256>(state, op); }
void BM_FieldP384(benchmark::State& state, FieldOp op) { BM_Field<Curve::P384>(state, op); }

#define TAMZEL_EC_FIELD_BENCH(curve)                                \
    BENCHMARK_CAPTURE(BM_Field##curve, mul, FieldOp::kMul);   \
    BENCHMARK_CAPTURE(BM_Field##curve, mul4, FieldOp::kMul4); \
    BENCHMARK_CAPTURE(BM_Field##curve, sqr, FieldOp::kSqr);   \
    BENCHMARK_CAPTURE(BM_Field##curve, add, FieldOp::kAdd);   \
    BENCHMARK_CAPTURE(BM_Field##curve, sub, FieldOp::kSub);   \
    BENCHMARK_CAPTURE(BM_Field##curve, inv, FieldOp::kInv);   \
    BENCHMARK_CAPTURE(BM_Field##curve, inv_public, FieldOp::kInvPublic)

TAMZEL_EC_FIELD_BENCH(P256);
TAMZEL_EC_FIELD_BENCH(P384);

// The Jacobian steps of k P in TSC cycles a step: runs of five doublings
// (in the field, and in the lazily reduced field of the verification's
// chain) and the full addition, each on the last one's result.
enum class PointOp { kDbl5, kDbl5Public, kAdd };

template <Curve C>
TAMZEL_EC_FN void point_run(PointOp op, typename fixed::Group<C>::Jac& acc, const typename fixed::Group<C>::Jac& q) {
    using G = fixed::Group<C>;
    for (int i = 0; i < 8; ++i) {
        if (op == PointOp::kDbl5)
            G::dbl_jac_n(acc, 5);
        else if (op == PointOp::kDbl5Public)
            G::template dbl_jac_n<typename fixed::Field<C>::Public>(acc, 5);
        else
            G::add_jac(acc, acc, q);
    }
}

template <Curve C>
void BM_Point(benchmark::State& state, PointOp op) {
    if ((VARNEL_X86_ADX & ~host_word()) != 0) {
        state.SkipWithError("not on this processor");
        return;
    }
    using G = fixed::Group<C>;
    using F = fixed::Field<C>;
    typename G::Jac acc{F::kB, F::kRR, F::kOne}, q{F::kRR, F::kB, F::kB};
    const uint64_t start = __rdtsc();
    for (auto _ : state) {
        point_run<C>(op, acc, q);
        benchmark::DoNotOptimize(acc);
    }
    const uint64_t ticks = __rdtsc() - start;
    const double steps = (op == PointOp::kAdd ? 8.0 : 40.0) * static_cast<double>(state.iterations());
    state.counters["tsc"] = static_cast<double>(ticks) / steps;
}

void BM_PointP256(benchmark::State& state, PointOp op) { BM_Point<Curve::P256>(state, op); }
BENCHMARK_CAPTURE(BM_PointP256, dbl, PointOp::kDbl5);
BENCHMARK_CAPTURE(BM_PointP256, dbl_public, PointOp::kDbl5Public);
BENCHMARK_CAPTURE(BM_PointP256, add, PointOp::kAdd);
#endif

}  // namespace
