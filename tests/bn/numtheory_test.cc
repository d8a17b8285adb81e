// GCD, inverse, Kronecker symbol and square root at their edges, and the
// modular and reciprocal forms' error paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bn_test_util.h"

using namespace bn_test;

namespace {

class BnNumberTheory : public ::testing::Test {
protected:
    Ctx ctx{BN_CTX_create()};
};

TEST_F(BnNumberTheory, GcdEdges) {
    struct Row {
        const char *a, *b, *g;
    } rows[] = {
        {"0", "-12", "12"}, {"-12", "0", "12"}, {"0", "0", "0"},       {"-0C", "12", "06"},
        {"0B", "0D", "01"}, {"01", "01", "01"}, {"0100000000000000", "0300000000", "0100000000"},
    };
    for (const Row& row : rows) {
        Bn a = from_hex(row.a), b = from_hex(row.b), r = make();
        ASSERT_EQ(BN_greatest_common_divisor(r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), row.g) << row.a << " " << row.b;
    }
}

// The constant-time inverse runs its steps in batches on the low limbs;
// every batch boundary, sign change and final correction shows up as a
// wrong product somewhere in this table. Moduli: all-ones, 2^k + 1 and a
// pattern, at sizes around limb and batch edges up to 4096 bits; operands:
// the small and large edges, all-ones, unreduced values of n's limb count,
// common factors. The oracle: a r = 1 mod n with r < n by the plain modular
// product, or no inverse exactly when gcd(a, n) is not 1.
TEST_F(BnNumberTheory, ConstantTimeInverseOnEdgeOperands) {
    for (int bits : {31, 32, 33, 60, 61, 64, 95, 521, 1024, 2047, 2048, 3072, 4096}) {
        Bn ones = make(), half = make(), pattern = make();
        ASSERT_TRUE(BN_enable_bit(ones.get(), bits) && BN_decrement_by_word(ones.get(), 1));
        ASSERT_TRUE(BN_enable_bit(half.get(), bits - 1) && BN_increment_by_word(half.get(), 1));
        ASSERT_TRUE(BN_assign(pattern.get(), ones.get()));
        for (int i = 1; i < bits - 1; i += 3) BN_disable_bit(pattern.get(), i);
        for (const Bn* np : {&ones, &half, &pattern}) {
            const BIGNUM* n = np->get();
            std::vector<Bn> as;
            for (BN_ULONG w : {1u, 2u, 3u, 0xFFFFFFFFu}) {
                as.push_back(make());
                ASSERT_TRUE(BN_assign_word(as.back().get(), w));
            }
            for (BN_ULONG below : {1u, 2u}) {  // n - 1, n - 2
                as.push_back(make());
                ASSERT_TRUE(BN_assign(as.back().get(), n) && BN_decrement_by_word(as.back().get(), below));
            }
            as.push_back(make());  // n + 2, unreduced when it keeps n's limb count
            ASSERT_TRUE(BN_assign(as.back().get(), n) && BN_increment_by_word(as.back().get(), 2));
            as.push_back(make());  // all ones in n's top limb position
            ASSERT_TRUE(BN_enable_bit(as.back().get(), bits - 2) && BN_decrement_by_word(as.back().get(), 1));
            as.push_back(make());  // 3 n / 7 rounded, shares no structure with n
            ASSERT_TRUE(BN_assign(as.back().get(), n) && BN_scale_by_word(as.back().get(), 3) &&
                        BN_divide_by_word(as.back().get(), 7) != static_cast<BN_ULONG>(-1));
            as.push_back(make());  // a multiple of 3, which divides 2^k + 1 for odd k and 2^k - 1 for even k
            ASSERT_TRUE(BN_assign_word(as.back().get(), 3 * 0x12345));
            for (const Bn& a : as) {
                SCOPED_TRACE(std::to_string(bits) + " bits: " + text(a.get()) + " mod " + text(n));
                Bn ct_a = make(), g = make(), check = make();
                ASSERT_TRUE(BN_assign(ct_a.get(), a.get()));
                BN_add_flags(ct_a.get(), BN_FLAG_CONSTANT_TIME);
                ASSERT_TRUE(BN_greatest_common_divisor(g.get(), a.get(), n, ctx.get()));
                BIGNUM* r = BN_mod_inverse(nullptr, ct_a.get(), n, ctx.get());
                if (!BN_equals_one(g.get())) {
                    EXPECT_EQ(r, nullptr);
                    continue;
                }
                ASSERT_NE(r, nullptr);
                EXPECT_LT(BN_compare(r, n), 0);
                EXPECT_FALSE(r->negative);
                ASSERT_TRUE(BN_mod_product(check.get(), r, a.get(), n, ctx.get()));
                EXPECT_TRUE(BN_equals_one(check.get()));
                BN_destroy(r);
            }
        }
    }
}

// The branch-free GCD, batched like the inverse, against Euclid's
// remainders: operands sharing a factor with trailing zero bits, at sizes
// around limb and batch edges.
TEST_F(BnNumberTheory, GcdAgreesWithEuclid) {
    for (int bits : {31, 33, 64, 95, 1024, 2047, 3072, 4096}) {
        Bn x = make(), y = make(), c = make(), r = make();
        ASSERT_TRUE(BN_enable_bit(x.get(), bits) && BN_decrement_by_word(x.get(), 1));
        ASSERT_TRUE(BN_enable_bit(y.get(), bits - 1) && BN_increment_by_word(y.get(), 1));
        ASSERT_TRUE(BN_assign_word(c.get(), 0x12345u << 5));
        for (int i = 2; i < bits - 1; i += 5) BN_disable_bit(y.get(), i);
        ASSERT_TRUE(BN_multiply(x.get(), x.get(), c.get(), ctx.get()) && BN_multiply(y.get(), y.get(), c.get(), ctx.get()));
        Bn u = make(), v = make(), t = make();
        ASSERT_TRUE(BN_assign(u.get(), x.get()) && BN_assign(v.get(), y.get()));
        while (!BN_equals_zero(v.get())) {
            ASSERT_TRUE(BN_mod_nonneg(t.get(), u.get(), v.get(), ctx.get()));
            ASSERT_TRUE(BN_assign(u.get(), v.get()) && BN_assign(v.get(), t.get()));
        }
        SCOPED_TRACE(bits);
        ASSERT_TRUE(BN_greatest_common_divisor(r.get(), x.get(), y.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), text(u.get()));
        ASSERT_TRUE(BN_greatest_common_divisor(r.get(), y.get(), c.get(), ctx.get()));
        EXPECT_EQ(text(r.get()), text(c.get()));
    }
}

TEST_F(BnNumberTheory, InverseEdges) {
    struct Row {
        const char *a, *n, *want;
    } rows[] = {
        {"03", "07", "05"},   // binary variant
        {"03", "08", "03"},   // Euclid variant, even modulus
        {"-03", "07", "02"},  // negative a: inverse of 4
        {"03", "-07", "05"},  // the modulus' sign does not matter
        {"0A", "07", "05"},   // a above n is reduced first
        {"03", "01", "NONE"}, {"03", "-01", "NONE"}, {"03", "0", "NONE"}, {"06", "09", "NONE"}, {"0", "07", "NONE"},
        // a of n's limb count at or above n (taken unreduced by the
        // constant-time form), and a wider than n
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF2",
         "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED",
         "1999999999999999999999999999999999999999999999999999999999999996"},
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED",
         "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED", "NONE"},
        {"FFFFFFFFFFFFFFFFFFFFFFFF", "F123456789ABCDEF01", "8EF935542E42CF19DA"},
        {"01FFFFFFFFFFFFFFFFFFFFFFFF", "F123456789ABCDEF01", "ECB98DE4C0A2CAC0FD"},
        // even moduli of several limbs: a small odd a, a above n, 1, even a
        {"010001", "C000000000000000000000000000000000000000000000000000000000000012",
         "2B85147AEB85147AEB85147AEB85147AEB85147AEB85147AEB85147AEB85147F"},
        {"C000000000000000000000000000000000000000000000000000000000000023",
         "C000000000000000000000000000000000000000000000000000000000000012",
         "9E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E2D"},
        {"01", "C000000000000000000000000000000000000000000000000000000000000012", "01"},
        {"010000", "C000000000000000000000000000000000000000000000000000000000000012", "NONE"},
    };
    for (const Row& row : rows) {
        for (int flag : {0, BN_FLAG_CONSTANT_TIME}) {
            SCOPED_TRACE(std::string(row.a) + " mod " + row.n + (flag ? " constant time" : ""));
            Bn a = from_hex(row.a), n = from_hex(row.n);
            BN_add_flags(a.get(), flag);
            BIGNUM* r = BN_mod_inverse(nullptr, a.get(), n.get(), ctx.get());
            EXPECT_EQ(r ? text(r) : "NONE", row.want);
            BN_destroy(r);
        }
    }
    // Without a pool; and the output may be the input.
    Bn a = from_hex("03"), n = from_hex("07");
    ASSERT_EQ(BN_mod_inverse(a.get(), a.get(), n.get(), nullptr), a.get());
    EXPECT_EQ(text(a.get()), "05");
    // A failure leaves a caller's output record alive.
    Bn out = from_hex("2A"), six = from_hex("06"), nine = from_hex("09");
    EXPECT_EQ(BN_mod_inverse(out.get(), six.get(), nine.get(), ctx.get()), nullptr);
    // The core reports "no inverse" only for the cases without one.
    int flag = 7;
    Bn one = from_hex("01");
    EXPECT_EQ(bn_mod_inverse_core(nullptr, a.get(), one.get(), ctx.get(), &flag), nullptr);
    EXPECT_EQ(flag, 1);
    BIGNUM* r = bn_mod_inverse_core(nullptr, a.get(), n.get(), ctx.get(), &flag);
    EXPECT_EQ(flag, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(r), "03");
    BN_destroy(r);
}

TEST_F(BnNumberTheory, KroneckerEdges) {
    struct Row {
        const char *a, *b;
        int k;
    } rows[] = {
        {"02", "0", 0},   {"01", "0", 1},   {"-01", "0", 1},  {"02", "04", 0},  {"02", "07", 1},
        {"03", "07", -1}, {"-03", "07", 1}, {"-03", "-07", -1}, {"03", "-07", -1}, {"05", "02", -1},
        {"07", "02", 1},  {"0", "01", 1},   {"0", "03", 0},   {"06", "09", 0},  {"02", "0F", 1},
    };
    for (const Row& row : rows) {
        Bn a = from_hex(row.a), b = from_hex(row.b);
        EXPECT_EQ(BN_kronecker_symbol(a.get(), b.get(), ctx.get()), row.k) << row.a << " | " << row.b;
    }
}

TEST_F(BnNumberTheory, SquareRootEdges) {
    struct Row {
        const char *a, *p, *want;  // want: a root, or NONE
    } rows[] = {
        {"05", "02", "01"},   {"04", "02", "0"},   // p = 2: a mod 2
        {"04", "04", "NONE"},                      // not prime
        {"0", "0B", "0"},     {"01", "0B", "01"},  // at once
        {"03", "07", "NONE"},                      // e = 1, fails the check
        {"02", "07", "ROOT"}, {"0A", "0D", "ROOT"},  // e = 1 and e = 2
        {"0B", "0D", "NONE"},                      // non-residue, e = 2
        {"02", "11", "ROOT"}, {"0D", "11", "ROOT"},  // p = 17: Tonelli-Shanks with q = 1
        {"03", "11", "NONE"},                      // non-residue modulo 17
        {"07", "09", "NONE"},                      // 9 is not prime: (3 | 9) = 0
        {"-03", "07", "ROOT"},                     // negative a is reduced (to 4)
        {"12", "11", "01"},                        // a = p + 1 reduces to 1 (both roots squared give 1)
        {"02", "-07", "ROOT"}, {"0A", "-0D", "ROOT"}, {"0D", "-11", "ROOT"},  // negative primes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("sqrt ") + row.a + " mod " + row.p);
        Bn a = from_hex(row.a), p = from_hex(row.p);
        BIGNUM* r = BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get());
        if (std::string(row.want) == "NONE") {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        // The same root when it is written into the record of a or of p.
        Bn in_a = from_hex(row.a), in_p = from_hex(row.p);
        EXPECT_EQ(BN_mod_sqrt(in_a.get(), in_a.get(), p.get(), ctx.get()), in_a.get());
        EXPECT_EQ(text(in_a.get()), text(r));
        EXPECT_EQ(BN_mod_sqrt(in_p.get(), a.get(), in_p.get(), ctx.get()), in_p.get());
        EXPECT_EQ(text(in_p.get()), text(r));
        if (std::string(row.want) != "ROOT" && std::string(row.a) != "12") {
            EXPECT_EQ(text(r), row.want);
        } else {
            Bn sq = make(), want = make();
            ASSERT_EQ(BN_mod_product(sq.get(), r, r, p.get(), ctx.get()), 1);
            ASSERT_EQ(BN_mod_nonneg(want.get(), a.get(), p.get(), ctx.get()), 1);
            EXPECT_EQ(text(sq.get()), text(want.get()));
        }
        BN_destroy(r);
    }
    // A caller's record receives the root and stays alive on failure.
    Bn out = make(), a = from_hex("02"), p = from_hex("07"), bad = from_hex("03");
    EXPECT_EQ(BN_mod_sqrt(out.get(), a.get(), p.get(), ctx.get()), out.get());
    EXPECT_EQ(BN_mod_sqrt(out.get(), bad.get(), p.get(), ctx.get()), nullptr);
}

TEST_F(BnNumberTheory, ModularEdges) {
    struct Row {
        const char *a, *m, *want;
    } rows[] = {{"-07", "05", "03"}, {"-07", "-05", "03"}, {"07", "-05", "02"}, {"0", "05", "0"}};
    for (const Row& row : rows) {
        Bn a = from_hex(row.a), m = from_hex(row.m), r = make();
        ASSERT_EQ(BN_mod_nonneg(r.get(), a.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), row.want) << row.a << " mod " << row.m;
    }
    Bn two = from_hex("02"), seven = from_hex("07"), five = from_hex("05"), m1 = from_hex("-01"), r = make();
    ASSERT_EQ(BN_mod_difference(r.get(), two.get(), seven.get(), five.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), "0");
    ASSERT_EQ(BN_mod_sum(r.get(), m1.get(), m1.get(), seven.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), "05");
    Bn zero = make();
    EXPECT_EQ(BN_mod_nonneg(r.get(), two.get(), zero.get(), ctx.get()), 0);

    // Quick shift: an unreduced input is refused, n = 0 copies.
    EXPECT_EQ(BN_mod_lshift_quick(r.get(), seven.get(), 3, five.get()), 0);
    ASSERT_EQ(BN_mod_lshift_quick(r.get(), two.get(), 0, five.get()), 1);
    EXPECT_EQ(text(r.get()), "02");
    // A negative modulus: shifted modulo its absolute value, left unchanged.
    Bn neg = from_hex("-0B");
    ASSERT_EQ(BN_mod_shift_left(r.get(), seven.get(), 5, neg.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), "04");  // 224 mod 11
    EXPECT_EQ(text(neg.get()), "-0B");
}

TEST_F(BnNumberTheory, FixedTopEdges) {
    // m of two limbs; a = m - 1, b = 1: zero with m's limb count.
    Bn m = from_hex("0100000001"), a = from_hex("0100000000"), one = from_hex("01"), zero = make(), r = make();
    ASSERT_EQ(bn_mod_add_fixed_top(r.get(), a.get(), one.get(), m.get()), 1);
    EXPECT_EQ(r->used, 2);
    EXPECT_EQ(text_untrimmed(r.get()), "0");
    ASSERT_EQ(bn_mod_subtract_fixed_top(r.get(), zero.get(), a.get(), m.get()), 1);
    EXPECT_EQ(r->used, 2);
    EXPECT_EQ(text_untrimmed(r.get()), "01");
    // 33 limbs: the addition's scratch is allocated.
    std::vector<BN_ULONG> mw(33, 0xFFFFFFFFu), aw(33, 0xFFFFFFFFu);
    aw[0] = 0xFFFFFFFDu;  // m - 2
    Bn big = from_words(mw), x = from_words(aw), three = from_hex("03");
    ASSERT_EQ(bn_mod_add_fixed_top(r.get(), x.get(), three.get(), big.get()), 1);
    EXPECT_EQ(r->used, 33);
    EXPECT_EQ(text_untrimmed(r.get()), "01");
    ASSERT_EQ(bn_mod_subtract_fixed_top(r.get(), three.get(), x.get(), big.get()), 1);
    EXPECT_EQ(text_untrimmed(r.get()), "05");
}

TEST_F(BnNumberTheory, ReciprocalDivision) {
    BN_RECP_CTX recp;
    BN_RECP_CTX_prepare(&recp);
    Bn n = from_hex("F1234567"), small = from_hex("-0100"), dv = make(), rem = make();
    ASSERT_EQ(BN_RECP_CTX_setup(&recp, n.get(), ctx.get()), 1);
    ASSERT_EQ(BN_div_recp(dv.get(), rem.get(), small.get(), &recp, ctx.get()), 1);
    EXPECT_EQ(text(dv.get()), "0");
    EXPECT_EQ(text(rem.get()), "-0100");
    EXPECT_EQ(recp.shift, 0);  // no reciprocal needed yet

    // Negative dividend: remainder with its sign, quotient with the XOR of signs.
    Bn m = from_hex("-0123456789ABCDEF0123"), q = make(), r = make();
    ASSERT_EQ(BN_div_recp(dv.get(), rem.get(), m.get(), &recp, ctx.get()), 1);
    ASSERT_EQ(BN_div(q.get(), r.get(), m.get(), n.get(), ctx.get()), 1);
    EXPECT_EQ(text(dv.get()), text(q.get()));
    EXPECT_EQ(text(rem.get()), text(r.get()));
    EXPECT_EQ(recp.shift, 73);  // the dividend's bit length
    // A dividend twice as long recomputes the reciprocal once.
    Bn longer = from_hex("0123456789ABCDEF0123456789ABCDEF0123456789");
    ASSERT_EQ(BN_div_recp(nullptr, rem.get(), longer.get(), &recp, ctx.get()), 1);
    EXPECT_EQ(recp.shift, 161);
    ASSERT_EQ(BN_div(nullptr, r.get(), longer.get(), n.get(), ctx.get()), 1);
    EXPECT_EQ(text(rem.get()), text(r.get()));
    ASSERT_EQ(BN_div_recp(nullptr, rem.get(), longer.get(), &recp, ctx.get()), 1);
    EXPECT_EQ(recp.shift, 161);

    // The remainder written over a negative dividend keeps its sign.
    Bn x = from_hex("-0123456789ABCDEF0123");
    ASSERT_EQ(BN_div(nullptr, r.get(), x.get(), n.get(), ctx.get()), 1);
    ASSERT_TRUE(r->negative);
    ASSERT_EQ(BN_mod_product_reciprocal(x.get(), x.get(), nullptr, &recp, ctx.get()), 1);
    EXPECT_EQ(text(x.get()), text(r.get()));
    Bn big = make();
    EXPECT_EQ(BN_compute_reciprocal(big.get(), n.get(), 64, ctx.get()), 64);
    Bn zero = make();
    EXPECT_EQ(BN_compute_reciprocal(big.get(), zero.get(), 64, ctx.get()), -1);
    BN_RECP_CTX_destroy(&recp);
}

}  // namespace
