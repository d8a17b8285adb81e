// Characteristic-two point octets: every form both ways, the y-bit of
// y / x, the point with x = 0, and the decoding refusals.
#include <gtest/gtest.h>

#include "tests/ec_gf2m/gf2m_util.h"

using namespace gf2m_test;
using tamzel_test::Bytes;

namespace {

// The first call has no buffer and only asks for the length; the second must write exactly that
// many octets. A failure in either gives an empty vector, which the size checks of the callers
// catch.
Bytes encode(const EC_GROUP* g, const EC_POINT* p, int form, BN_CTX* ctx) {
    Bytes out(EC_POINT_point2oct(g, p, form, nullptr, 0, ctx));
    if (out.empty() || EC_POINT_point2oct(g, p, form, out.data(), out.size(), ctx) != out.size()) return {};
    return out;
}

int decode(const EC_GROUP* g, EC_POINT* p, const Bytes& b, BN_CTX* ctx) {
    return EC_POINT_oct2point(g, p, b.data(), b.size(), ctx);
}

// The lowest bit of y / x, computed here by the big-number field.
int y_bit(const EC_GROUP* g, const EC_POINT* p, BN_CTX* ctx) {
    Bn x = make(), y = make(), q = make();
    EXPECT_TRUE(EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), ctx));
    // There is no quotient y / 0, so the point with x = 0 has y-bit 0 by convention.
    if (BN_equals_zero(x.get())) return 0;
    EXPECT_TRUE(BN_GF2m_quotient(q.get(), y.get(), x.get(), EC_GROUP_peek_field(g), ctx));
    return BN_parity_odd(q.get());
}

TEST(BinaryOctets, EveryFormRoundTrips) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"sect113r1", "sect163k1", "sect233r1", "c2pnb208w1", "sect571k1"}) {
        SCOPED_TRACE(curve);
        Group g = named(curve);
        // Octets in one coordinate, rounded up: degree 113 gives 15, 163 gives 21 and 571 gives
        // 72.
        const size_t L = (static_cast<size_t>(EC_GROUP_get_degree(g.get())) + 7) / 8;
        for (BN_ULONG k : {BN_ULONG{1}, BN_ULONG{2}, BN_ULONG{3}, BN_ULONG{1000003}}) {
            Bn kb = make();
            ASSERT_TRUE(BN_assign_word(kb.get(), k));
            Point p(EC_POINT_new(g.get())), q(EC_POINT_new(g.get()));
            ASSERT_TRUE(EC_POINT_mul(g.get(), p.get(), kb.get(), nullptr, nullptr, ctx.get()));
            const int bit = y_bit(g.get(), p.get(), ctx.get());
            for (int form : {EC_POINT_FORM_COMPRESSED, EC_POINT_FORM_UNCOMPRESSED, EC_POINT_FORM_HYBRID}) {
                const Bytes b = encode(g.get(), p.get(), form, ctx.get());
                // On sect163k1, with L = 21, the compressed form takes 22 octets and the other two
                // take 43.
                ASSERT_EQ(b.size(), form == EC_POINT_FORM_COMPRESSED ? 1 + L : 1 + 2 * L);
                // The y-bit is added to the form: 2 or 3 when compressed, 6 or 7 for hybrid.
                // Uncompressed stays 4, as it carries no y-bit.
                EXPECT_EQ(b[0], form == EC_POINT_FORM_UNCOMPRESSED ? form : form + bit);
                ASSERT_EQ(decode(g.get(), q.get(), b, ctx.get()), 1) << form;
                EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), q.get(), ctx.get()), 0) << form;
            }
        }
        // Infinity is the single octet 0.
        Point inf(EC_POINT_new(g.get())), q(EC_POINT_new(g.get()));
        ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), inf.get()));
        EXPECT_EQ(encode(g.get(), inf.get(), EC_POINT_FORM_COMPRESSED, ctx.get()), Bytes{0});
        ASSERT_EQ(decode(g.get(), q.get(), Bytes{0}, ctx.get()), 1);
        EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), q.get()));
    }
}

// (0, sqrt b) compresses to 02 || 0; decompressing x = 0 ignores the
// y-bit; the hybrid form with x = 0 must carry y-bit 0.
TEST(BinaryOctets, ThePointWithXZero) {
    Ctx ctx(BN_CTX_create());
    Group g = named("sect233k1");
    // (233 + 7) / 8 = 30 octets for a coordinate.
    const size_t L = 30;
    Point p(EC_POINT_new(g.get())), q(EC_POINT_new(g.get()));
    Bytes c(1 + L, 0);
    // First octet 3 claims y-bit 1 over an all-zero x. It must decode all the same, and encoding
    // the point again below gives 2.
    c[0] = 3;
    ASSERT_EQ(decode(g.get(), p.get(), c, ctx.get()), 1);
    Bn x = make(), y = make(), y2 = make();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), p.get(), x.get(), y.get(), ctx.get()));
    EXPECT_TRUE(BN_equals_zero(x.get()));
    // With x = 0 the curve equation y^2 + xy = x^3 + ax^2 + b shrinks to y^2 = b, so squaring y
    // tests the decoded root.
    ASSERT_TRUE(BN_GF2m_mod_sqr(y2.get(), y.get(), EC_GROUP_peek_field(g.get()), ctx.get()));
    EXPECT_TRUE(BN_equals_one(y2.get()));  // sect233k1 has b = 1
    EXPECT_EQ(encode(g.get(), p.get(), EC_POINT_FORM_COMPRESSED, ctx.get())[0], 2);
    Bytes h = encode(g.get(), p.get(), EC_POINT_FORM_HYBRID, ctx.get());
    EXPECT_EQ(h[0], 6);
    ASSERT_EQ(decode(g.get(), q.get(), h, ctx.get()), 1);
    // 7 is hybrid with y-bit 1, which contradicts the y-bit 0 of this point. Unlike the compressed
    // form, hybrid carries y itself and the two must agree.
    h[0] = 7;
    ERR_empty_queue();
    EXPECT_EQ(decode(g.get(), q.get(), h, ctx.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_ENCODING));
}

TEST(BinaryOctets, DecodingRefusals) {
    Ctx ctx(BN_CTX_create());
    Group g = named("sect163r2");
    const size_t L = 21;
    Point G(EC_POINT_duplicate(EC_GROUP_peek_generator(g.get()), g.get())), q(EC_POINT_new(g.get()));
    const Bytes u = encode(g.get(), G.get(), EC_POINT_FORM_UNCOMPRESSED, ctx.get());
    const Bytes hyb = encode(g.get(), G.get(), EC_POINT_FORM_HYBRID, ctx.get());
    ASSERT_EQ(u.size(), 1 + 2 * L);
    // Takes the encoding by value, so u stays intact for the rows that follow.
    auto with = [](Bytes b, size_t i, uint8_t v) {
        b[i] = v;
        return b;
    };
    // 21 octets hold 168 bits but a field element only 163, so the top five bits of each
    // coordinate have to be zero.
    Bytes wide_x = u;
    wide_x[1] = 0x08;  // bit 163 of x: above the degree
    Bytes wide_y = u;
    wide_y[1 + L] = 0x08;
    Bytes no_y_bit_match = hyb;
    // Swaps 6 and 7, leaving both coordinates correct, so that only the y-bit is wrong.
    no_y_bit_match[0] ^= 1;
    // The last row flips the lowest bit of y, in octet 2 * 21 = 42, the final one of 43. The only
    // other y for the same x is x + y, so y + 1 is off the curve unless x = 1.
    const struct {
        const char* what;
        Bytes in;
        uint32_t reason;
    } cases[] = {
        {"empty", {}, EC_R_BUFFER_TOO_SMALL},
        {"first octet 1", with(u, 0, 1), EC_R_INVALID_ENCODING},
        {"first octet 5", with(u, 0, 5), EC_R_INVALID_ENCODING},
        {"first octet 8", with(u, 0, 8), EC_R_INVALID_ENCODING},
        {"0 with length 2", {0, 0}, EC_R_INVALID_ENCODING},
        {"uncompressed one octet short", Bytes(u.begin(), u.end() - 1), EC_R_INVALID_ENCODING},
        {"x above the degree", wide_x, EC_R_INVALID_ENCODING},
        {"y above the degree", wide_y, EC_R_INVALID_ENCODING},
        {"hybrid y-bit mismatch", no_y_bit_match, EC_R_INVALID_ENCODING},
        {"off the curve", with(u, 2 * L, static_cast<uint8_t>(u[2 * L] ^ 1)), EC_R_POINT_IS_NOT_ON_CURVE},
    };
    for (const auto& c : cases) {
        // Emptied before every case, so that the reason read afterwards cannot be left over from
        // an earlier one.
        ERR_empty_queue();
        EXPECT_EQ(decode(g.get(), q.get(), c.in, ctx.get()), 0) << c.what;
        EXPECT_EQ(last_reason(), c.reason) << c.what;
    }
    // An x whose z^2 + z = x + a + b / x^2 has no root: about half of all x.
    int refused = 0;
    // 39 small x values are tried with y-bit 0. An x without a root must be refused with its own
    // reason, and an accepted one must give a point on the curve.
    for (uint8_t v = 1; v < 40; ++v) {
        Bytes c(1 + L, 0);
        c[0] = 2;
        c[L] = v;
        ERR_empty_queue();
        if (decode(g.get(), q.get(), c, ctx.get()) == 0) {
            EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_COMPRESSED_POINT));
            ++refused;
        } else {
            EXPECT_EQ(EC_POINT_is_on_curve(g.get(), q.get(), ctx.get()), 1);
        }
    }
    // The bounds are wide around the expected half of 39; they catch a decoder that refuses nearly
    // everything or nearly nothing.
    EXPECT_GT(refused, 5);
    EXPECT_LT(refused, 34);
    ERR_empty_queue();
    // 3 is a first octet, not a form: the y-bit is for the encoder to add. Even a pure length
    // query refuses it.
    EXPECT_EQ(EC_POINT_point2oct(g.get(), G.get(), 3, nullptr, 0, ctx.get()), 0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_FORM));
    // 22 octets would do for the compressed form, but uncompressed needs 43.
    Bytes small(1 + L);
    ERR_empty_queue();
    EXPECT_EQ(EC_POINT_point2oct(g.get(), G.get(), EC_POINT_FORM_UNCOMPRESSED, small.data(), small.size(), ctx.get()),
              0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_BUFFER_TOO_SMALL));
}

}  // namespace
