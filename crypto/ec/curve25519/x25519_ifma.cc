// The X25519 ladder with AVX-512 IFMA: eight ladder values side by side,
// one per 64-bit lane of a 512-bit register, in the limbs of
// curve25519_ifma_lanes.h. Beside the four values of the ladder, (x3, z3,
// x2, z2), the state carries the same four times the peer's u, so that a
// step is two rounds of eight products instead of three of four: the
// product of z3 by u, which would otherwise wait on the step's squares,
// comes out of the u multiples' own products. With A, B, C, D the sums and
// differences of the two pairs and their u multiples uA .. uD, the first
// round is (DA, CB, AA, BB, uD A, uC B, uA A, uB B), and with F = DA + CB,
// G = DA - CB, E = AA - BB and Z = AA + 121665 E, the second is (F F,
// G uG, AA BB, E Z, F uF, uG uG, AA uBB, E uZ): the next state, x3, z3 =
// u G G, x2 and z2 as the ladder's formulas give them, and the same times
// u. Each product is the full schoolbook in every lane: its 50
// multiply-adds take 25 cycles at two a cycle, and the carries and sums
// around them are latency (a simple vector operation takes two cycles
// here, a multiply-add four, a permutation across 128-bit lanes five).
// The second round is left uncarried for the next step's sums, which carry
// once.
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

using O = lanes::Ops<512>;
using V = O::V;
using Lanes = lanes::Fe<512>;

// From a state w = (x3, z3, x2, z2) and its u multiples in the upper half,
// not carried: t = (x3 + z3, x3 - z3, x2 + z2, x2 - z2) in each half,
// carried.
TAMZEL_C25519_IFMA_INLINE void sums_wide(Lanes& t, const V (&w)[5]) {
    V s[5];
    for (int k = 0; k < 5; ++k) s[k] = O::pair_swap(w[k]);
    lanes::add_or_sub_wide<512>(t, s, w, 0xaa);
}

// The working values, wiped on the way out.
struct State {
    Lanes t, rows, cols, m, left, right;
    V w[5];
    __m512i index[2];
};

TAMZEL_C25519_IFMA void ladder(gf25519_elem& x2, gf25519_elem& z2, const uint8_t k[32], const gf25519_elem& x1) {
    Wiped<State> w;
    State& st = w;
    Wiped<gf25519_elem> uu;
    gf25519_square(uu, x1);
    // The state starts as (x3, z3, x2, z2) = (u, 1, 1, 0), times u
    // (u u, u, u, 0).
    for (int i = 0; i < 5; ++i) {
        const auto u = static_cast<long long>(x1.v[i]), u2 = static_cast<long long>(uu->v[i]);
        st.w[i] = _mm512_set_epi64(0, u, u, u2, 0, 0, 0, u);
    }
    st.w[0] = _mm512_mask_mov_epi64(st.w[0], 0x06, _mm512_set1_epi64(1));
    // From t = (C, D, A, B, uC, uD, uA, uB) (with the pairs swapped, lanes
    // XOR 2), the first products' rows (D, C, A, B, uD, uC, uA, uB) and
    // columns (A, B) four times.
    const __m512i index_rows = _mm512_set_epi64(7, 6, 4, 5, 3, 2, 0, 1);
    const __m512i index_cols = _mm512_set_epi64(3, 2, 3, 2, 3, 2, 3, 2);
    // From m = (DA, CB, AA, BB, uDA, uCB, uAA, uBB), in each half s = m with
    // its pairs swapped and x = m with lanes 1, 3 as 2p - m (one masked
    // subtraction): left = x + s in lanes 0, 1, 3 = (F, G, AA, E | uF, uG,
    // uAA, uE) and right = s + x, s, 121666 s + 121665 x = (F, G, BB, Z |
    // uF, uG, uBB, uZ) by multiply-adds (those by 1 and 0 pass lanes, their
    // high halves 0), the products of s and x side by side and then summed.
    // The second round's rows are left's lanes (F, uG, AA, E) twice.
    const V times_s = _mm512_set_epi64(121666, 1, 1, 1, 121666, 1, 1, 1);
    const V times_x = _mm512_set_epi64(121665, 0, 1, 1, 121665, 0, 1, 1);
    const __m512i index_left = _mm512_set_epi64(3, 2, 5, 0, 3, 2, 5, 0);
    const V p2_0 = O::set1(lanes::k2p0), p2 = O::set1(lanes::k2p);
    uint64_t swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const uint64_t b = (k[pos >> 3] >> (pos & 7)) & 1u;
        swap ^= b;
        const __m512i flip = _mm512_set1_epi64(static_cast<long long>(ct::barrier((uint64_t{0} - swap) & 2)));
        swap = b;
        st.index[0] = _mm512_xor_si512(index_rows, flip);
        st.index[1] = _mm512_xor_si512(index_cols, flip);
        sums_wide(st.t, st.w);
        for (int i = 0; i < 5; ++i) {
            st.rows.l[i] = _mm512_permutexvar_epi64(st.index[0], st.t.l[i]);
            st.cols.l[i] = _mm512_permutexvar_epi64(st.index[1], st.t.l[i]);
        }
        lanes::mul<512>(st.m, st.rows, st.cols);
        {
            V dl[5], dr[5], lo[5], hi[5];
            for (int i = 0; i < 5; ++i) {
                const V s = O::pair_swap(st.m.l[i]);
                const V x = O::mask_sub(st.m.l[i], 0xaa, i == 0 ? p2_0 : p2, st.m.l[i]);
                dl[i] = _mm512_permutexvar_epi64(index_left, _mm512_mask_add_epi64(x, 0xbb, x, s));
                lo[i] = O::add(O::madd_lo(O::zero(), s, times_s), O::madd_lo(O::zero(), x, times_x));
                hi[i] = O::add(O::madd_hi(O::zero(), s, times_s), O::madd_hi(O::zero(), x, times_x));
            }
            // The high half of limb i joins limb i + 1 with weight 2; the
            // top one (below 2^19) re-enters limb 0 times 38.
            dr[0] = O::madd_lo(lo[0], hi[4], O::set1(38));
            for (int i = 1; i < 5; ++i) dr[i] = O::add(lo[i], O::add(hi[i - 1], hi[i - 1]));
            lanes::carry<512>(st.left, dl);
            lanes::carry<512>(st.right, dr);
        }
        lanes::mul_wide<512>(st.w, st.left, st.right);
    }
    // Bit 0 of the clamped scalar is 0: no swap is pending.
    lanes::carry<512>(st.m, st.w);
    alignas(64) uint64_t lane[8];
    for (int i = 0; i < 5; ++i) {
        _mm512_store_si512(lane, st.m.l[i]);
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
