// Arithmetic against the table computed with Python integers
// (tests/bn/gen_vectors.py): lengths 0 to 70 limbs with the Karatsuba edges,
// signs, zero, and every aliasing of result and operands.
#include <gtest/gtest.h>

#include "bn_test_util.h"
#include "support/vectors.h"

using namespace bn_test;

namespace {

// The file is loaded on the first call and kept for the whole run. The returned reference
// therefore stays valid, and later tests do not read the file again.
const std::vector<tamzel_test::VectorCase>& table() {
    static const auto cases = tamzel_test::load_vectors("bn/arith.txt");
    return cases;
}

// Ties the table and its file name to each_case, so a test gives only a section name and the check
// for one case.
template <class F>
void each(const std::string& section, F f) {
    each_case(table(), "arith.txt", section, f);
}

// GoogleTest builds a new fixture for every test, so the context is shared by the cases of one
// test but not between tests.
class ArithVectors : public ::testing::Test {
protected:
    Ctx ctx{BN_CTX_create()};
};

TEST_F(ArithVectors, Products) {
    // A failed ASSERT returns from the lambda, which ends the remaining checks of that case only
    // at this level.
    each("mul", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B")), r = make();
        const std::string want = c.str("P");
        ASSERT_EQ(BN_multiply(r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), want);
        // The fixed-top form keeps al + bl limbs.
        Bn f = make();
        ASSERT_EQ(bn_multiply_fixed_top(f.get(), a.get(), b.get(), ctx.get()), 1);
        if (a->used && b->used) {
            // The length follows from the operand lengths alone, even if the top limb is zero. For
            // 2 and 3 limbs it is 5, also when the product would fit in 4. A zero operand gives
            // length 0 instead.
            EXPECT_EQ(f->used, a->used + b->used);
        } else {
            EXPECT_EQ(f->used, 0);
        }
        // f may still have zero limbs on top, so it is read with the helper for untrimmed numbers.
        EXPECT_EQ(text_untrimmed(f.get()), want);
        // r = a and r = b.
        Bn x = from_hex(c.str("A"));
        ASSERT_EQ(BN_multiply(x.get(), x.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(x.get()), want);
        Bn y = from_hex(c.str("B"));
        ASSERT_EQ(BN_multiply(y.get(), a.get(), y.get(), ctx.get()), 1);
        EXPECT_EQ(text(y.get()), want);
    });
}

TEST_F(ArithVectors, Squares) {
    each("sqr", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), r = make();
        const std::string want = c.str("S");
        ASSERT_EQ(BN_square(r.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), want);
        Bn p = make();
        // Multiplying a record by itself must give the same value as the squaring routine.
        ASSERT_EQ(BN_multiply(p.get(), a.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(text(p.get()), want);
        Bn f = make();
        ASSERT_EQ(bn_square_fixed_top(f.get(), a.get(), ctx.get()), 1);
        // The length is twice that of a, with no trimming, and a zero input gives 0. The sign must
        // be clear for negative a as well.
        EXPECT_EQ(f->used, 2 * a->used);
        EXPECT_EQ(f->negative, 0);
        EXPECT_EQ(text_untrimmed(f.get()), want);
        Bn x = from_hex(c.str("A"));
        ASSERT_EQ(BN_square(x.get(), x.get(), ctx.get()), 1);
        EXPECT_EQ(text(x.get()), want);
    });
}

TEST_F(ArithVectors, Division) {
    each("div", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B")), q = make(), r = make();
        const std::string wq = c.str("Q"), wr = c.str("R");
        ASSERT_EQ(BN_div(q.get(), r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(q.get()), wq);
        EXPECT_EQ(text(r.get()), wr);
        // Quotient only, remainder only.
        Bn q2 = make(), r2 = make();
        // Either output may be null when the caller does not want it, and the other one must not
        // change because of that.
        ASSERT_EQ(BN_div(q2.get(), nullptr, a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(q2.get()), wq);
        ASSERT_EQ(BN_div(nullptr, r2.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(r2.get()), wr);
        // dv = num with rm = divisor, and the other way round.
        Bn n1 = from_hex(c.str("A")), d1 = from_hex(c.str("B"));
        // Both inputs are overwritten by the two outputs in one call, so the division must finish
        // reading each operand before storing over it. Fresh copies are parsed because a and b are
        // still needed.
        ASSERT_EQ(BN_div(n1.get(), d1.get(), n1.get(), d1.get(), ctx.get()), 1);
        EXPECT_EQ(text(n1.get()), wq);
        EXPECT_EQ(text(d1.get()), wr);
        Bn n2 = from_hex(c.str("A")), d2 = from_hex(c.str("B"));
        // The crossed case: the quotient lands on the divisor and the remainder on the dividend.
        ASSERT_EQ(BN_div(d2.get(), n2.get(), n2.get(), d2.get(), ctx.get()), 1);
        EXPECT_EQ(text(d2.get()), wq);
        EXPECT_EQ(text(n2.get()), wr);
    });
}

TEST_F(ArithVectors, SumsAndDifferences) {
    each("add", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B")), r = make();
        ASSERT_EQ(BN_sum(r.get(), a.get(), b.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("SUM"));
        ASSERT_EQ(BN_difference(r.get(), a.get(), b.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("DIFF"));
        Bn x = from_hex(c.str("A"));
        ASSERT_EQ(BN_sum(x.get(), x.get(), b.get()), 1);
        EXPECT_EQ(text(x.get()), c.str("SUM"));
        Bn y = from_hex(c.str("B"));
        // Here the result is the subtrahend. Subtraction is not symmetric, so this differs from
        // aliasing the first operand.
        ASSERT_EQ(BN_difference(y.get(), a.get(), y.get()), 1);
        EXPECT_EQ(text(y.get()), c.str("DIFF"));
        // Magnitudes: |a| + |b| and, when it applies, |a| - |b|.
        Bn abs_a = from_hex(c.str("A")), abs_b = from_hex(c.str("B"));
        BN_set_sign(abs_a.get(), 0);
        BN_set_sign(abs_b.get(), 0);
        Bn s = make(), want = make();
        // The magnitude functions ignore signs, so they get the signed originals while the
        // expected value comes from the copies with cleared signs. With a = -5 and b = 3 the sum
        // is 8 and the difference 2.
        ASSERT_EQ(BN_magnitude_sum(s.get(), a.get(), b.get()), 1);
        ASSERT_EQ(BN_sum(want.get(), abs_a.get(), abs_b.get()), 1);
        EXPECT_EQ(text(s.get()), text(want.get()));
        // An unsigned difference exists only when |a| >= |b|, so other cases skip it.
        if (BN_compare_magnitude(a.get(), b.get()) >= 0) {
            ASSERT_EQ(BN_usub(s.get(), a.get(), b.get()), 1);
            ASSERT_EQ(BN_difference(want.get(), abs_a.get(), abs_b.get()), 1);
            EXPECT_EQ(text(s.get()), text(want.get()));
        }
    });
}

TEST_F(ArithVectors, Shifts) {
    each("shift", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), r = make();
        const int n = static_cast<int>(c.num("N"));
        ASSERT_EQ(BN_lshift(r.get(), a.get(), n), 1);
        EXPECT_EQ(text(r.get()), c.str("L"));
        ASSERT_EQ(BN_rshift(r.get(), a.get(), n), 1);
        EXPECT_EQ(text(r.get()), c.str("R"));
        Bn x = from_hex(c.str("A"));
        ASSERT_EQ(BN_lshift(x.get(), x.get(), n), 1);
        EXPECT_EQ(text(x.get()), c.str("L"));
        Bn y = from_hex(c.str("A"));
        ASSERT_EQ(BN_rshift(y.get(), y.get(), n), 1);
        EXPECT_EQ(text(y.get()), c.str("R"));
        // The one-bit shifts take no count, so the table's results apply to them only where N is
        // 1.
        if (n == 1) {
            Bn one = make(), self = from_hex(c.str("A"));
            ASSERT_EQ(BN_shift_left_one(one.get(), a.get()), 1);
            EXPECT_EQ(text(one.get()), c.str("L"));
            ASSERT_EQ(BN_shift_left_one(self.get(), self.get()), 1);
            EXPECT_EQ(text(self.get()), c.str("L"));
            ASSERT_EQ(BN_shift_right_one(one.get(), a.get()), 1);
            EXPECT_EQ(text(one.get()), c.str("R"));
            Bn self2 = from_hex(c.str("A"));
            ASSERT_EQ(BN_shift_right_one(self2.get(), self2.get()), 1);
            EXPECT_EQ(text(self2.get()), c.str("R"));
        }
        // Fixed-top lengths depend only on the input length and the count.
        Bn f = make();
        ASSERT_EQ(bn_shift_left_fixed_top(f.get(), a.get(), n), 1);
        // The count adds n / 32 whole limbs and one more for bits carried out of the top. With 2
        // limbs and n = 37 that is 2 + 1 + 1 = 4. The extra limb is there even when n is a
        // multiple of 32 and nothing is carried.
        EXPECT_EQ(f->used, a->used + n / 32 + 1);
        EXPECT_EQ(text_untrimmed(f.get()), c.str("L"));
    });
}

}  // namespace
