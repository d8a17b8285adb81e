// Point arithmetic of the three prime methods: sums and doublings against
// the affine oracle, Jacobian forms, the curve test, comparison, the
// affine conversions and the object checks of the group layer.
#include <gtest/gtest.h>

#include "tests/bn/bn_test_rand.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

// The suite runs once for each prime method, taken from the parameter. Each test gets a new
// fixture and with it a new ctx_. group() gives null where the method cannot serve the curve, so
// tests check the result before use.
class EcPoint : public ::testing::TestWithParam<Method> {
protected:
    Group group(const char* label) { return curve_group(GetParam().get(), label, ctx_.get()); }
    Ctx ctx_{BN_CTX_create()};
};

std::string method_name(const testing::TestParamInfo<Method>& info) { return info.param.name; }

// The vectors are read at the first call and kept for the whole run, so the tests for every method
// share one parsed copy.
const std::vector<tamzel_test::VectorCase>& oracle() {
    static const auto v = tamzel_test::load_vectors("ec/oracle.txt");
    return v;
}

// P + Q, P + P through distinct objects, 2P, P + (-P).
TEST_P(EcPoint, SumsAndDoublings) {
    bn_test::SeededRandom rnd(11);
    for (const char* label : {"P-224", "P-384"}) {
        Group g = group(label);
        ASSERT_TRUE(g);
        bn_test::each_case(oracle(), "ec/oracle.txt", std::string("add ") + label, [&](const auto& c) {
            Point p = point_xy(g.get(), c.str("Px"), c.str("Py"), ctx_.get());
            Point p2 = point_xy(g.get(), c.str("Px"), c.str("Py"), ctx_.get());
            Point q = point_xy(g.get(), c.str("Qx"), c.str("Qy"), ctx_.get());
            Point r(EC_POINT_new(g.get()));
            ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), p.get(), q.get(), ctx_.get()));
            EXPECT_EQ(xy(g.get(), r.get(), ctx_.get()), want_xy(c, "S"));
            // p and p2 are equal in value but not in address. The chord formula divides by x2 -
            // x1, which is 0 here, so addition must see the equality from the coordinates and
            // double instead.
            ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), p.get(), p2.get(), ctx_.get()));
            EXPECT_EQ(xy(g.get(), r.get(), ctx_.get()), want_xy(c, "D"));
            ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), p.get(), p.get(), ctx_.get()));
            EXPECT_EQ(xy(g.get(), r.get(), ctx_.get()), want_xy(c, "D"));
            // Projective inputs: 2P (not affine) plus Q.
            Point d(EC_POINT_new(g.get()));
            ASSERT_TRUE(EC_POINT_dbl(g.get(), d.get(), p.get(), ctx_.get()));
            EXPECT_FALSE(d->z_equals_one);
            EXPECT_EQ(xy(g.get(), d.get(), ctx_.get()), want_xy(c, "D"));
            ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), d.get(), q.get(), ctx_.get()));
            // The result is written over the second operand, and the operands stand in the
            // opposite order to the line above; d must still come out as the same point.
            ASSERT_TRUE(EC_POINT_add(g.get(), d.get(), q.get(), d.get(), ctx_.get()));
            EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), d.get(), ctx_.get()), 0);
            // P + (-P)
            ASSERT_TRUE(EC_POINT_invert(g.get(), p2.get(), ctx_.get()));
            ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), p.get(), p2.get(), ctx_.get()));
            EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), r.get()));
            // Infinity is marked by Z = 0; the other two coordinates are not looked at here.
            EXPECT_TRUE(BN_equals_zero(r->coord_z));
        });
    }
}

// (lambda^2 x, lambda^3 y, lambda) is the point (x, y).
TEST_P(EcPoint, JacobianForms) {
    Group g = group("P-256");
    ASSERT_TRUE(g);
    const auto& row = curve_row("P-256");
    Bn p = from_hex(row.str("P")), x = from_hex(row.str("Gx")), y = from_hex(row.str("Gy"));
    Bn l = from_hex("1234567890ABCDEF"), X = make(), Y = make(), t = make();
    // t is first lambda^2, for X, and then lambda^3, for Y, so X must be formed before t is
    // overwritten. With lambda = 2 the form would be (4x, 8y, 2), and dividing by 4 and 8 gives
    // (x, y) back.
    ASSERT_TRUE(BN_mod_square(t.get(), l.get(), p.get(), ctx_.get()));
    ASSERT_TRUE(BN_mod_product(X.get(), x.get(), t.get(), p.get(), ctx_.get()));
    ASSERT_TRUE(BN_mod_product(t.get(), t.get(), l.get(), p.get(), ctx_.get()));
    ASSERT_TRUE(BN_mod_product(Y.get(), y.get(), t.get(), p.get(), ctx_.get()));
    Point j(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_set_Jprojective_coordinates_GFp(g.get(), j.get(), X.get(), Y.get(), l.get(), ctx_.get()));
    EXPECT_FALSE(j->z_equals_one);
    EXPECT_EQ(EC_POINT_is_on_curve(g.get(), j.get(), ctx_.get()), 1);
    EXPECT_EQ(EC_POINT_cmp(g.get(), j.get(), EC_GROUP_peek_generator(g.get()), ctx_.get()), 0);
    EXPECT_EQ(EC_POINT_cmp(g.get(), EC_GROUP_peek_generator(g.get()), j.get(), ctx_.get()), 0);
    EXPECT_EQ(xy(g.get(), j.get(), ctx_.get()), bn_test::text(x.get()) + "," + bn_test::text(y.get()));
    Bn jx = make(), jy = make(), jz = make();
    // The stored X and Z come back as they were given, not brought to Z = 1, and as ordinary
    // numbers even when the method keeps them in Montgomery form.
    ASSERT_TRUE(EC_POINT_get_Jprojective_coordinates_GFp(g.get(), j.get(), jx.get(), jy.get(), jz.get(), nullptr));
    EXPECT_EQ(bn_test::text(jx.get()), bn_test::text(X.get()));
    EXPECT_EQ(bn_test::text(jz.get()), bn_test::text(l.get()));
    // Inputs are reduced: x + p, y - p and z = 1 + p mean the same point.
    Bn xp = make(), ym = make(), z1 = make();
    ASSERT_TRUE(BN_sum(xp.get(), x.get(), p.get()));
    // y - p is negative, so the setter has to bring values below 0 into range as well as those
    // above p. Z = 1 + p becomes 1, which sets z_equals_one.
    ASSERT_TRUE(BN_difference(ym.get(), y.get(), p.get()));
    ASSERT_TRUE(BN_sum(z1.get(), BN_const_one(), p.get()));
    ASSERT_TRUE(EC_POINT_set_Jprojective_coordinates_GFp(g.get(), j.get(), xp.get(), ym.get(), z1.get(), nullptr));
    EXPECT_TRUE(j->z_equals_one);
    EXPECT_EQ(EC_POINT_cmp(g.get(), j.get(), EC_GROUP_peek_generator(g.get()), nullptr), 0);
    // A blinded representation compares equal and is no longer affine.
    ASSERT_TRUE(EC_POINT_copy(j.get(), EC_GROUP_peek_generator(g.get())));
    ASSERT_TRUE(varl_ec_point_blind(g.get(), j.get(), ctx_.get()));
    EXPECT_FALSE(j->z_equals_one);
    EXPECT_EQ(EC_POINT_cmp(g.get(), j.get(), EC_GROUP_peek_generator(g.get()), nullptr), 0);
    // The conversion divides the blinding factor out again and leaves Z = 1.
    ASSERT_TRUE(EC_POINT_make_affine(g.get(), j.get(), nullptr));
    EXPECT_TRUE(j->z_equals_one);
}

TEST_P(EcPoint, CurveTestAndRejection) {
    Group g = group("P-256");
    ASSERT_TRUE(g);
    const auto& row = curve_row("P-256");
    Point p(EC_POINT_new(g.get()));
    ERR_empty_queue();
    Bn x = from_hex(row.str("Gx")), y = from_hex(row.str("Gy"));
    // For one x only y and p - y lie on the curve, and y + 1 is neither of them, though still in
    // range.
    ASSERT_TRUE(BN_increment_by_word(y.get(), 1));
    EXPECT_EQ(EC_POINT_set_affine_coordinates(g.get(), p.get(), x.get(), y.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_IS_NOT_ON_CURVE));
    // The rejected coordinates stay in the point.
    EXPECT_EQ(EC_POINT_is_on_curve(g.get(), p.get(), nullptr), 0);
    EXPECT_EQ(EC_POINT_set_affine_coordinates(g.get(), p.get(), x.get(), nullptr, nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));
    ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), p.get()));
    EXPECT_EQ(EC_POINT_is_on_curve(g.get(), p.get(), nullptr), 1);
    Bn ox = make();
    EXPECT_EQ(EC_POINT_get_affine_coordinates(g.get(), p.get(), ox.get(), nullptr, nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_AT_INFINITY));
    // 1 means different and 0 equal, while -1 is kept for errors. Infinity is tried on both sides
    // because it has no affine coordinates to compare.
    EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), EC_GROUP_peek_generator(g.get()), nullptr), 1);
    EXPECT_EQ(EC_POINT_cmp(g.get(), EC_GROUP_peek_generator(g.get()), p.get(), nullptr), 1);
    Point q(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), q.get()));
    EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), q.get(), nullptr), 0);
}

// One inversion for many points; points at infinity stay as they are.
TEST_P(EcPoint, BatchAffine) {
    Group g = group("P-192");
    ASSERT_TRUE(g);
    const EC_POINT* G = EC_GROUP_peek_generator(g.get());
    std::vector<Point> pts;
    std::vector<std::string> want;
    for (int i = 0; i < 5; ++i) {
        pts.emplace_back(EC_POINT_new(g.get()));
        // Slots 0 and 3 are infinity, 1 is 2G, 2 is 4G, and 4 doubles slot 2 to give 8G, stepping
        // over slot 3. A Z of 0 in a product of all Z values would make the shared inversion fail,
        // so one stands first and one in the middle.
        if (i == 0 || i == 3) {
            ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), pts.back().get()));
        } else {
            ASSERT_TRUE(EC_POINT_dbl(g.get(), pts.back().get(), i == 1 ? G : pts[i == 4 ? 2 : i - 1].get(), ctx_.get()));
        }
        want.push_back(xy(g.get(), pts.back().get(), ctx_.get()));
    }
    std::vector<EC_POINT*> raw;
    for (auto& p : pts) raw.push_back(p.get());
    // A count of 0 succeeds with no work to do, although the array holds points.
    EXPECT_EQ(EC_POINTs_make_affine(g.get(), 0, raw.data(), nullptr), 1);
    ASSERT_TRUE(EC_POINTs_make_affine(g.get(), raw.size(), raw.data(), nullptr));
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(xy(g.get(), raw[i], ctx_.get()), want[i]) << i;
        // Infinity keeps Z = 0, so its flag stays 0, while the three finite points now have Z = 1.
        EXPECT_EQ(raw[i]->z_equals_one, i != 0 && i != 3 ? 1 : 0) << i;
    }
}

// Affine coordinates come out as standard residues for every method.
TEST_P(EcPoint, AffineCoordinatesAreStandard) {
    Group g = group("secp256k1");
    // The prime of secp256k1 is not one the NIST method can reduce by, so no group is made and the
    // rest is skipped.
    if (GetParam().get == EC_ARITH_prime_nist) {
        EXPECT_FALSE(g);
        return;
    }
    ASSERT_TRUE(g);
    const auto& row = curve_row("secp256k1");
    Bn gx = from_hex(row.str("Gx")), gy = from_hex(row.str("Gy")), x = make(), y = make();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_peek_generator(g.get()), x.get(), y.get(), nullptr));
    EXPECT_EQ(BN_compare(x.get(), gx.get()), 0);
    EXPECT_EQ(BN_compare(y.get(), gy.get()), 0);
    // a is 0 on secp256k1, so the shorter doubling for a = -3 must not be chosen.
    EXPECT_FALSE(g->a_equals_minus_three);
}

INSTANTIATE_TEST_SUITE_P(Methods, EcPoint, ::testing::ValuesIn(kMethods), method_name);

// y^2 = x^3 + x + 29 over GF(97) has the point (4, 0) of order two.
class SmallCurve : public ::testing::Test {
protected:
    void SetUp() override {
        g_.reset(EC_GROUP_create(EC_ARITH_prime_mont()));
        // 0x61 is 97 and 0x1D is 29, with a = 1: at x = 4 the right-hand side is 64 + 4 + 29 = 97,
        // which is 0 in the field, hence y = 0.
        ASSERT_TRUE(EC_GROUP_set_curve(g_.get(), from_hex("61").get(), BN_const_one(), from_hex("1D").get(), nullptr));
        two_ = point_xy(g_.get(), "04", "00", nullptr);
    }
    Group g_;
    Point two_;
};

TEST_F(SmallCurve, OrderTwoPoint) {
    Point r(EC_POINT_new(g_.get()));
    // The tangent at y = 0 is vertical, so the doubling has no finite result.
    ASSERT_TRUE(EC_POINT_dbl(g_.get(), r.get(), two_.get(), nullptr));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
    // -P = P: Y = 0 stays 0 rather than becoming p.
    ASSERT_TRUE(EC_POINT_invert(g_.get(), two_.get(), nullptr));
    EXPECT_TRUE(BN_equals_zero(two_->coord_y));
    EXPECT_EQ(xy(g_.get(), two_.get(), nullptr), "04,0");
}

TEST(EcPointChecks, CompatibilityByMethodAndCurve) {
    Ctx ctx(BN_CTX_create());
    Group a = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    Group b = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    Group s = curve_group(EC_ARITH_prime_simple(), "P-256", ctx.get());
    EC_GROUP_assign_curve_nid(a.get(), 415);
    EC_GROUP_assign_curve_nid(b.get(), 714);
    // A point takes over its group's NID when it is made, so the points come after the NIDs are
    // assigned: pa has 415 and pb 714.
    Point pa(EC_POINT_new(a.get())), pb(EC_POINT_new(b.get())), p0(EC_POINT_new(s.get()));
    ERR_empty_queue();
    EXPECT_EQ(EC_POINT_add(a.get(), pa.get(), pb.get(), pa.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INCOMPATIBLE_OBJECTS));
    EXPECT_EQ(EC_POINT_copy(pa.get(), pb.get()), 0);
    EXPECT_EQ(EC_POINT_copy(pa.get(), pa.get()), 1);
    // Incompatible objects give -1, not 1, so callers can tell an error from unequal points.
    EXPECT_EQ(EC_POINT_cmp(a.get(), pa.get(), pb.get(), nullptr), -1);
    // Another curve NID is fine for setting infinity; another method is not.
    EXPECT_EQ(EC_POINT_set_to_infinity(a.get(), pb.get()), 1);
    EXPECT_EQ(EC_POINT_set_to_infinity(a.get(), p0.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INCOMPATIBLE_OBJECTS));
    // A point made before the group had a NID goes with every group of its method.
    Group c = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    Point pc(EC_POINT_new(c.get()));
    ASSERT_TRUE(EC_POINT_copy(pc.get(), EC_GROUP_peek_generator(c.get())));
    Point r(EC_POINT_new(a.get()));
    EXPECT_EQ(EC_POINT_add(a.get(), r.get(), pc.get(), pc.get(), nullptr), 1);
    EXPECT_EQ(EC_POINT_mul(a.get(), r.get(), nullptr, pb.get(), BN_const_one(), nullptr), 0);
    EXPECT_EQ(EC_POINT_new(nullptr), nullptr);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));
    Point d(EC_POINT_duplicate(EC_GROUP_peek_generator(a.get()), a.get()));
    ASSERT_TRUE(d);
    EXPECT_EQ(EC_POINT_cmp(a.get(), d.get(), EC_GROUP_peek_generator(a.get()), nullptr), 0);
    EXPECT_EQ(EC_POINT_duplicate(nullptr, a.get()), nullptr);
    // release() gives up ownership first, so the point is wiped and freed once and not again by d.
    EC_POINT_release_wiped(d.release());
}

TEST(EcFieldInverse, ZeroCannotBeInverted) {
    Ctx ctx(BN_CTX_create());
    for (const Method& m : kMethods) {
        Group g = curve_group(m.get(), "P-256", ctx.get());
        Bn zero = make(), r = make();
        ERR_empty_queue();
        // The call goes straight to the method's field inversion. Zero is zero in Montgomery form
        // as well, so no encoding is needed first.
        EXPECT_EQ(g->method->fe_inv(g.get(), r.get(), zero.get(), ctx.get()), 0) << m.name;
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_CANNOT_INVERT)) << m.name;
    }
    // The Montgomery inversion without a context fails silently.
    Group bare(EC_GROUP_create(EC_ARITH_prime_mont()));
    Bn a = from_hex("05"), r = make();
    // This group has no curve, so no Montgomery context exists. The queue is emptied so that the
    // code 0 below proves the inversion reported nothing; multiplication in the same state does
    // report an error.
    ERR_empty_queue();
    EXPECT_EQ(varl_ec_GFp_mont_field_inv(bare.get(), r.get(), a.get(), nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(varl_ec_GFp_mont_field_mul(bare.get(), r.get(), a.get(), a.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_NOT_INITIALIZED));
}

}  // namespace
