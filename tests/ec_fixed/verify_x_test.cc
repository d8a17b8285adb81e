// The signature check's x test without inversion: the form's candidates
// (x, and x + n where that lies below p) and the whole ECDSA check where
// x(R) lies at or above n, so only x - n equals r.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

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

Bytes padded(const BIGNUM* v, size_t len) {
    Bytes b(len);
    EXPECT_EQ(BN_to_bytes_be_padded(v, b.data(), static_cast<int>(len)), static_cast<int>(len));
    return b;
}

// The whole check in the form (s^-1, u1, u2 and the x test): a signature
// of the library holds; another digest or swapped r and s do not; a sum at
// infinity (Q = G, m = n - r), Q off the curve, at infinity or with x not
// below p, and wrong lengths are told apart.
TEST_P(VerifyX, WholeCheckInTheForm) {
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    const std::pair<const char*, Curve> curves[] = {
        {"P-256", Curve::P256}, {"P-384", Curve::P384}, {"P-521", Curve::P521}};
    for (const auto& [name, c] : curves) {
        SCOPED_TRACE(name);
        const size_t len = field_bytes(c);
        ec_key_test::Key key = ec_key_test::key_on(name, ctx.get());
        ASSERT_TRUE(key && EC_KEY_generate_key(key.get()));
        Bytes dg(32);
        for (size_t i = 0; i < dg.size(); ++i) dg[i] = static_cast<uint8_t>(0xA5 ^ (7 * i));
        ec_key_test::Sig sig(ECDSA_sign_to_record(dg.data(), 32, key.get()));
        ASSERT_TRUE(sig);
        const BIGNUM *sr = nullptr, *ss = nullptr;
        ECDSA_SIG_peek_pair(sig.get(), &sr, &ss);
        const Bytes r = padded(sr, len), s = padded(ss, len);
        Bytes m(len - 32, 0);
        m.insert(m.end(), dg.begin(), dg.end());
        bn_test::Bn qx(BN_new()), qy(BN_new());
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(EC_KEY_peek_group(key.get()), EC_KEY_peek_public_point(key.get()),
                                                    qx.get(), qy.get(), ctx.get()));
        Affine q{};
        const Bytes bx = padded(qx.get(), len), by = padded(qy.get(), len);
        std::memcpy(q.x, bx.data(), len);
        std::memcpy(q.y, by.data(), len);
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, m, q), 1);
        Bytes m2 = m;
        m2[len - 1] ^= 1;
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, m2, q), 0);
        EXPECT_EQ(fixed::ecdsa_verify(c, s, r, m, q), 0);

        Affine g{};
        ASSERT_TRUE(fixed::mul_base(c, fixed_bytes(c, "01"), &g));
        bn_test::Bn nr = bn_test::from_hex(order_hex(c));
        ASSERT_TRUE(BN_difference(nr.get(), nr.get(), sr));
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, padded(nr.get(), len), g), -1);

        Affine bad = q;
        bad.y[len - 1] ^= 1;
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, m, bad), -2);
        bad = q;
        bad.infinity = true;
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, m, bad), -2);
        bad = q;
        std::memset(bad.x, 0xff, len);
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, m, bad), -2);
        EXPECT_EQ(fixed::ecdsa_verify(c, Bytes(len - 1, 1), s, m, q), -2);
        EXPECT_EQ(fixed::ecdsa_verify(c, r, s, Bytes(len + 1, 0), q), -2);
    }
}

// Through the key: a P-256 digest of 32 0xFF bytes lies above n and is
// taken modulo n, so the digest 2^256 - 1 - n verifies too and the next
// one does not.
TEST_P(VerifyX, DigestsAboveTheOrder) {
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    const char* gx = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296";
    const char* gy = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";
    ec_key_test::Key key = ec_key_test::key_pair("P-256", "01", gx, gy, ctx.get());
    ASSERT_TRUE(key);
    const Bytes high(32, 0xff);
    ec_key_test::Sig sig(ECDSA_sign_to_record(high.data(), 32, key.get()));
    ASSERT_TRUE(sig);
    EXPECT_EQ(ECDSA_do_verify(high.data(), 32, sig.get(), key.get()), 1);
    bn_test::Bn low = bn_test::from_hex(std::string(64, 'F'));
    ASSERT_TRUE(BN_difference(low.get(), low.get(), bn_test::from_hex(order_hex(Curve::P256)).get()));
    EXPECT_EQ(ECDSA_do_verify(padded(low.get(), 32).data(), 32, sig.get(), key.get()), 1);
    ASSERT_TRUE(BN_increment_by_word(low.get(), 1));
    EXPECT_EQ(ECDSA_do_verify(padded(low.get(), 32).data(), 32, sig.get(), key.get()), 0);

}

INSTANTIATE_TEST_SUITE_P(Forms, VerifyX, ::testing::ValuesIn(kForms), form_name);

}  // namespace
