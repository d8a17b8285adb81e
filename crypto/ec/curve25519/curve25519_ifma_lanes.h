// GF(2^255 - 19) in the lanes of AVX-512 IFMA registers, for the X25519
// ladder and the Edwards base multiplication (eight lanes of a 512-bit
// register each): an element is five limbs of
// radix 2^51, and register i of a set holds limb i of every lane's element.
//
// Products: VPMADD52LUQ/HUQ split each 52x52-bit limb product at bit 52, so
// the low halves of a_i b_j land in column i + j and the high halves in
// column i + j + 1 with weight 2 (the radix is 51). Columns 5..9 re-enter
// times 19 (2^255 = 19 mod p), and one carry across all limbs at once
// leaves every limb below 2^51 + 2^17, which the 52-bit multipliers take
// whole ("carried"). Sums and differences carry the same way before they
// are multiplied.
//
// Nothing here branches on or indexes by element values: every operation is
// the same instruction sequence for any data. Private to this folder.
#ifndef TAMZEL_CRYPTO_EC_CURVE25519_IFMA_LANES_H
#define TAMZEL_CRYPTO_EC_CURVE25519_IFMA_LANES_H

#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit shifts and permutations start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

#define TAMZEL_C25519_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl,avx512dq")))
#define TAMZEL_C25519_IFMA_INLINE TAMZEL_C25519_IFMA inline __attribute__((always_inline))

namespace tamzel::c25519::lanes {

inline constexpr long long kMask51 = (1ll << 51) - 1;
// 2p by limbs: limb 0 is 2^52 - 38, the others 2^52 - 2.
inline constexpr long long k2p0 = (1ll << 52) - 38, k2p = (1ll << 52) - 2;

// The 64-bit lane operations of one register width (512 bits here).
template <int W>
struct Ops;

template <>
struct Ops<512> {
    using V = __m512i;
    TAMZEL_C25519_IFMA_INLINE static V zero() { return _mm512_setzero_si512(); }
    TAMZEL_C25519_IFMA_INLINE static V set1(long long x) { return _mm512_set1_epi64(x); }
    TAMZEL_C25519_IFMA_INLINE static V add(V a, V b) { return _mm512_add_epi64(a, b); }
    TAMZEL_C25519_IFMA_INLINE static V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
    TAMZEL_C25519_IFMA_INLINE static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    template <int n>
    TAMZEL_C25519_IFMA_INLINE static V srli(V a) {
        return _mm512_srli_epi64(a, n);
    }
    template <int n>
    TAMZEL_C25519_IFMA_INLINE static V slli(V a) {
        return _mm512_slli_epi64(a, n);
    }
    TAMZEL_C25519_IFMA_INLINE static V madd_lo(V acc, V a, V b) { return _mm512_madd52lo_epu64(acc, a, b); }
    TAMZEL_C25519_IFMA_INLINE static V madd_hi(V acc, V a, V b) { return _mm512_madd52hi_epu64(acc, a, b); }
    // Lanes (0, 1, 2, 3) -> (1, 0, 3, 2) in each half.
    TAMZEL_C25519_IFMA_INLINE static V pair_swap(V a) { return _mm512_shuffle_epi32(a, _MM_PERM_BADC); }
    TAMZEL_C25519_IFMA_INLINE static V blend(__mmask8 m, V a, V b) { return _mm512_mask_blend_epi64(m, a, b); }
    // a - b in the lanes of m, src in the others.
    TAMZEL_C25519_IFMA_INLINE static V mask_sub(V src, __mmask8 m, V a, V b) {
        return _mm512_mask_sub_epi64(src, m, a, b);
    }
};

// Limb i of every lane's element.
template <int W>
struct Fe {
    typename Ops<W>::V l[5];
};

// One carry across the limbs at once, the top one re-entering times 19 (a
// multiply-add: the carry is below 2^13): for limbs below 2^63, every limb
// ends below 2^51 + 2^17.
template <int W, class V = typename Ops<W>::V>
TAMZEL_C25519_IFMA_INLINE void carry(Fe<W>& r, const V (&d)[5]) {
    using O = Ops<W>;
    const V m = O::set1(kMask51);
    r.l[0] = O::madd_lo(O::and_(d[0], m), O::template srli<51>(d[4]), O::set1(19));
    for (int k = 1; k < 5; ++k) r.l[k] = O::add(O::and_(d[k], m), O::template srli<51>(d[k - 1]));
}

// The products of a_i b_j with i + j + 1 = k (high halves) and i + j = k
// (low halves) into hi and lo, each column's multiply-adds one chain.
template <int W, class V = typename Ops<W>::V>
TAMZEL_C25519_IFMA_INLINE void column(V& hi, V& lo, int k, const Fe<W>& a, const Fe<W>& b) {
    using O = Ops<W>;
    hi = lo = O::zero();
    for (int i = 0; i < 5; ++i) {
        const int j = k - 1 - i;
        if (j >= 0 && j < 5) hi = O::madd_hi(hi, a.l[i], b.l[j]);
    }
    for (int i = 0; i < 5; ++i) {
        const int j = k - i;
        if (j >= 0 && j < 5) lo = O::madd_lo(lo, a.l[i], b.l[j]);
    }
}

// r = a b in each lane, folded, not carried: limbs of a and b below 2^52,
// those of r below 2^60.1 (column k + 19 column k + 5: at most 267 halves
// below 2^52 in all). Column k is lo + 2 hi, below 2^57. The columns go
// from the top down: 9..5 first, folded times 19 (as x + 2 x + 16 x) while
// the products of 4..0 run, so that the last product leaves one addition
// instead of the fold's five. Measured, the other orders (columns upwards,
// chains interleaved, low halves first) keep the multipliers less busy.
template <int W, class V = typename Ops<W>::V>
TAMZEL_C25519_IFMA_INLINE void mul_wide(V (&r)[5], const Fe<W>& a, const Fe<W>& b) {
    using O = Ops<W>;
    V f[5];
    for (int k = 9; k >= 5; --k) {
        V hi, lo;
        column<W>(hi, lo, k, a, b);
        const V x = O::add(lo, O::add(hi, hi));
        f[k - 5] = O::add(x, O::add(O::template slli<1>(x), O::template slli<4>(x)));
    }
    for (int k = 4; k >= 0; --k) {
        V hi, lo;
        column<W>(hi, lo, k, a, b);
        r[k] = O::add(lo, O::add(f[k], O::add(hi, hi)));
    }
}

// r = a b in each lane, carried; limbs of a and b below 2^52.
template <int W>
TAMZEL_C25519_IFMA_INLINE void mul(Fe<W>& r, const Fe<W>& a, const Fe<W>& b) {
    typename Ops<W>::V d[5];
    mul_wide<W>(d, a, b);
    carry<W>(r, d);
}

// Per lane where sub_lanes has a bit, f - g (as f + (2p - g)), else f + g,
// carried; f and g carried. The term of g is one masked subtraction, so
// that each limb is two operations deep.
template <int W>
TAMZEL_C25519_IFMA_INLINE void add_or_sub(Fe<W>& r, const Fe<W>& f, const Fe<W>& g, __mmask8 sub_lanes) {
    using O = Ops<W>;
    using V = typename O::V;
    const V p2_0 = O::set1(k2p0), p2 = O::set1(k2p);
    V d[5];
    for (int k = 0; k < 5; ++k) d[k] = O::add(f.l[k], O::mask_sub(g.l[k], sub_lanes, k == 0 ? p2_0 : p2, g.l[k]));
    carry<W>(r, d);
}

// 2^10 p by limbs, each above any limb mul_wide leaves (below 2^60.1).
inline constexpr long long kWideP0 = ((1ll << 51) - 19) << 10, kWideP = ((1ll << 51) - 1) << 10;

// The same for f and g as mul_wide leaves them, not carried: the
// differences as f + (2^10 p - g), every limb below 2^62 before the carry,
// which leaves them below 2^51 + 2^17.
template <int W, class V = typename Ops<W>::V>
TAMZEL_C25519_IFMA_INLINE void add_or_sub_wide(Fe<W>& r, const V (&f)[5], const V (&g)[5], __mmask8 sub_lanes) {
    using O = Ops<W>;
    const V p0 = O::set1(kWideP0), p = O::set1(kWideP);
    V d[5];
    for (int k = 0; k < 5; ++k) d[k] = O::add(f[k], O::mask_sub(g[k], sub_lanes, k == 0 ? p0 : p, g[k]));
    carry<W>(r, d);
}

}  // namespace tamzel::c25519::lanes

#endif
#endif
