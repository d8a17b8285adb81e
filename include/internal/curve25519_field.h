// Arithmetic in GF(p), p = 2^255 - 19 (RFC 7748). Two limb forms:
//  - hosts with 128-bit products: five unsigned 51-bit limbs;
//  - others (the 32-bit target): ten signed limbs of 26 and 25 bits
//    alternately (radix 2^25.5), every product formed in 64 bits.
// Results come first and may share storage with any input. Nothing here
// branches or indexes on element values.
//
// Bounds. A "carried" element is the output of a multiplication, squaring,
// multiplication by 121666, decoding or (51-bit form) subtraction. Addition
// never carries; multiplication, squaring and encoding take sums and
// differences of up to three carried elements. The 51-bit subtraction and
// negation carry once, so their second operand may itself be such a sum.
#ifndef TAMZEL_INTERNAL_CURVE25519_FIELD_H
#define TAMZEL_INTERNAL_CURVE25519_FIELD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "internal/constant_time.h"
#include "internal/word_io.h"

#if defined(__SIZEOF_INT128__)
#define TAMZEL_C25519_LIMB51 1
#else
#define TAMZEL_C25519_LIMB51 0
#endif

namespace tamzel::c25519 {

#if TAMZEL_C25519_LIMB51

struct gf25519_elem {
    uint64_t v[5];
};

namespace detail {
using u128 = unsigned __int128;
inline constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// Carries five 128-bit column sums into h; the top carry re-enters times 19.
inline void carry_wide(gf25519_elem& h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
    r1 += static_cast<uint64_t>(r0 >> 51);
    r2 += static_cast<uint64_t>(r1 >> 51);
    r3 += static_cast<uint64_t>(r2 >> 51);
    r4 += static_cast<uint64_t>(r3 >> 51);
    uint64_t h0 = static_cast<uint64_t>(r0) & kMask51;
    uint64_t h1 = static_cast<uint64_t>(r1) & kMask51;
    h0 += static_cast<uint64_t>(r4 >> 51) * 19;
    h1 += h0 >> 51;
    h.v[0] = h0 & kMask51;
    h.v[1] = h1;
    h.v[2] = static_cast<uint64_t>(r2) & kMask51;
    h.v[3] = static_cast<uint64_t>(r3) & kMask51;
    h.v[4] = static_cast<uint64_t>(r4) & kMask51;
}

// One carry of every limb at once; limbs end below 2^51 + 2^17.
inline void carry_once(gf25519_elem& h, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4) {
    h.v[0] = (t0 & kMask51) + 19 * (t4 >> 51);
    h.v[1] = (t1 & kMask51) + (t0 >> 51);
    h.v[2] = (t2 & kMask51) + (t1 >> 51);
    h.v[3] = (t3 & kMask51) + (t2 >> 51);
    h.v[4] = (t4 & kMask51) + (t3 >> 51);
}
}  // namespace detail

inline void gf25519_add(gf25519_elem& h, const gf25519_elem& f, const gf25519_elem& g) {
    for (int i = 0; i < 5; ++i) h.v[i] = f.v[i] + g.v[i];
}

// f + 4p - g, carried once: g's limbs must stay below 2^53 - 76.
inline void gf25519_sub(gf25519_elem& h, const gf25519_elem& f, const gf25519_elem& g) {
    constexpr uint64_t k4p0 = 0x1fffffffffffb4, k4p = 0x1ffffffffffffc;
    detail::carry_once(h, f.v[0] + k4p0 - g.v[0], f.v[1] + k4p - g.v[1], f.v[2] + k4p - g.v[2],
                       f.v[3] + k4p - g.v[3], f.v[4] + k4p - g.v[4]);
}

inline void gf25519_neg(gf25519_elem& h, const gf25519_elem& f) {
    const gf25519_elem zero{};
    gf25519_sub(h, zero, f);
}

inline void gf25519_mul(gf25519_elem& h, const gf25519_elem& f, const gf25519_elem& g) {
    using detail::u128;
    const uint64_t a0 = f.v[0], a1 = f.v[1], a2 = f.v[2], a3 = f.v[3], a4 = f.v[4];
    const uint64_t b0 = g.v[0], b1 = g.v[1], b2 = g.v[2], b3 = g.v[3], b4 = g.v[4];
    const uint64_t b1_19 = 19 * b1, b2_19 = 19 * b2, b3_19 = 19 * b3, b4_19 = 19 * b4;
    const u128 r0 = u128{a0} * b0 + u128{a1} * b4_19 + u128{a2} * b3_19 + u128{a3} * b2_19 + u128{a4} * b1_19;
    const u128 r1 = u128{a0} * b1 + u128{a1} * b0 + u128{a2} * b4_19 + u128{a3} * b3_19 + u128{a4} * b2_19;
    const u128 r2 = u128{a0} * b2 + u128{a1} * b1 + u128{a2} * b0 + u128{a3} * b4_19 + u128{a4} * b3_19;
    const u128 r3 = u128{a0} * b3 + u128{a1} * b2 + u128{a2} * b1 + u128{a3} * b0 + u128{a4} * b4_19;
    const u128 r4 = u128{a0} * b4 + u128{a1} * b3 + u128{a2} * b2 + u128{a3} * b1 + u128{a4} * b0;
    detail::carry_wide(h, r0, r1, r2, r3, r4);
}

// f^2, times 2 when `twice` (doubling needs 2 Z^2).
template <bool twice>
inline void gf25519_square_impl(gf25519_elem& h, const gf25519_elem& f) {
    using detail::u128;
    const uint64_t a0 = f.v[0], a1 = f.v[1], a2 = f.v[2], a3 = f.v[3], a4 = f.v[4];
    const uint64_t d0 = 2 * a0, d1 = 2 * a1, d2 = 2 * a2, d3 = 2 * a3;
    const uint64_t a3_19 = 19 * a3, a4_19 = 19 * a4;
    u128 r0 = u128{a0} * a0 + u128{d1} * a4_19 + u128{d2} * a3_19;
    u128 r1 = u128{d0} * a1 + u128{d2} * a4_19 + u128{a3} * a3_19;
    u128 r2 = u128{d0} * a2 + u128{a1} * a1 + u128{d3} * a4_19;
    u128 r3 = u128{d0} * a3 + u128{d1} * a2 + u128{a4} * a4_19;
    u128 r4 = u128{d0} * a4 + u128{d1} * a3 + u128{a2} * a2;
    if constexpr (twice) {
        r0 <<= 1;
        r1 <<= 1;
        r2 <<= 1;
        r3 <<= 1;
        r4 <<= 1;
    }
    detail::carry_wide(h, r0, r1, r2, r3, r4);
}

inline void gf25519_mul_121666(gf25519_elem& h, const gf25519_elem& f) {
    using detail::u128;
    constexpr uint64_t k = 121666;
    detail::carry_wide(h, u128{f.v[0]} * k, u128{f.v[1]} * k, u128{f.v[2]} * k, u128{f.v[3]} * k, u128{f.v[4]} * k);
}

// Bit 255 is dropped; values from p up represent their residue.
inline void gf25519_from_bytes(gf25519_elem& h, const uint8_t s[32]) {
    using detail::kMask51;
    const uint64_t w0 = word::load_le64(s), w1 = word::load_le64(s + 8);
    const uint64_t w2 = word::load_le64(s + 16), w3 = word::load_le64(s + 24);
    h.v[0] = w0 & kMask51;
    h.v[1] = ((w0 >> 51) | (w1 << 13)) & kMask51;
    h.v[2] = ((w1 >> 38) | (w2 << 26)) & kMask51;
    h.v[3] = ((w2 >> 25) | (w3 << 39)) & kMask51;
    h.v[4] = (w3 >> 12) & kMask51;
}

// The canonical encoding: fully reduced, bit 255 clear.
inline void gf25519_to_bytes(uint8_t s[32], const gf25519_elem& f) {
    using detail::kMask51;
    gf25519_elem t;
    detail::carry_once(t, f.v[0], f.v[1], f.v[2], f.v[3], f.v[4]);
    // Now below 2p: q = 1 exactly when t >= p, read off t + 19.
    uint64_t q = (t.v[0] + 19) >> 51;
    q = (t.v[1] + q) >> 51;
    q = (t.v[2] + q) >> 51;
    q = (t.v[3] + q) >> 51;
    q = (t.v[4] + q) >> 51;
    uint64_t h0 = t.v[0] + 19 * q;
    uint64_t h1 = t.v[1] + (h0 >> 51);
    uint64_t h2 = t.v[2] + (h1 >> 51);
    uint64_t h3 = t.v[3] + (h2 >> 51);
    uint64_t h4 = t.v[4] + (h3 >> 51);
    h0 &= kMask51;
    h1 &= kMask51;
    h2 &= kMask51;
    h3 &= kMask51;
    h4 &= kMask51;
    word::store_le64(s, h0 | (h1 << 51));
    word::store_le64(s + 8, (h1 >> 13) | (h2 << 38));
    word::store_le64(s + 16, (h2 >> 26) | (h3 << 25));
    word::store_le64(s + 24, (h3 >> 39) | (h4 << 12));
}

inline void gf25519_set_small(gf25519_elem& h, uint32_t v) { h = gf25519_elem{{v, 0, 0, 0, 0}}; }

#else  // ten signed limbs

struct gf25519_elem {
    int32_t v[10];
};

namespace detail {
// Rounding carry out of limb i (26 bits wide when even, 25 when odd);
// the carry out of limb 9 re-enters limb 0 times 19.
template <int i>
inline void round_carry(int64_t* h) {
    constexpr int w = (i & 1) ? 25 : 26;
    const int64_t c = (h[i] + (int64_t{1} << (w - 1))) >> w;
    h[i] -= c * (int64_t{1} << w);
    if constexpr (i == 9)
        h[0] += c * 19;
    else
        h[i + 1] += c;
}

// The carry pass of multiplication and squaring.
inline void carry_product(gf25519_elem& out, int64_t* h) {
    round_carry<0>(h);
    round_carry<4>(h);
    round_carry<1>(h);
    round_carry<5>(h);
    round_carry<2>(h);
    round_carry<6>(h);
    round_carry<3>(h);
    round_carry<7>(h);
    round_carry<4>(h);
    round_carry<8>(h);
    round_carry<9>(h);
    round_carry<0>(h);
    for (int i = 0; i < 10; ++i) out.v[i] = static_cast<int32_t>(h[i]);
}

// The carry order of decoding and of multiplication by 121666.
inline void carry_linear(gf25519_elem& out, int64_t* h) {
    round_carry<9>(h);
    round_carry<1>(h);
    round_carry<3>(h);
    round_carry<5>(h);
    round_carry<7>(h);
    round_carry<0>(h);
    round_carry<2>(h);
    round_carry<4>(h);
    round_carry<6>(h);
    round_carry<8>(h);
    for (int i = 0; i < 10; ++i) out.v[i] = static_cast<int32_t>(h[i]);
}

inline int64_t load3(const uint8_t* s) { return int64_t{s[0]} | (int64_t{s[1]} << 8) | (int64_t{s[2]} << 16); }
inline int64_t load4(const uint8_t* s) { return int64_t{word::load_le32(s)}; }
}  // namespace detail

inline void gf25519_add(gf25519_elem& h, const gf25519_elem& f, const gf25519_elem& g) {
    for (int i = 0; i < 10; ++i) h.v[i] = f.v[i] + g.v[i];
}

inline void gf25519_sub(gf25519_elem& h, const gf25519_elem& f, const gf25519_elem& g) {
    for (int i = 0; i < 10; ++i) h.v[i] = f.v[i] - g.v[i];
}

inline void gf25519_neg(gf25519_elem& h, const gf25519_elem& f) {
    for (int i = 0; i < 10; ++i) h.v[i] = -f.v[i];
}

// Schoolbook product: a product reaching 2^255 takes 19 g_j, a product of
// two odd limbs 2 f_i (their half-bit offsets make a whole bit).
inline void gf25519_mul(gf25519_elem& out, const gf25519_elem& f, const gf25519_elem& g) {
    int32_t f2[10], g19[10];
    for (int i = 0; i < 10; ++i) {
        f2[i] = (i & 1) ? 2 * f.v[i] : f.v[i];
        g19[i] = 19 * g.v[i];
    }
    int64_t h[10] = {};
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 10
        for (int j = 0; j < 10; ++j) {
            const int64_t a = ((i & j) & 1) ? f2[i] : f.v[i];
            const int64_t b = (i + j >= 10) ? g19[j] : g.v[j];
            h[(i + j) % 10] += a * b;
        }
    }
    detail::carry_product(out, h);
}

template <bool twice>
inline void gf25519_square_impl(gf25519_elem& out, const gf25519_elem& f) {
    int64_t h[10] = {};
#pragma GCC unroll 10
    for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 10
        for (int j = i; j < 10; ++j) {
            int64_t a = f.v[i], b = f.v[j];
            if ((i & j) & 1) a *= 2;
            if (i != j) a *= 2;
            if (i + j >= 10) b *= 19;
            h[(i + j) % 10] += a * b;
        }
    }
    if constexpr (twice)
        for (int i = 0; i < 10; ++i) h[i] *= 2;
    detail::carry_product(out, h);
}

inline void gf25519_mul_121666(gf25519_elem& out, const gf25519_elem& f) {
    int64_t h[10];
    for (int i = 0; i < 10; ++i) h[i] = int64_t{f.v[i]} * 121666;
    detail::carry_linear(out, h);
}

inline void gf25519_from_bytes(gf25519_elem& out, const uint8_t s[32]) {
    using detail::load3;
    using detail::load4;
    int64_t h[10] = {
        load4(s),
        load3(s + 4) << 6,
        load3(s + 7) << 5,
        load3(s + 10) << 3,
        load3(s + 13) << 2,
        load4(s + 16),
        load3(s + 20) << 7,
        load3(s + 23) << 5,
        load3(s + 26) << 4,
        (load3(s + 29) & 0x7fffff) << 2,
    };
    detail::carry_linear(out, h);
}

inline void gf25519_to_bytes(uint8_t s[32], const gf25519_elem& f) {
    int32_t h[10];
    for (int i = 0; i < 10; ++i) h[i] = f.v[i];
    // q = floor(value / p), -1, 0 or 1 for the bounded inputs.
    int32_t q = (19 * h[9] + (int32_t{1} << 24)) >> 25;
    for (int i = 0; i < 10; ++i) q = (h[i] + q) >> ((i & 1) ? 25 : 26);
    h[0] += 19 * q;
    for (int i = 0; i < 9; ++i) {
        const int w = (i & 1) ? 25 : 26;
        const int32_t c = h[i] >> w;
        h[i + 1] += c;
        h[i] -= c * (int32_t{1} << w);
    }
    h[9] &= (int32_t{1} << 25) - 1;
    // Concatenate 26, 25, 26, ... bits, least significant first.
    uint64_t acc = 0;
    int bits = 0, pos = 0;
    for (int i = 0; i < 10; ++i) {
        acc |= uint64_t{static_cast<uint32_t>(h[i])} << bits;
        bits += (i & 1) ? 25 : 26;
        while (bits >= 8) {
            s[pos++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    s[pos] = static_cast<uint8_t>(acc);  // the last 7 bits; bit 255 is 0
}

inline void gf25519_set_small(gf25519_elem& h, uint32_t v) {
    h = gf25519_elem{};
    h.v[0] = static_cast<int32_t>(v);
}

#endif

inline void gf25519_square(gf25519_elem& h, const gf25519_elem& f) { gf25519_square_impl<false>(h, f); }
inline void gf25519_square_double(gf25519_elem& h, const gf25519_elem& f) { gf25519_square_impl<true>(h, f); }

inline void gf25519_zero(gf25519_elem& h) { h = gf25519_elem{}; }
inline void gf25519_one(gf25519_elem& h) { gf25519_set_small(h, 1); }

// Swaps f and g when flag is 1. CT: nothing of flag leaks.
inline void gf25519_cswap(gf25519_elem& f, gf25519_elem& g, uint32_t flag) {
    using L = std::remove_reference_t<decltype(f.v[0])>;
    using U = std::make_unsigned_t<L>;
    const U mask = ct::barrier(static_cast<U>(U{0} - static_cast<U>(flag)));
    for (std::size_t i = 0; i < sizeof f.v / sizeof f.v[0]; ++i) {
        const U d = mask & (static_cast<U>(f.v[i]) ^ static_cast<U>(g.v[i]));
        f.v[i] = static_cast<L>(static_cast<U>(f.v[i]) ^ d);
        g.v[i] = static_cast<L>(static_cast<U>(g.v[i]) ^ d);
    }
}

// f = g where mask is all ones (mask is 0 or ~0). CT: nothing of mask leaks.
inline void gf25519_cmov(gf25519_elem& f, const gf25519_elem& g, uint32_t mask) {
    using L = std::remove_reference_t<decltype(f.v[0])>;
    using U = std::make_unsigned_t<L>;
    const U m = ct::barrier(static_cast<U>(U{0} - static_cast<U>(mask & 1)));
    for (std::size_t i = 0; i < sizeof f.v / sizeof f.v[0]; ++i)
        f.v[i] = static_cast<L>(static_cast<U>(f.v[i]) ^ (m & (static_cast<U>(f.v[i]) ^ static_cast<U>(g.v[i]))));
}

}  // namespace tamzel::c25519

#endif
