// The P-256 doubling run of a verification in two forms, in TSC cycles a
// doubling ("tsc") for runs of n doublings: the MULX form the library uses
// (dbl_jac_n) and a four-lane AVX-512 IFMA form kept here only to be
// measured, with the moves in and out that a run in it would take.
//
// The lanes form: radix 2^52, five limbs, register k of a set holding limb
// k of each lane's value, Montgomery residues with R = 2^260 (the 64-bit
// form's x 2^256 comes in times 16 and leaves divided by 16). A doubling
// (a = 3 (X^2 - Z^4), b = X Y^2, X3 = a^2 - 8b, Y3 = a (4b - X3) - 8 Y^4,
// Z3 = 2 Y Z, Z3^4 = 16 Y^4 Z^4, X3^2 carried) is three steps of up to
// three lane products: (Y^2, Y Z, a^2), (X Y^2, Y^4), (a (4b - X3),
// 16 Z^4 Y^4, X3^2). A product takes limbs below 2^52 and values below
// 2^259 and gives a value below 2^258 + p; a sum adds K (a multiple of p,
// every limb near 2^56) before it subtracts, and `settle` folds its bits
// from 2^256 up back in (2^256 = 2^224 - 2^192 - 2^96 + 1 mod p) and
// carries. On the Zen 5 core of this stop the lanes product chain takes
// about 65 cycles against the MULX product's 35-40, so the three steps of
// a doubling take about 290 cycles against the MULX doubling's 245, which
// runs its eight products side by side; each run adds about 500 cycles of
// moves. The check before the timing compares the two forms' points.
#include <benchmark/benchmark.h>

#include <cstring>

#include "x86_forms_bench.h"

#if TAMZEL_X86
#include "internal/ecp_fixed_macros_x86.h"
#include "internal/ecp_fixed_field.h"
#include "internal/ecp_fixed_point.h"
#include <immintrin.h>
#include <x86intrin.h>

namespace {
namespace lanes {

#define TAMZEL_P256_IFMA __attribute__((target("avx512f,avx512vl,avx512ifma")))
#define TAMZEL_P256_IFMA_INLINE TAMZEL_P256_IFMA inline __attribute__((always_inline))

using W = __m256i;
constexpr long long kMask = (1ll << 52) - 1;
constexpr uint64_t kP[4] = {~uint64_t{0}, 0xffffffffu, 0, 0xffffffff00000001u};
// p = (2^52 - 1) + (2^44 - 1) 2^52 + 2^36 2^156 + (2^48 - 2^16) 2^208: limb 4.
constexpr long long kP4 = 0xffffffff0000ll;
// K = 0 mod p, limbs in [2^56, 2^56 + 2^52).
constexpr long long kK[5] = {0x10ffffffffffeffll, 0x1000fffffffffefll, 0x10ffffffffffff1ll, 0x100100fffffffefll,
                             0x100fffffefefff0ll};

struct V {
    W l[5];
};

TAMZEL_P256_IFMA_INLINE W add(W a, W b) { return _mm256_add_epi64(a, b); }
TAMZEL_P256_IFMA_INLINE W sub(W a, W b) { return _mm256_sub_epi64(a, b); }
TAMZEL_P256_IFMA_INLINE W low52(W a) { return _mm256_and_si256(a, _mm256_set1_epi64x(kMask)); }
template <int N>
TAMZEL_P256_IFMA_INLINE W shr(W a) {
    return _mm256_srli_epi64(a, N);
}
template <int N>
TAMZEL_P256_IFMA_INLINE W sar(W a) {
    return _mm256_srai_epi64(a, N);
}
template <int N>
TAMZEL_P256_IFMA_INLINE W shl(W a) {
    return _mm256_slli_epi64(a, N);
}

// Every limb of a with lanes picked by Imm (as VPERMQ), of a and b by lane
// mask Imm (bit i: lane i from b), and the sums limb by limb.
template <int Imm>
TAMZEL_P256_IFMA_INLINE V perm(const V& a) {
    V r;
    for (int k = 0; k < 5; ++k) r.l[k] = _mm256_permute4x64_epi64(a.l[k], Imm);
    return r;
}
template <int Imm>
TAMZEL_P256_IFMA_INLINE V blend(const V& a, const V& b) {
    V r;
    for (int k = 0; k < 5; ++k) r.l[k] = _mm256_mask_blend_epi64(Imm, a.l[k], b.l[k]);
    return r;
}
// a + b, a + K - b, and a times 2^N.
TAMZEL_P256_IFMA_INLINE V plus(const V& a, const V& b) {
    V r;
    for (int k = 0; k < 5; ++k) r.l[k] = add(a.l[k], b.l[k]);
    return r;
}
TAMZEL_P256_IFMA_INLINE V minus(const V& a, const V& b) {
    V r;
    for (int k = 0; k < 5; ++k) r.l[k] = sub(add(a.l[k], _mm256_set1_epi64x(kK[k])), b.l[k]);
    return r;
}
template <int N>
TAMZEL_P256_IFMA_INLINE V times2(const V& a) {
    V r;
    for (int k = 0; k < 5; ++k) r.l[k] = shl<N>(a.l[k]);
    return r;
}

// Limbs 0..3 below 2^52 in lanes 0..2 once a carry pass has left them,
// else the full carry (every lane); limb 4 takes what is left.
TAMZEL_P256_IFMA_INLINE void carry_check(V& a) {
    const W over = _mm256_or_si256(_mm256_or_si256(a.l[0], a.l[1]), _mm256_or_si256(a.l[2], a.l[3]));
    if (__builtin_expect(_mm256_mask_test_epi64_mask(0x7, over, _mm256_set1_epi64x(~kMask)) != 0, 0)) {
        for (int k = 0; k < 4; ++k) {
            a.l[k + 1] = add(a.l[k + 1], sar<52>(a.l[k]));
            a.l[k] = low52(a.l[k]);
        }
    }
}

// Two carry passes over limbs of either sign (the value nonnegative): each
// moves every limb's carry up at once; after the second, a limb is off
// only when a carry met a limb of all ones or took one from zero.
TAMZEL_P256_IFMA_INLINE void carry(V& a) {
    for (int pass = 0; pass < 2; ++pass) {
        W c[4];
        for (int k = 0; k < 4; ++k) c[k] = sar<52>(a.l[k]);
        for (int k = 0; k < 4; ++k) a.l[k] = low52(a.l[k]);
        for (int k = 0; k < 4; ++k) a.l[k + 1] = add(a.l[k + 1], c[k]);
    }
    carry_check(a);
}

// a, limbs in [0, 2^59), to a value below 2^257 with limbs below 2^52:
// h = the bits from 2^256 up of limb 4 (below 2^11) re-enter as
// h (2^224 - 2^192 - 2^96 + 1), then the carry.
TAMZEL_P256_IFMA_INLINE void settle(V& a) {
    const W h = shr<48>(a.l[4]);
    a.l[4] = add(_mm256_and_si256(a.l[4], _mm256_set1_epi64x((1ll << 48) - 1)), shl<16>(h));
    a.l[3] = sub(a.l[3], shl<36>(h));
    a.l[1] = sub(a.l[1], shl<44>(h));
    a.l[0] = add(a.l[0], h);
    carry(a);
}

// r = a b / 2^260 mod p in each lane: the schoolbook's 50 multiply-adds
// by columns (splitting the rows over the halves of 512-bit registers, 30
// multiply-adds, took 89 cycles a product here: the moves between halves
// sit on the chain). Then five reduction steps, each adding
// m p for m the low limb (-p^-1 = 1 mod 2^52): with p's limbs 0 and 1
// 2^52 - 1 and 2^44 - 1, m p0 + m p1 2^52 moves the low limb's carry and
// its low 8 bits times 2^44 up a limb and m >> 8 up two; p3 = 2^36 is a
// shift; p4 takes the multipliers.
TAMZEL_P256_IFMA_INLINE void mul(V& r, const V& a, const V& b) {
    // Column k: the low halves of a_i b_(k-i) and the high halves of
    // a_i b_(k-1-i), each sum a chain of its own.
    const W z = _mm256_setzero_si256();
    W lo[9], hi[9];
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) {
        const int i0 = k < 5 ? 0 : k - 4, i1 = k < 5 ? k : 4;
        lo[k] = _mm256_madd52lo_epu64(z, a.l[i0], b.l[k - i0]);
        hi[k] = _mm256_madd52hi_epu64(z, a.l[i0], b.l[k - i0]);
#pragma GCC unroll 5
        for (int i = i0 + 1; i <= i1; ++i) {
            lo[k] = _mm256_madd52lo_epu64(lo[k], a.l[i], b.l[k - i]);
            hi[k] = _mm256_madd52hi_epu64(hi[k], a.l[i], b.l[k - i]);
        }
    }
    W c[10];
    c[0] = lo[0];
    for (int k = 1; k < 9; ++k) c[k] = add(lo[k], hi[k - 1]);
    c[9] = hi[8];
    const W p4 = _mm256_set1_epi64x(kP4);
    for (int i = 0; i < 5; ++i) {
        const W m = low52(c[i]);
        c[i + 1] = add(c[i + 1], add(shr<52>(c[i]), low52(shl<44>(c[i]))));
        c[i + 2] = add(c[i + 2], shr<8>(m));
        c[i + 3] = add(c[i + 3], low52(shl<36>(m)));
        c[i + 4] = add(c[i + 4], shr<16>(m));
        c[i + 4] = _mm256_madd52lo_epu64(c[i + 4], m, p4);
        c[i + 5] = _mm256_madd52hi_epu64(c[i + 5], m, p4);
    }
    for (int k = 0; k < 5; ++k) r.l[k] = c[k + 5];
    carry(r);
}

// The 64-bit form and back. In: x < p as x 16 (below 2^260) in limbs.
// Out: the value v (below 2^260) times 2^-s mod p, below p:
// (v + (v mod 2^s) p) / 2^s is exact, as p = -1 mod 2^s.
inline void to_limbs(uint64_t* l, const uint64_t* x) {
    l[0] = (x[0] << 4) & kMask;
    l[1] = ((x[0] >> 48) | (x[1] << 16)) & kMask;
    l[2] = ((x[1] >> 36) | (x[2] << 28)) & kMask;
    l[3] = ((x[2] >> 24) | (x[3] << 40)) & kMask;
    l[4] = x[3] >> 12;
}
inline void from_limbs(uint64_t* x, const uint64_t* l, int s) {
    uint64_t v[5] = {l[0] | (l[1] << 52), (l[1] >> 12) | (l[2] << 40), (l[2] >> 24) | (l[3] << 28),
                     (l[3] >> 36) | (l[4] << 16), l[4] >> 48};
    const uint64_t m = v[0] & ((uint64_t{1} << s) - 1);
    unsigned __int128 acc = 0;
    for (int i = 0; i < 4; ++i) {
        acc += static_cast<unsigned __int128>(m) * kP[i] + v[i];
        v[i] = static_cast<uint64_t>(acc);
        acc >>= 64;
    }
    v[4] += static_cast<uint64_t>(acc);
    for (int i = 0; i < 4; ++i) x[i] = (v[i] >> s) | (v[i + 1] << (64 - s));
    uint64_t top = v[4] >> s;
    // Below p + 2^256: a few subtractions of p at most.
    for (;;) {
        uint64_t d[4];
        unsigned char borrow = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned long long t;
            borrow = _subborrow_u64(borrow, x[i], kP[i], &t);
            d[i] = t;
        }
        if (top == 0 && borrow != 0) break;  // public: the point
        top -= borrow;
        for (int i = 0; i < 4; ++i) x[i] = d[i];
    }
}

TAMZEL_P256_IFMA void lanes_double_run(uint64_t* x, uint64_t* y, uint64_t* z, const uint64_t* xx, const uint64_t* z4,
                                      int n) {
    // In: (Y, Z, X^2, Z^4) and X, settled.
    alignas(32) uint64_t in[5][4], inx[5];
    {
        uint64_t l[4][5];
        to_limbs(l[0], y);
        to_limbs(l[1], z);
        to_limbs(l[2], xx);
        to_limbs(l[3], z4);
        to_limbs(inx, x);
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 4; ++j) in[k][j] = l[j][k];
    }
    V e, xv;
    for (int k = 0; k < 5; ++k) {
        e.l[k] = _mm256_load_si256(reinterpret_cast<const W*>(in[k]));
        xv.l[k] = _mm256_set1_epi64x(static_cast<long long>(inx[k]));
    }
    settle(e);
    settle(xv);
    // a = 3 (X^2 - Z^4) in lane 2.
    V a = minus(e, perm<0xff>(e));
    a = plus(a, times2<1>(a));
    settle(a);
    const V yy = perm<0x00>(e);
    // (Y, Y, a) by (Y, Z, a); the Z^4 of the third step in lane 1, a in lane 0.
    V a1 = blend<0x4>(yy, a);
    V b1 = blend<0x2>(a1, e);
    V s3 = blend<0x2>(perm<0xaa>(a), perm<0xff>(e));
    V o1, o2, o3, b3;
    for (int i = 0;; ++i) {
        mul(o1, a1, b1);  // (g = Y^2, Y Z, a^2)
        const V g = perm<0x00>(o1);
        mul(o2, blend<0xe>(xv, g), g);  // (b = X g, g^2)
        const V bb = perm<0x00>(o2);
        // (4b - X3, 16 g^2, X3 = a^2 - 8b).
        const V t0 = minus(plus(times2<3>(bb), times2<2>(bb)), perm<0xaa>(o1));
        const V t2 = minus(o1, times2<3>(bb));
        b3 = blend<0x4>(blend<0x2>(t0, times2<4>(o2)), t2);
        settle(b3);
        mul(o3, blend<0x4>(s3, b3), b3);  // (a (4b - X3), Z3^4, X3^2)
        // Y3 = o3[0] - 8 g^2 in every lane, a' = 3 (X3^2 - Z3^4) in lane 2.
        const V y3 = minus(perm<0x00>(o3), times2<3>(perm<0x55>(o2)));
        V a3 = minus(o3, perm<0x54>(o3));
        a3 = plus(a3, times2<1>(a3));
        // (Y3, 2 Y3, a'): 2 Y3 by Y Z is Y3 Z3.
        a1 = blend<0x4>(blend<0x2>(y3, times2<1>(y3)), a3);
        settle(a1);
        if (i + 1 == n) break;
        b1 = blend<0x2>(a1, o1);
        s3 = blend<0x2>(perm<0xaa>(a1), o3);
        xv = perm<0xaa>(b3);
    }
    // X3 in lane 2 of b3, Y3 in lane 0 of a1, Z3 = 2 (Y Z) in lane 1 of o1.
    alignas(32) uint64_t lx[5][4], ly[5][4], lz[5][4];
    for (int k = 0; k < 5; ++k) {
        _mm256_store_si256(reinterpret_cast<W*>(lx[k]), b3.l[k]);
        _mm256_store_si256(reinterpret_cast<W*>(ly[k]), a1.l[k]);
        _mm256_store_si256(reinterpret_cast<W*>(lz[k]), o1.l[k]);
    }
    uint64_t l[5];
    for (int k = 0; k < 5; ++k) l[k] = lx[k][2];
    from_limbs(x, l, 4);
    for (int k = 0; k < 5; ++k) l[k] = ly[k][0];
    from_limbs(y, l, 4);
    for (int k = 0; k < 5; ++k) l[k] = lz[k][1];
    from_limbs(z, l, 3);
}

}  // namespace lanes

namespace fixed = tamzel::ec::fixed;
using F = fixed::Field<fixed::Curve::P256>;
using G = fixed::Group<fixed::Curve::P256>;

// r = 2^n r in the lanes form, X^2 and Z^4 by the caller's MULX squares.
TAMZEL_EC_FN void lanes_run(G::Jac& r, int n) {
    F::Fe xx, z4;
    F::sqr(xx, r.x);
    F::sqr(z4, r.z);
    F::sqr(z4, z4);
    lanes::lanes_double_run(r.x.v, r.y.v, r.z.v, xx.v, z4.v, n);
}

// Whether (X1 : Y1 : Z1) and (X2 : Y2 : Z2) are one point: X1 Z2^2 = X2 Z1^2
// and Y1 Z2^3 = Y2 Z1^3 (the two forms' doublings scale Z differently).
TAMZEL_EC_FN bool same_point(const G::Jac& a, const G::Jac& b) {
    F::Fe za, zb, l, r;
    F::sqr(za, a.z);
    F::sqr(zb, b.z);
    F::mul(l, a.x, zb);
    F::mul(r, b.x, za);
    bool same = std::memcmp(&l, &r, sizeof l) == 0;
    F::mul(za, za, a.z);
    F::mul(zb, zb, b.z);
    F::mul(l, a.y, zb);
    F::mul(r, b.y, za);
    return same && std::memcmp(&l, &r, sizeof l) == 0;
}

// Both forms from points with coordinates near 0, near p and spread
// between; the lanes form's words below p.
TAMZEL_EC_FN bool forms_agree() {
    uint64_t seed = 0x9e3779b97f4a7c15u;
    auto next = [&seed] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
    for (int t = 0; t < 300; ++t) {
        G::Jac p;
        for (int i = 0; i < 4; ++i) {
            p.x.v[i] = next();
            p.y.v[i] = next();
            p.z.v[i] = next();
        }
        for (F::Fe* c : {&p.x, &p.y, &p.z}) {
            if (t % 3 == 1) {  // p - 1 .. p - 4
                *c = F::kP;
                c->v[0] -= 1 + next() % 4;
            } else if (t % 3 == 2) {  // 1 .. 4
                *c = F::Fe{};
                c->v[0] = 1 + next() % 4;
            }
            c->v[3] &= ~(uint64_t{1} << 63);  // below p
        }
        G::Jac a = p, b = p;
        const int n = 1 + t % 7;
        G::dbl_jac_n(a, n);
        lanes_run(b, n);
        for (const F::Fe* c : {&b.x, &b.y, &b.z}) {
            int i = 3;
            while (i > 0 && c->v[i] == F::kP.v[i]) --i;
            if (c->v[i] >= F::kP.v[i]) return false;  // not below p
        }
        if (!same_point(a, b)) return false;
    }
    return true;
}

void BM_P256DoublingRun(benchmark::State& state, bool use_lanes) {
    const uint32_t need = VARNEL_X86_ADX | (use_lanes ? VARNEL_X86_IFMA : 0u);
    if ((need & ~host_word()) != 0) {
        state.SkipWithError("not on this processor");
        return;
    }
    if (use_lanes && !forms_agree()) {
        state.SkipWithError("the lanes form disagrees with the MULX form");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    G::Jac acc{F::kB, F::kRR, F::kOne};
    const uint64_t start = __rdtsc();
    for (auto _ : state) {
        if (use_lanes)
            lanes_run(acc, n);
        else
            G::dbl_jac_n(acc, n);
        benchmark::DoNotOptimize(acc);
    }
    const uint64_t ticks = __rdtsc() - start;
    state.counters["tsc"] = static_cast<double>(ticks) / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}
BENCHMARK_CAPTURE(BM_P256DoublingRun, mulx, false)->Arg(1)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_P256DoublingRun, ifma_lanes, true)->Arg(1)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
#endif
