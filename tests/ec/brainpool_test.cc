// RFC 7027 on the brainpool curves, whose a is neither -3 nor 0: the key
// pairs, the shared point both ways, and decompression of the public
// points, with the simple and Montgomery methods; the NIST method refuses
// their primes.
#include <gtest/gtest.h>

#include "tests/bn/bn_test_rand.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

// Both coordinates go through from_hex and the same text function that xy() uses, so the strings
// differ when the numbers differ and not over letter case or leading zeros in the vector file.
std::string pair(const tamzel_test::VectorCase& c, const std::string& x, const std::string& y) {
    return bn_test::text(from_hex(c.str(x)).get()) + "," + bn_test::text(from_hex(c.str(y)).get());
}

class Brainpool : public ::testing::TestWithParam<Method> {};

TEST_P(Brainpool, Rfc7027) {
    bn_test::SeededRandom rnd(31);
    Ctx ctx(BN_CTX_create());
    const auto cases = tamzel_test::load_vectors("rfc7027/brainpool.txt");
    // Without the count, an empty vector list would run the loop zero times and the test would
    // pass.
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.str("curve"));
        Group g = curve_group(GetParam().get(), c.str("curve"), ctx.get());
        ASSERT_TRUE(g);
        EXPECT_FALSE(g->a_equals_minus_three);
        Bn da = from_hex(c.str("dA")), db = from_hex(c.str("dB")), zero = make();
        Point qa(EC_POINT_new(g.get())), qb(EC_POINT_new(g.get())), z(EC_POINT_new(g.get()));
        ASSERT_TRUE(EC_POINT_mul(g.get(), qa.get(), da.get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(xy(g.get(), qa.get(), ctx.get()), pair(c, "x_qA", "y_qA"));
        // This computes dB G + 0 G: the second term adds nothing, so the result must still be qB,
        // now through the form that takes two scalars.
        ASSERT_TRUE(EC_POINT_mul(g.get(), qb.get(), db.get(), EC_GROUP_peek_generator(g.get()), zero.get(), ctx.get()));
        EXPECT_EQ(xy(g.get(), qb.get(), ctx.get()), pair(c, "x_qB", "y_qB"));
        // dA qB = dA dB G. The sum below reaches the same Z from the other side as dB qA + 0 qA,
        // with the same point given twice and a zero scalar.
        ASSERT_TRUE(EC_POINT_mul(g.get(), z.get(), nullptr, qb.get(), da.get(), ctx.get()));
        EXPECT_EQ(xy(g.get(), z.get(), ctx.get()), pair(c, "x_Z", "y_Z"));
        const EC_POINT* pts[2] = {qa.get(), qa.get()};
        const BIGNUM* ks[2] = {db.get(), zero.get()};
        ASSERT_TRUE(EC_POINTs_mul(g.get(), z.get(), nullptr, 2, pts, ks, ctx.get()));
        EXPECT_EQ(xy(g.get(), z.get(), ctx.get()), pair(c, "x_Z", "y_Z"));
        for (EC_POINT* p : {qa.get(), qb.get()}) {
            // One prefix byte plus x, which takes 64 bytes at 512 bits. The compressed form
            // carries no y beyond its parity.
            unsigned char buf[1 + 64];
            const size_t n = EC_POINT_point2oct(g.get(), p, EC_POINT_FORM_COMPRESSED, buf, sizeof buf, ctx.get());
            ASSERT_GT(n, 0u);
            Point back(EC_POINT_new(g.get()));
            // Decoding has to recover y by a square root modulo p and pick the root whose parity
            // matches the prefix; the wrong root would give -p, and the comparison would not be 0.
            ASSERT_TRUE(EC_POINT_oct2point(g.get(), back.get(), buf, n, ctx.get()));
            EXPECT_EQ(EC_POINT_cmp(g.get(), back.get(), p, ctx.get()), 0);
        }
    }
}

// kMethods[2], the NIST method, is left out because its set-up fails on these primes, as the next
// test shows.
INSTANTIATE_TEST_SUITE_P(Methods, Brainpool, ::testing::Values(kMethods[0], kMethods[1]),
                         [](const testing::TestParamInfo<Method>& i) { return std::string(i.param.name); });

TEST(BrainpoolNist, NotANistPrime) {
    const auto& row = curve_row("brainpoolP256r1");
    Group g(EC_GROUP_create(EC_ARITH_prime_nist()));
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_set_curve(g.get(), from_hex(row.str("P")).get(), from_hex(row.str("A")).get(),
                                 from_hex(row.str("B")).get(), nullptr),
              0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_NOT_A_NIST_PRIME));
}

}  // namespace
