// UI sessions: queuing, answers and their limits, processing phases, the
// prompt text, and the method that answers from a PEM callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/err.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/pem.h"
#include "varnel/ui.h"

namespace {

// Peeks at the error queue without removing the entry, so a test can read the reason and then the
// data text of the same error. It must be called before the next ERR_empty_queue().
int newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }
// Also a peek. An entry without data text reads as an empty string, so callers can compare without
// testing for null.
std::string newest_data() {
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    return data ? data : "";
}

// Owns one UI for the length of a scope, so a failed ASSERT that leaves the test early still
// releases it. Copying is deleted because two copies would release the same session twice.
struct Session {
    UI* ui;
    explicit Session(const UI_METH* m = UI_null_method()) : ui(UI_new_method(m)) {}
    ~Session() { UI_release(ui); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

// Scope owner of a method table, deleted copies for the same reason as in Session. The table
// starts with a name; each test then fills in the handlers it needs.
struct Method {
    UI_METH* m;
    Method() : m(UI_create_method("test")) {}
    ~Method() { UI_release_method(m); }
    Method(const Method&) = delete;
    Method& operator=(const Method&) = delete;
};

// The answer is stored by hand, after UI_process has ended, so each length can be tried on one and
// the same item. Rejected answers come first, which shows that a refusal does not spoil the item
// for a later, valid answer.
TEST(UiSession, AnswerLengthLimits) {
    Session s;
    // 1024 bytes hold the longest allowed answer of 1023 characters and its terminator.
    char buf[1024];
    ASSERT_EQ(UI_queue_input_string(s.ui, "p", 0, buf, 4, 1023), 1);
    UI_PROMPT_ITEM* item = nullptr;
    // The item is reached through a reader: a method that stores answers.
    struct Case {
        std::string answer;
        int result;
        int reason;
    } cases[] = {{"abc", -1, UI_R_RESULT_TOO_SMALL},
                 {std::string(1024, 'x'), -1, UI_R_RESULT_TOO_LARGE},
                 {"abcd", 0, 0},
                 {std::string(1023, 'y'), 0, 0}};
    Method m;
    // The reader has to be a plain function pointer, so the lambda cannot capture. A static local
    // can be named inside it without a capture.
    static UI_PROMPT_ITEM* seen;
    // Records the item and reports success without giving an answer, so UI_process returns 0 while
    // the buffer is still unanswered.
    UI_METH_put_reader(m.m, [](UI*, UI_PROMPT_ITEM* i) {
        seen = i;
        return 1;
    });
    // The method is exchanged after queuing: the item queued under the null method stays in the
    // session and is handed to the new reader.
    UI_use_method(s.ui, m.m);
    ASSERT_EQ(UI_process(s.ui), 0);
    item = seen;
    ASSERT_NE(item, nullptr);
    for (const Case& c : cases) {
        ERR_empty_queue();
        // Fills the buffer with a visible byte before each answer. For "abcd" the check of buf[4]
        // then proves that a terminator was written, not left over from an earlier case.
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(UI_set_result_ex(s.ui, item, c.answer.data(), static_cast<int>(c.answer.size())), c.result);
        if (c.result < 0) {
            EXPECT_EQ(newest_reason(), c.reason);
            EXPECT_EQ(newest_data(), "You must type in 4 to 1023 characters");
            // A refused length marks the session as redoable, and the next accepted answer clears
            // the mark: the two failing cases read 1 here, the two good ones read 0 below.
            EXPECT_EQ(UI_ctrl(s.ui, UI_CTRL_IS_REDOABLE, 0, nullptr, nullptr), 1);
        } else {
            EXPECT_EQ(UI_ctrl(s.ui, UI_CTRL_IS_REDOABLE, 0, nullptr, nullptr), 0);
            EXPECT_EQ(std::string(UI_get0_result(s.ui, 0)), c.answer);
            EXPECT_EQ(buf[c.answer.size()], '\0');
            EXPECT_EQ(UI_get_result_length(s.ui, 0), static_cast<int>(c.answer.size()));
        }
    }
    ERR_empty_queue();
    // Result indexes start at 0 although queuing the first item returned 1. With one item, index 1
    // is already too large and -1 too small.
    EXPECT_EQ(UI_get0_result(s.ui, 1), nullptr);
    EXPECT_EQ(newest_reason(), UI_R_INDEX_TOO_LARGE);
    EXPECT_EQ(UI_get_result_length(s.ui, -1), -1);
    EXPECT_EQ(newest_reason(), UI_R_INDEX_TOO_SMALL);
}

// A boolean answer is searched for the first character found in either set, and the result is the
// first character of that set, not the one typed. "xn" skips x and gives "n"; "Y" is in "yY" and
// gives "y"; "x" matches nothing, which leaves an empty result yet still returns 0.
TEST(UiSession, BooleanAnswers) {
    Session s;
    char result[2];
    ASSERT_EQ(UI_queue_input_boolean(s.ui, "go?", "action", "yY", "nN", 0, result), 1);
    Method m;
    static UI_PROMPT_ITEM* seen;
    UI_METH_put_reader(m.m, [](UI*, UI_PROMPT_ITEM* i) {
        seen = i;
        return 1;
    });
    UI_use_method(s.ui, m.m);
    ASSERT_EQ(UI_process(s.ui), 0);
    struct {
        const char* answer;
        const char* result;
    } cases[] = {{"xn", "n"}, {"x", ""}, {"Y", "y"}, {"N", "n"}, {"abY", "y"}};
    for (auto& c : cases) {
        EXPECT_EQ(UI_set_result_text(s.ui, seen, c.answer), 0);
        EXPECT_STREQ(result, c.result) << c.answer;
    }
    EXPECT_STREQ(UI_item_action_text(seen), "action");
    // The string accessors do not apply to a boolean item: the result text is null and the minimum
    // length -1, even though the buffer behind the item holds "y" by now.
    EXPECT_EQ(UI_item_result_text(seen), nullptr);
    EXPECT_EQ(UI_item_min_length(seen), -1);
}

// A successful queue call returns the number of items now in the session, so the expected values 2
// to 7 also prove that the failed calls in between added nothing.
TEST(UiSession, QueuingRules) {
    Session s;
    char buf[8], b2[2];
    ERR_empty_queue();
    // Sharing characters between the two sets raises an error but does not refuse the item: the
    // call returns 1, and the next successful one returns 2.
    EXPECT_EQ(UI_queue_input_boolean(s.ui, "q", nullptr, "yn", "ny", 0, b2), 1);
    EXPECT_EQ(newest_reason(), UI_R_COMMON_OK_AND_CANCEL_CHARACTERS);
    EXPECT_EQ(UI_queue_input_boolean(s.ui, "q", nullptr, nullptr, "n", 0, b2), -1);
    EXPECT_EQ(newest_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_LE(UI_queue_input_string(s.ui, "p", 0, nullptr, 0, 7), 0);
    EXPECT_EQ(newest_reason(), UI_R_NO_RESULT_BUFFER);
    EXPECT_LE(UI_queue_input_string(s.ui, nullptr, 0, buf, 0, 7), 0);
    EXPECT_EQ(newest_reason(), ERR_R_PASSED_NULL_PARAMETER);
    std::string text = "copied";
    EXPECT_EQ(UI_dup_info_string(s.ui, text.c_str()), 2);
    EXPECT_EQ(UI_dup_input_string(s.ui, text.c_str(), UI_INPUT_ECHO, buf, 0, 7), 3);
    EXPECT_EQ(UI_dup_verify_string(s.ui, text.c_str(), 0, buf, 0, 7, "x"), 4);
    EXPECT_EQ(UI_dup_input_boolean(s.ui, text.c_str(), "a", "y", "n", 0, b2), 5);
    EXPECT_EQ(UI_dup_error_string(s.ui, text.c_str()), 6);
    EXPECT_EQ(UI_queue_error_string(s.ui, "e"), 7);
    EXPECT_EQ(UI_dup_input_boolean(s.ui, "q", nullptr, nullptr, "n", 0, b2), -1);
    text = "changed";
    // Index 1 is the info string because index 0 went to the boolean with the shared characters.
    EXPECT_EQ(UI_get0_result(s.ui, 1), nullptr);  // an info item has no result
}

// Log of the handlers that ran, and the value each of them is to return. The default of 1 means
// success, so a case has to change just the phase it wants to fail.
struct Trace {
    std::vector<std::string> calls;
    int open = 1, write = 1, flush = 1, read = 1, close = 1;
};
// The handlers capture nothing and reach the current case through this pointer. It must be set
// before UI_process runs.
Trace* trace;

// Runs one session per row with at most one phase failing. A 0 gives -1 and a processing error
// naming the phase; a -1 from the flusher or reader means cancelled and gives -2 with no error.
// The closer runs in each row, even after a failed opener, and the first failing item ends its
// phase: with write at 0, "write b" is never reached.
TEST(UiSession, ProcessingPhases) {
    Method m;
    UI_METH_put_opener(m.m, [](UI*) {
        trace->calls.push_back("open");
        return trace->open;
    });
    UI_METH_put_writer(m.m, [](UI*, UI_PROMPT_ITEM* i) {
        trace->calls.push_back(std::string("write ") + UI_item_text(i));
        return trace->write;
    });
    UI_METH_put_flusher(m.m, [](UI*) {
        trace->calls.push_back("flush");
        return trace->flush;
    });
    UI_METH_put_reader(m.m, [](UI*, UI_PROMPT_ITEM* i) {
        trace->calls.push_back(std::string("read ") + UI_item_text(i));
        return trace->read;
    });
    UI_METH_put_closer(m.m, [](UI*) {
        trace->calls.push_back("close");
        return trace->close;
    });
    struct {
        // Pointer to the Trace member that the row overrides. Null leaves all phases succeeding.
        int Trace::*field;
        int value;
        int result;
        const char* data;
        std::vector<std::string> calls;
    } cases[] = {
        {nullptr, 0, 0, nullptr, {"open", "write a", "write b", "flush", "read a", "read b", "close"}},
        {&Trace::open, 0, -1, "while opening session", {"open", "close"}},
        {&Trace::write, 0, -1, "while writing strings", {"open", "write a", "close"}},
        {&Trace::flush, -1, -2, nullptr, {"open", "write a", "write b", "flush", "close"}},
        {&Trace::flush, 0, -1, "while flushing", {"open", "write a", "write b", "flush", "close"}},
        {&Trace::read, -1, -2, nullptr, {"open", "write a", "write b", "flush", "read a", "close"}},
        {&Trace::read, 0, -1, "while reading strings", {"open", "write a", "write b", "flush", "read a", "close"}},
        {&Trace::close, 0, -1, "while closing session",
         {"open", "write a", "write b", "flush", "read a", "read b", "close"}},
    };
    for (auto& c : cases) {
        Trace t;
        trace = &t;
        // For the row {&Trace::flush, -1} this sets t.flush to -1, and the process call below
        // returns -2.
        if (c.field) t.*c.field = c.value;
        Session s(m.m);
        char a[8], b[8];
        UI_queue_input_string(s.ui, "a", 0, a, 0, 7);
        UI_queue_input_string(s.ui, "b", 0, b, 0, 7);
        // Needed for the rows without data text, where a queue still empty after processing shows
        // that no error was raised.
        ERR_empty_queue();
        EXPECT_EQ(UI_process(s.ui), c.result);
        EXPECT_EQ(t.calls, c.calls);
        if (c.data) {
            EXPECT_EQ(newest_reason(), UI_R_PROCESSING_ERROR);
            EXPECT_EQ(newest_data(), c.data);
        } else {
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        }
    }
}

TEST(UiSession, PromptsAndControls) {
    Session s;
    char* p = UI_construct_prompt(s.ui, "pass phrase", nullptr);
    EXPECT_STREQ(p, "Please enter pass phrase");
    // The prompt is allocated for the caller, who must release it, whether it came from the
    // default text or from a prompt builder.
    CRYPTO_mem_release(p, __FILE__, __LINE__);
    // The default text needs no session. Naming an object adds the " for PEM" part, which a null
    // name left out above.
    p = UI_construct_prompt(nullptr, "pass phrase", "PEM");
    EXPECT_STREQ(p, "Please enter pass phrase for PEM");
    CRYPTO_mem_release(p, __FILE__, __LINE__);
    EXPECT_EQ(UI_construct_prompt(s.ui, nullptr, "x"), nullptr);
    Method m;
    // A builder replaces the whole default text. It returns an allocated copy, not the literal,
    // because the caller releases what it gets.
    UI_METH_put_prompt_builder(m.m, [](UI*, const char*, const char*) {
        return static_cast<char*>(CRYPTO_clone_string("own text", __FILE__, __LINE__));
    });
    UI_use_method(s.ui, m.m);
    p = UI_construct_prompt(s.ui, "pass phrase", "PEM");
    EXPECT_STREQ(p, "own text");
    CRYPTO_mem_release(p, __FILE__, __LINE__);

    // The control returns the setting it replaces: 0 when switched on for the first time, then 1
    // when switched off again.
    EXPECT_EQ(UI_ctrl(s.ui, UI_CTRL_PRINT_ERRORS, 1, nullptr, nullptr), 0);
    EXPECT_EQ(UI_ctrl(s.ui, UI_CTRL_PRINT_ERRORS, 0, nullptr, nullptr), 1);
    ERR_empty_queue();
    EXPECT_EQ(UI_ctrl(s.ui, 99, 0, nullptr, nullptr), -1);
    EXPECT_EQ(newest_reason(), UI_R_UNKNOWN_CONTROL_COMMAND);
    EXPECT_EQ(UI_ctrl(nullptr, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(newest_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(UI_METH_put_reader(nullptr, nullptr), -1);
    EXPECT_EQ(UI_METH_reader(nullptr), nullptr);
    EXPECT_STREQ(UI_METH_name(UI_null_method()), "Varnel NULL UI");
}

// Nothing is queued in this session, yet the writer receives one item: with the control on,
// UI_process turns the pending error into a UIT_ERROR item. The error queue is empty afterwards,
// so the errors were moved, not copied.
TEST(UiSession, PrintErrorsGoToTheWriterAsErrorItems) {
    Method m;
    static std::vector<std::string> written;
    // The vector is static for the captureless writer, so it would keep entries from an earlier
    // run if the test were repeated in one process.
    written.clear();
    UI_METH_put_writer(m.m, [](UI*, UI_PROMPT_ITEM* i) {
        if (UI_item_type(i) == UIT_ERROR) written.push_back(UI_item_text(i));
        return 1;
    });
    Session s(m.m);
    UI_ctrl(s.ui, UI_CTRL_PRINT_ERRORS, 1, nullptr, nullptr);
    ERR_empty_queue();
    VARL_RAISE(ERR_LIB_UI, UI_R_NO_RESULT_BUFFER);
    EXPECT_EQ(UI_process(s.ui), 0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

struct Owned {
    static int destroyed;
};
int Owned::destroyed = 0;

// Follows who owns the user data. A duplicate belongs to the session and goes to the destroyer
// when replaced; an attached pointer stays the caller's and is handed back.
TEST(UiSession, UserDataDuplicatedAndDestroyed) {
    Method m;
    Session s(m.m);
    ERR_empty_queue();
    // The method has no data handlers yet, so duplication is refused before the null pointer
    // matters.
    EXPECT_EQ(UI_dup_user_data(s.ui, nullptr), -1);
    EXPECT_EQ(newest_reason(), UI_R_USER_DATA_DUPLICATION_UNSUPPORTED);
    UI_METH_put_data_handlers(
        m.m, [](UI*, void* d) -> void* { return d ? CRYPTO_clone_string(static_cast<char*>(d), __FILE__, __LINE__) : nullptr; },
        [](UI*, void* d) {
            ++Owned::destroyed;
            CRYPTO_mem_release(d, __FILE__, __LINE__);
        });
    EXPECT_EQ(UI_dup_user_data(s.ui, const_cast<char*>("data")), 0);
    EXPECT_STREQ(static_cast<char*>(UI_user_data(s.ui)), "data");
    int plain = 5;
    // Replaces the duplicate: the destroyer runs once, and null is returned since the caller has
    // no pointer of its own to take back.
    EXPECT_EQ(UI_attach_user_data(s.ui, &plain), nullptr);
    EXPECT_EQ(Owned::destroyed, 1);
    // The address of a local variable must come back untouched. Running the destroyer on it would
    // release memory that was never allocated.
    EXPECT_EQ(UI_attach_user_data(s.ui, nullptr), &plain);
    // The duplicator returns null for null input, and a null duplicate is reported as an
    // allocation failure.
    EXPECT_EQ(UI_dup_user_data(s.ui, nullptr), -1);
    EXPECT_EQ(newest_reason(), ERR_R_MALLOC_FAILURE);
}

// Builds the answer from the user data and the flag, "user" with flag 1 giving "user-w". The copy
// carries no terminator; the returned length marks its end, and -1 says that it does not fit in
// size bytes.
int pem_cb(char* buf, int size, int rwflag, void* u) {
    std::string answer = std::string(static_cast<const char*>(u)) + (rwflag ? "-w" : "-r");
    if (static_cast<int>(answer.size()) > size) return -1;
    std::memcpy(buf, answer.data(), answer.size());
    return static_cast<int>(answer.size());
}

TEST(UiSession, PemCallbackMethod) {
    UI_METH* m = UI_UTIL_pem_callback_method(pem_cb, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(UI_METH_name(m), "PEM password callback wrapper");
    {
        // An inner scope, so that the session is released before the method it was made from.
        Session s(m);
        UI_attach_user_data(s.ui, const_cast<char*>("user"));
        char buf[64], info_buf[2];
        ASSERT_EQ(UI_queue_input_string(s.ui, "p", 0, buf, 0, 63), 1);
        UI_queue_input_boolean(s.ui, "q", nullptr, "y", "n", 0, info_buf);
        EXPECT_EQ(UI_process(s.ui), 0);
        // The callback wrote no terminator, so a matching C string shows that one was added when
        // the answer was stored.
        EXPECT_STREQ(buf, "user-w");
    }
    {
        Session s(m);
        // With its "-w" this answer has 20 characters, far over the 7 the item accepts, so pem_cb
        // returns -1.
        UI_attach_user_data(s.ui, const_cast<char*>("a very long answer"));
        char buf[8];
        ASSERT_EQ(UI_queue_input_string(s.ui, "p", 0, buf, 0, 7), 1);
        ERR_empty_queue();
        EXPECT_EQ(UI_process(s.ui), -2);  // the callback's -1 cancels
    }
    UI_release_method(m);
    // Without a callback the method falls back to a default one, which takes the user data itself
    // as the answer.
    UI_METH* def = UI_UTIL_pem_callback_method(nullptr, 0);
    {
        Session s(def);
        UI_attach_user_data(s.ui, const_cast<char*>("from user data"));
        char buf[64];
        UI_queue_input_string(s.ui, "p", 0, buf, 0, 63);
        EXPECT_EQ(UI_process(s.ui), 0);
        EXPECT_STREQ(buf, "from user data");
    }
    UI_release_method(def);
}

TEST(UiSession, ReasonTexts) {
    // The texts have to be loaded before a reason code can be turned into words, hence the ASSERT.
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_UI, UI_R_PROCESSING_ERROR)), "processing error");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_UI, UI_R_SYSQIOW_ERROR)), "sys$qiow error");
}

}  // namespace
