// The x86-64 Montgomery word routine against the portable four-limb one:
// random sizes and operands, squares, operands at N - 1, and the sizes it
// declines; the AVX2 power gather for every window and index.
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
    for (int num : {0, 2, 3, 6, 10, 132}) EXPECT_EQ(bn_mont_words_x86(w.data(), w.data(), w.data(), w.data(), n0, num), 0);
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

#endif

}  // namespace
