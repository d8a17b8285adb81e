// The x86-64 Montgomery word routine against the portable four-limb one:
// random sizes and operands, squares, operands at N - 1, and the sizes it
// declines; the AVX2 power gather for every window and index; the IFMA
// exponentiation, single and in pairs, against the other forms, and its
// product alone at the edges of its operands.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "bn_test_util.h"
#include "internal/bn_x86.h"
#include "support/x86_forms.h"

using namespace bn_test;

namespace {

#if TAMZEL_X86

struct MontFree {
    void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_destroy(m); }
};
using Mont = std::unique_ptr<BN_MONT_CTX, MontFree>;

class BnMontX86 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tamzel_test::processor_has(VARNEL_X86_ADX)) GTEST_SKIP() << "no MULX/ADX";
    }
};

TEST_F(BnMontX86, AgreesWithThePortableRoutine) {
    std::mt19937 rng(21);
    Ctx ctx(BN_CTX_create());
    for (int run = 0; run < 300; ++run) {
        const int num = 4 * static_cast<int>(1 + rng() % 32);
        std::vector<BN_ULONG> n(num), a(num), b(num), want(num), got(num);
        const int kind = run % 4;  // random, all-ones modulus, N - 1 operands, squares
        for (int i = 0; i < num; ++i) n[i] = kind == 1 ? 0xffffffffu : rng();
        n[0] |= 1;
        n[num - 1] |= 0x80000000u;
        for (int i = 0; i < num; ++i) a[i] = rng(), b[i] = rng();
        a[num - 1] %= n[num - 1];
        b[num - 1] %= n[num - 1];
        if (kind == 2) {
            a = n;
            a[0] -= 1;
            b = a;
        }
        Bn N = from_words(n);
        Mont m(BN_MONT_CTX_new());
        ASSERT_EQ(BN_MONT_CTX_setup(m.get(), N.get(), ctx.get()), 1);
        const BN_ULONG* bp = kind == 3 ? a.data() : b.data();
        ASSERT_EQ(bn_mont_words_4x(want.data(), a.data(), bp, n.data(), m->n0_words, num), 1);
        ASSERT_EQ(bn_mont_words_x86(got.data(), a.data(), bp, n.data(), m->n0_words, num), 1);
        ASSERT_EQ(got, want) << "limbs " << num << " kind " << kind;
        // The result may be written over an operand.
        std::vector<BN_ULONG> r = a;
        ASSERT_EQ(bn_mont_words_x86(r.data(), r.data(), bp == a.data() ? r.data() : bp, n.data(), m->n0_words, num),
                  1);
        ASSERT_EQ(r, want) << "in place, limbs " << num;
    }
}

TEST_F(BnMontX86, DeclinesOtherSizes) {
    std::vector<BN_ULONG> w(136, 1);
    const BN_ULONG n0[2] = {1, 0};
    for (int num : {0, 2, 3, 5, 7, 130, 132}) EXPECT_EQ(bn_mont_words_x86(w.data(), w.data(), w.data(), w.data(), n0, num), 0);
}

TEST(BnGatherX86, PicksEveryPowerOfEveryWindow) {
    if (!tamzel_test::processor_has(VARNEL_X86_AVX2)) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(5);
    for (int w : {3, 4, 5, 6}) {
        for (int top : {1, 3, 64, 128}) {
            const int n = 1 << w;
            std::vector<BN_ULONG> table(static_cast<size_t>(top) * n + 1);
            for (auto& x : table) x = rng();
            // Unaligned as well as aligned tables.
            for (size_t shift : {0, 1}) {
                const BN_ULONG* t = table.data() + shift;
                for (int idx = 0; idx < n; ++idx) {
                    std::vector<BN_ULONG> got(static_cast<size_t>(top), 0xdeadbeefu);
                    ASSERT_EQ(bn_ct_gather_x86(got.data(), top, t, idx, w), 1);
                    for (int i = 0; i < top; ++i)
                        ASSERT_EQ(got[i], t[static_cast<size_t>(i) * n + idx]) << w << " " << top << " " << idx;
                }
            }
        }
    }
    BN_ULONG out[2], table[256] = {};
    for (int w : {1, 2, 7}) EXPECT_EQ(bn_ct_gather_x86(out, 1, table, 0, w), 0);
}

// Odd modulus of top limbs whose top limb is top_limb (0: random with the
// high bit set).
Bn odd_modulus(std::mt19937& rng, int top, BN_ULONG top_limb) {
    std::vector<BN_ULONG> w(static_cast<size_t>(top));
    for (auto& x : w) x = rng();
    w[0] |= 1;
    w[top - 1] = top_limb ? top_limb : (w[top - 1] | 0x80000000u);
    return from_words(w);
}

Bn random_below_words(std::mt19937& rng, int words) {
    std::vector<BN_ULONG> w(static_cast<size_t>(words));
    for (auto& x : w) x = rng();
    return from_words(w);
}

// rr = a^p mod m with the capability word set to cap.
std::string exp_with(uint32_t cap, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx) {
    tamzel_test::CapWord w(cap);
    Bn out = make();
    if (BN_mod_exp_mont_consttime(out.get(), a, p, m, ctx, nullptr) != 1) return "failed";
    return text(out.get());
}

class BnExpIfma : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tamzel_test::processor_has(VARNEL_X86_IFMA)) GTEST_SKIP() << "no AVX-512 IFMA";
    }
    const uint32_t with_ = varl_ppccap() | VARNEL_X86_IFMA;
    const uint32_t without_ = varl_ppccap() & ~VARNEL_X86_IFMA;
};

// Every size it takes (16 to 96 limbs) and some it declines, moduli with a
// full or a nearly empty top limb, bases below m and of m's limb count above
// it, exponents of one limb to longer than m.
TEST_F(BnExpIfma, AgreesWithTheOtherForms) {
    std::mt19937 rng(44);
    Ctx ctx(BN_CTX_create());
    const int tops[] = {15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 47, 48, 55, 63, 64, 65, 72, 80, 88, 95, 96, 97, 128};
    for (int top : tops) {
        for (BN_ULONG top_limb : {BN_ULONG{0}, BN_ULONG{1}, BN_ULONG{0xffffffffu}}) {
            Bn m = odd_modulus(rng, top, top_limb);
            for (int kind = 0; kind < 4; ++kind) {
                Bn a = random_below_words(rng, kind == 1 ? top : top - 1);  // kind 1: often at or above m
                const int pwords = kind == 2 ? 1 : kind == 3 ? top + 3 : top;
                Bn p = random_below_words(rng, pwords);
                const std::string want = exp_with(without_, a.get(), p.get(), m.get(), ctx.get());
                ASSERT_NE(want, "failed");
                EXPECT_EQ(exp_with(with_, a.get(), p.get(), m.get(), ctx.get()), want)
                    << "limbs " << top << " top limb " << top_limb << " kind " << kind;
                // The form itself takes exactly the sizes it names.
                Mont mont(BN_MONT_CTX_new());
                ASSERT_EQ(BN_MONT_CTX_setup(mont.get(), m.get(), ctx.get()), 1);
                Bn out = make();
                const int took = bn_mod_exp_ifma(out.get(), a.get(), p.get(), m.get(), mont.get(), ctx.get());
                if (top < 16 || top > 96 || a->used > top) {
                    EXPECT_EQ(took, -1) << "limbs " << top;
                } else {
                    ASSERT_EQ(took, 1) << "limbs " << top;
                    EXPECT_EQ(text(out.get()), want) << "limbs " << top;
                }
            }
        }
    }
}

// Bases 0, 1, m - 1, m and 2^(32 top) - 1; exponents 1, 2 and m - 1; the
// result written over the base, the exponent or the modulus.
TEST_F(BnExpIfma, EdgeOperandsAndAliasing) {
    std::mt19937 rng(7);
    Ctx ctx(BN_CTX_create());
    for (int top : {16, 32, 64, 96}) {
        Bn m = odd_modulus(rng, top, 0);
        Bn m1(BN_duplicate(m.get()));
        ASSERT_EQ(BN_decrement_by_word(m1.get(), 1), 1);
        Bn all = from_words(std::vector<BN_ULONG>(static_cast<size_t>(top), 0xffffffffu));
        Bn zero = make(), one = make(), two = make();
        ASSERT_EQ(BN_assign_word(one.get(), 1), 1);
        ASSERT_EQ(BN_assign_word(two.get(), 2), 1);
        Bn full = random_below_words(rng, top);
        for (const BIGNUM* a : {zero.get(), one.get(), m1.get(), m.get(), all.get(), full.get()}) {
            for (const BIGNUM* p : {one.get(), two.get(), m1.get(), full.get()}) {
                const std::string want = exp_with(without_, a, p, m.get(), ctx.get());
                ASSERT_NE(want, "failed");
                EXPECT_EQ(exp_with(with_, a, p, m.get(), ctx.get()), want) << "limbs " << top;
            }
        }
        tamzel_test::CapWord w(with_);
        const std::string want = exp_with(without_, full.get(), m1.get(), m.get(), ctx.get());
        Bn r(BN_duplicate(full.get()));
        ASSERT_EQ(BN_mod_exp_mont_consttime(r.get(), r.get(), m1.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(text(r.get()), want);
        r.reset(BN_duplicate(m1.get()));
        ASSERT_EQ(BN_mod_exp_mont_consttime(r.get(), full.get(), r.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(text(r.get()), want);
        r.reset(BN_duplicate(m.get()));
        ASSERT_EQ(BN_mod_exp_mont_consttime(r.get(), full.get(), m1.get(), r.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(text(r.get()), want);
    }
}

// Both halves of a pair side by side against two portable single runs: two
// moduli of every size the form takes (16 to 48 limbs) and some it declines
// (the larger ones run in turn), top limbs full,
// 1 or all ones, bases 0, 1, m - 1, m and above, exponents of the modulus's
// limb count, of one limb, of unequal limb counts (which the form declines)
// and longer than m; the results written over the bases as the CRT does.
TEST_F(BnExpIfma, PairAgreesWithTwoSingleRuns) {
    std::mt19937 rng(46);
    Ctx ctx(BN_CTX_create());
    for (int top : {15, 16, 17, 24, 32, 33, 48, 63, 64, 96, 97}) {
        for (BN_ULONG top_limb : {BN_ULONG{0}, BN_ULONG{1}, BN_ULONG{0xffffffffu}}) {
            Bn m[2] = {odd_modulus(rng, top, top_limb), odd_modulus(rng, top, 0)};
            Mont mont[2] = {Mont(BN_MONT_CTX_new()), Mont(BN_MONT_CTX_new())};
            Bn m1[2], all = from_words(std::vector<BN_ULONG>(static_cast<size_t>(top), 0xffffffffu));
            for (int h = 0; h < 2; ++h) {
                ASSERT_EQ(BN_MONT_CTX_setup(mont[h].get(), m[h].get(), ctx.get()), 1);
                m1[h].reset(BN_duplicate(m[h].get()));
                ASSERT_EQ(BN_decrement_by_word(m1[h].get(), 1), 1);
            }
            Bn zero = make(), one = make();
            ASSERT_EQ(BN_assign_word(one.get(), 1), 1);
            // {base 1, base 2, exponent limbs 1, exponent limbs 2}
            struct Case {
                const BIGNUM* a[2];
                int plimbs[2];
            };
            Bn r0 = random_below_words(rng, top), r1 = random_below_words(rng, top - 1);
            const Case cases[] = {
                {{r0.get(), r1.get()}, {top, top}},
                {{zero.get(), one.get()}, {top, top}},
                {{m1[0].get(), m[1].get()}, {top, top}},
                {{all.get(), m1[1].get()}, {1, 1}},
                {{r1.get(), r0.get()}, {top + 3, top + 3}},
                {{r0.get(), r1.get()}, {top, top - 1}},
            };
            for (const Case& c : cases) {
                Bn p[2] = {random_below_words(rng, c.plimbs[0]), random_below_words(rng, c.plimbs[1])};
                std::string want[2];
                for (int h = 0; h < 2; ++h) {
                    want[h] = exp_with(without_, c.a[h], p[h].get(), m[h].get(), ctx.get());
                    ASSERT_NE(want[h], "failed");
                }
                Bn out[2] = {Bn(BN_duplicate(c.a[0])), Bn(BN_duplicate(c.a[1]))};
                {
                    tamzel_test::CapWord w(with_);
                    ASSERT_EQ(BN_mod_exp_mont_consttime_pair(out[0].get(), out[0].get(), p[0].get(), m[0].get(),
                                                             mont[0].get(), out[1].get(), out[1].get(), p[1].get(),
                                                             m[1].get(), mont[1].get(), ctx.get()),
                              1);
                }
                const std::string where = "limbs " + std::to_string(top) + " top limb " + std::to_string(top_limb) +
                                          " exponent limbs " + std::to_string(c.plimbs[0]) + "/" +
                                          std::to_string(c.plimbs[1]);
                EXPECT_EQ(text(out[0].get()), want[0]) << where;
                EXPECT_EQ(text(out[1].get()), want[1]) << where;
                // The form itself takes exactly the sizes it names.
                Bn direct[2] = {make(), make()};
                const int took = bn_mod_exp_ifma_pair(direct[0].get(), c.a[0], p[0].get(), m[0].get(), mont[0].get(),
                                                      direct[1].get(), c.a[1], p[1].get(), m[1].get(),
                                                      mont[1].get(), ctx.get());
                if (top < 16 || top > 48 || c.plimbs[0] != c.plimbs[1] || c.a[0]->used > top) {
                    EXPECT_EQ(took, -1) << where;
                } else {
                    ASSERT_EQ(took, 1) << where;
                    EXPECT_EQ(text(direct[0].get()), want[0]) << where;
                    EXPECT_EQ(text(direct[1].get()), want[1]) << where;
                }
            }
        }
    }
}

// Moduli of unequal limb counts, and a first result over an operand of the
// second, take the single runs in turn: their results are those of two
// calls one after the other.
TEST_F(BnExpIfma, PairOfUnequalSizesOrSharedOperandsRunsInTurn) {
    std::mt19937 rng(47);
    Ctx ctx(BN_CTX_create());
    Bn m[2] = {odd_modulus(rng, 32, 0), odd_modulus(rng, 33, 0)};
    Mont mont[2] = {Mont(BN_MONT_CTX_new()), Mont(BN_MONT_CTX_new())};
    for (int h = 0; h < 2; ++h) ASSERT_EQ(BN_MONT_CTX_setup(mont[h].get(), m[h].get(), ctx.get()), 1);
    Bn a = random_below_words(rng, 31), p = random_below_words(rng, 32);
    Bn out[2] = {make(), make()};
    EXPECT_EQ(bn_mod_exp_ifma_pair(out[0].get(), a.get(), p.get(), m[0].get(), mont[0].get(), out[1].get(), a.get(),
                                   p.get(), m[1].get(), mont[1].get(), ctx.get()),
              -1);
    tamzel_test::CapWord w(with_);
    ASSERT_EQ(BN_mod_exp_mont_consttime_pair(out[0].get(), a.get(), p.get(), m[0].get(), mont[0].get(), out[1].get(),
                                             a.get(), p.get(), m[1].get(), mont[1].get(), ctx.get()),
              1);
    EXPECT_EQ(text(out[0].get()), exp_with(without_, a.get(), p.get(), m[0].get(), ctx.get()));
    EXPECT_EQ(text(out[1].get()), exp_with(without_, a.get(), p.get(), m[1].get(), ctx.get()));
    // Same sizes, the first result written over the second's base.
    Bn m2 = odd_modulus(rng, 32, 0);
    Mont mont2(BN_MONT_CTX_new());
    ASSERT_EQ(BN_MONT_CTX_setup(mont2.get(), m2.get(), ctx.get()), 1);
    Bn shared(BN_duplicate(a.get())), second = make();
    const std::string first = exp_with(without_, a.get(), p.get(), m[0].get(), ctx.get());
    Bn first_bn = from_hex(first.c_str());
    const std::string then = exp_with(without_, first_bn.get(), p.get(), m2.get(), ctx.get());
    ASSERT_EQ(BN_mod_exp_mont_consttime_pair(shared.get(), a.get(), p.get(), m[0].get(), mont[0].get(), second.get(),
                                             shared.get(), p.get(), m2.get(), mont2.get(), ctx.get()),
              1);
    EXPECT_EQ(text(shared.get()), first);
    EXPECT_EQ(text(second.get()), then);
}

// A number of 52-bit words as a big number.
Bn from_52_words(const std::vector<uint64_t>& w) {
    std::vector<BN_ULONG> limbs((w.size() * 52 + 31) / 32 + 1, 0);
    for (size_t k = 0; k < w.size(); ++k)
        for (int bit = 0; bit < 52; ++bit)
            if ((w[k] >> bit) & 1) {
                const size_t at = k * 52 + static_cast<size_t>(bit);
                limbs[at / 32] |= BN_ULONG{1} << (at % 32);
            }
    while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
    Bn r = from_words(limbs);
    if (limbs.size() == 1 && limbs[0] == 0) r->used = 0;
    return r;
}

// The 52-bit words of x (below 2^(52 words)).
std::vector<uint64_t> to_52_words(const BIGNUM* x, size_t words) {
    std::vector<uint64_t> w(words, 0);
    for (int i = 0; i < BN_bit_length(x); ++i)
        if (BN_test_bit(x, i)) w[static_cast<size_t>(i) / 52] |= uint64_t{1} << (i % 52);
    return w;
}

// The IFMA product itself at the edges of what it takes, for every vector
// count, alone and in pairs: moduli at -1 mod 2^52 with the largest top
// word it allows, a top word of 1 and all-ones words; operands 0, 1, M - 1,
// M, 2M - 1 (the largest), words of all ones or zeros and random ones below
// 2M, every one by every one. Each result is normalised, below 2M and
// agrees with a b 2^(-52 L) mod M; it may be written over an operand, and
// a pair gives the single runs' words.
TEST_F(BnExpIfma, ProductAtTheEdgesOfItsOperands) {
    std::mt19937_64 rng(52);
    Ctx ctx(BN_CTX_create());
    constexpr uint64_t kWord = (uint64_t{1} << 52) - 1;
    for (int limbs : {9, 11, 15, 16, 20, 21, 23, 24, 31, 32, 39, 40, 47, 48, 55, 61, 63}) {
        const size_t words = 8 * static_cast<size_t>(limbs / 8 + 1);
        for (int kind = 0; kind < 3; ++kind) {  // largest top word, top word 1, all ones below the top
            std::vector<uint64_t> mw(words, 0);
            for (int i = 0; i < limbs; ++i) mw[i] = kind == 2 ? kWord : rng() & kWord;
            mw[0] = kWord;
            mw[limbs - 1] = kind == 1 ? 1 : (uint64_t{1} << 50) - 1;
            Bn m = from_52_words(mw), m2 = make();
            ASSERT_EQ(BN_lshift(m2.get(), m.get(), 1), 1);
            std::vector<Bn> ops;
            for (int k = 0; k < 2; ++k) ops.push_back(make());
            ASSERT_EQ(BN_assign_word(ops[1].get(), 1), 1);
            for (int k = 0; k < 3; ++k) ops.emplace_back(BN_duplicate(k == 2 ? m2.get() : m.get()));
            ASSERT_EQ(BN_decrement_by_word(ops[2].get(), 1), 1);
            ASSERT_EQ(BN_decrement_by_word(ops[4].get(), 1), 1);
            for (int k = 0; k < 5; ++k) {
                std::vector<uint64_t> w(words, 0);
                for (int i = 0; i < limbs; ++i) w[i] = k < 2 ? (rng() & 1 ? kWord : 0) : rng() & kWord;
                Bn x = from_52_words(w);
                ASSERT_EQ(BN_mod_nonneg(x.get(), x.get(), m2.get(), ctx.get()), 1);
                ops.push_back(std::move(x));
            }
            std::vector<std::vector<uint64_t>> w52;
            for (const Bn& x : ops) w52.push_back(to_52_words(x.get(), words));
            const uint64_t* mm[2] = {mw.data(), mw.data()};
            for (size_t i = 0; i < ops.size(); ++i) {
                for (size_t j = 0; j < ops.size(); ++j) {
                    const std::string where = "limbs " + std::to_string(limbs) + " modulus " +
                                              std::to_string(kind) + " operands " + std::to_string(i) + " " +
                                              std::to_string(j);
                    std::vector<uint64_t> got(words, 7);
                    uint64_t* out[2] = {got.data()};
                    const uint64_t* x[2] = {w52[i].data()};
                    const uint64_t* y[2] = {w52[j].data()};
                    ASSERT_EQ(bn_ifma_montgomery_52(out, x, y, mm, 1, limbs), 1) << where;
                    for (size_t k = 0; k < words; ++k)
                        ASSERT_EQ(got[k] >> (k < static_cast<size_t>(limbs) ? 52 : 0), 0u) << where << " word " << k;
                    Bn r = from_52_words(got), lhs = make(), rhs = make();
                    EXPECT_LT(BN_compare(r.get(), m2.get()), 0) << where;
                    ASSERT_EQ(BN_lshift(lhs.get(), r.get(), 52 * limbs), 1);
                    ASSERT_EQ(BN_mod_nonneg(lhs.get(), lhs.get(), m.get(), ctx.get()), 1);
                    ASSERT_EQ(BN_mod_product(rhs.get(), ops[i].get(), ops[j].get(), m.get(), ctx.get()), 1);
                    ASSERT_EQ(text(lhs.get()), text(rhs.get())) << where;
                    // Over the first operand, and beside the swapped product in a pair.
                    std::vector<uint64_t> over = w52[i], second(words, 7);
                    out[0] = over.data();
                    x[0] = over.data();
                    ASSERT_EQ(bn_ifma_montgomery_52(out, x, y, mm, 1, limbs), 1) << where;
                    EXPECT_EQ(over, got) << where;
                    if (words > 32) continue;
                    std::vector<uint64_t> first(words, 7);
                    uint64_t* po[2] = {first.data(), second.data()};
                    const uint64_t* px[2] = {w52[i].data(), w52[j].data()};
                    const uint64_t* py[2] = {w52[j].data(), w52[j].data()};
                    ASSERT_EQ(bn_ifma_montgomery_52(po, px, py, mm, 2, limbs), 1) << where;
                    EXPECT_EQ(first, got) << where;
                    std::vector<uint64_t> alone(words, 7);
                    out[0] = alone.data();
                    x[0] = w52[j].data();
                    ASSERT_EQ(bn_ifma_montgomery_52(out, x, y, mm, 1, limbs), 1) << where;
                    EXPECT_EQ(second, alone) << where;
                }
            }
        }
    }
    // The sizes it declines.
    std::vector<uint64_t> w(64, 0);
    uint64_t* out[2] = {w.data(), w.data()};
    const uint64_t* x[2] = {w.data(), w.data()};
    for (int limbs : {0, 8, 64}) EXPECT_EQ(bn_ifma_montgomery_52(out, x, x, x, 1, limbs), -1) << limbs;
    EXPECT_EQ(bn_ifma_montgomery_52(out, x, x, x, 3, 20), -1);
    EXPECT_EQ(bn_ifma_montgomery_52(out, x, x, x, 2, 32), -1);
}

// A published answer: 2^(p - 1) = 1 mod p for the 1024-bit prime of RFC
// 2409's second Oakley group and the 2048-bit MODP prime of RFC 3526.
TEST_F(BnExpIfma, FermatOnPublishedPrimes) {
    const char* primes[] = {
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD"
        "3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F"
        "24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF",
        "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD"
        "3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F"
        "24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552"
        "BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF0"
        "6F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA051015728E5A8AACAA68FFFFFFFFFFFFFFFF",
    };
    Ctx ctx(BN_CTX_create());
    for (const char* hex : primes) {
        Bn m = from_hex(hex), p(BN_duplicate(m.get())), two = make();
        ASSERT_EQ(BN_decrement_by_word(p.get(), 1), 1);
        ASSERT_EQ(BN_assign_word(two.get(), 2), 1);
        EXPECT_EQ(exp_with(with_, two.get(), p.get(), m.get(), ctx.get()), "01");
    }
}

// The same for the exponentiation of exponents that are not secret.
std::string public_exp_with(uint32_t cap, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx) {
    tamzel_test::CapWord w(cap);
    Bn out = make();
    if (BN_mod_exp_mont(out.get(), a, p, m, ctx, nullptr) != 1) return "failed";
    return text(out.get());
}

// Every size the public form takes and some it declines, moduli with a full
// or nearly empty top limb, the exponents of RSA keys, one-limb, long and
// edge exponents, bases 0, 1, m - 1, random and at or above m.
TEST_F(BnExpIfma, PublicExponentsAgreeWithTheOtherForms) {
    std::mt19937 rng(45);
    Ctx ctx(BN_CTX_create());
    const int tops[] = {15, 16, 17, 24, 32, 33, 47, 48, 64, 65, 96, 97};
    for (int top : tops) {
        for (BN_ULONG top_limb : {BN_ULONG{0}, BN_ULONG{1}, BN_ULONG{0xffffffffu}}) {
            Bn m = odd_modulus(rng, top, top_limb);
            Bn m1(BN_duplicate(m.get()));
            ASSERT_EQ(BN_decrement_by_word(m1.get(), 1), 1);
            std::vector<Bn> exps;
            for (BN_ULONG e : {BN_ULONG{1}, BN_ULONG{2}, BN_ULONG{3}, BN_ULONG{65537}, BN_ULONG{0x80000000u}}) {
                exps.push_back(make());
                ASSERT_EQ(BN_assign_word(exps.back().get(), e), 1);
            }
            exps.push_back(random_below_words(rng, 1));
            exps.push_back(random_below_words(rng, top));
            exps.emplace_back(BN_duplicate(m1.get()));
            Bn zero = make(), one = make();
            ASSERT_EQ(BN_assign_word(one.get(), 1), 1);
            Bn below = random_below_words(rng, top - 1), wide = random_below_words(rng, top + 1);
            for (const BIGNUM* a : {zero.get(), one.get(), m1.get(), below.get(), wide.get(), m.get()}) {
                for (const Bn& p : exps) {
                    const std::string want = public_exp_with(without_, a, p.get(), m.get(), ctx.get());
                    ASSERT_NE(want, "failed");
                    EXPECT_EQ(public_exp_with(with_, a, p.get(), m.get(), ctx.get()), want)
                        << "limbs " << top << " top limb " << top_limb;
                }
            }
            // The form itself: its sizes, a base below m, a positive exponent.
            Mont mont(BN_MONT_CTX_new());
            ASSERT_EQ(BN_MONT_CTX_setup(mont.get(), m.get(), ctx.get()), 1);
            Bn out = make();
            const bool sized = top >= 16 && top <= 96;
            EXPECT_EQ(bn_mod_exp_ifma_public(out.get(), below.get(), exps[3].get(), m.get(), mont.get(), ctx.get()),
                      sized ? 1 : -1)
                << "limbs " << top;
            if (sized) {
                EXPECT_EQ(text(out.get()), public_exp_with(without_, below.get(), exps[3].get(), m.get(), ctx.get()));
            }
            EXPECT_EQ(bn_mod_exp_ifma_public(out.get(), m.get(), exps[3].get(), m.get(), mont.get(), ctx.get()), -1);
            EXPECT_EQ(bn_mod_exp_ifma_public(out.get(), below.get(), zero.get(), m.get(), mont.get(), ctx.get()), -1);
        }
    }
}

// The result written over the base, the exponent or the modulus.
TEST_F(BnExpIfma, PublicExponentResultOverAnOperand) {
    std::mt19937 rng(8);
    Ctx ctx(BN_CTX_create());
    tamzel_test::CapWord w(with_);
    Bn m = odd_modulus(rng, 64, 0), a = random_below_words(rng, 63), e = make();
    ASSERT_EQ(BN_assign_word(e.get(), 65537), 1);
    const std::string want = public_exp_with(without_, a.get(), e.get(), m.get(), ctx.get());
    Bn r(BN_duplicate(a.get()));
    ASSERT_EQ(BN_mod_exp_mont(r.get(), r.get(), e.get(), m.get(), ctx.get(), nullptr), 1);
    EXPECT_EQ(text(r.get()), want);
    r.reset(BN_duplicate(e.get()));
    ASSERT_EQ(BN_mod_exp_mont(r.get(), a.get(), r.get(), m.get(), ctx.get(), nullptr), 1);
    EXPECT_EQ(text(r.get()), want);
    r.reset(BN_duplicate(m.get()));
    ASSERT_EQ(BN_mod_exp_mont(r.get(), a.get(), e.get(), r.get(), ctx.get(), nullptr), 1);
    EXPECT_EQ(text(r.get()), want);
}

#endif

}  // namespace
