// Strings and distinguished names as text: RFC 4514 / RFC 2253 escapes,
// RFC 2254 filter escapes, quoting, UTF-8 conversion, dumps and the name
// layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/x509_print.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using asn1_test::MemOut;
using tamzel_test::Bytes;
using tamzel_test::hex;

// A string from ASN1_STRING_type_new has to go back through ASN1_STRING_destroy, not delete.
// Holding it this way also releases it when a failed ASSERT leaves a test early.
struct StrFree {
    void operator()(ASN1_STRING* s) const { ASN1_STRING_destroy(s); }
};
using Str = std::unique_ptr<ASN1_STRING, StrFree>;

// The length is passed explicitly, so zero bytes inside the value survive. Callers with such bytes
// must build the std::string with a count, since a plain literal would end at its first zero. A
// failed set is reported but does not stop the caller.
Str make(int type, const std::string& bytes) {
    Str s(ASN1_STRING_type_new(type));
    EXPECT_EQ(ASN1_STRING_set(s.get(), bytes.data(), static_cast<int>(bytes.size())), 1);
    return s;
}

// Return value and written text are kept apart because a failed call can still have written
// something: the bad separator case below returns -1 after three spaces of indent.
struct Printed {
    int count;
    std::string text;
};

// Makes a new string and a new sink for the call, so the text is what this one call wrote and
// nothing carries over between cases.
Printed print(int type, const std::string& bytes, unsigned long flags) {
    Str s = make(type, bytes);
    MemOut out;
    int n = ASN1_STRING_print_flags(out.get(), s.get(), flags);
    return {n, out.text()};
}

constexpr unsigned long k2253 = ASN1_PRINT_ESC_RFC2253;

// The bytes are a std::string and not a char pointer because BMPString and UniversalString rows
// contain zero bytes, which the length has to count.
struct Case {
    const char* name;
    int type;
    std::string bytes;
    unsigned long flags;
    std::string text;
};

// The type fixes how many bytes make a character: two for BMPString, four for UniversalString, a
// decoded sequence for UTF8String. Without conversion U+20AC comes out as \U and four hex digits,
// with it as the bytes e2 82 ac; a value past 16 bits takes \W and eight digits. In the dumps with
// an encoding, #13026162 is tag 13, length 02 and the bytes 61 62, and the negative integer of
// magnitude 1 becomes 02 01 FF, its two's complement.
const std::vector<Case> kCases = {
    // RFC 4514 2.4: a leading '#' or space, a trailing space, the specials.
    {"leading hash", V_ASN1_UTF8STRING, "#ab", k2253, "\\#ab"},
    {"inner hash", V_ASN1_UTF8STRING, "a#b", k2253, "a#b"},
    {"one space", V_ASN1_UTF8STRING, " ", k2253, "\\ "},
    {"one hash is not leading and trailing", V_ASN1_UTF8STRING, "#", k2253, "#"},
    {"leading space", V_ASN1_UTF8STRING, " a", k2253, "\\ a"},
    {"trailing space, inner kept", V_ASN1_UTF8STRING, "a b ", k2253, "a b\\ "},
    {"specials", V_ASN1_UTF8STRING, "\"+,;<>\\", k2253, "\\\"\\+\\,\\;\\<\\>\\\\"},
    {"specials untouched without the flag", V_ASN1_UTF8STRING, "#a,b ", 0, "#a,b "},
    {"quoted instead", V_ASN1_UTF8STRING, "a,b", k2253 | ASN1_PRINT_ESC_QUOTE, "\"a,b\""},
    {"quote is not quotable", V_ASN1_UTF8STRING, "a\"b", k2253 | ASN1_PRINT_ESC_QUOTE, "a\\\"b"},
    {"quoted leading space", V_ASN1_UTF8STRING, " a", k2253 | ASN1_PRINT_ESC_QUOTE, "\" a\""},
    {"control", V_ASN1_IA5STRING, std::string("a\n\x7f", 3), ASN1_PRINT_ESC_CTRL, "a\\0A\\7F"},
    {"control left alone", V_ASN1_IA5STRING, "a\n", 0, "a\n"},
    {"filter specials", V_ASN1_IA5STRING, std::string("*()\\\0", 5), ASN1_PRINT_ESC_RFC2254,
     "\\2A\\28\\29\\5C\\00"},
    {"backslash with any escape flag", V_ASN1_IA5STRING, "\\", ASN1_PRINT_ESC_CTRL, "\\\\"},
    {"backslash without", V_ASN1_IA5STRING, "\\", 0, "\\"},
    // Characters above 0x7F: BMPString U+00E9 and U+20AC.
    {"msb converted", V_ASN1_BMPSTRING, std::string("\0\xe9", 2), ASN1_PRINT_ESC_MSB | ASN1_PRINT_UTF8_CONVERT,
     "\\C3\\A9"},
    {"msb escaped", V_ASN1_BMPSTRING, std::string("\0\xe9", 2), ASN1_PRINT_ESC_MSB, "\\E9"},
    {"msb raw", V_ASN1_BMPSTRING, std::string("\0\xe9", 2), 0, "\xe9"},
    {"msb converted raw", V_ASN1_BMPSTRING, std::string("\0\xe9", 2), ASN1_PRINT_UTF8_CONVERT, "\xc3\xa9"},
    {"beyond a byte", V_ASN1_BMPSTRING, "\x20\xac", 0, "\\U20AC"},
    {"beyond a byte converted", V_ASN1_BMPSTRING, "\x20\xac", ASN1_PRINT_UTF8_CONVERT, "\xe2\x82\xac"},
    {"beyond 16 bits", V_ASN1_UNIVERSALSTRING, std::string("\0\x01\xf6\x00", 4), 0, "\\W0001F600"},
    {"utf8 decoded whole", V_ASN1_UTF8STRING, "\xc3\xa9", ASN1_PRINT_ESC_MSB, "\\E9"},
    {"utf8 bytes kept with conversion", V_ASN1_UTF8STRING, "\xc3\xa9", ASN1_PRINT_ESC_MSB | ASN1_PRINT_UTF8_CONVERT,
     "\\C3\\A9"},
    {"utf8 raw", V_ASN1_UTF8STRING, "x\xc3\xa9", ASN1_PRINT_UTF8_CONVERT, "x\xc3\xa9"},
    {"escapes on converted bytes", V_ASN1_BMPSTRING, std::string("\0#\0a\0 ", 6),
     k2253 | ASN1_PRINT_UTF8_CONVERT, "\\#a\\ "},
    // Type display and dumps.
    {"type shown", V_ASN1_PRINTABLESTRING, "ab", ASN1_PRINT_SHOW_TYPE, "PRINTABLESTRING:ab"},
    {"dump all", V_ASN1_PRINTABLESTRING, "ab", ASN1_PRINT_DUMP_ALL, "#6162"},
    {"dump the encoding", V_ASN1_PRINTABLESTRING, "ab", ASN1_PRINT_DUMP_ALL | ASN1_PRINT_DUMP_DER, "#13026162"},
    {"type shown before a dump", V_ASN1_IA5STRING, "a", ASN1_PRINT_SHOW_TYPE | ASN1_PRINT_DUMP_ALL, "IA5STRING:#61"},
    {"no width is dumped", V_ASN1_INTEGER, std::string("\x01\x00", 2), ASN1_PRINT_DUMP_UNKNOWN, "#0100"},
    {"no width, its encoding", V_ASN1_INTEGER, std::string("\x01\x00", 2),
     ASN1_PRINT_DUMP_UNKNOWN | ASN1_PRINT_DUMP_DER, "#02020100"},
    {"negative integer's encoding", V_ASN1_NEG_INTEGER, "\x01", ASN1_PRINT_DUMP_UNKNOWN | ASN1_PRINT_DUMP_DER,
     "#0201FF"},
    {"no width, one byte a character", V_ASN1_OCTET_STRING, "ok", 0, "ok"},
    {"type ignored", V_ASN1_BMPSTRING, std::string("\0A", 2), ASN1_PRINT_IGNORE_TYPE | ASN1_PRINT_ESC_CTRL, "\\00A"},
    {"empty", V_ASN1_UTF8STRING, "", k2253 | ASN1_PRINT_ESC_QUOTE, ""},
};

TEST(Asn1StringPrint, EscapesAndForms) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Printed p = print(c.type, c.bytes, c.flags);
        EXPECT_EQ(p.text, c.text);
        // The count is of bytes put out, not taken in: "#ab" is three bytes long, but the added
        // backslash makes both the text and the return value four.
        EXPECT_EQ(p.count, static_cast<int>(c.text.size()));
    }
}

// Three bytes cannot be whole BMPString characters, nor five whole UniversalString characters. The
// empty text of the first shows that the length is refused before any output.
TEST(Asn1StringPrint, BadLengthsAndEncodings) {
    ERR_empty_queue();
    Printed odd = print(V_ASN1_BMPSTRING, std::string("\0a\0", 3), 0);
    EXPECT_EQ(odd.count, -1);
    EXPECT_EQ(odd.text, "");
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_INVALID_BMPSTRING_LENGTH);
    EXPECT_EQ(asn1_test::newest_function(), "do_buf");
    Printed univ = print(V_ASN1_UNIVERSALSTRING, std::string("\0\0\0a\0", 5), 0);
    EXPECT_EQ(univ.count, -1);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_INVALID_UNIVERSALSTRING_LENGTH);
    // Broken UTF-8 fails without a record: overlong, surrogate, cut short.
    for (const char* bad : {"\xc0\x80", "\xed\xa0\x80", "\xe2\x82", "\x80"}) {
        // Emptied on each pass, so that the code 0 below speaks for this string alone. The inputs
        // are an overlong zero, U+D800, two bytes of a three-byte sequence and a continuation byte
        // without a lead.
        ERR_empty_queue();
        EXPECT_EQ(print(V_ASN1_UTF8STRING, bad, 0).count, -1);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
    MemOut out;
    EXPECT_EQ(ASN1_STRING_print_flags(out.get(), nullptr, 0), -1);
}

TEST(Asn1StringPrint, WriteFailureIsMinusOne) {
    // A memory BIO over a fixed buffer refuses writes. Both paths, the quoted text and the hex
    // dump, have to pass that on as -1 and not as a short count.
    BIO* ro = BIO_new_mem_buf("", 0);
    Str s = make(V_ASN1_UTF8STRING, "a,b");
    EXPECT_EQ(ASN1_STRING_print_flags(ro, s.get(), k2253 | ASN1_PRINT_ESC_QUOTE), -1);
    EXPECT_EQ(ASN1_STRING_print_flags(ro, s.get(), ASN1_PRINT_DUMP_ALL), -1);
    BIO_release(ro);
}

TEST(Asn1StringPrint, PlainPrinterChunksAndDots) {
    Str s = make(V_ASN1_OCTET_STRING, std::string(100, 'x'));
    MemOut out;
    asn1_test::WriteSizes w;
    // Records the size of the writes that reach the BIO: 100 bytes go out as a block of 80 and the
    // remaining 20.
    w.watch(out.get());
    EXPECT_EQ(ASN1_STRING_print_bio(out.get(), s.get()), 1);
    EXPECT_EQ(w.sizes, (std::vector<int>{80, 20}));
    // The recorder is declared after the sink and so is destroyed before it; it is taken off here
    // while both still exist.
    asn1_test::WriteSizes::stop(out.get());

    MemOut dots;
    // The explicit 8 keeps the zero byte and what follows it. Tab, zero, 7F and FF turn into dots,
    // while line feed, carriage return and "~" (7E) stay.
    Str mixed = make(V_ASN1_OCTET_STRING, std::string("a\n\r\t\0\x7f\xff~", 8));
    EXPECT_EQ(ASN1_STRING_print_bio(dots.get(), mixed.get()), 1);
    EXPECT_EQ(dots.text(), "a\n\r....~");

    Str empty = make(V_ASN1_OCTET_STRING, "");
    MemOut none;
    EXPECT_EQ(ASN1_STRING_print_bio(none.get(), empty.get()), 1);
    EXPECT_EQ(none.text(), "");
    // This printer reports failure as 0, for a missing string as for a failed write, where
    // ASN1_STRING_print_flags gives -1. An empty string is a success that writes nothing.
    EXPECT_EQ(ASN1_STRING_print_bio(none.get(), nullptr), 0);
    BIO* ro = BIO_new_mem_buf("", 0);
    EXPECT_EQ(ASN1_STRING_print_bio(ro, s.get()), 0);
    BIO_release(ro);
}

// The attribute types the names use (X.520), added once when the object
// table does not have them.
void ensure_attribute_types() {
    const struct {
        const char* oid;
        const char* sn;
        const char* ln;
    } types[] = {
        {"2.5.4.6", "C", "countryName"},
        {"2.5.4.10", "O", "organizationName"},
        {"2.5.4.11", "OU", "organizationalUnitName"},
    };
    for (const auto& t : types) {
        // Runs for each Name that is made, so a type already found by its short name is left alone
        // and later calls add nothing.
        if (OBJ_short_name_to_nid(t.sn) == NID_undef) {
            ASSERT_NE(OBJ_create(t.oid, t.sn, t.ln), NID_undef);
        }
    }
}

// A name: C=DE, O=x + OU=y, then any extra entries.
class Name {
public:
    // The types have to be in the table before the first add, which looks them up by short name. O
    // and OU share set number 1, which puts them in one RDN and gives the layouts a "+" to print.
    Name() : name_(X509_NAME_create()) {
        ensure_attribute_types();
        add("C", "DE", 0);
        add("O", "x", 1);
        add("OU", "y", 1);
    }
    ~Name() { X509_NAME_release(name_); }
    // The object owns name_ and releases it in its destructor, so a copy would release the same
    // name twice.
    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;
    void add(const char* sn, const std::string& value, int set) {
        add_object(OBJ_nid2obj(OBJ_short_name_to_nid(sn)), value, set);
    }
    // An entry with the set number of the one before joins its RDN.
    void add_object(ASN1_OBJECT* obj, const std::string& value, int set) {
        // Position -1 appends; set -1 joins the last RDN and 0 opens a new one. For O the last
        // entry has index 0, not 1, so a new RDN starts; for OU the last index is 1 already, so it
        // joins. Callers therefore have to number their sets upwards without gaps, in step with
        // the RDN indexes.
        const int n = X509_NAME_count_entries(name_);
        const bool join = n > 0 && X509_NAME_ENTRY_rdn_index(X509_NAME_entry_at(name_, n - 1)) == set;
        ASSERT_EQ(X509_NAME_append_by_OBJ(name_, obj, V_ASN1_PRINTABLESTRING,
                                          reinterpret_cast<const unsigned char*>(value.data()),
                                          static_cast<int>(value.size()), -1, join ? -1 : 0),
                  1);
    }
    const X509_NAME* get() const { return name_; }

private:
    X509_NAME* name_;
};

Printed print_name(const Name& n, int indent, unsigned long flags) {
    MemOut out;
    int r = X509_NAME_print_flags(out.get(), n.get(), indent, flags);
    return {r, out.text()};
}

TEST(Asn1NamePrint, Layouts) {
    Name n;
    // One separator goes between RDNs and another inside an RDN, and reversing turns round both
    // orders. The multiline form repeats the indent on each line, and a negative indent counts as
    // none. Alignment pads short names to 10 columns and long ones to 25: "countryName" has 11
    // letters and gets 14 spaces. Numeric names of known types are not padded.
    const struct {
        unsigned long flags;
        int indent;
        const char* text;
    } cases[] = {
        {NAME_PRINT_SEP_COMMA_PLUS, 0, "C=DE,O=x+OU=y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_REVERSE, 0, "OU=y+O=x,C=DE"},
        {NAME_PRINT_SEP_COMMA_SPACE, 0, "C=DE, O=x + OU=y"},
        {NAME_PRINT_SEP_SEMICOLON_SPACE, 0, "C=DE; O=x + OU=y"},
        {NAME_PRINT_SEP_MULTILINE, 2, "  C=DE\n  O=x + OU=y"},
        {NAME_PRINT_SEP_COMMA_PLUS, -3, "C=DE,O=x+OU=y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_FN_LONG, 0,
         "countryName=DE,organizationName=x+organizationalUnitName=y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_FN_OID, 0, "2.5.4.6=DE,2.5.4.10=x+2.5.4.11=y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_FN_NONE, 0, "DE,x+y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_SPACE_EQ, 0, "C = DE,O = x+OU = y"},
        {NAME_PRINT_SEP_MULTILINE | NAME_PRINT_FN_ALIGN, 1, " C         =DE\n O         =x + OU        =y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_FN_LONG | NAME_PRINT_FN_ALIGN, 0,
         "countryName              =DE,organizationName         =x+organizationalUnitName   =y"},
        {NAME_PRINT_SEP_COMMA_PLUS | NAME_PRINT_FN_OID | NAME_PRINT_FN_ALIGN, 0, "2.5.4.6=DE,2.5.4.10=x+2.5.4.11=y"},
        {NAME_PRINT_SEP_COMMA_PLUS | ASN1_PRINT_SHOW_TYPE, 0,
         "C=PRINTABLESTRING:DE,O=PRINTABLESTRING:x+OU=PRINTABLESTRING:y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Printed p = print_name(n, c.indent, c.flags);
        EXPECT_EQ(p.text, c.text);
        // Indent, separators and line feeds count towards the result as well as names and values.
        EXPECT_EQ(p.count, static_cast<int>(std::string(c.text).size()));
    }
}

TEST(Asn1NamePrint, ValuesAreEscapedAndUnknownFieldsDumped) {
    Name n;
    n.add("CN", "#a b ", 2);
    ASN1_OBJECT* unknown = OBJ_txt2obj("1.2.3.4", 1);
    ASSERT_NE(unknown, nullptr);
    // The dump of unknown fields applies to types without a NID, so the cases below mean something
    // only if this object has none.
    ASSERT_EQ(OBJ_object_to_nid(unknown), NID_undef);
    n.add_object(unknown, "z", 3);
    const unsigned long rfc = NAME_PRINT_SEP_COMMA_PLUS | ASN1_PRINT_ESC_RFC2253;
    EXPECT_EQ(print_name(n, 0, rfc).text, "C=DE,O=x+OU=y,CN=\\#a b\\ ,1.2.3.4=z");
    // The flag touches just the unknown field: "z" becomes its hex 7A, while CN keeps its escaped
    // text. With the DER flag the same value gains its tag 13 and length 01.
    EXPECT_EQ(print_name(n, 0, rfc | NAME_PRINT_DUMP_UNKNOWN_FIELDS).text, "C=DE,O=x+OU=y,CN=\\#a b\\ ,1.2.3.4=#7A");
    Printed der = print_name(n, 0, rfc | NAME_PRINT_DUMP_UNKNOWN_FIELDS | ASN1_PRINT_DUMP_DER);
    EXPECT_EQ(der.text, "C=DE,O=x+OU=y,CN=\\#a b\\ ,1.2.3.4=#13017A");
    EXPECT_EQ(der.count, static_cast<int>(der.text.size()));
    // The numeric form stands in for the short name of an unknown field and
    // takes the short names' alignment.
    EXPECT_EQ(print_name(n, 0, rfc | NAME_PRINT_FN_ALIGN).text,
              "C         =DE,O         =x+OU        =y,CN        =\\#a b\\ ,1.2.3.4   =z");
    // The object was handed to add_object but is still this test's to release.
    ASN1_OBJECT_destroy(unknown);
}

TEST(Asn1NamePrint, BadSeparatorEmptyNameAndZeroFlags) {
    Name n;
    // No separator is given here. The three spaces in the text show that the indent is written
    // before the separator is looked at, so a failed call may leave output behind.
    Printed bad = print_name(n, 3, NAME_PRINT_FN_LONG);
    EXPECT_EQ(bad.count, -1);
    EXPECT_EQ(bad.text, "   ");
    EXPECT_EQ(print_name(n, 0, 0x50000).count, -1);
    X509_NAME* empty = X509_NAME_create();
    MemOut out;
    // An empty name is no error: the indent is written and counted, and nothing follows it.
    EXPECT_EQ(X509_NAME_print_flags(out.get(), empty, 4, NAME_PRINT_SEP_COMMA_PLUS), 4);
    X509_NAME_release(empty);
    EXPECT_EQ(out.text(), "    ");
    // Flag word 0 hands the name to the one-line printer.
    MemOut zero;
    // Both calls write to the same sink, so just their return values are compared, not the text.
    EXPECT_EQ(X509_NAME_print_flags(zero.get(), n.get(), 0, 0), X509_NAME_print(zero.get(), n.get(), 0));
    BIO* ro = BIO_new_mem_buf("", 0);
    EXPECT_EQ(X509_NAME_print_flags(ro, n.get(), 0, NAME_PRINT_SEP_COMMA_PLUS), -1);
    BIO_release(ro);
}

}  // namespace
