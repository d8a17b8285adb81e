// Element-by-element dump of hand-made BER/DER (X.690 8.1 identifier and
// length octets), compared with the exact expected text.
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"

namespace {

using asn1_test::MemOut;
using tamzel_test::Bytes;
using tamzel_test::hex;

// What one dump leaves behind: the call's return value, the whole text written, and the number of
// input bytes the cursor passed.
struct Dumped {
    int ret;
    std::string text;
    long consumed;
};

// Runs the dump into a fresh memory sink with a local cursor, so the distance from der.data()
// gives the bytes consumed. The default amount of 0 asks for no hex block, -1 for the whole
// content, and a positive number caps it.
Dumped dump(const Bytes& der, int indent = 0, int amount = 0) {
    MemOut out;
    const unsigned char* p = der.data();
    int r = ASN1_dump_elements(out.get(), &p, static_cast<long>(der.size()), indent, amount);
    return {r, out.text(), static_cast<long>(p - der.data())};
}

// A hex-dump line of the dump's blocks: indent 6, 16 bytes a line.
std::string hex_line(const std::string& pairs, int bytes, const std::string& chars) {
    // Each byte fills three columns, so pairs must end with a blank: 5 bytes leave 11 * 3 = 33
    // blanks before the characters. The offset is fixed at 0000, so this builds one row only, and
    // bytes must not pass 16 or the padding count wraps round.
    return "      0000 - " + pairs + std::string(static_cast<size_t>(16 - bytes) * 3, ' ') + "  " + chars + "\n";
}

// The expected return value has no field of its own. It follows from text, where the word "Error"
// marks a row that must fail.
struct Case {
    const char* name;
    const char* der;
    int amount;
    const char* text;
};

// One element a line: offset, depth, header and content lengths, form, tag.
const Case kCases[] = {
    {"nested sequence", "3003020105", 0,
     "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
     "    2:d=1  hl=2 l=   1 prim: INTEGER           :05\n"},
    {"indefinite with its end", "30800201010000", 0,
     "    0:d=0  hl=2 l=inf  cons: SEQUENCE          \n"
     "    2:d=1  hl=2 l=   1 prim: INTEGER           :01\n"
     "    5:d=1  hl=2 l=   0 prim: EOC               \n"},
    {"set in sequence, then a sibling", "300731050500020102" "0500", 0,
     "    0:d=0  hl=2 l=   7 cons: SEQUENCE          \n"
     "    2:d=1  hl=2 l=   5 cons: SET               \n"
     "    4:d=2  hl=2 l=   0 prim: NULL              \n"
     "    6:d=2  hl=2 l=   1 prim: INTEGER           :02\n"
     "    9:d=0  hl=2 l=   0 prim: NULL              \n"},
    {"nested indefinite", "30803080050000000000", 0,
     "    0:d=0  hl=2 l=inf  cons: SEQUENCE          \n"
     "    2:d=1  hl=2 l=inf  cons: SEQUENCE          \n"
     "    4:d=2  hl=2 l=   0 prim: NULL              \n"
     "    6:d=2  hl=2 l=   0 prim: EOC               \n"
     "    8:d=1  hl=2 l=   0 prim: EOC               \n"},
    {"high context tag", "9f810001ff", 0, "    0:d=0  hl=4 l=   1 prim: cont [ 128 ]      \n"},
    {"high universal tag", "1f810000", 0, "    0:d=0  hl=4 l=   0 prim: <ASN1 128>        \n"},
    {"application constructed", "6103020107", 0,
     "    0:d=0  hl=2 l=   3 cons: appl [ 1 ]        \n"
     "    2:d=1  hl=2 l=   1 prim: INTEGER           :07\n"},
    {"private high form", "df0100", 0, "    0:d=0  hl=3 l=   0 prim: priv [ 1 ]        \n"},
    {"explicit context tag", "a0030101ff", 0,
     "    0:d=0  hl=2 l=   3 cons: cont [ 0 ]        \n"
     "    2:d=1  hl=2 l=   1 prim: BOOLEAN           :255\n"},
    {"known object", "0603550403", 0, "    0:d=0  hl=2 l=   3 prim: OBJECT            :commonName\n"},
    {"unknown object", "06032a0304", 0, "    0:d=0  hl=2 l=   3 prim: OBJECT            :1.2.3.4\n"},
    {"object ending inside an arc", "06022a83", 0, "    0:d=0  hl=2 l=   2 prim: OBJECT            :BAD OBJECT\n"},
    {"printable string", "13024142", 0, "    0:d=0  hl=2 l=   2 prim: PRINTABLESTRING   :AB\n"},
    {"utc time", "170d3236313232373032343930305a", 0,
     "    0:d=0  hl=2 l=  13 prim: UTCTIME           :261227024900Z\n"},
    {"bmp string prints no value", "1e020041", 0, "    0:d=0  hl=2 l=   2 prim: BMPSTRING         \n"},
    {"boolean of two bytes", "01020102", 0, "    0:d=0  hl=2 l=   2 prim: BOOLEAN           :BAD BOOLEAN:1:[0102]\n"},
    {"empty boolean", "0100", 0, "    0:d=0  hl=2 l=   0 prim: BOOLEAN           :BAD BOOLEAN:[]\n"},
    {"negative integer", "0202ff7f", 0, "    0:d=0  hl=2 l=   2 prim: INTEGER           :-81\n"},
    {"zero", "020100", 0, "    0:d=0  hl=2 l=   1 prim: INTEGER           :00\n"},
    {"padded integer", "02020001", 0, "    0:d=0  hl=2 l=   2 prim: INTEGER           :BAD INTEGER:[0001]\n"},
    {"enumerated", "0a0103", 0, "    0:d=0  hl=2 l=   1 prim: ENUMERATED        :03\n"},
    {"empty enumerated", "0a00", 0, "    0:d=0  hl=2 l=   0 prim: ENUMERATED        :BAD ENUMERATED:[]\n"},
    {"printable octets", "0403686909", 0, "    0:d=0  hl=2 l=   3 prim: OCTET STRING      :hi\t\n"},
    {"binary octets, no dump", "04020001", 0, "    0:d=0  hl=2 l=   2 prim: OCTET STRING      [HEX DUMP]:0001\n"},
    {"empty octets", "0400", -1, "    0:d=0  hl=2 l=   0 prim: OCTET STRING      \n"},
    {"bit string without dump", "030200ff", 0, "    0:d=0  hl=2 l=   2 prim: BIT STRING        \n"},
    {"truncated element", "3005020105", 0, "Error in encoding\n"},
    {"truncated inside", "3003020501", 0,
     "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
     "Error in encoding\n"},
    {"lone identifier", "02", 0, "Error in encoding\n"},
    {"primitive of indefinite length", "0480", 0, "Error in encoding\n"},
};

// Some rows worked out: in 9f810001ff the octets 81 00 give tag 1 * 128 + 0 = 128, and with the
// length octet the header is 4 long. The content ff7f is -129 in two's complement, printed as -81
// in hex. In 06022a83 the last octet has its continuation bit set, so the arc never ends.
TEST(Asn1Dump, HandMadeElements) {
    for (const Case& c : kCases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        Bytes der = hex(c.der);
        Dumped d = dump(der, 0, c.amount);
        EXPECT_EQ(d.text, c.text);
        // Bad contents inside a sound header, such as BAD INTEGER or BAD OBJECT, are reported in
        // the text but still count as success. Only a broken header or length makes the dump
        // return 0.
        bool failed = std::string(c.text).find("Error") != std::string::npos;
        EXPECT_EQ(d.ret, failed ? 0 : 1);
        // The cursor is checked only after success, when it must stand at the end: 3003020105
        // moves it 5 bytes.
        if (!failed) {
            EXPECT_EQ(d.consumed, static_cast<long>(der.size()));
        }
    }
}

TEST(Asn1Dump, LongFormLengthAndOffsets) {
    // A 130-byte OCTET STRING (length 81 82) after a NULL: offset 2, hl=3.
    Bytes der = hex("0500" "048182");
    // Letters keep the content printable, so it comes out as text after the tag name rather than
    // as hex.
    der.insert(der.end(), 130, 'a');
    Dumped d = dump(der);
    EXPECT_EQ(d.ret, 1);
    // All 130 characters are expected on one line, so printable octets are neither wrapped nor
    // cut.
    EXPECT_EQ(d.text, "    0:d=0  hl=2 l=   0 prim: NULL              \n"
                      "    2:d=0  hl=3 l= 130 prim: OCTET STRING      :" +
                          std::string(130, 'a') + "\n");
}

// With the flag set, the tag name moves right by one blank for each level. The padding after the
// name keeps its width, so the value column moves too: the INTEGER at depth 2 starts its value two
// columns later than it would without the flag.
TEST(Asn1Dump, IndentFlagIndentsTheTagByDepth) {
    Dumped d = dump(hex("3005300302010c"), 1);
    EXPECT_EQ(d.ret, 1);
    EXPECT_EQ(d.text, "    0:d=0  hl=2 l=   5 cons: SEQUENCE          \n"
                      "    2:d=1  hl=2 l=   3 cons:  SEQUENCE          \n"
                      "    4:d=2  hl=2 l=   1 prim:   INTEGER           :0C\n");
}

// The same five binary octets under each kind of amount: 0 puts all the hex on the element's own
// line, while any other value ends that line and adds a block below.
TEST(Asn1Dump, DumpAmounts) {
    const std::string head = "    0:d=0  hl=2 l=   5 prim: OCTET STRING      \n";
    Bytes der = hex("04050102030405");
    EXPECT_EQ(dump(der, 0, 0).text, "    0:d=0  hl=2 l=   5 prim: OCTET STRING      [HEX DUMP]:0102030405\n");
    EXPECT_EQ(dump(der, 0, -1).text, head + hex_line("01 02 03 04 05 ", 5, "....."));
    // A cap of 2 prints the first two of five bytes, and nothing in the text marks the rest as
    // left out. The l= field still gives the full length.
    EXPECT_EQ(dump(der, 0, 2).text, head + hex_line("01 02 ", 2, ".."));
    // An amount beyond the content is cut down to it. Otherwise the block would run past the five
    // bytes.
    EXPECT_EQ(dump(der, 0, 99).text, head + hex_line("01 02 03 04 05 ", 5, "....."));
    // Other universal primitives are dumped only with an amount.
    Bytes bits = hex("030200ff");
    // The block covers the raw content, so the leading octet 00, which counts the unused bits, is
    // shown along with ff.
    EXPECT_EQ(dump(bits, 0, -1).text,
              "    0:d=0  hl=2 l=   2 prim: BIT STRING        \n" + hex_line("00 ff ", 2, ".."));
    // Printable octets stay text whatever the amount.
    EXPECT_EQ(dump(hex("04016b"), 0, -1).text, "    0:d=0  hl=2 l=   1 prim: OCTET STRING      :k\n");
}

// n SEQUENCEs, each holding the next, around a NULL.
Bytes nested(int n, bool indefinite) {
    // Builds from the inside out: the NULL comes first and each round wraps what exists so far, so
    // n rounds put the NULL at depth n.
    Bytes der = hex("0500");
    for (int i = 0; i < n; i++) {
        Bytes outer;
        if (indefinite) {
            // Length octet 80 opens the indefinite form, which the two zero octets pushed below
            // must close.
            outer = {0x30, 0x80};
            outer.insert(outer.end(), der.begin(), der.end());
            outer.push_back(0);
            outer.push_back(0);
        } else {
            outer = {0x30};
            size_t len = der.size();
            // The short form holds lengths up to 127 in a single octet.
            if (len < 128) {
                outer.push_back(static_cast<uint8_t>(len));
            } else {
                // 0x82 announces two length octets, enough for 65535 bytes; the deepest use here,
                // n = 5000, reaches 19876. A length from 128 to 255 gets a leading zero octet, as
                // in 82 00 80, which BER allows though DER does not.
                outer.push_back(0x82);
                outer.push_back(static_cast<uint8_t>(len >> 8));
                outer.push_back(static_cast<uint8_t>(len));
            }
            outer.insert(outer.end(), der.begin(), der.end());
        }
        // Swapping hands the new buffer to der without another copy, and the old one goes away
        // with outer.
        der.swap(outer);
    }
    return der;
}

TEST(Asn1Dump, DepthIsBoundedOnEveryPath) {
    // Both length forms are tried because each has its own way of finding the end of the contents,
    // and the depth limit must hold for both.
    for (bool indefinite : {false, true}) {
        SCOPED_TRACE(indefinite ? "indefinite" : "definite");
        // 128 SEQUENCEs put the NULL at depth 128: still printed.
        Dumped ok = dump(nested(128, indefinite));
        // The outermost SEQUENCE is at depth 0, so 128 of them take depths 0 to 127 and leave the
        // NULL at 128, the last depth allowed.
        EXPECT_EQ(ok.ret, 1);
        EXPECT_NE(ok.text.find(":d=128 hl=2 l=   0 prim: NULL"), std::string::npos);
        EXPECT_EQ(ok.text.find("BAD RECURSION DEPTH"), std::string::npos);
        // One more and the contents would be read at depth 129.
        Dumped deep = dump(nested(129, indefinite));
        EXPECT_EQ(deep.ret, 0);
        // The header of the SEQUENCE at depth 128 is still printed. The message then stands where
        // its contents would have been.
        EXPECT_NE(deep.text.find("cons: SEQUENCE          \nBAD RECURSION DEPTH\n"), std::string::npos);
        // The failure ends the whole walk, so the innermost element is never reached.
        EXPECT_EQ(deep.text.find("NULL"), std::string::npos);
        // Far deeper input stops at the same place.
        EXPECT_EQ(dump(nested(5000, indefinite)).ret, 0);
    }
    // Unterminated indefinite SEQUENCEs, one per byte pair.
    Bytes open;
    // Each 30 80 opens a level that nothing closes. The limit must end the walk after 129 headers,
    // 258 bytes in, long before the 8000 bytes run out.
    for (int i = 0; i < 4000; i++) {
        open.push_back(0x30);
        open.push_back(0x80);
    }
    Dumped d = dump(open);
    EXPECT_EQ(d.ret, 0);
    EXPECT_NE(d.text.find("BAD RECURSION DEPTH\n"), std::string::npos);
}

TEST(Asn1Dump, EndOfContentsStopsTheLevel) {
    // Inside a definite SEQUENCE an EOC ends the inner walk; the SEQUENCE's
    // remaining content is still read.
    Dumped d = dump(hex("300400000500"));
    // The NULL at offset 4 is still listed at depth 1, because the definite length of 4 decides
    // where the SEQUENCE ends, not the EOC at offset 2.
    EXPECT_EQ(d.ret, 1);
    EXPECT_EQ(d.text, "    0:d=0  hl=2 l=   4 cons: SEQUENCE          \n"
                      "    2:d=1  hl=2 l=   0 prim: EOC               \n"
                      "    4:d=1  hl=2 l=   0 prim: NULL              \n");
    // At the top an EOC ends the walk; the cursor shows where.
    Dumped top = dump(hex("00000500"));
    // The return value is 1 although 05 00 was left unread. A caller that needs the whole input
    // read must compare the consumed count with the size.
    EXPECT_EQ(top.ret, 1);
    EXPECT_EQ(top.consumed, 2);
    EXPECT_EQ(top.text, "    0:d=0  hl=2 l=   0 prim: EOC               \n");
}

// This entry point takes an indent but no amount, and its output for a BIT STRING matches that of
// amount 0: the element line alone.
TEST(Asn1Dump, PlainEntryHasNoHexBlocks) {
    MemOut out;
    Bytes der = hex("030200ff");
    const unsigned char* p = der.data();
    EXPECT_EQ(ASN1_dump_elements_plain(out.get(), &p, static_cast<long>(der.size()), 0), 1);
    EXPECT_EQ(out.text(), "    0:d=0  hl=2 l=   2 prim: BIT STRING        \n");
}

// A filter that handles line prefixes itself must end up with the same bytes as a plain memory
// sink. Both indentation and a hex block are switched on, so nested lines and block lines are both
// compared.
TEST(Asn1Dump, PrefixTakingBioGivesTheSameText) {
    Bytes der = hex("3007020105040200ff");
    Dumped plain = dump(der, 1, -1);
    ASSERT_EQ(plain.ret, 1);
    MemOut sink;
    BIO* filter = BIO_create(BIO_filter_prefix());
    // Releasing the memory BIO from sink leaves the chain as its only holder. The chain then goes
    // to head below, so it is not freed twice.
    BIO* chain = BIO_chain_append(filter, sink.bio.release());
    MemOut head;
    head.bio.reset(chain);
    const unsigned char* p = der.data();
    EXPECT_EQ(ASN1_dump_elements(chain, &p, static_cast<long>(der.size()), 1, -1), 1);
    // The text collects in the memory BIO behind the filter, so the buffer is asked of the next
    // BIO in the chain.
    auto* m = static_cast<BUF_MEM*>(BIO_ctrl_ptr_result(BIO_following(chain), BIO_CTRL_GET_BUF_MEM, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->data, m->length), plain.text);
    // The line prefix does not outlive the dump.
    BIO_puts(chain, "x\n");
    // Data and length are read again through m, since the write may have moved or grown the
    // buffer.
    EXPECT_EQ(std::string(m->data + m->length - 2, 2), "x\n");
}

// The input is well formed and returns 1 in the table above, so the 0 here can come only from the
// read-only BIO refusing the write.
TEST(Asn1Dump, WriteFailureEndsTheWalk) {
    BIO* ro = BIO_new_mem_buf("", 0);
    ASSERT_NE(ro, nullptr);
    Bytes der = hex("3003020105");
    const unsigned char* p = der.data();
    EXPECT_EQ(ASN1_dump_elements(ro, &p, static_cast<long>(der.size()), 0, 0), 0);
    // No MemOut holds this BIO, so it is released by hand.
    BIO_release(ro);
}

// Numbers 0 to 30 without a name get a placeholder with the number in it; anything outside that
// range is unknown. The negative marker is accepted for INTEGER and ENUMERATED only, so combined
// with 4 it has no name.
TEST(Asn1Dump, TagNames) {
    struct {
        int tag;
        const char* name;
    } const names[] = {
        {0, "EOC"},           {1, "BOOLEAN"},         {6, "OBJECT"},       {11, "<ASN1 11>"},
        {16, "SEQUENCE"},     {22, "IA5STRING"},      {29, "<ASN1 29>"},   {30, "BMPSTRING"},
        {V_ASN1_NEG_INTEGER, "INTEGER"}, {V_ASN1_NEG_ENUMERATED, "ENUMERATED"},
        {31, "(unknown)"},    {-1, "(unknown)"},      {V_ASN1_NEG | 4, "(unknown)"},
    };
    for (const auto& n : names)
        EXPECT_STREQ(ASN1_tag_name(n.tag), n.name) << n.tag;
}

}  // namespace
