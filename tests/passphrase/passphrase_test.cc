// Pass-phrase sources: explicit bytes, callbacks and UI methods, the cache,
// the prompt text and the failures of each way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/err.h"
#include "internal/passphrase.h"
#include "varnel/err.h"
#include "varnel/ui.h"

namespace {

// Holds one pass-phrase source, zeroed at the start. Resetting it in the destructor means a failed
// ASSERT, which returns from the test at once, still lets go of what the setters and the cache
// stored.
struct Source {
    VARL_PASSPHRASE_SOURCE s{};
    ~Source() { varl_pw_reset(&s); }
};

int newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }
// Peeks, so the entry stays queued and the reason and its data can be checked one after the other.
// No data gives an empty string rather than a null pointer.
std::string newest_data() {
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    return data ? data : "";
}

struct Dialogue {
    int reads = 0;
    int answer = 1;  // what the reader returns
    std::string prompt;
    std::string typed = "from the user";
};
// The reader is a plain function and cannot see the fixture, so SetUp points this at the current
// test's d_ before anything can ask.
Dialogue* dialogue;

int read_answer(UI* ui, UI_PROMPT_ITEM* item) {
    ++dialogue->reads;
    dialogue->prompt = UI_item_text(item);
    // A value other than 1 goes back before a result is set, which lets a test play a cancelled
    // (-1) or failed (0) reader. UI_set_result_text reports success as 0, so the line below turns
    // that into the reader's 1.
    if (dialogue->answer != 1) return dialogue->answer;
    return UI_set_result_text(ui, item, dialogue->typed.c_str()) == 0 ? 1 : 0;
}

class PassPhrase : public testing::Test {
protected:
    void SetUp() override {
        dialogue = &d_;
        method_ = UI_create_method("answers");
        UI_METH_put_reader(method_, read_answer);
        ERR_empty_queue();
    }
    void TearDown() override { UI_release_method(method_); }
    Dialogue d_;
    UI_METH* method_ = nullptr;
};

TEST_F(PassPhrase, ExplicitBytesCutToTheBuffer) {
    Source src;
    ASSERT_EQ(varl_pw_set_passphrase(&src.s, reinterpret_cast<const unsigned char*>("0123456789"), 10), 1);
    // Ten bytes into a buffer of four is a cut, not an error: the call returns 1 and len is 4. The
    // bytes fill the buffer with no terminator, hence the explicit length in the comparison.
    char buf[4];
    size_t len = 0;
    ASSERT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 1);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // A zero-length pass phrase counts as a source: the read succeeds with len 0, whereas a source
    // that was never set fails.
    ASSERT_EQ(varl_pw_set_passphrase(&src.s, reinterpret_cast<const unsigned char*>(""), 0), 1);
    ASSERT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 1);
    EXPECT_EQ(len, 0u);
}

TEST_F(PassPhrase, CacheAsksOnceUntilDropped) {
    Source src;
    ASSERT_EQ(varl_pw_set_ui_method(&src.s, method_, nullptr), 1);
    varl_pw_cache_on(&src.s);
    char buf[64];
    size_t len = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 1);
        EXPECT_EQ(std::string(buf, len), "from the user");
    }
    EXPECT_EQ(d_.reads, 1);
    varl_pw_drop_cache(&src.s);
    // The changed answer shows that the next read really asks again instead of returning the old
    // text.
    d_.typed = "short";
    ASSERT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 1);
    EXPECT_EQ(d_.reads, 2);
    EXPECT_EQ(std::string(buf, len), "short");
    // A setter switches caching off.
    ASSERT_EQ(varl_pw_set_ui_method(&src.s, method_, nullptr), 1);
    EXPECT_EQ(src.s.flags & VARL_PW_CACHE_BIT, 0u);
    EXPECT_EQ(src.s.cached, nullptr);
    // Only the count matters here: with caching off both calls ask, taking reads from 2 to 4.
    varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s);
    varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s);
    EXPECT_EQ(d_.reads, 4);
}

TEST_F(PassPhrase, PromptNamesTheInfo) {
    Source src;
    ASSERT_EQ(varl_pw_set_ui_method(&src.s, method_, nullptr), 1);
    char buf[64];
    // 13 is the length of "from the user"; these prompt functions return the length itself instead
    // of a success flag.
    EXPECT_EQ(varl_pw_pvk_style_prompt(buf, sizeof buf, 0, &src.s), 13);
    EXPECT_EQ(d_.prompt, "Please enter pass phrase for PVK");
    EXPECT_EQ(varl_pw_pem_style_prompt(buf, sizeof buf, 0, &src.s), 13);
    EXPECT_EQ(d_.prompt, "Please enter pass phrase for PEM");
    size_t len = 0;
    EXPECT_EQ(varl_pw_prompt_for_read(buf, sizeof buf, &len, nullptr, &src.s), 1);
    EXPECT_EQ(d_.prompt, "Please enter pass phrase");
    d_.reads = 0;
    EXPECT_EQ(varl_pw_prompt_for_write(buf, sizeof buf, &len, nullptr, &src.s), 1);
    EXPECT_EQ(d_.reads, 2);  // the answer and its verification
}

TEST_F(PassPhrase, Failures) {
    Source src;
    // Marker values: the checks after the cancelled prompt show that three failed calls in a row
    // wrote neither the buffer nor the length.
    char buf[16] = "untouched";
    size_t len = 99;
    EXPECT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 0);
    EXPECT_EQ(newest_reason(), ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(newest_data(), "No password method specified");

    ASSERT_EQ(varl_pw_set_ui_method(&src.s, method_, nullptr), 1);
    int32_t number = 5;
    // "info" has to be text, so an integer is refused. The entry with the null key ends the list.
    VARL_PARAM bad[2] = {{"info", VARL_PARAM_INTEGER, &number, sizeof number, 0}, {nullptr, 0, nullptr, 0, 0}};
    EXPECT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, bad, 0, &src.s), 0);
    EXPECT_EQ(newest_data(), "Prompt info data type incorrect");

    d_.answer = -1;
    EXPECT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 0);
    EXPECT_EQ(newest_reason(), ERR_R_INTERRUPTED_OR_CANCELLED);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(len, 99u);
    d_.answer = 0;
    EXPECT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 0);
    EXPECT_EQ(newest_reason(), ERR_R_UI_LIB);

    EXPECT_EQ(varl_pw_set_ui_method(&src.s, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(varl_pw_set_passphrase(nullptr, reinterpret_cast<const unsigned char*>("x"), 1), 0);
    // Failure is -1 here, not the 0 that varl_pw_get_passphrase gives.
    EXPECT_EQ(varl_pw_pem_style_prompt(buf, sizeof buf, 0, &src.s), -1);
}

// Returns the length, or -1 if the text does not fit, and writes no terminator. The added "!"
// makes the verify flag visible in the result.
int pem_cb(char* buf, int size, int verify, void* data) {
    std::string a = std::string(static_cast<const char*>(data)) + (verify ? "!" : "");
    if (static_cast<int>(a.size()) > size) return -1;
    std::memcpy(buf, a.data(), a.size());
    return static_cast<int>(a.size());
}

// Reports success by its return value and the length through len. Echoing "info" shows which
// parameters reached the callback.
int param_cb(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void*) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "info");
    std::string a = std::string("param ") + (p ? static_cast<const char*>(p->data) : "none");
    if (a.size() > size) return 0;
    std::memcpy(buf, a.data(), a.size());
    *len = a.size();
    return 1;
}

TEST_F(PassPhrase, CallbackSources) {
    Source src;
    ASSERT_EQ(varl_pw_set_pem_password_cb(&src.s, pem_cb, const_cast<char*>("pem")), 1);
    char buf[32];
    size_t len = 0;
    ASSERT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 0, &src.s), 1);
    EXPECT_EQ(std::string(buf, len), "pem");
    ASSERT_EQ(varl_pw_get_passphrase(buf, sizeof buf, &len, nullptr, 1, &src.s), 1);
    EXPECT_EQ(std::string(buf, len), "pem!");
    ASSERT_EQ(varl_pw_set_varl_passphrase_cb(&src.s, param_cb, nullptr), 1);
    varl_pw_cache_on(&src.s);
    // "param " and "PEM" make 9 bytes. The callback adds no terminator, yet the cached copy below
    // is compared as a C string, so the cache must supply one.
    EXPECT_EQ(varl_pw_pem_style_prompt(buf, sizeof buf, 0, &src.s), 9);
    EXPECT_EQ(std::string(buf, 9), "param PEM");
    EXPECT_STREQ(src.s.cached, "param PEM");
    // The Source destructor resets again at the end of the test, so a reset has to accept a source
    // already reset.
    varl_pw_reset(&src.s);
    EXPECT_EQ(src.s.kind, VARL_PW_NONE);
    EXPECT_EQ(src.s.cached, nullptr);
}

}  // namespace
