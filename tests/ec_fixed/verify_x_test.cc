// The signature check's x test without inversion: the form's candidates
// (x, and x + n where that lies below p) and the whole ECDSA check where
// x(R) lies at or above n, so only x - n equals r.
#include <gtest/gtest.h>

#include "tests/ec_fixed/ec_fixed_util.h"
#include "tests/ec_key/ec_key_util.h"

using namespace ec_fixed_test;
namespace fixed = tamzel::ec::fixed;

namespace {

class VerifyX : public FormTest {};

TEST_P(VerifyX, CandidatesAgainstTheSum) {
    for (Curve c : {Curve::P256, Curve::P384, Curve::P521, Curve::SM2}) {
        SCOPED_TRACE(curve_name(c));
        const size_t len = field_bytes(c);
        const Bytes a = fixed_bytes(c, "0123456789ABCDEF0123456789"), b = fixed_bytes(c, "FEDCBA98765432100F");
        Affine p{}, r{};
        ASSERT_TRUE(fixed::mul_base(c, fixed_bytes(c, "0C0FFEE5"), &p));
        ASSERT_TRUE(fixed::mul_double(c, a, b, p, &r));
        ASSERT_FALSE(r.infinity);
        const std::span<const uint8_t> x(r.x, len), none;
        Bytes wrong(r.x, r.x + len);
        wrong[len - 1] ^= 1;
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, x, none), 1);
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, wrong, x), 1);
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, x, wrong), 1);
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, wrong, none), 0);
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, wrong, wrong), 0);
        // A candidate at or above p never matches.
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, Bytes(len, 0xff), none), 0);
        // 0 G + 0 P and 1 G + (n - 1) G are infinity.
        const Bytes zero(len, 0);
        EXPECT_EQ(fixed::mul_double_x_is(c, zero, zero, p, x, none), -1);
        Affine g{};
        ASSERT_TRUE(fixed::mul_base(c, fixed_bytes(c, "01"), &g));
        bn_test::Bn n1 = bn_test::from_hex(order_hex(c));
        BN_decrement_by_word(n1.get(), 1);
        Bytes nm1(len);
        ASSERT_EQ(BN_to_bytes_be_padded(n1.get(), nm1.data(), static_cast<int>(len)), static_cast<int>(len));
        EXPECT_EQ(fixed::mul_double_x_is(c, fixed_bytes(c, "01"), nm1, g, x, none), -1);
        // Lengths that do not fit.
        EXPECT_EQ(fixed::mul_double_x_is(c, Bytes(len - 1, 1), b, p, x, none), -1);
        EXPECT_EQ(fixed::mul_double_x_is(c, a, b, p, x, Bytes(len + 1, 0)), -1);
    }
}

// Q = (n + 3, y) on P-256 (found with Python integers: the first x at or
// above n with x^3 - 3x + b a square mod p). With a zero digest and
// r = s = 3, u1 = 0 and u2 = 1, so R = Q and x(R) mod n = 3: the signature
// holds, and only through the candidate x = r + n.
TEST_P(VerifyX, SumWithXAboveTheOrder) {
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    ec_key_test::Key key = ec_key_test::key_pair(
        "P-256", "", "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632554",
        "484F0C0FDA434EF0A808458914F328715D7A545E198AC7EEE31DFFE861B5D23F", ctx.get());
    ASSERT_TRUE(key);
    const Bytes digest(32, 0);
    for (const char* s : {"03", "04"}) {
        SCOPED_TRACE(s);
        ec_key_test::Sig sig(ECDSA_SIG_new());
        ASSERT_TRUE(ECDSA_SIG_adopt_pair(sig.get(), bn_test::from_hex("03").release(), bn_test::from_hex(s).release()));
        // s = 4: u1 = 0, u2 = 3/4, a point whose x is not 3 + n.
        EXPECT_EQ(ECDSA_do_verify(digest.data(), 32, sig.get(), key.get()), s[1] == '3' ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, VerifyX, ::testing::ValuesIn(kForms), form_name);

}  // namespace
