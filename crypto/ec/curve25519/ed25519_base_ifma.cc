// The fixed-base multiplication a B with AVX-512 IFMA: the signed radix-16
// digits of a split into two sums as in the table form, the odd digits'
// P = sum e[2i+1] 256^i B and the even digits' Q = sum e[2i] 256^i B, and
// a B = 16 P + Q. P and Q run side by side, P in lanes 0..3 and Q in lanes
// 4..7 of 512-bit registers, each point as (X, Y, Z, T) across its four
// lanes, so that one row of the table serves both digits of a step and
// each step is two eight-lane products:
//   (Y+X, Y-X, T, Z) (y+x, y-x, 2dxy, 2) = (a, b, c, d),
//   E = a - b, H = a + b, G = d + c, F = d - c,
//   (E, G, G, E) (F, H, F, H) = (X, Y, Z, T).
// Four doublings (squares of (X, Y, Z, X+Y), then the same second product)
// make 16 P, and one addition of the projective Q ends it.
//
// The table's rows are read whole: each limb's eight entries are four
// registers, from which two register permutations under an index made from
// the digits' magnitudes take each lane's word (the same instructions and
// addresses for any index), a blend under a lane comparison picks the first
// four entries or the last four, and a negative digit's entry is negated
// under a mask (its sums exchanged, 2dxy as 2p - 2dxy). Nothing branches on
// or indexes memory by the scalar.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <array>
#include <cstdint>

#include "crypto/ec/curve25519/curve25519_ifma_lanes.h"
#include "internal/curve25519_impl.h"
#include "internal/ed25519_tables.h"
#include "internal/mem.h"
#include "internal/wiped.h"

namespace tamzel::c25519 {

namespace {

using O = lanes::Ops<512>;
using V = O::V;
using F = lanes::Fe<512>;

// A row of eight entries, limb k of entry j as (y+x, y-x, 2dxy, 0) at
// limb[k][4 j .. 4 j + 3].
struct alignas(64) LaneRow {
    uint64_t limb[5][32];
};

constexpr std::array<LaneRow, 32> pack_rows(const ed25519_point_addend (&t)[256]) {
    std::array<LaneRow, 32> out{};
    for (std::size_t i = 0; i < 256; ++i)
        for (int k = 0; k < 5; ++k) {
            out[i / 8].limb[k][4 * (i % 8) + 0] = t[i].yplusx.v[k];
            out[i / 8].limb[k][4 * (i % 8) + 1] = t[i].yminusx.v[k];
            out[i / 8].limb[k][4 * (i % 8) + 2] = t[i].xy2d.v[k];
        }
    return out;
}
constexpr auto kLaneRows = pack_rows(kBaseTable);

// Both halves' lanes by one index pattern (lane i takes lane i0..i3).
template <int i0, int i1, int i2, int i3>
TAMZEL_C25519_IFMA_INLINE V perm(V x) {
    return _mm512_permutex_epi64(x, i0 | (i1 << 2) | (i2 << 4) | (i3 << 6));
}
template <int i0, int i1, int i2, int i3>
TAMZEL_C25519_IFMA_INLINE void perm(F& r, const F& x) {
    for (int k = 0; k < 5; ++k) r.l[k] = perm<i0, i1, i2, i3>(x.l[k]);
}

// A digit in [-8, 8] as its magnitude and an all-ones mask when negative.
// CT: nothing leaks.
inline void split_digit(int8_t digit, uint64_t& abs, uint64_t& neg) {
    const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(digit));
    const uint32_t n = ct::msb_mask(d);
    abs = (d - ((n & d) << 1)) & 0xff;
    neg = uint64_t{0} - (n & 1u);
}

// Entries (row, |dp|) in lanes 0..3 and (row, |dq|) in lanes 4..7 as
// (y+x, y-x, 2dxy, 2), each negated for a negative digit; entry 0 is the
// neutral (1, 1, 0). The digits choose permutation indexes and masks only,
// never an address. CT: nothing of dp or dq leaks.
TAMZEL_C25519_IFMA_INLINE void pick(F& r, int row, int8_t dp, int8_t dq) {
    uint64_t ap, np, aq, nq;
    split_digit(dp, ap, np);
    split_digit(dq, aq, nq);
    const V want = _mm512_inserti64x4(O::set1(static_cast<long long>(ap)),
                                      _mm256_set1_epi64x(static_cast<long long>(aq)), 1);
    const __mmask8 none = _mm512_cmpeq_epi64_mask(want, O::zero());
    // Lane l takes word 4 (|d| - 1) + (l & 3) of the row's limb: from the
    // first four entries or the last four by bit 4.
    const V pos = O::add(O::template slli<2>(want), _mm512_set_epi64(-1, -2, -3, -4, -1, -2, -3, -4));
    const __mmask8 upper = _mm512_test_epi64_mask(pos, O::set1(16));
    const LaneRow& e = kLaneRows[static_cast<std::size_t>(row)];
    for (int k = 0; k < 5; ++k) {
        const auto* w = reinterpret_cast<const __m512i*>(e.limb[k]);
        const V lo = _mm512_permutex2var_epi64(_mm512_load_si512(w), pos, _mm512_load_si512(w + 1));
        const V hi = _mm512_permutex2var_epi64(_mm512_load_si512(w + 2), pos, _mm512_load_si512(w + 3));
        r.l[k] = _mm512_maskz_mov_epi64(static_cast<__mmask8>(~none), O::blend(upper, lo, hi));
    }
    r.l[0] = _mm512_mask_mov_epi64(r.l[0], none, _mm512_set_epi64(0, 0, 1, 1, 0, 0, 1, 1));
    // -(x, y) = (-x, y): the sums exchanged and 2dxy negated.
    const __mmask8 negated = _cvtu32_mask8(static_cast<uint32_t>((np & 0x07) | (nq & 0x70)));
    for (int k = 0; k < 5; ++k) {
        const V alt = O::mask_sub(O::pair_swap(r.l[k]), 0x44, O::set1(k == 0 ? lanes::k2p0 : lanes::k2p), r.l[k]);
        r.l[k] = _mm512_mask_mov_epi64(r.l[k], negated, alt);
    }
    r.l[0] = _mm512_or_si512(r.l[0], _mm512_set_epi64(2, 0, 0, 0, 2, 0, 0, 0));
}

// Points between steps are as mul_wide leaves them: limbs below 2^60.1,
// not carried; the sums and differences that take them carry once.

// (Y+X, Y-X, T, Z) from (X, Y, Z, T), carried.
TAMZEL_C25519_IFMA_INLINE void sums(F& r, const V (&p)[5]) {
    V f[5], g[5];
    for (int k = 0; k < 5; ++k) {
        f[k] = _mm512_maskz_mov_epi64(0x33, p[k]);
        g[k] = O::pair_swap(p[k]);
    }
    lanes::add_or_sub_wide<512>(r, f, g, 0x22);
}

// (X, Y, Z, T) from a completed (a, b, c, d) = (E ± ..): E = a - b,
// H = a + b, G = c + d, F = d - c, then (E F, G H, G F, E H).
TAMZEL_C25519_IFMA_INLINE void finish(V (&r)[5], const V (&m)[5]) {
    F w, left, right;
    V g[5];
    for (int k = 0; k < 5; ++k) g[k] = O::pair_swap(m[k]);
    lanes::add_or_sub_wide<512>(w, m, g, 0x99);  // (E, H, G, F)
    perm<0, 2, 2, 0>(left, w);
    perm<3, 1, 3, 1>(right, w);
    lanes::mul_wide<512>(r, left, right);
}

// p = 2 p in every lane pair (completed (X^2, Y^2, Z^2, (X+Y)^2) first).
TAMZEL_C25519_IFMA_INLINE void double_point(V (&p)[5]) {
    V f[5], g[5], q[5];
    F l;
    for (int k = 0; k < 5; ++k) {
        f[k] = perm<0, 1, 2, 0>(p[k]);
        g[k] = _mm512_maskz_permutex_epi64(0x88, p[k], 1 << 6);
    }
    lanes::add_or_sub_wide<512>(l, f, g, 0);  // (X, Y, Z, X+Y)
    lanes::mul_wide<512>(q, l, l);            // (XX, YY, ZZ, S)
    // (H, G, S, 2ZZ) = (YY + XX, YY - XX, S, ZZ + ZZ).
    for (int k = 0; k < 5; ++k) {
        f[k] = perm<1, 1, 3, 2>(q[k]);
        g[k] = _mm512_maskz_permutex_epi64(0xbb, q[k], 2 << 6);
    }
    lanes::add_or_sub_wide<512>(l, f, g, 0x22);
    // (E, H, G, F) = (S - H, H, G, 2ZZ - G), as a completed point's finish
    // takes it.
    F fl, gl;
    for (int k = 0; k < 5; ++k) {
        fl.l[k] = perm<2, 0, 1, 3>(l.l[k]);
        gl.l[k] = _mm512_maskz_permutex_epi64(0x99, l.l[k], 1 << 6);
    }
    F w, left, right;
    lanes::add_or_sub(w, fl, gl, 0x99);
    perm<0, 2, 2, 0>(left, w);
    perm<3, 1, 3, 1>(right, w);
    lanes::mul_wide<512>(p, left, right);
}

// The working values, wiped on the way out.
struct State {
    F entry, s;
    V acc[5], saved[5], m[5];
    int8_t digits[64];
};

}  // namespace

TAMZEL_C25519_IFMA void ed25519_base_multiply_ifma(ed25519_point_ext& out, const uint8_t a[32]) {
    Wiped<State> w;
    State& st = w;
    scalar25519_radix16_recode(st.digits, a);
    // Both sums start at the neutral point (0, 1, 1, 0).
    st.acc[0] = _mm512_set_epi64(0, 1, 1, 0, 0, 1, 1, 0);
    for (int k = 1; k < 5; ++k) st.acc[k] = O::zero();
    for (int row = 0; row < 32; ++row) {
        pick(st.entry, row, st.digits[2 * row + 1], st.digits[2 * row]);
        sums(st.s, st.acc);
        lanes::mul_wide<512>(st.m, st.s, st.entry);
        finish(st.acc, st.m);
    }
    // 16 P in lanes 0..3; lanes 4..7 keep Q.
    for (int k = 0; k < 5; ++k) st.saved[k] = st.acc[k];
    for (int i = 0; i < 4; ++i) double_point(st.acc);
    for (int k = 0; k < 5; ++k) st.acc[k] = O::blend(0xf0, st.acc[k], st.saved[k]);
    // 16 P + Q: Q's (Y+X, Y-X, 2d T, 2 Z) in lanes 0..3 times P's
    // (Y+X, Y-X, T, Z).
    sums(st.s, st.acc);
    F k2d;
    for (int k = 0; k < 5; ++k) {
        st.entry.l[k] = _mm512_shuffle_i64x2(st.s.l[k], st.s.l[k], 0x4e);
        k2d.l[k] = _mm512_set_epi64(0, 0, 0, 0, k == 0 ? 2 : 0, static_cast<long long>(kD2.v[k]), k == 0 ? 1 : 0,
                                    k == 0 ? 1 : 0);
    }
    lanes::mul(st.entry, st.entry, k2d);
    lanes::mul_wide<512>(st.m, st.s, st.entry);
    finish(st.acc, st.m);
    lanes::carry<512>(st.s, st.acc);
    alignas(64) uint64_t lane[8];
    for (int k = 0; k < 5; ++k) {
        _mm512_store_si512(lane, st.s.l[k]);
        out.X.v[k] = lane[0];
        out.Y.v[k] = lane[1];
        out.Z.v[k] = lane[2];
        out.T.v[k] = lane[3];
    }
    VARNEL_wipe(lane, sizeof lane);
}

}  // namespace tamzel::c25519

#endif
