// Character strings: the RFC 3629 UTF-8 rules, the choice of string type by
// the characters, the four input forms, the string table and the global mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/hex.h"
#include "support/hooked_opener.h"
#include "support/opener.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/err.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;
using asn1_test::newest_data;

// A positive return is the number of bytes used, 0 means there was no input, and the negative
// values tell the failures apart: -1 cut short, -2 a bad first byte or a surrogate, -3 a bad
// continuation byte, -4 an overlong form. The good rows stand at the lowest and highest value of
// each length. For example, c2 80 gives 2 * 64 + 0 = 0x80, the first value that needs two bytes.
TEST(Asn1Utf8, DecodesPerRfc3629) {
    const struct {
        const char* in;
        int ret;
        unsigned long value;
    } cases[] = {
        {"00", 1, 0},
        {"7f", 1, 0x7f},
        {"c280", 2, 0x80},
        {"dfbf", 2, 0x7ff},
        {"e0a080", 3, 0x800},
        {"efbfbf", 3, 0xffff},
        {"f0908080", 4, 0x10000},
        {"f48fbfbf", 4, 0x10ffff},
        // Past U+10FFFF the value comes back; callers bound it.
        {"f4908080", 4, 0x110000},
        // Overlong forms.
        {"c080", -4, 0},
        {"c1bf", -4, 0},
        {"e08080", -4, 0},
        {"e09fbf", -4, 0},
        {"f0808080", -4, 0},
        {"f08fbfbf", -4, 0},
        // Surrogates, stray continuation bytes and lead bytes past F7.
        {"eda080", -2, 0},
        {"edbfbf", -2, 0},
        {"80", -2, 0},
        {"bf", -2, 0},
        {"f880808080", -2, 0},
        {"ff", -2, 0},
        // Short input and bad continuations.
        {"c2", -1, 0},
        {"e282", -1, 0},
        {"f09080", -1, 0},
        {"c241", -3, 0},
        {"e2c282", -3, 0},
        {"f0908041", -3, 0},
    };
    for (const auto& c : cases) {
        Bytes in = hex(c.in);
        // Starts with a value no row expects, so a decoder that reports success without storing a
        // result is caught. After a failure the value is not checked.
        unsigned long v = 0xdead;
        EXPECT_EQ(UTF8_decode_char(in.data(), static_cast<long>(in.size()), &v), c.ret) << c.in;
        if (c.ret > 0) {
            EXPECT_EQ(v, c.value) << c.in;
        }
    }
    unsigned long v;
    EXPECT_EQ(UTF8_decode_char(reinterpret_cast<const unsigned char*>("A"), 0, &v), 0);
}

TEST(Asn1Utf8, EncodesAndRoundTrips) {
    const struct {
        unsigned long value;
        const char* out;
    } cases[] = {
        {0, "00"},           {0x7f, "7f"},         {0x80, "c280"},       {0x7ff, "dfbf"},     {0x800, "e0a080"},
        {0xd7ff, "ed9fbf"},  {0xe000, "ee8080"},   {0xffff, "efbfbf"},   {0x10000, "f0908080"},
        {0x10ffff, "f48fbfbf"}, {0x20ac, "e282ac"},
    };
    for (const auto& c : cases) {
        // Four bytes hold the longest form, that of U+10FFFF.
        unsigned char buf[4];
        int n = UTF8_encode_char(buf, sizeof buf, c.value);
        ASSERT_GT(n, 0) << c.value;
        EXPECT_EQ(to_hex(buf, static_cast<size_t>(n)), c.out);
        // Without a buffer the encoder just measures and returns the length it would need.
        EXPECT_EQ(UTF8_encode_char(nullptr, 0, c.value), n);
        // One byte too few is refused with -1. The decode below reads buf after this call, so a
        // refusal must not spoil the bytes already there.
        EXPECT_EQ(UTF8_encode_char(buf, n - 1, c.value), -1);
        unsigned long back;
        EXPECT_EQ(UTF8_decode_char(buf, n, &back), n);
        EXPECT_EQ(back, c.value);
    }
    unsigned char buf[4];
    // Values that have no UTF-8 form give -2, which keeps them apart from the -1 for lack of room.
    EXPECT_EQ(UTF8_encode_char(buf, 4, 0xd800), -2);
    EXPECT_EQ(UTF8_encode_char(buf, 4, 0xdfff), -2);
    EXPECT_EQ(UTF8_encode_char(buf, 4, 0x110000), -2);
    EXPECT_EQ(UTF8_encode_char(nullptr, 0, 0x10ffff), 4);
    // A real buffer of size 0 is too small; it is the null pointer, not the zero size, that asks
    // for a measurement.
    EXPECT_EQ(UTF8_encode_char(buf, 0, 0x41), -1);
}

TEST(Asn1Mbstring, ChoosesTheMostRestrictiveType) {
    // The first allowed type that can hold all the characters wins. Under 0x2806 the rows reach
    // PrintableString, T61String, BMPString and UTF8String in that order: "a@" fails the first
    // because of "@" and becomes T61String, U+20AC needs BMPString, and U+1F600 is past 16 bits
    // and ends as UTF8String. With 0x2816, IA5String is allowed too and comes before T61String.
    // Mask 0 gives "a@" the same type as 0x2806 does.
    const struct {
        const char* in;
        int form;
        unsigned long mask;
        int type;
        const char* out;
    } cases[] = {
        {"3132203334", ASN1_CHARS_BYTE, 0x2806, V_ASN1_PRINTABLESTRING, "3132203334"},
        {"3132203334", ASN1_CHARS_BYTE, 0x1, V_ASN1_NUMERICSTRING, "3132203334"},
        {"6140", ASN1_CHARS_BYTE, 0x2806, V_ASN1_T61STRING, "6140"},
        {"6140", ASN1_CHARS_BYTE, 0x2816, V_ASN1_IA5STRING, "6140"},
        {"6140", ASN1_CHARS_BYTE, 0, V_ASN1_T61STRING, "6140"},
        {"c3a9", ASN1_CHARS_UTF8, 0x2806, V_ASN1_T61STRING, "e9"},
        {"c3a9", ASN1_CHARS_UTF8, 0x2000, V_ASN1_UTF8STRING, "c3a9"},
        {"e282ac", ASN1_CHARS_UTF8, 0x2806, V_ASN1_BMPSTRING, "20ac"},
        {"e282ac", ASN1_CHARS_UTF8, 0x100, V_ASN1_UNIVERSALSTRING, "000020ac"},
        {"f09f9880", ASN1_CHARS_UTF8, 0x2806, V_ASN1_UTF8STRING, "f09f9880"},
        // Between the other forms.
        {"00410042", ASN1_CHARS_BMP, 0x2806, V_ASN1_PRINTABLESTRING, "4142"},
        {"20ac", ASN1_CHARS_BMP, 0x2000, V_ASN1_UTF8STRING, "e282ac"},
        {"0001f600", ASN1_CHARS_UNIVERSAL, 0x2806, V_ASN1_UTF8STRING, "f09f9880"},
        {"000000e9", ASN1_CHARS_UNIVERSAL, 0x800, V_ASN1_BMPSTRING, "00e9"},
        {"e9", ASN1_CHARS_BYTE, 0x2000, V_ASN1_UTF8STRING, "c3a9"},
        {"ff", ASN1_CHARS_BYTE, 0x800, V_ASN1_BMPSTRING, "00ff"},
        // Only bits outside the seven: UTF8String.
        {"41", ASN1_CHARS_BYTE, 0x10000, V_ASN1_UTF8STRING, "41"},
        {"", ASN1_CHARS_UTF8, 0x2806, V_ASN1_PRINTABLESTRING, ""},
    };
    for (const auto& c : cases) {
        Bytes in = hex(c.in);
        const int len = static_cast<int>(in.size());
        // Without an output pointer the call just picks the type; the same choice has to come back
        // when the string is made below.
        EXPECT_EQ(ASN1_mbstring_convert(nullptr, in.data(), len, c.form, c.mask), c.type) << c.in;
        ASN1_STRING* s = nullptr;
        ASSERT_EQ(ASN1_mbstring_convert(&s, in.data(), len, c.form, c.mask), c.type) << c.in;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->type, c.type);
        EXPECT_EQ(to_hex(s->data, static_cast<size_t>(s->length)), c.out) << c.in;
        // A zero follows the bytes but is not part of the length, also for the empty string.
        EXPECT_EQ(s->data[s->length], 0);
        // Reusing the value replaces its type and bytes.
        ASSERT_EQ(ASN1_mbstring_convert(&s, reinterpret_cast<const unsigned char*>("x y"), -1, ASN1_CHARS_BYTE, 0),
                  V_ASN1_PRINTABLESTRING);
        // The length -1 above has the text measured up to its terminating zero, which gives 3.
        EXPECT_EQ(s->length, 3);
        ASN1_STRING_destroy(s);
    }
}

TEST(Asn1Mbstring, EachTypeHoldsItsCharacters) {
    // Each row pairs a character the type holds with one it must refuse, mostly neighbours at the
    // edge of its range. 0xe000 and 0xdfff lie on either side of the end of the surrogates.
    const struct {
        unsigned long bit;
        unsigned long accepted, refused;
    } cases[] = {
        {B_ASN1_NUMERICSTRING, '7', 'a'},
        {B_ASN1_NUMERICSTRING, ' ', '+'},
        {B_ASN1_PRINTABLESTRING, '?', '@'},
        {B_ASN1_PRINTABLESTRING, '\'', '*'},
        {B_ASN1_PRINTABLESTRING, 'Z', '_'},
        {B_ASN1_IA5STRING, 0x7f, 0x80},
        {B_ASN1_T61STRING, 0xff, 0x100},
        {B_ASN1_BMPSTRING, 0xffff, 0x10000},
        {B_ASN1_UTF8STRING, 0x10ffff, 0x110000},
        {B_ASN1_UTF8STRING, 0xe000, 0xdfff},
        {B_ASN1_UNIVERSALSTRING, 0x7fffffff, 0x7fffffff},
    };
    for (const auto& c : cases) {
        // Four bytes, high byte first, can carry values beyond a byte or 16 bits: 0x10000 becomes
        // 00 01 00 00. That lets one input form serve for all rows.
        auto as_univ = [](unsigned long v) {
            return Bytes{static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                         static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        };
        Bytes ok = as_univ(c.accepted);
        EXPECT_GT(ASN1_mbstring_convert(nullptr, ok.data(), 4, ASN1_CHARS_UNIVERSAL, c.bit), 0) << c.accepted;
        // The UniversalString row has no refused character; its last field just repeats the
        // accepted one.
        if (c.bit == B_ASN1_UNIVERSALSTRING)
            continue;
        Bytes bad = as_univ(c.refused);
        ERR_empty_queue();
        EXPECT_EQ(ASN1_mbstring_convert(nullptr, bad.data(), 4, ASN1_CHARS_UNIVERSAL, c.bit), -1) << c.refused;
        EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_ILLEGAL_CHARACTERS);
    }
}

// Every character below 256 against the X.680 sets (clause 41).
TEST(Asn1Mbstring, RestrictedSetsCharacterByCharacter) {
    // The set is searched as a std::string, which leaves out the literal's terminator, so
    // character 0 is not found. A search such as strchr would match the terminator and call 0
    // printable.
    auto printable = [](int c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string(" '()+,-./:=?").find(static_cast<char>(c)) != std::string::npos;
    };
    auto numeric = [](int c) { return (c >= '0' && c <= '9') || c == ' '; };
    for (int c = 0; c < 256; c++) {
        const unsigned char ch = static_cast<unsigned char>(c);
        // A mask with a single bit leaves no other type to fall back on, so a positive result
        // means that this very type holds the character.
        EXPECT_EQ(ASN1_mbstring_convert(nullptr, &ch, 1, ASN1_CHARS_BYTE, B_ASN1_NUMERICSTRING) > 0, numeric(c)) << c;
        EXPECT_EQ(ASN1_mbstring_convert(nullptr, &ch, 1, ASN1_CHARS_BYTE, B_ASN1_PRINTABLESTRING) > 0, printable(c))
            << c;
        EXPECT_EQ(ASN1_mbstring_convert(nullptr, &ch, 1, ASN1_CHARS_BYTE, B_ASN1_IA5STRING) > 0, c < 128) << c;
        EXPECT_GT(ASN1_mbstring_convert(nullptr, &ch, 1, ASN1_CHARS_BYTE, B_ASN1_T61STRING), 0) << c;
        // The kind of a one-character text agrees with the sets.
        const int kind = printable(c) ? V_ASN1_PRINTABLESTRING : (c < 128 ? V_ASN1_IA5STRING : V_ASN1_T61STRING);
        EXPECT_EQ(ASN1_printable_kind(&ch, 1), kind) << c;
    }
    // The refused characters have left error records behind, which should not be seen by later
    // tests.
    ERR_empty_queue();
}

TEST(Asn1Mbstring, RefusesBadInput) {
    // A maximum of 0 sets no limit: the one-character rows with 0 get as far as the character
    // check. Where a size is at fault, the record also carries the limit as text. The row f4908080
    // is one that UTF8_decode_char accepts with the value 0x110000, so the converter has to apply
    // the upper bound itself. In 41e9 the first character fits both allowed types and the second
    // fits neither, so one bad character refuses the whole text.
    const struct {
        const char* in;
        int form;
        unsigned long mask;
        long min, max;
        int reason;
        const char* data;
    } cases[] = {
        {"c080", ASN1_CHARS_UTF8, 0, 0, 0, ASN1_R_INVALID_UTF8STRING, ""},
        {"eda080", ASN1_CHARS_UTF8, 0, 0, 0, ASN1_R_INVALID_UTF8STRING, ""},
        {"f4908080", ASN1_CHARS_UTF8, 0, 0, 0, ASN1_R_INVALID_UTF8STRING, ""},
        {"41c2", ASN1_CHARS_UTF8, 0, 0, 0, ASN1_R_INVALID_UTF8STRING, ""},
        {"004100", ASN1_CHARS_BMP, 0, 0, 0, ASN1_R_INVALID_BMPSTRING_LENGTH, ""},
        {"000041", ASN1_CHARS_UNIVERSAL, 0, 0, 0, ASN1_R_INVALID_UNIVERSALSTRING_LENGTH, ""},
        {"41", 0x1003, 0, 0, 0, ASN1_R_UNKNOWN_FORMAT, ""},
        {"41", 0, 0, 0, 0, ASN1_R_UNKNOWN_FORMAT, ""},
        {"4142", ASN1_CHARS_BYTE, 0, 3, 0, ASN1_R_STRING_TOO_SHORT, "minsize=3"},
        {"414243", ASN1_CHARS_BYTE, 0, 0, 2, ASN1_R_STRING_TOO_LONG, "maxsize=2"},
        // Sizes count characters, not bytes.
        {"c3a9c3a9c3a9", ASN1_CHARS_UTF8, 0, 0, 2, ASN1_R_STRING_TOO_LONG, "maxsize=2"},
        {"f09f9880", ASN1_CHARS_UTF8, 0x2, 0, 0, ASN1_R_ILLEGAL_CHARACTERS, ""},
        {"41e9", ASN1_CHARS_BYTE, 0x12, 0, 0, ASN1_R_ILLEGAL_CHARACTERS, ""},
        // UTF-8 cannot carry a surrogate even when other bits allow it.
        {"0000d800", ASN1_CHARS_UNIVERSAL, 0x12000, 0, 0, ASN1_R_ILLEGAL_CHARACTERS, ""},
    };
    for (const auto& c : cases) {
        Bytes in = hex(c.in);
        ERR_empty_queue();
        ASN1_STRING* s = nullptr;
        EXPECT_EQ(ASN1_mbstring_ncopy(&s, in.data(), static_cast<int>(in.size()), c.form, c.mask, c.min, c.max), -1)
            << c.in;
        // A refused text must not leave a new string behind, or the caller would have one to
        // release after a failure.
        EXPECT_EQ(s, nullptr) << c.in;
        EXPECT_EQ(asn1_test::newest_reason(), c.reason) << c.in;
        EXPECT_EQ(asn1_test::newest_function(), "ASN1_mbstring_ncopy");
        EXPECT_EQ(newest_data(), c.data) << c.in;
    }
    // Sizes that fit pass; a negative length other than -1 is refused quietly.
    Bytes two = hex("c3a9c3a9");
    // The input is 4 bytes but 2 characters, so it fits a minimum and a maximum of 2.
    EXPECT_EQ(ASN1_mbstring_ncopy(nullptr, two.data(), 4, ASN1_CHARS_UTF8, 0, 2, 2), V_ASN1_T61STRING);
    ERR_empty_queue();
    EXPECT_EQ(ASN1_mbstring_convert(nullptr, two.data(), -2, ASN1_CHARS_UTF8, 0), -1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST(Asn1Mbstring, SmallConverters) {
    // One character is enough to widen the kind, and the widest one needed decides: in the last
    // text "*" rules out PrintableString and the byte e9 then rules out IA5String.
    const struct {
        const char* text;
        int kind;
    } kinds[] = {{"Hello World", V_ASN1_PRINTABLESTRING}, {"a@b", V_ASN1_IA5STRING}, {"a\xe9", V_ASN1_T61STRING},
                 {"", V_ASN1_PRINTABLESTRING},           {"*\xe9", V_ASN1_T61STRING}};
    for (const auto& k : kinds)
        EXPECT_EQ(ASN1_printable_kind(reinterpret_cast<const unsigned char*>(k.text), -1), k.kind) << k.text;
    EXPECT_EQ(ASN1_printable_kind(nullptr, 0), V_ASN1_PRINTABLESTRING);
    // The given length ends before the "@", which would have made this IA5String.
    EXPECT_EQ(ASN1_printable_kind(reinterpret_cast<const unsigned char*>("ab@"), 2), V_ASN1_PRINTABLESTRING);

    ASN1_STRING* u = ASN1_STRING_type_new(V_ASN1_UNIVERSALSTRING);
    Bytes ab = hex("0000004100000042");
    ASSERT_EQ(ASN1_STRING_set(u, ab.data(), 8), 1);
    // Narrowing works in place: 00000041 00000042 loses its three zero bytes per character and
    // becomes 41 42, and the type then follows from the characters.
    EXPECT_EQ(ASN1_UNIVERSALSTRING_narrow(u), 1);
    EXPECT_EQ(u->type, V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(to_hex(u->data, static_cast<size_t>(u->length)), "4142");
    // U+0141 has a 01 in its third byte and does not fit one byte, so the string has to stay as it
    // was, with its 4 bytes.
    Bytes wide = hex("00000141");
    u->type = V_ASN1_UNIVERSALSTRING;
    ASSERT_EQ(ASN1_STRING_set(u, wide.data(), 4), 1);
    EXPECT_EQ(ASN1_UNIVERSALSTRING_narrow(u), 0);
    EXPECT_EQ(u->length, 4);
    // Three bytes are not a whole character, and below a string of another type is refused as
    // well.
    ASSERT_EQ(ASN1_STRING_set(u, wide.data(), 3), 1);
    EXPECT_EQ(ASN1_UNIVERSALSTRING_narrow(u), 0);
    u->type = V_ASN1_BMPSTRING;
    EXPECT_EQ(ASN1_UNIVERSALSTRING_narrow(u), 0);

    // To UTF-8 from each width.
    const struct {
        int type;
        const char* in;
        const char* out;
    } utf8[] = {
        {V_ASN1_BMPSTRING, "00e920ac", "c3a9e282ac"},
        {V_ASN1_UNIVERSALSTRING, "0001f600", "f09f9880"},
        {V_ASN1_T61STRING, "e9", "c3a9"},
        {V_ASN1_UTF8STRING, "e282ac", "e282ac"},
        {V_ASN1_PRINTABLESTRING, "", ""},
    };
    for (const auto& c : utf8) {
        Bytes in = hex(c.in);
        // ASN1_STRING_set changes the bytes and not the type, so the type is set by hand; the
        // converter reads the width of a character from it.
        u->type = c.type;
        ASSERT_EQ(ASN1_STRING_set(u, in.data(), static_cast<int>(in.size())), 1);
        unsigned char* out = nullptr;
        int n = ASN1_STRING_convert_utf8(&out, u);
        ASSERT_GE(n, 0) << c.in;
        EXPECT_EQ(to_hex(out, static_cast<size_t>(n)), c.out);
        EXPECT_EQ(out[n], 0);
        // The converter hands over a buffer that the caller must release. The holder adopts it and
        // then frees it, while the 1 says that the holder itself is not to be freed, since it
        // lives on the stack.
        ASN1_STRING holder{};
        ASN1_STRING_adopt(&holder, out, n);
        ASN1_STRING_release_embedded(&holder, 1);
    }
    unsigned char* out = nullptr;
    u->type = V_ASN1_OCTET_STRING;
    // An octet string has no character set, so there is nothing to convert from.
    EXPECT_EQ(ASN1_STRING_convert_utf8(&out, u), -1);
    u->type = V_ASN1_UTF8STRING;
    Bytes bad = hex("c080");
    ASSERT_EQ(ASN1_STRING_set(u, bad.data(), 2), 1);
    // A UTF8String is not copied unchecked: its bytes are decoded, and the overlong form is
    // refused.
    EXPECT_LT(ASN1_STRING_convert_utf8(&out, u), 0);
    EXPECT_EQ(ASN1_STRING_convert_utf8(&out, nullptr), -1);
    ERR_empty_queue();
    ASN1_STRING_destroy(u);
}

// Puts the global mask back after each test.
class Asn1StringTable : public ::testing::Test {
protected:
    // The tests change the mask of the opener they share, so the old value is taken before the
    // test body runs.
    void SetUp() override { saved_ = ASN1_STRING_query_default_mask(); }
    unsigned long saved_mask() const { return saved_; }
    void TearDown() override {
        ASN1_STRING_assign_default_mask(saved_);
        // Rows left behind would shadow the built-in ones in the tests that follow.
        ASN1_STRING_TABLE_release_all();
        ERR_empty_queue();
    }
    unsigned long saved_ = 0;
};

TEST_F(Asn1StringTable, MaskKeywords) {
    // This is the mask in force before a test changes it, and AssignByNid counts on it for the
    // common name.
    EXPECT_EQ(ASN1_STRING_query_default_mask(), static_cast<unsigned long>(B_ASN1_UTF8STRING));
    // The keywords start from all bits: "nombstr" lacks 0x2800, the BMPString and UTF8String bits,
    // and "pkix" lacks 0x4, the T61String bit. Numbers follow the C prefixes, so 010 is octal and
    // gives 8. Letter case, trailing characters and a missing number are all refused.
    const struct {
        const char* text;
        int ok;
        unsigned long mask;
    } cases[] = {
        {"nombstr", 1, 0xffffd7ff},  {"pkix", 1, 0xfffffffb},    {"utf8only", 1, 0x2000},
        {"default", 1, 0xffffffff},  {"MASK:0x2806", 1, 0x2806}, {"MASK:16", 1, 16},
        {"MASK:010", 1, 8},          {"MASK:", 0, 0},            {"MASK:0x10z", 0, 0},
        {"Default", 0, 0},           {"pkix ", 0, 0},            {"", 0, 0},
    };
    for (const auto& c : cases) {
        // A value that no row sets, so a refused text can be seen to leave the mask alone.
        ASN1_STRING_assign_default_mask(0x1234);
        EXPECT_EQ(ASN1_STRING_assign_default_mask_text(c.text), c.ok) << c.text;
        EXPECT_EQ(ASN1_STRING_query_default_mask(), c.ok ? c.mask : 0x1234ul) << c.text;
    }
    EXPECT_EQ(ASN1_STRING_assign_default_mask_text(nullptr), 0);
}

TEST_F(Asn1StringTable, BuiltInRows) {
    const struct {
        int nid;
        int min, max;
        unsigned mask, flags;
    } rows[] = {
        {13, 1, 64, 0x2806, 0},   {14, 2, 2, 0x2, 0x2},        {48, 1, 128, 0x10, 0x2},
        {156, -1, -1, 0x800, 0x2}, {1092, 0, -1, 0x2000, 0x2}, {1208, 1, 128, 0x2000, 0x2},
    };
    for (const auto& r : rows) {
        const ASN1_STRING_TABLE* t = ASN1_STRING_TABLE_lookup(r.nid);
        ASSERT_NE(t, nullptr) << r.nid;
        EXPECT_EQ(t->nid, r.nid);
        EXPECT_EQ(t->minsize, r.min);
        EXPECT_EQ(t->maxsize, r.max);
        EXPECT_EQ(t->mask, r.mask);
        EXPECT_EQ(t->flags, r.flags);
    }
    // These lie just below and just above the lowest and highest NIDs checked here and have no
    // row, so a lookup must not settle for a neighbour.
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(12), nullptr);
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(1209), nullptr);
}

TEST_F(Asn1StringTable, RunTimeRowsShadowAndRelease) {
    // A new NID starts from {nid, -1, -1, 0}.
    ASSERT_EQ(ASN1_STRING_TABLE_add(5000, 2, -1, 0, 0), 1);
    const ASN1_STRING_TABLE* t = ASN1_STRING_TABLE_lookup(5000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->minsize, 2);
    EXPECT_EQ(t->maxsize, -1);
    EXPECT_EQ(t->mask, 0u);
    // The flag is set although the call passed 0; it marks the row as one that was allocated at
    // run time.
    EXPECT_EQ(t->flags, static_cast<unsigned>(ASN1_STRING_TABLE_FLAG_DYNAMIC));
    // A built-in NID is copied, then edited in place.
    ASSERT_EQ(ASN1_STRING_TABLE_add(14, -1, 3, 0, 0), 1);
    t = ASN1_STRING_TABLE_lookup(14);
    // A size of -1 and a mask or flags of 0 mean "leave as it is". The built-in row has sizes 2
    // and 2, mask 0x2 and flags 0x2, so this call changes just the maximum to 3 and adds the
    // run-time flag: 0x2 | 0x1 = 0x3.
    EXPECT_EQ(t->minsize, 2);
    EXPECT_EQ(t->maxsize, 3);
    EXPECT_EQ(t->mask, 0x2u);
    EXPECT_EQ(t->flags, 0x3u);
    ASSERT_EQ(ASN1_STRING_TABLE_add(14, 1, -1, 0x10, 0), 1);
    // The second add finds the run-time row and edits it, so the pointer taken before is still
    // good and shows the new values.
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(14), t);
    EXPECT_EQ(t->minsize, 1);
    EXPECT_EQ(t->mask, 0x10u);
    // NIDs 10 and 20 arrive after 5000 and 14, out of order, so a lookup has to work whatever the
    // order of adding.
    ASSERT_EQ(ASN1_STRING_TABLE_add(10, 0, 0, 0, 0), 1);
    ASSERT_EQ(ASN1_STRING_TABLE_add(20, 0, 0, 0, 0), 1);
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(10)->nid, 10);
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(20)->nid, 20);
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(5000)->nid, 5000);

    ASN1_STRING_TABLE_release_all();
    // The release freed the row t pointed to, so it has to be looked up again; the built-in row is
    // found with its old values.
    t = ASN1_STRING_TABLE_lookup(14);
    EXPECT_EQ(t->maxsize, 2);
    EXPECT_EQ(t->flags, 0x2u);
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(5000), nullptr);
}

TEST_F(Asn1StringTable, AssignByNid) {
    const unsigned char* usa = reinterpret_cast<const unsigned char*>("USA");
    // The country row allows two characters at most, and "USA" has three.
    EXPECT_EQ(ASN1_STRING_assign_by_nid(nullptr, usa, 3, ASN1_CHARS_BYTE, 14), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_STRING_TOO_LONG);
    EXPECT_EQ(newest_data(), "maxsize=2");
    // The country row ignores the global mask: PrintableString.
    ASN1_STRING* s = ASN1_STRING_assign_by_nid(nullptr, usa, 2, ASN1_CHARS_BYTE, 14);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, V_ASN1_PRINTABLESTRING);
    // The common name's mask is cut by the global mask (UTF8String only).
    ASSERT_EQ(ASN1_STRING_assign_by_nid(&s, usa, 3, ASN1_CHARS_BYTE, 13), s);
    // The row allows 0x2806 and the global mask 0x2000. Their common part is 0x2000, so even plain
    // letters become a UTF8String.
    EXPECT_EQ(s->type, V_ASN1_UTF8STRING);
    ASN1_STRING_assign_default_mask(0xffffffff);
    ASSERT_EQ(ASN1_STRING_assign_by_nid(&s, usa, 3, ASN1_CHARS_BYTE, 13), s);
    // With all global bits set the row's own 0x2806 is left whole, and the letters fit its
    // narrowest type.
    EXPECT_EQ(s->type, V_ASN1_PRINTABLESTRING);
    // The minimum of this row is 1. The failed call returns null but leaves s with the caller, who
    // goes on using it below.
    EXPECT_EQ(ASN1_STRING_assign_by_nid(&s, usa, 0, ASN1_CHARS_BYTE, 13), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_STRING_TOO_SHORT);
    // Without a row: the default mask ANDed with the global one.
    ASN1_STRING_assign_default_mask_text("pkix");
    Bytes e = hex("c3a9");
    ASSERT_EQ(ASN1_STRING_assign_by_nid(&s, e.data(), 2, ASN1_CHARS_UTF8, 3), s);
    // The "pkix" mask takes away the T61String bit, which would otherwise have won for this
    // character, so the choice moves on to BMPString.
    EXPECT_EQ(s->type, V_ASN1_BMPSTRING);
    // A run-time row takes part.
    ASSERT_EQ(ASN1_STRING_TABLE_add(3, 1, 1, 0x10, ASN1_STRING_TABLE_FLAG_NOMASK), 1);
    // The two bytes are one character and pass the size limit of 1. The row allows IA5String
    // alone, which cannot hold U+00E9, so the type choice is what fails.
    EXPECT_EQ(ASN1_STRING_assign_by_nid(&s, e.data(), 2, ASN1_CHARS_UTF8, 3), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_ILLEGAL_CHARACTERS);
    ASN1_STRING_destroy(s);
}

// Tasks of one opener add rows and convert strings at the same time.
TEST_F(Asn1StringTable, ConcurrentChangesAndLookups) {
    constexpr int kRows = 300;
    std::thread writer([] {
        // The mask and the rows belong to an opener, so each thread has to enter it before it
        // touches them.
        tamzel_test::InOpener in;
        for (int i = 0; i < kRows; i++) {
            // Inserted at the front each time: every insertion moves all rows.
            EXPECT_EQ(ASN1_STRING_TABLE_add(7000 - i, 1, 8, B_ASN1_PRINTABLESTRING, ASN1_STRING_TABLE_FLAG_NOMASK), 1);
            // Switches between two known values, so that the reader can tell a real mask from a
            // mixed one.
            ASN1_STRING_assign_default_mask(i % 2 ? 0xffffffff : B_ASN1_UTF8STRING);
        }
    });
    // Read here and given to the thread by value: the reader may run before the writer's first
    // change and then still sees this mask.
    const unsigned long saved = saved_mask();
    std::thread reader([saved] {
        tamzel_test::InOpener in;
        const unsigned char* text = reinterpret_cast<const unsigned char*>("abc");
        for (int i = 0; i < kRows; i++) {
            // Walks the NIDs in the writer's order, so the lookup may come before, during or after
            // the insertion of that same row.
            ASN1_STRING* s = ASN1_STRING_assign_by_nid(nullptr, text, 3, ASN1_CHARS_BYTE, 7000 - i);
            ASSERT_NE(s, nullptr);
            // Either the row (PrintableString) or no row yet (the default mask).
            EXPECT_TRUE(s->type == V_ASN1_PRINTABLESTRING || s->type == V_ASN1_UTF8STRING) << s->type;
            ASN1_STRING_destroy(s);
            const unsigned long m = ASN1_STRING_query_default_mask();
            // One of the complete values has to come back, not a blend of two of them.
            EXPECT_TRUE(m == 0xffffffff || m == B_ASN1_UTF8STRING || m == saved) << m;
        }
    });
    // Both threads must be done before the rows are counted up below; from then on no insertion
    // can move a row while its pointer is in use.
    writer.join();
    reader.join();
    for (int i = 0; i < kRows; i++) {
        const ASN1_STRING_TABLE* t = ASN1_STRING_TABLE_lookup(7000 - i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->nid, 7000 - i);
    }
}

// The hooks are plain functions and cannot capture anything, so they reach the test's map through
// this pointer. They use it without a check, so it has to be set for as long as they may be
// called.
std::map<void*, size_t>* g_live = nullptr;
// Records the block only if the allocation succeeded, so the map holds addresses of real blocks.
void* watch_alloc(size_t n, const char*, int) {
    void* p = std::malloc(n);
    if (p != nullptr)
        (*g_live)[p] = n;
    return p;
}
void* watch_realloc(void* p, size_t n, const char*, int) {
    // The old address goes first: std::realloc may return the same one, and erasing it afterwards
    // would drop the new entry.
    g_live->erase(p);
    void* q = std::realloc(p, n);
    if (q != nullptr)
        (*g_live)[q] = n;
    return q;
}
// Takes the block off the map before it is freed, since the address may be handed out again after
// that.
void watch_free(void* p, const char*, int) {
    g_live->erase(p);
    std::free(p);
}

// The mask and the rows belong to one opener and go when it closes.
TEST(Asn1StringTableOpeners, PerOpenerAndFreedAtClose) {
    // The mask of the surrounding opener, compared at the end to show that the inner one kept its
    // changes to itself.
    const unsigned long before = ASN1_STRING_query_default_mask();
    std::map<void*, size_t> live;
    // Set before the opener starts, because opening may already allocate through the hooks.
    g_live = &live;
    std::vector<const void*> rows;
    tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, [&] {
        // The new opener starts with the UTF8String mask and does not take over anything set
        // elsewhere.
        EXPECT_EQ(ASN1_STRING_query_default_mask(), static_cast<unsigned long>(B_ASN1_UTF8STRING));
        ASN1_STRING_assign_default_mask(B_ASN1_PRINTABLESTRING);
        for (int nid = 8000; nid < 8010; nid++) {
            ASSERT_EQ(ASN1_STRING_TABLE_add(nid, 1, 2, 0x2, 0), 1);
            // Kept as bare addresses, to be compared after the close and not followed.
            rows.push_back(ASN1_STRING_TABLE_lookup(nid));
        }
        EXPECT_EQ(ASN1_STRING_query_default_mask(), static_cast<unsigned long>(B_ASN1_PRINTABLESTRING));
    });
    // The opener is closed by now and the hooks are out of use; the map itself stays readable
    // through the local variable.
    g_live = nullptr;
    // After the close no noted address may still be listed as a live block.
    for (const void* r : rows)
        EXPECT_EQ(live.count(const_cast<void*>(r)), 0u);
    EXPECT_EQ(ASN1_STRING_query_default_mask(), before);
    // The surrounding opener has never had these rows, so the lookup there finds none.
    EXPECT_EQ(ASN1_STRING_TABLE_lookup(8000), nullptr);
}

}  // namespace
