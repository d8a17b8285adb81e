// The fixed-width GF(2^m) words of the ladder against the big-number
// polynomial arithmetic: products, squares and inverses on the trinomial
// and pentanomial fields of the named curves, in the portable form and
// with PCLMULQDQ where the processor has it.
#include <gtest/gtest.h>

#include <random>

#include "internal/ec2_field.h"
#include "internal/x86cap.h"
#include "tests/ec_gf2m/gf2m_util.h"

using namespace gf2m_test;
using namespace tamzel::ec::gf2;

namespace {

// Bit m is read as well as the m bits of a reduced element, so a result left at degree m turns up
// as a mismatch instead of being dropped.
Bn to_bn(const Field& f, const uint64_t* a) {
    Bn r = make();
    for (int i = f.m; i >= 0; --i)
        if ((a[i / 64] >> (i % 64)) & 1) BN_enable_bit(r.get(), i);
    return r;
}

void from_bn(uint64_t* r, const BIGNUM* a) {
    for (int i = 0; i < kMaxWords; ++i) r[i] = 0;
    for (int i = 0; i < BN_bit_length(a); ++i)
        if (BN_test_bit(a, i)) r[i / 64] |= uint64_t{1} << (i % 64);
}

void check_field(const std::vector<int32_t>& exps, uint32_t cap) {
    SCOPED_TRACE("m = " + std::to_string(exps[0]) + (cap ? " pclmul" : " portable"));
    // field_setup gets the exponents in descending order with -1 after the last: {113, 9, 0}
    // becomes 113, 9, 0, -1, and a pentanomial puts the -1 in e[5].
    int32_t e[6] = {0, 0, 0, 0, 0, -1};
    for (size_t i = 0; i < exps.size(); ++i) e[i] = exps[i];
    if (exps.size() < 6) e[exps.size()] = -1;
    Field f;
    ASSERT_TRUE(field_setup(&f, e, cap));
    Ctx ctx(BN_CTX_create());
    Bn poly = make();
    for (int32_t x : exps) ASSERT_TRUE(BN_enable_bit(poly.get(), x));
    // Seeding with the degree gives the portable and the PCLMULQDQ runs the same operands and
    // makes a failure repeatable.
    std::mt19937_64 rng(static_cast<uint64_t>(exps[0]));
    auto random_fe = [&](uint64_t* r) {
        for (int i = 0; i < kMaxWords; ++i) r[i] = i < f.words ? rng() : 0;
        // Clears the bits from m upwards: for m = 233 the top word keeps 233 % 64 = 41 bits. With
        // m = 128 the remainder is 0 and the mask would wipe the whole word, hence the condition.
        if (f.m % 64) r[f.words - 1] &= (uint64_t{1} << (f.m % 64)) - 1;
    };
    Fe all{}, one{1}, zero{};
    // Sets bits 0 to m - 1, the reduced element with the most terms, which gives the reduction the
    // most to fold.
    for (int i = 0; i < f.m; ++i) all[i / 64] |= uint64_t{1} << (i % 64);
    for (int round = 0; round < 40; ++round) {
        Fe a, b, r;
        random_fe(a);
        random_fe(b);
        // The first three rounds force edge operands: a all ones, b all ones, then b = 1, where
        // the product must be a itself.
        if (round == 0) fe_copy(f, a, all);
        if (round == 1) fe_copy(f, b, all);
        if (round == 2) fe_copy(f, b, one);
        Bn ab = to_bn(f, a), bb = to_bn(f, b), want = make();
        ASSERT_TRUE(BN_GF2m_mod_mul(want.get(), ab.get(), bb.get(), poly.get(), ctx.get()));
        fe_mul(f, r, a, b);
        EXPECT_EQ(bn_test::text(to_bn(f, r).get()), bn_test::text(want.get())) << "product, round " << round;
        ASSERT_TRUE(BN_GF2m_mod_sqr(want.get(), ab.get(), poly.get(), ctx.get()));
        fe_sqr(f, r, a);
        EXPECT_EQ(bn_test::text(to_bn(f, r).get()), bn_test::text(want.get())) << "square, round " << round;
        if (round < 4) {
            fe_inv(f, r, a);
            // The inverse is judged by a * a^-1 = 1, which needs no big-number inverse; the
            // product is also written over one of its inputs.
            fe_mul(f, r, r, a);
            EXPECT_TRUE(BN_equals_one(to_bn(f, r).get())) << "inverse, round " << round;
        }
    }
    Fe r;
    // Zero has no inverse; the routine is expected to return zero for it.
    fe_inv(f, r, zero);
    EXPECT_NE(fe_is_zero(f, r), 0u);
    // Products of reduced inputs stay reduced, in place too.
    Fe a;
    from_bn(a, to_bn(f, all).get());
    fe_mul(f, a, a, a);
    // A reduced element has degree at most m - 1, so its bit length is at most m.
    EXPECT_LE(BN_bit_length(to_bn(f, a).get()), f.m);
}

const std::vector<std::vector<int32_t>> kFields = {
    {113, 9, 0}, {163, 7, 6, 3, 0}, {233, 74, 0}, {283, 12, 7, 5, 0}, {409, 87, 0}, {571, 10, 5, 2, 0},
    {304, 11, 2, 1, 0}, {359, 68, 0}, {431, 120, 0}, {155, 62, 0}, {128, 7, 2, 1, 0}};

TEST(BinaryField, PortableFormMatchesTheBigNumbers) {
    for (const auto& e : kFields) check_field(e, 0);
}

TEST(BinaryField, CarrylessFormMatchesTheBigNumbers) {
    if (!(varl_x86cap_probe() & VARNEL_X86_PCLMUL)) GTEST_SKIP() << "no PCLMULQDQ on this processor";
    for (const auto& e : kFields) check_field(e, VARNEL_X86_PCLMUL);
}

}  // namespace
