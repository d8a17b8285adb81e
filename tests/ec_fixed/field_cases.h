// The field operations of one fixed-width form against big-number
// arithmetic modulo p (and the inverses modulo n), on values where carries run the whole width (p - 1,
// limbs of all ones, powers of two) and on random ones. The including file
// defines the form's macros (as the library's form files do) first.
#ifndef TAMZEL_TESTS_EC_FIXED_FIELD_CASES_H
#define TAMZEL_TESTS_EC_FIXED_FIELD_CASES_H

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal/ecp_fixed_field.h"
#include "tests/bn/bn_test_util.h"
#include "tests/ec_fixed/ec_fixed_util.h"
#include "tests/ec_fixed/field_edge_vectors.h"

// Internal linkage: each form's file has its own instances.
namespace ec_fixed_test::fields {
namespace {

using namespace tamzel::ec::fixed;

// Bytes of the curve's length holding v mod p.
Bytes reduced(Curve c, const BIGNUM* v, const BIGNUM* p, BN_CTX* ctx) {
    bn_test::Bn r = bn_test::make();
    EXPECT_EQ(BN_mod_nonneg(r.get(), v, p, ctx), 1);
    Bytes b(field_bytes(c));
    EXPECT_EQ(BN_to_bytes_be_padded(r.get(), b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
    return b;
}

bn_test::Bn number(const Bytes& b) {
    return bn_test::Bn(BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr));
}

// The field's modulus, big-endian, from its limbs.
template <class F>
Bytes modulus_bytes() {
    Bytes b(F::kBytes);
    for (size_t i = 0; i < F::kBytes; ++i) {
        const size_t bit = 8 * (F::kBytes - 1 - i);
        b[i] = static_cast<uint8_t>(F::kP.v[bit / kLimbBits] >> (bit % kLimbBits));
    }
    return b;
}

// Products and squares called from code built for the form's processor:
// the P-256 ones are inlined into their callers.
template <class F>
struct Ops {
    using Fe = typename F::Fe;
    TAMZEL_EC_FN static void mul(Fe& r, const Fe& a, const Fe& b) { F::mul(r, a, b); }
    TAMZEL_EC_FN static void sqr(Fe& r, const Fe& a) { F::sqr(r, a); }
};

template <Curve C>
void check_curve(uint32_t seed) {
    using F = Field<C>;
    constexpr size_t kLen = F::kBytes;
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    const Bytes pb = modulus_bytes<F>();
    bn_test::Bn p = number(pb);
    // The values: small ones, p - 1, p - 2, (p - 1) / 2, all ones (mod p),
    // powers of two across limb edges, then random ones.
    std::vector<Bytes> values;
    auto add_value = [&](const BIGNUM* v) { values.push_back(reduced(C, v, p.get(), ctx.get())); };
    for (const char* h : {"00", "01", "02", "03"}) add_value(bn_test::from_hex(h).get());
    for (int d : {1, 2}) {
        bn_test::Bn v(BN_duplicate(p.get()));
        BN_decrement_by_word(v.get(), static_cast<BN_ULONG>(d));
        add_value(v.get());
    }
    {
        bn_test::Bn v = bn_test::make();
        BN_rshift(v.get(), p.get(), 1);
        add_value(v.get());
        add_value(number(Bytes(kLen, 0xff)).get());
    }
    for (int bit : {31, 32, 63, 64, 127, 128, 191, 192, 224, 255, 256, 383, 384, 520}) {
        if (static_cast<size_t>(bit) >= 8 * kLen) continue;
        bn_test::Bn v = bn_test::make();
        BN_assign_word(v.get(), 1);
        BN_lshift(v.get(), v.get(), bit);
        add_value(v.get());
        BN_decrement_by_word(v.get(), 1);
        add_value(v.get());
    }
    std::mt19937 rng(seed);
    for (int i = 0; i < 12; ++i) {
        Bytes b(kLen);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        add_value(number(b).get());
    }

    auto fe = [](const Bytes& b) {
        typename F::Fe r;
        EXPECT_NE(F::from_bytes(r, b.data()), Limb{0}) << "below p";
        return r;
    };
    auto out = [](const typename F::Fe& a) {
        Bytes b(kLen);
        F::to_bytes(b.data(), a);
        return tamzel_test::to_hex(b);
    };
    auto want = [&](auto op, const Bytes& x, const Bytes& y) {
        bn_test::Bn r = bn_test::make(), a = number(x), b = number(y);
        EXPECT_EQ(op(r.get(), a.get(), b.get()), 1);
        return tamzel_test::to_hex(reduced(C, r.get(), p.get(), ctx.get()));
    };
    BN_CTX* cx = ctx.get();
    const BIGNUM* pp = p.get();
    for (size_t i = 0; i < values.size(); ++i) {
        const auto a = fe(values[i]);
        typename F::Fe r;
        Ops<F>::sqr(r, a);
        EXPECT_EQ(out(r), want([&](BIGNUM* o, const BIGNUM* x, const BIGNUM*) { return BN_mod_product(o, x, x, pp, cx); },
                               values[i], values[i]))
            << "square of " << tamzel_test::to_hex(values[i]);
        F::inv(r, a);
        bn_test::Bn ai = number(values[i]);
        std::string inverse = tamzel_test::to_hex(Bytes(kLen, 0));
        if (!BN_equals_zero(ai.get())) {
            bn_test::Bn v(BN_mod_inverse(nullptr, ai.get(), pp, cx));
            inverse = tamzel_test::to_hex(reduced(C, v.get(), pp, cx));
        }
        EXPECT_EQ(out(r), inverse) << "inverse of " << tamzel_test::to_hex(values[i]);
        for (size_t j = 0; j < values.size(); j += 3) {
            const auto b = fe(values[j]);
            SCOPED_TRACE(tamzel_test::to_hex(values[i]) + " " + tamzel_test::to_hex(values[j]));
            Ops<F>::mul(r, a, b);
            EXPECT_EQ(out(r), want([&](BIGNUM* o, const BIGNUM* x, const BIGNUM* y) { return BN_mod_product(o, x, y, pp, cx); },
                                   values[i], values[j]));
            F::add(r, a, b);
            EXPECT_EQ(out(r), want([&](BIGNUM* o, const BIGNUM* x, const BIGNUM* y) { return BN_mod_sum(o, x, y, pp, cx); },
                                   values[i], values[j]));
            F::sub(r, a, b);
            EXPECT_EQ(out(r),
                      want([&](BIGNUM* o, const BIGNUM* x, const BIGNUM* y) { return BN_mod_difference(o, x, y, pp, cx); },
                           values[i], values[j]));
        }
    }
    // Many random squares and products: some carries need particular limbs.
    for (int i = 0; i < 400; ++i) {
        Bytes x(kLen), y(kLen);
        for (auto& v : x) v = static_cast<uint8_t>(rng());
        for (auto& v : y) v = static_cast<uint8_t>(rng());
        x = reduced(C, number(x).get(), pp, cx);
        y = reduced(C, number(y).get(), pp, cx);
        const auto a = fe(x), b = fe(y);
        typename F::Fe r;
        Ops<F>::sqr(r, a);
        ASSERT_EQ(out(r), want([&](BIGNUM* o, const BIGNUM* u, const BIGNUM*) { return BN_mod_product(o, u, u, pp, cx); }, x, x));
        Ops<F>::mul(r, a, b);
        ASSERT_EQ(out(r), want([&](BIGNUM* o, const BIGNUM* u, const BIGNUM* v) { return BN_mod_product(o, u, v, pp, cx); }, x, y));
    }
    // p and above are refused on the way in.
    typename F::Fe r;
    EXPECT_EQ(F::from_bytes(r, pb.data()), Limb{0});
    EXPECT_EQ(F::from_bytes(r, Bytes(kLen, 0xff).data()), Limb{0});
}

// Inverses modulo p and modulo n against big numbers on edge values (0, 1,
// 2, m - 1, m - 2, (m + 1) / 2, powers of two and their neighbours, all
// ones mod m, long runs of ones) and random ones, by the constant-time
// inversion and the one for public values; where both are built, divsteps
// and Fermat agree.
template <Curve C, bool Order>
void check_inverse(uint32_t seed) {
    using F = Field<C, Order>;
    constexpr size_t kLen = F::kBytes;
    bn_test::Ctx ctx(BN_CTX_new_ex(nullptr));
    bn_test::Bn m = number(modulus_bytes<F>());
    std::vector<bn_test::Bn> values;
    for (BN_ULONG w : {0, 1, 2, 3}) {
        values.push_back(bn_test::make());
        BN_assign_word(values.back().get(), w);
    }
    for (BN_ULONG d : {1, 2}) {
        values.emplace_back(BN_duplicate(m.get()));
        BN_decrement_by_word(values.back().get(), d);
    }
    values.emplace_back(BN_duplicate(m.get()));
    BN_increment_by_word(values.back().get(), 1);
    BN_rshift(values.back().get(), values.back().get(), 1);
    for (int bit : {61, 62, 63, 64, 124, 128, 186, 255, 256, 310, 383, 434, 520}) {
        if (static_cast<size_t>(bit) >= 8 * kLen) continue;
        values.push_back(bn_test::make());
        BN_assign_word(values.back().get(), 1);
        BN_lshift(values.back().get(), values.back().get(), bit);
        values.emplace_back(BN_duplicate(values.back().get()));
        BN_decrement_by_word(values.back().get(), 1);
    }
    values.push_back(number(Bytes(kLen, 0xff)));
    Bytes runs(kLen, 0);
    for (size_t i = 0; i < kLen / 2; ++i) runs[i] = 0xff;
    values.push_back(number(runs));
    std::mt19937 rng(seed);
    for (int i = 0; i < 40; ++i) {
        Bytes b(kLen);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        values.push_back(number(b));
    }
    for (const auto& v : values) {
        const Bytes x = reduced(C, v.get(), m.get(), ctx.get());
        SCOPED_TRACE(tamzel_test::to_hex(x));
        typename F::Fe a, r;
        ASSERT_NE(F::from_bytes(a, x.data()), Limb{0});
        F::inv(r, a);
        Bytes got(kLen);
        F::to_bytes(got.data(), r);
        bn_test::Bn xv = number(x);
        Bytes want(kLen, 0);
        if (!BN_equals_zero(xv.get())) {
            bn_test::Bn w(BN_mod_inverse(nullptr, xv.get(), m.get(), ctx.get()));
            want = reduced(C, w.get(), m.get(), ctx.get());
        }
        EXPECT_EQ(tamzel_test::to_hex(got), tamzel_test::to_hex(want));
        typename F::Fe pub;
        F::inv_public(pub, a);
        F::to_bytes(got.data(), pub);
        EXPECT_EQ(tamzel_test::to_hex(got), tamzel_test::to_hex(want)) << "public";
#if defined(__SIZEOF_INT128__)
        typename F::Fe s;
        F::inv_fermat(s, a);
        F::to_bytes(got.data(), s);
        EXPECT_EQ(tamzel_test::to_hex(got), tamzel_test::to_hex(want)) << "Fermat";
#endif
    }
}

// The internal values of the edge table (the Python oracle's, Montgomery
// residues), compared limb for limb: a result must be fully reduced, not
// only equal modulo p.
// A row's value (big-endian hex) as the field's limbs, and limbs as text.
template <class F>
typename F::Fe edge_value(const char* text) {
    const Bytes b = tamzel_test::hex(text);
    EXPECT_EQ(b.size(), F::kBytes);
    uint64_t w[F::K.words] = {};
    for (size_t i = 0; i < b.size(); ++i) {
        const size_t bit = 8 * (b.size() - 1 - i);
        w[bit / 64] |= uint64_t{b[i]} << (bit % 64);
    }
    typename F::Fe r;
    for (int i = 0; i < F::N; ++i) r.v[i] = limb_of(w, i);
    return r;
}
template <class F>
std::string edge_words(const typename F::Fe& a) {
    std::ostringstream o;
    o << std::hex;
    for (int i = F::N - 1; i >= 0; --i) o << static_cast<unsigned long long>(a.v[i]) << ' ';
    return o.str();
}

template <Curve C>
void check_edge_rows() {
    using F = Field<C>;
    using Fe = typename F::Fe;
    auto value = [](const char* text) { return edge_value<F>(text); };
    auto words = [](const Fe& a) { return edge_words<F>(a); };
    for (const FieldEdgeRow& row : kFieldEdges) {
        if (row.curve != C) continue;
        SCOPED_TRACE(std::string(curve_name(C)) + " " + row.op + " " + row.a + " " + row.b + ": " + row.why);
        const Fe a = value(row.a), b = value(row.b), want = value(row.r);
        Fe r;
        switch (row.op) {
            case '*': Ops<F>::mul(r, a, b); break;
            case 's': Ops<F>::sqr(r, a); break;
            case '+': F::add(r, a, b); break;
            case 'h': F::add_half(r, a); break;
            default: F::sub(r, a, b); break;
        }
        EXPECT_EQ(words(r), words(want));
        // In place, as the formulas call them.
        Fe x = a;
        switch (row.op) {
            case '*': Ops<F>::mul(x, x, b); break;
            case 's': Ops<F>::sqr(x, x); break;
            case '+': F::add(x, x, b); break;
            case 'h': F::add_half(x, x); break;
            default: F::sub(x, x, b); break;
        }
        EXPECT_EQ(words(x), words(want)) << "in place";
    }
}

// The fused differences a b - c and a^2 - c, out of place and with the
// result over each operand in turn.
template <Curve C>
void check_sub_edge_rows() {
    using F = Field<C>;
    using Fe = typename F::Fe;
    for (const FieldSubEdgeRow& row : kFieldSubEdges) {
        if (row.curve != C) continue;
        SCOPED_TRACE(std::string(curve_name(C)) + " " + row.op + " " + row.a + " " + row.b + " " + row.c + ": " +
                     row.why);
        const Fe a = edge_value<F>(row.a), b = edge_value<F>(row.b), c = edge_value<F>(row.c);
        const std::string want = edge_words<F>(edge_value<F>(row.r));
        auto run = [&row](Fe& r, const Fe& x, const Fe& y, const Fe& z) TAMZEL_EC_FN {
            if (row.op == 'q')
                F::sqr_sub(r, x, z);
            else
                F::mul_sub(r, x, y, z);
        };
        Fe r;
        run(r, a, b, c);
        EXPECT_EQ(edge_words<F>(r), want);
        Fe x = a;
        run(x, x, row.op == 'q' ? x : b, c);
        EXPECT_EQ(edge_words<F>(x), want) << "over a";
        x = c;
        run(x, a, b, x);
        EXPECT_EQ(edge_words<F>(x), want) << "over c";
    }
}

void check_edges() {
    check_edge_rows<Curve::P256>();
    check_edge_rows<Curve::P384>();
    check_sub_edge_rows<Curve::P256>();
    check_sub_edge_rows<Curve::P384>();
}

void check_all() {
    check_curve<Curve::P256>(1);
    check_curve<Curve::P384>(2);
    check_curve<Curve::P521>(3);
    check_inverse<Curve::P256, false>(4);
    check_inverse<Curve::P384, false>(5);
    check_inverse<Curve::P521, false>(6);
    check_inverse<Curve::P256, true>(7);
    check_inverse<Curve::P384, true>(8);
    check_inverse<Curve::P521, true>(9);
    check_curve<Curve::SM2>(10);
    check_inverse<Curve::SM2, false>(11);
    check_inverse<Curve::SM2, true>(12);
}

}  // namespace
}  // namespace ec_fixed_test::fields

#endif
