// k^-1 mod n, the ECDSA s and wide reductions at fixed width: the NIST
// curves' own forms (Montgomery groups; every form the processor runs) and
// the generic ones (simple-method groups) against the big-number oracle, on
// edge scalars and a few drawn ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/ec_key_impl.h"
#include "support/x86_forms.h"
#include "tests/ec_key/ec_key_util.h"

using namespace ec_key_test;

namespace {

// The scalars: 1, 2, n - 1, n - 2, 2^(bits - 1) and three drawn below n.
std::vector<Bn> scalars(const BIGNUM* n) {
    std::vector<Bn> v;
    for (BN_ULONG w : {1u, 2u}) {
        Bn a = make();
        EXPECT_TRUE(BN_assign_word(a.get(), w));
        v.push_back(std::move(a));
    }
    for (BN_ULONG w : {1u, 2u}) {
        Bn a(BN_duplicate(n));
        EXPECT_TRUE(BN_decrement_by_word(a.get(), w));
        v.push_back(std::move(a));
    }
    Bn top = make();
    EXPECT_TRUE(BN_assign_word(top.get(), 1) && BN_lshift(top.get(), top.get(), BN_bit_length(n) - 1));
    v.push_back(std::move(top));
    for (int i = 0; i < 3; ++i) {
        Bn a = make();
        EXPECT_TRUE(BN_public_rand_below(a.get(), n));
        if (BN_equals_zero(a.get())) BN_assign_word(a.get(), 3);
        v.push_back(std::move(a));
    }
    return v;
}

class OrderArith : public ::testing::TestWithParam<const char*> {};

// The capability words of the fixed-width forms this processor runs.
std::vector<uint32_t> forms() { return tamzel_test::runnable({0, VARNEL_X86_ADX}); }

void inverse_and_s(const char* curve) {
    Ctx ctx(BN_CTX_create());
    for (const EC_ARITH_METHOD* meth : {EC_ARITH_prime_mont(), EC_ARITH_prime_simple()}) {
        Group g = curve_group(meth, curve, ctx.get());
        ASSERT_TRUE(g);
        EXPECT_EQ(tamzel::ec::fixed_curve(g.get()).has_value(), meth == EC_ARITH_prime_mont()) << curve;
        const BIGNUM* n = EC_GROUP_peek_order(g.get());
        const std::vector<Bn> ks = scalars(n);
        for (size_t i = 0; i < ks.size(); ++i) {
            const BIGNUM* k = ks[i].get();
            Bn inv = make(), want = make();
            ASSERT_TRUE(tamzel::ec::order_inverse_ct(g.get(), inv.get(), k, ctx.get()));
            ASSERT_TRUE(BN_mod_inverse(want.get(), k, n, ctx.get()));
            bn_trim_top(inv.get());
            EXPECT_EQ(bn_test::text(inv.get()), bn_test::text(want.get())) << curve << " k " << i;
            // s = k^-1 (m + r d) with r, d, m taken from the other scalars.
            const BIGNUM* r = ks[(i + 1) % ks.size()].get();
            const BIGNUM* d = ks[(i + 3) % ks.size()].get();
            const BIGNUM* m = ks[(i + 5) % ks.size()].get();
            Bn s = make(), t = make();
            ASSERT_TRUE(tamzel::ec::ecdsa_s(g.get(), s.get(), r, d, m, inv.get(), ctx.get()));
            ASSERT_TRUE(BN_mod_product(t.get(), r, d, n, ctx.get()) && BN_mod_sum(t.get(), t.get(), m, n, ctx.get()) &&
                        BN_mod_product(t.get(), t.get(), want.get(), n, ctx.get()));
            bn_trim_top(s.get());
            EXPECT_EQ(bn_test::text(s.get()), bn_test::text(t.get())) << curve << " k " << i;
        }
        // 0 has no inverse: the fixed form gives 0 (and s = 0, which signing draws again).
        Bn zero = make(), inv = make();
        if (meth == EC_ARITH_prime_mont()) {
            ASSERT_TRUE(tamzel::ec::order_inverse_ct(g.get(), inv.get(), zero.get(), ctx.get()));
            bn_trim_top(inv.get());
            EXPECT_TRUE(BN_equals_zero(inv.get()));
        }
    }
}

// Hash outputs wider than n reduced at fixed width against BN_mod: all
// ones, n and n - 1 in either half, and drawn values.
void wide_reduction(const char* curve) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), curve, ctx.get());
    ASSERT_TRUE(g);
    const auto c = tamzel::ec::fixed_curve(g.get());
    ASSERT_TRUE(c.has_value());
    const size_t len = tamzel::ec::fixed::field_bytes(*c);
    const BIGNUM* n = EC_GROUP_peek_order(g.get());
    Bytes nb(len), nm1(len);
    Bn t(BN_duplicate(n));
    ASSERT_EQ(BN_to_bytes_be_padded(n, nb.data(), static_cast<int>(len)), static_cast<int>(len));
    ASSERT_TRUE(BN_decrement_by_word(t.get(), 1));
    ASSERT_EQ(BN_to_bytes_be_padded(t.get(), nm1.data(), static_cast<int>(len)), static_cast<int>(len));
    std::vector<Bytes> inputs = {Bytes(2 * len, 0xFF), cat({nb, nm1}), cat({nm1, nb}), cat({Bytes(len, 0), nb}),
                                 Bytes(2 * len, 0)};
    for (int i = 0; i < 4; ++i) {
        Bn r = make();
        ASSERT_TRUE(BN_public_rand(r.get(), static_cast<int>(16 * len), 0, 0));
        Bytes b(2 * len);
        ASSERT_EQ(BN_to_bytes_be_padded(r.get(), b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
        inputs.push_back(b);
    }
    for (const Bytes& in : inputs) {
        Bytes got(len);
        ASSERT_TRUE(tamzel::ec::fixed::order_reduce_wide(*c, in, got.data()));
        Bn x(BN_from_bytes_be(in.data(), static_cast<int>(in.size()), nullptr)), want = make();
        ASSERT_TRUE(BN_mod_nonneg(want.get(), x.get(), n, ctx.get()));
        Bn have(BN_from_bytes_be(got.data(), static_cast<int>(len), nullptr));
        EXPECT_EQ(bn_test::text(have.get()), bn_test::text(want.get())) << curve << " " << tamzel_test::to_hex(in);
    }
}

TEST_P(OrderArith, InverseAndSignatureValueMatchTheOracle) {
    for (uint32_t form : forms()) {
        tamzel_test::CapWord cap(form);
        inverse_and_s(GetParam());
    }
}

TEST_P(OrderArith, WideReductionMatchesTheOracle) {
    for (uint32_t form : forms()) {
        tamzel_test::CapWord cap(form);
        wide_reduction(GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(NistCurves, OrderArith, ::testing::Values("P-256", "P-384", "P-521"));

}  // namespace
