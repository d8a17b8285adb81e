// INTEGER and ENUMERATED (X.690 8.3): content octets, native and big-number
// conversions, the unsigned reader.
#include <gtest/gtest.h>

#include <string>

#include "internal/asn1_codec.h"
#include "support/hex.h"
#include "support/opener.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"
#include "varnel/err.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Reads bare content octets, with no tag or length in front, into a new value that the caller must
// destroy. A refusal comes back as nullptr. On success the cursor has to stand just past the last
// input byte, which is checked here on behalf of the callers.
ASN1_INTEGER* from_content(const std::string& h) {
    Bytes c = hex(h);
    const unsigned char* p = c.data();
    ASN1_INTEGER* v = varl_c2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(c.size()));
    if (v != nullptr) {
        EXPECT_EQ(p, c.data() + c.size());
    }
    return v;
}

std::string to_content(const ASN1_INTEGER* v) {
    // Encoding takes two calls: with a null output the encoder only measures, then it writes into
    // a buffer of exactly that size. The second call has to report the same count and leave its
    // cursor just past the last byte written.
    int n = asn1_integer_to_content(v, nullptr);
    Bytes out(static_cast<size_t>(n));
    unsigned char* p = out.data();
    EXPECT_EQ(asn1_integer_to_content(v, &p), n);
    EXPECT_EQ(p, out.data() + n);
    return to_hex(out);
}

TEST(Asn1Integer, ContentRoundTrips) {
    // content, magnitude, negative, value
    const struct {
        const char* content;
        const char* magnitude;
        bool neg;
        long value;
    } cases[] = {
        {"00", "00", false, 0},          {"7f", "7f", false, 127},         {"0080", "80", false, 128},
        {"80", "80", true, -128},        {"ff7f", "81", true, -129},     {"0100", "0100", false, 256},
        {"ff", "01", true, -1},          {"ff00", "0100", true, -256},     {"8000", "8000", true, -32768},
        {"ff7fff", "8001", true, -32769}, {"7fffffff", "7fffffff", false, 2147483647},
        {"80000000", "80000000", true, -2147483647 - 1},
    };
    // A value keeps its magnitude in data and its sign as a bit in type, while the content is
    // two's complement. For ff7f the bytes invert to 0080, adding one gives 0081, and without the
    // leading zero the magnitude is 81, so the value is -129. In the other direction 128 needs the
    // content 0080, because 80 alone reads as -128.
    for (const auto& c : cases) {
        ASN1_INTEGER* v = from_content(c.content);
        ASSERT_NE(v, nullptr) << c.content;
        EXPECT_EQ(to_hex(v->data, static_cast<size_t>(v->length)), c.magnitude) << c.content;
        // 128 and -128 both store the single byte 80, so this bit is all that tells them apart.
        EXPECT_EQ((v->type & V_ASN1_NEG) != 0, c.neg) << c.content;
        EXPECT_EQ(v->type & ~V_ASN1_NEG, V_ASN1_INTEGER);
        EXPECT_EQ(ASN1_INTEGER_value(v), c.value) << c.content;
        EXPECT_EQ(to_content(v), c.content) << c.content;
        // The same value set from a native integer encodes alike.
        ASN1_INTEGER* w = ASN1_STRING_type_new(V_ASN1_INTEGER);
        ASSERT_EQ(ASN1_INTEGER_assign_long(w, c.value), 1);
        EXPECT_EQ(to_content(w), c.content);
        EXPECT_EQ(ASN1_INTEGER_compare(v, w), 0);
        ASN1_STRING_destroy(w);
        ASN1_STRING_destroy(v);
    }
    // Zero-initialised, so it has no bytes at all. The encoder still has to give one 00, since an
    // INTEGER needs at least one content byte. The object lives on the stack and is not destroyed.
    ASN1_INTEGER empty{};
    empty.type = V_ASN1_INTEGER;
    EXPECT_EQ(to_content(&empty), "00");
}

TEST(Asn1Integer, NonMinimalAndEmptyContentRefused) {
    const struct {
        const char* content;
        int reason;
    } cases[] = {{"", ASN1_R_ILLEGAL_ZERO_CONTENT},
                 {"007f", ASN1_R_ILLEGAL_PADDING},
                 {"ff80", ASN1_R_ILLEGAL_PADDING},
                 {"0000", ASN1_R_ILLEGAL_PADDING},
                 {"ffff", ASN1_R_ILLEGAL_PADDING}};
    // Padding is refused when the first byte only repeats the top bit of the second: 007f says no
    // more than 7f, and ff80 no more than 80. The near neighbours 0080 and ff7f are accepted
    // above, because dropping their first byte would flip the sign.
    for (const auto& c : cases) {
        // Starting from an empty queue ties the reason checked below to this row and not to an
        // earlier one.
        ERR_empty_queue();
        Bytes in = hex(c.content);
        const unsigned char* p = in.data();
        ASN1_INTEGER* keep = ASN1_STRING_type_new(V_ASN1_INTEGER);
        // The reader gets the address of a second pointer, so a slot that was replaced or cleared
        // shows up against keep, and keep can still be destroyed.
        ASN1_INTEGER* slot = keep;
        EXPECT_EQ(varl_c2i_ASN1_INTEGER(&slot, &p, static_cast<long>(in.size())), nullptr) << c.content;
        EXPECT_EQ(slot, keep);  // the caller's value stays
        EXPECT_EQ(p, in.data());
        EXPECT_EQ(asn1_test::newest_reason(), c.reason) << c.content;
        EXPECT_EQ(asn1_test::newest_function(), "c2i_ibuf");
        ASN1_STRING_destroy(keep);
    }
}

TEST(Asn1Integer, ReusedValueKeepsItsBaseType) {
    ASN1_ENUMERATED* e = ASN1_STRING_type_new(V_ASN1_ENUMERATED);
    Bytes in = hex("fe");
    const unsigned char* p = in.data();
    // Handed an existing value, the reader fills it and returns the same pointer. It adds the
    // negative bit to the ENUMERATED type and does not turn it into INTEGER. The byte fe inverts
    // to 01, plus one is 2, hence -2.
    ASSERT_EQ(varl_c2i_ASN1_INTEGER(&e, &p, 1), e);
    EXPECT_EQ(e->type, V_ASN1_NEG_ENUMERATED);
    EXPECT_EQ(ASN1_ENUMERATED_value(e), -2);
    // This -1 is the error return, as the value held is -2. A caller can tell it from a stored -1
    // only by the error queue.
    EXPECT_EQ(ASN1_INTEGER_value(e), -1);  // wrong base type
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_WRONG_INTEGER_TYPE);
    ASN1_STRING_destroy(e);
}

TEST(Asn1Integer, SixtyFourBitReadersAndWriters) {
    ASN1_INTEGER* v = ASN1_STRING_type_new(V_ASN1_INTEGER);
    int64_t s;
    uint64_t u;
    // The magnitude of INT64_MIN is 2^63, which does not fit in an int64_t, so it is the edge case
    // for both directions. Its neighbour INT64_MIN + 1 has the magnitude of INT64_MAX.
    for (int64_t x : {INT64_MIN, INT64_MIN + 1, int64_t{-1}, int64_t{0}, int64_t{1}, INT64_MAX}) {
        ASSERT_EQ(ASN1_INTEGER_assign_int64(v, x), 1);
        ASSERT_EQ(ASN1_INTEGER_read_int64(&s, v), 1);
        EXPECT_EQ(s, x);
    }
    // 2^63 with the negative bit is the most negative value; without it, too large.
    ASSERT_EQ(ASN1_STRING_set(v, hex("8000000000000000").data(), 8), 1);
    v->type = V_ASN1_NEG_INTEGER;
    ASSERT_EQ(ASN1_INTEGER_read_int64(&s, v), 1);
    EXPECT_EQ(s, INT64_MIN);
    // 2^63 would fit in 64 unsigned bits, so the refusal here is for the sign alone.
    EXPECT_EQ(ASN1_INTEGER_read_uint64(&u, v), 0);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_ILLEGAL_NEGATIVE_VALUE);
    EXPECT_EQ(asn1_test::newest_function(), "asn1_string_get_uint64");
    v->type = V_ASN1_INTEGER;
    EXPECT_EQ(ASN1_INTEGER_read_int64(&s, v), 0);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_TOO_LARGE);
    EXPECT_EQ(asn1_test::newest_function(), "asn1_get_int64");
    ASSERT_EQ(ASN1_INTEGER_read_uint64(&u, v), 1);
    EXPECT_EQ(u, uint64_t{1} << 63);
    // With the negative bit this is -(2^63 + 1), one below INT64_MIN, so the reason is too small
    // and not too large.
    ASSERT_EQ(ASN1_STRING_set(v, hex("8000000000000001").data(), 8), 1);
    v->type = V_ASN1_NEG_INTEGER;
    EXPECT_EQ(ASN1_INTEGER_read_int64(&s, v), 0);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_TOO_SMALL);
    // Nine bytes hold 2^64, more than any 64-bit magnitude. The function name shows that the
    // failure comes from gathering the bytes, before the signed range is looked at.
    ASSERT_EQ(ASN1_STRING_set(v, hex("010000000000000000").data(), 9), 1);
    EXPECT_EQ(ASN1_INTEGER_read_int64(&s, v), 0);
    EXPECT_EQ(asn1_test::newest_function(), "asn1_get_uint64");
    // The value still has its negative type from above, so assigning an unsigned number has to
    // clear that bit as well as replace the bytes.
    ASSERT_EQ(ASN1_INTEGER_assign_uint64(v, UINT64_MAX), 1);
    EXPECT_EQ(v->type, V_ASN1_INTEGER);
    ASSERT_EQ(ASN1_INTEGER_read_uint64(&u, v), 1);
    EXPECT_EQ(u, UINT64_MAX);
    EXPECT_EQ(ASN1_INTEGER_read_int64(&s, nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER));

    // A long is 32 bits: values outside read as -1.
    ASN1_INTEGER_assign_int64(v, int64_t{1} << 31);
    EXPECT_EQ(ASN1_INTEGER_value(v), -1);
    // -(2^31) is the smallest 32-bit long and still fits, whereas 2^31 just above is one past the
    // largest.
    ASN1_INTEGER_assign_int64(v, -(int64_t{1} << 31));
    EXPECT_EQ(ASN1_INTEGER_value(v), -2147483647L - 1);
    ASN1_INTEGER_assign_long(v, -2147483647L - 1);
    EXPECT_EQ(to_hex(v->data, static_cast<size_t>(v->length)), "80000000");
    EXPECT_EQ(v->type, V_ASN1_NEG_INTEGER);
    // A null value reads as 0, unlike the -1 given for a value that does not fit.
    EXPECT_EQ(ASN1_INTEGER_value(nullptr), 0);
    ASN1_STRING_destroy(v);

    ASN1_ENUMERATED* e = ASN1_STRING_type_new(V_ASN1_ENUMERATED);
    // 2^32 has the magnitude 0100000000, five bytes long.
    ASN1_ENUMERATED_assign_int64(e, int64_t{1} << 32);
    EXPECT_EQ(ASN1_ENUMERATED_value(e), -1);  // more than four bytes
    ASN1_ENUMERATED_assign_long(e, 70000);
    EXPECT_EQ(ASN1_ENUMERATED_value(e), 70000);
    ASSERT_EQ(ASN1_ENUMERATED_read_int64(&s, e), 1);
    EXPECT_EQ(s, 70000);
    ASN1_STRING_destroy(e);
}

TEST(Asn1Integer, FixedWidthContent) {
    // Nine bytes is the longest content for a 64-bit magnitude: eight bytes and one of padding, as
    // in the UINT64_MAX row.
    unsigned char buf[9];
    const struct {
        uint64_t mag;
        int neg;
        const char* content;
    } cases[] = {{0, 0, "00"},
                 {128, 0, "0080"},
                 {128, 1, "80"},
                 {129, 1, "ff7f"},
                 {UINT64_MAX, 0, "00ffffffffffffffff"},
                 {uint64_t{1} << 63, 1, "8000000000000000"}};
    for (const auto& c : cases) {
        // As with the value encoder, a null buffer asks for the length only.
        int n = asn1_uint64_to_content(nullptr, c.mag, c.neg);
        ASSERT_EQ(asn1_uint64_to_content(buf, c.mag, c.neg), n);
        EXPECT_EQ(to_hex(buf, static_cast<size_t>(n)), c.content);
        uint64_t back;
        int neg;
        const unsigned char* p = buf;
        ASSERT_EQ(varl_c2i_uint64_int(&back, &neg, &p, n), 1);
        EXPECT_EQ(p, buf);  // not moved
        EXPECT_EQ(back, c.mag);
        // Zero has no sign in the content, so a negative flag is expected back only with a nonzero
        // magnitude.
        EXPECT_EQ(neg != 0, c.neg != 0 && c.mag != 0);
    }
    // This is 2^64, whose first byte 01 is part of the number. The content of UINT64_MAX is also
    // nine bytes long, but there the leading 00 is padding and the value fits.
    Bytes nine = hex("010000000000000000");
    const unsigned char* p = nine.data();
    uint64_t r;
    int neg;
    EXPECT_EQ(varl_c2i_uint64_int(&r, &neg, &p, 9), 0);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_TOO_LARGE);
}

TEST(Asn1Integer, BigNumbers) {
    // 2^1024 and its negative: 129 magnitude bytes, 129/130 content bytes.
    BIGNUM* b = BN_new();
    ASSERT_EQ(BN_assign_word(b, 1), 1);
    // 1 shifted by 1024 bits is the byte 01 followed by 128 zero bytes. The top bit of 01 is
    // clear, so the positive content needs no padding.
    ASSERT_EQ(BN_lshift(b, b, 1024), 1);
    ASN1_INTEGER* v = ASN1_INTEGER_from_bignum(b, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->length, 129);
    EXPECT_EQ(v->data[0], 1);
    EXPECT_EQ(to_content(v), "01" + std::string(256, '0'));
    BN_set_sign(b, 1);
    // Passing v in makes the conversion reuse it and return the same pointer, so there is still
    // one object to destroy.
    ASSERT_EQ(ASN1_INTEGER_from_bignum(b, v), v);
    EXPECT_EQ(v->type, V_ASN1_NEG_INTEGER);
    // Inverting 01 and 128 zero bytes gives fe and 128 bytes of ff, and the carry from adding one
    // runs up to leave ff and 128 zero bytes. The ff has to stay, as the next byte has a clear top
    // bit.
    EXPECT_EQ(to_content(v), "ff" + std::string(256, '0'));
    BIGNUM* back = ASN1_INTEGER_to_bignum(v, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BN_compare(back, b), 0);
    // Zero, also flagged negative, is the single byte 00 of type INTEGER.
    BN_assign_word(b, 0);
    BN_set_sign(b, 1);
    ASSERT_EQ(ASN1_INTEGER_from_bignum(b, v), v);
    EXPECT_EQ(v->type, V_ASN1_INTEGER);
    EXPECT_EQ(to_hex(v->data, static_cast<size_t>(v->length)), "00");
    // back was made before b was set to zero, so it still holds -(2^1024) and gives a negative
    // ENUMERATED.
    ASN1_ENUMERATED* e = ASN1_ENUMERATED_from_bignum(back, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, V_ASN1_NEG_ENUMERATED);
    // The INTEGER conversion checks the base type and refuses an ENUMERATED, although the stored
    // bytes have the same form.
    EXPECT_EQ(ASN1_INTEGER_to_bignum(e, nullptr), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_WRONG_INTEGER_TYPE);
    BIGNUM* eb = ASN1_ENUMERATED_to_bignum(e, nullptr);
    ASSERT_NE(eb, nullptr);
    EXPECT_EQ(BN_compare(eb, back), 0);
    BN_destroy(eb);
    BN_destroy(back);
    BN_destroy(b);
    ASN1_STRING_destroy(e);
    ASN1_STRING_destroy(v);
}

TEST(Asn1Integer, CompareOrdersBySign) {
    // Among negative numbers the order of magnitudes is reversed: -300 has the larger magnitude
    // but sorts below -129. The list also crosses from one magnitude byte to two and from two to
    // three.
    const long values[] = {-300, -129, -1, 0, 1, 127, 128, 70000};
    for (long a : values)
        for (long b : values) {
            ASN1_INTEGER* x = ASN1_STRING_type_new(V_ASN1_INTEGER);
            ASN1_INTEGER* y = ASN1_STRING_type_new(V_ASN1_INTEGER);
            ASN1_INTEGER_assign_long(x, a);
            ASN1_INTEGER_assign_long(y, b);
            // Just the sign of the result is checked, so its size carries no promise.
            int c = ASN1_INTEGER_compare(x, y);
            EXPECT_EQ(c < 0, a < b) << a << " " << b;
            EXPECT_EQ(c == 0, a == b) << a << " " << b;
            ASN1_STRING_destroy(x);
            ASN1_STRING_destroy(y);
        }
}

TEST(Asn1Integer, UnsignedReader) {
    const struct {
        const char* der;
        const char* magnitude;  // nullptr: refused
        int reason;
    } cases[] = {{"020200ff", "ff", 0},
                 {"0201ff", "ff", 0},
                 {"0200", "", 0},
                 {"020100", "00", 0},
                 {"0401ff", nullptr, ASN1_R_EXPECTING_AN_INTEGER},
                 {"0205ff", nullptr, ASN1_R_BAD_OBJECT_HEADER}};
    // The content is taken as a plain magnitude: ff is 255 here, though an INTEGER reader would
    // make it -1. A leading 00 is dropped from 00ff, a lone 00 is kept, and empty content is
    // accepted as a value of length zero.
    for (const auto& c : cases) {
        Bytes in = hex(c.der);
        const unsigned char* p = in.data();
        ASN1_INTEGER* v = d2i_ASN1_UINTEGER(nullptr, &p, static_cast<long>(in.size()));
        if (c.magnitude == nullptr) {
            EXPECT_EQ(v, nullptr) << c.der;
            // 0401ff has the OCTET STRING tag, and 0205ff announces five content bytes where one
            // follows.
            EXPECT_EQ(asn1_test::newest_reason(), c.reason);
            EXPECT_EQ(asn1_test::newest_function(), "d2i_ASN1_UINTEGER");
            continue;
        }
        ASSERT_NE(v, nullptr) << c.der;
        EXPECT_EQ(v->type, V_ASN1_INTEGER);
        EXPECT_EQ(to_hex(v->data, static_cast<size_t>(v->length)), c.magnitude);
        EXPECT_EQ(p, in.data() + in.size());
        ASN1_STRING_destroy(v);
    }
}

TEST(Asn1Integer, InterfaceSlots) {
    amiga::Interface* iface = tamzel_test::main_interface();
    auto* v = tamzel_test::call_slot<ASN1_INTEGER*>(iface, slot::ASN1_INTEGER_clone, static_cast<const ASN1_INTEGER*>(nullptr));
    EXPECT_EQ(v, nullptr);
    ASN1_INTEGER* x = ASN1_STRING_type_new(V_ASN1_INTEGER);
    EXPECT_EQ(tamzel_test::call_slot<int>(iface, slot::ASN1_INTEGER_assign_long, x, -5L), 1);
    EXPECT_EQ(tamzel_test::call_slot<long>(iface, slot::ASN1_INTEGER_value, static_cast<const ASN1_INTEGER*>(x)), -5);
    // 2^40 does not fit in 32 bits, so reading it back shows that a 64-bit argument passes through
    // the slot whole.
    EXPECT_EQ(tamzel_test::call_slot<int>(iface, slot::ASN1_INTEGER_assign_int64, x, int64_t{1} << 40), 1);
    int64_t r = 0;
    EXPECT_EQ(tamzel_test::call_slot<int>(iface, slot::ASN1_INTEGER_read_int64, &r, static_cast<const ASN1_INTEGER*>(x)), 1);
    EXPECT_EQ(r, int64_t{1} << 40);
    ASN1_STRING_destroy(x);
}

}  // namespace
