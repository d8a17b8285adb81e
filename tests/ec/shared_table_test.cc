// A generator table shared by copies of a group in several tasks: each task
// duplicates the group (a reference), multiplies through the table and
// releases its copy; the count comes back to the first holder's one.
#include <gtest/gtest.h>

#include <thread>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

TEST(EcSharedTable, CopiesInSeveralTasks) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    ASSERT_TRUE(g);
    ASSERT_TRUE(EC_GROUP_prepare_multiples(g.get(), ctx.get()));
    Bn a = from_hex("7B2C4E91D0A35F68"), b = from_hex("0123456789ABCDEF0123456789ABCDEF");
    Point q(EC_POINT_new(g.get())), want(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_dbl(g.get(), q.get(), EC_GROUP_peek_generator(g.get()), ctx.get()));
    ASSERT_TRUE(EC_POINT_mul(g.get(), want.get(), a.get(), q.get(), b.get(), ctx.get()));
    const std::string expected = xy(g.get(), want.get(), ctx.get());
    constexpr int kTasks = 4;
    std::string got[kTasks];
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        // An attached task: its random generators go with its detach.
        BN_CTX* c = BN_CTX_create();
        EC_GROUP* copy = EC_GROUP_duplicate(g.get());
        EC_POINT* r = EC_POINT_new(copy);
        if (copy != nullptr && r != nullptr && EC_GROUP_has_prepared_multiples(copy) &&
            EC_POINT_mul(copy, r, a.get(), q.get(), b.get(), c))
            got[t] = xy(copy, r, c);
        EC_POINT_release(r);
        EC_GROUP_release(copy);
        BN_CTX_destroy(c);
    });
    for (const std::string& s : got) EXPECT_EQ(s, expected);
    EXPECT_EQ(g->precomp->references, 1);
}

}  // namespace
