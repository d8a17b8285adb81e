// Modular arithmetic, powers, inverses, GCDs, Montgomery products, Kronecker
// symbols and square roots against the table computed with Python integers
// (tests/bn/gen_modvectors.py).
#include <gtest/gtest.h>

#include "bn_test_util.h"
#include "support/vectors.h"

using namespace bn_test;

namespace {

// The static local is filled on the first call and then shared, so the file is parsed once for all
// the tests below.
const std::vector<tamzel_test::VectorCase>& table() {
    static const auto cases = tamzel_test::load_vectors("bn/modarith.txt");
    return cases;
}

// Runs f on the cases of one section. An ASSERT that fails inside f returns from the callback, not
// from the test body that called this.
template <class F>
void each(const std::string& section, F f) {
    each_case(table(), "modarith.txt", section, f);
}

// One context serves all the cases of a test, so each call has to leave it fit for the next.
class ModVectors : public ::testing::Test {
protected:
    Ctx ctx{BN_CTX_create()};
};

// Operands go in as the table gives them, without being reduced first. These results are tied
// directly to the table, which lets the next test use the general forms as its reference.
TEST_F(ModVectors, GeneralForms) {
    each("mod", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B")), m = from_hex(c.str("M")), r = make();
        ASSERT_EQ(BN_mod_nonneg(r.get(), a.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("R"));
        ASSERT_EQ(BN_mod_sum(r.get(), a.get(), b.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("S"));
        ASSERT_EQ(BN_mod_difference(r.get(), a.get(), b.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("D"));
        ASSERT_EQ(BN_mod_product(r.get(), a.get(), b.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("P"));
        // The square is taken twice, through the product with equal operands and through the
        // squaring routine, and both must give Q.
        ASSERT_EQ(BN_mod_product(r.get(), a.get(), a.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("Q"));
        ASSERT_EQ(BN_mod_square(r.get(), a.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("Q"));
        // The result may be an operand.
        Bn x = from_hex(c.str("A"));
        // Works on a fresh copy of A because the result overwrites it.
        ASSERT_EQ(BN_mod_product(x.get(), x.get(), b.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(x.get()), c.str("P"));
    });
}

// The reduced and fixed-top forms skip the full division and rely on 0 <= a, b < m. Operands are
// therefore brought into that range first, and each result is compared with the general form.
TEST_F(ModVectors, ReducedAndFixedTopForms) {
    each("mod", [&](const tamzel_test::VectorCase& c) {
        Bn m = from_hex(c.str("M"));
        // The sign is cleared before the reductions, since the short forms correct by adding or
        // subtracting m and need it positive.
        BN_set_sign(m.get(), 0);
        Bn a = make(), b = make(), r = make(), want = make();
        Bn sa = from_hex(c.str("A")), sb = from_hex(c.str("B"));
        ASSERT_EQ(BN_mod_nonneg(a.get(), sa.get(), m.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mod_nonneg(b.get(), sb.get(), m.get(), ctx.get()), 1);

        ASSERT_EQ(BN_mod_sum(want.get(), a.get(), b.get(), m.get(), ctx.get()), 1);
        // With both operands below m the sum is below 2m, so one subtraction is enough: 5 + 4
        // modulo 7 is 9 - 7 = 2.
        ASSERT_EQ(BN_mod_add_reduced(r.get(), a.get(), b.get(), m.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        ASSERT_EQ(bn_mod_add_fixed_top(r.get(), a.get(), b.get(), m.get()), 1);
        // A fixed-top result keeps the word count of m even when its high words are zero, so its
        // length does not show the size of the value. That is why it is printed with
        // text_untrimmed.
        EXPECT_EQ(r->used, m->used);
        EXPECT_EQ(text_untrimmed(r.get()), text(want.get()));

        ASSERT_EQ(BN_mod_difference(want.get(), a.get(), b.get(), m.get(), ctx.get()), 1);
        // A negative difference needs m added once: 2 - 5 modulo 7 is -3 + 7 = 4.
        ASSERT_EQ(BN_mod_sub_reduced(r.get(), a.get(), b.get(), m.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        ASSERT_EQ(bn_mod_subtract_fixed_top(r.get(), a.get(), b.get(), m.get()), 1);
        EXPECT_EQ(r->used, m->used);
        EXPECT_EQ(text_untrimmed(r.get()), text(want.get()));

        ASSERT_EQ(BN_mod_double(want.get(), a.get(), m.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mod_double_reduced(r.get(), a.get(), m.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));

        // a * 2^70 mod m three ways.
        Bn big = make();
        // The reference shifts in full and divides afterwards. A shift of 70 is two 32-bit words
        // and 6 bits, so both whole-word and partial moves take part.
        ASSERT_EQ(BN_lshift(big.get(), a.get(), 70), 1);
        ASSERT_EQ(BN_mod_nonneg(want.get(), big.get(), m.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mod_lshift_quick(r.get(), a.get(), 70, m.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        // This form reduces its operand itself, so it gets the original sa, while the quick form
        // above needs the reduced a.
        ASSERT_EQ(BN_mod_shift_left(r.get(), sa.get(), 70, m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));

        // Reciprocal reduction of the product.
        BN_RECP_CTX* recp = BN_RECP_CTX_new();
        ASSERT_NE(recp, nullptr);
        // Setup ties the reciprocal context to m; it must come before any product that uses it.
        ASSERT_EQ(BN_RECP_CTX_setup(recp, m.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mod_product(want.get(), a.get(), b.get(), m.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mod_product_reciprocal(r.get(), a.get(), b.get(), recp, ctx.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        BN_RECP_CTX_destroy(recp);
    });
}

// Every method agrees with Python's pow.
TEST_F(ModVectors, Powers) {
    each("exp", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), p = from_hex(c.str("P")), m = from_hex(c.str("M")), r = make();
        const std::string want = c.str("R");
        ASSERT_EQ(BN_mod_exponentiate(r.get(), a.get(), p.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), want);
        ASSERT_EQ(BN_mod_exp_simple(r.get(), a.get(), p.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), want);
        ASSERT_EQ(BN_mod_exp_recp(r.get(), a.get(), p.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), want);
        // Montgomery arithmetic divides by a power of two modulo m, which is possible only when m
        // is odd. Both Montgomery methods must report failure for an even modulus, and the rest of
        // the case is left out.
        if (!BN_parity_odd(m.get())) {
            EXPECT_EQ(BN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 0);
            EXPECT_EQ(BN_mod_exp_mont_consttime(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 0);
            return;
        }
        ASSERT_EQ(BN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(text(r.get()), want);
        ASSERT_EQ(BN_mod_exp_mont_consttime(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(text(r.get()), want);
        // a^p * 1^0 through the double exponentiation (non-negative bases only:
        // there a negative base keeps its sign).
        if (!a->negative) {
            Bn one = from_hex("01"), zero = make();
            ASSERT_EQ(BN_mod_exp2_mont(r.get(), a.get(), p.get(), one.get(), zero.get(), m.get(), ctx.get(), nullptr), 1);
            Bn reduced = make();
            // Compares residues, so the double exponentiation is not held to returning the least
            // non-negative one.
            ASSERT_EQ(BN_mod_nonneg(reduced.get(), r.get(), m.get(), ctx.get()), 1);
            EXPECT_EQ(text(reduced.get()), want);
        }
        // One-word bases through the word method.
        Bn aw = make();
        // The word method takes its base as a single word. Reducing first keeps the power the same
        // and lets in more cases: a base of m + 3 goes in as 3. A base that reduces to zero has no
        // words used and passes as 0.
        ASSERT_EQ(BN_mod_nonneg(aw.get(), a.get(), m.get(), ctx.get()), 1);
        if (aw->used <= 1) {
            ASSERT_EQ(BN_mod_exp_mont_word(r.get(), BN_read_word(aw.get()), p.get(), m.get(), ctx.get(), nullptr), 1);
            EXPECT_EQ(text(r.get()), want);
        }
    });
}

TEST_F(ModVectors, Inverses) {
    each("inv", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), n = from_hex(c.str("N"));
        const std::string want = c.str("I");
        // The flag is added to a and never cleared, so the general pass has to run before the
        // constant-time one.
        for (int flag : {0, BN_FLAG_CONSTANT_TIME}) {
            SCOPED_TRACE(flag ? "constant time" : "general");
            BN_add_flags(a.get(), flag);
            Bn r = make();
            BIGNUM* got = BN_mod_inverse(r.get(), a.get(), n.get(), ctx.get());
            // NONE marks a pair that shares a factor, such as 4 modulo 6. The core routine must
            // also set no_inverse, which lets a caller tell this outcome from other failures that
            // return null.
            if (want == "NONE") {
                EXPECT_EQ(got, nullptr);
                int no_inverse = 0;
                EXPECT_EQ(bn_mod_inverse_core(r.get(), a.get(), n.get(), ctx.get(), &no_inverse), nullptr);
                EXPECT_EQ(no_inverse, 1);
            } else {
                // On success the function returns the very object passed in for the result, so
                // there is nothing extra to free.
                ASSERT_EQ(got, r.get());
                EXPECT_EQ(text(r.get()), want);
            }
        }
    });
}

TEST_F(ModVectors, GreatestCommonDivisors) {
    each("gcd", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B")), r = make();
        ASSERT_EQ(BN_greatest_common_divisor(r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("G"));
        // The operands are swapped because the result must not depend on which one is larger or
        // comes first.
        ASSERT_EQ(BN_greatest_common_divisor(r.get(), b.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("G"));
        // The result overwrites an operand here, so this check has to come last.
        ASSERT_EQ(BN_greatest_common_divisor(a.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(a.get()), c.str("G"));
    });
}

// A Montgomery product is a * b / R modulo n, where R is a power of two above n. Plain operands
// give P and AA with that factor left in; operands in Montgomery form keep the form. With n = 7
// and R = 16, 1 / R is 4: 3 and 5 become 6 and 3, their product is 6 * 3 * 4 = 2, and converting
// back gives 2 * 4 = 1, which is 15 modulo 7.
TEST_F(ModVectors, MontgomeryProducts) {
    each("mont", [&](const tamzel_test::VectorCase& c) {
        Bn n = from_hex(c.str("N")), a = from_hex(c.str("A")), b = from_hex(c.str("B")), r = make();
        BN_MONT_CTX* mont = BN_MONT_CTX_new();
        ASSERT_NE(mont, nullptr);
        ASSERT_EQ(BN_MONT_CTX_setup(mont, n.get(), ctx.get()), 1);
        ASSERT_EQ(BN_mont_multiply(r.get(), a.get(), b.get(), mont, ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("P"));
        ASSERT_EQ(BN_mont_multiply(r.get(), a.get(), a.get(), mont, ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("AA"));
        // Fixed-top operands of exactly N's limb count take the word routines.
        Bn fa = make(), fb = make();
        ASSERT_EQ(bn_to_mont_form_fixed_top(fa.get(), a.get(), mont, ctx.get()), 1);
        ASSERT_EQ(bn_to_mont_form_fixed_top(fb.get(), b.get(), mont, ctx.get()), 1);
        EXPECT_EQ(fa->used, n->used);
        ASSERT_EQ(bn_mont_multiply_fixed_top(r.get(), fa.get(), fb.get(), mont, ctx.get()), 1);
        EXPECT_EQ(r->used, n->used);
        // Converting back removes the last factor R and trims the fixed-top value, so it can be
        // compared with the ordinary product.
        ASSERT_EQ(BN_from_mont_form(r.get(), r.get(), mont, ctx.get()), 1);
        Bn want = make();
        ASSERT_EQ(BN_mod_product(want.get(), a.get(), b.get(), n.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        // Passing fa twice asks for a square, which must match the ordinary square of a.
        ASSERT_EQ(bn_mont_multiply_fixed_top(r.get(), fa.get(), fa.get(), mont, ctx.get()), 1);
        ASSERT_EQ(BN_from_mont_form(r.get(), r.get(), mont, ctx.get()), 1);
        ASSERT_EQ(BN_mod_product(want.get(), a.get(), a.get(), n.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        BN_MONT_CTX_destroy(mont);
    });
}

// The symbol is 1, -1 or 0, with 0 when the two numbers share a factor.
TEST_F(ModVectors, KroneckerSymbols) {
    each("kron", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B"));
        EXPECT_EQ(BN_kronecker_symbol(a.get(), b.get(), ctx.get()), c.num("K"));
    });
}

// A root squares back to the residue; a non-residue has none.
TEST_F(ModVectors, SquareRoots) {
    each("sqrt", [&](const tamzel_test::VectorCase& c) {
        Bn p = from_hex(c.str("P")), a = from_hex(c.str("A")), nr = from_hex(c.str("N")), sq = make();
        // With a null result argument the function allocates the root, and the caller has to
        // destroy it.
        BIGNUM* root = BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get());
        ASSERT_NE(root, nullptr);
        // A residue has two roots, r and p - r: for 2 modulo 7 they are 3 and 4. Squaring accepts
        // either one. The comparison with a relies on the table giving A already reduced.
        ASSERT_EQ(BN_mod_product(sq.get(), root, root, p.get(), ctx.get()), 1);
        EXPECT_EQ(text(sq.get()), text(a.get()));
        EXPECT_LT(BN_compare(root, p.get()), 0);
        BN_destroy(root);
        // The symbol confirms that N is a non-residue before the root function is expected to
        // refuse it; the null result leaves nothing to free.
        EXPECT_EQ(BN_kronecker_symbol(nr.get(), p.get(), ctx.get()), -1);
        EXPECT_EQ(BN_mod_sqrt(nullptr, nr.get(), p.get(), ctx.get()), nullptr);
    });
}

}  // namespace
