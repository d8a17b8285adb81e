// The internal group: the comb and the wNAF double multiplication agree,
// the recoding sums back to its scalar, and points stay on the curve.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/curve448_impl.h"
#include "support/hex.h"

using namespace tamzel::c448;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// The bytes go through the wide reduction, so a string at or above q would be reduced without any
// notice. Byte order is little-endian.
scalar448 sc(const char* h) {
    const Bytes b = hex(h);
    scalar448 s;
    scalar448_from_bytes_wide(s, b.data(), b.size());
    return s;
}

std::string enc(const ed448_point& p) {
    uint8_t o[57];
    ed448_point_encode(o, p);
    return to_hex(o, 57);
}

// Both values are 56 bytes with the most significant byte last: 0x18 here and 0x17 in kS2, below
// the 0x3f that tops q. sc() thus keeps them unchanged, and their sum, topped by about 0x2f, needs
// no reduction either.
const char* kS1 = "c2180cd9a43e758c06cd2e32d811bf82ce75727700759b00485555f5c218f09ff4104d2ed10fcb05440ad2fa29be61e3ec534d2c32d61d18";
const char* kS2 = "c591359b1c58ff3ab8c560821d6971320c4b5be3acd08b90aae6818954261c7c55e877dc845ac4c9adc664ec2785034e230c182180159a17";

TEST(Ed448Group, DualMultiplyMatchesComb) {
    const scalar448 s1 = sc(kS1), s2 = sc(kS2);
    ed448_point b1, b2, bsum, base, r;
    ed448_base_multiply(b1, s1);
    ed448_base_multiply(b2, s2);
    ed448_base_multiply(base, kScalarOne);
    // The point predicates answer with a mask, all ones for yes, so compare with 0xffffffff and
    // not with 1.
    EXPECT_EQ(ed448_point_is_valid(b1), 0xffffffffu);

    // b2 is a real point here, so its zero scalar has to cancel it entirely.
    ed448_dual_multiply(r, s1, kScalarZero, b2);  // s1 B' + 0
    EXPECT_EQ(enc(r), enc(b1));
    ed448_dual_multiply(r, kScalarZero, s2, base);  // 0 + s2 B'
    EXPECT_EQ(enc(r), enc(b2));
    scalar448 sum;
    scalar448_add(sum, s1, s2);
    ed448_base_multiply(bsum, sum);
    // With base as the variable point, s1 B' + s2 B' must equal the comb's (s1 + s2) B'.
    ed448_dual_multiply(r, s1, s2, base);
    EXPECT_EQ(ed448_point_equal(r, bsum), 0xffffffffu);
    EXPECT_EQ(ed448_point_is_valid(r), 0xffffffffu);
    ed448_dual_multiply(r, kScalarZero, kScalarZero, base);
    ed448_point neutral;
    ed448_point_set_neutral(neutral);
    EXPECT_EQ(enc(r), enc(neutral));
    // q - 1 through the comb is -B'.
    scalar448 m1;
    // 0 - 1 wraps around to q - 1.
    scalar448_sub(m1, kScalarZero, kScalarOne);
    ed448_base_multiply(r, m1);
    // (q - 1) B' + B' is q B', the neutral element.
    ed448_point_add_addend_z(r, [&] {
        ed448_point_addend_z z;
        ed448_point_to_addend_z(z, base);
        return z;
    }(), false);
    EXPECT_EQ(enc(r), enc(neutral));
}

TEST(Ed448Group, WnafDigitsSumToScalar) {
    for (int w : {3, 5}) {
        for (const char* h : {kS1, kS2}) {
            const scalar448 s = sc(h);
            // 446 / 4 + 3 is 114 records, which has to hold the digits and the terminator for both
            // widths.
            wnaf_record rec[446 / 4 + 3];
            const int n = scalar448_wnaf_recode(rec, s, w);
            // n counts the digits alone; the record after them ends the list with position -1.
            EXPECT_EQ(rec[n].pos, -1);
            scalar448 acc = kScalarZero, pow2 = kScalarOne;
            int at = 0;
            // Positions fall as the index rises, so going backwards meets the lowest first and
            // pow2 only ever has to be doubled.
            for (int i = n - 1; i >= 0; --i) {
                EXPECT_EQ(rec[i].digit & 1, 1);
                EXPECT_LT(rec[i].digit < 0 ? -rec[i].digit : rec[i].digit, 1 << (w + 1));
                if (i > 0) {
                    EXPECT_GT(rec[i - 1].pos, rec[i].pos);
                }
                // Keeps pow2 equal to 2^at modulo q. From a digit at position 0 to one at 7 it
                // doubles seven times.
                for (; at < rec[i].pos; ++at) scalar448_add(pow2, pow2, pow2);
                scalar448 d = kScalarZero;
                // The magnitude is below 64 even for w = 5 and fits the lowest word; the sign is
                // applied afterwards by subtracting instead of adding.
                d.w[0] = static_cast<uint32_t>(rec[i].digit < 0 ? -rec[i].digit : rec[i].digit);
                scalar448_mul(d, d, pow2);
                if (rec[i].digit < 0)
                    scalar448_sub(acc, acc, d);
                else
                    scalar448_add(acc, acc, d);
            }
            uint8_t a[56], b[56];
            scalar448_to_bytes(a, acc);
            scalar448_to_bytes(b, s);
            EXPECT_EQ(to_hex(a, 56), to_hex(b, 56)) << w;
        }
    }
}

}  // namespace
