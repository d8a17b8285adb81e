// Passwords as BMPStrings and back: 8-bit text, UTF-8 with surrogate pairs
// above U+FFFF, the fall-back to the 8-bit reading for input that is not
// UTF-8 (or, back, not UTF-16), and the terminating zeros.
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "varnel/crypto.h"
#include "varnel/pkcs12.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// -1 for the input's own length with a NUL after it.
Bytes text_to_bmp(unsigned char* (*convert)(const char*, int, unsigned char**, int*), const Bytes& in, int len,
                  bool* ok) {
    std::string s(in.begin(), in.end());
    unsigned char* out = nullptr;
    int outlen = -7;
    unsigned char* ret = convert(s.c_str(), len == -2 ? static_cast<int>(in.size()) : len, &out, &outlen);
    *ok = ret != nullptr;
    if (ret == nullptr)
        return {};
    EXPECT_EQ(ret, out);
    Bytes b(out, out + outlen);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

constexpr int kWhole = -2;  // the input's length

TEST(Pkcs12Password, TextToBmpString) {
    struct Case {
        const char* what;
        bool utf8;
        const char* in;  // hex
        int len;
        const char* out;  // hex; nullptr: refused
    } cases[] = {
        {"ASCII, NUL-terminated", false, "616263", -1, "0061006200630000"},
        {"8-bit bytes keep their value", false, "e9ff", kWhole, "00e900ff0000"},
        {"empty text is the zero pair", false, "", kWhole, "0000"},
        {"a length other than -1 below 0", false, "61", -3, nullptr},
        {"UTF-8 of the BMP", true, "c3a4e4b8ad", kWhole, "00e44e2d0000"},
        {"U+1F600 as a surrogate pair", true, "f09f9880", kWhole, "d83dde000000"},
        {"U+10000, the first pair", true, "f0908080", kWhole, "d800dc000000"},
        {"U+10FFFF, the last pair", true, "f48fbfbf", kWhole, "dbffdfff0000"},
        {"U+FFFF stays one unit", true, "efbfbf", kWhole, "ffff0000"},
        {"not UTF-8: read as 8-bit text", true, "e9", kWhole, "00e90000"},
        {"a bad continuation anywhere: all of it 8-bit", true, "41c3a4c328", kWhole, "004100c300a400c300280000"},
        {"a surrogate written in UTF-8: 8-bit", true, "eda080", kWhole, "00ed00a000800000"},
        {"an overlong form: 8-bit", true, "c0af", kWhole, "00c000af0000"},
        {"a truncated character: 8-bit", true, "e4b8", kWhole, "00e400b80000"},
        {"above U+10FFFF: refused", true, "f4908080", kWhole, nullptr},
        {"empty UTF-8 text", true, "", kWhole, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        const Bytes got = text_to_bmp(c.utf8 ? VARNEL_utf82uni : VARNEL_asc2uni, hex(c.in), c.len, &ok);
        if (c.out == nullptr) {
            EXPECT_FALSE(ok);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(to_hex(got), c.out);
        }
    }
}

TEST(Pkcs12Password, OutputsAreOptional) {
    int len = 0;
    unsigned char* a = VARNEL_asc2uni("ab", -1, nullptr, &len);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(len, 6);
    CRYPTO_mem_release(a, __FILE__, __LINE__);
    unsigned char* b = VARNEL_utf82uni("ab", 2, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(to_hex(Bytes(b, b + 6)), "006100620000");
    CRYPTO_mem_release(b, __FILE__, __LINE__);
}

std::string bmp_to_text(char* (*convert)(const unsigned char*, int), const Bytes& in, bool* ok) {
    char* out = convert(in.data(), static_cast<int>(in.size()));
    *ok = out != nullptr;
    if (out == nullptr)
        return {};
    std::string s(out);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return s;
}

TEST(Pkcs12Password, BmpStringToText) {
    struct Case {
        const char* what;
        bool utf8;
        const char* in;   // hex
        const char* out;  // hex of the text up to its NUL; nullptr: refused
    } cases[] = {
        {"the last pair is the NUL", false, "00410000", "41"},
        {"no zero pair: a NUL is added", false, "0041", "41"},
        {"the low byte of every pair", false, "4e2d0042", "2d42"},
        {"empty input, empty text", false, "", ""},
        {"an odd length", false, "004100", nullptr},
        {"BMP characters", true, "00e44e2d0000", "c3a4e4b8ad"},
        {"a surrogate pair", true, "d83dde00", "f09f9880"},
        {"unterminated, ending in U+4E2D", true, "00414e2d", "41e4b8ad"},
        {"a lone high surrogate: the 8-bit reading", true, "0041d83d", "413d"},
        {"a lone low surrogate: the 8-bit reading", true, "dc410042", "4142"},
        {"a high surrogate without its low half: 8-bit", true, "d83d0041", "3d41"},
        {"a pair cut short by the end: 8-bit", true, "d83d", "3d"},
        {"empty input", true, "", ""},
        {"an odd length", true, "0041de", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        const std::string got = bmp_to_text(c.utf8 ? VARNEL_uni2utf8 : VARNEL_uni2asc, hex(c.in), &ok);
        if (c.out == nullptr) {
            EXPECT_FALSE(ok);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_EQ(to_hex(Bytes(got.begin(), got.end())), c.out);
        }
    }
}

// Text that is UTF-8 comes back as it went in, beyond the BMP too.
TEST(Pkcs12Password, Utf8RoundTrips) {
    for (const char* s : {"", "plain", "p\xc3\xa4ss", "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80 x \xf4\x8f\xbf\xbf"}) {
        unsigned char* uni = nullptr;
        int len = 0;
        ASSERT_NE(VARNEL_utf82uni(s, -1, &uni, &len), nullptr) << s;
        char* back = VARNEL_uni2utf8(uni, len);
        ASSERT_NE(back, nullptr) << s;
        EXPECT_STREQ(back, s);
        CRYPTO_mem_release(back, __FILE__, __LINE__);
        CRYPTO_mem_release(uni, __FILE__, __LINE__);
    }
}

}  // namespace
