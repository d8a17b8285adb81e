// Signed-window digits of scalars and the direct limb accessors.
#include <gtest/gtest.h>

#include <random>

#include "bn_test_util.h"
#include "internal/mem.h"

using namespace bn_test;

namespace {

// Copies the digits, least significant first, and frees the library's array, so callers own just
// the vector. An empty result means failure: even zero yields one digit, {0}.
std::vector<int> wnaf(const BIGNUM* k, int w) {
    size_t len = 0;
    signed char* d = bn_compute_wNAF(k, w, &len);
    if (d == nullptr) return {};
    std::vector<int> out(d, d + len);
    VARL_free(d);
    return out;
}

// Each row can be checked by weighting digit i with 2^i: {-1, 0, 0, 1} is -1 + 8 = 7, and {3, 0,
// 0, 1} is 3 + 8 = 11. The row for 3 keeps {1, 1} rather than the longer {-1, 0, 1}, which the
// looser spacing of the top digit permits.
TEST(BnWnaf, KnownDigits) {
    struct {
        const char* k;
        int w;
        std::vector<int> digits;
    } const rows[] = {
        {"0", 1, {0}},  {"0", 7, {0}},          {"07", 1, {-1, 0, 0, 1}}, {"05", 2, {1, 0, 1}},
        {"03", 1, {1, 1}}, {"-07", 1, {1, 0, 0, -1}}, {"0B", 2, {3, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        Bn k = from_hex(row.k);
        EXPECT_EQ(wnaf(k.get(), row.w), row.digits) << row.k << " w=" << row.w;
    }
}

// Widths 1 to 7 are valid. Digits stay below 2^w in size, so w = 7 reaches 127, the largest value
// a signed char can surely hold.
TEST(BnWnaf, WindowOutOfRange) {
    Bn k = from_hex("07");
    size_t len = 99;
    EXPECT_EQ(bn_compute_wNAF(k.get(), 0, &len), nullptr);
    EXPECT_EQ(bn_compute_wNAF(k.get(), 8, &len), nullptr);
}

// Digits sum back to the scalar, are odd and below 2^w, are spaced by at
// least w zeros except the top one, and number at most bit length + 1.
TEST(BnWnaf, RandomScalarsSatisfyTheForm) {
    Ctx ctx(BN_CTX_create());
    std::mt19937 rng(5);
    for (int w = 1; w <= 7; ++w) {
        for (int round = 0; round < 40; ++round) {
            std::vector<BN_ULONG> limbs(1 + rng() % 9);
            for (auto& v : limbs) v = static_cast<BN_ULONG>(rng());
            Bn k = from_words(limbs);
            // A random top limb may be zero, so the used count is brought down before the bit
            // length is relied on.
            bn_trim_top(k.get());
            if (round % 2) BN_set_sign(k.get(), 1);
            std::vector<int> d = wnaf(k.get(), w);
            ASSERT_FALSE(d.empty());
            EXPECT_LE(d.size(), static_cast<size_t>(BN_bit_length(k.get())) + 1);
            Bn sum = make(), term = make();
            int last = -1, prev = -1;
            // Runs from the top digit down, doubling before the zero check so that zero digits
            // still count as places. For {-1, 0, 0, 1} the sum goes 1, 2, 4, then 8 - 1 = 7.
            for (size_t j = d.size(); j-- > 0;) {
                ASSERT_TRUE(BN_lshift(sum.get(), sum.get(), 1));
                if (d[j] == 0) continue;
                EXPECT_TRUE(d[j] & 1);
                EXPECT_LT(std::abs(d[j]), 1 << w);
                ASSERT_TRUE(BN_assign_word(term.get(), static_cast<BN_ULONG>(std::abs(d[j]))));
                BN_set_sign(term.get(), d[j] < 0);
                ASSERT_TRUE(BN_sum(sum.get(), sum.get(), term.get()));
                // prev is the index of the non-zero digit above this one, and last the one above
                // that. While last is still -1 the gap is measured from the top digit, where a
                // distance of w is enough; later gaps need w + 1, that is w zeros between.
                if (prev >= 0) {
                    EXPECT_GE(prev - static_cast<int>(j), last < 0 ? w : w + 1) << "w=" << w;
                }
                last = prev;
                prev = static_cast<int>(j);
            }
            EXPECT_EQ(text(sum.get()), text(k.get())) << "w=" << w;
        }
    }
}

TEST(BnLimbHelpers, CopyOutBorrowAndSet) {
    Bn a = from_hex("0102030405060708090A");
    BN_ULONG out[4] = {9, 9, 9, 9};
    // The value is 10 bytes long and fills three limbs, so room for two is refused and out keeps
    // its 9s. Larger room is padded with zeros.
    EXPECT_EQ(bn_copy_limbs_out(out, a.get(), 2), 0);
    EXPECT_EQ(out[0], 9u);
    ASSERT_EQ(bn_copy_limbs_out(out, a.get(), 3), 1);
    EXPECT_EQ(out[0], 0x0708090Au);
    EXPECT_EQ(out[2], 0x0102u);
    ASSERT_EQ(bn_copy_limbs_out(out, a.get(), 4), 1);
    EXPECT_EQ(out[3], 0u);
    BIGNUM empty = {};
    ASSERT_EQ(bn_copy_limbs_out(out, &empty, 4), 1);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0u);

    BN_ULONG words[4] = {5, 6, 0, 0};
    BIGNUM b = {};
    // b points straight at words without copying, so the array must outlive it. The two zero limbs
    // at the top count as allocated but not as used.
    bn_borrow_limbs(&b, words, 4);
    EXPECT_EQ(bn_used_words(&b), 2);
    EXPECT_EQ(bn_allocated_words(&b), 4);
    EXPECT_EQ(bn_limb_array(&b), words);
    EXPECT_TRUE(b.flags & BN_FLAG_STATIC_LIMBS);

    const BN_ULONG src[3] = {1, 2, 0};
    ASSERT_EQ(bn_set_words(a.get(), src, 3), 1);
    EXPECT_EQ(text(a.get()), "0200000001");
    // The three-limb source ended in zero, leaving two limbs in use, so index 2 is allocated
    // storage outside the value.
    a->limbs[2] = 77;  // stale limb above the used count
    bn_zero_above_top(a.get());
    EXPECT_EQ(a->limbs[2], 0u);
}

}  // namespace
