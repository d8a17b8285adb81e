// Methods made from the built-in ones with slots emptied: the ladder's
// point-level forms, the empty-slot reasons, and the ladder's finishing
// step on its edge registers.
#include <gtest/gtest.h>

#include "tests/bn/bn_test_rand.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

EC_ARITH_METHOD without_ladder() {
    EC_ARITH_METHOD m = *EC_ARITH_prime_mont();
    m.ladder_start = nullptr;
    m.ladder_round = nullptr;
    m.ladder_finish = nullptr;
    return m;
}
const EC_ARITH_METHOD kNoLadder = without_ladder();

EC_ARITH_METHOD without_octets() {
    EC_ARITH_METHOD m = *EC_ARITH_prime_simple();
    m.method_flags = 0;
    m.blind_point = nullptr;
    return m;
}
const EC_ARITH_METHOD kNoOctets = without_octets();

const std::vector<tamzel_test::VectorCase>& oracle() {
    static const auto v = tamzel_test::load_vectors("ec/oracle.txt");
    return v;
}

// Without ladder slots the driver adds and doubles whole points.
TEST(EcMethods, LadderWithoutSlots) {
    bn_test::SeededRandom rnd(21);
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(&kNoLadder, "P-224", ctx.get());
    ASSERT_TRUE(g);
    bn_test::each_case(oracle(), "ec/oracle.txt", "mul P-224", [&](const tamzel_test::VectorCase& c) {
        Point r(EC_POINT_new(g.get()));
        ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), from_hex(c.str("k")).get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), want_xy(c, "R"));
    });
}

TEST(EcMethods, EmptySlots) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(&kNoOctets, "P-256", ctx.get());
    ASSERT_TRUE(g);
    const EC_POINT* G = EC_GROUP_peek_generator(g.get());
    ERR_empty_queue();
    EXPECT_EQ(EC_POINT_point2oct(g.get(), G, 4, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    const unsigned char zero[1] = {0};
    Point p(EC_POINT_new(g.get()));
    EXPECT_EQ(EC_POINT_oct2point(g.get(), p.get(), zero, 1, nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    // Without a blinding slot the wNAF path takes its first entry as it is.
    Bn k = from_hex("0A"), zero_k = make();
    Point r(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), k.get(), G, zero_k.get(), ctx.get()));
    Point want(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_mul(g.get(), want.get(), k.get(), nullptr, nullptr, ctx.get()));
    EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), want.get(), nullptr), 0);
}

// The finishing step: Z_r = 0 is infinity, Z_s = 0 is -p.
TEST(EcMethods, LadderFinishEdges) {
    Ctx ctx(BN_CTX_create());
    for (const Method& m : kMethods) {
        Group g = curve_group(m.get(), "P-256", ctx.get());
        const EC_POINT* G = EC_GROUP_peek_generator(g.get());
        Point r(EC_POINT_new(g.get())), s(EC_POINT_new(g.get())), p(EC_POINT_duplicate(G, g.get()));
        ASSERT_TRUE(EC_POINT_copy(r.get(), G));
        ASSERT_TRUE(EC_POINT_copy(s.get(), G));
        BN_make_zero(r->coord_z);
        ASSERT_TRUE(varl_ec_GFp_simple_ladder_post(g.get(), r.get(), s.get(), p.get(), ctx.get()));
        EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), r.get())) << m.name;
        ASSERT_TRUE(EC_POINT_copy(r.get(), G));
        BN_make_zero(s->coord_z);
        ASSERT_TRUE(varl_ec_GFp_simple_ladder_post(g.get(), r.get(), s.get(), p.get(), ctx.get()));
        Point neg(EC_POINT_duplicate(G, g.get()));
        ASSERT_TRUE(EC_POINT_invert(g.get(), neg.get(), nullptr));
        EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), neg.get(), nullptr), 0) << m.name;
        // The start needs an affine input and takes it unchanged otherwise.
        ASSERT_TRUE(EC_POINT_dbl(g.get(), p.get(), G, nullptr));
        EXPECT_EQ(varl_ec_GFp_simple_ladder_pre(g.get(), r.get(), s.get(), p.get(), ctx.get()), 0);
    }
}

}  // namespace
