// GF(2^m) arithmetic against the carry-less model of gen_gf2m_vectors.py,
// and the field operations checked through their inverses.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "bn_test_rand.h"
#include "bn_test_util.h"

using namespace bn_test;

namespace {

// Turns a section name into the exponent list the array functions take: "163,7,6,3,0" becomes
// {163, 7, 6, 3, 0, -1}. The -1 marks the end of the list and counts in the vector's size. An item
// that is not a number makes std::stoi throw.
std::vector<int> exponents(const std::string& section) {
    std::vector<int> out;
    std::stringstream ss(section);
    for (std::string item; std::getline(ss, item, ',');) out.push_back(std::stoi(item));
    out.push_back(-1);
    return out;
}

// GoogleTest builds a new fixture for every test, so each one starts again from seed 3 with its
// own context.
class BnGf2m : public ::testing::Test {
protected:
    // Not used by name in the tests. It has to live as long as the fixture so that the
    // BN_secret_rand draws repeat from run to run.
    SeededRandom rng{3};
    Ctx ctx{BN_CTX_create()};
};

// The table holds two kinds of case. One with R checks reduction alone; one without it carries B,
// the product P and the square S of A.
TEST_F(BnGf2m, ProductsSquaresAndReductionsAgainstTheModel) {
    auto table = tamzel_test::load_vectors("bn/gf2m.txt");
    int seen = 0;
    for (const auto& c : table) {
        SCOPED_TRACE("gf2m.txt line " + std::to_string(c.line));
        std::vector<int> list = exponents(c.section);
        Bn p = make(), a = from_hex(c.str("A")), r = make();
        ASSERT_TRUE(BN_GF2m_exponents_to_poly(list.data(), p.get()));
        // Counted so that an empty table fails at the end instead of passing with nothing checked.
        ++seen;
        if (c.has("R")) {
            ASSERT_TRUE(BN_GF2m_reduce_by_exponents(r.get(), a.get(), list.data()));
            // The expected value goes through from_hex and text as well, so both sides are printed
            // by the same routine.
            EXPECT_EQ(text(r.get()), text(from_hex(c.str("R")).get()));
            // BN_GF2m_mod takes the modulus as a polynomial and has room for five exponents plus
            // the -1, hence a size of 6 at most. Longer lists are checked only through the
            // exponent form above.
            if (list.size() <= 6) {
                ASSERT_TRUE(BN_GF2m_mod(a.get(), a.get(), p.get()));  // in place
                EXPECT_EQ(text(a.get()), text(r.get()));
            }
            continue;
        }
        Bn b = from_hex(c.str("B"));
        ASSERT_TRUE(BN_GF2m_mod_mul(r.get(), a.get(), b.get(), p.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), text(from_hex(c.str("P")).get()));
        // The same pointer for both operands makes this a squaring through the multiply routine,
        // which must agree with BN_GF2m_mod_sqr below.
        ASSERT_TRUE(BN_GF2m_multiply_by_exponents(r.get(), a.get(), a.get(), list.data(), ctx.get()));
        EXPECT_EQ(text(r.get()), text(from_hex(c.str("S")).get()));
        ASSERT_TRUE(BN_GF2m_mod_sqr(r.get(), a.get(), p.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), text(from_hex(c.str("S")).get()));
    }
    EXPECT_GT(seen, 0);
}

// The reference is schoolbook multiplication with XOR in place of addition: 3 times 3 is 3 ^ 6 =
// 5, not 9. Two 32-bit words give a product of degree 62 at most, so it fits in 64 bits.
TEST_F(BnGf2m, WordProductMatchesShiftAndAdd) {
    std::mt19937 g(1);
    for (int i = 0; i < 2000; ++i) {
        BN_ULONG a = g(), b = g();
        // The first four rounds force a pair of neighbouring high bits in a, from bits 31 and 30
        // down to bits 28 and 27, so partial products that cross into the high word are sure to
        // come up.
        if (i < 4) a |= 0xC0000000u >> i;
        uint64_t want = 0;
        for (int k = 0; k < 32; ++k)
            if (b >> k & 1) want ^= static_cast<uint64_t>(a) << k;
        BN_ULONG h, l;
        bn_gf2m_word_product(&h, &l, a, b);
        ASSERT_EQ((static_cast<uint64_t>(h) << 32) | l, want) << a << " " << b;
    }
}

TEST_F(BnGf2m, ExponentLists) {
    const int k163[] = {163, 7, 6, 3, 0, -1};
    Bn p = make();
    ASSERT_TRUE(BN_GF2m_exponents_to_poly(k163, p.get()));
    int out[8] = {};
    // The count returned includes the -1: five exponents and the terminator make 6.
    EXPECT_EQ(BN_GF2m_poly_to_exponents(p.get(), out, 6), 6);
    EXPECT_EQ(std::vector<int>(out, out + 6), std::vector<int>(k163, k163 + 6));
    int few[5] = {};
    // With room for five the function still returns the 6 it needs. A result above the size passed
    // in tells the caller that the list was cut short and has no terminator.
    EXPECT_EQ(BN_GF2m_poly_to_exponents(p.get(), few, 5), 6);
    EXPECT_EQ(few[4], 0);
    Bn zero = make(), r = make(), a = from_hex("0123456789");
    EXPECT_EQ(BN_GF2m_poly_to_exponents(zero.get(), out, 6), 0);
    // The polynomial 1 reduces everything to 0.
    const int one[] = {0, -1};
    ASSERT_TRUE(BN_GF2m_reduce_by_exponents(r.get(), a.get(), one));
    EXPECT_EQ(text(r.get()), "0");
    // Lists without a constant term, or not descending, are refused.
    const int no_constant[] = {163, 7, -1, 99, 99};
    const int ascending[] = {7, 163, 0, -1};
    EXPECT_FALSE(BN_GF2m_reduce_by_exponents(r.get(), a.get(), no_constant));
    EXPECT_FALSE(BN_GF2m_reduce_by_exponents(r.get(), a.get(), ascending));
    // Moduli of seven terms or zero do not fit the fixed list.
    Bn seven = from_hex("FE"), w = make();
    ASSERT_TRUE(BN_enable_bit(seven.get(), 0));
    ASSERT_TRUE(BN_disable_bit(seven.get(), 7));
    ASSERT_TRUE(BN_enable_bit(seven.get(), 9));
    EXPECT_FALSE(BN_GF2m_mod(w.get(), a.get(), seven.get()));
    EXPECT_FALSE(BN_GF2m_mod(w.get(), a.get(), zero.get()));
    EXPECT_FALSE(BN_GF2m_mod_mul(w.get(), a.get(), a.get(), zero.get(), ctx.get()));
}

TEST_F(BnGf2m, FieldOperationsInvertEachOther) {
    // Each modulus must be irreducible, or some nonzero elements would have no inverse. Odd and
    // even degrees are mixed because the half-trace formula for z^2 + z = a needs an odd m, and at
    // degree 64 the leading term falls alone in a new word.
    const std::vector<std::vector<int>> moduli = {{163, 7, 6, 3, 0, -1}, {233, 74, 0, -1}, {64, 4, 3, 1, 0, -1},
                                                  {8, 4, 3, 1, 0, -1}};
    for (const auto& list : moduli) {
        Bn p = make(), a = make(), b = make(), r = make(), t = make();
        ASSERT_TRUE(BN_GF2m_exponents_to_poly(list.data(), p.get()));
        const int m = list[0];
        for (int round = 0; round < 6; ++round) {
            // At most m random bits with no bit forced, so the value has a degree below m and is
            // already a reduced field element.
            ASSERT_TRUE(BN_secret_rand(a.get(), m, -1, 0));
            ASSERT_TRUE(BN_secret_rand(b.get(), m, -1, 0));
            // Zero has no inverse. At m = 8 a random draw gives it about once in 256 times, so the
            // round is skipped.
            if (BN_equals_zero(a.get())) continue;
            ASSERT_TRUE(BN_GF2m_invert(r.get(), a.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_mul(t.get(), r.get(), a.get(), p.get(), ctx.get()));
            EXPECT_EQ(text(t.get()), "01") << m;
            // b / a times a must give b again, which also holds when b is zero.
            ASSERT_TRUE(BN_GF2m_quotient_by_exponents(r.get(), b.get(), a.get(), list.data(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_mul(t.get(), r.get(), a.get(), p.get(), ctx.get()));
            EXPECT_EQ(text(t.get()), text(b.get()));
            // Squaring is one-to-one in GF(2^m), so every element has exactly one root and no
            // residue test is needed first.
            ASSERT_TRUE(BN_GF2m_mod_sqrt(r.get(), a.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_sqr(t.get(), r.get(), p.get(), ctx.get()));
            EXPECT_EQ(text(t.get()), text(a.get()));
            // a^(2^m - 1) = 1 in the field
            Bn e = make();
            // Bit m minus one gives the exponent 2^m - 1, the number of nonzero elements; for m =
            // 8 it is 255.
            ASSERT_TRUE(BN_enable_bit(e.get(), m));
            ASSERT_TRUE(BN_decrement_by_word(e.get(), 1));
            ASSERT_TRUE(BN_GF2m_mod_exp(t.get(), a.get(), e.get(), p.get(), ctx.get()));
            EXPECT_EQ(text(t.get()), "01");
            // z^2 + z = a solvable exactly when some z exists: build a from z.
            ASSERT_TRUE(BN_GF2m_mod_sqr(t.get(), b.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_sum(t.get(), t.get(), b.get()));
            // b^2 + b is zero when b is 0 or 1. The zero case is checked on its own after the
            // loop.
            if (BN_equals_zero(t.get())) continue;
            ASSERT_TRUE(BN_GF2m_mod_solve_quad(r.get(), t.get(), p.get(), ctx.get())) << m;
            Bn chk = make();
            // Both b and b + 1 solve the equation and the solver may return either, so the root is
            // put back into z^2 + z instead of being compared with b.
            ASSERT_TRUE(BN_GF2m_mod_sqr(chk.get(), r.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_sum(chk.get(), chk.get(), r.get()));
            EXPECT_EQ(text(chk.get()), text(t.get()));
        }
        Bn zero = make(), one = from_hex("01");
        // The edge elements: zero must be refused by the inverse, but it is its own square root
        // and solves z^2 + z = 0.
        EXPECT_FALSE(BN_GF2m_invert(r.get(), zero.get(), p.get(), ctx.get()));
        ASSERT_TRUE(BN_GF2m_invert(r.get(), one.get(), p.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), "01");
        ASSERT_TRUE(BN_GF2m_mod_sqrt(r.get(), zero.get(), p.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), "0");
        ASSERT_TRUE(BN_GF2m_mod_solve_quad(r.get(), zero.get(), p.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), "0");
    }
    // Odd m: the trace of x^163's field element 1 is 1, so z^2 + z = 1 has no solution.
    const int k163[] = {163, 7, 6, 3, 0, -1};
    Bn one = from_hex("01"), r = make();
    EXPECT_FALSE(BN_GF2m_mod_solve_quad_arr(r.get(), one.get(), k163, ctx.get()));
    // Power 1 returns a unchanged, even above the degree.
    Bn big = from_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), e1 = from_hex("01");
    ASSERT_TRUE(BN_GF2m_power_by_exponents(r.get(), big.get(), e1.get(), k163, ctx.get()));
    EXPECT_EQ(text(r.get()), text(big.get()));
}

}  // namespace
