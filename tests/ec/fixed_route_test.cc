// The route to the fixed-width NIST forms: which groups qualify, and the
// constant-time reduction of scalars into [0, n) it hands them, against the
// generic division on the edge scalars.
#include <gtest/gtest.h>

#include "internal/ec_fixed.h"
#include "internal/ec_impl.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

// The form is 1, 2 or 3 for P-256, P-384 and P-521 and 0 for the generic code. The curve alone
// does not decide it: P-256 under the simple method gives 0.
TEST(EcFixedRoute, WhichGroupsQualify) {
    Ctx ctx(BN_CTX_create());
    struct Row {
        const char* label;
        const EC_ARITH_METHOD* (*meth)();
        int form;
    };
    const Row rows[] = {
        {"P-256", EC_ARITH_prime_mont, 1},   {"P-256", EC_ARITH_prime_nist, 1}, {"P-384", EC_ARITH_prime_mont, 2},
        {"P-521", EC_ARITH_prime_nist, 3},   {"P-521", EC_ARITH_prime_mont, 3}, {"P-256", EC_ARITH_prime_simple, 0},
        {"P-224", EC_ARITH_prime_mont, 0},   {"secp256k1", EC_ARITH_prime_mont, 0},
    };
    for (const Row& r : rows) {
        Group g = curve_group(r.meth(), r.label, ctx.get());
        ASSERT_TRUE(g);
        EXPECT_EQ(g->fixed_form, r.form) << r.label;
        // The form is settled at set-up, so a duplicate has to carry it along; otherwise the copy
        // would take another route than its source.
        Group d(EC_GROUP_duplicate(g.get()));
        EXPECT_EQ(d->fixed_form, r.form) << r.label;
    }
    // Another generator, another b or an unknown cofactor: the generic code.
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    // 2G lies on the curve and has the same odd order n as G, so the generator is the one thing
    // that changes in this group.
    Point g2(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_dbl(g.get(), g2.get(), EC_GROUP_peek_generator(g.get()), nullptr));
    Bn n(BN_duplicate(EC_GROUP_peek_order(g.get())));
    ERR_empty_queue();
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), g2.get(), n.get(), BN_const_one()));
    EXPECT_EQ(g->fixed_form, 0);
    // Losing the form is not an error: the call succeeds and must leave nothing in the queue,
    // which was emptied just before it.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    const auto& row = curve_row("P-256");
    Group h = raw_group(EC_ARITH_prime_mont(), row.str("P"), row.str("A"), row.str("B"), row.str("Gx"),
                        row.str("Gy"), row.str("Order"), "01", ctx.get());
    // The form must be 1 first, or the 0 below would prove nothing. The group's own generator and
    // order then go back in, leaving the cofactor of 4 as the sole difference.
    ASSERT_EQ(h->fixed_form, 1);
    Bn four = from_hex("04");
    ASSERT_TRUE(EC_GROUP_set_generator(h.get(), EC_GROUP_peek_generator(h.get()), n.get(), four.get()));
    EXPECT_EQ(h->fixed_form, 0);
}

// k mod n as bytes on the edge scalars: 0, 1, n - 1, n, n + 1, 2n - 1,
// negatives, above n h and far above.
TEST(EcFixedRoute, ScalarReduction) {
    Ctx ctx(BN_CTX_create());
    for (const char* label : {"P-256", "P-384", "P-521"}) {
        Bn n = from_hex(curve_row(label).str("Order"));
        // Rounds up to whole bytes: for P-521, (521 + 7) / 8 = 66.
        const size_t len = (static_cast<size_t>(BN_bit_length(n.get())) + 7) / 8;
        std::vector<Bn> ks;
        for (long d : {0L, 1L}) {
            ks.push_back(from_hex(d ? "01" : "00"));
        }
        for (long d : {-1L, 0L, 1L}) {
            Bn k(BN_duplicate(n.get()));
            ASSERT_TRUE(d < 0 ? BN_decrement_by_word(k.get(), 1) : BN_increment_by_word(k.get(), static_cast<BN_ULONG>(d)));
            ks.push_back(std::move(k));
        }
        Bn two_n = make(), big = make(), huge = make();
        ASSERT_TRUE(BN_lshift(two_n.get(), n.get(), 1) && BN_decrement_by_word(two_n.get(), 1));
        ks.push_back(std::move(two_n));
        // n 2^40 + 977 has the remainder 977, so a wrong reduction is easy to see in the failure
        // text.
        ASSERT_TRUE(BN_lshift(big.get(), n.get(), 40) && BN_increment_by_word(big.get(), 977));
        ks.push_back(std::move(big));
        // Bit 32 * 45 + 3 = 1443 makes a scalar more than twice as long as the 521-bit order.
        ASSERT_TRUE(BN_enable_bit(huge.get(), 32 * 45 + 3) && BN_increment_by_word(huge.get(), 5));
        ks.push_back(std::move(huge));
        const size_t positives = ks.size();
        // The bound is taken before the loop because push_back grows ks; with ks.size() the
        // negatives would be negated in turn without end. Index 0 holds zero, which has no
        // distinct negative, so the 8 scalars become 15.
        for (size_t i = 1; i < positives; ++i) {
            Bn neg(BN_duplicate(ks[i].get()));
            BN_set_sign(neg.get(), 1);
            ks.push_back(std::move(neg));
        }
        for (const Bn& k : ks) {
            Bn want = make();
            // The expected value is the non-negative remainder, so k = -1 must give n - 1 and k =
            // -n must give 0.
            ASSERT_TRUE(BN_mod_nonneg(want.get(), k.get(), n.get(), ctx.get()));
            // The output starts as 0xEE so that a byte left unwritten shows up. For k = 1 the
            // answer is len - 1 zero bytes followed by 01.
            tamzel_test::Bytes want_bytes(len), got(len, 0xEE);
            ASSERT_EQ(BN_to_bytes_be_padded(want.get(), want_bytes.data(), static_cast<int>(len)), static_cast<int>(len));
            ASSERT_TRUE(tamzel::ec::reduce_scalar_ct(k.get(), n.get(), got.data(), len, ctx.get()));
            EXPECT_EQ(got, want_bytes) << label << " k=" << bn_test::text(k.get());
        }
    }
}

}  // namespace
