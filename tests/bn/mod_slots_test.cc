// The modular operations through interface "main": a small RSA key made and
// used with the inverse, both exponentiation methods, GCD, Kronecker symbol
// and square root slots.
#include <gtest/gtest.h>

#include "bn_test_util.h"
#include "support/opener.h"

using tamzel_test::call_slot;
using namespace bn_test;

namespace {

TEST(BnModSlots, RsaRoundTripThroughTheInterface) {
    amiga::Interface* m = tamzel_test::main_interface();
    auto* ctx = call_slot<BN_CTX*>(m, slot::BN_CTX_create);
    ASSERT_NE(ctx, nullptr);
    // p = 2^61 - 1 and q = 2^89 - 1 (Mersenne primes).
    Bn p = from_hex("1FFFFFFFFFFFFFFF"), q = from_hex("01FFFFFFFFFFFFFFFFFFFFFF"), e = from_hex("010001");
    Bn n = make(), phi = make(), p1 = make(), q1 = make(), msg = from_hex("0123456789ABCDEF"), c = make(), back = make();
    ASSERT_EQ(BN_multiply(n.get(), p.get(), q.get(), ctx), 1);
    ASSERT_EQ(BN_difference(p1.get(), p.get(), BN_const_one()), 1);
    ASSERT_EQ(BN_difference(q1.get(), q.get(), BN_const_one()), 1);
    ASSERT_EQ(BN_multiply(phi.get(), p1.get(), q1.get(), ctx), 1);
    Bn g = make();
    ASSERT_EQ(call_slot<int>(m, slot::BN_greatest_common_divisor, g.get(), e.get(), phi.get(), ctx), 1);
    EXPECT_EQ(text(g.get()), "01");
    auto* d = call_slot<BIGNUM*>(m, slot::BN_mod_inverse, static_cast<BIGNUM*>(nullptr), e.get(), phi.get(), ctx);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(call_slot<int>(m, slot::BN_mod_exponentiate, c.get(), msg.get(), e.get(), n.get(), ctx), 1);
    BN_add_flags(d, BN_FLAG_CONSTANT_TIME);
    ASSERT_EQ(call_slot<int>(m, slot::BN_mod_exp_mont_consttime, back.get(), c.get(), d, n.get(), ctx,
                             static_cast<BN_MONT_CTX*>(nullptr)),
              1);
    EXPECT_EQ(text(back.get()), text(msg.get()));
    BN_destroy(d);

    // A square modulo p: the Kronecker symbol says so and the root squares back.
    Bn a = make(), sq = make();
    ASSERT_EQ(BN_mod_product(a.get(), msg.get(), msg.get(), p.get(), ctx), 1);
    EXPECT_EQ(call_slot<int>(m, slot::BN_kronecker_symbol, a.get(), p.get(), ctx), 1);
    auto* root = call_slot<BIGNUM*>(m, slot::BN_mod_sqrt, static_cast<BIGNUM*>(nullptr), a.get(), p.get(), ctx);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(BN_mod_product(sq.get(), root, root, p.get(), ctx), 1);
    EXPECT_EQ(text(sq.get()), text(a.get()));
    BN_destroy(root);
    call_slot<void>(m, slot::BN_CTX_destroy, ctx);
}

}  // namespace
