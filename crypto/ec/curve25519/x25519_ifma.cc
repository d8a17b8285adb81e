// The X25519 ladder with AVX-512 IFMA: the four ladder values side by side,
// one per 64-bit lane of a 256-bit register, in the limbs of
// curve25519_ifma_lanes.h. A ladder step is three four-lane products (the
// two products and two squares of its first half, the two squares and two
// products of its second, and the product by the peer's u with the other
// lanes times 1) and two carried linear passes. Each product runs in
// 512-bit registers: rows 0..2 of the schoolbook in the low half and rows
// 3..4 in the high half, so that 30 multiply-adds do the work of 50. The
// step's path is mostly latency (a simple vector operation takes two
// cycles here, a multiply-add or a permutation four): the first product's
// factors are permuted from the sums straight into their 512-bit form, the
// last product is left uncarried for the first pass, which carries once.
//
// Nothing here branches on or indexes by the scalar: the swap picks the
// lane order of the first products through a permutation index made from
// the bit (an XOR of the index vector), and permutations take the same time
// for any index.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include "crypto/ec/curve25519/curve25519_ifma_lanes.h"

#include <cstdint>

#include "internal/curve25519_impl.h"
#include "internal/wiped.h"

namespace tamzel::c25519 {

namespace {

using O = lanes::Ops<256>;
using V = O::V;
using Lanes = lanes::Fe<256>;

// r = a b in each lane; limbs of a and b below 2^52. Register k of the
// product holds column k in its low half (rows 0..2) and column k + 3 in its
// high half (rows 3..4).
// The factors as the product takes them: rows (a0 | a3, a1 | a4, a2 | 0)
// and columns (bj | bj).
struct Factors {
    __m512i rows[3], cols[5];
};

TAMZEL_C25519_IFMA_INLINE void factors_of(Factors& f, const Lanes& a, const Lanes& b) {
    f.rows[0] = _mm512_inserti64x4(_mm512_castsi256_si512(a.l[0]), a.l[3], 1);
    f.rows[1] = _mm512_inserti64x4(_mm512_castsi256_si512(a.l[1]), a.l[4], 1);
    f.rows[2] = _mm512_zextsi256_si512(a.l[2]);
    // Both halves by an insert, two cycles where a broadcast takes five.
    for (int j = 0; j < 5; ++j) f.cols[j] = _mm512_inserti64x4(_mm512_castsi256_si512(b.l[j]), b.l[j], 1);
}

TAMZEL_C25519_IFMA_INLINE void mul_wide(V (&r)[5], const Factors& f) {
    const __m512i z = _mm512_setzero_si512();
    const __m512i(&rows)[3] = f.rows;
    const __m512i(&cols)[5] = f.cols;
    __m512i lo[7], hi[8];
    for (int k = 0; k < 7; ++k) lo[k] = z;
    for (int k = 0; k < 8; ++k) hi[k] = z;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 5; ++j) {
            lo[i + j] = _mm512_madd52lo_epu64(lo[i + j], rows[i], cols[j]);
            hi[i + j + 1] = _mm512_madd52hi_epu64(hi[i + j + 1], rows[i], cols[j]);
        }
    }
    __m512i c[8];
    c[0] = lo[0];
    for (int k = 1; k < 7; ++k) c[k] = _mm512_add_epi64(lo[k], _mm512_add_epi64(hi[k], hi[k]));
    c[7] = _mm512_add_epi64(hi[7], hi[7]);
    // Column k = low half of c[k] + high half of c[k - 3], below 2^58.
    V col[10];
    for (int k = 0; k < 3; ++k) col[k] = _mm512_castsi512_si256(c[k]);
    for (int k = 3; k < 8; ++k)
        col[k] = O::add(_mm512_castsi512_si256(c[k]), _mm512_extracti64x4_epi64(c[k - 3], 1));
    col[8] = _mm512_extracti64x4_epi64(c[5], 1);
    col[9] = _mm512_extracti64x4_epi64(c[6], 1);
    lanes::fold_wide<256>(r, col);
}

TAMZEL_C25519_IFMA_INLINE void mul_wide(V (&r)[5], const Lanes& a, const Lanes& b) {
    Factors f;
    factors_of(f, a, b);
    mul_wide(r, f);
}

// The same, carried: limbs below 2^51 + 2^17.
TAMZEL_C25519_IFMA_INLINE void mul(Lanes& r, const Factors& f) {
    V d[5];
    mul_wide(d, f);
    lanes::carry<256>(r, d);
}
TAMZEL_C25519_IFMA_INLINE void mul(Lanes& r, const Lanes& a, const Lanes& b) {
    Factors f;
    factors_of(f, a, b);
    mul(r, f);
}

// 2^10 p by limbs, each above any limb mul_wide leaves (below 2^60.3:
// columns of at most five low and five doubled high halves, each below
// 2^52, the upper five times 19 on the lower).
inline constexpr long long kWideP0 = ((1ll << 51) - 19) << 10, kWideP = ((1ll << 51) - 1) << 10;

// (x3 + z3, x3 - z3, x2 + z2, x2 - z2), carried, from a state w that is
// not: the differences as w + 2^10 p - w', every limb below 2^62 before
// the carry, which leaves them below 2^51 + 2^16.
TAMZEL_C25519_IFMA_INLINE void sums_wide(Lanes& t, const V (&w)[5]) {
    const V neg = O::maskz_set1(0x0a, -1);
    const V p0 = O::maskz_set1(0x0a, kWideP0 + 1), p = O::maskz_set1(0x0a, kWideP + 1);
    V d[5];
    for (int k = 0; k < 5; ++k) d[k] = O::add(O::add(O::pair_swap(w[k]), k == 0 ? p0 : p), O::xor_(w[k], neg));
    lanes::carry<256>(t, d);
}

// The working values, wiped on the way out.
struct State {
    Lanes m, t, left, right;
    Factors first;
    V w[5];
    __m512i index[2];
};

TAMZEL_C25519_IFMA void ladder(gf25519_elem& x2, gf25519_elem& z2, const uint8_t k[32], const gf25519_elem& x1) {
    Wiped<State> w;
    State& st = w;
    // The state after a step is (x3, z3, x2, z2), lanes 0..3; it starts as
    // (u, 1, 1, 0). The ones in lanes 0, 2, 3 of the last product's second
    // factor pass those lanes through.
    Lanes one_x1;
    for (int i = 0; i < 5; ++i) {
        st.w[i] = _mm256_set_epi64x(0, 0, 0, static_cast<long long>(x1.v[i]));
        one_x1.l[i] = _mm256_set_epi64x(0, 0, static_cast<long long>(x1.v[i]), 0);
    }
    st.w[0] = _mm256_set_epi64x(0, 1, 1, static_cast<long long>(x1.v[0]));
    one_x1.l[0] = _mm256_set_epi64x(1, 1, static_cast<long long>(x1.v[0]), 1);
    // From t = (x3 + z3, x3 - z3, x2 + z2, x2 - z2) of the state, the first
    // products' factors (D, C, A, B) and (A, B, A, B) in the standard order
    // (x2, z2, x3, z3): lanes (1, 0, 2, 3) and (2, 3, 2, 3) of t; with the
    // pairs swapped, every index XOR 2.
    // The product's rows take lanes of t.l[i] and t.l[i + 3] (index + 8)
    // into the two halves of one register, its columns the same lanes of
    // t.l[j] into both.
    const __m512i index_rows = _mm512_set_epi64(11, 10, 8, 9, 3, 2, 0, 1);
    const __m512i index_cols = _mm512_set_epi64(3, 2, 3, 2, 3, 2, 3, 2);
    // The second pass's lane factors: (DA + CB, DA - CB, BB, 121666 AA + 121665 (2p - BB)).
    const V times_s = _mm256_set_epi64x(121666, 1, 1, 1), times_x = _mm256_set_epi64x(121665, 0, 1, 1);
    const V neg = _mm256_set_epi64x(-1, 0, -1, 0);
    const V p2_0 = _mm256_set_epi64x(lanes::k2p0 + 1, 0, lanes::k2p0 + 1, 0);
    const V p2 = _mm256_set_epi64x(lanes::k2p + 1, 0, lanes::k2p + 1, 0);
    uint64_t swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const uint64_t b = (k[pos >> 3] >> (pos & 7)) & 1u;
        swap ^= b;
        const __m512i flip = _mm512_set1_epi64(static_cast<long long>(ct::barrier((uint64_t{0} - swap) & 2)));
        swap = b;
        st.index[0] = _mm512_xor_si512(index_rows, flip);
        st.index[1] = _mm512_xor_si512(index_cols, flip);
        sums_wide(st.t, st.w);
        for (int i = 0; i < 2; ++i)
            st.first.rows[i] = _mm512_permutex2var_epi64(_mm512_zextsi256_si512(st.t.l[i]), st.index[0],
                                                         _mm512_zextsi256_si512(st.t.l[i + 3]));
        st.first.rows[2] = _mm512_maskz_permutexvar_epi64(0x0f, st.index[0], _mm512_zextsi256_si512(st.t.l[2]));
        for (int j = 0; j < 5; ++j)
            st.first.cols[j] = _mm512_permutexvar_epi64(st.index[1], _mm512_zextsi256_si512(st.t.l[j]));
        // (D A, C B, A A, B B).
        mul(st.m, st.first);
        // s = (CB, DA, BB, AA) and x = m with lanes 1, 3 as 2p - m give
        // left = (DA + CB, DA - CB, AA, E = AA - BB) and
        // right = (DA + CB, DA - CB, BB, AA + 121665 E) in one pass: the
        // multiply-adds by 1 and 0 pass the other lanes, their high halves 0.
        {
            V dl[5], dr[5], lo[5], hi[5];
            for (int i = 0; i < 5; ++i) {
                const V s = O::pair_swap(st.m.l[i]);
                const V x = O::add(O::xor_(st.m.l[i], neg), i == 0 ? p2_0 : p2);
                dl[i] = _mm256_mask_add_epi64(x, 0x0b, x, s);
                lo[i] = O::madd_lo(O::madd_lo(O::zero(), s, times_s), x, times_x);
                hi[i] = O::madd_hi(O::madd_hi(O::zero(), s, times_s), x, times_x);
            }
            // The high half of limb i joins limb i + 1 with weight 2; the
            // top one (below 2^19) re-enters limb 0 times 38.
            dr[0] = O::madd_lo(lo[0], hi[4], O::set1(38));
            for (int i = 1; i < 5; ++i) dr[i] = O::add(lo[i], O::add(hi[i - 1], hi[i - 1]));
            lanes::carry<256>(st.left, dl);
            lanes::carry<256>(st.right, dr);
        }
        // (x3, z3 / u, x2, z2), then z3 times u, not carried.
        mul(st.m, st.left, st.right);
        mul_wide(st.w, st.m, one_x1);
    }
    // Bit 0 of the clamped scalar is 0: no swap is pending.
    lanes::carry<256>(st.m, st.w);
    alignas(32) uint64_t lane[4];
    for (int i = 0; i < 5; ++i) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(lane), st.m.l[i]);
        x2.v[i] = lane[2];
        z2.v[i] = lane[3];
    }
    VARNEL_wipe(lane, sizeof lane);
}

}  // namespace

void x25519_ladder_ifma(uint8_t out[32], const uint8_t k[32], const uint8_t peer[32]) {
    Wiped<gf25519_elem> x1, x2, z2;
    gf25519_from_bytes(x1, peer);
    ladder(x2, z2, k, x1);
    gf25519_invert(z2, z2);
    gf25519_mul(x2, x2, z2);
    gf25519_to_bytes(out, x2);
}

}  // namespace tamzel::c25519

#endif
