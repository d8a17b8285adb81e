// Every length the product choice can meet up to 140 limbs against the
// schoolbook product, and the division identity over mixed shapes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bn_test_util.h"

using namespace bn_test;

namespace {

// Limbs of a few shapes: random, all ones, halves that compare equal.
std::vector<BN_ULONG> shaped(std::mt19937& gen, int n, int shape) {
    std::vector<BN_ULONG> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[i] = shape == 1 ? 0xFFFFFFFFu : static_cast<BN_ULONG>(gen());
    if (shape == 2)
        for (int i = 0; i < n / 2; ++i) v[i] = v[i + n / 2];
    // Repeats 0, 80000000, 80000000 from the lowest limb up, which mixes empty limbs with limbs
    // that have just their top bit set.
    if (shape == 3)
        for (int i = 0; i < n; ++i) v[i] = (i % 3 == 0) ? 0 : 0x80000000u;
    // Keeps the top limb nonzero whatever the shape produced. from_words takes the limb count as
    // given, so a zero there would make an untrimmed operand.
    if (n) v[n - 1] |= 1;
    return v;
}

TEST(BnConsistency, ProductsAgreeWithSchoolbook) {
    std::mt19937 gen(17);
    Ctx ctx(BN_CTX_create());
    for (int n = 1; n <= 140; ++n) {
        for (int m : {n - 1, n, n + 1}) {
            if (m < 1) continue;
            // Varies the shapes along with the lengths, and b gets the shape after a's: 5 x 4
            // limbs uses shapes 1 and 2, 5 x 5 uses 2 and 3.
            int shape = (n + m) % 4;
            Bn a = from_words(shaped(gen, n, shape)), b = from_words(shaped(gen, m, (shape + 1) % 4));
            std::vector<BN_ULONG> want(static_cast<size_t>(n + m));
            // The reference writes n + m limbs, so want must have exactly that room.
            bn_mul_schoolbook(want.data(), a->limbs, n, b->limbs, m);
            Bn r = make();
            ASSERT_EQ(BN_multiply(r.get(), a.get(), b.get(), ctx.get()), 1);
            Bn w = from_words(want);
            // A product of n and m limbs may need only n + m - 1, and from_words keeps the zero on
            // top; the comparison needs it trimmed.
            bn_trim_top(w.get());
            ASSERT_EQ(BN_compare(r.get(), w.get()), 0) << n << " x " << m << " shape " << shape;
        }
    }
}

TEST(BnConsistency, SquaresAgreeWithSchoolbook) {
    std::mt19937 gen(19);
    Ctx ctx(BN_CTX_create());
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 96, 128, 256}) {
        for (int shape = 0; shape < 4; ++shape) {
            Bn a = from_words(shaped(gen, n, shape));
            std::vector<BN_ULONG> want(static_cast<size_t>(2 * n));
            // The reference for a square is the general product with both operands the same.
            bn_mul_schoolbook(want.data(), a->limbs, n, a->limbs, n);
            Bn r = make();
            ASSERT_EQ(BN_square(r.get(), a.get(), ctx.get()), 1);
            Bn w = from_words(want);
            bn_trim_top(w.get());
            ASSERT_EQ(BN_compare(r.get(), w.get()), 0) << n << " shape " << shape;
        }
    }
}

TEST(BnConsistency, DivisionIdentity) {
    std::mt19937 gen(23);
    Ctx ctx(BN_CTX_create());
    for (int nn = 1; nn <= 40; ++nn) {
        // The step widens with the divisor: 1, 2, 3, 4, 6, 8, 11, 14. The bound nn + 1 also lets
        // in divisors longer than the number.
        for (int nd = 1; nd <= nn + 1; nd += 1 + nd / 4) {
            Bn num = from_words(shaped(gen, nn, nn % 4)), d = from_words(shaped(gen, nd, (nn + nd) % 4));
            // The two sign rules depend on different lengths, so all four sign combinations occur.
            if (nd % 2) BN_set_sign(num.get(), 1);
            if (nn % 3 == 0) BN_set_sign(d.get(), 1);
            Bn q = make(), r = make(), back = make();
            ASSERT_EQ(BN_div(q.get(), r.get(), num.get(), d.get(), ctx.get()), 1);
            ASSERT_EQ(BN_multiply(back.get(), q.get(), d.get(), ctx.get()), 1);
            ASSERT_EQ(BN_sum(back.get(), back.get(), r.get()), 1);
            ASSERT_EQ(BN_compare(back.get(), num.get()), 0) << nn << " / " << nd;
            // The identity alone would also hold for q = 0 and r = num, so the size of the
            // remainder is checked separately.
            ASSERT_LT(BN_compare_magnitude(r.get(), d.get()), 0) << nn << " / " << nd;
            // Division truncates towards zero: -7 / 2 gives -3 and -1, so a nonzero remainder has
            // the sign of the number divided.
            ASSERT_TRUE(BN_equals_zero(r.get()) || r->negative == num->negative) << nn << " / " << nd;
        }
    }
}

}  // namespace
