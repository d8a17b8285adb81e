/*
 * Checks the bounded text functions, case-blind comparison, conversion between bytes and hex,
 * character classes, the calls that report themselves unsupported, and a few helpers with C
 * linkage. The hex functions come in two forms: one allocates its result, which the test frees
 * with VARL_free, and one fills a caller's buffer, or only reports the size when the buffer is
 * null. Where a failure is read from the error queue or the error number, the test clears it
 * first, so that an earlier value cannot pass for the new one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/strings.h"
#include "varnel/err.h"

namespace {

TEST(Bounded, Copy) {
    struct Case {
        const char* src;
        size_t size;
        const char* want;  // nullptr: the buffer is untouched
    };
    const Case cases[] = {
        {"hello", 0, nullptr}, {"hello", 1, ""}, {"hello", 3, "he"}, {"hello", 6, "hello"}, {"hello", 20, "hello"},
        {"", 4, ""},
    };
    // The size counts the terminator, so size 3 leaves "he". The result is the full source length
    // whatever fits: 5 from a size of 3 tells the caller that the text was cut.
    for (const Case& c : cases) {
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(VARNEL_copy_bounded(buf, c.src, c.size), std::strlen(c.src));
        if (c.want) {
            EXPECT_STREQ(buf, c.want) << c.size;
            // The byte after the terminator keeps its '#': the rest of the buffer is not padded.
            EXPECT_EQ(buf[std::strlen(c.want) + 1], '#');
        } else {
            EXPECT_EQ(buf[0], '#');
        }
    }
}

TEST(Bounded, Append) {
    char buf[8] = "abc";
    EXPECT_EQ(VARNEL_append_bounded(buf, "de", sizeof buf), 5u);
    EXPECT_STREQ(buf, "abcde");
    // The result is the length the whole text would have, 5 + 5 = 10; as that is not below 8, the
    // text was cut to 7 characters and the terminator.
    EXPECT_EQ(VARNEL_append_bounded(buf, "fghij", sizeof buf), 10u);
    EXPECT_STREQ(buf, "abcdefg");
    // A text already filling the buffer (no terminator inside it): nothing written.
    char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(VARNEL_append_bounded(full, "12", sizeof full), 6u);
    EXPECT_EQ(std::memcmp(full, "wxyz", 4), 0);
    // With size 0 no byte of the buffer is counted, leaving only the 2 of the source.
    EXPECT_EQ(VARNEL_append_bounded(full, "12", 0), 2u);
}

TEST(Bounded, Length) {
    EXPECT_EQ(VARNEL_length_bounded("hello", 3), 3u);
    EXPECT_EQ(VARNEL_length_bounded("hello", 99), 5u);
    EXPECT_EQ(VARNEL_length_bounded("hello", 0), 0u);
}

TEST(NoCase, Compare) {
    EXPECT_EQ(VARNEL_compare_nocase("Hello", "hELLO"), 0);
    // The result is the difference of the first unequal characters after folding. A shorter text
    // compares its terminator, so "ab" against "abc" gives 0 - 'c'.
    EXPECT_EQ(VARNEL_compare_nocase("abc", "abd"), 'c' - 'd');
    EXPECT_EQ(VARNEL_compare_nocase("ab", "abc"), -'c');
    // These two lie 32 apart, like the two cases of a letter, so folding by that bit alone would
    // make them equal.
    EXPECT_EQ(VARNEL_compare_nocase("[", "{"), '[' - '{');  // only letters fold
    EXPECT_EQ(VARNEL_compare_nocase_n("abcX", "ABCy", 3), 0);
    EXPECT_NE(VARNEL_compare_nocase_n("abcX", "ABCy", 4), 0);
    EXPECT_EQ(VARNEL_compare_nocase_n("ab\0x", "AB\0y", 4), 0);  // stops after a NUL
    EXPECT_EQ(VARNEL_compare_nocase_n("a", "b", 0), 0);
}

TEST(Hex, DigitValue) {
    const std::string digits = "0123456789abcdefABCDEF";
    for (int c = 0; c < 256; ++c) {
        int want = -1;
        if (c >= '0' && c <= '9') want = c - '0';
        if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
        EXPECT_EQ(VARNEL_hex_digit_value(c), want) << c;
    }
}

TEST(Hex, BytesToText) {
    const unsigned char b[] = {0x01, 0xab};
    char* t = VARNEL_bytes_to_hex(b, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "01:AB");
    VARL_free(t);
    t = varl_buf2hexstr_sep(b, 2, '\0');
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "01AB");
    VARL_free(t);
    t = VARNEL_bytes_to_hex(b, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "");
    VARL_free(t);
}

TEST(Hex, BytesToTextIntoBuffer) {
    const unsigned char b[] = {0xde, 0xad, 0x0f};
    size_t need = 0;
    // A null buffer asks for the size, terminator included: 3 bytes with separators take 3 * 3 =
    // 9, without them 2 * 3 + 1 = 7.
    EXPECT_EQ(VARNEL_bytes_to_hex_into(nullptr, 0, &need, b, 3, ':'), 1);
    EXPECT_EQ(need, 9u);
    EXPECT_EQ(VARNEL_bytes_to_hex_into(nullptr, 0, &need, b, 3, '\0'), 1);
    EXPECT_EQ(need, 7u);
    char buf[9];
    EXPECT_EQ(VARNEL_bytes_to_hex_into(buf, 8, &need, b, 3, ':'), 0);  // too small
    EXPECT_EQ(VARNEL_bytes_to_hex_into(buf, 9, nullptr, b, 3, ':'), 1);
    EXPECT_STREQ(buf, "DE:AD:0F");
    EXPECT_EQ(VARNEL_bytes_to_hex_into(buf, 7, nullptr, b, 3, '\0'), 1);
    EXPECT_STREQ(buf, "DEAD0F");
}

// No bytes with a separator still need room for the terminator; counts
// whose text length cannot be held in a size are refused, not wrapped.
TEST(Hex, BytesToTextLengthsAtTheEdges) {
    const unsigned char b[] = {0xab};
    size_t need = 99;
    EXPECT_EQ(VARNEL_bytes_to_hex_into(nullptr, 0, &need, b, 0, ':'), 1);
    EXPECT_EQ(need, 1u);
    char buf[2] = {'X', 'Y'};
    EXPECT_EQ(VARNEL_bytes_to_hex_into(buf, 0, nullptr, b, 0, ':'), 0);
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(VARNEL_bytes_to_hex_into(buf, 1, nullptr, b, 0, ':'), 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'Y');

    struct Case {
        size_t count;
        char sep;
    };
    // Unchecked, the first two sizes wrap to small ones: 3 * (SIZE_MAX / 3 + 1) becomes 2, and 2 *
    // (SIZE_MAX / 2 + 1) + 1 becomes 1. Both would seem to fit the room of 64, and the conversion
    // would read far beyond the single byte of b.
    const Case huge[] = {{SIZE_MAX / 3 + 1, ':'}, {SIZE_MAX / 2 + 1, '\0'}, {SIZE_MAX, ':'}};
    char room[64];
    for (const Case& c : huge) {
        need = 0;
        ERR_empty_queue();
        EXPECT_EQ(VARNEL_bytes_to_hex_into(room, sizeof room, &need, b, c.count, c.sep), 0) << c.count;
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), CRYPTO_R_TOO_SMALL_BUFFER) << c.count;
        EXPECT_EQ(VARNEL_bytes_to_hex_into(nullptr, 0, &need, b, c.count, c.sep), 0) << c.count;
    }
    ERR_empty_queue();
    // The allocating form refuses the same count but reports an allocation failure instead of a
    // small buffer.
    EXPECT_EQ(varl_buf2hexstr_sep(b, static_cast<long>(SIZE_MAX / 3 + 1), ':'), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_R_MALLOC_FAILURE);
    ERR_empty_queue();
}

TEST(Hex, TextToBytes) {
    long n = -1;
    unsigned char* p = VARNEL_hex_to_bytes("01:ab", &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p[0], 0x01);
    EXPECT_EQ(p[1], 0xab);
    VARL_free(p);
    // Digits must be hex and come in pairs. An empty text fails too, though zero bytes convert to
    // an empty text the other way.
    for (const char* bad : {"1", "", "0g", "01:2", "zz"}) {
        n = -1;
        EXPECT_EQ(VARNEL_hex_to_bytes(bad, &n), nullptr) << bad;
    }
    p = varl_hexstr2buf_sep("A1B2", &n, '\0');
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(p[1], 0xb2);
    VARL_free(p);
}

TEST(Hex, TextToBytesIntoBuffer) {
    unsigned char buf[2] = {0, 0};
    size_t n = 99;
    EXPECT_EQ(VARNEL_hex_to_bytes_into(buf, 2, &n, "fe-01", '-'), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buf[0], 0xfe);
    EXPECT_EQ(VARNEL_hex_to_bytes_into(nullptr, 0, &n, "aabbcc", '\0'), 1);  // counting only
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(VARNEL_hex_to_bytes_into(buf, 2, &n, "aabbcc", '\0'), 0);  // too small
    EXPECT_EQ(VARNEL_hex_to_bytes_into(buf, 2, &n, "abc", '\0'), 0);     // odd
    EXPECT_EQ(VARNEL_hex_to_bytes_into(buf, 2, &n, "x1", '\0'), 0);      // illegal
}

TEST(CharClass, Table) {
    struct Case {
        int c;
        int in;
        int out;
    };
    const Case cases[] = {
        {'a', VARL_CTYPE_LOWER | VARL_CTYPE_XDIGIT | VARL_CTYPE_BASE64 | VARL_CTYPE_ASN1PRINT, VARL_CTYPE_UPPER},
        {'Z', VARL_CTYPE_UPPER | VARL_CTYPE_GRAPH | VARL_CTYPE_PRINT, VARL_CTYPE_XDIGIT | VARL_CTYPE_PUNCT},
        {'7', VARL_CTYPE_DIGIT | VARL_CTYPE_XDIGIT, VARL_CTYPE_PUNCT},
        {'\t', VARL_CTYPE_SPACE | VARL_CTYPE_BLANK | VARL_CTYPE_CNTRL, VARL_CTYPE_PRINT},
        {'\v', VARL_CTYPE_SPACE | VARL_CTYPE_CNTRL, VARL_CTYPE_BLANK},
        {' ', VARL_CTYPE_SPACE | VARL_CTYPE_BLANK | VARL_CTYPE_PRINT | VARL_CTYPE_ASN1PRINT, VARL_CTYPE_GRAPH},
        {'=', VARL_CTYPE_BASE64 | VARL_CTYPE_ASN1PRINT | VARL_CTYPE_PUNCT, 0},
        {'_', VARL_CTYPE_PUNCT, VARL_CTYPE_ASN1PRINT | VARL_CTYPE_BASE64},
        {'\'', VARL_CTYPE_ASN1PRINT, VARL_CTYPE_BASE64},
        {'+', VARL_CTYPE_BASE64 | VARL_CTYPE_ASN1PRINT, 0},
        {'*', VARL_CTYPE_PUNCT, VARL_CTYPE_ASN1PRINT},
        {127, VARL_CTYPE_CNTRL, VARL_CTYPE_PRINT | VARL_CTYPE_GRAPH},
    };
    for (const Case& c : cases) {
        // One bit at a time, so each class has to answer for itself; a class in neither list is
        // not checked.
        for (int bit = 1; bit <= 0x800; bit <<= 1) {
            if (c.in & bit) {
                EXPECT_TRUE(varl_char_class_test(c.c, bit)) << c.c << " bit " << bit;
            }
            if (c.out & bit) {
                EXPECT_FALSE(varl_char_class_test(c.c, bit)) << c.c << " bit " << bit;
            }
        }
    }
    // Codes beyond ASCII and negative values, such as the usual EOF, belong to no class.
    EXPECT_EQ(varl_char_class_test(200, 0xfff), 0);
    EXPECT_EQ(varl_char_class_test(-1, 0xfff), 0);
}

TEST(CharClass, Folding) {
    for (int c = -1; c < 256; ++c) {
        int lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        int upper = (c >= 'a' && c <= 'z') ? c - 32 : c;
        ASSERT_EQ(varl_fold_lower(c), lower) << c;
        ASSERT_EQ(varl_fold_upper(c), upper) << c;
        // Both digit tests must give exactly 0 or 1, as they are compared with a bool and not just
        // taken as true.
        ASSERT_EQ(varl_is_decimal_digit(c), c >= '0' && c <= '9');
        ASSERT_EQ(varl_is_ascii_digit(c), c >= '0' && c <= '9');
    }
}

}  // namespace

#include "internal/runtime.h"

namespace {

TEST(Unsupported, DirectoryListingSetsTheErrorNumber) {
    tamzel::tamzel_set_errno(0);
    void* ctx = nullptr;
    EXPECT_EQ(VARNEL_dir_open_unsupported(&ctx, "RAM:"), nullptr);
    EXPECT_EQ(tamzel::tamzel_get_errno(), 22);
    tamzel::tamzel_set_errno(0);
    EXPECT_EQ(VARNEL_dir_end_unsupported(&ctx), 0);
    EXPECT_EQ(tamzel::tamzel_get_errno(), 22);
    char buf[16];
    EXPECT_EQ(VARNEL_system_error_text(2, buf, 1), 0);
}

}  // namespace

extern "C" int core_c_stack_roundtrip(void);
extern "C" int core_c_hash_of_a(void);
extern "C" int core_c_copy(char* buf, size_t size);

namespace {

TEST(FromC, PublicHeadersWork) {
    EXPECT_EQ(core_c_stack_roundtrip(), 1);
    EXPECT_EQ(core_c_hash_of_a(), 1);
    char b[2];
    // Two bytes hold one character and the terminator; the 3 returned exceeds what fits, as with
    // the bounded copy above.
    EXPECT_EQ(core_c_copy(b, sizeof b), 3);
    EXPECT_STREQ(b, "a");
}

}  // namespace
