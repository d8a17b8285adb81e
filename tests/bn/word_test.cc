// Single-word arithmetic, the word-array primitives and the signed edge
// cases of addition, shifts and division.
#include <gtest/gtest.h>

#include <random>

#include "bn_test_util.h"

using namespace bn_test;

namespace {

// Covers the places where a word operation changes sign or length. -2 + 5 crosses zero to 3,
// -FFFFFFFF - 1 carries into a new limb, and 2^64 - 1 borrows through two limbs and drops the
// third. Scaling -0123 by 0 must also lose the minus sign, since zero is not negative.
TEST(BnWord, WordOperationsTable) {
    enum Op { kInc, kDec, kScale };
    struct {
        const char* a;
        Op op;
        BN_ULONG w;
        const char* want;
    } const rows[] = {
        {"0", kDec, 5, "-05"},
        {"03", kDec, 5, "-02"},
        {"0100000000", kDec, 1, "FFFFFFFF"},
        {"010000000000000000", kDec, 1, "FFFFFFFFFFFFFFFF"},
        {"-02", kDec, 5, "-07"},
        {"-FFFFFFFF", kDec, 1, "-0100000000"},
        {"-02", kInc, 5, "03"},
        {"-05", kInc, 5, "0"},
        {"-0100000000", kInc, 1, "-FFFFFFFF"},
        {"0", kInc, 9, "09"},
        {"FFFFFFFFFFFFFFFF", kInc, 1, "010000000000000000"},
        {"FFFFFFFE", kInc, 1, "FFFFFFFF"},
        {"80000000", kScale, 2, "0100000000"},
        {"-0123", kScale, 0, "0"},
        {"0", kScale, 7, "0"},
        {"-FFFFFFFFFFFFFFFF", kScale, 0xFFFFFFFF, "-FFFFFFFEFFFFFFFF00000001"},
        {"0123", kInc, 0, "0123"},
        {"0123", kDec, 0, "0123"},
    };
    for (const auto& r : rows) {
        Bn a = from_hex(r.a);
        int ok = r.op == kInc ? BN_increment_by_word(a.get(), r.w)
                 : r.op == kDec ? BN_decrement_by_word(a.get(), r.w)
                                : BN_scale_by_word(a.get(), r.w);
        ASSERT_EQ(ok, 1) << r.a;
        EXPECT_EQ(text(a.get()), r.want) << r.a << " op " << r.op << " " << r.w;
    }
}

// The sign goes to the quotient while the remainder is that of the magnitude: -7 by 2 gives -3 and
// 1, because 7 = 3 * 2 + 1. Quotients are therefore cut toward zero.
TEST(BnWord, DivisionAndRemainderByWord) {
    struct {
        const char* a;
        BN_ULONG w, rem;
        const char* q;
    } const rows[] = {
        {"-07", 2, 1, "-03"},
        {"07", 7, 0, "01"},
        {"0", 3, 0, "0"},
        {"FFFFFFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFF, 0, "010000000100000001"},
        {"0123456789ABCDEF0123456789ABCDEF", 1000000000, 0x183B99EF, "04E2FFF9376BAF660E823B12"},
        {"FFFFFFFF", 0x80000000, 0x7FFFFFFF, "01"},
        {"-0100000000", 3, 1, "-55555555"},
    };
    for (const auto& r : rows) {
        Bn a = from_hex(r.a);
        // The remainder call leaves a unchanged and the division replaces a with the quotient, so
        // this order lets both work on the same number.
        EXPECT_EQ(BN_remainder_by_word(a.get(), r.w), r.rem) << r.a;
        EXPECT_EQ(BN_divide_by_word(a.get(), r.w), r.rem) << r.a;
        EXPECT_EQ(text(a.get()), r.q) << r.a;
    }
    Bn a = from_hex("-0123");
    // All ones reports a zero divisor. It can't be mistaken for a real remainder, which is below
    // the divisor and so at most FFFFFFFE. The number itself stays as it was.
    EXPECT_EQ(BN_remainder_by_word(a.get(), 0), 0xFFFFFFFFu);
    EXPECT_EQ(BN_divide_by_word(a.get(), 0), 0xFFFFFFFFu);
    EXPECT_EQ(text(a.get()), "-0123");
}

TEST(BnWord, TwoByOneDivisionAgreesWithWideDivision) {
    // Arguments are high limb, low limb, divisor. A zero divisor returns all ones instead of
    // trapping.
    EXPECT_EQ(bn_limb_div_2by1(0, 10, 3), 3u);
    EXPECT_EQ(bn_limb_div_2by1(5, 6, 0), 0xFFFFFFFFu);
    // h >= d: the quotient of (h - d):l.
    EXPECT_EQ(bn_limb_div_2by1(7, 0, 5), static_cast<BN_ULONG>((uint64_t{2} << 32) / 5));
    std::mt19937 gen(7);
    for (int i = 0; i < 20000; ++i) {
        // The random shift spreads divisors over all bit lengths, and a zero that results is
        // replaced by 1.
        uint32_t d = gen() >> (gen() % 32);
        if (d == 0) d = 1;
        // Keeping h below d guarantees that the quotient fits in one limb, so the cast of the
        // 64-bit result loses nothing.
        uint32_t h = gen() % d, l = gen();
        uint64_t want = ((uint64_t{h} << 32) | l) / d;
        ASSERT_EQ(bn_limb_div_2by1(h, l, d), static_cast<BN_ULONG>(want)) << h << ":" << l << "/" << d;
    }
}

// The fourth argument is the number of limbs both operands have, and the fifth is the length of a
// minus that of b: -2 means b has two more, 3 means a has three more. The return value is the
// borrow left after the top limb.
TEST(BnWord, UnevenSubtractionPropagatesTheBorrow) {
    // b longer: a zero extra limb, then a non-zero one.
    const BN_ULONG a[1] = {5}, b[3] = {6, 0, 1};
    BN_ULONG r[3];
    EXPECT_EQ(bn_limbs_sub_uneven(r, a, b, 1, -2), 1u);
    EXPECT_EQ(r[0], 0xFFFFFFFFu);  // 5 - 6
    EXPECT_EQ(r[1], 0xFFFFFFFFu);  // 0 - 0 - borrow
    EXPECT_EQ(r[2], 0xFFFFFFFEu);  // 0 - 1 - borrow
    // a longer: the borrow runs across zero limbs, then the rest is copied.
    const BN_ULONG x[4] = {0, 0, 0, 9}, y[1] = {1};
    BN_ULONG s[4];
    // 9 * 2^96 - 1 turns the three low zero limbs into all ones and takes one from the 9, which
    // ends the borrow.
    EXPECT_EQ(bn_limbs_sub_uneven(s, x, y, 1, 3), 0u);
    EXPECT_EQ(s[0], 0xFFFFFFFFu);
    EXPECT_EQ(s[1], 0xFFFFFFFFu);
    EXPECT_EQ(s[2], 0xFFFFFFFFu);
    EXPECT_EQ(s[3], 8u);
    // The same in place: the result may be a.
    BN_ULONG z[4] = {0, 0, 0, 9};
    EXPECT_EQ(bn_limbs_sub_uneven(z, z, y, 1, 3), 0u);
    EXPECT_TRUE(std::equal(z, z + 4, s));
}

// The schoolbook product is the reference for the fixed-size multiply and square routines.
TEST(BnWord, ColumnProductsAgreeWithSchoolbook) {
    std::mt19937 gen(3);
    for (int round = 0; round < 50; ++round) {
        BN_ULONG a[8], b[8], want[16], got[16], tmp[16];
        for (int i = 0; i < 8; ++i) {
            // All-ones operands give the largest column sums. In the middle column of an 8 by 8
            // product, eight terms of FFFFFFFE00000001 add up to more than 64 bits, so a lost
            // carry would show. Round 0 has both operands at this extreme.
            a[i] = round % 5 == 0 ? 0xFFFFFFFF : gen();
            b[i] = round % 7 == 0 ? 0xFFFFFFFF : gen();
        }
        bn_mul_schoolbook(want, a, 8, b, 8);
        bn_comba_mul8(got, a, b);
        EXPECT_TRUE(std::equal(want, want + 16, got));
        // Four-limb products fill eight limbs, so the comparison stops there; the upper halves
        // still hold the earlier results.
        bn_mul_schoolbook(want, a, 4, b, 4);
        bn_comba_mul4(got, a, b);
        EXPECT_TRUE(std::equal(want, want + 8, got));
        // want now holds a times a, which the squaring routines must match limb for limb.
        bn_mul_schoolbook(want, a, 8, a, 8);
        bn_comba_sqr8(got, a);
        EXPECT_TRUE(std::equal(want, want + 16, got));
        bn_sqr_schoolbook(got, a, 8, tmp);
        EXPECT_TRUE(std::equal(want, want + 16, got));
        bn_mul_schoolbook(want, a, 4, a, 4);
        bn_comba_sqr4(got, a);
        EXPECT_TRUE(std::equal(want, want + 8, got));
    }
}

// r is reused from one call to the next, so each operation has to set the length and sign afresh.
// Zero has one form, no limbs used and no sign, whichever operands produced it.
TEST(BnWord, SignedAdditionEdges) {
    Bn five = from_hex("05"), mfive = from_hex("-05"), r = make();
    ASSERT_EQ(BN_sum(r.get(), five.get(), mfive.get()), 1);
    EXPECT_EQ(r->used, 0);
    EXPECT_EQ(r->negative, 0);
    Bn m3 = from_hex("-03");
    ASSERT_EQ(BN_difference(r.get(), m3.get(), m3.get()), 1);
    EXPECT_EQ(text(r.get()), "0");
    Bn m2 = from_hex("-02"), m7 = from_hex("-07"), p2 = from_hex("02"), p7 = from_hex("07");
    ASSERT_EQ(BN_difference(r.get(), m2.get(), m7.get()), 1);
    EXPECT_EQ(text(r.get()), "05");
    ASSERT_EQ(BN_difference(r.get(), p2.get(), p7.get()), 1);
    EXPECT_EQ(text(r.get()), "-05");
    Bn big = from_hex("FFFFFFFF"), one = from_hex("01");
    // The carry out of the single limb needs a second one, so r grows to two limbs.
    ASSERT_EQ(BN_magnitude_sum(r.get(), big.get(), one.get()), 1);
    EXPECT_EQ(r->used, 2);
    EXPECT_EQ(text(r.get()), "0100000000");
    // The first operand shorter: refused.
    Bn two_limbs = from_hex("0100000000");
    EXPECT_EQ(BN_usub(r.get(), one.get(), two_limbs.get()), 0);
    // a + a into a.
    Bn x = from_hex("-FFFFFFFFFFFFFFFF");
    ASSERT_EQ(BN_sum(x.get(), x.get(), x.get()), 1);
    EXPECT_EQ(text(x.get()), "-01FFFFFFFFFFFFFFFE");
    // All three arguments are the same object, and the result must still be an unsigned zero.
    ASSERT_EQ(BN_difference(x.get(), x.get(), x.get()), 1);
    EXPECT_EQ(text(x.get()), "0");
}

TEST(BnWord, ShiftEdges) {
    Bn a = from_hex("010000000200000003"), r = make();
    // The fixed-top left shift uses used + n/32 + 1 limbs whatever the value: 3 + 0 + 1 = 4 here,
    // with a zero on top, and 0 + 1 + 1 = 2 for the zero shifted by 32 below.
    ASSERT_EQ(bn_shift_left_fixed_top(r.get(), a.get(), 0), 1);
    EXPECT_EQ(r->used, 4);
    EXPECT_EQ(r->limbs[3], 0u);
    Bn zero = make();
    ASSERT_EQ(bn_shift_left_fixed_top(r.get(), zero.get(), 32), 1);
    EXPECT_EQ(r->used, 2);
    EXPECT_EQ(r->limbs[0] | r->limbs[1], 0u);
    // The shifted value is 80000001, which needs one limb, yet 3 - 1 = 2 stay counted.
    ASSERT_EQ(bn_shift_right_fixed_top(r.get(), a.get(), 33), 1);
    EXPECT_EQ(r->used, 2);  // used - n/32, untrimmed
    // a has 65 bits, so 65 is the smallest shift that clears it; 1000 goes past its whole limb
    // array.
    ASSERT_EQ(BN_rshift(r.get(), a.get(), 65), 1);
    EXPECT_EQ(text(r.get()), "0");
    ASSERT_EQ(BN_rshift(r.get(), a.get(), 1000), 1);
    EXPECT_EQ(text(r.get()), "0");
    Bn m1 = from_hex("-01");
    // Shifts act on the magnitude, so -1 becomes 0 and loses its sign, unlike an arithmetic shift
    // of a machine integer, which would stay at -1.
    ASSERT_EQ(BN_rshift(r.get(), m1.get(), 1), 1);
    EXPECT_EQ(r->used, 0);
    EXPECT_EQ(r->negative, 0);
    Bn one = from_hex("01");
    ASSERT_EQ(BN_shift_right_one(r.get(), one.get()), 1);
    EXPECT_EQ(r->used, 0);
    EXPECT_EQ(BN_lshift(r.get(), a.get(), -1), 0);
    EXPECT_EQ(BN_rshift(r.get(), a.get(), -1), 0);
}

// Division cuts toward zero and the remainder takes the sign of the numerator: -7 by 2 is -3 with
// -1 left, and 7 by -2 is -3 with 1 left. A zero remainder has no sign, as -6 by 3 shows.
TEST(BnWord, DivisionSignsAndErrors) {
    Ctx ctx(BN_CTX_create());
    struct {
        const char *n, *d, *q, *r;
    } const rows[] = {
        {"07", "02", "03", "01"}, {"-07", "02", "-03", "-01"}, {"07", "-02", "-03", "01"},
        {"-07", "-02", "03", "-01"}, {"-06", "03", "-02", "0"}, {"05", "0100000000", "0", "05"},
        {"0", "05", "0", "0"},
    };
    for (const auto& row : rows) {
        Bn n = from_hex(row.n), d = from_hex(row.d), q = make(), r = make();
        ASSERT_EQ(BN_div(q.get(), r.get(), n.get(), d.get(), ctx.get()), 1) << row.n << "/" << row.d;
        EXPECT_EQ(text(q.get()), row.q) << row.n << "/" << row.d;
        EXPECT_EQ(text(r.get()), row.r) << row.n << "/" << row.d;
        // The quotient written over the numerator: the remainder keeps the
        // numerator's original sign.
        Bn n2 = from_hex(row.n), r2 = make();
        // For -7 by -2 the quotient 3 is positive, so reading the sign from n2 after it was
        // overwritten would give 1 instead of -1.
        ASSERT_EQ(BN_div(n2.get(), r2.get(), n2.get(), d.get(), ctx.get()), 1);
        EXPECT_EQ(text(n2.get()), row.q) << row.n << "/" << row.d;
        EXPECT_EQ(text(r2.get()), row.r) << row.n << "/" << row.d;
    }
    Bn n = from_hex("07"), zero = make(), q = make();
    // Either result may be left out, and with both null the call still succeeds.
    EXPECT_EQ(BN_div(nullptr, nullptr, n.get(), n.get(), ctx.get()), 1);
    EXPECT_EQ(BN_div(q.get(), nullptr, n.get(), zero.get(), ctx.get()), 0);
    Bn untrimmed = from_words({5, 0});
    // A divisor whose top used limb is zero is refused, although its value 5 is a valid one.
    EXPECT_EQ(BN_div(q.get(), nullptr, n.get(), untrimmed.get(), ctx.get()), 0);
    // The fixed-top form keeps the counts of the normalised operands.
    Bn num = from_hex("0123456789ABCDEF0123"), den = from_hex("0FEDCBA987"), fq = make(), fr = make();
    // The operands use three and two limbs, so the quotient has 3 + 1 - 2 = 2 and the remainder
    // has the divisor's 2, whatever their values.
    ASSERT_EQ(bn_divide_fixed_top(fq.get(), fr.get(), num.get(), den.get(), ctx.get()), 1);
    EXPECT_EQ(fr->used, den->used);
    EXPECT_EQ(fq->used, num->used + 1 - den->used);
    EXPECT_EQ(text_untrimmed(fq.get()), "1249249249");
    EXPECT_EQ(text_untrimmed(fr.get()), "098230ABA4");
}

}  // namespace
