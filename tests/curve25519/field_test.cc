// GF(2^255 - 19) in the host's limb form: encoding at and around p, inputs
// that are not fully carried, and products and powers against values worked
// out with plain integer arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/curve25519_impl.h"
#include "support/hex.h"

using namespace tamzel::c25519;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

gf25519_elem elem(const char* h) {
    Bytes b = hex(h);
    EXPECT_EQ(b.size(), 32u);
    // A wrong length is reported by the EXPECT, which does not stop the function. The resize then
    // makes sure 32 bytes are there to read.
    b.resize(32);
    gf25519_elem e;
    gf25519_from_bytes(e, b.data());
    return e;
}

// Encoding gives the least residue, so two elements are equal in the field exactly when these
// strings are equal, however their limbs are carried.
std::string enc(const gf25519_elem& e) {
    uint8_t s[32];
    gf25519_to_bytes(s, e);
    return to_hex(s, 32);
}

// p + d written limb by limb, every limb at its full width (not reduced).
gf25519_elem p_plus(int d) {
    gf25519_elem e;
#if TAMZEL_C25519_LIMB51
    // p = 2^255 - 19 in five 51-bit limbs: the lowest is 2^51 - 19, which is full - 18, and the
    // other four are all ones.
    const uint64_t full = (uint64_t{1} << 51) - 1;
    e = gf25519_elem{{full - 18, full, full, full, full}};
    // The sum is taken in signed arithmetic so that a negative d works as well.
    e.v[0] = static_cast<uint64_t>(static_cast<int64_t>(e.v[0]) + d);
#else
    // Here the limbs alternate between 26 and 25 bits, 255 in total. All are filled with ones
    // first, then the lowest is replaced by 2^26 - 19 + d.
    for (int i = 0; i < 10; ++i) e.v[i] = (1 << ((i & 1) ? 25 : 26)) - 1;
    e.v[0] = (1 << 26) - 19 + d;
#endif
    return e;
}

const std::string kZero(64, '0');
const char* kOne = "0100000000000000000000000000000000000000000000000000000000000000";
const char* kPm1 = "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";

TEST(Curve25519Field, EncodingAroundP) {
    EXPECT_EQ(enc(p_plus(-1)), kPm1);
    // The limbs hold p itself, not zero, so this passes only if encoding subtracts p once more at
    // the end.
    EXPECT_EQ(enc(p_plus(0)), kZero);
    EXPECT_EQ(enc(p_plus(1)), kOne);
    // All ones in 255 bits is p + 18.
    EXPECT_EQ(enc(elem("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")),
              "1200000000000000000000000000000000000000000000000000000000000000");
    // Bit 255 is dropped on the way in.
    EXPECT_EQ(enc(elem("0100000000000000000000000000000000000000000000000000000000000080")), kOne);
}

// Sums and differences of carried values, as the point formulas build them,
// still encode to their residue.
TEST(Curve25519Field, UncarriedSumsAndDifferences) {
    // With m = p - 1 standing for -1, the results can be followed as small integers: t = -2, u =
    // -3, then 1 - (-1) = 2, 0 - 1 = -1 and -(-1) = 1.
    const gf25519_elem m = elem(kPm1), one = elem(kOne);
    gf25519_elem t, u;
    gf25519_add(t, m, m);
    EXPECT_EQ(enc(t), "ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");  // p - 2
    gf25519_add(u, t, m);
    EXPECT_EQ(enc(u), "eaffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");  // p - 3
    gf25519_sub(t, one, m);
    EXPECT_EQ(enc(t), "0200000000000000000000000000000000000000000000000000000000000000");
    gf25519_sub(t, elem(kZero.c_str()), one);
    EXPECT_EQ(enc(t), kPm1);
    gf25519_neg(t, m);
    EXPECT_EQ(enc(t), kOne);
    // A product of three-term sums: (3(p-1))^2 = 9.
    gf25519_mul(t, u, u);
    EXPECT_EQ(enc(t), "0900000000000000000000000000000000000000000000000000000000000000");
    gf25519_square(t, u);
    EXPECT_EQ(enc(t), "0900000000000000000000000000000000000000000000000000000000000000");
    // Twice the square: 2 * 9 = 18, or 0x12.
    gf25519_square_double(t, u);
    EXPECT_EQ(enc(t), "1200000000000000000000000000000000000000000000000000000000000000");
    gf25519_mul_121666(t, m);  // -121666
    EXPECT_EQ(enc(t), "ab24feffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
}

struct FieldCase {
    const char *a, *b, *ab, *inv_a, *p58_a;
};
// Values from plain integer arithmetic modulo p.
constexpr FieldCase kFieldCases[] = {
    {"e8180a6bd4f43a2afffcd3c12ef890575575e826e2cbeaee82af2c7d696cf46b",
     "57501fe0ca9a7fd1ccc15150424212578fe0feb17b4aa559cd9f28984b14267f",
     "62f69e0de41ade818f7307f0610f2395d51223adabac06a04fae952946b01824",
     "c75b0be2a17ab4f3c18fd18350f9e3665ed2e535a12b612127df8d89b9a7954c",
     "675e51b1728bd5b4e9c1b3c749385320ca2786be9fa0366978f83093a8a6a942"},
    {"1b037494dd1c01cc6adfc974d1729a11fe2008d737e8f517d69ed6f181bd1a45",
     "29825e79455971b21ae105aab2d6a3100b08880f0f422dbb36fb94b3cb6d424f",
     "fcb39f7a583bfa0416a052ce6abbd02abc5944e5574c362f4af80821b9b21f7d",
     "05b9c1b1e2db8a353631b18597df4e4af1824f9e31ffac1953a9ea61dc0fa30f",
     "c2e7aeabb264cd7802e367e706884968fdae805c9446768d9658546ae5f45d17"},
    {"4f3ac362881215e31ed32cab3d56d55807afc6053558cef092a9317629b2ff5a",
     "e637052b3839659c78fdf91d0aaa627e00a3170ffb76dc37c1eaaac499239549",
     "812616f5b9f118c0aea2ba6ef789bdf7ff4fe7cdd46945a124946a6eca864b64",
     "7e165b287061323378f564c3550d2f2145839196fc55b6d7f510afd2a2f57438",
     "4bc08ee56bbd3d07003ae63816ef2a8787bfb4547a25f0bfe9f6bacab2728541"},
};

TEST(Curve25519Field, ProductsAndPowers) {
    for (const FieldCase& c : kFieldCases) {
        const gf25519_elem a = elem(c.a), b = elem(c.b);
        gf25519_elem t;
        gf25519_mul(t, a, b);
        EXPECT_EQ(enc(t), c.ab);
        gf25519_mul(t, a, a);
        // The table has no column for a^2, so the general product a * a serves as the reference
        // for the dedicated squaring.
        const std::string aa = enc(t);
        gf25519_square(t, a);
        EXPECT_EQ(enc(t), aa);
        gf25519_invert(t, a);
        EXPECT_EQ(enc(t), c.inv_a);
        gf25519_pow_p58(t, a);
        EXPECT_EQ(enc(t), c.p58_a);
    }
    gf25519_elem t;
    // Zero has no inverse; the routine returns zero for it and signals no error, so a caller that
    // cares has to test for zero itself.
    gf25519_invert(t, elem(kZero.c_str()));
    EXPECT_EQ(enc(t), kZero);
    gf25519_invert(t, elem(kOne));
    EXPECT_EQ(enc(t), kOne);
}

TEST(Curve25519Field, SwapMoveAndTests) {
    gf25519_elem a = elem(kFieldCases[0].a), b = elem(kFieldCases[0].b);
    gf25519_cswap(a, b, 0);
    EXPECT_EQ(enc(a), kFieldCases[0].a);
    gf25519_cswap(a, b, 1);
    EXPECT_EQ(enc(a), kFieldCases[0].b);
    EXPECT_EQ(enc(b), kFieldCases[0].a);
    gf25519_cmov(a, b, 0);
    EXPECT_EQ(enc(a), kFieldCases[0].b);
    // The move takes a mask of all ones, while the swap above takes 1. Before this line a holds
    // the second value and b the first, so the move brings a back to the first.
    gf25519_cmov(a, b, 0xffffffffu);
    EXPECT_EQ(enc(a), kFieldCases[0].a);

    // The limbs of p are not zero but the value is, so the test has to reduce before it looks.
    EXPECT_EQ(gf25519_is_nonzero(p_plus(0)), 0u);
    EXPECT_EQ(gf25519_is_nonzero(p_plus(1)), 1u);
    // The sign is the low bit of the reduced value, not of the limbs: p + 1 is even as an integer,
    // but its residue 1 is odd.
    EXPECT_EQ(gf25519_is_negative(p_plus(1)), 1u);
    EXPECT_EQ(gf25519_is_negative(p_plus(-1)), 0u);  // p - 1 is even
}

}  // namespace
