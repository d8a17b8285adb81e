// The item list, packing into strings, ANY values with octets, the
// hexadecimal text of INTEGERs and strings, named bits and the small printers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/asn1t.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/err.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;
using asn1_test::MemBio;
using asn1_test::queue_has;

// The types whose subsystems are not built yet; each issue that lands one
// takes it off this list.
const std::set<std::string> kNotYetBuilt = {
    "CMS_ContentInfo", "CMS_ReceiptRequest", "DHparams", "PKCS7_ATTR_SIGN", "PKCS7_ATTR_VERIFY", "PKCS7_DIGEST", "PKCS7_ENCRYPT",
    "PKCS7_ENC_CONTENT", "PKCS7_ENVELOPE", "PKCS7_ISSUER_AND_SERIAL", "PKCS7_RECIP_INFO", "PKCS7_SIGNED",
    "PKCS7_SIGNER_INFO", "PKCS7_SIGN_ENVELOPE", "PKCS7",
};

// Walks the list by index and checks that index, name and item agree. A listed name without an
// item is collected as missing, and the name lookup must then fail as well.
TEST(Asn1ItemList, EntriesAndWhatIsMissing) {
    std::set<std::string> missing;
    // The list has 145 entries, 0 to 144. Adding or removing one changes this bound, the two
    // checks one past the end and the index of the last name below.
    for (size_t i = 0; i < 145; i++) {
        const char* name = varl_asn1_item_list_name(i);
        ASSERT_NE(name, nullptr) << i;
        const ASN1_ITEM_DEF* it = ASN1_item_by_index(i);
        if (it == nullptr) {
            missing.insert(name);
            EXPECT_EQ(ASN1_item_find_by_name(name), nullptr) << name;
            continue;
        }
        EXPECT_STREQ(it->name, name) << i;
        EXPECT_EQ(ASN1_item_find_by_name(name), it) << name;
    }
    // Comparing whole sets catches both directions: a built type that still stands in
    // kNotYetBuilt, and an item that has gone missing without being listed there.
    EXPECT_EQ(missing, kNotYetBuilt);
    EXPECT_EQ(ASN1_item_by_index(145), nullptr);
    EXPECT_EQ(varl_asn1_item_list_name(145), nullptr);
    EXPECT_STREQ(varl_asn1_item_list_name(0), "ACCESS_DESCRIPTION");
    EXPECT_STREQ(varl_asn1_item_list_name(144), "ZUINT64");
    EXPECT_EQ(ASN1_item_find_by_name("X509_ALGOR"), X509_ALGOR_item());
    // Names are matched with regard to case.
    EXPECT_EQ(ASN1_item_find_by_name("x509_algor"), nullptr);
    EXPECT_EQ(ASN1_item_find_by_name(nullptr), nullptr);
}

TEST(Asn1Pack, PacksAndUnpacks) {
    const char* der = "300d06096086480165030402010500";
    Bytes in = hex(der);
    const unsigned char* p = in.data();
    X509_ALGOR* alg = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(alg, nullptr);

    // With no string passed in, packing makes a new one, which the caller has to destroy.
    ASN1_STRING* packed = ASN1_item_pack(alg, X509_ALGOR_item(), nullptr);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(to_hex(packed->data, static_cast<size_t>(packed->length)), der);
    auto* back = static_cast<X509_ALGOR*>(ASN1_item_unpack(packed, X509_ALGOR_item()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(X509_ALGOR_compare(alg, back), 0);
    X509_ALGOR_destroy(back);

    // Into the caller's string, replacing its bytes; a new one is stored.
    ASN1_STRING* mine = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(mine, reinterpret_cast<const unsigned char*>("old"), 3);
    // The returned pointer is the caller's own string, so mine and the result must not both be
    // destroyed.
    EXPECT_EQ(ASN1_item_pack(alg, X509_ALGOR_item(), &mine), mine);
    EXPECT_EQ(ASN1_STRING_compare(mine, packed), 0);
    ASN1_STRING* made = nullptr;
    ASSERT_NE(ASN1_item_pack(alg, X509_ALGOR_item(), &made), nullptr);
    EXPECT_NE(made, nullptr);
    ASN1_STRING_destroy(made);

    // A value that cannot be written leaves the caller's string in place.
    X509_SIG* fresh = X509_SIG_create();
    ERR_empty_queue();
    EXPECT_EQ(ASN1_item_pack(fresh, X509_SIG_item(), &mine), nullptr);
    // The string is used again below, so the failed call must neither free it nor clear the
    // pointer.
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(ASN1_item_pack(fresh, X509_SIG_item(), nullptr), nullptr);
    X509_SIG_destroy(fresh);
    ERR_empty_queue();

    // Bytes that do not decode.
    ASN1_STRING_set(mine, "\x30\x05\x06", 3);
    // The SEQUENCE header claims five bytes but a single one follows.
    EXPECT_EQ(ASN1_item_unpack(mine, X509_ALGOR_item()), nullptr);
    EXPECT_TRUE(queue_has(ASN1_R_DECODE_ERROR));
    ASN1_STRING_destroy(mine);
    ASN1_STRING_destroy(packed);
    X509_ALGOR_destroy(alg);
}

TEST(Asn1Pack, AnyValuesWithOctets) {
    ASN1_TYPE* t = ASN1_TYPE_create();
    const unsigned char eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(ASN1_TYPE_put_octetstring(t, eight, 8), 1);
    unsigned char buf[8] = {};
    // The return value is the full length, 8, although just two bytes fit. A caller detects a
    // cut-off value by a result larger than its buffer, and the third byte of buf stays 00.
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t, buf, 2), 8);
    EXPECT_EQ(to_hex(buf, 3), "010200");
    // A null buffer or a size of 0 asks for the length alone.
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t, nullptr, 8), 8);
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t, buf, 0), 8);

    // Both layouts are a SEQUENCE of an INTEGER and an OCTET STRING, in either order. -5 is 02 01
    // fb and the octets are 04 02 01 02, seven bytes in all, hence 30 07. 300 = 01 2c needs two
    // bytes, which makes the other one 30 08.
    const struct {
        bool int_first;
        long num;
        const char* der;
    } pairs[] = {
        {true, -5, "30070201fb04020102"},
        {false, 300, "3008040201020202012c"},
    };
    for (const auto& c : pairs) {
        ASSERT_EQ(c.int_first ? ASN1_TYPE_put_int_octetstring(t, c.num, eight, 2)
                              : varl_asn1_type_put_octetstring_int(t, c.num, eight, 2),
                  1);
        ASSERT_EQ(t->type, V_ASN1_SEQUENCE);
        EXPECT_EQ(to_hex(t->value.sequence->data, static_cast<size_t>(t->value.sequence->length)), c.der);
        long num = 0;
        unsigned char out[4] = {};
        // Room for one octet: the length reported is still 2, and the second byte of out stays 00.
        EXPECT_EQ(c.int_first ? ASN1_TYPE_get_int_octetstring(t, &num, out, 1)
                              : varl_asn1_type_get_octetstring_int(t, &num, out, 1),
                  2);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(to_hex(out, 2), "0100");
        // The other layout does not read it.
        ERR_empty_queue();
        // Each reader expects its own order of the two fields, so it meets the wrong tag first and
        // gives -1.
        EXPECT_EQ(c.int_first ? varl_asn1_type_get_octetstring_int(t, &num, out, 4)
                              : ASN1_TYPE_get_int_octetstring(t, &num, out, 4),
                  -1);
        EXPECT_TRUE(queue_has(ASN1_R_DATA_IS_WRONG));
    }
    // Not an OCTET STRING.
    ERR_empty_queue();
    // t still holds the SEQUENCE from the last pair. The failure is -1, since 0 is a possible
    // length.
    EXPECT_EQ(ASN1_TYPE_get_octetstring(t, buf, 8), -1);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_DATA_IS_WRONG);
    ASN1_TYPE_destroy(t);
}

// Builds the expected text for the bytes of pattern(), so both must use the same formula. A
// backslash and newline go in front of each byte whose index is a multiple of per_line, except the
// first: 35 bytes at 35 per line have no break, 36 have one.
std::string hex_text(size_t n, size_t per_line) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        if (i != 0 && i % per_line == 0)
            s += "\\\n";
        const size_t b = (i * 7 + 3) & 0xff;
        s += digits[b >> 4];
        s += digits[b & 0xf];
    }
    return s;
}

// The first byte is 03, not zero. An INTEGER reader drops a leading zero byte, which would spoil
// the round trip.
Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<unsigned char>(i * 7 + 3);
    return b;
}

using Printer = int (*)(BIO*, const ASN1_STRING*);
using Reader = int (*)(BIO*, ASN1_STRING*, char*, int);

// Fixes the third argument so that the string printer fits the Printer signature.
int print_string(BIO* b, const ASN1_STRING* s) { return ASN1_STRING_print_hex(b, s, 0); }

// Writes n pattern bytes, checks the text's length, reads them back.
void round_trip(Printer print, Reader read, int type, size_t n) {
    Bytes bytes = pattern(n);
    ASN1_STRING* a = ASN1_STRING_type_new(type);
    ASN1_STRING_set(a, bytes.data(), static_cast<int>(n));
    MemBio mem;
    // The count includes the line breaks: 36 bytes give 72 digits and a backslash with newline, 74
    // in all.
    EXPECT_EQ(print(mem.b, a), static_cast<int>(hex_text(n, 35).size())) << n;
    // The printers do not end their last line, so the line end for the reader is added here.
    BIO_puts(mem.b, "\n");
    // Starts out as an OCTET STRING, so the type check below proves that the INTEGER reader sets
    // the type itself.
    ASN1_STRING* r = ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
    char line[128];
    ASSERT_EQ(read(mem.b, r, line, sizeof line), 1) << n;
    EXPECT_EQ(to_hex(r->data, static_cast<size_t>(r->length)), to_hex(bytes.data(), n)) << n;
    if (type == V_ASN1_INTEGER) {
        EXPECT_EQ(r->type, V_ASN1_INTEGER);
    }
    ASN1_STRING_destroy(r);
    ASN1_STRING_destroy(a);
}

// One line of reader input with its outcome: bytes is looked at when ok is 1, and reason when ok
// is 0.
struct ReaderCase {
    const char* input;
    int ok;
    const char* bytes;
    int reason;
};

template <size_t N>
void read_cases(Reader read, const ReaderCase (&cases)[N]) {
    for (const auto& c : cases) {
        MemBio mem;
        BIO_puts(mem.b, c.input);
        ASN1_STRING* r = ASN1_STRING_type_new(V_ASN1_INTEGER);
        char line[64];
        // Entries left by an earlier case could otherwise satisfy the queue_has check below.
        ERR_empty_queue();
        ASSERT_EQ(read(mem.b, r, line, sizeof line), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(to_hex(r->data, static_cast<size_t>(r->length)), c.bytes) << c.input;
        } else {
            EXPECT_TRUE(queue_has(c.reason)) << c.input;
        }
        ASN1_STRING_destroy(r);
    }
}

TEST(Asn1HexText, IntegersRoundTrip) {
    // The sizes lie on both sides of the line breaks at 35 and 70 bytes.
    for (size_t n : {1u, 35u, 36u, 70u, 71u, 100u})
        round_trip(ASN1_INTEGER_print_hex, a2i_ASN1_INTEGER, V_ASN1_INTEGER, n);
    // The printed text, sign and empty value.
    ASN1_INTEGER* a = ASN1_STRING_type_new(V_ASN1_NEG_INTEGER);
    Bytes b36 = pattern(36);
    ASN1_STRING_set(a, b36.data(), 36);
    MemBio mem;
    // One sign, 72 digits and the two characters of the break make 75.
    EXPECT_EQ(ASN1_INTEGER_print_hex(mem.b, a), 75);
    std::string text = mem.text();
    std::string negative = "-";
    negative.append(hex_text(36, 35));
    EXPECT_EQ(text, negative);
    // The break follows the sign and the 70 digits of the first line, so it starts at offset 71.
    EXPECT_EQ(text.substr(71, 2), "\\\n");
    ASN1_STRING_set(a, nullptr, 0);
    a->type = V_ASN1_INTEGER;
    // An empty value is printed as the number zero, with two digits.
    EXPECT_EQ(ASN1_INTEGER_print_hex(mem.b, a), 2);
    // The text printed before is no longer there: reading it with text() took it out of the BIO.
    EXPECT_EQ(mem.text(), "00");
    EXPECT_EQ(ASN1_INTEGER_print_hex(mem.b, nullptr), 0);
    EXPECT_EQ(ASN1_ENUMERATED_print_hex(mem.b, a), 2);
    ASN1_STRING_destroy(a);
}

TEST(Asn1HexText, IntegerReaderRefuses) {
    // Leading zero bytes are dropped, so 00FF gives ff and 00 gives an empty value, while the
    // trailing zero of FF00 stays. A backslash at the line end joins the next line, so AB with a
    // backslash and nothing after it is refused. A line with fewer than two digits before the
    // first other character, as in 0G12 or -01, is too short.
    const ReaderCase cases[] = {
        {"00FF\n", 1, "ff", 0},
        {"00FF\r\n", 1, "ff", 0},
        {"FF00\n", 1, "ff00", 0},
        {"ab\\\ncd\n", 1, "abcd", 0},
        {"00\n", 1, "", 0},
        {"0F0\n", 0, nullptr, ASN1_R_ODD_NUMBER_OF_CHARS},
        {"ABC\\\nDE\n", 0, nullptr, ASN1_R_ODD_NUMBER_OF_CHARS},
        {"0G12\n", 0, nullptr, ASN1_R_SHORT_LINE},
        {"\n", 0, nullptr, ASN1_R_SHORT_LINE},
        {"", 0, nullptr, ASN1_R_SHORT_LINE},
        {"AB\\\n", 0, nullptr, ASN1_R_SHORT_LINE},
        {"-01\n", 0, nullptr, ASN1_R_SHORT_LINE},
    };
    read_cases(a2i_ASN1_INTEGER, cases);
    MemBio mem;
    BIO_puts(mem.b, "FF\n");
    ASN1_ENUMERATED* e = ASN1_STRING_type_new(V_ASN1_ENUMERATED);
    char line[16];
    EXPECT_EQ(a2i_ASN1_ENUMERATED(mem.b, e, line, sizeof line), 1);
    // The ENUMERATED reader also leaves the type as INTEGER, so a caller that needs the other type
    // has to set it afterwards.
    EXPECT_EQ(e->type, V_ASN1_INTEGER);
    ASN1_STRING_destroy(e);
}

TEST(Asn1HexText, StringsRoundTripAndRefuse) {
    for (size_t n : {1u, 35u, 36u, 71u})
        round_trip(print_string, a2i_ASN1_STRING, V_ASN1_OCTET_STRING, n);
    ASN1_STRING* s = ASN1_OCTET_STRING_create();
    MemBio mem;
    // An empty string prints as a single 0, unlike the two digits of an empty INTEGER.
    EXPECT_EQ(ASN1_STRING_print_hex(mem.b, s, 0), 1);
    EXPECT_EQ(mem.text(), "0");
    EXPECT_EQ(ASN1_STRING_print_hex(mem.b, nullptr, 0), 0);
    ASN1_STRING_destroy(s);
    // Unlike the INTEGER reader, this one accepts empty input as an empty value and keeps the
    // leading zero byte of 00FF. A bad character in front of good digits has its own reason here.
    const ReaderCase cases[] = {
        {"", 1, "", 0},
        {"00FF\n", 1, "00ff", 0},
        {"ABC\n", 0, nullptr, ASN1_R_ODD_NUMBER_OF_CHARS},
        {"XABB\n", 0, nullptr, ASN1_R_NON_HEX_CHARACTERS},
        {"A\n", 0, nullptr, ASN1_R_SHORT_LINE},
        {"AB\\\n", 0, nullptr, ASN1_R_SHORT_LINE},
    };
    read_cases(a2i_ASN1_STRING, cases);
}

TEST(Asn1Printers, NamedBits) {
    // A row holds the bit number, the long name and the short name. The null names end the table,
    // not the number, because 0 is a valid bit.
    const BIT_NAME_ROW names[] = {
        {0, "Digital Signature", "digitalSignature"},
        {1, "Non Repudiation", "nonRepudiation"},
        {2, "Key Encipherment", "keyEncipherment"},
        {-1, "Broken", "broken"},
        {0, nullptr, nullptr},
    };
    ASN1_BIT_STRING* bs = ASN1_BIT_STRING_create();
    EXPECT_EQ(ASN1_BIT_STRING_put_by_name(bs, "digitalSignature", 1, names), 1);
    // Either name finds the row, but the spelling must match in case.
    EXPECT_EQ(ASN1_BIT_STRING_put_by_name(bs, "Key Encipherment", 1, names), 1);
    EXPECT_EQ(ASN1_BIT_STRING_put_by_name(bs, "keyencipherment", 1, names), 0);
    // The name is found, but its bit number -1 cannot be set, so the call fails.
    EXPECT_EQ(ASN1_BIT_STRING_put_by_name(bs, "broken", 1, names), 0);
    // Without a string the call just tells whether the name is known.
    EXPECT_EQ(ASN1_BIT_STRING_put_by_name(nullptr, "nonRepudiation", 1, names), 1);
    EXPECT_EQ(ASN1_BIT_STRING_bit_by_name("Non Repudiation", names), 1);
    EXPECT_EQ(ASN1_BIT_STRING_bit_by_name("nothing", names), -1);
    MemBio mem;
    EXPECT_EQ(ASN1_BIT_STRING_print_names(mem.b, bs, names, 2), 1);
    // Long names are printed in table order, joined by commas. Bit 1 is clear and leaves no gap,
    // and the indent of 2 comes first.
    EXPECT_EQ(mem.text(), "  Digital Signature, Key Encipherment\n");
    EXPECT_EQ(ASN1_BIT_STRING_put_by_name(bs, "digitalSignature", 0, names), 1);
    EXPECT_EQ(ASN1_BIT_STRING_print_names(mem.b, bs, names, 0), 1);
    EXPECT_EQ(mem.text(), "Key Encipherment\n");
    ASN1_BIT_STRING_destroy(bs);
}

TEST(Asn1Printers, HexBlocksAndBigNumbers) {
    Bytes sixteen(16);
    for (size_t i = 0; i < 16; i++)
        sixteen[i] = static_cast<unsigned char>(i);
    MemBio mem;
    EXPECT_EQ(ASN1_print_hex_block(mem.b, sixteen.data(), 16, 4), 1);
    // A line holds 15 bytes. A colon follows each byte but the very last, so a full line ends in a
    // colon when more bytes come after it. The indent is repeated on each line.
    EXPECT_EQ(mem.text(), "    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n    0f\n");
    EXPECT_EQ(ASN1_print_hex_block(mem.b, sixteen.data(), 2, 0), 1);
    EXPECT_EQ(mem.text(), "00:01\n");

    // The values of up to 32 bits are printed on one line in decimal and hex, and those of 33 bits
    // and more as a byte block, indented four further than the label. 8000000000000000 has its top
    // bit set, so a 00 byte goes in front. In a block the sign is given as the word (Negative).
    const struct {
        const char* hexnum;
        int indent;
        const char* text;
    } cases[] = {
        {"FF", 0, "n: 255 (0xff)\n"},
        {"-5", 2, "  n: -5 (-0x5)\n"},
        {"0", 0, "n: 0\n"},
        {"FFFFFFFF", 0, "n: 4294967295 (0xffffffff)\n"},
        {"10000000000", 0, "n:\n    01:00:00:00:00:00\n"},
        {"8000000000000000", 1, " n:\n     00:80:00:00:00:00:00:00:00\n"},
        {"-100000000", 0, "n: (Negative)\n    01:00:00:00:00\n"},
    };
    for (const auto& c : cases) {
        // Starting from null makes BN_hex2bn create a new number, which is destroyed at the end of
        // each round.
        BIGNUM* bn = nullptr;
        ASSERT_GT(BN_hex2bn(&bn, c.hexnum), 0);
        EXPECT_EQ(ASN1_print_bignum(mem.b, "n:", bn, nullptr, c.indent), 1);
        EXPECT_EQ(mem.text(), c.text) << c.hexnum;
        BN_destroy(bn);
    }
    // A null number counts as success and prints nothing.
    EXPECT_EQ(ASN1_print_bignum(mem.b, "n:", nullptr, nullptr, 0), 1);
    EXPECT_EQ(mem.text(), "");
}

}  // namespace
