// GF(2^255 - 19) in both limb forms against the table of edge operands
// computed with Python integers (tools/curve25519/gen_field_edges.py): words
// at 2^64 - 1, values from p up to 2^256 - 1, carries across every word;
// results written over either operand and chained without a full reduction.
// The x86-64 form takes all 256 bits of an operand and runs where the
// processor has MULX/ADX; the host's portable form drops bit 255 on decoding
// and takes the operands below 2^255.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/curve25519_field64.h"
#include "internal/curve25519_impl.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "support/x86_forms.h"

using tamzel_test::to_hex;
using tamzel_test::VectorCase;

namespace {

const std::vector<VectorCase>& table() {
    static const auto cases = tamzel_test::load_vectors("curve25519/field_edges.txt");
    return cases;
}

struct Op {
    uint8_t s[32];
};

Op op(const VectorCase& c, const char* key) {
    const auto b = c.bytes(key);
    Op o{};
    EXPECT_EQ(b.size(), 32u);
    std::memcpy(o.s, b.data(), std::min<size_t>(b.size(), 32));
    return o;
}

template <class F>
void each(const char* section, F f) {
    size_t n = 0;
    for (const VectorCase& c : table()) {
        if (c.section != section) continue;
        SCOPED_TRACE("field_edges.txt line " + std::to_string(c.line));
        f(c);
        ++n;
    }
    EXPECT_GT(n, 0u) << section;
}

// The operations of a form, by their portable names (the x86-64 form's
// resolve by its namespace).
struct Portable {
    using Fe = tamzel::c25519::gf25519_elem;
    static bool takes(const Op& o) { return (o.s[31] & 0x80) == 0; }
    static Fe load(const Op& o) {
        Fe e;
        tamzel::c25519::gf25519_from_bytes(e, o.s);
        return e;
    }
    static std::string enc(const Fe& e) {
        uint8_t s[32];
        tamzel::c25519::gf25519_to_bytes(s, e);
        return to_hex(s, 32);
    }
};

#if TAMZEL_X86
struct Limb64 {
    using Fe = tamzel::c25519::x64::fe;
    static bool takes(const Op&) { return true; }  // all 256 bits
    static Fe load(const Op& o) {
        Fe e;
        tamzel::c25519::x64::fe_load(e, o.s);
        return e;
    }
    static std::string enc(const Fe& e) {
        uint8_t s[32];
        tamzel::c25519::x64::fe_store(s, e);
        return to_hex(s, 32);
    }
};
#endif

template <class F>
void single() {
    using namespace tamzel::c25519;
    each("single", [](const VectorCase& c) {
        const Op a = op(c, "A");
        if (!F::takes(a)) return;
        const typename F::Fe x = F::load(a);
        typename F::Fe t = x;
        EXPECT_EQ(F::enc(t), c.str("ENC"));
        gf25519_square(t, t);
        EXPECT_EQ(F::enc(t), c.str("SQR"));
        gf25519_mul(t, x, x);
        EXPECT_EQ(F::enc(t), c.str("SQR"));
        t = x;
        gf25519_mul(t, t, t);
        EXPECT_EQ(F::enc(t), c.str("SQR"));
        t = x;
        gf25519_mul_121666(t, t);
        EXPECT_EQ(F::enc(t), c.str("M121666"));
        gf25519_invert(t, x);
        EXPECT_EQ(F::enc(t), c.str("INV"));
        t = x;
        gf25519_pow_p58(t, t);
        EXPECT_EQ(F::enc(t), c.str("P58"));
    });
}

template <class F>
void pair() {
    using namespace tamzel::c25519;
    each("pair", [](const VectorCase& c) {
        const Op a = op(c, "A"), b = op(c, "B");
        if (!F::takes(a) || !F::takes(b)) return;
        const typename F::Fe x = F::load(a), y = F::load(b);
        typename F::Fe t, u, v;
        gf25519_mul(t, x, y);
        EXPECT_EQ(F::enc(t), c.str("MUL"));
        t = x;
        gf25519_mul(t, t, y);
        EXPECT_EQ(F::enc(t), c.str("MUL"));
        t = y;
        gf25519_mul(t, x, t);
        EXPECT_EQ(F::enc(t), c.str("MUL"));
        gf25519_add(u, x, y);
        EXPECT_EQ(F::enc(u), c.str("ADD"));
        gf25519_sub(v, x, y);
        EXPECT_EQ(F::enc(v), c.str("SUB"));
        t = y;
        gf25519_sub(t, x, t);
        EXPECT_EQ(F::enc(t), c.str("SUB"));
        // Sums and differences, not carried or not reduced, feed a product.
        gf25519_mul(t, u, v);
        EXPECT_EQ(F::enc(t), c.str("CHAIN"));
    });
}

// x x^-1 = 1 and (x^-1)^-1 = x over the values whose inversions run the
// longest stretches of one kind of step: 2^k and p - 2^k for every k (runs
// of halvings that drive delta far up, then swaps), and seeded values.
template <class F>
void inverse_round_trips() {
    using namespace tamzel::c25519;
    std::vector<Op> ops;
    for (int k = 0; k < 255; ++k) {
        Op a{}, b{};
        a.s[k / 8] = static_cast<uint8_t>(1u << (k % 8));
        // p - 2^k = (2^255 - 1) - (2^k + 18) byte by byte, with borrows.
        int borrow = 0;
        for (int i = 0; i < 32; ++i) {
            const int sub = a.s[i] + (i == 0 ? 18 : 0) + borrow;
            const int top = i == 31 ? 0x7f : 0xff;
            const int d = top - sub;
            b.s[i] = static_cast<uint8_t>(d & 0xff);
            borrow = d < 0 ? 1 : 0;
        }
        ops.push_back(a);
        ops.push_back(b);
    }
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int n = 0; n < 1500; ++n) {
        Op a{};
        for (int i = 0; i < 32; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            a.s[i] = static_cast<uint8_t>(state >> 24);
        }
        a.s[31] &= 0x7f;
        ops.push_back(a);
    }
    Op one{};
    one.s[0] = 1;
    const std::string want_one = F::enc(F::load(one));
    for (const Op& a : ops) {
        const typename F::Fe x = F::load(a);
        typename F::Fe inv, back, t;
        gf25519_invert(inv, x);
        gf25519_mul(t, x, inv);
        gf25519_invert(back, inv);
        ASSERT_EQ(F::enc(t), want_one) << to_hex(a.s, 32);
        ASSERT_EQ(F::enc(back), F::enc(x)) << to_hex(a.s, 32);
    }
}

TEST(Curve25519FieldEdges, PortableSingle) { single<Portable>(); }
TEST(Curve25519FieldEdges, PortablePair) { pair<Portable>(); }
TEST(Curve25519FieldEdges, PortableInverseRoundTrips) { inverse_round_trips<Portable>(); }

#if TAMZEL_X86
namespace limb64 {

using namespace tamzel::c25519::x64;

class Curve25519FieldEdges64 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tamzel_test::processor_has(VARNEL_X86_ADX)) GTEST_SKIP() << "no MULX/ADX";
    }
};

TEST_F(Curve25519FieldEdges64, Single) { single<Limb64>(); }
TEST_F(Curve25519FieldEdges64, Pair) { pair<Limb64>(); }
TEST_F(Curve25519FieldEdges64, InverseRoundTrips) { inverse_round_trips<Limb64>(); }

TEST_F(Curve25519FieldEdges64, SwapAndLoadStore) {
    uint8_t s[32];
    for (int i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(0xff - i);
    fe a = Limb64::load(Op{}), b;
    fe_load(b, s);
    EXPECT_EQ(b.v[3] >> 63, 1u);  // all 256 bits taken
    fe_cswap(a, b, 0);
    EXPECT_EQ(Limb64::enc(a), std::string(64, '0'));
    fe_cswap(a, b, 1);
    EXPECT_EQ(Limb64::enc(b), std::string(64, '0'));
    EXPECT_EQ(a.v[0], 0xf8f9fafbfcfdfeffu);
    EXPECT_EQ(a.v[3], 0xe0e1e2e3e4e5e6e7u);
}

}  // namespace limb64
#endif

}  // namespace
