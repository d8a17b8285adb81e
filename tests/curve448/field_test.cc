// GF(2^448 - 2^224 - 1) and the integers modulo q: encoding at and around
// the moduli, limbs at the headroom the point formulas use, and products,
// powers and reductions against values worked out with plain integers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/curve448_impl.h"
#include "support/hex.h"

using namespace tamzel::c448;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Field elements as 56 little-endian bytes, both below p. kA is a non-square, which the inverse
// square root test relies on; a replacement would have to be one too.
const char* kA = "8bb7c647ec2fc33fbdc6331e870684f21257444b19c45428e2ba7c0043322cce7b9d699546e8b98c96986d58236e736d4009f3e7f256e3ae";
const char* kB = "d4e2091e4ccef9d4f4fae19ed2315631c164fcc7a6361aeeca22c5f65b4a1b82b130e358c99a0b50de081eb7369dd25a2420a456015435d0";
// 56 zero bytes in hex, used for field elements and scalars alike as both encode to 56 bytes.
const std::string kZeroHex(112, '0');

// The size check is not fatal, so the resize is what keeps the decoder from reading past a short
// string. A refused encoding goes unnoticed unless the caller passes mask.
gf448 elem(const char* h, uint32_t* mask = nullptr) {
    Bytes b = hex(h);
    EXPECT_EQ(b.size(), 56u);
    b.resize(56);
    gf448 e;
    const uint32_t m = gf448_from_bytes(e, b.data());
    if (mask) *mask = m;
    return e;
}

// Encoding reduces fully, so equal strings mean equal residues, whatever limbs the two values are
// held in. Most comparisons below depend on this.
std::string enc(const gf448& e) {
    uint8_t s[56];
    gf448_to_bytes(s, e);
    return to_hex(s, 56);
}

// Builds p without going through the decoder, which refuses it. Every limb full is 2^448 - 1, and
// the middle limb starts at bit 224 in either radix, so one less there gives 2^448 - 2^224 - 1.
gf448 p_limbs() {
    gf448 p;
    for (gf448_limb& l : p.l) l = kLimbMask;
    p.l[kLimbs / 2] = kLimbMask - 1;
    return p;
}

TEST(Gf448, DecodeMaskAroundP) {
    struct Case {
        const char* hex;
        uint32_t mask;
    } cases[] = {
        // p - 1, p, p + 1, 2^448 - 1, 2^224 (the limb-8 boundary)
        {"feffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "feffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0xffffffff},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "feffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
        {"00000000000000000000000000000000000000000000000000000000"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 0},
        {"00000000000000000000000000000000000000000000000000000000"
         "01000000000000000000000000000000000000000000000000000000", 0xffffffff},
    };
    for (const auto& c : cases) {
        // Starts at 1, which is neither of the two legal masks, so a mask that is never written
        // can't pass.
        uint32_t m = 1;
        gf448 e = elem(c.hex, &m);
        EXPECT_EQ(m, c.mask) << c.hex;
        // Only canonical input can be expected back unchanged: p + 1, say, has the residue 1 and
        // could not encode to the same bytes.
        if (c.mask) {
            EXPECT_EQ(enc(e), c.hex);
        }
    }
}

TEST(Gf448, PInLimbFormIsZero) {
    const gf448 p = p_limbs();
    // The limbs are all within their width, so no carry reveals that the value is too large; the
    // encoder has to subtract p itself.
    EXPECT_EQ(enc(p), kZeroHex);
    EXPECT_EQ(gf448_equal(p, kZero), 0xffffffffu);
    EXPECT_EQ(gf448_equal(kOne, kZero), 0u);
    // p + 1 in limbs, not reduced: still equal to one.
    gf448 p1 = p;
    // Limb 0 was full, so it now runs one past its mask, and the comparison has to carry as well
    // as reduce.
    p1.l[0] += 1;
    EXPECT_EQ(gf448_equal(p1, kOne), 0xffffffffu);
}

TEST(Gf448, ProductsAndPowers) {
    const gf448 a = elem(kA), b = elem(kB);
    gf448 r;
    gf448_mul(r, a, b);
    EXPECT_EQ(enc(r), "0dd24c2c557a65441c6de0e7f01c03e5f894a7ae60329ed0d3df0f9f9a47cfed6105bf783f97756259e70fd8f37e7b9a5125f5c2471cfba6");
    gf448_invert(r, a);
    EXPECT_EQ(enc(r), "b10384ab3fb05b40d7e47ed1c499a70cec196a6d6ceee3c675ac9ec54b0921635e97352e9dd13246b55304c73f274951cab561ba913bf55c");
    // The output is also the first operand, so the multiplication must cope with that overlap.
    gf448_mul(r, r, a);
    EXPECT_EQ(enc(r), enc(kOne));

    // a is not a square: the root comes out but the mask says no.
    EXPECT_EQ(gf448_inv_sqrt(r, a), 0u);
    // The output is pinned although the mask is zero: r is written either way, and callers must
    // look at the mask before using it.
    EXPECT_EQ(enc(r), "8100f0b62eae6ba2a6615d014bd523a8535d937e001c242456ff5ec81f3f67c293f920ac36952ea7e9b9bd4694d6ce60167fa0d13736cb8d");
    gf448 a2;
    gf448_square(a2, a);
    EXPECT_EQ(gf448_inv_sqrt(r, a2), 0xffffffffu);
    // The square root of a^-2 is fixed only up to sign, and here it is p - a^-1: the first bytes
    // of the inverse above and of this value, b1 and 4e, add up to ff, the first byte of p.
    EXPECT_EQ(enc(r), "4efc7b54c04fa4bf281b812e3b6658f313e6959293111c398a53613ab3f6de9ca168cad1622ecdb94aacfb38c0d8b6ae354a9e456ec40aa3");
}

TEST(Gf448, InverseAtEdgeValues) {
    // x, x^-1 mod p (little-endian), worked out with plain integers: 1, 2,
    // p - 1, 2^224 (the middle limb), 3^200 mod p.
    struct Case {
        const char* x;
        // The inverse of 2 is (p + 1) / 2 = 2^447 - 2^223, with bits 223 to 446 set: byte 27 is
        // 80, the next are ff and the last is 7f. For 2^224 it is 2^224 - 1, as their product
        // 2^448 - 2^224 is 1 modulo p.
        const char* inv;
    } cases[] = {
        {"01000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000",
         "01000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000"},
        {"02000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000000000000000000000000080"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
        {"fefffffffffffffffffffffffffffffffffffffffffffffffffffffffe"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "fefffffffffffffffffffffffffffffffffffffffffffffffffffffffe"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
        {"00000000000000000000000000000000000000000000000000000000"
         "01000000000000000000000000000000000000000000000000000000",
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "00000000000000000000000000000000000000000000000000000000"},
        {"a1b0f8aa1efffa5b22aea7e4f6f6ec83b60676447ed973fd2f43f3767a931ac2"
         "9e46b03e3c86d51f00000000000000000000000000000000",
         "f83ebb9c19ada1c4392994dd00f4ebbf0b1a8a90245e032283045d5f4cb1d676"
         "19995f57c13e8c853dc064e32efd66f2080429b214e0dd3a"},
    };
    for (const auto& c : cases) {
        gf448 r;
        gf448_invert(r, elem(c.x));
        EXPECT_EQ(enc(r), c.inv) << c.x;
    }
    // Inputs that are not reduced: p + 2 in limbs, and a sum of two values
    // without its carry pass, as the point formulas hand them over.
    gf448 p2 = p_limbs(), r;
    p2.l[0] += 2;
    gf448_invert(r, p2);
    // p + 2 is 2, so the answer is that of the second case; this index depends on the order of the
    // table.
    EXPECT_EQ(enc(r), cases[1].inv);
    const gf448 a = elem(kA), b = elem(kB);
    gf448 sum, reduced, ra;
    // The same sum twice, once with limbs left as added and once carried. Both must lead to one
    // inverse.
    gf448_add_nr(sum, a, b);
    gf448_add(reduced, a, b);
    gf448_invert(r, sum);
    gf448_invert(ra, reduced);
    EXPECT_EQ(enc(r), enc(ra));
    // Inverse of the uncarried sum times the carried one: 1 only if both stand for the same
    // residue.
    gf448_mul(r, r, reduced);
    EXPECT_EQ(enc(r), enc(kOne));
}

TEST(Gf448, ZeroHasNoInverseOrRoot) {
    gf448 r;
    // Zero maps to zero instead of failing, so a caller that may meet zero has to test for it. The
    // inverse square root does report it, with a zero mask.
    gf448_invert(r, kZero);
    EXPECT_EQ(enc(r), kZeroHex);
    EXPECT_EQ(gf448_inv_sqrt(r, kZero), 0u);
    EXPECT_EQ(enc(r), kZeroHex);
}

// Every limb at twice the limb mask plus one: the sum of two weakly reduced
// values at their top, as the ladder and point formulas feed the
// multiplication.
TEST(Gf448, MultiplicationAtHeadroom) {
    gf448 m;
    // 2 * mask + 1 is a limb with one extra bit set: 2^29 - 1 for 28-bit limbs, 2^57 - 1 for
    // 56-bit ones.
    for (gf448_limb& l : m.l) l = 2 * kLimbMask + 1;
    gf448 r;
    gf448_mul(r, m, m);
#if TAMZEL_C448_LIMB56
    // The two radices need separate answers, because the same limb pattern stands for a different
    // integer in each.
    EXPECT_EQ(enc(r), "130000000000000e0000000000000d0000000000000c0000000000001e000000000000180000000000001600000000000014000000000000");
#else
    EXPECT_EQ(enc(r), "1f0000a0010000190000800100001700006001000015000040010000320000c00200002a0000800200002600004002000022000000020000");
#endif
    // The product stays within the bound its inputs had, so it can be multiplied again without a
    // carry pass.
    for (int i = 0; i < kLimbs; ++i) EXPECT_LE(r.l[i], 2 * kLimbMask + 1) << i;
}

#if TAMZEL_C448_LIMB56
// Limbs up to 2^58 - 1, as the ladder's subtractions without a carry pass
// hand them to products and squares, against plain-integer values; the
// outputs' limbs stay below 2^56 + 2^12, fit to be subtracted again from a
// 2p bias. A: every limb at the top; B: every other one; C: only the limb at
// 2^224; D: A with limb 0 empty and limb 7 at 1.
TEST(Gf448, ProductsOfLimbsAtTwoTo58) {
    // Two bits above the limb width. The 1 is of limb type so that the shift is done in that width
    // and not in int.
    constexpr gf448_limb M = (gf448_limb{1} << 58) - 1;
    constexpr gf448_limb kTop = (gf448_limb{1} << 56) + (gf448_limb{1} << 12);
    gf448 a, b, c = kZero, d;
    for (int i = 0; i < kLimbs; ++i) {
        a.l[i] = M;
        b.l[i] = i % 2 == 0 ? M : 0;
        d.l[i] = M;
    }
    // Limb 4 has weight 2^224, so C squared lands on 2^448, which is 2^224 + 1 modulo p. M^2 is
    // 2^116 - 2^59 + 1, and its bytes 01, six 00, f8, six ff, 0f therefore appear twice in the
    // result, at byte 0 and at byte 28.
    c.l[4] = M;
    // Uneven limbs: an empty one at the bottom and a nearly empty one at the top, beside six at
    // the maximum.
    d.l[0] = 0;
    d.l[7] = 1;
    struct Case {
        // Pointers and not copies, as the loop tells a square from a product by comparing the
        // addresses.
        const gf448 *x, *y;
        const char* want;
    } cases[] = {
        {&a, &a, "8b000000000000720000000000006900000000000060000000000000e2000000000000c0000000000000ae0000000000009c000000000000"},
        {&a, &b, "350000000000003d0000000000002c0000000000003400000000000058000000000000680000000000004600000000000056000000000000"},
        {&c, &c, "01000000000000f8ffffffffffff0f0000000000000000000000000001000000000000f8ffffffffffff0f00000000000000000000000000"},
        {&b, &d, "3c00000000000021000000000000330000000000001a0000000000005b0000000000003a000000000000590000000000002a000000000000"},
        {&d, &d, "4a00000000000060000000000000530000000000002a000000000000740000000000008a000000000000800000000000004e000000000000"},
    };
    for (const auto& k : cases) {
        gf448 r;
        gf448_mul(r, *k.x, *k.y);
        EXPECT_EQ(enc(r), k.want);
        for (gf448_limb l : r.l) EXPECT_LT(l, kTop);
        if (k.x == k.y) {
            // The dedicated squaring must match the general product and keep the same limb bound.
            gf448_square(r, *k.x);
            EXPECT_EQ(enc(r), k.want);
            for (gf448_limb l : r.l) EXPECT_LT(l, kTop);
        }
    }
    // The small product at the same limbs: every limb below 2^56 + 2^31.
    struct Small {
        // A reduces to 3 in each limb but limb 4, which is 7: each M is 4 * 2^56 - 1, the 4 moves
        // up a limb, and the one leaving the top comes back at limbs 0 and 4. With w = 39081 that
        // gives 117243 = 0x1c9fb and 273567 = 0x42c9f, the bytes fbc901 and 9f2c04 below.
        uint32_t w;
        const char* want;
    } small[] = {
        {(1u << 28) - 1, "fdffff2f000000fdffff2f000000fdffff2f000000fdffff2f000000f9ffff6f000000fdffff2f000000fdffff2f000000fdffff2f000000"},
        {39081, "fbc90100000000fbc90100000000fbc90100000000fbc901000000009f2c0400000000fbc90100000000fbc90100000000fbc90100000000"},
    };
    for (const auto& k : small) {
        gf448 r;
        gf448_mul_small(r, a, k.w);
        EXPECT_EQ(enc(r), k.want) << k.w;
        for (gf448_limb l : r.l) EXPECT_LT(l, (gf448_limb{1} << 56) + (gf448_limb{1} << 31));
    }
}
#endif

TEST(Gf448, SubtractionSmallMultipleAndSigns) {
    const gf448 a = elem(kA), b = elem(kB);
    gf448 d, s, t;
    // d is checked by undoing it: (a - b) + b has to encode as a, whether or not the subtraction
    // went below zero.
    gf448_sub(d, a, b);
    gf448_add(s, d, b);
    EXPECT_EQ(enc(s), kA);
    for (uint32_t k : {3u, 4u}) {
        // Whatever the bias k adds to keep limbs from going negative must vanish modulo p, so both
        // values give the same residue as the plain subtraction.
        gf448_sub_bias(t, a, b, k);
        EXPECT_EQ(enc(t), enc(d)) << k;
    }
    // 39081 a = a + 39080 a
    gf448_mul_small(s, a, 39081);
    gf448 c = kZero;
    // 39080 fits in one limb of either radix, so the element can be set directly.
    c.l[0] = 39080;
    gf448_mul(t, a, c);
    gf448_add(t, t, a);
    EXPECT_EQ(enc(s), enc(t));

    gf448 n = a;
    // The condition is a full mask, not a bool: all ones negates in place and zero leaves n as it
    // is.
    gf448_cond_neg(n, 0xffffffff);
    gf448_add(n, n, a);
    EXPECT_EQ(enc(n), kZeroHex);
    n = a;
    gf448_cond_neg(n, 0);
    EXPECT_EQ(enc(n), kA);

    // 1 is low and odd; p - 1 = -1 is high and even.
    gf448 m1;
    // The low bit is that of the reduced value: p starts with byte ff, so p - 1 starts with fe and
    // is even.
    gf448_sub(m1, kZero, kOne);
    EXPECT_EQ(gf448_low_bit(kOne), 0xffffffffu);
    EXPECT_EQ(gf448_high_bit(kOne), 0u);
    EXPECT_EQ(gf448_low_bit(m1), 0u);
    EXPECT_EQ(gf448_high_bit(m1), 0xffffffffu);
}

// Scalars.

const char* kX = "c2180cd9a43e758c06cd2e32d811bf82ce75727700759b00485555f5c218f09ff4104d2ed10fcb05440ad2fa29be61e3ec534d2c32d61d18";
const char* kY = "c591359b1c58ff3ab8c560821d6971320c4b5be3acd08b90aae6818954261c7c55e877dc845ac4c9adc664ec2785034e230c182180159a17";
// 114 bytes, twice the 57 of an encoded scalar and the length of the hash output that Ed448
// reduces modulo q.
const char* kWide =
    "f09c79b6d1b03c1f0391b561046c5a4c8cd5dad0e6c8b83b0edd07b46ac70fc47915bd956294660a7cfefda959ad40bda389d23c9d125b33"
    "0e2b1cd2fd3b4b6499e6cb0b638562ee34d55cb7be8d0950a2e1b493b0c0eb0f5b204a883f22a78bbe9c3df0b4f119e0c764a2fbb39fd80888f9";

// Always takes the wide path, so the strings need not be below q. kX and kY are, which lets
// HalvingUndoneByDoubling compare directly with kX.
scalar448 sc(const char* h) {
    const Bytes b = hex(h);
    scalar448 s;
    scalar448_from_bytes_wide(s, b.data(), b.size());
    return s;
}

std::string sc_hex(const scalar448& s) {
    uint8_t o[56];
    scalar448_to_bytes(o, s);
    return to_hex(o, 56);
}

TEST(Scalar448, ArithmeticAgainstIntegers) {
    const scalar448 x = sc(kX), y = sc(kY);
    scalar448 r;
    scalar448_mul(r, x, y);
    EXPECT_EQ(sc_hex(r), "f7c7e9ebd4c8e027baafb0c9cee879115c65fcadbae5d11e6bb87e267b6f9e02470a6cec0961312407046d3822ed99dd6c13c7a7e8b53d0d");
    scalar448_add(r, x, y);
    EXPECT_EQ(sc_hex(r), "87aa4174c19674c7be928fb4f57a30b5dac0cd5aad452791f23bd77e173f0c1c4af9c40a566a8fcff1d036e7514365311060654db2ebb72f");
    scalar448_sub(r, x, y);
    EXPECT_EQ(sc_hex(r), "fd86d63d88e675514e07ceafbaa84d50c22a179453a40f709d6ed36b6ef2d3239f28d5514cb5063c96436d0e02395e95c947350bb2c08300");
    // Here the difference is negative and q is added. The result and x - y above sum to q: their
    // first bytes, f6 and fd, make 1f3, and f3 is the first byte of q.
    scalar448_sub(r, y, x);
    EXPECT_EQ(sc_hex(r), "f6bd816d0adc02d20688f7ddb7191fd1cd0bbf1af6363f544cb5f610910d2cdc60d72aaeb34af9c369bc92f1fdc6a16a36b8caf44d3f7c3f");
    // x is even (first byte c2), so this is a plain shift: c2 becomes 61.
    scalar448_halve(r, x);
    EXPECT_EQ(sc_hex(r), "610c866c529f3a4683661719ec885f41e73ab93b80ba4d00a4aaaa7a610cf84f7a882697e887e502220569fd14dfb071f6a9261619eb0e0c");
    // An equal pair must give 0 and not q, the other form of the same residue.
    scalar448_sub(r, kScalarZero, kScalarZero);
    EXPECT_EQ(sc_hex(r), kZeroHex);
}

TEST(Scalar448, HalvingUndoneByDoubling) {
    scalar448 r;
    // An odd value is halved as (x + q) / 2. For 1 that is (q + 1) / 2: the low byte f3 becomes f4
    // and then 7a, and the top byte 3f becomes 1f.
    scalar448_halve(r, kScalarOne);
    EXPECT_EQ(sc_hex(r), "7a22ac554961bc91aac7e2463961b610481b6bd7a46d27e2f41165beffffffffffffffffffffffffffffffffffffffffffffffffffffff1f");
    const scalar448 x = sc(kX);
    scalar448_halve(r, x);
    // The first halving leaves an odd value, low byte 61, so the second one takes the path that
    // adds q. Two doublings must undo both.
    scalar448_halve(r, r);
    scalar448_add(r, r, r);
    scalar448_add(r, r, r);
    EXPECT_EQ(sc_hex(r), kX);
}

TEST(Scalar448, WideReduction) {
    const Bytes w = hex(kWide);
    // Each case reduces the first n bytes of kWide. 56 bytes topped by 33 are already below q and
    // come back unchanged, the 57th byte adds 0x0e * 2^448, and no bytes at all give zero, marked
    // by a null want.
    struct Case {
        size_t n;
        const char* want;
    } cases[] = {
        {114, "192a34aa84994c47364c388beb8cf474da1d3f707ec5c1c142fb3dfb71ea1704978c53d9b16ed87e2fff4130e1c8353d8a9c6680ef19d50c"},
        {112, "e41f1f0c2bb8e85c2f7a561d166582ad44b7714f4183fdefe33f6976730fab5ec5ba12bc382c8fe346d1ebe3a0a9b297404e46f0c8d0d114"},
        {57, "c8872a3bbc20d25c63367e5ef5e28ffc04e6fe91c8d0784aeb01d06787c70fc47915bd956294660a7cfefda959ad40bda389d23c9d125b33"},
        {56, "f09c79b6d1b03c1f0391b561046c5a4c8cd5dad0e6c8b83b0edd07b46ac70fc47915bd956294660a7cfefda959ad40bda389d23c9d125b33"},
        {0, nullptr},
    };
    for (const auto& c : cases) {
        scalar448 s;
        scalar448_from_bytes_wide(s, w.data(), c.n);
        EXPECT_EQ(sc_hex(s), c.want ? std::string(c.want) : kZeroHex) << c.n;
    }
    // A multiple of q that fills 114 bytes.
    const Bytes mq = hex(
        "57cac16902bce897b4e9ee17151b5303ba3f3f52854093215e4ff667d308831eb53bb8c345eb33560ef5f8b28134d4fa6d8dc47d606cd5ffff"
        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f00");
    scalar448 s;
    scalar448_from_bytes_wide(s, mq.data(), mq.size());
    // An exact multiple shows whether the last subtraction is made: stopping one short would leave
    // q here, not zero.
    EXPECT_EQ(sc_hex(s), kZeroHex);
}

TEST(Scalar448, DecodeMask) {
    uint8_t qb[56];
    // Copied because the test changes the bytes below.
    std::memcpy(qb, kScalarOrderBytes, 56);
    scalar448 s;
    EXPECT_EQ(scalar448_from_bytes(s, qb), 0u);
    // A refused scalar is still written, reduced: q comes out as 0. The mask alone tells it from a
    // genuine zero.
    EXPECT_EQ(sc_hex(s), kZeroHex);
    // The low byte of q is f3, so no borrow is needed. q - 1 is the largest scalar accepted and
    // must come back unchanged.
    qb[0] -= 1;
    EXPECT_EQ(scalar448_from_bytes(s, qb), 0xffffffffu);
    EXPECT_EQ(sc_hex(s), to_hex(qb, 56));
}

}  // namespace
