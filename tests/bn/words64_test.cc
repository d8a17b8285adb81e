// Products, squares, divisions and Montgomery set-ups against the table
// computed with Python integers (tests/bn/gen_words64_vectors.py), on every
// form this processor runs (the 64-bit word loops with MULX/ADX, the 32-bit
// limbs without), with the fixed-top limb counts equal across forms, results
// written over operands, and random operands where the forms must agree.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bn_test_util.h"
#include "internal/bn_x86.h"
#include "support/vectors.h"
#include "support/x86_forms.h"

using namespace bn_test;
using tamzel_test::CapWord;

namespace {

const std::vector<tamzel_test::VectorCase>& table() {
    static const auto cases = tamzel_test::load_vectors("bn/words64.txt");
    return cases;
}

// The words to run: the 32-bit forms, and the 64-bit loops where the
// processor has MULX/ADX.
std::vector<uint32_t> words() {
    return tamzel_test::runnable({VARNEL_PPC_FPU, VARNEL_PPC_FPU | VARNEL_X86_ADX});
}

class Words64 : public ::testing::Test {
protected:
    template <class F>
    void each(const std::string& section, F f) {
        for (uint32_t w : words()) {
            CapWord word(w);
            SCOPED_TRACE("word " + std::to_string(w));
            each_case(table(), "words64.txt", section, f);
        }
    }
    Ctx ctx{BN_CTX_create()};
};

TEST_F(Words64, Products) {
    each("mul", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), b = from_hex(c.str("B")), r = make();
        ASSERT_EQ(BN_multiply(r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("P"));
        ASSERT_EQ(bn_multiply_fixed_top(r.get(), a.get(), b.get(), ctx.get()), 1);
        EXPECT_EQ(r->used, a->used + b->used);
        ASSERT_EQ(BN_multiply(a.get(), a.get(), b.get(), ctx.get()), 1);  // r = a
        EXPECT_EQ(text(a.get()), c.str("P"));
    });
}

TEST_F(Words64, Squares) {
    each("sqr", [&](const tamzel_test::VectorCase& c) {
        Bn a = from_hex(c.str("A")), r = make();
        ASSERT_EQ(BN_square(r.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("S"));
        ASSERT_EQ(bn_square_fixed_top(r.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(r->used, 2 * a->used);
        ASSERT_EQ(BN_square(a.get(), a.get(), ctx.get()), 1);
        EXPECT_EQ(text(a.get()), c.str("S"));
    });
}

TEST_F(Words64, Divisions) {
    each("div", [&](const tamzel_test::VectorCase& c) {
        Bn n = from_hex(c.str("N")), d = from_hex(c.str("D")), q = make(), r = make();
        ASSERT_EQ(BN_div(q.get(), r.get(), n.get(), d.get(), ctx.get()), 1);
        EXPECT_EQ(text(q.get()), c.str("Q"));
        EXPECT_EQ(text(r.get()), c.str("R"));
        // The fixed-top counts: num + 1 - div limbs of quotient (at least
        // one), div limbs of remainder.
        ASSERT_EQ(bn_divide_fixed_top(q.get(), r.get(), n.get(), d.get(), ctx.get()), 1);
        EXPECT_EQ(q->used, std::max(n->used + 1 - d->used, 1));
        EXPECT_EQ(r->used, d->used);
        EXPECT_EQ(text_untrimmed(r.get()), c.str("R"));
        // Quotient over the numerator, remainder over the divisor.
        Bn x = from_hex(c.str("N")), y = from_hex(c.str("D"));
        ASSERT_EQ(BN_div(x.get(), y.get(), x.get(), y.get(), ctx.get()), 1);
        EXPECT_EQ(text(x.get()), c.str("Q"));
        EXPECT_EQ(text(y.get()), c.str("R"));
        // Remainder alone, over the numerator.
        Bn z = from_hex(c.str("N"));
        ASSERT_EQ(BN_div(nullptr, z.get(), z.get(), d.get(), ctx.get()), 1);
        EXPECT_EQ(text(z.get()), c.str("R"));
    });
}

// Signs follow truncating division on both forms.
TEST_F(Words64, DivisionSigns) {
    for (uint32_t w : words()) {
        CapWord word(w);
        struct Case {
            const char *n, *d, *q, *r;
        };
        for (const Case& k : {Case{"-123456789ABCDEF0123", "FEDCBA987", "-1249249249", "-098230ABA4"},
                              Case{"123456789ABCDEF0123", "-FEDCBA987", "-1249249249", "098230ABA4"},
                              Case{"-123456789ABCDEF0123", "-FEDCBA987", "1249249249", "-098230ABA4"}}) {
            Bn n = from_hex(k.n), d = from_hex(k.d), q = make(), r = make();
            ASSERT_EQ(BN_div(q.get(), r.get(), n.get(), d.get(), ctx.get()), 1);
            EXPECT_EQ(text(q.get()), k.q) << w;
            EXPECT_EQ(text(r.get()), k.r) << w;
        }
    }
}

TEST_F(Words64, MontgomerySetup) {
    each("mont", [&](const tamzel_test::VectorCase& c) {
        Bn n = from_hex(c.str("N"));
        BN_MONT_CTX* m = BN_MONT_CTX_new();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(BN_MONT_CTX_setup(m, n.get(), ctx.get()), 1);
        Bn n0 = from_words({m->n0_words[0], m->n0_words[1]});
        bn_trim_top(n0.get());
        EXPECT_EQ(text(n0.get()), c.str("N0"));
        Bn rr = make();
        ASSERT_EQ(BN_assign(rr.get(), &m->r_squared), rr.get());
        bn_trim_top(rr.get());  // kept at the modulus's limb count
        EXPECT_EQ(text(rr.get()), c.str("RR"));
        EXPECT_EQ(m->r_squared.used, n->used);
        BN_MONT_CTX_destroy(m);
    });
}

// a widened to limbs limbs, as the fixed-top forms keep it.
Bn widened(const std::string& hex, int limbs) {
    Bn a = from_hex(hex);
    EXPECT_NE(bn_ensure_words(a.get(), limbs), nullptr);
    for (int i = a->used; i < limbs; ++i) a->limbs[i] = 0;
    a->used = limbs;
    return a;
}

// Montgomery products and squares on operands of the modulus's limb count
// (the word routines) and trimmed (the general product and reduction),
// with the result over one or both operands; both capability words give
// the table's numbers.
TEST_F(Words64, MontgomeryProducts) {
    each("montmul", [&](const tamzel_test::VectorCase& c) {
        Bn n = from_hex(c.str("N"));
        BN_MONT_CTX* m = BN_MONT_CTX_new();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(BN_MONT_CTX_setup(m, n.get(), ctx.get()), 1);
        const int limbs = n->used;
        Bn a = widened(c.str("A"), limbs), b = widened(c.str("B"), limbs), r = make();
        ASSERT_EQ(bn_mont_multiply_fixed_top(r.get(), a.get(), b.get(), m, ctx.get()), 1);
        EXPECT_EQ(r->used, limbs);
        EXPECT_EQ(text(bn_trim_top(r.get())), c.str("P"));
        ASSERT_EQ(bn_mont_multiply_fixed_top(r.get(), a.get(), a.get(), m, ctx.get()), 1);
        EXPECT_EQ(text(bn_trim_top(r.get())), c.str("S"));
        Bn x = widened(c.str("A"), limbs);
        ASSERT_EQ(bn_mont_multiply_fixed_top(x.get(), x.get(), x.get(), m, ctx.get()), 1);
        EXPECT_EQ(text(bn_trim_top(x.get())), c.str("S")) << "over both operands";
        x = widened(c.str("A"), limbs);
        ASSERT_EQ(bn_mont_multiply_fixed_top(x.get(), b.get(), x.get(), m, ctx.get()), 1);
        EXPECT_EQ(text(bn_trim_top(x.get())), c.str("P")) << "over one operand";
        Bn ta = from_hex(c.str("A")), tb = from_hex(c.str("B"));
        ASSERT_EQ(BN_mont_multiply(r.get(), ta.get(), tb.get(), m, ctx.get()), 1);
        EXPECT_EQ(text(r.get()), c.str("P")) << "trimmed operands";
        // The reduction alone of the plain product.
        Bn t = make();
        ASSERT_EQ(BN_multiply(t.get(), ta.get(), tb.get(), ctx.get()), 1);
        ASSERT_EQ(bn_mont_reduce(r.get(), t.get(), m), 1);
        EXPECT_EQ(r->used, limbs);
        EXPECT_EQ(text(bn_trim_top(r.get())), c.str("P")) << "reduction";
        ASSERT_EQ(BN_multiply(t.get(), ta.get(), tb.get(), ctx.get()), 1);
        ASSERT_EQ(bn_mont_reduce(t.get(), t.get(), m), 1);
        EXPECT_EQ(text(bn_trim_top(t.get())), c.str("P")) << "reduction over its input";
        BN_MONT_CTX_destroy(m);
    });
}

#if TAMZEL_X86

// Random lengths and operands: the 64-bit loops and the 32-bit forms give
// the same numbers and the same fixed-top limb counts.
TEST_F(Words64, FormsAgreeOnRandomOperands) {
    if (!tamzel_test::processor_has(VARNEL_X86_ADX)) GTEST_SKIP() << "no MULX/ADX";
    std::mt19937 rng(54);
    auto number = [&](int n) {
        std::vector<BN_ULONG> w(static_cast<size_t>(n));
        for (auto& x : w) x = rng() % 4 == 0 ? 0xFFFFFFFFu : rng();
        if (n) w.back() |= 1u << (rng() % 32);
        return from_words(w);
    };
    for (int run = 0; run < 200; ++run) {
        const int na = 1 + static_cast<int>(rng() % 80), nb = 1 + static_cast<int>(rng() % 80);
        Bn a = number(na), b = number(nb);
        std::string got[4], want[4];
        int used[2][4];
        for (int f = 0; f < 2; ++f) {
            CapWord word(f ? VARNEL_PPC_FPU | VARNEL_X86_ADX : VARNEL_PPC_FPU);
            Bn p = make(), s = make(), q = make(), r = make();
            ASSERT_EQ(bn_multiply_fixed_top(p.get(), a.get(), b.get(), ctx.get()), 1);
            ASSERT_EQ(bn_square_fixed_top(s.get(), a.get(), ctx.get()), 1);
            ASSERT_EQ(bn_divide_fixed_top(q.get(), r.get(), a.get(), b.get(), ctx.get()), 1);
            std::string* out = f ? got : want;
            out[0] = text_untrimmed(p.get());
            out[1] = text_untrimmed(s.get());
            out[2] = text_untrimmed(q.get());
            out[3] = text_untrimmed(r.get());
            used[f][0] = p->used, used[f][1] = s->used, used[f][2] = q->used, used[f][3] = r->used;
        }
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(got[k], want[k]) << "limbs " << na << " " << nb << " result " << k;
            EXPECT_EQ(used[1][k], used[0][k]) << "limbs " << na << " " << nb << " result " << k;
        }
    }
}

// The sizes the loops leave to the 32-bit forms.
TEST_F(Words64, DeclinedSizes) {
    std::vector<BN_ULONG> a(257, 1), r(2 * 257 + 2), q(600), d(265, 1);
    EXPECT_EQ(bn_mul_words_x86(r.data(), a.data(), 257, a.data(), 1), 0);
    EXPECT_EQ(bn_mul_words_x86(r.data(), a.data(), 0, a.data(), 1), 0);
    EXPECT_EQ(bn_sqr_words_x86(r.data(), a.data(), 257), 0);
    EXPECT_EQ(bn_sqr_words_x86(r.data(), a.data(), 0), 0);
    std::vector<BN_ULONG> n(529, 1);
    EXPECT_EQ(bn_div_words_x86(q.data(), 300, nullptr, n.data(), 529, d.data(), 2), 0);
    EXPECT_EQ(bn_div_words_x86(q.data(), 300, nullptr, n.data(), 300, d.data(), 265), 0);
    EXPECT_EQ(bn_div_words_x86(q.data(), 300, nullptr, n.data(), 300, d.data(), 0), 0);
}

#endif

}  // namespace
