// The X25519 ladder with AVX-512 IFMA: the four ladder values side by side,
// one per 64-bit lane of a 256-bit register, each element in five limbs of
// radix 2^51 (register i holds limb i of all four). A ladder step is then
// three four-lane products (the two products and two squares of its first
// half, the two squares and two products of its second, and the product by
// the peer's u with the other lanes times 1) and a few lane moves.
//
// Products: VPMADD52LUQ/HUQ split each 52x52-bit limb product at bit 52, so
// the low halves of a_i b_j land in column i + j and the high halves in
// column i + j + 1 with weight 2 (the radix is 51). Columns 5..9 re-enter
// times 19 (2^255 = 19 mod p), and one carry across all limbs at once
// leaves every limb below 2^51 + 2^17, which the 52-bit multipliers take
// whole. Sums and differences carry the same way before they are
// multiplied.
//
// Nothing here branches on or indexes by the scalar: the swap is a masked
// exchange of the register halves under a mask made from the bit.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <cstdint>

#include "internal/curve25519_impl.h"
#include "internal/wiped.h"

#define TAMZEL_C25519_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl,avx512dq")))
#define TAMZEL_C25519_IFMA_INLINE TAMZEL_C25519_IFMA inline __attribute__((always_inline))

namespace tamzel::c25519 {

namespace {

// Limb i of the four lanes' elements.
struct Lanes {
    __m256i l[5];
};

constexpr long long kMask51 = (1ll << 51) - 1;

// 19 x, for x below 2^59.
TAMZEL_C25519_IFMA_INLINE __m256i times19(__m256i x) {
    return _mm256_add_epi64(_mm256_add_epi64(x, _mm256_slli_epi64(x, 1)), _mm256_slli_epi64(x, 4));
}

// One carry across the limbs at once, the top one re-entering times 19 (a
// multiply-add: the carry is below 2^13): for limbs below 2^63, every limb
// ends below 2^51 + 2^17.
TAMZEL_C25519_IFMA_INLINE void carry(Lanes& r, const __m256i (&d)[5]) {
    const __m256i m = _mm256_set1_epi64x(kMask51);
    r.l[0] = _mm256_madd52lo_epu64(_mm256_and_si256(d[0], m), _mm256_srli_epi64(d[4], 51), _mm256_set1_epi64x(19));
    for (int k = 1; k < 5; ++k) r.l[k] = _mm256_add_epi64(_mm256_and_si256(d[k], m), _mm256_srli_epi64(d[k - 1], 51));
}

// r = a b in each lane; limbs of a and b below 2^52.
TAMZEL_C25519_IFMA_INLINE void mul(Lanes& r, const Lanes& a, const Lanes& b) {
    const __m256i z = _mm256_setzero_si256();
    __m256i lo[9], hi[10];
    for (int k = 0; k < 9; ++k) lo[k] = z;
    for (int k = 0; k < 10; ++k) hi[k] = z;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            lo[i + j] = _mm256_madd52lo_epu64(lo[i + j], a.l[i], b.l[j]);
            hi[i + j + 1] = _mm256_madd52hi_epu64(hi[i + j + 1], a.l[i], b.l[j]);
        }
    }
    // Column k is lo[k] + 2 hi[k], below 2^57; d = columns 0..4 plus 19
    // times columns 5..9, below 2^62.
    __m256i c[10];
    c[0] = lo[0];
    for (int k = 1; k < 9; ++k) c[k] = _mm256_add_epi64(lo[k], _mm256_add_epi64(hi[k], hi[k]));
    c[9] = _mm256_add_epi64(hi[9], hi[9]);
    __m256i d[5];
    for (int k = 0; k < 5; ++k) d[k] = _mm256_add_epi64(c[k], times19(c[k + 5]));
    carry(r, d);
}

// r = u + a c per lane for a lane constant c below 2^18, a's limbs below
// 2^52 and u's below 2^53.
TAMZEL_C25519_IFMA_INLINE void mul_small_add(Lanes& r, const Lanes& u, const Lanes& a, __m256i c) {
    const __m256i z = _mm256_setzero_si256();
    __m256i lo[5], hi[5];
    for (int k = 0; k < 5; ++k) {
        lo[k] = _mm256_madd52lo_epu64(u.l[k], a.l[k], c);
        hi[k] = _mm256_madd52hi_epu64(z, a.l[k], c);
    }
    // The high half of limb k joins column k + 1 with weight 2; the top one
    // (below 2^18) re-enters column 0 times 38.
    __m256i d[5];
    d[0] = _mm256_madd52lo_epu64(lo[0], hi[4], _mm256_set1_epi64x(38));
    for (int k = 1; k < 5; ++k) d[k] = _mm256_add_epi64(lo[k], _mm256_add_epi64(hi[k - 1], hi[k - 1]));
    carry(r, d);
}

// Lanes (0, 1, 2, 3) -> (1, 0, 3, 2).
TAMZEL_C25519_IFMA_INLINE __m256i pair_swap(__m256i x) { return _mm256_shuffle_epi32(x, 0x4e); }

// Per lane where mask has a bit, f - g (as f + 2p - g), else f + g, carried;
// g's limbs below 2^52 - 38. In the difference lanes g enters as ~g + 1
// beside 2p, so that each limb is one XOR and two additions.
TAMZEL_C25519_IFMA_INLINE void add_or_sub(Lanes& r, const Lanes& f, const Lanes& g, __mmask8 sub_lanes) {
    const __m256i neg = _mm256_maskz_set1_epi64(sub_lanes, -1);
    const __m256i p2_0 = _mm256_maskz_set1_epi64(sub_lanes, (1ll << 52) - 37);
    const __m256i p2 = _mm256_maskz_set1_epi64(sub_lanes, (1ll << 52) - 1);
    __m256i d[5];
    for (int k = 0; k < 5; ++k)
        d[k] = _mm256_add_epi64(_mm256_add_epi64(f.l[k], k == 0 ? p2_0 : p2), _mm256_xor_si256(g.l[k], neg));
    carry(r, d);
}

// The working values, wiped on the way out.
struct State {
    Lanes s, t, left, right, m;
    __m256i mask;
};

TAMZEL_C25519_IFMA void ladder(gf25519_elem& x2, gf25519_elem& z2, const uint8_t k[32], const gf25519_elem& x1) {
    Wiped<State> w;
    State& st = w;
    // The state after a step is (x3, z3, x2, z2), lanes 0..3; it starts as
    // (u, 1, 1, 0). The ones in lanes 0, 2, 3 of the last product's second
    // factor pass those lanes through.
    Lanes one_x1;
    for (int i = 0; i < 5; ++i) {
        st.m.l[i] = _mm256_set_epi64x(0, 0, 0, static_cast<long long>(x1.v[i]));
        one_x1.l[i] = _mm256_set_epi64x(0, 0, static_cast<long long>(x1.v[i]), 0);
    }
    st.m.l[0] = _mm256_set_epi64x(0, 1, 1, static_cast<long long>(x1.v[0]));
    one_x1.l[0] = _mm256_set_epi64x(1, 1, static_cast<long long>(x1.v[0]), 1);
    const __m256i a24 = _mm256_set_epi64x(121665, 0, 0, 0);
    uint64_t swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const uint64_t b = (k[pos >> 3] >> (pos & 7)) & 1u;
        swap ^= b;
        // The standard order (x2, z2, x3, z3) is the last state's halves
        // exchanged; exchanging them once more is the swap.
        st.mask = _mm256_set1_epi64x(static_cast<long long>(ct::barrier(uint64_t{0} - (swap ^ 1))));
        for (int i = 0; i < 5; ++i) {
            const __m256i x = st.m.l[i];
            const __m256i y = _mm256_permute4x64_epi64(x, 0x4e);
            st.s.l[i] = _mm256_ternarylogic_epi64(st.mask, y, x, 0xca);  // mask ? y : x
        }
        swap = b;
        // t = (A, B, C, D) = (x2 + z2, x2 - z2, x3 + z3, x3 - z3).
        for (int i = 0; i < 5; ++i) st.right.l[i] = pair_swap(st.s.l[i]);
        add_or_sub(st.t, st.right, st.s, 0x0a);
        // (D A, C B, A A, B B).
        for (int i = 0; i < 5; ++i) {
            st.left.l[i] = _mm256_permute4x64_epi64(st.t.l[i], 0x4b);
            st.right.l[i] = _mm256_permute4x64_epi64(st.t.l[i], 0x44);
        }
        mul(st.m, st.left, st.right);
        // left = (DA + CB, DA - CB, AA, E = AA - BB),
        // right = (DA + CB, DA - CB, BB, AA + 121665 E).
        for (int i = 0; i < 5; ++i) st.right.l[i] = pair_swap(st.m.l[i]);
        add_or_sub(st.left, st.right, st.m, 0x0a);
        for (int i = 0; i < 5; ++i) st.left.l[i] = _mm256_mask_blend_epi64(0x04, st.left.l[i], st.m.l[i]);
        mul_small_add(st.t, st.right, st.left, a24);
        for (int i = 0; i < 5; ++i) st.right.l[i] = _mm256_mask_blend_epi64(0x0c, st.left.l[i], st.t.l[i]);
        // (x3, z3 / u, x2, z2), then z3 times u.
        mul(st.m, st.left, st.right);
        mul(st.m, st.m, one_x1);
    }
    // Bit 0 of the clamped scalar is 0: no swap is pending.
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
