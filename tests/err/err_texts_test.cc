/*
 * Checks the tables that turn error codes into texts, and the one-line form built from them. The
 * tests share the table of the test opener, so each first loads the texts it needs and does not
 * depend on another having run. Two tests remove rows from that table to see when a loader acts
 * and how rows are replaced. The last two use fresh openers to show that library numbers and
 * tables are kept per opener.
 */
#include <string>

#include "err/err_support.h"

using namespace err_test;

namespace {

std::string text_of(uint32_t code, size_t size = 256) {
    char buf[512];
    // Only size limits the write, so a caller must not pass more than the 512 bytes of buf.
    ERR_code_text_n(code, buf, size);
    return buf;
}

TEST(ErrTexts, CodesFormatAsOneLine) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    struct Case {
        uint32_t code;
        const char* text;
    };
    // The empty field between the two colons is where a function would stand. A reason such as
    // 0xc0100 is common to all libraries, so "malloc failure" appears under both 6 and 32.
    const Case cases[] = {
        {0x0780006eu, "error:0780006E:common varnelcore routines::invalid varl param type"},
        {0x31800005u, "error:31800005:lib(99)::reason(5)"},
        {0x030c0100u, "error:030C0100:digital envelope routines::malloc failure"},
        {0x100c0100u, "error:100C0100:BIO routines::malloc failure"},
        {0x1000007au, "error:1000007A:BIO routines::WSAStartup"},
        {0x19800069u, "error:19800069:ASYNC routines::init failed"},
        // Reason 0 finds the library-name row itself.
        {0x00800000u, "error:00800000:unknown library::unknown library"},
        {0x01080002u, "error:01080002:system library::system lib"},
        {0x1c8c0108u, "error:1C8C0108:Provider routines::invalid provider functions"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.code), c.text) << std::hex << c.code;
}

TEST(ErrTexts, SystemErrorsNameTheSystemLibrary) {
    ASSERT_EQ(ERR_register_base_texts(), 1);
    // rfind from position 0 tests for a prefix. The rest of the line, the text for error number
    // 13, is not pinned down.
    EXPECT_EQ(text_of(0x8000000du).rfind("error:8000000D:system library::", 0), 0u);
    EXPECT_EQ(ERR_reason_text(0x8000000du), nullptr);
    EXPECT_STREQ(ERR_library_text(0x8000000du), "system library");
}

TEST(ErrTexts, ATextThatFillsTheBufferTakesTheShortForm) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    const std::string full = "error:0780006E:common varnelcore routines::invalid varl param type";
    // Exactly size - 1 characters: the short form, itself cut to the buffer.
    EXPECT_EQ(text_of(0x0780006eu, full.size() + 1), "err:780006e:f:0:6e");
    // A size of 10 leaves nine characters and the NUL. The short form holds code, library,
    // function and reason in lowercase hex, so library 15 shows as f when there is room.
    EXPECT_EQ(text_of(0x0780006eu, 10), "err:78000");
    // One byte more and the whole text fits.
    EXPECT_EQ(text_of(0x0780006eu, full.size() + 2), full);
}

TEST(ErrTexts, CodeTextUsesItsOwnBufferWithoutOne) {
    ASSERT_EQ(ERR_register_base_texts(), 1);
    char* kept = ERR_code_text(0x01000000u, nullptr);
    EXPECT_STREQ(kept, "error:01000000:system library::system library");
    char mine[256];
    // With a buffer given, the result is that same buffer, so the caller keeps control of how long
    // the text lives.
    EXPECT_EQ(ERR_code_text(0x01000000u, mine), mine);
}

TEST(ErrTexts, LookupsByLibraryAndReason) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    EXPECT_STREQ(ERR_library_text(0x0780006eu), "common varnelcore routines");
    EXPECT_STREQ(ERR_library_text(0x1e800000u), "HTTP routines");
    EXPECT_EQ(ERR_library_text(0x31800005u), nullptr);
    EXPECT_STREQ(ERR_reason_text(0x07800075u), "bad algorithm name");
    EXPECT_STREQ(ERR_reason_text(0x7f8c0105u), "init fail");  // common under any library
    // A lookup returns null for an unknown reason, while the one-line form writes reason(n) in its
    // place.
    EXPECT_EQ(ERR_reason_text(0x07800001u), nullptr);
    EXPECT_EQ(ERR_function_text(0x0780006eu), nullptr);
}

TEST(ErrTexts, LoaderRegistersOnlyWhileItsFirstCodeHasNoText) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    // Remove a later row: the first still has its text, so a load does nothing.
    static const ERR_TEXT_PAIR later[] = {{0x07800076u, "conflicting names"}, {0, nullptr}};
    ASSERT_EQ(ERR_unregister_texts(15, later), 1);
    EXPECT_EQ(varl_crypto_error_texts_load(), 1);
    EXPECT_EQ(ERR_reason_text(0x07800076u), nullptr);
    // Without the first row the whole table is loaded again.
    static const ERR_TEXT_PAIR first[] = {{0x07800075u, "bad algorithm name"}, {0, nullptr}};
    ASSERT_EQ(ERR_unregister_texts(15, first), 1);
    // This load also restores the row removed above, which leaves the table whole for other tests.
    EXPECT_EQ(varl_crypto_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(0x07800076u), "conflicting names");
}

TEST(ErrTexts, LibraryTextsArePackedInPlace) {
    // The rows cannot be const, because registering writes the library into their codes: 128 << 23
    // is 0x40000000, so reason 1 becomes 0x40000001.
    static ERR_TEXT_PAIR rows[] = {{1, "first reason"}, {0x40002, "second reason"}, {0, nullptr}};
    ASSERT_EQ(ERR_register_library_texts(128, rows), 1);
    EXPECT_EQ(rows[0].code, 0x40000001u);
    EXPECT_EQ(rows[1].code, 0x40040002u);
    EXPECT_STREQ(ERR_reason_text(0x40000001u), "first reason");
    EXPECT_EQ(text_of(0x40000001u), "error:40000001:lib(128)::first reason");
    // A later row with the same code replaces the text.
    static const ERR_TEXT_PAIR again[] = {{0x40000001u, "replaced"}, {0, nullptr}};
    ERR_register_texts(again);
    EXPECT_STREQ(ERR_reason_text(0x40000001u), "replaced");
    // Rows are removed by code, so this also takes away the text that came from the other array.
    ERR_unregister_texts(128, rows);
    EXPECT_EQ(ERR_reason_text(0x40000001u), nullptr);
}

TEST(ErrTexts, DynamicLibraryNumbersPerOpener) {
    tamzel_test::FreshOpener a, b;
    ASSERT_TRUE(a.main() && b.main());
    EXPECT_EQ(a.call<int>(slot::ERR_next_library_number), 128);
    EXPECT_EQ(a.call<int>(slot::ERR_next_library_number), 129);
    EXPECT_EQ(a.call<int>(slot::ERR_next_library_number), 130);
    // The three numbers handed out by a must not move the counter of b.
    EXPECT_EQ(b.call<int>(slot::ERR_next_library_number), 128);
}

TEST(ErrTexts, EachOpenerHasItsOwnTable) {
    tamzel_test::FreshOpener a, b;
    ASSERT_TRUE(a.main() && b.main());
    static ERR_TEXT_PAIR rows[] = {{0x40800001u, "only in a"}, {0, nullptr}};
    ASSERT_EQ(a.call<int>(slot::ERR_register_texts, static_cast<const ERR_TEXT_PAIR*>(rows)), 1);
    EXPECT_STREQ(a.call<const char*>(slot::ERR_reason_text, 0x40800001u), "only in a");
    EXPECT_EQ(b.call<const char*>(slot::ERR_reason_text, 0x40800001u), nullptr);
}

}  // namespace
