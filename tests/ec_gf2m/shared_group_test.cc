// One characteristic-two group used by several tasks at once: each attached
// task runs ladders (with their random projective factors from its own
// generators), windowed sums and octet round trips on the shared group,
// and gets what one task alone computes.
#include <gtest/gtest.h>

#include <thread>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/ec_gf2m/gf2m_util.h"

using namespace gf2m_test;

namespace {

std::string work(const EC_GROUP* g, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    Point p(EC_POINT_new(g)), q(EC_POINT_new(g));
    const EC_POINT* pts[2] = {EC_GROUP_peek_generator(g), EC_GROUP_peek_generator(g)};
    const BIGNUM* ks[2] = {a, b};
    unsigned char buf[80];
    if (!p || !q || !EC_POINT_mul(g, p.get(), a, nullptr, nullptr, ctx) ||
        !EC_POINT_mul(g, q.get(), nullptr, p.get(), b, ctx))
        return "failed";
    std::string out = xy(g, q.get(), ctx);
    const size_t n = EC_POINT_point2oct(g, q.get(), EC_POINT_FORM_COMPRESSED, buf, sizeof buf, ctx);
    if (n == 0 || !EC_POINT_oct2point(g, p.get(), buf, n, ctx) || !EC_POINTs_mul(g, q.get(), nullptr, 2, pts, ks, ctx))
        return "failed";
    return out + ";" + xy(g, p.get(), ctx) + ";" + xy(g, q.get(), ctx);
}

TEST(BinarySharedGroup, ProductsInSeveralTasks) {
    Ctx ctx(BN_CTX_create());
    Group g = named("sect283k1");
    ASSERT_TRUE(g);
    Bn a = from_hex("7B2C4E91D0A35F68"), b = from_hex("0123456789ABCDEF0123456789ABCDEF");
    const std::string expected = work(g.get(), a.get(), b.get(), ctx.get());
    ASSERT_NE(expected, "failed");
    constexpr int kTasks = 4;
    std::string got[kTasks];
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        BN_CTX* c = BN_CTX_create();
        got[t] = work(g.get(), a.get(), b.get(), c);
        BN_CTX_destroy(c);
    });
    for (const std::string& s : got) EXPECT_EQ(s, expected);
}

}  // namespace
