// The requester method: string requesters for prompts, message requesters
// for questions and texts, the default method of new sessions, and password
// reading through it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "amiga/intuition.h"
#include "amiga/standin.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/pem.h"
#include "varnel/pkcs5.h"
#include "varnel/ui.h"

namespace standin = amiga::standin;

namespace {

// A copy of what one requester showed, kept because the tests look at it after the session has
// been released.
struct Shown {
    amiga::ULONG type, image, max_chars;
    std::string title, body, buttons;
    bool hidden;
};

// Fixture that stands in for the user. Requesters are recorded in shown_ in the order they appear,
// and the n-th one is answered with the n-th entry of typed_ and buttons_.
class Requester : public testing::Test {
protected:
    static amiga::LONG answer(const standin::Requester* r, void* user) {
        auto* self = static_cast<Requester*>(user);
        self->shown_.push_back({r->type, r->image, r->max_chars, r->title, r->body, r->buttons, r->hidden});
        size_t i = self->shown_.size() - 1;
        // Notices have no buffer but still count as shown, so they use up an index too. The typed
        // text must fit the requester's buffer.
        if (r->buffer && i < self->typed_.size()) std::strcpy(r->buffer, self->typed_[i].c_str());
        // Without a scripted button the answer is 1, the confirming one. A test sets 0 to cancel.
        return i < self->buttons_.size() ? self->buttons_[i] : 1;
    }
    void SetUp() override {
        standin::set_requester_backend(&answer, this);
        ERR_empty_queue();
    }
    void TearDown() override {
        standin::set_requester_backend(nullptr, nullptr);
        standin::clear_failures();
        UI_select_default_method(nullptr);
        // Checked after every test, so a path that fails or is cancelled must also dispose of its
        // requester objects.
        EXPECT_EQ(standin::live_requester_objects(), 0);
    }
    std::vector<Shown> shown_;
    std::vector<std::string> typed_;
    std::vector<amiga::LONG> buttons_;
};

TEST_F(Requester, PromptShowsAStringRequester) {
    typed_ = {"secret"};
    UI* ui = UI_create();
    char buf[64];
    // The maximum of 63 leaves room for the terminating zero in a buffer of 64.
    ASSERT_EQ(UI_queue_input_string(ui, "Enter it:", 0, buf, 0, 63), 1);
    EXPECT_EQ(UI_process(ui), 0);
    UI_release(ui);
    EXPECT_STREQ(buf, "secret");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].type, 2u);
    EXPECT_EQ(shown_[0].title, "Please enter a string");
    EXPECT_EQ(shown_[0].body, "Enter it:");
    EXPECT_EQ(shown_[0].buttons, "_OK|_Cancel");
    EXPECT_EQ(shown_[0].image, 4u);
    EXPECT_EQ(shown_[0].max_chars, 8191u);
    EXPECT_TRUE(shown_[0].hidden);
}

TEST_F(Requester, CancelStoresNothing) {
    typed_ = {"typed"};
    buttons_ = {0};
    UI* ui = UI_create();
    char buf[64] = "untouched";
    UI_queue_input_string(ui, "p", UI_INPUT_ECHO, buf, 0, 63);
    // The text did reach the requester's own buffer, but button 0 ends the session with -1 before
    // it is copied to the caller.
    EXPECT_EQ(UI_process(ui), -1);
    UI_release(ui);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_FALSE(shown_[0].hidden);
}

TEST_F(Requester, EmptyAnswerRefusedBelowTheMinimum) {
    typed_ = {""};
    UI* ui = UI_create();
    char buf[64];
    UI_queue_input_string(ui, "p", 0, buf, 4, 63);
    EXPECT_EQ(UI_process(ui), -1);
    // A result of the wrong length leaves the session redoable, so a caller could ask again
    // without building a new one.
    EXPECT_EQ(UI_ctrl(ui, UI_CTRL_IS_REDOABLE, 0, nullptr, nullptr), 1);
    UI_release(ui);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), UI_R_RESULT_TOO_SMALL);
}

TEST_F(Requester, VerifyMismatchShowsAnError) {
    typed_ = {"first", "second"};
    UI* ui = UI_create();
    char a[64], b[64];
    UI_queue_input_string(ui, "p", 0, a, 0, 63);
    UI_queue_verify_string(ui, "p", 0, b, 0, 63, a);
    EXPECT_EQ(UI_process(ui), -1);
    UI_release(ui);
    // Two prompts and then the notice. The mismatch is found only when the second answer is
    // compared with the first.
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[1].title, "Verifying input");
    EXPECT_EQ(shown_[2].title, "Error");
    EXPECT_EQ(shown_[2].body, "Verify error!");
    EXPECT_EQ(shown_[2].buttons, "Cancel");
}

TEST_F(Requester, QuestionsChooseTheirButtons) {
    struct {
        const char* ok;
        const char* cancel;
        amiga::LONG pressed;
        const char* buttons;
        // The result is the first character of the chosen set, so "nN" gives "n". The sets also
        // select the labels: y and n give Yes|No, others OK|Cancel.
        const char* result;
    } cases[] = {{"Yy", "nN", 1, "Yes|No", "Y"}, {"Yy", "nN", 0, "Yes|No", "n"}, {"Oo", "Cc", 1, "OK|Cancel", "O"}};
    for (auto& c : cases) {
        shown_.clear();
        // The record was cleared for this case, so its single requester has index 0 and takes this
        // button.
        buttons_ = {c.pressed};
        UI* ui = UI_create();
        char r[2];
        UI_queue_input_boolean(ui, "Go on?", nullptr, c.ok, c.cancel, 0, r);
        EXPECT_EQ(UI_process(ui), 0);
        UI_release(ui);
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].title, "Question");
        EXPECT_EQ(shown_[0].body, "Go on?");
        EXPECT_EQ(shown_[0].buttons, c.buttons);
        EXPECT_STREQ(r, c.result);
    }
}

TEST_F(Requester, InformationAndErrorTexts) {
    UI* ui = UI_create();
    UI_queue_info_string(ui, "for your information");
    UI_queue_error_string(ui, "it broke");
    EXPECT_EQ(UI_process(ui), 0);
    UI_release(ui);
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].title, "Tamzel caller information");
    EXPECT_EQ(shown_[0].buttons, "Continue");
    EXPECT_EQ(shown_[1].title, "Tamzel caller error");
    EXPECT_EQ(shown_[1].body, "it broke");
}

TEST_F(Requester, NoRequesterClassShowsAFailureNotice) {
    standin::fail("NewObject", 0, 1);
    UI* ui = UI_create();
    char buf[64];
    UI_queue_input_string(ui, "p", 0, buf, 0, 63);
    EXPECT_EQ(UI_process(ui), -1);
    UI_release(ui);
    ASSERT_FALSE(shown_.empty());
    // The notice comes last and does not need the class that failed, so the user still learns why
    // no prompt appeared.
    EXPECT_EQ(shown_.back().body, "Could not open string requester!");
    EXPECT_EQ(shown_.back().title, "Tamzel error");
}

TEST_F(Requester, DefaultMethodSelection) {
    EXPECT_EQ(UI_current_default_method(), UI_builtin_method());
    EXPECT_STREQ(UI_METH_name(UI_builtin_method()), "Tamzel user interface");
    UI_select_default_method(UI_null_method());
    EXPECT_EQ(UI_current_default_method(), UI_null_method());
    // A session takes the default method in force when it is created.
    UI* ui = UI_create();
    EXPECT_EQ(UI_method_in_use(ui), UI_null_method());
    UI_release(ui);
    UI_select_default_method(nullptr);
    EXPECT_EQ(UI_current_default_method(), UI_builtin_method());
}

TEST_F(Requester, PasswordReadingAndThePemDefaultCallback) {
    // With verification the password is asked for twice, so two answers are needed.
    typed_ = {"hunter22", "hunter22"};
    char buf[32];
    EXPECT_EQ(EVP_read_password(buf, sizeof buf, "pw:", 1), 0);
    EXPECT_STREQ(buf, "hunter22");
    shown_.clear();
    typed_ = {"abcdef", "abcdef"};
    char pem[16];
    EXPECT_EQ(PEM_def_callback(pem, sizeof pem, 1, nullptr), 6);
    EXPECT_EQ(std::string(pem, 6), "abcdef");
    EXPECT_EQ(shown_[0].body, "Enter PEM pass phrase:");
    shown_.clear();
    typed_ = {"abc", "abc"};  // below the writing minimum of 4
    EXPECT_EQ(PEM_def_callback(pem, sizeof pem, 1, nullptr), -1);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PEM_R_PROBLEMS_GETTING_PASSWORD);
    // A refused pass phrase must leave nothing behind, so the whole buffer is zero and not only
    // its first byte.
    for (char c : pem) EXPECT_EQ(c, 0);
    shown_.clear();
    // Without verification a single answer is enough.
    typed_ = {"xyz"};
    char prompt[32];
    EXPECT_EQ(UI_UTIL_prompt_password_buf(prompt, sizeof prompt, "p", 0), 0);
    EXPECT_STREQ(prompt, "xyz");
}

}  // namespace
