// The text-to-DER generator: values, tags and wrappers, sections, failures.
#include <gtest/gtest.h>

#include <string>

#include "internal/err.h"
#include "tests/asn1/asn1_test_util.h"
#include "internal/mem.h"
#include "support/conf_text.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace {

// Gives upper-case pairs with one blank between them and none at the ends, so 02 and FF become "02
// FF". A count of 0 gives an empty string.
std::string hex_of(const unsigned char* p, int n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        // The high four bits pick the first digit and the low four the second.
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The DER of the generated value, or "<null>".
std::string der_of(const char* text, const CONF* cnf = nullptr) {
    // A null cnf means the text has no sections to draw on.
    ASN1_TYPE* t = ASN1_generate_from_conf(text, cnf);
    if (t == nullptr) return "<null>";
    // Starting from null makes the encoder allocate the buffer, which is then ours to free.
    unsigned char* der = nullptr;
    int n = ASN1_TYPE_to_der(t, &der);
    // An encoding failure gets its own word, so a value that was built but cannot be encoded does
    // not pass for the expected "<null>".
    std::string s = n > 0 ? hex_of(der, n) : "<unencodable>";
    VARL_free(der);
    ASN1_TYPE_destroy(t);
    return s;
}

using asn1_test::queue_has;

// Holds a parsed configuration for the section tests and empties the error queue around each test,
// so that a reason found in the queue was not left by an earlier test.
class Generate : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        // Each section serves one case: unsorted lists the larger value first, bad fails at its
        // second entry, and loop names itself.
        const std::string text =
            "[pair]\na = INT:1\nb = BOOL:yes\n"
            "[unsorted]\na = INT:2\nb = INT:1\n"
            "[outer]\nx = SEQUENCE:pair\ny = IMP:0,SET:unsorted\n"
            "[bad]\na = INT:1\nb = NULL:oops\n"
            "[loop]\na = SEQUENCE:loop\n";
        EXPECT_EQ(tamzel_test::parse_conf_text(conf_, text), 1);
    }
    // The configuration is freed here, also when a test has failed.
    void TearDown() override {
        NCONF_destroy(conf_);
        ERR_empty_queue();
    }
    CONF* conf_ = nullptr;
};

// Bit lists worked out: 1,3 sets 0x40 and 0x10, giving 50 with 4 unused bits; 0,9 gives 80 40 with
// 6 unused. FORMAT:HEX skips the colon in 01:02ab, and a bit string from hex keeps its trailing
// zero octet. BMP stores two octets a character and UNIV four.
TEST_F(Generate, Values) {
    struct Case {
        const char* text;
        const char* der;
    } cases[] = {
        {"INTEGER:0x100", "02 02 01 00"},
        {"int:5", "02 01 05"},
        {"INT:-1", "02 01 FF"},
        {"INT:-0x80", "02 01 80"},
        {"ENUM:3", "0A 01 03"},
        {"BOOL:TRUE", "01 01 FF"},
        {"BOOLEAN:no", "01 01 00"},
        {"NULL", "05 00"},
        {"OID:1.2.3.4", "06 03 2A 03 04"},
        {"OBJECT:CN", "06 03 55 04 03"},
        {"UTF8:abc", "0C 03 61 62 63"},
        {"FORMAT:UTF8,UTF8String:\xc3\xa9", "0C 02 C3 A9"},
        {"IA5:a,b", "16 03 61 2C 62"},
        {"PRINTABLE:Hi", "13 02 48 69"},
        {"BMP:A", "1E 02 00 41"},
        {"UNIV:A", "1C 04 00 00 00 41"},
        {"NUMERIC:12", "12 02 31 32"},
        {"GENSTR:x", "1B 01 78"},
        {"VISIBLE:x", "1A 01 78"},
        {"T61:x", "14 01 78"},
        {"OCT:ab", "04 02 61 62"},
        {"FORMAT:HEX,OCT:01:02ab", "04 03 01 02 AB"},
        {"FORMAT:HEX,BITSTR:ff00", "03 03 00 FF 00"},
        {"BITSTRING:a", "03 02 00 61"},
        {"FORMAT:BITLIST,BITSTRING:1,3", "03 02 04 50"},
        {"FORMAT:BITLIST,BITSTR:0,9", "03 03 06 80 40"},
        {"UTCTIME:250102030405Z", "17 0D 32 35 30 31 30 32 30 33 30 34 30 35 5A"},
        {"GENTIME:20250102030405Z", "18 0F 32 30 32 35 30 31 30 32 30 33 30 34 30 35 5A"},
    };
    // No configuration is passed, so these forms must all work without one.
    for (const Case& c : cases) EXPECT_EQ(der_of(c.text), c.der) << c.text;
}

// Tag octets worked out: 1A is application class, constructed, number 1, so 40 + 20 + 1 = 61. 3P
// gives C0 + 20 + 3 = E3, and 7C gives 80 + 7 = 87. IMP acts on the item right after it, so before
// OCTWRAP it replaces the wrapper's 04, not the integer's 02. BITWRAP adds a zero octet for the
// unused bits.
TEST_F(Generate, TagsAndWrappers) {
    struct Case {
        const char* text;
        const char* der;
    } cases[] = {
        {"IMPLICIT:0,OCTETSTRING:abc", "80 03 61 62 63"},
        {"EXPLICIT:1A,NULL", "61 02 05 00"},
        {"IMPLICIT:16U,OCTETSTRING:ab", "30 02 61 62"},
        {"IMP:0,OCTWRAP,INT:1", "80 03 02 01 01"},
        {"BITWRAP,INT:1", "03 04 00 02 01 01"},
        {"SEQWRAP,SETWRAP,NULL", "30 04 31 02 05 00"},
        {"EXP:0,EXP:1,INT:0", "A0 05 A1 03 02 01 00"},
        {"EXP:3P,IMP:7C,BOOL:y", "E3 03 87 01 FF"},
        {" exp : 2 , int:1 ", "<null>"},  // the keyword is read up to the colon
        {"exp:2 , int:1", "A2 03 02 01 01"},  // blanks around items are trimmed
        {"exp:2, int:1", "A2 03 02 01 01"},
    };
    for (const Case& c : cases) EXPECT_EQ(der_of(c.text), c.der) << c.text;
    // Twenty wrappers are the most a line takes.
    std::string twenty;
    // This is the accepting side of the limit; the Failures test has 21 wrappers and expects an
    // error.
    for (int i = 0; i < 20; ++i) twenty += "SEQWRAP,";
    EXPECT_NE(der_of((twenty + "NULL").c_str()), "<null>");
}

// A SEQUENCE keeps its entries in the order written, while a SET is sorted by encoding, so INT:2,
// INT:1 comes out as 1, 2. IMP:0 on that SET turns 31 into A0, keeping the constructed bit. One
// failing entry, as in bad, fails the whole value.
TEST_F(Generate, Sections) {
    struct Case {
        const char* text;
        const char* der;
    } cases[] = {
        {"SEQUENCE:pair", "30 06 02 01 01 01 01 FF"},
        {"SET:unsorted", "31 06 02 01 01 02 01 02"},
        {"SEQ:outer", "30 10 30 06 02 01 01 01 01 FF A0 06 02 01 01 02 01 02"},
        {"SEQ", "30 00"},
        {"EXP:1,SET", "A1 02 31 00"},
        {"SEQ:nowhere", "<null>"},
        {"SEQ:bad", "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(der_of(c.text, conf_), c.der) << c.text;
    // The last rows above fail on purpose and leave errors behind, which must not mix with the
    // checks that follow.
    ERR_empty_queue();
    // The section contains itself, so only a limit on nesting can end the expansion, and it must
    // end in an error.
    EXPECT_EQ(der_of("SEQ:loop", conf_), "<null>");
    EXPECT_TRUE(queue_has(ASN1_R_ILLEGAL_NESTED_TAGGING));
    EXPECT_EQ(der_of("SEQUENCE:sect"), "<null>");
    EXPECT_TRUE(queue_has(ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG));
    // An extension context without a configuration.
    EXPECT_EQ(ASN1_generate_v3("SET", nullptr), nullptr);
    EXPECT_TRUE(queue_has(ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG));
    // A plain value needs no configuration, so a null context is no obstacle to it.
    ASN1_TYPE* t = ASN1_generate_v3("INT:7", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ASN1_TYPE_get_kind(t), V_ASN1_INTEGER);
    ASN1_TYPE_destroy(t);
}

// Each text must give no value at all, and the error queue must hold the reason.
TEST_F(Generate, Failures) {
    std::string deep;
    // One wrapper more than the twenty that are accepted.
    for (int i = 0; i < 21; ++i) deep += "SEQWRAP,";
    deep += "NULL";
    struct Case {
        std::string text;
        // A reason of 0 asks only for the null result and leaves the queue unchecked.
        int reason;
        // Text expected with the error record, such as the offending value; null where the reason
        // alone is checked. The text 1,x is listed twice because its one failure leaves two
        // reasons, one for the number and one for the list.
        const char* data;
    } cases[] = {
        {"FORMAT:hex,OCT:00", ASN1_R_UNKNOWN_FORMAT, nullptr},
        {"FORMAT,OCT:00", ASN1_R_UNKNOWN_FORMAT, nullptr},
        {"NULL:x", ASN1_R_ILLEGAL_NULL_VALUE, "string=x"},
        {"NULL,INT:1", ASN1_R_MISSING_VALUE, nullptr},
        {deep, ASN1_R_DEPTH_EXCEEDED, nullptr},
        {"FOO:1,INT:2", ASN1_R_UNKNOWN_TAG, "tag=FOO:1,INT:2"},
        {"", ASN1_R_UNKNOWN_TAG, nullptr},
        {"INT:1,", ASN1_R_ILLEGAL_INTEGER, "string=1,"},  // the value runs to the end of the line
        {"EXP:1", ASN1_R_UNKNOWN_TAG, nullptr},
        {"EXP:1,,INT:1", ASN1_R_UNKNOWN_TAG, nullptr},
        {"IMP:1,IMP:2,INT:1", ASN1_R_ILLEGAL_NESTED_TAGGING, nullptr},
        {"IMP:1,EXP:2,INT:1", ASN1_R_ILLEGAL_IMPLICIT_TAG, nullptr},
        {"EXP:2147483648,INT:1", ASN1_R_INVALID_NUMBER, nullptr},
        {"EXP:99999999999999999999,INT:1", ASN1_R_INVALID_NUMBER, nullptr},
        {"EXP:1X,INT:1", ASN1_R_INVALID_MODIFIER, "Char=X"},
        {"BOOL:maybe", ASN1_R_ILLEGAL_BOOLEAN, "string=maybe"},
        {"FORMAT:HEX,BOOL:01", ASN1_R_NOT_ASCII_FORMAT, nullptr},
        {"INT:12a", ASN1_R_ILLEGAL_INTEGER, "string=12a"},
        {"INT:", ASN1_R_ILLEGAL_INTEGER, nullptr},
        {"INT:--5", ASN1_R_ILLEGAL_INTEGER, nullptr},
        {"INT:0x", ASN1_R_ILLEGAL_INTEGER, nullptr},
        {"FORMAT:HEX,INT:1", ASN1_R_INTEGER_NOT_ASCII_FORMAT, nullptr},
        {"OID:no such thing", ASN1_R_ILLEGAL_OBJECT, nullptr},
        {"FORMAT:UTF8,OID:1.2", ASN1_R_OBJECT_NOT_ASCII_FORMAT, nullptr},
        {"UTC:notatime", ASN1_R_ILLEGAL_TIME_VALUE, "string=notatime"},
        {"FORMAT:HEX,UTC:250102030405Z", ASN1_R_TIME_NOT_ASCII_FORMAT, nullptr},
        {"FORMAT:HEX,IA5:61", ASN1_R_ILLEGAL_FORMAT, nullptr},
        {"FORMAT:HEX,OCT:0g", ASN1_R_ILLEGAL_HEX, "string=0g"},
        {"FORMAT:HEX,OCT:012", ASN1_R_ILLEGAL_HEX, nullptr},
        {"FORMAT:BITLIST,BITSTR:1,x", ASN1_R_LIST_ERROR, nullptr},
        {"FORMAT:BITLIST,BITSTR:1,x", ASN1_R_INVALID_NUMBER, nullptr},
        {"FORMAT:BITLIST,OCT:1", ASN1_R_ILLEGAL_BITSTRING_FORMAT, nullptr},
        {"FORMAT:UTF8,BITSTR:1", ASN1_R_ILLEGAL_BITSTRING_FORMAT, nullptr},
        {"FORMAT:ASCII,IA5:\xc3\xa9", 0, nullptr},
    };
    for (const Case& c : cases) {
        // Emptied for each row, so a reason from the previous text cannot satisfy this one.
        ERR_empty_queue();
        EXPECT_EQ(der_of(c.text.c_str()), "<null>") << c.text;
        if (c.reason) {
            EXPECT_TRUE(queue_has(c.reason, c.data)) << c.text;
        }
    }
}

}  // namespace
