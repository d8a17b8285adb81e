/*
 * Checks how queued errors become printed lines and how long texts spread over several records.
 * Printing goes through collect, which stores the lines in a Lines value and decides by its result
 * whether printing goes on. The splitting tests append to the newest record, or to an empty queue,
 * and then read the records back, mostly through split_records. Printing and taking both remove
 * records, so the checks must follow the order of the queue.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "err/err_support.h"
#include "varnel/crypto.h"

using namespace err_test;

namespace {

struct Lines {
    std::vector<std::string> got;
    int stop_after = 1000;
};

int collect(const char* line, size_t length, void* user) {
    auto* l = static_cast<Lines*>(user);
    l->got.emplace_back(line, length);
    // The line is stored before the count is compared, so with stop_after at 2 the first line
    // returns 1 and the second returns 0.
    return static_cast<int>(l->got.size()) < l->stop_after ? 1 : 0;
}

std::string task_id() {
    char buf[16];
    // The line prefix is the current thread's id cut to 32 bits, written as eight uppercase hex
    // digits.
    std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(static_cast<uint32_t>(CRYPTO_current_thread())));
    return buf;
}

TEST_F(ErrTest, PrintedLinesExactly) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    record(ERR_LIB_CRYPTO, 110, "key=%s", "abc");
    ERR_open_entry();
    ERR_note_origin("crypto/y.cc", 12, nullptr);
    ERR_fill_entry(99, 5, nullptr);
    Lines lines;
    ERR_print_to_callback(&collect, &lines);
    const std::string id = task_id();
    ASSERT_EQ(lines.got.size(), 2u);
    EXPECT_EQ(lines.got[0],
              id + ":error:0780006E:common varnelcore routines:x_function:invalid varl param type:crypto/x/x.cc:7:key=abc\n");
    // 99 << 23 is 0x31800000, and the reason 5 completes the code. Neither number has a text, so
    // lib(99) and reason(5) stand in, and the null function leaves an empty field.
    EXPECT_EQ(lines.got[1], id + ":error:31800005:lib(99)::reason(5):crypto/y.cc:12:\n");
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(ErrTest, PrintingPrintsOnlyTextData) {
    static char bytes[] = "not a text";
    record(ERR_LIB_CRYPTO, 110);
    // Flags of 0 mark the bytes as neither text nor owned, so the data field of the line must stay
    // empty.
    ERR_attach_data(bytes, 0);
    Lines lines;
    ERR_print_to_callback(&collect, &lines);
    ASSERT_EQ(lines.got.size(), 1u);
    const std::string tail = ":crypto/x/x.cc:7:\n";
    EXPECT_EQ(lines.got[0].substr(lines.got[0].size() - tail.size()), tail);
}

TEST_F(ErrTest, ACallbackResultOfZeroStopsAndKeepsTheRest) {
    for (int r = 1; r <= 4; ++r) record(ERR_LIB_BN, r);
    Lines lines;
    lines.stop_after = 2;
    ERR_print_to_callback(&collect, &lines);
    EXPECT_EQ(lines.got.size(), 2u);
    // The record whose line got the result 0 has already left the queue, so reading goes on with
    // 3.
    EXPECT_EQ(reason_of(ERR_take_oldest_code()), 3);
    EXPECT_EQ(reason_of(ERR_take_oldest_code()), 4);
}

// Long texts continue in further records with the same code and origin.
std::vector<std::string> split_records(std::vector<uint32_t>* codes = nullptr) {
    std::vector<std::string> out;
    const char *file, *func, *data;
    int line, flags;
    while (uint32_t code = ERR_take_oldest_full(&file, &line, &func, &data, &flags)) {
        out.emplace_back(data);
        if (codes) codes->push_back(code);
        EXPECT_STREQ(file, "crypto/x/x.cc");
        EXPECT_EQ(line, 7);
        EXPECT_STREQ(func, "x_function");
    }
    return out;
}

TEST_F(ErrTest, SplitTextWithoutSeparatorCutsAtTheRoom) {
    record(ERR_LIB_X509, 5, "%s", "head");
    std::string text(5000, 'a');
    ERR_append_split_text(nullptr, text.c_str());
    std::vector<uint32_t> codes;
    auto got = split_records(&codes);
    ASSERT_EQ(got.size(), 2u);
    // A record takes at most 3995 characters of text: 4 of head and 3991 new ones, which leaves
    // 1009 for the second record.
    EXPECT_EQ(got[0], "head" + std::string(3991, 'a'));
    EXPECT_EQ(got[1], std::string(5000 - 3991, 'a'));
    EXPECT_EQ(codes[0], codes[1]);
}

TEST_F(ErrTest, SplitTextAtSeparators) {
    record(ERR_LIB_X509, 5);
    // Pieces of 1000 characters each ending in ", ".
    std::string piece = std::string(998, 'p') + ", ";
    std::string text = piece + piece + piece + piece + piece;
    ERR_append_split_text(", ", text.c_str());
    auto got = split_records();
    ASSERT_EQ(got.size(), 2u);
    // A record without text takes no leading separator; three pieces fit,
    // and the separator that ends the text is dropped.
    EXPECT_EQ(got[0], piece + piece + piece);
    EXPECT_EQ(got[1], piece + piece.substr(0, 998));
}

TEST_F(ErrTest, SplitTextFitsWithoutSplitting) {
    record(ERR_LIB_X509, 5, "%s", "a");
    ERR_append_split_text(";", "b;c;");
    auto got = split_records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "a;b;c");
}

TEST_F(ErrTest, SplitTextOnAnEmptyQueueStartsAnUnknownLibraryRecord) {
    // Empty, or holding only records flagged for clearing, which no read returns.
    for (int flagged : {0, 1, 2}) {
        ERR_empty_queue();
        for (int k = 0; k < flagged; ++k) {
            record(ERR_LIB_X509, 5, "%s", "old");
            ERR_flag_newest_for_clear(1);
        }
        ERR_append_split_text(",", "text");
        const char *file, *data;
        int line;
        EXPECT_EQ(ERR_take_oldest_line_data(&file, &line, &data, nullptr), ERR_PACK_CODE(ERR_LIB_NONE, 0)) << flagged;
        EXPECT_STREQ(file, "");
        EXPECT_EQ(line, 0);
        EXPECT_STREQ(data, "text");
        EXPECT_EQ(ERR_take_oldest_code(), 0u);
    }
}

TEST_F(ErrTest, SplitTextWithOnePieceLongerThanAnyRecordMovesOn) {
    record(ERR_LIB_X509, 5);
    std::string text(9000, 'q');
    ERR_append_split_text(",", text.c_str());
    auto got = split_records();
    std::string joined;
    // Joining must give back all 9000 characters, so no cut may lose or add one. The number of
    // records is left open.
    for (const auto& g : got) joined += g;
    EXPECT_EQ(joined, text);
    for (const auto& g : got) EXPECT_LT(g.size(), 3996u);
}

}  // namespace
