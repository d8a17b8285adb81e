// Fast reduction modulo the NIST curve primes against the generic division,
// on edge values, inputs whose folding carry is negative or largest, and
// products of reduced elements.
#include <gtest/gtest.h>

#include <random>

#include "bn_test_util.h"

using namespace bn_test;

namespace {

// Pairs each modulus with its reducer in one table and drives the reducers by looping over it. A
// test builds a value a and hands it to expect_reduces, which works out the remainder with
// BN_mod_nonneg and holds the reducer to the same hexadecimal text. The inputs are p and p^2 moved
// by a little, numbers put together from words, and products. Tests share nothing but the table,
// and those that reduce make their own BN_CTX.
struct Prime {
    const char* name;
    const BIGNUM* (*prime)();
    BN_nist_reducer reduce;
    int bits;
};

const Prime kPrimes[] = {
    {"P-192", BN_nist_prime_192, BN_nist_reduce_192, 192}, {"P-224", BN_nist_prime_224, BN_nist_reduce_224, 224},
    {"P-256", BN_nist_prime_256, BN_nist_reduce_256, 256}, {"P-384", BN_nist_prime_384, BN_nist_reduce_384, 384},
    {"P-521", BN_nist_prime_521, BN_nist_reduce_521, 521},
};

// FIPS 186-4, D.1.2: the primes in hexadecimal.
TEST(BnNist, PrimeConstants) {
    // Entries are matched to kPrimes by index, so both lists must keep the same order and length.
    const char* want[] = {
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",
        "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
        nullptr,  // 2^521 - 1: "01" and 130 nibbles F
    };
    for (size_t i = 0; i < 5; ++i) {
        const BIGNUM* p = kPrimes[i].prime();
        // The text comes in whole bytes: 130 nibbles F are 520 bits, and the 521st is the leading
        // 01.
        EXPECT_EQ(text(p), want[i] ? std::string(want[i]) : "01" + std::string(130, 'F')) << kPrimes[i].name;
        EXPECT_TRUE(p->flags & BN_FLAG_STATIC_LIMBS);
        EXPECT_EQ(BN_bit_length(p), kPrimes[i].bits);
    }
}

// Checks reduce(a) against a mod p, both out of place and in place.
void expect_reduces(const Prime& f, const BIGNUM* a, BN_CTX* ctx) {
    Bn want = make(), got = make(), in = make();
    // A fatal failure returns from this helper only, so the calling test goes on with its next
    // value.
    ASSERT_TRUE(BN_mod_nonneg(want.get(), a, f.prime(), ctx));
    ASSERT_TRUE(f.reduce(got.get(), a, nullptr, ctx));
    EXPECT_EQ(text(got.get()), text(want.get())) << f.name << " a=" << text(a);
    ASSERT_TRUE(BN_assign(in.get(), a));
    // The field argument is 1 here and null above, and neither may change the result. Input and
    // output are one record, so a limb must not be overwritten while it is still to be read.
    ASSERT_TRUE(f.reduce(in.get(), in.get(), BN_const_one(), ctx));
    EXPECT_EQ(text(in.get()), text(want.get())) << f.name << " in place, a=" << text(a);
}

TEST(BnNist, EdgeValues) {
    Ctx ctx(BN_CTX_create());
    for (const Prime& f : kPrimes) {
        const BIGNUM* p = f.prime();
        Bn sq = make(), a = make();
        ASSERT_TRUE(BN_square(sq.get(), p, ctx.get()));
        // p, p - 1, p + 1, p^2 - 1, p^2, p^2 + 1, -1, -p^2 + 1, 0, 2^(32N)
        ASSERT_TRUE(BN_assign(a.get(), p));
        expect_reduces(f, a.get(), ctx.get());
        for (int d : {-1, 1, 2}) {
            ASSERT_TRUE(BN_assign(a.get(), p));
            // The word functions take an unsigned amount, so -1 becomes a decrement.
            ASSERT_TRUE(d < 0 ? BN_decrement_by_word(a.get(), 1) : BN_increment_by_word(a.get(), static_cast<BN_ULONG>(d)));
            expect_reduces(f, a.get(), ctx.get());
        }
        for (int d : {-1, 0, 1}) {
            ASSERT_TRUE(BN_assign(a.get(), sq.get()));
            ASSERT_TRUE(d < 0 ? BN_decrement_by_word(a.get(), 1) : BN_increment_by_word(a.get(), static_cast<BN_ULONG>(d)));
            expect_reduces(f, a.get(), ctx.get());
            // Negated, the three values reduce to 1, 0 and p - 1: p^2 - 1 is -1 modulo p, so its
            // negative is 1.
            BN_set_sign(a.get(), 1);
            expect_reduces(f, a.get(), ctx.get());
        }
        BN_make_zero(a.get());
        expect_reduces(f, a.get(), ctx.get());
        ASSERT_TRUE(BN_assign_word(a.get(), 1));
        BN_set_sign(a.get(), 1);
        expect_reduces(f, a.get(), ctx.get());
        ASSERT_TRUE(BN_assign_word(a.get(), 1));
        // 2^bits is the first value one bit longer than p. For P-192 it reduces to 2^64 + 1, as p
        // is 2^192 - 2^64 - 1.
        ASSERT_TRUE(BN_lshift(a.get(), a.get(), f.bits));
        expect_reduces(f, a.get(), ctx.get());
    }
}

TEST(BnNist, SpotValues) {
    Ctx ctx(BN_CTX_create());
    Bn r = make();
    // p + 1 folds to 1; 2^521 is 1 modulo 2^521 - 1; -1 gives p - 1.
    Bn a = make();
    ASSERT_TRUE(BN_assign(a.get(), BN_nist_prime_256()));
    ASSERT_TRUE(BN_increment_by_word(a.get(), 1));
    ASSERT_TRUE(BN_nist_reduce_256(r.get(), a.get(), nullptr, ctx.get()));
    EXPECT_EQ(text(r.get()), "01");
    ASSERT_TRUE(BN_assign_word(a.get(), 1));
    ASSERT_TRUE(BN_lshift(a.get(), a.get(), 521));
    ASSERT_TRUE(BN_nist_reduce_521(r.get(), a.get(), nullptr, ctx.get()));
    EXPECT_EQ(text(r.get()), "01");
    // 2^1042 - 1 lies above p^2 and takes the generic path.
    ASSERT_TRUE(BN_lshift(a.get(), a.get(), 521));
    // 2^1042 - 1 is (2^521 - 1)(2^521 + 1), a multiple of p, hence the 0 below.
    ASSERT_TRUE(BN_decrement_by_word(a.get(), 1));
    ASSERT_TRUE(BN_nist_reduce_521(r.get(), a.get(), nullptr, ctx.get()));
    EXPECT_EQ(text(r.get()), "0");
}

// Inputs below p^2 built from words 0, 1, 0x80000000 and all ones reach the
// largest positive and the most negative folding carries; random products
// cover the usual case.
TEST(BnNist, StructuredAndRandomInputs) {
    Ctx ctx(BN_CTX_create());
    // The fixed seed repeats the same inputs in each run, so a failure can be reproduced.
    std::mt19937 rng(17);
    const BN_ULONG words[] = {0, 1, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
    for (const Prime& f : kPrimes) {
        const BIGNUM* p = f.prime();
        const int n = p->used;
        Bn sq = make();
        ASSERT_TRUE(BN_square(sq.get(), p, ctx.get()));
        for (int round = 0; round < 300; ++round) {
            std::vector<BN_ULONG> w(static_cast<size_t>(2 * n));
            // Rounds 0 to 199 pick from the five edge words, the last 100 use full random words.
            for (auto& x : w) x = round < 200 ? words[rng() % 5] : static_cast<BN_ULONG>(rng());
            Bn a = from_words(w);
            bn_trim_top(a.get());
            // 2n limbs can hold more than p^2: for P-521 they span 1088 bits against 1042. Such
            // values are first taken modulo p^2 to stay in the range of the folding path.
            if (BN_compare(a.get(), sq.get()) >= 0) {
                ASSERT_TRUE(BN_mod_nonneg(a.get(), a.get(), sq.get(), ctx.get()));
            }
            expect_reduces(f, a.get(), ctx.get());
        }
        // Products of two reduced elements, including p - 1 squared.
        for (int round = 0; round < 50; ++round) {
            Bn x = make(), y = make(), prod = make();
            std::vector<BN_ULONG> wx(static_cast<size_t>(n)), wy(static_cast<size_t>(n));
            for (auto& v : wx) v = static_cast<BN_ULONG>(rng());
            for (auto& v : wy) v = static_cast<BN_ULONG>(rng());
            x = from_words(wx);
            y = from_words(wy);
            bn_trim_top(x.get());
            bn_trim_top(y.get());
            // Both factors become p - 1, whose square is the largest product of two reduced
            // elements and is 1 modulo p.
            if (round == 0) {
                ASSERT_TRUE(BN_assign(x.get(), p));
                ASSERT_TRUE(BN_decrement_by_word(x.get(), 1));
                ASSERT_TRUE(BN_assign(y.get(), x.get()));
            }
            ASSERT_TRUE(BN_mod_nonneg(x.get(), x.get(), p, ctx.get()));
            ASSERT_TRUE(BN_mod_nonneg(y.get(), y.get(), p, ctx.get()));
            ASSERT_TRUE(BN_multiply(prod.get(), x.get(), y.get(), ctx.get()));
            expect_reduces(f, prod.get(), ctx.get());
        }
    }
}

TEST(BnNist, ReducerLookupIgnoresSignAndField) {
    Ctx ctx(BN_CTX_create());
    Bn q = make();
    for (const Prime& f : kPrimes) {
        ASSERT_TRUE(BN_assign(q.get(), f.prime()));
        EXPECT_EQ(BN_nist_reducer_for(q.get()), f.reduce) << f.name;
        BN_set_sign(q.get(), 1);
        EXPECT_EQ(BN_nist_reducer_for(q.get()), f.reduce) << f.name;
        // Cleared first, so that adding 2 gives p + 2, which must match no reducer.
        BN_set_sign(q.get(), 0);
        ASSERT_TRUE(BN_increment_by_word(q.get(), 2));
        EXPECT_EQ(BN_nist_reducer_for(q.get()), nullptr) << f.name;
    }
    // The field argument plays no part: P-192's reducer given P-256.
    Bn a = make(), r = make(), want = make();
    ASSERT_TRUE(BN_assign(a.get(), BN_nist_prime_256()));
    // The input is the P-256 prime itself: were the field argument used as the modulus, the result
    // would be 0.
    ASSERT_TRUE(BN_nist_reduce_192(r.get(), a.get(), BN_nist_prime_256(), ctx.get()));
    ASSERT_TRUE(BN_mod_nonneg(want.get(), a.get(), BN_nist_prime_192(), ctx.get()));
    EXPECT_EQ(text(r.get()), text(want.get()));
}

}  // namespace
