// The fixed-width curve forms (NIST curves and SM2), each form the processor has running
// the same tables: the Python oracle's k G, k P and a G + b P on edge and
// random scalars, the CAVP key pairs (d -> Q), and products checked
// against each other through scalar arithmetic modulo n.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/bn/bn_test_util.h"
#include "tests/ec_fixed/ec_fixed_util.h"
#include "tests/ec_fixed/oracle_vectors.h"
#include "support/vectors.h"
#include "support/x86_forms.h"

using namespace ec_fixed_test;
namespace fixed = tamzel::ec::fixed;

namespace {

constexpr Curve kCurves[] = {Curve::P256, Curve::P384, Curve::P521, Curve::SM2};
constexpr Curve kNistCurves[] = {Curve::P256, Curve::P384, Curve::P521};

class FixedCurve : public FormTest {};

std::string bn_fixed_hex(Curve c, const BIGNUM* a) {
    Bytes b(field_bytes(c));
    EXPECT_EQ(BN_to_bytes_be_padded(a, b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
    return tamzel_test::to_hex(b);
}

Affine base(Curve c, const Bytes& k) {
    Affine r{};
    EXPECT_TRUE(fixed::mul_base(c, k, &r));
    return r;
}

TEST_P(FixedCurve, OracleTable) {
    for (const OracleRow& row : kOracle) {
        const Curve c = row.curve;
        SCOPED_TRACE(std::string(curve_name(c)) + " k " + row.k + " b " + row.b);
        ASSERT_TRUE(fixed::available(c));
        const Bytes k = fixed_bytes(c, row.k);
        Affine r{};
        r.infinity = false;
        switch (row.op) {
            case Op::kBase: ASSERT_TRUE(fixed::mul_base(c, k, &r)); break;
            case Op::kPoint: ASSERT_TRUE(fixed::mul_point(c, k, affine(c, row.px, row.py), &r)); break;
            case Op::kDouble:
                ASSERT_TRUE(fixed::mul_double(c, k, fixed_bytes(c, row.b), affine(c, row.px, row.py), &r));
                break;
        }
        EXPECT_EQ(text(c, r), text(c, row.rx, row.ry));
    }
}

// FIPS 186-2 ECDSA key pairs: Q = d G, by both the base and the point path.
TEST_P(FixedCurve, CavpKeyPairs) {
    const std::string file = "nist-ecdsa-186-2/KeyPair.rsp";
    const auto table = tamzel_test::load_vectors(file);
    const Affine g[] = {base(Curve::P256, fixed_bytes(Curve::P256, "01")),
                        base(Curve::P384, fixed_bytes(Curve::P384, "01")),
                        base(Curve::P521, fixed_bytes(Curve::P521, "01"))};
    for (Curve c : kNistCurves) {
        bn_test::each_case(table, file, curve_name(c), [&](const tamzel_test::VectorCase& v) {
            const Bytes d = fixed_bytes(c, v.str("d"));
            const std::string want = text(c, v.str("Qx"), v.str("Qy"));
            EXPECT_EQ(text(c, base(c, d)), want);
            Affine q{};
            ASSERT_TRUE(fixed::mul_point(c, d, g[static_cast<int>(c)], &q));
            EXPECT_EQ(text(c, q), want);
        });
    }
}

// For random t, k, a, b and Q = t G: k Q = (k t) G and a G + b Q = (a + b t) G.
TEST_P(FixedCurve, ProductsAgreeModuloTheOrder) {
    std::mt19937 rng(650);
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    for (Curve c : kCurves) {
        bn_test::Bn n = bn_test::from_hex(order_hex(c));
        auto random_scalar = [&] {
            Bytes b(field_bytes(c));
            for (auto& x : b) x = static_cast<uint8_t>(rng());
            bn_test::Bn v(BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr)), r = bn_test::make();
            EXPECT_EQ(BN_mod_nonneg(r.get(), v.get(), n.get(), ctx.get()), 1);
            return r;
        };
        for (int run = 0; run < 4; ++run) {
            bn_test::Bn t = random_scalar(), k = random_scalar(), a = random_scalar(), b = random_scalar();
            const Affine q = base(c, fixed_bytes(c, bn_fixed_hex(c, t.get())));
            SCOPED_TRACE("t " + bn_fixed_hex(c, t.get()) + " k " + bn_fixed_hex(c, k.get()) + " q " + text(c, q));
            bn_test::Bn kt = bn_test::make(), bt = bn_test::make(), sum = bn_test::make();
            ASSERT_EQ(BN_mod_product(kt.get(), k.get(), t.get(), n.get(), ctx.get()), 1);
            ASSERT_EQ(BN_mod_product(bt.get(), b.get(), t.get(), n.get(), ctx.get()), 1);
            ASSERT_EQ(BN_mod_sum(sum.get(), a.get(), bt.get(), n.get(), ctx.get()), 1);
            Affine r{};
            ASSERT_TRUE(fixed::mul_point(c, fixed_bytes(c, bn_fixed_hex(c, k.get())), q, &r));
            EXPECT_EQ(text(c, r), text(c, base(c, fixed_bytes(c, bn_fixed_hex(c, kt.get())))));
            ASSERT_TRUE(fixed::mul_double(c, fixed_bytes(c, bn_fixed_hex(c, a.get())),
                                          fixed_bytes(c, bn_fixed_hex(c, b.get())), q, &r));
            EXPECT_EQ(text(c, r), text(c, base(c, fixed_bytes(c, bn_fixed_hex(c, sum.get())))));
        }
    }
}

// Small odd a reach each constant odd multiple of G in a G + b P as one
// digit (P-256's table holds G, 3G, .., 511G, the others' G, .., 63G): a G
// must agree with the comb's.
TEST_P(FixedCurve, EveryOddMultipleOfTheGenerator) {
    for (Curve c : kCurves) {
        SCOPED_TRACE(curve_name(c));
        const Affine g = base(c, fixed_bytes(c, "01"));
        const Bytes zero = fixed_bytes(c, "00");
        char hex[16];
        for (int a = 1; a < (c == Curve::P256 ? 512 : 64); a += 2) {
            std::snprintf(hex, sizeof hex, "%X", a);
            SCOPED_TRACE(hex);
            const Bytes k = fixed_bytes(c, hex);
            Affine r{};
            ASSERT_TRUE(fixed::mul_double(c, k, zero, g, &r));
            EXPECT_EQ(text(c, r), text(c, base(c, k)));
        }
    }
}

// Small b reach each odd multiple of P in a G + b P as one digit (the
// table's entries, p to 15p, and their negatives), alone and beside a
// digit of a; P = G, -G and 2G make the sums meet +-P (doublings and
// infinity on the way). a G + b P must agree with (a + b t) G for P = t G.
TEST_P(FixedCurve, EveryOddMultipleOfThePoint) {
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    for (Curve c : kCurves) {
        SCOPED_TRACE(curve_name(c));
        bn_test::Bn n = bn_test::from_hex(order_hex(c));
        std::vector<bn_test::Bn> points;
        for (const char* h : {"0C0FFEE5", "01", "02"}) points.push_back(bn_test::from_hex(h));
        points.emplace_back(BN_duplicate(n.get()));
        BN_decrement_by_word(points.back().get(), 1);
        for (const bn_test::Bn& point : points) {
            const BIGNUM* t = point.get();
            const Affine q = base(c, fixed_bytes(c, bn_fixed_hex(c, t)));
            for (BN_ULONG a : {0, 1, 5, 31}) {
                for (BN_ULONG b = 0; b <= 34; ++b) {
                    bn_test::Bn want = bn_test::make(), bn = bn_test::make(), an = bn_test::make();
                    BN_assign_word(bn.get(), b);
                    BN_assign_word(an.get(), a);
                    ASSERT_EQ(BN_mod_product(want.get(), bn.get(), t, n.get(), ctx.get()), 1);
                    ASSERT_EQ(BN_mod_sum(want.get(), want.get(), an.get(), n.get(), ctx.get()), 1);
                    // b P alone, and -b P as n - b.
                    Bytes nb(field_bytes(c));
                    bn_test::Bn neg = bn_test::make();
                    ASSERT_EQ(BN_difference(neg.get(), n.get(), bn.get()), 1);
                    ASSERT_EQ(BN_to_bytes_be_padded(neg.get(), nb.data(), static_cast<int>(nb.size())),
                              static_cast<int>(nb.size()));
                    SCOPED_TRACE("t " + bn_fixed_hex(c, t) + " a " + std::to_string(a) + " b " + std::to_string(b));
                    Affine r{};
                    ASSERT_TRUE(fixed::mul_double(c, fixed_bytes(c, bn_fixed_hex(c, an.get())),
                                                  fixed_bytes(c, bn_fixed_hex(c, bn.get())), q, &r));
                    EXPECT_EQ(text(c, r), text(c, base(c, fixed_bytes(c, bn_fixed_hex(c, want.get())))));
                    if (b == 0) continue;
                    bn_test::Bn negwant = bn_test::make();
                    ASSERT_EQ(BN_mod_product(negwant.get(), neg.get(), t, n.get(), ctx.get()), 1);
                    ASSERT_EQ(BN_mod_sum(negwant.get(), negwant.get(), an.get(), n.get(), ctx.get()), 1);
                    ASSERT_TRUE(fixed::mul_double(c, fixed_bytes(c, bn_fixed_hex(c, an.get())), nb, q, &r));
                    EXPECT_EQ(text(c, r), text(c, base(c, fixed_bytes(c, bn_fixed_hex(c, negwant.get())))));
                }
            }
        }
    }
}

// Scalars whose bit patterns steer the digit recoding of a G + b P: runs
// of ones and zeros across 64-bit word edges (a carry that rides a whole
// word, or out of the top), the top bit alone, alternating bits (the
// densest digits), a lone low bit. Taken as they are, at or above n
// too: a G + b P must agree with ((a + b t) mod n) G for P = t G.
TEST_P(FixedCurve, DoubleProductOverBitPatterns) {
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    for (Curve c : kCurves) {
        SCOPED_TRACE(curve_name(c));
        const size_t len = field_bytes(c);
        bn_test::Bn n = bn_test::from_hex(order_hex(c));
        // Ones from bit lo up to (not including) hi, within the scalar.
        auto ones = [&](int lo, int hi) {
            Bytes b(len, 0);
            for (int i = lo; i < hi && i < static_cast<int>(8 * len); ++i) b[len - 1 - i / 8] |= static_cast<uint8_t>(1 << (i % 8));
            return b;
        };
        std::vector<Bytes> patterns = {ones(0, 0), ones(0, 1), ones(0, 8 * static_cast<int>(len)),
                                       ones(8 * static_cast<int>(len) - 1, 8 * static_cast<int>(len)),
                                       ones(60, 130), ones(63, 64), ones(64, 128), ones(1, 64), ones(5, 200),
                                       Bytes(len, 0x55), Bytes(len, 0xAA), Bytes(len, 0x0F), Bytes(len, 0xF0)};
        const bn_test::Bn t = bn_test::from_hex("7A3C91E5D0442B6F");
        const Affine q = base(c, fixed_bytes(c, bn_fixed_hex(c, t.get())));
        for (const Bytes& a : patterns) {
            for (const Bytes& b : patterns) {
                SCOPED_TRACE("a " + tamzel_test::to_hex(a) + " b " + tamzel_test::to_hex(b));
                bn_test::Bn an(BN_from_bytes_be(a.data(), static_cast<int>(len), nullptr));
                bn_test::Bn bv(BN_from_bytes_be(b.data(), static_cast<int>(len), nullptr));
                bn_test::Bn want = bn_test::make();
                ASSERT_EQ(BN_mod_nonneg(an.get(), an.get(), n.get(), ctx.get()), 1);
                ASSERT_EQ(BN_mod_product(want.get(), bv.get(), t.get(), n.get(), ctx.get()), 1);
                ASSERT_EQ(BN_mod_sum(want.get(), want.get(), an.get(), n.get(), ctx.get()), 1);
                Affine r{};
                ASSERT_TRUE(fixed::mul_double(c, a, b, q, &r));
                EXPECT_EQ(text(c, r), text(c, base(c, fixed_bytes(c, bn_fixed_hex(c, want.get())))));
            }
        }
    }
}

// Infinity in gives infinity out; coordinates at or above p and scalars
// of another length are refused.
TEST_P(FixedCurve, EdgeInputs) {
    for (Curve c : kCurves) {
        SCOPED_TRACE(curve_name(c));
        const size_t len = field_bytes(c);
        const Bytes k = fixed_bytes(c, "0123456789ABCDEF");
        Affine inf{};
        inf.infinity = true;
        Affine r{};
        ASSERT_TRUE(fixed::mul_point(c, k, inf, &r));
        EXPECT_TRUE(r.infinity);
        const Affine g = base(c, fixed_bytes(c, "01"));
        ASSERT_TRUE(fixed::mul_double(c, k, k, inf, &r));
        EXPECT_EQ(text(c, r), text(c, base(c, k)));

        Affine bad = g;
        std::memset(bad.x, 0xff, len);  // above p
        if (c == Curve::P521) bad.x[0] = 0x01;  // exactly p
        EXPECT_FALSE(fixed::mul_point(c, k, bad, &r));
        EXPECT_FALSE(fixed::mul_double(c, k, k, bad, &r));
        bad = g;
        std::memset(bad.y, 0xff, len);
        EXPECT_FALSE(fixed::mul_point(c, k, bad, &r));
        bad = g;
        bad.y[len - 1] ^= 1;  // off the curve
        EXPECT_FALSE(fixed::mul_point(c, k, bad, &r));
        EXPECT_FALSE(fixed::mul_double(c, k, k, bad, &r));

        const Bytes shorter(len - 1, 1), longer(len + 1, 1);
        EXPECT_FALSE(fixed::mul_base(c, shorter, &r));
        EXPECT_FALSE(fixed::mul_base(c, longer, &r));
        EXPECT_FALSE(fixed::mul_point(c, shorter, g, &r));
        EXPECT_FALSE(fixed::mul_double(c, k, longer, g, &r));
        EXPECT_FALSE(fixed::mul_base(c, k, nullptr));
    }
}

// P-521 scalars take 66 bytes, so k may pass n many times over. With
// k = 32 (n - 18) the sum before k's second-lowest 5-bit digit (-9) is
// (n - 9) P = -9 P, and adding -9 P is a doubling; k = 32 n meets +9 P there
// (infinity). k P must agree with k G, whose comb takes complete additions.
TEST_P(FixedCurve, P521ScalarsThatWrapPastTheOrder) {
    const Curve c = Curve::P521;
    const size_t len = field_bytes(c);
    const Affine g = base(c, fixed_bytes(c, "01"));
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    for (BN_ULONG sub : {18, 0}) {
        bn_test::Bn k = bn_test::from_hex(order_hex(c));
        BN_decrement_by_word(k.get(), sub);
        BN_lshift(k.get(), k.get(), 5);
        Bytes kb(len);
        ASSERT_EQ(BN_to_bytes_be_padded(k.get(), kb.data(), static_cast<int>(len)), static_cast<int>(len));
        SCOPED_TRACE(tamzel_test::to_hex(kb));
        Affine r{};
        ASSERT_TRUE(fixed::mul_point(c, kb, g, &r));
        EXPECT_EQ(text(c, r), text(c, base(c, kb)));
        if (sub == 0) {
            EXPECT_TRUE(r.infinity);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FixedCurve, ::testing::ValuesIn(kForms), form_name);

}  // namespace
