// Dotted text to content bytes and back, with arcs of any size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "varnel/objects.h"
#include "support/hex.h"
#include "support/opener.h"

using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

std::string a2d(const char* text, int len = -1) {
    int n = a2d_ASN1_OBJECT(nullptr, 0, text, len);
    if (n <= 0)
        return "error";
    std::vector<unsigned char> out(static_cast<size_t>(n));
    // The buffer has no spare byte, so this also proves that the size pass and the writing pass
    // agree.
    EXPECT_EQ(a2d_ASN1_OBJECT(out.data(), n, text, len), n);
    return to_hex(out.data(), out.size());
}

// Wraps raw content bytes in a temporary object without names or a NID. The object only borrows
// der, so it must not outlive this call.
std::string text_of(const std::string& der_hex, int numeric = 1) {
    tamzel_test::Bytes der = hex(der_hex);
    ASN1_OBJECT o{};
    o.data = der.data();
    o.length = static_cast<int>(der.size());
    char buf[256];
    int n = OBJ_object_to_text(buf, sizeof buf, &o, numeric);
    if (n < 0)
        return "error";
    // The function returns the full text length even when it cuts the text, so equality with
    // strlen also shows that nothing was cut.
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    return buf;
}

// X.690 section 8.19: base-128 sub-identifiers, the first combining two arcs.
TEST(ObjText, DottedToContent) {
    // The first two arcs share one number, 40 * first + second: 1.39 gives 79 = 4f and 2.20 gives
    // 100 = 64. Larger numbers are split into groups of seven bits, with the high bit set on every
    // byte but the last. 2.999 gives 1079 = 8*128 + 55, so 88 37, and 16384 is the first value to
    // need three bytes, 81 80 00.
    const struct {
        const char* text;
        const char* der;
    } cases[] = {
        {"1.2.840.113549", "2a864886f70d"},
        {"0.0", "00"},
        {"0 9", "09"},
        {"1.39", "4f"},
        {"2.20", "64"},
        {"2.999.3", "8837 03"},
        {"2.5.4.3", "550403"},
        {"1.2.127.128.16383.16384", "2a 7f 8100 ff7f 818000"},
        {"1.2.4294967295", "2a 8fffffff7f"},
        {"1.2.4294967296", "2a 9080808000"},
        {"1.2.1099511627776", "2a a080808080 00"},  // 2^40
        {"2.4294967295", "908080804f"},          // 2^32 - 1 + 80 needs more than 32 bits
        {"1.2.18446744073709551616", "2a 82808080808080808000"},  // 2^64
        {"1.2.340282366920938463463374607431768211457",
         "2a84808080808080808080808080808080808001"},  // 2^128 + 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(a2d(c.text), to_hex(hex(c.der))) << c.text;
}

TEST(ObjText, DottedErrors) {
    // The first arc may be at most 2, and a second arc must follow it. Under 0 and 1 the second
    // arc must stay below 40, since 1.40 would give 80, the same number as 2.0. A stray letter
    // spoils the whole text, even after valid digits as in "1.2.3a".
    for (const char* bad : {"3.1", "a.1", "1", "1.", "1-2", "1.40", "0.100000000000000000000", "1.2.x", "1.2.3a", ""})
        EXPECT_EQ(a2d(bad), "error") << bad;
    // A length bounds the text.
    EXPECT_EQ(a2d("1.2.840", 3), "2a");
    unsigned char small[5];
    // The content is six bytes, 2a 86 48 86 f7 0d. A buffer of five gives 0, not a shortened
    // encoding and not the size needed.
    EXPECT_EQ(a2d_ASN1_OBJECT(small, sizeof small, "1.2.840.113549", -1), 0);
    EXPECT_EQ(a2d_ASN1_OBJECT(small, 6 - 1, "1.2.840.113549", -1), 0);
}

TEST(ObjText, ContentToDotted) {
    // Going back, a first number below 80 is split by 40, so 4f = 79 is 1.39, and from 80 on the
    // first arc is 2 with the rest as the second. 908080804f is 2^32 + 79, and taking off 80
    // leaves 4294967295.
    const struct {
        const char* der;
        const char* text;
    } cases[] = {
        {"2a864886f70d", "1.2.840.113549"},
        {"64", "2.20"},
        {"4f", "1.39"},
        {"00", "0.0"},
        {"8837 03", "2.999.3"},
        {"2a a080808080 00", "1.2.1099511627776"},
        {"2a 8fffffff7f", "1.2.4294967295"},
        {"2a 9080808000", "1.2.4294967296"},
        {"908080804f", "2.4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.der), c.text) << c.der;
    EXPECT_EQ(text_of("2a 86"), "error");   // the last sub-identifier is cut off
    EXPECT_EQ(text_of("86"), "error");
}

TEST(ObjText, ArcsAboveTwoToTheSixtyFourRoundTrip) {
    // Arcs have no upper limit, so neither direction may squeeze them into a 64-bit integer. The
    // second text starts with 2 and 2^64 + 80, which checks that the combined first number can
    // also grow past 64 bits.
    for (const char* text : {"1.2.18446744073709551616", "2.18446744073709551696.7",
                             "1.3.6.1.4.1.340282366920938463463374607431768211457.99",
                             "2.25.329800735698586629295641978511506172918"}) {
        ASN1_OBJECT* o = OBJ_txt2obj(text, 1);
        ASSERT_NE(o, nullptr) << text;
        char buf[128];
        EXPECT_EQ(OBJ_object_to_text(buf, sizeof buf, o, 1), static_cast<int>(std::strlen(text)));
        EXPECT_STREQ(buf, text);
        // The object was made for this call and belongs to the caller.
        ASN1_OBJECT_destroy(o);
    }
}

TEST(ObjText, NamesUnlessNumericAndTruncation) {
    const ASN1_OBJECT* sha1 = OBJ_nid2obj(64);
    char buf[64];
    EXPECT_EQ(OBJ_object_to_text(buf, sizeof buf, sha1, 0), 4);
    EXPECT_STREQ(buf, "sha1");  // the long name
    EXPECT_EQ(OBJ_object_to_text(buf, sizeof buf, sha1, 1), 13);
    EXPECT_STREQ(buf, "1.3.14.3.2.26");
    // Cut to the buffer, NUL-terminated, full length returned.
    char five[5];
    // The full text "1.2.840.113549" has 14 characters, but five bytes hold only four and the NUL.
    // A result not below the buffer size therefore tells the caller that the text was cut.
    EXPECT_EQ(OBJ_object_to_text(five, sizeof five, OBJ_nid2obj(1), 1), 14);
    EXPECT_STREQ(five, "1.2.");
    EXPECT_EQ(OBJ_object_to_text(five, sizeof five, sha1, 0), 4);
    EXPECT_STREQ(five, "sha1");
    EXPECT_EQ(OBJ_object_to_text(nullptr, 0, sha1, 1), 13);  // length only
    // No object or no content: 0 and an empty buffer.
    buf[0] = 'x';
    EXPECT_EQ(OBJ_object_to_text(buf, sizeof buf, nullptr, 0), 0);
    EXPECT_STREQ(buf, "");
    // Row 0 has names, yet "undefined" is not printed: without content bytes the result is 0 even
    // when names are allowed.
    EXPECT_EQ(OBJ_object_to_text(buf, sizeof buf, OBJ_nid2obj(0), 0), 0);
}

TEST(ObjText, TextToObject) {
    // A name gives the shared built-in row.
    EXPECT_EQ(OBJ_txt2obj("sha1", 0), OBJ_nid2obj(64));
    // Both the short and the long name lead to the same pointer, so there is no new object to
    // destroy.
    EXPECT_EQ(OBJ_txt2obj("SHA1", 0), OBJ_nid2obj(64));
    // Numeric only does not look names up.
    EXPECT_EQ(OBJ_txt2obj("sha1", 1), nullptr);
    // Text that is neither a name nor dotted digits gives null, not the UNDEF row.
    EXPECT_EQ(OBJ_txt2obj("no such name", 0), nullptr);
    // Dotted text gives a new object without a NID, even for a known OID.
    for (const char* text : {"1.2.3", "1.3.14.3.2.26"}) {
        ASN1_OBJECT* o = OBJ_txt2obj(text, 0);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->nid, 0);
        EXPECT_EQ(o->sn, nullptr);
        EXPECT_EQ(o->flags, 0xD);
        ASN1_OBJECT_destroy(o);
    }
    ASN1_OBJECT* o = OBJ_txt2obj("1.3.14.3.2.26", 1);
    // The nid field of this object is 0, so 64 can only come from looking up its content bytes.
    EXPECT_EQ(OBJ_object_to_nid(o), 64);
    EXPECT_EQ(to_hex(o->data, static_cast<size_t>(o->length)), "2b0e03021a");
    ASN1_OBJECT_destroy(o);
    EXPECT_EQ(OBJ_txt2obj("1.40", 1), nullptr);
}

// X.690 section 8.19.2: a sub-identifier is encoded in the fewest octets.
TEST(ObjText, DecodeRejectsBadEncodings) {
    // In order: no content at all, a last byte that still announces another, a sub-identifier
    // padded with a leading 80, content shorter than the stated length, a tag other than 06, and a
    // tag without a length.
    const char* bad[] = {"0600", "0601 86", "0602 8001", "0602 2a", "0501 2a", "06"};
    const char* good[] = {"0601 2a", "0603 2a 8601"};
    for (const char* h : bad) {
        tamzel_test::Bytes der = hex(h);
        const unsigned char* p = der.data();
        EXPECT_EQ(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size())), nullptr) << h;
    }
    for (const char* h : good) {
        tamzel_test::Bytes der = hex(h);
        const unsigned char* p = der.data();
        ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(o, nullptr) << h;
        // A successful decode moves the pointer past the bytes it used, so that the caller can go
        // on reading from there.
        EXPECT_EQ(p, der.data() + der.size());
        ASN1_OBJECT_destroy(o);
    }
}

TEST(ObjText, HeaderLengths) {
    // Lengths up to 127 fit in one byte. 128 takes 81 80, so the total is 1+2+128 = 131, and 300
    // takes 82 01 2c, so it is 1+3+300 = 304. Tag 31 does not fit in the first byte and goes into
    // a second one, hence 1f 1f 01 and a total of 4.
    const struct {
        int length, tag, total;
        const char* header;
    } cases[] = {{5, 6, 7, "0605"}, {127, 6, 129, "067f"}, {128, 6, 131, "068180"}, {300, 6, 304, "0682012c"},
                 {1, 31, 4, "1f1f01"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ASN1_total_length(0, c.length, c.tag), c.total);
        unsigned char buf[8];
        unsigned char* p = buf;
        ASN1_write_header(&p, 0, c.length, c.tag, 0);
        EXPECT_EQ(to_hex(buf, static_cast<size_t>(p - buf)), c.header);
    }
    // Adding the header to this length would exceed the largest int, so the result is -1 and not a
    // wrapped number.
    EXPECT_EQ(ASN1_total_length(0, 0x7ffffffe, 6), -1);
}

}  // namespace

// The object record and the text conversion through interface "main".
TEST(ObjText, InterfaceSlots) {
    auto* iface = tamzel_test::main_interface();
    unsigned char out[16];
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::a2d_ASN1_OBJECT, out, static_cast<int>(sizeof out),
                                           "1.2.840.113549", -1)),
              6);
    EXPECT_EQ(to_hex(out, 6), "2a864886f70d");
    auto* o = tamzel_test::call_slot<ASN1_OBJECT*>(iface, slot::ASN1_OBJECT_new);
    ASSERT_NE(o, nullptr);
    // A new empty object has only flag 0x1, against 0xD for one built from text with its own
    // content.
    EXPECT_EQ(o->flags, 0x1);
    tamzel_test::call_slot<void>(iface, slot::ASN1_OBJECT_destroy, o);
}
