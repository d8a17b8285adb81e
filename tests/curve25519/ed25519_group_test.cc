// Edwards25519 group and scalar arithmetic: base multiplication against the
// published base point, the double multiplication against the fixed-base
// one, the range check of S, and reduction modulo L against values worked out
// with plain integer arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/curve25519_impl.h"
#include "support/hex.h"
#include "support/x86_forms.h"
#include "tests/curve25519/curve25519_forms.h"

using namespace tamzel::c25519;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Encoding of the neutral point (0, 1): y = 1 in little-endian bytes, with the top bit, which
// carries the sign of x, clear. The table test below also uses it as the plain field value 1.
const char* kNeutral = "0100000000000000000000000000000000000000000000000000000000000000";

// Points are compared through their encoding because one point has many (X, Y, Z) triples. The 32
// bytes depend only on the affine x and y, so results from different formulas or limb forms can be
// compared as strings.
std::string encode(const ed25519_point_ext& p) {
    uint8_t s[32];
    ed25519_point_encode(s, p);
    return to_hex(s, 32);
}
std::string encode(const ed25519_point_proj& p) {
    uint8_t s[32];
    ed25519_point_encode(s, p);
    return to_hex(s, 32);
}

// Multiplies the base point in whichever form the current capability word selects. The argument
// must hold 32 bytes, since only its data pointer is passed on.
std::string base_times(const Bytes& a) {
    ed25519_point_ext p;
    ed25519_base_multiply(p, a.data());
    return encode(p);
}

// The multiplications run in the x86-64 field form where it is picked.
class Ed25519GroupForms : public curve25519_test::FormTest {};
// Instantiates the suite once for each form the processor can run. Only the TEST_P cases repeat
// this way; the plain TEST cases in this file run once, without the fixture setting a word.
TAMZEL_CURVE25519_FORMS(Ed25519GroupForms);

TEST_P(Ed25519GroupForms, BaseMultiplication) {
    Bytes k(32, 0);
    EXPECT_EQ(base_times(k), kNeutral);
    // Scalars are little-endian, so setting byte 0 turns the zero scalar into 1.
    k[0] = 1;
    // RFC 8032 section 5.1: B has y = 4/5 and a positive x.
    EXPECT_EQ(base_times(k), "5866666666666666666666666666666666666666666666666666666666666666");
    // (L - 1) B = -B: the same y, the sign bit set.
    EXPECT_EQ(base_times(hex("ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")),
              "58666666666666666666666666666666666666666666666666666666666666e6");
    // L B is neutral.
    EXPECT_EQ(base_times(hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010")), kNeutral);
}

// X = 0 with Y = Z = 12345 is the affine point (0, 1). An encoder that wrote Y without dividing by
// Z would give 12345 here instead of 1.
TEST(Ed25519Group, NeutralEncodesFromAnyZ) {
    ed25519_point_proj p;
    gf25519_zero(p.X);
    gf25519_set_small(p.Y, 12345);
    gf25519_set_small(p.Z, 12345);
    EXPECT_EQ(encode(p), kNeutral);
}

TEST(Ed25519Group, DecodeRoundTrip) {
    const Bytes b = hex("5866666666666666666666666666666666666666666666666666666666666666");
    ed25519_point_ext p;
    ASSERT_TRUE(ed25519_point_decode(p, b.data()));
    EXPECT_EQ(encode(p), to_hex(b));
    // Setting bit 255 keeps y and asks for the other root x. The last byte goes from 0x66 to 0xe6,
    // which is the encoding of -B in the test above, so decoding has to honour the sign bit.
    Bytes neg = b;
    neg[31] |= 0x80;
    ASSERT_TRUE(ed25519_point_decode(p, neg.data()));
    EXPECT_EQ(encode(p), to_hex(neg));
}

TEST_P(Ed25519GroupForms, DualMultiplyOfZeroIsNeutralWithoutDoubling) {
    ed25519_point_ext a;
    ed25519_point_set_neutral(a);
    const uint8_t zero[32] = {};
    ed25519_point_proj r;
    ed25519_dual_multiply(r, zero, a, zero);
    gf25519_elem zero_e, one_e;
    gf25519_zero(zero_e);
    gf25519_one(one_e);
    // The raw limbs are compared here, not the encodings. The result must be exactly (0, 1, 1); an
    // equivalent triple such as (0, c, c), or a zero held as the limbs of p, would encode the same
    // but fail.
    EXPECT_EQ(std::memcmp(&r.X, &zero_e, sizeof zero_e), 0);
    EXPECT_EQ(std::memcmp(&r.Y, &one_e, sizeof one_e), 0);
    EXPECT_EQ(std::memcmp(&r.Z, &one_e, sizeof one_e), 0);
}

// a (x B) + b B = (a x + b) B, over scalars whose window digits carry and go
// negative.
TEST_P(Ed25519GroupForms, DualMultiplyMatchesBaseMultiply) {
    // The second x is L - 1, which makes A = -B.
    const char* xs[] = {"2b902f8911e81818f8c99d5d5d9831957504d90e945de2e8f54ee781b9cede06",
                        "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"};
    // The first a is 2^252 - 1, a run of one bits that makes window digits carry. The last is 1,
    // the shortest non-zero case.
    const char* as[] = {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff0f",
                        "8b15442ee2db611a91bfe39469733a9247d58fa3c55018300372555fba261e03",
                        "0100000000000000000000000000000000000000000000000000000000000000"};
    // The zero b leaves the A part to stand alone: with a = 1 and b = 0 the result must be A
    // itself. With x = b = L - 1 and a = 1, the sum is 2L - 2, so the expected point is -2B.
    const char* bs[] = {"fb1b7d3e3f73f414af6e0d935520dd4c2147738606f2bf7ec70209e0b9c0fd0a",
                        "0000000000000000000000000000000000000000000000000000000000000000",
                        "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"};
    for (const char* xh : xs) {
        const Bytes x = hex(xh);
        ed25519_point_ext A;
        ed25519_base_multiply(A, x.data());
        for (const char* ah : as)
            for (const char* bh : bs) {
                const Bytes a = hex(ah), b = hex(bh);
                ed25519_point_proj r;
                ed25519_dual_multiply(r, a.data(), A, b.data());
                uint8_t axb[32];
                // The expected scalar is reduced modulo L before the base multiplication. That
                // does not change the point, because L B is neutral. The check therefore ties
                // three routines together: the dual multiplication, the scalar arithmetic and the
                // base multiplication.
                scalar25519_mul_add(axb, a.data(), x.data(), b.data());
                EXPECT_EQ(encode(r), base_times(Bytes(axb, axb + 32))) << xh << " " << ah << " " << bh;
            }
    }
}

// Each form's base multiplication gives the portable form's point, with a
// T that is X Y / Z (signing and key generation read the point whole), over
// scalars whose radix-16 digits sit at their ends (every digit 8, -8, 7,
// carries that run the whole way), the group order and its neighbours, and
// scalars whose bytes run through every value.
TEST_P(Ed25519GroupForms, BaseMultiplicationAgreesWithPortable) {
    std::vector<Bytes> scalars;
    for (const char* h : {"0000000000000000000000000000000000000000000000000000000000000000",
                          "0100000000000000000000000000000000000000000000000000000000000000",
                          "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",    // L - 1
                          "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",    // L
                          "eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",    // L + 1
                          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",    // carries all the way
                          "8888888888888888888888888888888888888888888888888888888888888808",    // digits -8, top 8 (with carry)
                          "7777777777777777777777777777777777777777777777777777777777777707",    // digits 7
                          "0808080808080808080808080808080808080808080808080808080808080808",    // even digits 8
                          "8080808080808080808080808080808080808080808080808080808080808000",    // odd digits -8
                          "f8ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"})  // clamped shape
        scalars.push_back(hex(h));
    // The bytes come from a fixed formula rather than a random source, so a failing scalar can be
    // reproduced from the value printed with the failure.
    for (int seed = 0; seed < 40; ++seed) {
        Bytes k(32);
        for (int i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(seed * 67 + i * 89 + (seed ^ (5 * i)) * 3);
        // Keeps the scalar below 2^255. The top nibble is then at most 7, and a carry into it
        // gives at most 8, the largest digit the table lookup is tested with below.
        k[31] &= 0x7f;
        scalars.push_back(k);
    }
    for (const Bytes& k : scalars) {
        ed25519_point_ext want, got;
        {
            // The inner block limits the portable word to the computation of want. The comparison
            // relies on the fixture's word being back in force once w is gone; otherwise both
            // points would come from the portable code and the test would show nothing.
            tamzel_test::CapWord w(VARNEL_PPC_FPU);
            ed25519_base_multiply(want, k.data());
        }
        ed25519_base_multiply(got, k.data());
        EXPECT_EQ(encode(got), encode(want)) << to_hex(k.data(), 32);
        gf25519_elem tz, xy;
        // T = X Y / Z is checked as T Z = X Y, which needs no inversion. Both products go through
        // gf25519_to_bytes because equal field values may have different limbs.
        gf25519_mul(tz, got.T, got.Z);
        gf25519_mul(xy, got.X, got.Y);
        uint8_t a[32], b[32];
        gf25519_to_bytes(a, tz);
        gf25519_to_bytes(b, xy);
        EXPECT_EQ(to_hex(a, 32), to_hex(b, 32)) << to_hex(k.data(), 32);
        // Without this check a point with every coordinate zero would satisfy T Z = X Y as 0 = 0.
        EXPECT_EQ(gf25519_is_nonzero(got.Z), 1u) << to_hex(k.data(), 32);
    }
}

// A table entry holds y + x, y - x and a multiple of x y. Negating a point changes x to -x, so the
// first two trade places and the third changes sign, which is what the comparisons for d and -d
// look for.
TEST(Ed25519Group, TablePickNegatesForNegativeDigits) {
    for (int row : {0, 17, 31}) {
        for (int d = 1; d <= 8; ++d) {
            ed25519_point_addend pos, neg;
            ed25519_base_table_pick(pos, row, static_cast<int8_t>(d));
            ed25519_base_table_pick(neg, row, static_cast<int8_t>(-d));
            uint8_t a[32], b[32];
            gf25519_to_bytes(a, pos.yplusx);
            gf25519_to_bytes(b, neg.yminusx);
            EXPECT_EQ(to_hex(a, 32), to_hex(b, 32));
            gf25519_elem sum;
            // The sum of a value and its negative may be held as a multiple of p rather than as
            // zero limbs, so the test asks gf25519_is_nonzero instead of comparing memory.
            gf25519_add(sum, pos.xy2d, neg.xy2d);
            EXPECT_EQ(gf25519_is_nonzero(sum), 0u);
        }
        // Digit 0 must yield the neutral point's entry: with x = 0 and y = 1, y + x is 1 and the
        // product term is 0.
        ed25519_point_addend z;
        ed25519_base_table_pick(z, row, 0);
        uint8_t s[32];
        gf25519_to_bytes(s, z.yplusx);
        EXPECT_EQ(to_hex(s, 32), kNeutral);
        EXPECT_EQ(gf25519_is_nonzero(z.xy2d), 0u);
    }
}

// Values from plain integer arithmetic modulo L.
TEST(Ed25519Scalar, ReduceWide) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"00", "0000000000000000000000000000000000000000000000000000000000000000"},
        {"ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
         "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"},  // L - 1
        {"edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
         "0000000000000000000000000000000000000000000000000000000000000000"},  // L
        {"eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
         "0100000000000000000000000000000000000000000000000000000000000000"},  // L + 1
        {"daa7ebb934c624b0ac39ef45bdf3bd2900000000000000000000000000000020",
         "0000000000000000000000000000000000000000000000000000000000000000"},  // 2L
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
         "000f9c44e31106a447938568a71b0ed065bef517d273ecce3d9a307c1b419903"},  // 2^512 - 1
    };
    for (const Case& c : cases) {
        Bytes in = hex(c.in);
        // The routine takes a 64-byte value and leaves its result in the first 32 bytes of the
        // same buffer. Shorter inputs are padded with high zero bytes, which leaves a
        // little-endian number unchanged.
        in.resize(64, 0);
        scalar25519_reduce_wide(in.data());
        EXPECT_EQ(to_hex(in.data(), 32), c.out) << c.in;
    }
}

TEST(Ed25519Scalar, MulAdd) {
    // In the first case all three operands are L - 1, or -1 modulo L, so the result is (-1)(-1) +
    // (-1) = 0. In the third, b has the top byte 0x7f and lies well above L, so operands need not
    // arrive reduced.
    struct Case {
        const char *a, *b, *c, *out;
    } cases[] = {
        {"ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
         "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
         "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010",
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {"2b902f8911e81818f8c99d5d5d9831957504d90e945de2e8f54ee781b9cede06",
         "b5769fa0f1483f95a90d9df2f130d60fcf04bd93f50ae69514da8c659ce2b10c",
         "ccdaebf990d19838b0d7ec0b3e97818ecb96c4dbadbe172296d5234a4896690d",
         "f3eb8d07aa74235b9fb1899e3382c75e2d41255549f35b54114fde849bf5d60b"},
        {"8b15442ee2db611a91bfe39469733a9247d58fa3c55018300372555fba261e03",
         "29fb388c22e44cb637f01210c3707a90b405420fb169779edfb5b9342405157f",
         "fb1b7d3e3f73f414af6e0d935520dd4c2147738606f2bf7ec70209e0b9c0fd0a",
         "fec1bdb398e0fe805068d9127e4c01af0bb16a2a851df5a03b9ed2ea63dc5b05"},
    };
    for (const Case& c : cases) {
        const Bytes a = hex(c.a), b = hex(c.b), cc = hex(c.c);
        uint8_t out[32];
        scalar25519_mul_add(out, a.data(), b.data(), cc.data());
        EXPECT_EQ(to_hex(out, 32), c.out);
    }
}

TEST(Ed25519Scalar, Radix16DigitsSumBack) {
    // The top byte 0x7b makes the last digit reach its limit. Nibble 11 plus the carry from below
    // is 12, recoded as -4 with a carry, and the top nibble 7 becomes 8.
    const Bytes a = hex("f3eb8d07aa74235b9fb1899e3382c75e2d41255549f35b54114fde849bf5d67b");
    int8_t e[64];
    scalar25519_radix16_recode(e, a.data());
    // Rebuild the bytes from sum e[i] 16^i, two digits a byte, with a carry.
    int carry = 0;
    // The carry can be negative. For byte 0, 0xf3, the digits are 3 and -1, so v = 3 - 16 = -13;
    // its low byte is 0xf3 and the carry is (-13 - 243) / 256 = -1. The division is exact, so
    // truncation toward zero does not matter.
    for (int i = 0; i < 32; ++i) {
        const int v = e[2 * i] + 16 * e[2 * i + 1] + carry;
        EXPECT_EQ(static_cast<uint8_t>(v), a[i]) << i;
        carry = (v - static_cast<uint8_t>(v)) / 256;
    }
    for (int i = 0; i < 63; ++i) EXPECT_TRUE(e[i] >= -8 && e[i] <= 7) << i;
    // The last digit has no higher place to carry into, so it stays in 0 to 8 rather than wrapping
    // to -8. This depends on the scalar being below 2^255.
    EXPECT_TRUE(e[63] >= 0 && e[63] <= 8);
}

}  // namespace
