// The fixed-width ladder of prime curves without a form of their own,
// with both limb widths (32-bit limbs are the PowerPC target's), against
// the affine oracle of tests/ec/gen_ladder_vectors.py: named curves from 2
// to 9 64-bit words, cofactor-4 curves with points outside the prime-order
// subgroup, a small curve with a point of order 2; the order inverse;
// key generation, ECDSA and ECDH through the key API on those curves.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/ec_ladder.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

const std::vector<tamzel_test::VectorCase>& ladder_vectors() {
    static const auto v = tamzel_test::load_vectors("ec/ladder.txt");
    return v;
}

const char* const kCurves[] = {"secp112r1", "secp112r2", "secp128r2", "secp160k1", "secp192k1",
                               "secp224r1", "secp256k1", "brainpoolP256r1", "brainpoolP320r1",
                               "brainpoolP384r1", "brainpoolP512r1", "secp521r1", "small"};

Group group_of(const EC_ARITH_METHOD* meth, const std::string& curve, BN_CTX* ctx) {
    if (curve != "small") return curve_group(meth, curve, ctx);
    for (const auto& r : ladder_vectors())
        if (r.section == "curve small")
            return raw_group(meth, r.str("P"), r.str("A"), r.str("B"), r.str("Gx"), r.str("Gy"), r.str("Order"),
                             r.str("Cofactor"), ctx);
    ADD_FAILURE() << "no small curve";
    return nullptr;
}

// 32-bit limbs everywhere, 64-bit ones where the compiler has 128-bit
// products.
#if defined(__SIZEOF_INT128__)
constexpr int kWidths = 2;
#else
constexpr int kWidths = 1;
#endif
int limb_widths() { return kWidths; }

// The affine result as "X,Y" or "INF".
std::string text(const tamzel::ec::fixed::Affine& a, size_t len) {
    if (a.infinity) return "INF";
    Bn x = make(), y = make();
    BN_from_bytes_be(a.x, static_cast<int>(len), x.get());
    BN_from_bytes_be(a.y, static_cast<int>(len), y.get());
    return bn_test::text(x.get()) + "," + bn_test::text(y.get());
}

struct Combo {
    const char* curve;
    const Method* method;
};

std::vector<Combo> combos() {
    std::vector<Combo> out;
    for (const char* c : kCurves)
        for (int m = 0; m < 2; ++m) out.push_back({c, &kMethods[m]});  // simple, mont
    return out;
}

class Ladder : public ::testing::TestWithParam<Combo> {
protected:
    void SetUp() override {
        group_ = group_of(GetParam().method->get(), GetParam().curve, ctx_.get());
        ASSERT_TRUE(group_);
        len_ = (static_cast<size_t>(BN_bit_length(EC_GROUP_peek_field(g()))) + 7) / 8;
    }
    const EC_GROUP* g() const { return group_.get(); }

    Ctx ctx_{BN_CTX_create()};
    Group group_;
    size_t len_ = 0;
};

std::string combo_name(const testing::TestParamInfo<Combo>& info) {
    return std::string(info.param.curve) + "_" + info.param.method->name;
}

// k G and k Q at each limb width, and through EC_POINT_mul (the group's
// route: the fixed form where the curve has one, else the ladder).
TEST_P(Ladder, ProductsMatchTheOracle) {
    const std::string section = std::string("ladder ") + GetParam().curve;
    const int widths[] = {32, 64};
    bn_test::each_case(ladder_vectors(), "ec/ladder.txt", section, [&](const tamzel_test::VectorCase& c) {
        Bn k = from_hex(c.str("k"));
        Point q;
        if (c.has("Qx")) q = point_xy(g(), c.str("Qx"), c.str("Qy"), ctx_.get());
        const std::string want = want_xy(c, "R");
        for (int i = 0; i < limb_widths(); ++i) {
            tamzel::ec::fixed::Affine a;
            std::memset(&a, 0xA5, sizeof a);
            ASSERT_EQ(tamzel::ec::prime_mul_affine(g(), &a, k.get(), q.get(), ctx_.get(), widths[i]), 1);
            EXPECT_EQ(text(a, len_), want) << widths[i] << "-bit limbs";
        }
        Point r(EC_POINT_new(g()));
        const bool done = q ? EC_POINT_mul(g(), r.get(), nullptr, q.get(), k.get(), ctx_.get())
                            : EC_POINT_mul(g(), r.get(), k.get(), nullptr, nullptr, ctx_.get());
        ASSERT_TRUE(done);
        EXPECT_EQ(xy(g(), r.get(), ctx_.get()), want) << "EC_POINT_mul";
    });
}

// k^-1 mod n at fixed width: k k^-1 = 1 for the edges and a random k; 0
// gives 0; the result has n's limb count.
TEST_P(Ladder, OrderInverse) {
    const BIGNUM* n = EC_GROUP_peek_order(g());
    Bn nm1 = make(), two = make(), rnd = make();
    ASSERT_TRUE(BN_assign(nm1.get(), n) && BN_decrement_by_word(nm1.get(), 1));
    ASSERT_TRUE(BN_assign_word(two.get(), 2));
    ASSERT_TRUE(BN_secret_rand_below_ex(rnd.get(), n, 0, ctx_.get()));
    const int widths[] = {32, 64};
    for (int i = 0; i < limb_widths(); ++i) {
        for (const BIGNUM* k : {BN_const_one(), const_cast<const BIGNUM*>(two.get()), const_cast<const BIGNUM*>(nm1.get()),
                                const_cast<const BIGNUM*>(rnd.get())}) {
            Bn inv = make(), one = make();
            ASSERT_TRUE(tamzel::ec::prime_order_inverse(g(), inv.get(), k, widths[i]));
            EXPECT_EQ(bn_used_words(inv.get()), bn_used_words(n));
            ASSERT_TRUE(BN_mod_product(one.get(), inv.get(), k, n, ctx_.get()));
            EXPECT_TRUE(BN_equals_one(one.get())) << widths[i] << "-bit limbs, k = " << bn_test::text(k);
        }
        Bn zero = make(), inv = make();
        ASSERT_TRUE(tamzel::ec::prime_order_inverse(g(), inv.get(), zero.get(), widths[i]));
        bn_trim_top(inv.get());
        EXPECT_TRUE(BN_equals_zero(inv.get()));
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, Ladder, ::testing::ValuesIn(combos()), combo_name);

struct KeyFree {
    void operator()(EC_KEY* k) const { EC_KEY_release(k); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;

Key generated(const EC_GROUP* g) {
    Key k(EC_KEY_create());
    EXPECT_TRUE(k && EC_KEY_put_group(k.get(), g) && EC_KEY_generate_key(k.get()));
    return k;
}

class LadderKeys : public ::testing::TestWithParam<const char*> {};

// Generated keys pass the full check, sign and verify, and two of them
// agree on the ECDH secret; d G through wNAF (a public product) is the
// public point.
TEST_P(LadderKeys, GenerateSignAndAgree) {
    Ctx ctx(BN_CTX_create());
    Group g = group_of(EC_ARITH_prime_mont(), GetParam(), ctx.get());
    ASSERT_TRUE(g);
    Key a = generated(g.get()), b = generated(g.get());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(EC_KEY_check_key(a.get()), 1);
    Point check(EC_POINT_new(g.get()));
    Bn zero = make();
    ASSERT_TRUE(EC_POINT_mul(g.get(), check.get(), EC_KEY_peek_private_scalar(a.get()), EC_GROUP_peek_generator(g.get()),
                             zero.get(), ctx.get()));
    EXPECT_EQ(xy(g.get(), check.get(), ctx.get()), xy(g.get(), EC_KEY_peek_public_point(a.get()), ctx.get()));
    const unsigned char dg[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ECDSA_SIG* sig = ECDSA_sign_to_record(dg, sizeof dg, a.get());
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(ECDSA_do_verify(dg, sizeof dg, sig, a.get()), 1);
    EXPECT_EQ(ECDSA_do_verify(dg, sizeof dg, sig, b.get()), 0);
    ECDSA_SIG_release(sig);
    unsigned char z1[80], z2[80];
    const int l1 = ECDH_compute_key(z1, sizeof z1, EC_KEY_peek_public_point(b.get()), a.get(), nullptr);
    const int l2 = ECDH_compute_key(z2, sizeof z2, EC_KEY_peek_public_point(a.get()), b.get(), nullptr);
    ASSERT_GT(l1, 0);
    ASSERT_EQ(l1, l2);
    EXPECT_EQ(std::memcmp(z1, z2, static_cast<size_t>(l1)), 0);
}

INSTANTIATE_TEST_SUITE_P(Curves, LadderKeys,
                         ::testing::Values("secp112r2", "secp224r1", "secp256k1", "brainpoolP256r1", "brainpoolP512r1",
                                           "small"));

// A peer off the curve is refused before the ladder (it would compute on
// another curve, whose small subgroups give away bits of the key).
TEST(LadderEcdh, PeerOffTheCurve) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "secp256k1", ctx.get());
    ASSERT_TRUE(g);
    Key a = generated(g.get());
    Point off(EC_POINT_new(g.get()));
    const auto& row = curve_row("secp256k1");
    Bn x = from_hex(row.str("Gx")), y = from_hex(row.str("Gy"));
    ASSERT_TRUE(BN_increment_by_word(y.get(), 1));
    ASSERT_TRUE(EC_POINT_set_Jprojective_coordinates_GFp(g.get(), off.get(), x.get(), y.get(), BN_const_one(), ctx.get()));
    ASSERT_NE(EC_POINT_is_on_curve(g.get(), off.get(), ctx.get()), 1);
    unsigned char z[40];
    ERR_empty_queue();
    EXPECT_LE(ECDH_compute_key(z, sizeof z, off.get(), a.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_IS_NOT_ON_CURVE));
}

// Characteristic two is not the ladder's: the answer is "not served".
TEST(LadderServes, OnlyPrimeFields) {
    Ctx ctx(BN_CTX_create());
    Group g(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, 726));  // sect233k1
    ASSERT_TRUE(g);
    tamzel::ec::fixed::Affine a{};
    EXPECT_EQ(tamzel::ec::prime_mul_affine(g.get(), &a, BN_const_one(), nullptr, ctx.get()), 0);
}

}  // namespace
