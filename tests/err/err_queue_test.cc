/*
 * Checks the error queue that each task has within each opener: how a library and a reason become
 * a code, how the ring drops old records, and who owns the text attached to a record. A record is
 * made in steps, by opening an entry, noting its origin and filling in code and text, which record
 * does in one call. Peeking leaves a valid record in place while taking removes it, so the order
 * of reads within a test matters. Some tests look into ERR_QUEUE directly to see buffers and flags
 * that the readers do not report.
 */
#include <string>
#include <vector>

#include "err/err_support.h"
#include "internal/err_impl.h"
#include "internal/runtime.h"

using namespace err_test;

namespace {

TEST(ErrPack, CodesFromLibraryAndReason) {
    struct Case {
        int lib;
        int reason;
        uint32_t code;
    };
    // A code is library << 23 | reason, so 15 and 110 give 0x07800000 + 0x6e = 0x0780006e. A
    // system error sets the top bit instead of storing its library, and still reads back as
    // library 2.
    const Case cases[] = {
        {2, 13, 0x8000000du},        // system library keeps the error number
        {6, 0xc0100, 0x030c0100u},   // common reason under the envelope library
        {15, 110, 0x0780006eu},
        {255, 0x7fffff, 0x7fffffffu},
        {3, 0x1800001, 0x01800001u},  // reason cut to 23 bits
        {0x1ff, 1, 0x7f800001u},      // library cut to 8 bits
    };
    for (const Case& c : cases) {
        // This test does not use the ErrTest fixture, so it must empty the queue itself for the
        // take below to return its own record.
        ERR_empty_queue();
        record(c.lib, c.reason);
        uint32_t code = ERR_take_oldest_code();
        EXPECT_EQ(code, c.code) << c.lib << "/" << c.reason;
        EXPECT_EQ(ERR_LIBRARY_ID(code), c.lib == 0x1ff ? 0xff : c.lib);
    }
    EXPECT_EQ(ERR_REASON_ID(0x8000000du), 13);
    EXPECT_EQ(ERR_REASON_ID(0x030c0100u), 0xc0100);
}

// The readers take their code once: one code leaves the queue per call.
TEST_F(ErrTest, IdReadersTakeOneCodeFromAnArgument) {
    record(ERR_LIB_BN, 7);
    record(ERR_LIB_EVP, 8);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), 7);
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_take_oldest_code()), ERR_LIB_EVP);
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
}

TEST_F(ErrTest, RingKeepsTheNewestFifteen) {
    // Sixteen records go into room for fifteen, so reason 1 is overwritten and 2 to 16 remain.
    for (int r = 1; r <= 16; ++r) record(ERR_LIB_CRYPTO, r);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_CRYPTO, 16));
    std::vector<int> seen;
    while (uint32_t code = ERR_take_oldest_code()) seen.push_back(reason_of(code));
    std::vector<int> want;
    for (int r = 2; r <= 16; ++r) want.push_back(r);
    EXPECT_EQ(seen, want);
}

TEST_F(ErrTest, RingWrapsManyTimesAndStillReadsInOrder) {
    // Forty records leave 26 to 40. Taking 26 frees a place, so adding 41 pushes nothing out and
    // 27 becomes the oldest.
    for (int r = 1; r <= 40; ++r) record(ERR_LIB_BN, r);
    EXPECT_EQ(reason_of(ERR_take_oldest_code()), 26);
    record(ERR_LIB_BN, 41);
    EXPECT_EQ(reason_of(ERR_peek_oldest_code()), 27);
    EXPECT_EQ(reason_of(ERR_peek_newest_code()), 41);
}

TEST_F(ErrTest, EmptyQueueReadsZeroAndLeavesOutputs) {
    // The outputs start with marker values because a read that returns 0 must leave them as they
    // were. A caller therefore has to look at the code before using any of them.
    const char* file = "untouched";
    const char* func = "untouched";
    const char* data = "untouched";
    int line = 99, flags = 99;
    EXPECT_EQ(ERR_take_oldest_full(&file, &line, &func, &data, &flags), 0u);
    EXPECT_EQ(ERR_peek_newest_full(&file, &line, &func, &data, &flags), 0u);
    EXPECT_STREQ(file, "untouched");
    EXPECT_STREQ(func, "untouched");
    EXPECT_STREQ(data, "untouched");
    EXPECT_EQ(line, 99);
    EXPECT_EQ(flags, 99);
}

TEST_F(ErrTest, OriginAndDataReadBack) {
    record(ERR_LIB_EVP, 101, "name=%s", "sha1");
    const char *file, *func, *data;
    int line, flags;
    EXPECT_EQ(ERR_peek_oldest_full(&file, &line, &func, &data, &flags), ERR_PACK_CODE(ERR_LIB_EVP, 101));
    EXPECT_STREQ(file, "crypto/x/x.cc");
    EXPECT_EQ(line, 7);
    EXPECT_STREQ(func, "x_function");
    EXPECT_STREQ(data, "name=sha1");
    // Formatted text lives in a buffer that the queue owns, hence MALLOCED, and may be read as
    // characters, hence STRING.
    EXPECT_EQ(flags, ERR_TXT_MALLOCED | ERR_TXT_STRING);
    EXPECT_EQ(ERR_peek_oldest_function(&func), ERR_PACK_CODE(ERR_LIB_EVP, 101));
    EXPECT_STREQ(func, "x_function");
}

TEST_F(ErrTest, RecordWithoutOriginOrDataReadsEmptyTexts) {
    ERR_open_entry();
    ERR_note_origin(nullptr, 0, "");
    ERR_fill_entry(ERR_LIB_BIO, 100, nullptr);
    const char *file, *func, *data;
    int line, flags = 55;
    EXPECT_NE(ERR_take_oldest_full(&file, &line, &func, &data, &flags), 0u);
    EXPECT_STREQ(file, "");
    EXPECT_STREQ(func, "");
    EXPECT_STREQ(data, "");
    EXPECT_EQ(flags & ERR_TXT_STRING, 0);  // an emptied buffer may stay for reuse
}

TEST_F(ErrTest, TakingWithoutDataKeepsTheEmptiedBufferForReuse) {
    record(ERR_LIB_EVP, 1, "%s", "some detail");
    ERR_QUEUE* q = ERR_queue_current();
    // Slot and buffer are noted before the take, so the checks afterwards look at the place the
    // record had, wherever top points by then.
    int slot = q->top;
    char* buffer = q->data[slot];
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(ERR_take_oldest_code(), 0u);
    EXPECT_EQ(q->data[slot], buffer);
    EXPECT_EQ(buffer[0], '\0');
    // Losing the STRING flag while keeping MALLOCED says that the slot still owns a buffer but
    // holds no text.
    EXPECT_EQ(q->data_flags[slot], ERR_TXT_MALLOCED);
}

TEST_F(ErrTest, RecordsFlaggedForClearAreNeverReturned) {
    record(ERR_LIB_BN, 1);
    ERR_flag_newest_for_clear(1);
    record(ERR_LIB_BN, 2);
    record(ERR_LIB_BN, 3);
    // A 7 flags the record just as 1 does, and the 0 that follows does not lift the flag.
    ERR_flag_newest_for_clear(7);
    ERR_flag_newest_for_clear(0);  // no effect
    // Both ends drop their flagged record first.
    EXPECT_EQ(reason_of(ERR_peek_newest_code()), 2);
    EXPECT_EQ(reason_of(ERR_peek_oldest_code()), 2);
    EXPECT_EQ(reason_of(ERR_take_oldest_code()), 2);
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
}

TEST_F(ErrTest, AppendingTextsAndNull) {
    record(ERR_LIB_X509, 1);
    // The first argument counts the texts that follow. The cast passes the null as a character
    // pointer through the variable arguments, and it appears as <NULL> instead of ending the list.
    ERR_append_data(2, "abc", static_cast<const char*>(nullptr));
    const char* data;
    int flags;
    ERR_peek_newest_with_data(&data, &flags);
    EXPECT_STREQ(data, "abc<NULL>");
    EXPECT_EQ(flags, ERR_TXT_MALLOCED | ERR_TXT_STRING);
    // Past the first 81 bytes the buffer grows.
    std::string big(200, 'z');
    // The 9 characters already there and 200 more make 209, so the text has to move past its first
    // size without losing its start.
    ERR_append_data(1, big.c_str());
    ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(std::string(data), "abc<NULL>" + big);
}

TEST_F(ErrTest, FormattedTextIsCutToItsLengthAndReplacedByTheNextFill) {
    record(ERR_LIB_EVP, 1, "value %s", "one");
    ERR_QUEUE* q = ERR_queue_current();
    // The stored size counts the terminating NUL: nine characters give 10.
    EXPECT_EQ(q->data_size[q->top], sizeof "value one");
    // No entry is opened first, so this fill rewrites code and text of the newest record instead
    // of adding one.
    ERR_fill_entry(ERR_LIB_EVP, 2, "%s", "two");
    const char* data;
    ERR_peek_newest_with_data(&data, nullptr);
    EXPECT_STREQ(data, "two");
    ERR_fill_entry(ERR_LIB_EVP, 3, nullptr);
    int flags;
    ERR_peek_newest_with_data(&data, &flags);
    EXPECT_STREQ(data, "");  // kept as an empty owned text
    EXPECT_EQ(flags, ERR_TXT_MALLOCED);
}

TEST_F(ErrTest, FillingOverBorrowedDataLeavesItAlone) {
    static char borrowed[] = "borrowed text";
    record(ERR_LIB_EVP, 1);
    // Without ERR_TXT_MALLOCED the queue does not own this buffer. The next fill must neither
    // write into it nor free it, and has to get a buffer of its own.
    ERR_attach_data(borrowed, ERR_TXT_STRING);
    ERR_fill_entry(ERR_LIB_EVP, 2, "%s", "own");
    const char* data;
    ERR_peek_newest_with_data(&data, nullptr);
    EXPECT_STREQ(data, "own");
    EXPECT_STREQ(borrowed, "borrowed text");
}

// Marks: each row is a script of records ('r'), marks ('m'), unwinds ('u')
// and mark drops ('d'), the results of the mark operations and the reasons
// left, oldest first.
struct MarkCase {
    const char* script;
    const char* results;
    std::vector<int> left;
};

TEST_F(ErrTest, MarksAndUnwinding) {
    // An unwind drops records from the newest back to a marked one, uses up one mark there and
    // returns 1. In "rmmrruu" record 1 carries two marks, so both unwinds succeed and it stays.
    // Without a mark, as in "rru" or after the drop in "rmrrdu", the unwind empties the queue and
    // returns 0. A mark needs a record to sit on, so "m" alone returns 0.
    const MarkCase cases[] = {
        {"m", "0", {}},
        {"u", "0", {}},
        {"rru", "0", {}},
        {"rmrru", "11", {1}},
        {"rmmrruu", "1111", {1}},
        {"rmrmrru", "111", {1, 2}},
        {"rmrrdu", "110", {}},
        {"rrd", "0", {1, 2}},
        {"rmrumu", "1111", {1}},
    };
    // Each script runs with the plain calls, then with the forms given the
    // queue found once before it, then with those given none.
    for (int form = 0; form < 3; ++form)
    for (const MarkCase& c : cases) {
        ERR_empty_queue();
        // Form 2 passes null to the _on calls, which must then find the current queue themselves.
        ERR_QUEUE* q = form == 1 ? ERR_queue_current() : nullptr;
        int next = 1;
        std::string results;
        for (const char* p = c.script; *p; ++p) {
            int r = 0;
            switch (*p) {
            // Records add no digit to results; continue skips the append below, so the digits line
            // up with the mark operations alone.
            case 'r': record(ERR_LIB_BN, next++); continue;
            case 'm': r = form ? varl_err_place_mark_on(q) : ERR_place_mark(); break;
            case 'u': r = form ? varl_err_unwind_to_mark_on(q) : ERR_unwind_to_mark(); break;
            case 'd': r = form ? varl_err_drop_last_mark_on(q) : ERR_drop_last_mark(); break;
            }
            results += static_cast<char>('0' + r);
        }
        std::vector<int> left;
        while (uint32_t code = ERR_take_oldest_code()) left.push_back(reason_of(code));
        EXPECT_EQ(results, c.results) << c.script << " form " << form;
        EXPECT_EQ(left, c.left) << c.script << " form " << form;
    }
}

TEST_F(ErrTest, UnwindingAcrossTheRingEnd) {
    for (int r = 1; r <= 14; ++r) record(ERR_LIB_BN, r);
    ERR_place_mark();
    // By record 20 the ring holds 6 to 20, having wrapped past its end. The unwind drops 20 down
    // to 15 and must step back over that end to reach the mark on 14.
    for (int r = 15; r <= 20; ++r) record(ERR_LIB_BN, r);
    EXPECT_EQ(ERR_unwind_to_mark(), 1);
    EXPECT_EQ(reason_of(ERR_peek_newest_code()), 14);
    EXPECT_EQ(reason_of(ERR_peek_oldest_code()), 6);
}

TEST_F(ErrTest, RaiseNotesTreePathLineAndFunction) {
    // The raise has to stay on the line directly after this one, or the expected number is wrong.
    int line = __LINE__ + 1;
    VARL_RAISE_DATA(ERR_LIB_BN, 102, "n=%d", 5);
    const char *file, *func, *data;
    int got_line, flags;
    EXPECT_EQ(ERR_peek_newest_full(&file, &got_line, &func, &data, &flags), ERR_PACK_CODE(ERR_LIB_BN, 102));
    EXPECT_STREQ(file, "tests/err/err_queue_test.cc");
    EXPECT_EQ(got_line, line);
    // The macro notes the enclosing function, and GoogleTest places the body of a test in a method
    // called TestBody.
    EXPECT_STREQ(func, "TestBody");
    EXPECT_STREQ(data, "n=5");
}

TEST_F(ErrTest, RecordingLeavesTheTaskErrorNumber) {
    tamzel::tamzel_set_errno(42);
    VARL_RAISE(ERR_LIB_SYS, 2);
    VARL_RAISE_DATA(ERR_LIB_EVP, 3, "%s", "x");
    ERR_append_data(1, "y");
    EXPECT_EQ(tamzel::tamzel_get_errno(), 42);
    EXPECT_NE(ERR_take_oldest_code(), 0u);
    EXPECT_EQ(tamzel::tamzel_get_errno(), 42);
    // The number belongs to the task and outlives the test, so it is put back to 0.
    tamzel::tamzel_set_errno(0);
}

TEST(ErrQueue, MakingTheQueueLeavesTheTaskErrorNumber) {
    tamzel_test::FreshOpener fresh;  // its queue does not exist yet
    ASSERT_NE(fresh.main(), nullptr);
    // Declared after fresh, this scope ends first, so the opener's data is no longer installed
    // when the opener goes away.
    tamzel::DataScope in(fresh.main()->Data.EnvironmentVector);
    tamzel::tamzel_set_errno(17);
    // This first raise has to create the queue as well, and that work must not show in the error
    // number either.
    VARL_RAISE(ERR_LIB_EVP, 4);
    EXPECT_EQ(tamzel::tamzel_get_errno(), 17);
    EXPECT_EQ(ERR_peek_oldest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 4));
    tamzel::tamzel_set_errno(0);
}

TEST_F(ErrTest, ArgumentsFromAnArray) {
    record(ERR_LIB_EVP, 1);
    // Each argument takes one pointer-sized word, so the integer for %d travels as a pointer
    // value. The fill replaces the code and text of the record made above.
    const void* words[] = {"text", reinterpret_cast<const void*>(static_cast<uintptr_t>(12))};
    varl_err_fill_entry_words(ERR_LIB_EVP, 2, "%s=%d", words);
    const char* more[] = {"+", nullptr};
    varl_err_append_data_words(2, more);
    const char* data;
    EXPECT_EQ(ERR_peek_newest_with_data(&data, nullptr), ERR_PACK_CODE(ERR_LIB_EVP, 2));
    EXPECT_STREQ(data, "text=12+<NULL>");
}

TEST_F(ErrTest, TwoTasksKeepTheirQueuesApart) {
    record(ERR_LIB_RSA, 1);
    // The start values differ from the expected results, so the checks fail if the other task
    // never ran. Capturing by reference works because on_other_task joins the thread before it
    // returns.
    uint32_t other_before = 1, other_own = 0;
    on_other_task([&] {
        other_before = ERR_peek_oldest_code();
        record(ERR_LIB_DSA, 2);
        other_own = ERR_peek_oldest_code();
        VARNEL_thread_finish();  // the task's queue goes with it
    });
    EXPECT_EQ(other_before, 0u);
    EXPECT_EQ(other_own, ERR_PACK_CODE(ERR_LIB_DSA, 2));
    EXPECT_EQ(ERR_take_oldest_code(), ERR_PACK_CODE(ERR_LIB_RSA, 1));
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
}

TEST_F(ErrTest, TwoOpenersKeepTheirQueuesApart) {
    record(ERR_LIB_RSA, 1);
    tamzel_test::FreshOpener second;
    ASSERT_NE(second.main(), nullptr);
    {
        // While this scope lasts, the plain calls work on the second opener's queue. When it ends
        // they return to the first one, whose record must be untouched.
        tamzel::DataScope in(second.main()->Data.EnvironmentVector);
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
        record(ERR_LIB_EC, 9);
    }
    EXPECT_EQ(ERR_take_oldest_code(), ERR_PACK_CODE(ERR_LIB_RSA, 1));
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
    // Through the second opener's interface the record is still there.
    EXPECT_EQ(second.call<uint32_t>(slot::ERR_peek_oldest_code), ERR_PACK_CODE(ERR_LIB_EC, 9));
}

TEST_F(ErrTest, ExportedRecordingSlots) {
    auto* main = tamzel_test::main_interface();
    tamzel_test::call_slot<void>(main, slot::ERR_open_entry);
    tamzel_test::call_slot<void>(main, slot::ERR_note_origin, "a.cc", 3, "f");
    // The entry is opened through the interface and filled by a direct call, so the test passes
    // only if both reach the same queue.
    ERR_fill_entry(ERR_LIB_UI, 104, nullptr);
    EXPECT_EQ(tamzel_test::call_slot<uint32_t>(main, slot::ERR_peek_newest_code), ERR_PACK_CODE(ERR_LIB_UI, 104));
    EXPECT_EQ(tamzel_test::call_slot<int>(main, slot::ERR_place_mark), 1);
    EXPECT_EQ(tamzel_test::call_slot<int>(main, slot::ERR_drop_last_mark), 1);
    EXPECT_EQ(tamzel_test::call_slot<uint32_t>(main, slot::ERR_take_oldest_code), ERR_PACK_CODE(ERR_LIB_UI, 104));
}

}  // namespace
