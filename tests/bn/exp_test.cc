// Exponentiation edge cases: zero exponents and bases, the flag rules, the
// constant-time method against the plain one at its window sizes, the double
// exponentiation's signed base, the one-word method and the unreduced power.
#include <gtest/gtest.h>

#include "bn_test_util.h"

using namespace bn_test;

namespace {

using ExpFn = int (*)(BIGNUM*, const BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*);

// Brings the function to the common signature. The null stands for the optional Montgomery
// context, so none prepared by the caller is used.
int mont(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* c) {
    return BN_mod_exp_mont(r, a, p, m, c, nullptr);
}
int consttime(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* c) {
    return BN_mod_exp_mont_consttime(r, a, p, m, c, nullptr);
}
// The base is passed as a single unsigned word, so a negative base or one above 32 bits cannot go
// through this adapter; the tests have to skip those.
int word(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* c) {
    return BN_mod_exp_mont_word(r, BN_read_word(a), p, m, c, nullptr);
}

// One way of computing a^p mod m. odd_only marks the methods that must refuse an even modulus.
struct Method {
    const char* name;
    ExpFn fn;
    bool odd_only;
};
// The tests loop over this table, so a new method is put through the same cases by adding a row.
const Method kMethods[] = {
    {"dispatcher", BN_mod_exponentiate, false}, {"simple", BN_mod_exp_simple, false},
    {"reciprocal", BN_mod_exp_recp, false},     {"montgomery", mont, true},
    {"constant time", consttime, true},         {"one word", word, true},
};

class BnExp : public ::testing::Test {
protected:
    Ctx ctx{BN_CTX_create()};

    // Runs one case from hexadecimal text and returns the result as text, or FAIL when the method
    // reports failure. r starts at 77, so a method that reports success without writing its result
    // is noticed.
    std::string run(const Method& m, const std::string& a, const std::string& p, const std::string& mod) {
        Bn A = from_hex(a), P = from_hex(p), M = from_hex(mod), r = from_hex("77");
        int ok = m.fn(r.get(), A.get(), P.get(), M.get(), ctx.get());
        return ok ? text(r.get()) : "FAIL";
    }
};

// Small cases worked by hand, for every method that takes the modulus.
TEST_F(BnExp, EdgeTable) {
    struct Row {
        const char* a;
        const char* p;
        const char* m;
        const char* want;
    } rows[] = {
        {"05", "0", "0B", "01"},     // p = 0
        {"05", "0", "01", "0"},      // p = 0 modulo 1
        {"05", "0", "-01", "0"},     // and modulo -1
        {"0", "03", "0B", "0"},      // a = 0
        {"0B", "03", "0B", "0"},     // a = m
        {"01", "FFFF", "0B", "01"},  // a = 1
        {"-02", "03", "0B", "03"},   // -8 mod 11
        {"02", "0A", "-0B", "01"},   // a negative modulus: 1024 mod 11
        {"03", "05", "01", "0"},     // modulo 1
        {"-03", "-03", "07", "01"},  // the exponent's sign is ignored: -27 mod 7 = 1
        // Bases from m up to the top of m's limb count, unreduced.
        {"F123456789ABCDEF01", "010001", "F123456789ABCDEF01", "0"},
        {"F123456789ABCDEF02", "010001", "F123456789ABCDEF01", "01"},
        {"FF0000000000000005", "010001", "F123456789ABCDEF01", "EAFE8751A570D35853"},
        {"FFFFFFFFFFFFFFFFFFFFFFFF", "010001", "F123456789ABCDEF01", "B8BC71F39794E8D24D"},
    };
    for (const Row& row : rows) {
        for (const Method& m : kMethods) {
            SCOPED_TRACE(std::string(m.name) + " " + row.a + "^" + row.p + " mod " + row.m);
            // Eight hexadecimal digits are 32 bits, the most that one word holds.
            if (m.fn == word && (row.a[0] == '-' || std::string(row.a).size() > 8)) continue;  // one-word bases
            EXPECT_EQ(run(m, row.a, row.p, row.m), row.want);
        }
    }
    // Even moduli: the Montgomery methods refuse, the others agree.
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        // 3^64 is 1 modulo 256 and 257 = 4 * 64 + 1, so the power comes down to 3.
        EXPECT_EQ(run(m, "03", "0101", "0100"), m.odd_only ? "FAIL" : "03");  // 3^257 mod 256
    }
}

TEST_F(BnExp, ConstantTimeFlagRules) {
    Bn a = from_hex("1234567890ABCDEF"), p = from_hex("0100000001"), m = from_hex("F123456789ABCDEF01"), r = make(),
       want = make();
    // The reference is computed before any flag is set, because the simple method refuses flagged
    // operands.
    ASSERT_EQ(BN_mod_exp_simple(want.get(), a.get(), p.get(), m.get(), ctx.get()), 1);
    // Flags one operand at a time. The Montgomery method and the dispatcher must still give the
    // right value, while the simple and reciprocal methods must refuse, whichever operand is
    // flagged.
    for (BIGNUM* flagged : {a.get(), p.get(), m.get()}) {
        BN_add_flags(flagged, BN_FLAG_CONSTANT_TIME);
        ASSERT_EQ(BN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        ASSERT_EQ(BN_mod_exponentiate(r.get(), a.get(), p.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get()));
        EXPECT_EQ(BN_mod_exp_simple(r.get(), a.get(), p.get(), m.get(), ctx.get()), 0);
        EXPECT_EQ(BN_mod_exp_recp(r.get(), a.get(), p.get(), m.get(), ctx.get()), 0);
        Bn two = from_hex("02");
        // BN_exp has no modulus, so a flag on m does not concern it and a^2 succeeds. When p is
        // the flagged one it is passed as the exponent itself; otherwise 2 keeps the result short.
        EXPECT_EQ(BN_exp(r.get(), a.get(), flagged == p.get() ? p.get() : two.get(), ctx.get()), flagged == m.get() ? 1 : 0);
        // The base goes in here as the plain word 3, so a flag on a could not be seen; only p and
        // m can cause the refusal.
        if (flagged != a.get()) {
            EXPECT_EQ(BN_mod_exp_mont_word(r.get(), 3, p.get(), m.get(), ctx.get(), nullptr), 0);
        }
        // Cleared again so that the next round has exactly one flagged operand.
        flagged->flags &= ~BN_FLAG_CONSTANT_TIME;
    }
}

// Exponents of 1, 3, 10, 29 and 30 limbs (every constant-time window size)
// against the simple method, with and without bit 31 of the modulus' top limb.
TEST_F(BnExp, ConstantTimeMatchesPlain) {
    uint32_t seed = 99;
    // A fixed seed gives the same operands in every run. The low bits of such a generator repeat
    // quickly, so the returned value folds higher bits into them, while the state itself stays
    // unfolded.
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u, seed ^ (seed >> 11); };
    for (int top : {1, 4, 9, 17}) {
        for (bool high : {false, true}) {
            std::vector<BN_ULONG> mw(top), aw(top);
            for (int i = 0; i < top; ++i) mw[i] = next(), aw[i] = next();
            // Montgomery arithmetic needs an odd modulus.
            mw[0] |= 1;
            // Either sets bit 31 of the top limb or shifts the limb so that its top three bits are
            // clear. The OR with 1 keeps it nonzero, and for a one-limb modulus it also restores
            // the oddness that the shift may have lost.
            mw[top - 1] = high ? (mw[top - 1] | 0x80000000u) : ((mw[top - 1] >> 3) | 1);
            Bn m = from_words(mw), a = from_words(aw);
            BN_MONT_CTX* mc = BN_MONT_CTX_new();
            // One prepared context serves every exponent length for this modulus.
            ASSERT_EQ(BN_MONT_CTX_setup(mc, m.get(), ctx.get()), 1);
            for (int plimbs : {1, 3, 10, 29, 30}) {
                SCOPED_TRACE("modulus limbs " + std::to_string(top) + " exponent limbs " + std::to_string(plimbs));
                std::vector<BN_ULONG> pw(plimbs);
                for (auto& w : pw) w = next();
                Bn p = from_words(pw), plain = make(), ct = make(), ct2 = make();
                // The base has as many limbs as the modulus and is not reduced first, so the
                // methods must cope with a larger than m.
                ASSERT_EQ(BN_mod_exp_simple(plain.get(), a.get(), p.get(), m.get(), ctx.get()), 1);
                ASSERT_EQ(BN_mod_exp_mont_consttime(ct.get(), a.get(), p.get(), m.get(), ctx.get(), mc), 1);
                EXPECT_EQ(text(ct.get()), text(plain.get()));
                // The same power is computed twice in one call, the first half with the prepared
                // context and the second without one, and both must match the plain result.
                ASSERT_EQ(BN_mod_exp_mont_consttime_pair(ct.get(), a.get(), p.get(), m.get(), mc, ct2.get(), a.get(),
                                                         p.get(), m.get(), nullptr, ctx.get()),
                          1);
                EXPECT_EQ(text(ct.get()), text(plain.get()));
                EXPECT_EQ(text(ct2.get()), text(plain.get()));
                // Sliding-window Montgomery with the same context.
                ASSERT_EQ(BN_mod_exp_mont(ct.get(), a.get(), p.get(), m.get(), ctx.get(), mc), 1);
                EXPECT_EQ(text(ct.get()), text(plain.get()));
            }
            BN_MONT_CTX_destroy(mc);
        }
    }
}

TEST_F(BnExp, PairFailsWhenEitherFails) {
    Bn a = from_hex("05"), p = from_hex("07"), odd = from_hex("0D"), even = from_hex("0E"), r1 = make(), r2 = make();
    // The even modulus makes the first half fail, which alone must turn the return value to 0.
    EXPECT_EQ(BN_mod_exp_mont_consttime_pair(r1.get(), a.get(), p.get(), even.get(), nullptr, r2.get(), a.get(),
                                             p.get(), odd.get(), nullptr, ctx.get()),
              0);
    EXPECT_EQ(text(r2.get()), "08");  // 5^7 mod 13: the second still ran
}

// Gather reads power idx of the interleaved table for every window size.
TEST_F(BnExp, GatherPicksThePower) {
    for (int w : {1, 3, 4, 5, 6}) {
        const int n = 1 << w, top = 3;
        std::vector<BN_ULONG> table(static_cast<size_t>(top) * n);
        // Limb i of all n powers lies side by side, so power k has its limb i at i * n + k. The
        // stored value names both: with w = 3, entry 2 * 8 + 5 = 21 holds 5002, limb 2 of power 5.
        for (int i = 0; i < top; ++i)
            for (int k = 0; k < n; ++k) table[static_cast<size_t>(i) * n + k] = static_cast<BN_ULONG>(k * 1000 + i);
        for (int idx = 0; idx < n; ++idx) {
            Bn b = make();
            ASSERT_EQ(bn_ct_gather_power(b.get(), top, table.data(), idx, w), 1);
            // All three limbs count as used, since the gather step copies a fixed width and does
            // not trim.
            ASSERT_EQ(b->used, top);
            for (int i = 0; i < top; ++i) EXPECT_EQ(b->limbs[i], static_cast<BN_ULONG>(idx * 1000 + i)) << w << " " << idx;
        }
    }
}

TEST_F(BnExp, DoubleExponentiation) {
    struct Row {
        const char *a1, *p1, *a2, *p2, *m, *want;
    } rows[] = {
        {"-02", "01", "01", "0", "07", "-02"},  // a negative base keeps its sign
        {"03", "0", "05", "0", "01", "01"},     // both exponents 0: 1 even modulo 1
        {"03", "05", "05", "03", "0B", "04"},   // 243 * 125 mod 11
        {"0", "05", "05", "03", "0B", "0"},     // a zero base
        {"0", "0", "03", "05", "07", "05"},     // a zero base to the power 0 counts as 1
        {"02", "03", "0B", "0", "0B", "08"},    // likewise a base that reduces to 0
        {"03", "05", "05", "03", "0C", "FAIL"}, // even modulus
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a1) + "^" + row.p1 + " * " + row.a2 + "^" + row.p2 + " mod " + row.m);
        Bn a1 = from_hex(row.a1), p1 = from_hex(row.p1), a2 = from_hex(row.a2), p2 = from_hex(row.p2),
           m = from_hex(row.m), r = make();
        // The first row shows that the result is not always brought into the range 0 to m - 1: -2
        // modulo 7 comes back as -2, not as 5.
        int ok = BN_mod_exp2_mont(r.get(), a1.get(), p1.get(), a2.get(), p2.get(), m.get(), ctx.get(), nullptr);
        EXPECT_EQ(ok ? text(r.get()) : "FAIL", row.want);
    }
    // Long exponents of different lengths against two single powers.
    Bn m = from_hex("D2F5A1B3C4E6F708192A3B4C5D6E7F8091A2B3C4D5E6F70819"), a1 = from_hex("0123456789ABCDEF0123456789"),
       a2 = from_hex("FEDCBA9876543210FEDCBA"), p1 = from_hex("F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0"),
       p2 = from_hex("8001"), r = make(), x = make(), y = make();
    // p2 has only 16 bits while p1 is many times longer, so for most of the bits just one base
    // contributes.
    ASSERT_EQ(BN_mod_exp2_mont(r.get(), a1.get(), p1.get(), a2.get(), p2.get(), m.get(), ctx.get(), nullptr), 1);
    ASSERT_EQ(BN_mod_exp_simple(x.get(), a1.get(), p1.get(), m.get(), ctx.get()), 1);
    ASSERT_EQ(BN_mod_exp_simple(y.get(), a2.get(), p2.get(), m.get(), ctx.get()), 1);
    // The reference multiplies two separately computed powers modulo m, a route that shares no
    // step with the combined loop.
    ASSERT_EQ(BN_mod_product(x.get(), x.get(), y.get(), m.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), text(x.get()));
}

// Word powers overflow again and again for a = 2^31 + 1 and long exponents.
TEST_F(BnExp, OneWordBaseFolds) {
    Bn m = from_hex("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"),
       p = from_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), r = make(), want = make();
    // Runs from the trivial base 1 through small ones to the largest word. The exponent has all
    // 256 bits set, so every bit calls for a multiplication by the base.
    for (BN_ULONG a : {1u, 2u, 3u, 0x80000001u, 0xFFFFFFFFu}) {
        Bn aa = make();
        // The simple method takes its base as a number, so the word is wrapped for the comparison.
        BN_assign_word(aa.get(), a);
        ASSERT_EQ(BN_mod_exp_mont_word(r.get(), a, p.get(), m.get(), ctx.get(), nullptr), 1);
        ASSERT_EQ(BN_mod_exp_simple(want.get(), aa.get(), p.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), text(want.get())) << a;
    }
    // A one-limb modulus reduces the word first.
    Bn small = from_hex("0B");
    // 25 mod 11 is 3, and 3^2 = 9.
    ASSERT_EQ(BN_mod_exp_mont_word(r.get(), 25, from_hex("02").get(), small.get(), ctx.get(), nullptr), 1);
    EXPECT_EQ(text(r.get()), "09");
}

TEST_F(BnExp, UnreducedPower) {
    Bn three = from_hex("03"), five = from_hex("05"), zero = make(), r = make();
    ASSERT_EQ(BN_exp(r.get(), three.get(), five.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), "F3");  // 243
    ASSERT_EQ(BN_exp(r.get(), three.get(), zero.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), "01");
    // Result, base and exponent are one record, so the function must not write the result while it
    // still reads the operands: 3^3 = 27, which is 1B.
    ASSERT_EQ(BN_exp(three.get(), three.get(), three.get(), ctx.get()), 1);  // r = a = p
    EXPECT_EQ(text(three.get()), "1B");
    Bn neg = from_hex("-02"), seven = from_hex("07");
    // An odd power keeps the sign: (-2)^7 = -128, which is -80 in hexadecimal.
    ASSERT_EQ(BN_exp(r.get(), neg.get(), seven.get(), ctx.get()), 1);
    EXPECT_EQ(text(r.get()), "-80");
}

// The result may be the base or the exponent.
TEST_F(BnExp, ResultAliasesOperands) {
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        // The operands suit every row of the table: the base fits one word and the modulus is odd.
        // The reference goes to a separate record, so it does not depend on aliasing.
        Bn a = from_hex("89ABCDEF"), p = from_hex("0100FF"), mod = from_hex("FFFFFFFFFFFFFFC5"), want = make();
        ASSERT_EQ(BN_mod_exp_simple(want.get(), a.get(), p.get(), mod.get(), ctx.get()), 1);
        // The one-word adapter reads the base out before the call, so there is no base record for
        // the result to alias.
        if (m.fn != word) {
            Bn x = from_hex("89ABCDEF");
            ASSERT_EQ(m.fn(x.get(), x.get(), p.get(), mod.get(), ctx.get()), 1);
            EXPECT_EQ(text(x.get()), text(want.get()));
        }
        Bn q = from_hex("0100FF");
        // Here the result replaces the exponent, so a method that stored it before reading the
        // last exponent bit would compute the wrong power.
        ASSERT_EQ(m.fn(q.get(), a.get(), q.get(), mod.get(), ctx.get()), 1);
        EXPECT_EQ(text(q.get()), text(want.get()));
    }
}

}  // namespace
