// The lazily reduced P-256 field of the MULX form (public values: the
// verification's chain) against the canonical field, on operands anywhere
// below 2^256: values at and above p, near 2^256 - p and 2^256, limbs of
// all ones, powers of two and random ones, including those that take the
// rare second corrections (a product's c above its high half plus p, a sum
// at or above 2^256 + p, a difference below -p). Then the doubling runs,
// the public additions (a zero coordinate given as p, equal and opposite
// operands in other forms) and the whole a G + b P chain in both fields.
// tools/ec/check_lazy_p256.py works out the bounds these rest on.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "internal/ecp_fixed_macros_x86.h"
#include "internal/ecp_fixed_point.h"
#include "support/x86_forms.h"

namespace {

using namespace tamzel::ec::fixed;
using F = Field<Curve::P256>;
using L = F::Lazy;
using G = Group<Curve::P256>;
using Fe = F::Fe;
using Jac = G::Jac;

// Limb arithmetic on raw 256-bit values (no reduction).
Fe raw_add(const Fe& a, const Fe& b) {
    Fe r;
    unsigned __int128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += static_cast<unsigned __int128>(a.v[i]) + b.v[i];
        r.v[i] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    return r;
}
Fe raw_sub(const Fe& a, const Fe& b) {
    Fe r;
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t d = a.v[i] - b.v[i] - borrow;
        borrow = (a.v[i] < b.v[i]) || (a.v[i] == b.v[i] && borrow) ? 1 : 0;
        r.v[i] = d;
    }
    return r;
}
bool below_p(const Fe& a) {
    for (int i = 3; i >= 0; --i)
        if (a.v[i] != F::kP.v[i]) return a.v[i] < F::kP.v[i];
    return false;
}
Fe canon(const Fe& a) { return below_p(a) ? a : raw_sub(a, F::kP); }
TAMZEL_EC_FN Fe negated(const Fe& a) {
    Fe r;
    F::neg(r, canon(a));
    return r;
}
std::string text(const Fe& a) {
    std::ostringstream o;
    o << std::hex;
    for (int i = 3; i >= 0; --i) o << a.v[i] << (i ? "." : "");
    return o.str();
}
bool same(const Fe& a, const Fe& b) {
    for (int i = 0; i < 4; ++i)
        if (a.v[i] != b.v[i]) return false;
    return true;
}

// Operands of every shape the lazy field can hold: canonical edges, the
// same values plus p where that stays below 2^256, values near 2^256,
// powers of two and their neighbours, limbs of all ones, random ones.
std::vector<Fe> values() {
    const Fe one{{1, 0, 0, 0}}, zero{}, top{{~0ull, ~0ull, ~0ull, ~0ull}};
    const Fe k = raw_sub(zero, F::kP);  // 2^256 - p
    std::vector<Fe> v = {zero, one, {{2, 0, 0, 0}}, {{3, 0, 0, 0}}, raw_sub(F::kP, one), F::kP, raw_add(F::kP, one),
                         raw_add(F::kP, {{2, 0, 0, 0}}), k, raw_sub(k, one), raw_add(k, one), raw_add(k, k), top,
                         raw_sub(top, one), raw_sub(top, {{2, 0, 0, 0}}), {{0, 0, 0, 1ull << 63}}};
    for (int bit = 0; bit < 256; bit += 7) {
        Fe b{};
        b.v[bit / 64] = 1ull << (bit % 64);
        v.push_back(b);
        v.push_back(raw_sub(b, one));
        v.push_back(raw_sub(top, b));
        v.push_back(raw_add(F::kP, b));  // modulo 2^256
        v.push_back(raw_sub(F::kP, b));
    }
    for (int w = 1; w < 16; ++w) {
        Fe b{};
        for (int i = 0; i < 4; ++i) b.v[i] = (w >> i) & 1 ? ~0ull : 0;
        v.push_back(b);
    }
    std::mt19937_64 rng(256);
    for (int i = 0; i < 24; ++i) {
        Fe r{{rng(), rng(), rng(), rng()}};
        v.push_back(r);
        if (r.v[3] < ~0ull - F::kP.v[3]) v.push_back(raw_add(canon(r), F::kP));
    }
    return v;
}

// One operation in both fields: the canonical one on the canonical
// operands, the lazy one out of place and over each operand.
struct Op {
    const char* name;
    void (*canonical)(Fe&, const Fe&, const Fe&, const Fe&);
    void (*lazy)(Fe&, const Fe&, const Fe&, const Fe&);
};
#define TAMZEL_TEST_OP(name, expr_f, expr_l)                                                        \
    Op {                                                                                            \
        name, [](Fe& r, const Fe& a, const Fe& b, const Fe& c) TAMZEL_EC_FN { expr_f; },              \
            [](Fe& r, const Fe& a, const Fe& b, const Fe& c) TAMZEL_EC_FN { expr_l; }                 \
    }
const Op kOps[] = {
    TAMZEL_TEST_OP("mul", ((void)c, F::mul(r, a, b)), ((void)c, L::mul(r, a, b))),
    TAMZEL_TEST_OP("sqr", ((void)b, (void)c, F::sqr(r, a)), ((void)b, (void)c, L::sqr(r, a))),
    TAMZEL_TEST_OP("mul_sub", F::mul_sub(r, a, b, c), L::mul_sub(r, a, b, c)),
    TAMZEL_TEST_OP("sqr_sub", ((void)b, F::sqr_sub(r, a, c)), ((void)b, L::sqr_sub(r, a, c))),
    TAMZEL_TEST_OP("add", ((void)c, F::add(r, a, b)), ((void)c, L::add(r, a, b))),
    TAMZEL_TEST_OP("sub", ((void)c, F::sub(r, a, b)), ((void)c, L::sub(r, a, b))),
    TAMZEL_TEST_OP("add_half", ((void)b, (void)c, F::add_half(r, a)), ((void)b, (void)c, L::add_half(r, a))),
    TAMZEL_TEST_OP("neg", ((void)b, (void)c, F::neg(r, a)), ((void)b, (void)c, L::neg(r, a))),
};
#undef TAMZEL_TEST_OP

class LazyP256 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tamzel_test::processor_has(VARNEL_X86_ADX)) GTEST_SKIP() << "no MULX/ADX";
    }
};

TEST_F(LazyP256, OperationsAgreeWithTheCanonicalField) {
    const std::vector<Fe> v = values();
    const Fe zero{}, top{{~0ull, ~0ull, ~0ull, ~0ull}};
    const std::vector<Fe> cs = {zero, raw_sub(F::kP, {{1, 0, 0, 0}}), F::kP, top, v[v.size() / 2]};
    int bad = 0;
    for (const Op& op : kOps) {
        for (const Fe& a : v) {
            for (const Fe& b : v) {
                for (const Fe& c : cs) {
                    Fe want, got;
                    op.canonical(want, canon(a), canon(b), canon(c));
                    op.lazy(got, a, b, c);
                    Fe over_a = a, over_b = b, over_c = c;
                    op.lazy(over_a, over_a, b, c);
                    op.lazy(over_b, a, over_b, c);
                    op.lazy(over_c, a, b, over_c);
                    for (const Fe* r : {&got, &over_a, &over_b, &over_c}) {
                        if (!same(canon(*r), want) && ++bad <= 5)
                            ADD_FAILURE() << op.name << " " << text(a) << " " << text(b) << " " << text(c) << ": "
                                          << text(*r) << " for " << text(want);
                    }
                }
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

// Zero tests and the canonical form see both forms of every residue.
TEST_F(LazyP256, ZeroTestsAndCanonicalFormsTakeEitherForm) {
    const Fe zero{}, one{{1, 0, 0, 0}};
    EXPECT_NE(L::is_zero(zero), 0u);
    EXPECT_NE(L::is_zero(F::kP), 0u);
    EXPECT_EQ(L::is_zero(one), 0u);
    EXPECT_EQ(L::is_zero(raw_add(F::kP, one)), 0u);
    EXPECT_EQ(L::is_zero(raw_sub(F::kP, one)), 0u);
    EXPECT_EQ(L::is_zero(raw_sub(zero, one)), 0u);
    // 0 and p with one limb off by a low or a high bit: each limb counts.
    for (int i = 0; i < 4; ++i) {
        for (const uint64_t bit : {uint64_t{1}, uint64_t{1} << 31, uint64_t{1} << 63}) {
            Fe z = zero, q = F::kP;
            z.v[i] ^= bit;
            q.v[i] ^= bit;
            EXPECT_EQ(L::is_zero(z), 0u) << text(z);
            EXPECT_EQ(L::is_zero(q), 0u) << text(q);
        }
    }
    for (const Fe& a : values()) {
        Fe c;
        L::canonical(c, a);
        EXPECT_TRUE(same(c, canon(a))) << text(a);
        EXPECT_TRUE(below_p(c)) << text(a);
        EXPECT_EQ(L::is_zero(a) != 0, same(canon(a), zero)) << text(a);
    }
}

// A Jacobian triple (not necessarily on the curve: the formulas are the
// same polynomials in either field) and its canonical form.
Jac canon(const Jac& p) { return {canon(p.x), canon(p.y), canon(p.z)}; }
bool same(const Jac& a, const Jac& b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); }
std::string text(const Jac& p) { return text(p.x) + " : " + text(p.y) + " : " + text(p.z); }

// Triples with coordinates at both ends of the lazy range.
std::vector<Jac> triples() {
    const std::vector<Fe> v = values();
    std::vector<Jac> t;
    std::mt19937 rng(11);
    for (size_t i = 0; i < v.size(); ++i)
        t.push_back({v[i], v[(i * 7 + 3) % v.size()], v[(i * 13 + 5) % v.size()]});
    for (int i = 0; i < 40; ++i) t.push_back({v[rng() % v.size()], v[rng() % v.size()], v[rng() % v.size()]});
    return t;
}

// Runs of every length a verification takes, from starting points in
// either form.
TEST_F(LazyP256, DoublingRunsAgreeWithTheCanonicalField) {
    int bad = 0;
    for (const Jac& p : triples()) {
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 21, 33, 64}) {
            Jac want = canon(p), got = p;
            G::dbl_jac_n<F>(want, n);
            G::dbl_jac_n<L>(got, n);
            if (!same(canon(got), want) && ++bad <= 5)
                ADD_FAILURE() << n << " doublings of " << text(p) << ": " << text(got) << " for " << text(want);
        }
    }
    EXPECT_EQ(bad, 0);
}

// p + q on the public addition, q projective (with and without its Z^2
// and Z^3) and affine: p or q at infinity with Z given as 0 or as p,
// q = p and q = -p in other forms of their coordinates (a doubling and
// infinity), and general sums.
TEST_F(LazyP256, PublicAdditionsAgreeWithTheCanonicalField) {
    const Fe zero{};
    int bad = 0;
    auto check = [&bad](const char* what, const Jac& p, const Jac& q) TAMZEL_EC_FN {
        for (int kind = 0; kind < 3; ++kind) {
            Jac want, got;
            const Jac pc = canon(p), qc = canon(q);
            if (kind == 0) {
                G::add_jac_public<false, F>(want, pc, qc.x, qc.y, qc.z);
                G::add_jac_public<false, L>(got, p, q.x, q.y, q.z);
            } else if (kind == 1) {
                Fe zz, zzz, lzz, lzzz;
                F::sqr(zz, qc.z);
                F::mul(zzz, zz, qc.z);
                L::sqr(lzz, q.z);
                L::mul(lzzz, lzz, q.z);
                G::add_jac_public<false, F>(want, pc, qc.x, qc.y, qc.z, &zz, &zzz);
                G::add_jac_public<false, L>(got, p, q.x, q.y, q.z, &lzz, &lzzz);
            } else {
                G::add_jac_public<true, F>(want, pc, qc.x, qc.y, F::kOne);
                G::add_jac_public<true, L>(got, p, q.x, q.y, F::kOne);
            }
            if (!same(canon(got), want) && ++bad <= 5)
                ADD_FAILURE() << what << " (kind " << kind << ") " << text(p) << " + " << text(q) << ": " << text(got)
                              << " for " << text(want);
        }
    };
    // The other form of a value: plus p where that stays below 2^256.
    auto other = [](const Fe& a) {
        const Fe c = canon(a);
        return c.v[3] < ~0ull - F::kP.v[3] ? raw_add(c, F::kP) : c;
    };
    std::mt19937_64 rng(7);
    for (const Jac& p : triples()) {
        Jac q{{{rng(), rng(), rng(), rng() >> 1}}, {{rng(), rng(), rng(), rng()}}, {{rng(), rng(), rng(), 0}}};
        check("general", p, q);
        check("p at infinity as 0", {p.x, p.y, zero}, q);
        check("p at infinity as p", {p.x, p.y, F::kP}, q);
        check("q at infinity as p", p, {q.x, q.y, F::kP});
        // q = p with Z scaled by 1: p's own coordinates in the other form.
        check("q = p", p, {other(p.x), other(p.y), other(p.z)});
        const Fe ny = negated(p.y);
        check("q = -p", p, {other(p.x), ny, other(p.z)});
        // Affine q = +-p for p with Z = 1 (R mod p, the one form of 1).
        check("affine q = p", {p.x, p.y, F::kOne}, {other(p.x), other(p.y), F::kOne});
        check("affine q = -p", {p.x, p.y, F::kOne}, {other(p.x), ny, F::kOne});
    }
    EXPECT_EQ(bad, 0);
}

// The whole chain a G + b P in both fields, for points P = +-G, 2G and
// others and scalars with digits at every edge (0, 1, n - 1, n, n + 1,
// 2^256 - 1, runs of ones); the lazy chain ends canonical.
TEST_F(LazyP256, DoubleProductChainsAgreeWithTheCanonicalField) {
    const std::string n = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
    auto bytes = [](const std::string& hex) {
        std::vector<uint8_t> b(32);
        for (size_t i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        return b;
    };
    auto plus = [](std::vector<uint8_t> b, int d) {
        for (int i = 31; i >= 0 && d != 0; --i) {
            const int s = b[static_cast<size_t>(i)] + d;
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(s & 0xff);
            d = s < 0 ? -1 : s >> 8;
        }
        return b;
    };
    std::vector<std::vector<uint8_t>> scalars = {std::vector<uint8_t>(32, 0), plus(std::vector<uint8_t>(32, 0), 1),
                                                 plus(bytes(n), -1), bytes(n), plus(bytes(n), 1),
                                                 std::vector<uint8_t>(32, 0xff)};
    for (int run : {5, 64, 127, 200}) {
        std::vector<uint8_t> b(32, 0);
        for (int bit = 0; bit < run; ++bit) b[31 - bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        scalars.push_back(b);
    }
    std::mt19937 rng(3);
    for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> b(32);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        scalars.push_back(b);
    }
    // The points: G, -G, 2G and k G for a few k (projective, Z = 1, from
    // the canonical base multiplication).
    std::vector<G::Proj> points;
    for (int k : {1, -1, 2, 7, 1 << 20}) {
        std::vector<uint8_t> kb = k > 0 ? plus(std::vector<uint8_t>(32, 0), k) : plus(bytes(n), k);
        G::Proj r;
        G::mul_base(r, kb.data());
        Affine out;
        G::to_affine(&out, r);
        ASSERT_TRUE(G::from_affine(r, out));
        points.push_back(r);
    }
    int bad = 0;
    for (const G::Proj& p : points) {
        for (const auto& a : scalars) {
            for (const auto& b : scalars) {
                Jac want, got;
                G::mul_double_jac<F>(want, a.data(), b.data(), p);
                G::mul_double_jac<L>(got, a.data(), b.data(), p);
                if (!(below_p(got.x) && below_p(got.y) && below_p(got.z))) ++bad;
                if (!same(got, want) && ++bad <= 5) ADD_FAILURE() << text(got) << " for " << text(want);
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace
#endif
