// Blinding: round trips across the update cycle with and without a
// Montgomery context, the refresh at the 32nd update, the freezing flags
// and the failure paths.
#include <gtest/gtest.h>

#include "bn_test_rand.h"
#include "bn_test_util.h"
#include "support/failing_rand.h"

using namespace bn_test;

namespace {

// Lets unique_ptr release the record, so a test that leaves early through a failed ASSERT does not
// leak it.
struct BlindFree {
    void operator()(BN_BLINDING* b) const { BN_BLINDING_destroy(b); }
};
using Blind = std::unique_ptr<BN_BLINDING, BlindFree>;

// 2^127 - 1 times 2^89 - 1 (both prime), e = 65537.
class BnBlind : public ::testing::Test {
protected:
    // As the first member this is constructed before the other members and destroyed after them.
    SeededRandom rng{7};
    Ctx ctx{BN_CTX_create()};
    Bn m = make(), e = from_hex("010001"), d = make();
    // Builds an RSA key. m first holds the prime 2^127 - 1, which is copied to p before m becomes
    // the product. Only then are p and q lowered by one to form phi = (p - 1)(q - 1), because the
    // product needs the primes themselves.
    void SetUp() override {
        Bn q = make(), p = make(), phi = make();
        ASSERT_TRUE(BN_assign_word(m.get(), 1));
        ASSERT_TRUE(BN_lshift(m.get(), m.get(), 127));
        ASSERT_TRUE(BN_decrement_by_word(m.get(), 1));
        ASSERT_TRUE(BN_assign_word(q.get(), 1));
        ASSERT_TRUE(BN_lshift(q.get(), q.get(), 89));
        ASSERT_TRUE(BN_decrement_by_word(q.get(), 1));
        ASSERT_TRUE(BN_assign(p.get(), m.get()));
        ASSERT_TRUE(BN_multiply(m.get(), m.get(), q.get(), ctx.get()));
        ASSERT_TRUE(BN_decrement_by_word(p.get(), 1));
        ASSERT_TRUE(BN_decrement_by_word(q.get(), 1));
        ASSERT_TRUE(BN_multiply(phi.get(), p.get(), q.get(), ctx.get()));
        // A non-null result also shows that e has no common factor with phi, without which d would
        // not exist.
        ASSERT_NE(BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()), nullptr);
    }
    // The private operation between blinding and unblinding.
    void private_op(BIGNUM* x) { ASSERT_TRUE(BN_mod_exponentiate(x, x, d.get(), m.get(), ctx.get())); }
    // 1 blinded is A = t^e; A^d = t, and unblinding gives 1 back.
    void expect_pair_holds(BN_BLINDING* b) {
        Bn one = make(), r = make();
        ASSERT_TRUE(BN_assign_word(one.get(), 1));
        // r receives the unblinding value that belongs to this conversion and must be handed to
        // the matching invert call.
        ASSERT_TRUE(BN_BLINDING_convert_ex(one.get(), r.get(), b, ctx.get()));
        private_op(one.get());
        ASSERT_TRUE(BN_BLINDING_invert_ex(one.get(), r.get(), b, ctx.get()));
        EXPECT_EQ(text(one.get()), "01");
    }
};

TEST_F(BnBlind, RoundTripsAcrossTheUpdateCycle) {
    for (int with_mont = 0; with_mont <= 1; ++with_mont) {
        BN_MONT_CTX* mont = nullptr;
        if (with_mont) {
            mont = BN_MONT_CTX_new();
            ASSERT_TRUE(BN_MONT_CTX_setup(mont, m.get(), ctx.get()));
        }
        Blind b(BN_BLINDING_create_param(nullptr, e.get(), m.get(), ctx.get(), nullptr, mont));
        ASSERT_NE(b, nullptr);
        Bn n = make(), orig = make(), r = make(), want = make();
        for (int use = 0; use < 70; ++use) {  // two refreshes
            ASSERT_TRUE(BN_secret_rand_below(orig.get(), m.get()));
            ASSERT_TRUE(BN_assign(n.get(), orig.get()));
            // The expected value is computed without blinding. The blinded route must agree, since
            // (x * t^e)^d * t^-1 = x^d mod m.
            ASSERT_TRUE(BN_mod_exponentiate(want.get(), orig.get(), d.get(), m.get(), ctx.get()));
            ASSERT_TRUE(BN_BLINDING_convert_ex(n.get(), r.get(), b.get(), ctx.get()));
            // Zero stays zero when multiplied by the blinding factor, so only other values are
            // required to change.
            if (!BN_equals_zero(orig.get())) {
                EXPECT_NE(BN_compare(n.get(), orig.get()), 0);
            }
            private_op(n.get());
            ASSERT_TRUE(BN_BLINDING_invert_ex(n.get(), r.get(), b.get(), ctx.get()));
            EXPECT_EQ(text(n.get()), text(want.get())) << "use " << use << " mont " << with_mont;
            // The stored inverse undoes apply as well.
            ASSERT_TRUE(BN_assign(n.get(), orig.get()));
            // This pair passes no r, so remove uses the inverse stored in b. Nothing may advance b
            // between the two calls, or the inverse would no longer match the factor.
            ASSERT_TRUE(BN_BLINDING_apply(n.get(), b.get(), ctx.get()));
            private_op(n.get());
            ASSERT_TRUE(BN_BLINDING_remove(n.get(), b.get(), ctx.get()));
            EXPECT_EQ(text(n.get()), text(want.get()));
        }
        BN_MONT_CTX_destroy(mont);
    }
}

// The blinded value of 1 is A (in normal form): it is squared on each
// update unless flag 1 freezes it, and replaced at the 32nd update unless
// flag 2 turns re-creation off.
TEST_F(BnBlind, SquaringRefreshAndFlags) {
    // A braced list in a range loop needs a single element type, and adding 0ul turns each flag
    // value into unsigned long.
    for (unsigned long flags : {0ul, 0ul + BN_BLINDING_NO_RECREATE, 0ul + BN_BLINDING_NO_UPDATE,
                                0ul + (BN_BLINDING_NO_UPDATE | BN_BLINDING_NO_RECREATE)}) {
        Blind b(BN_BLINDING_create_param(nullptr, e.get(), m.get(), ctx.get(), nullptr, nullptr));
        ASSERT_NE(b, nullptr);
        BN_BLINDING_store_flags(b.get(), flags);
        EXPECT_EQ(BN_BLINDING_flags(b.get()), flags);
        Bn a = make(), prev = make(), want = make();
        // The first use shows the initial A with no update before it, so use k sees the state
        // after k updates. Running to 33 also covers the step after the refresh.
        for (int use = 0; use <= 33; ++use) {
            ASSERT_TRUE(BN_assign_word(a.get(), 1));
            ASSERT_TRUE(BN_BLINDING_apply(a.get(), b.get(), ctx.get()));
            if (use == 0) {
                ASSERT_TRUE(BN_assign(prev.get(), a.get()));
                continue;
            }
            ASSERT_TRUE(BN_mod_product(want.get(), prev.get(), prev.get(), m.get(), ctx.get()));
            // use 32 is the 32nd update: fresh values unless re-creation is off
            bool refreshed = use == 32 && !(flags & BN_BLINDING_NO_RECREATE);
            if (flags & BN_BLINDING_NO_UPDATE) {
                // Without updates A must equal the previous value, except at a refresh, where it
                // must differ. Comparing two booleans checks both directions. With both flags set,
                // A stays the same throughout.
                EXPECT_EQ(BN_compare(a.get(), prev.get()) == 0, !refreshed) << "use " << use << " flags " << flags;
                ASSERT_TRUE(BN_assign(prev.get(), a.get()));
                continue;
            }
            EXPECT_EQ(BN_compare(a.get(), want.get()) == 0, !refreshed) << "use " << use << " flags " << flags;
            // prev moves on every time, so the next expectation is a single squaring. At use 33
            // this means the square of the fresh value from use 32.
            ASSERT_TRUE(BN_assign(prev.get(), a.get()));
        }
    }
}

TEST_F(BnBlind, FailurePaths) {
    // The record is made with a modulus but no factor and no inverse, so update, convert and
    // invert have nothing to work with and must report failure.
    Blind b(BN_BLINDING_new(nullptr, nullptr, m.get()));
    ASSERT_NE(b, nullptr);
    Bn n = from_hex("05");
    EXPECT_FALSE(BN_BLINDING_update(b.get(), ctx.get()));
    EXPECT_FALSE(BN_BLINDING_convert_ex(n.get(), nullptr, b.get(), ctx.get()));
    EXPECT_FALSE(BN_BLINDING_invert_ex(n.get(), nullptr, b.get(), ctx.get()));
    // No exponent anywhere: creation fails and the caller's record stays.
    EXPECT_EQ(BN_BLINDING_create_param(b.get(), nullptr, m.get(), ctx.get(), nullptr, nullptr), nullptr);
    // A failing random source leaves the caller's record alive.
    bn_test_only_install_rand_source(nullptr);
    {
        // The seeded source is taken out first, and the failing one is active only inside this
        // block. The seeded source has to be put back before the next creation.
        tamzel_test::FailingRandom failing;
        EXPECT_EQ(BN_BLINDING_create_param(b.get(), e.get(), m.get(), ctx.get(), nullptr, nullptr), nullptr);
    }
    bn_test_only_install_rand_source(seeded_source);
    // No exponent is passed, yet this call succeeds where the same call failed above. It relies on
    // b having kept e from the failed attempt in between, so the order of these calls matters.
    EXPECT_EQ(BN_BLINDING_create_param(b.get(), nullptr, m.get(), ctx.get(), nullptr, nullptr), b.get());
    // Modulus 1: every draw is 0 without an inverse.
    Bn one = from_hex("01");
    EXPECT_EQ(BN_BLINDING_create_param(nullptr, e.get(), one.get(), ctx.get(), nullptr, nullptr), nullptr);
}

// The callback signature has no argument for caller data, so the count lives outside the function
// and must be reset before use.
int exp_calls = 0;
int counting_exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* mod, BN_CTX* ctx, BN_MONT_CTX* mont) {
    ++exp_calls;
    return BN_mod_exp_mont(r, a, p, mod, ctx, mont);
}

TEST_F(BnBlind, ExponentiationFunctionAndOwner) {
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    ASSERT_TRUE(BN_MONT_CTX_setup(mont, m.get(), ctx.get()));
    exp_calls = 0;
    Blind b(BN_BLINDING_create_param(nullptr, e.get(), m.get(), ctx.get(), counting_exp, mont));
    ASSERT_NE(b, nullptr);
    // Creation needs one exponentiation, t^e mod m, and it must go through the supplied function.
    EXPECT_EQ(exp_calls, 1);
    expect_pair_holds(b.get());
    EXPECT_TRUE(BN_BLINDING_owned_by_caller(b.get()));
    BN_BLINDING_claim_thread(b.get());
    // The creating thread is already the owner, so claiming the record again changes nothing for
    // it.
    EXPECT_TRUE(BN_BLINDING_owned_by_caller(b.get()));
    // The lock is released at once, so it is not held when the record is destroyed.
    EXPECT_EQ(BN_BLINDING_take_lock(b.get()), 1);
    EXPECT_EQ(BN_BLINDING_drop_lock(b.get()), 1);
    // b was given the Montgomery context, so it is released before that context is destroyed.
    b.reset();
    BN_MONT_CTX_destroy(mont);
}

}  // namespace
