// Point octets (X9.62 / SEC 1): the three forms both ways on every curve and
// method, the decode error table, decompression failures, and the text and
// big-number conveniences.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/mem.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;
using tamzel_test::Bytes;

namespace {

// The call with a null buffer returns the length needed; the second writes the octets and must
// report that same length. A length of 0 means failure, so the result is empty and the error stays
// in the queue for the caller.
Bytes encode(const EC_GROUP* g, const EC_POINT* p, int form) {
    Bytes out(EC_POINT_point2oct(g, p, form, nullptr, 0, nullptr));
    if (out.empty()) return out;
    EXPECT_EQ(EC_POINT_point2oct(g, p, form, out.data(), out.size(), nullptr), out.size());
    return out;
}

// Every form decodes back to the point, on every curve and method.
TEST(EcOct, RoundTrips) {
    Ctx ctx(BN_CTX_create());
    for (const Method& m : kMethods) {
        for (const CurveName& c : kCurves) {
            // The NIST method reduces only by the NIST primes, so the other curves run with the
            // remaining methods.
            if (!c.nist_prime && m.get == EC_ARITH_prime_nist) continue;
            Group g = curve_group(m.get(), c.label, ctx.get());
            ASSERT_TRUE(g);
            // Octets in one coordinate, rounded up: 256 bits give 263 / 8 = 32 and 521 bits give
            // 528 / 8 = 66.
            const size_t L = (static_cast<size_t>(BN_bit_length(EC_GROUP_peek_field(g.get()))) + 7) / 8;
            Point p(EC_POINT_new(g.get())), q(EC_POINT_new(g.get()));
            ASSERT_TRUE(EC_POINT_dbl(g.get(), p.get(), EC_GROUP_peek_generator(g.get()), ctx.get()));
            for (int i = 0; i < 2; ++i) {
                // 2G and -2G: both parities of y.
                Bn x = make(), y = make();
                ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), p.get(), x.get(), y.get(), nullptr));
                for (int form : {EC_POINT_FORM_COMPRESSED, EC_POINT_FORM_UNCOMPRESSED, EC_POINT_FORM_HYBRID}) {
                    Bytes b = encode(g.get(), p.get(), form);
                    ASSERT_EQ(b.size(), form == EC_POINT_FORM_COMPRESSED ? 1 + L : 1 + 2 * L);
                    // Compressed and hybrid carry the parity of y in the low bit, giving 2 or 3
                    // and 6 or 7; uncompressed has no parity bit and stays 4.
                    EXPECT_EQ(b[0], form == EC_POINT_FORM_UNCOMPRESSED ? 4 : form + BN_parity_odd(y.get()));
                    ASSERT_TRUE(EC_POINT_oct2point(g.get(), q.get(), b.data(), b.size(), ctx.get()))
                        << m.name << " " << c.label << " form " << form;
                    EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), q.get(), nullptr), 0);
                }
                // The prime is odd, so y and p - y differ in parity, and the second pass meets the
                // first octets that the first pass did not.
                ASSERT_TRUE(EC_POINT_invert(g.get(), p.get(), nullptr));
            }
        }
    }
}

TEST(EcOct, Infinity) {
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", nullptr);
    Point p(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), p.get()));
    for (int form : {2, 4, 6}) EXPECT_EQ(encode(g.get(), p.get(), form), Bytes{0});
    // A real address with length 0 is a buffer without room, not the length query that a null
    // pointer makes, so even one octet must be refused.
    unsigned char none[1];
    ERR_empty_queue();
    EXPECT_EQ(EC_POINT_point2oct(g.get(), p.get(), 4, none, 0, nullptr), 0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_BUFFER_TOO_SMALL));
    // 3 is a valid first octet but not a form, since the parity comes from y. The form is checked
    // even for infinity and when only the length is asked for.
    EXPECT_EQ(EC_POINT_point2oct(g.get(), p.get(), 3, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_FORM));
    ASSERT_TRUE(EC_POINT_copy(p.get(), EC_GROUP_peek_generator(g.get())));
    unsigned char small[64];
    EXPECT_EQ(EC_POINT_point2oct(g.get(), p.get(), 4, small, 64, nullptr), 0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_BUFFER_TOO_SMALL));
    const unsigned char zero[1] = {0};
    ASSERT_TRUE(EC_POINT_oct2point(g.get(), p.get(), zero, 1, nullptr));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), p.get()));
}

// The decode error table, on P-256; the target keeps its value.
TEST(EcOct, DecodeErrors) {
    Ctx ctx(BN_CTX_create());
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx.get());
    const EC_POINT* G = EC_GROUP_peek_generator(g.get());
    const Bytes unc = encode(g.get(), G, EC_POINT_FORM_UNCOMPRESSED);
    const Bytes hyb = encode(g.get(), G, EC_POINT_FORM_HYBRID);
    const Bytes cmp = encode(g.get(), G, EC_POINT_FORM_COMPRESSED);
    const Bytes p = tamzel_test::hex(curve_row("P-256").str("P"));
    auto with_first = [](Bytes b, unsigned char first) {
        b[0] = first;
        return b;
    };
    // x fills octets 1 to 32 and y octets 33 to 64. A coordinate must be below p, so p itself is
    // refused rather than reduced to 0.
    Bytes x_is_p = unc;
    std::copy(p.begin(), p.end(), x_is_p.begin() + 1);
    Bytes y_is_p = unc;
    std::copy(p.begin(), p.end(), y_is_p.begin() + 33);
    Bytes off_curve = unc;
    // Flipping the lowest bit of y leaves it in range, so the format checks pass and only the
    // curve equation fails.
    off_curve[64] ^= 1;
    Bytes no_root = cmp;  // x = 1: 1 - 3 + b is no square mod p
    std::fill(no_root.begin() + 1, no_root.end(), 0);
    no_root[32] = 1;
    struct Row {
        const char* name;
        Bytes in;
        int reason;
    };
    // Length and first octet must agree: 2 before 64 more octets fails, as does 4 before 63. The
    // hybrid row swaps 6 and 7, which contradicts the y that follows.
    const Row rows[] = {
        {"first octet 1", with_first(unc, 1), EC_R_INVALID_ENCODING},
        {"first octet 5", with_first(unc, 5), EC_R_INVALID_ENCODING},
        {"first octet 8", with_first(unc, 8), EC_R_INVALID_ENCODING},
        {"first octet 255", with_first(unc, 255), EC_R_INVALID_ENCODING},
        {"x = p", x_is_p, EC_R_INVALID_ENCODING},
        {"y = p", y_is_p, EC_R_INVALID_ENCODING},
        {"hybrid bit mismatch", with_first(hyb, static_cast<unsigned char>(hyb[0] ^ 1)), EC_R_INVALID_ENCODING},
        {"0x00 with length 2", Bytes{0, 0}, EC_R_INVALID_ENCODING},
        {"uncompressed one octet short", Bytes(unc.begin(), unc.end() - 1), EC_R_INVALID_ENCODING},
        {"compressed as long as uncompressed", with_first(unc, 2), EC_R_INVALID_ENCODING},
        {"empty", Bytes{}, EC_R_BUFFER_TOO_SMALL},
        {"not on the curve", off_curve, EC_R_POINT_IS_NOT_ON_CURVE},
        {"x without y", no_root, EC_R_INVALID_COMPRESSED_POINT},
    };
    Point t(EC_POINT_new(g.get()));
    for (const Row& r : rows) {
        ASSERT_TRUE(EC_POINT_copy(t.get(), G));
        ERR_empty_queue();
        EXPECT_EQ(EC_POINT_oct2point(g.get(), t.get(), r.in.data(), r.in.size(), ctx.get()), 0) << r.name;
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(r.reason)) << r.name;
        EXPECT_EQ(last_lib(), ERR_LIB_EC) << r.name;
        // Coordinates off the curve are already stored when the curve test fails, so this is the
        // one reason that may change the target.
        if (r.reason != EC_R_POINT_IS_NOT_ON_CURVE) {
            EXPECT_EQ(EC_POINT_cmp(g.get(), t.get(), G, nullptr), 0) << r.name;
        }
    }
}

// (4, 0) on y^2 = x^3 + x + 29 over GF(97), 4 a square: asking for the odd
// root of 0 is a wrong compression bit; on y^2 = x^3 + x + 64, where (5, 0)
// lies and 5 is no square mod 97, it is an invalid point.
TEST(EcOct, ZeroRootParity) {
    struct Row {
        const char *b, *x;
        int reason;
    };
    // 0x1D is 29 and 0x40 is 64: 64 + 4 + 29 = 97 and 125 + 5 + 64 = 194 = 2 * 97, so the
    // right-hand side is 0 in both rows and y = 0 is the only root.
    for (const Row& r : {Row{"1D", "04", EC_R_INVALID_COMPRESSION_BIT}, Row{"40", "05", EC_R_INVALID_COMPRESSED_POINT}}) {
        Group g(EC_GROUP_create(EC_ARITH_prime_simple()));
        ASSERT_TRUE(EC_GROUP_set_curve(g.get(), from_hex("61").get(), BN_const_one(), from_hex(r.b).get(), nullptr));
        Point p(EC_POINT_new(g.get()));
        // Bit 0 fits the even root 0 and succeeds on both curves, so the failure below comes from
        // the bit alone.
        ASSERT_TRUE(EC_POINT_set_compressed_coordinates(g.get(), p.get(), from_hex(r.x).get(), 0, nullptr));
        ERR_empty_queue();
        EXPECT_EQ(EC_POINT_set_compressed_coordinates(g.get(), p.get(), from_hex(r.x).get(), 1, nullptr), 0);
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(r.reason)) << r.b;
    }
}

// Both groups describe P-256, but a point belongs to the method that made it, because methods may
// store field elements differently. The check holds even for a length query and for infinity.
TEST(EcOct, ObjectChecks) {
    Group a = curve_group(EC_ARITH_prime_mont(), "P-256", nullptr);
    Group b = curve_group(EC_ARITH_prime_simple(), "P-256", nullptr);
    Point pb(EC_POINT_new(b.get()));
    ERR_empty_queue();
    EXPECT_EQ(EC_POINT_point2oct(a.get(), pb.get(), 4, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INCOMPATIBLE_OBJECTS));
    const char* func = nullptr;
    ERR_peek_newest_function(&func);
    EXPECT_STREQ(func, "EC_POINT_point2oct");
    const unsigned char zero[1] = {0};
    EXPECT_EQ(EC_POINT_oct2point(a.get(), pb.get(), zero, 1, nullptr), 0);
    EXPECT_EQ(EC_POINT_set_compressed_coordinates(a.get(), pb.get(), BN_const_one(), 0, nullptr), 0);
    ERR_peek_newest_function(&func);
    EXPECT_STREQ(func, "EC_POINT_set_compressed_coordinates");
}

TEST(EcOct, HexAndBignum) {
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", nullptr);
    const EC_POINT* G = EC_GROUP_peek_generator(g.get());
    const auto& row = curve_row("P-256");
    char* text = EC_POINT_to_hex(g.get(), G, EC_POINT_FORM_UNCOMPRESSED, nullptr);
    ASSERT_NE(text, nullptr);
    std::string want = "04" + row.str("Gx") + row.str("Gy");
    // The output is in upper case. The cast matters because toupper is undefined for a negative
    // char.
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(text), want);
    EXPECT_EQ(std::strlen(text), 130u);
    Point p(EC_POINT_from_hex(g.get(), text, nullptr, nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), G, nullptr), 0);
    VARL_free(text);
    EXPECT_EQ(EC_POINT_from_hex(g.get(), "04ZZ", nullptr, nullptr), nullptr);
    // 05 is good hex but a bad encoding. The failure returns null without releasing the caller's
    // point, which still holds G.
    EXPECT_EQ(EC_POINT_from_hex(g.get(), "05", p.get(), nullptr), nullptr);
    EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), G, nullptr), 0);
    EXPECT_EQ(EC_POINT_from_hex(nullptr, "00", nullptr, nullptr), nullptr);

    unsigned char* buf = nullptr;
    EXPECT_EQ(EC_POINT_point2buf(g.get(), G, EC_POINT_FORM_COMPRESSED, &buf, nullptr), 33u);
    VARL_free(buf);
    Bn n(EC_POINT_to_bignum(g.get(), G, EC_POINT_FORM_UNCOMPRESSED, nullptr, nullptr));
    ASSERT_TRUE(n);
    EXPECT_EQ(bn_test::text(n.get()), want);
    Point q(EC_POINT_bn2point(g.get(), n.get(), nullptr, nullptr));
    ASSERT_TRUE(q);
    EXPECT_EQ(EC_POINT_cmp(g.get(), q.get(), G, nullptr), 0);
    Bn zero = make();
    // Zero has no significant octets, yet it is read as the single zero octet of infinity. The
    // target itself is returned, so wrapping the result in another Point would release it twice.
    ASSERT_EQ(EC_POINT_bn2point(g.get(), zero.get(), q.get(), nullptr), q.get());
    EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), q.get()));
    Bn inf(EC_POINT_to_bignum(g.get(), q.get(), EC_POINT_FORM_COMPRESSED, nullptr, nullptr));
    ASSERT_TRUE(inf);
    EXPECT_TRUE(BN_equals_zero(inf.get()));
    Bn bad = from_hex("0102");
    EXPECT_EQ(EC_POINT_bn2point(g.get(), bad.get(), nullptr, nullptr), nullptr);
}

}  // namespace
