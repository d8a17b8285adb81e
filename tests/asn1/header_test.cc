// Identifier and length octets (X.690 8.1.2 and 8.1.3) and the string record.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/err.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Everything the header parser hands back, plus the cursor's movement.
struct Parsed {
    int ret;
    long len;
    int tag;
    int xclass;
    long consumed;  // bytes the cursor moved
};

// The limit is a separate argument so that a row can claim fewer bytes than are there. It must not
// be more than the size of in.
Parsed parse(const Bytes& in, long max) {
    const unsigned char* p = in.data();
    Parsed r{};
    // A length no header yields, so a parser that returned without setting it can be told apart
    // from one that set 0.
    r.len = -7;
    r.ret = ASN1_get_object(&p, &r.len, &r.tag, &r.xclass, max);
    r.consumed = p - in.data();
    return r;
}

Parsed parse(const Bytes& in) { return parse(in, static_cast<long>(in.size())); }

// Writes each tag, compares the octets, then parses them back. For 128 the base 128 digits are 1
// and 0, giving 1f 81 00, where the high bit marks that more follow. 1 << 28 needs five such
// digits.
TEST(Asn1Header, IdentifierOctetsBothWays) {
    // Tags 0 to 30 in one octet; 31 and up in base 128 after 0x1f.
    const struct {
        int tag;
        const char* id;
    } cases[] = {{0, "00"},          {1, "01"},          {30, "1e"},          {31, "1f1f"},
                 {127, "1f7f"},      {128, "1f8100"},    {16383, "1fff7f"},   {16384, "1f818000"},
                 {1 << 28, "1f8180808000"}};
    for (const auto& c : cases) {
        unsigned char buf[16];
        unsigned char* p = buf;
        ASN1_write_header(&p, 0, 0, c.tag, V_ASN1_CONTEXT_SPECIFIC);
        Bytes want = hex(c.id);
        // The table gives the identifier without a class, so the context bit is added here and the
        // zero length octet after it.
        want[0] |= 0x80;
        want.push_back(0x00);
        EXPECT_EQ(to_hex(buf, static_cast<size_t>(p - buf)), to_hex(want)) << c.tag;
        // The content is empty, so the total is just the header.
        EXPECT_EQ(ASN1_total_length(0, 0, c.tag), static_cast<int>(want.size())) << c.tag;
        // The parser needs one byte beyond a short length only for contents.
        Parsed r = parse(want);
        // Zero means primitive, definite and without error.
        EXPECT_EQ(r.ret, 0) << c.tag;
        EXPECT_EQ(r.tag, c.tag);
        EXPECT_EQ(r.xclass, V_ASN1_CONTEXT_SPECIFIC);
        EXPECT_EQ(r.consumed, static_cast<long>(want.size()));
    }
}

// Lengths up to 127 take one octet; above that the first octet is 80 plus the number of octets
// that follow, so 256 becomes 82 01 00.
TEST(Asn1Header, LengthOctetsBothWays) {
    const struct {
        int len;
        const char* octets;
    } cases[] = {{0, "00"},      {127, "7f"},        {128, "8180"},         {255, "81ff"},
                 {256, "820100"}, {65535, "82ffff"}, {1 << 24, "8401000000"}};
    for (const auto& c : cases) {
        unsigned char buf[8];
        unsigned char* p = buf;
        ASN1_write_header(&p, 0, c.len, V_ASN1_OCTET_STRING, 0);
        EXPECT_EQ(to_hex(buf, static_cast<size_t>(p - buf)), std::string("04") + c.octets) << c.len;
        // The total counts header and content: for 256 that is 4 + 256 = 260.
        EXPECT_EQ(ASN1_total_length(0, c.len, 4), static_cast<int>(p - buf) + c.len);
        // The header alone claims more than is there: "too long", cursor kept.
        Bytes in = hex(std::string("04") + c.octets);
        // One content byte satisfies the rows with length 0 or 1, but every longer row then claims
        // more than is there.
        in.push_back(0xaa);
        Parsed r = parse(in);
        // The length is reported even when the parse fails for want of content, while the cursor
        // stays at the start.
        EXPECT_EQ(r.len, c.len);
        if (c.len > 1) {
            EXPECT_EQ(r.ret, ASN1_HEADER_ERROR);
            EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_TOO_LONG);
            EXPECT_EQ(r.consumed, 0);
        }
    }
    // Indefinite form: a constructed header with its end-of-contents marker.
    unsigned char buf[8];
    unsigned char* p = buf;
    // The value 2 for constructed selects the indefinite form, so the length octet is 80 and the
    // length argument does not appear.
    ASN1_write_header(&p, 2, 0, V_ASN1_SEQUENCE, 0);
    EXPECT_EQ(ASN1_write_end_of_contents(&p), 2);
    EXPECT_EQ(to_hex(buf, static_cast<size_t>(p - buf)), "30800000");
    // Two header octets, 10 of content and the two of the end marker make 14.
    EXPECT_EQ(ASN1_total_length(2, 10, 16), 14);
    // Adding the header would pass the largest int, so the answer is -1 instead of a wrapped sum.
    // A negative length is refused the same way.
    EXPECT_EQ(ASN1_total_length(1, 0x7ffffffe, 16), -1);
    EXPECT_EQ(ASN1_total_length(0, -1, 4), -1);
}

// The return value is a set of bits: 0x20 constructed, 0x01 indefinite, 0x80 error, so 3080 gives
// 0x21. The tag 8880808000 fails because 8 << 21 is 0x1000000 before its last octet is added, just
// over the bound.
TEST(Asn1Header, ParserEdgeCases) {
    ERR_empty_queue();
    const struct {
        const char* in;
        long max;  // -1: the input's size
        int ret;
        // A length of -7 says the parser must fail before reporting one; the tag in such a row is
        // not compared either.
        long len;
        int tag;
        long consumed;
        int reason;  // 0: nothing recorded
    } cases[] = {
        {"3080 0000", -1, 0x21, 0, 16, 2, 0},
        {"0480", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},            // primitive, indefinite
        {"048100", 3, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},           // long form needs a byte after it
        {"0485 0000000005 0102030405", -1, 0, 5, 4, 7, 0},               // leading zeros do not count
        {"0484 80000000 01", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},  // bit 31
        {"0485 0100000000 01", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},  // five length octets
        {"0405 010203", -1, 0x80, 5, 4, 0, ASN1_R_TOO_LONG},
        {"1f81 00 00", -1, 0, 0, 128, 4, 0},
        {"1f 8880808000 00", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},  // tag passes 0xffffff
        {"1f", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},
        {"1f81", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},
        {"04", -1, 0x80, -7, 0, 0, ASN1_R_HEADER_TOO_LONG},
        {"0400", 0, 0x80, -7, 0, 0, ASN1_R_TOO_SMALL},
        {"a003 020101", -1, 0x20, 3, 0, 2, 0},
    };
    for (const auto& c : cases) {
        // The queue must be empty before each parse, since rows with reason 0 check that nothing
        // was recorded.
        ERR_empty_queue();
        Bytes in = hex(c.in);
        Parsed r = parse(in, c.max < 0 ? static_cast<long>(in.size()) : c.max);
        EXPECT_EQ(r.ret, c.ret) << c.in;
        EXPECT_EQ(r.consumed, c.consumed) << c.in;
        if (c.len != -7) {
            EXPECT_EQ(r.len, c.len) << c.in;
            EXPECT_EQ(r.tag, c.tag) << c.in;
        }
        if (c.reason != 0)
            EXPECT_EQ(asn1_test::newest_reason(), c.reason) << c.in;
        else
            EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.in;
    }
}

TEST(Asn1Header, EndOfContents) {
    Bytes in = hex("0000 01");
    const unsigned char* p = in.data();
    EXPECT_EQ(ASN1_skip_end_of_contents_const(&p, 3), 1);
    EXPECT_EQ(p, in.data() + 2);
    // One byte cannot hold the two-octet marker, so the answer is 0 and the cursor stays.
    EXPECT_EQ(ASN1_skip_end_of_contents_const(&p, 1), 0);
    // With no bytes left the contents count as ended, although there is no marker to skip.
    EXPECT_EQ(ASN1_skip_end_of_contents_const(&p, 0), 1);
    EXPECT_EQ(p, in.data() + 2);
}

TEST(Asn1String, SetCopyCompareAndRelease) {
    ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(s->data, nullptr);
    // A length of -1 measures the text up to its terminating zero.
    ASSERT_EQ(ASN1_STRING_set(s, "hello", -1), 1);
    EXPECT_EQ(s->length, 5);
    // A zero byte is kept after the content and not counted in length, which lets the bytes be
    // read as a C string.
    EXPECT_EQ(s->data[5], 0);
    unsigned char* buf = s->data;
    ASSERT_EQ(ASN1_STRING_set(s, "hi", 2), 1);  // shorter: the buffer stays
    EXPECT_EQ(s->data, buf);
    EXPECT_STREQ(reinterpret_cast<char*>(s->data), "hi");
    // With no data there is nothing to measure, so -1 cannot be honoured.
    EXPECT_EQ(ASN1_STRING_set(s, nullptr, -1), 0);
    // This size has to be refused before any copying, as the source holds only two bytes.
    EXPECT_EQ(ASN1_STRING_set(s, "x", 0x7fffffff), 0);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_TOO_LARGE);

    s->flags = ASN1_STRING_FLAG_EMBED | ASN1_STRING_FLAG_MSTRING;
    ASN1_STRING* c = ASN1_STRING_clone(s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, V_ASN1_UTF8STRING);
    EXPECT_EQ(c->flags, ASN1_STRING_FLAG_MSTRING);  // the embedded bit is the record's own
    // The flags differ at this point, so equality rests on type and content alone.
    EXPECT_EQ(ASN1_STRING_compare(s, c), 0);
    c->type = V_ASN1_IA5STRING;
    EXPECT_LT(ASN1_STRING_compare(s, c), 0);  // equal bytes order by type
    ASN1_STRING_set(c, "hip", 3);
    EXPECT_LT(ASN1_STRING_compare(s, c), 0);  // length first
    EXPECT_EQ(ASN1_STRING_clone(nullptr), nullptr);
    EXPECT_EQ(ASN1_STRING_copy_into(c, nullptr), 0);
    ASN1_STRING_destroy(c);

    // Not owned: the bytes survive; embedded: the record survives.
    unsigned char outside[4] = {1, 2, 3, 4};
    ASN1_STRING* n = ASN1_STRING_create();
    EXPECT_EQ(n->type, V_ASN1_OCTET_STRING);
    n->data = outside;
    n->length = 4;
    // This flag marks the bytes as not belonging to the record, so the cleansing release may
    // neither free nor wipe the array.
    n->flags = ASN1_STRING_FLAG_NDEF;
    ASN1_STRING_destroy_cleansed(n);
    EXPECT_EQ(outside[3], 4);
    ASN1_STRING embedded{};
    // The record lives on the stack, so the flag must be set before it is destroyed; otherwise a
    // stack address would be freed.
    embedded.flags = ASN1_STRING_FLAG_EMBED;
    ASN1_STRING_set(&embedded, "abc", 3);
    ASN1_STRING_destroy(&embedded);  // frees only the bytes
    // The embedded bit set on s earlier would make a plain destroy keep the record. The 0
    // overrides it, so record and bytes both go.
    ASN1_STRING_release_embedded(s, 0);
    ASN1_STRING_destroy(nullptr);
}

}  // namespace
