/*
 * Drives self-test events through a recording callback and compares the text it collected with the
 * expected sequence of phases. The callback's return value matters as well: it decides whether the
 * corrupt step damages the data. A last test checks that an installed callback belongs to one
 * context and can be read back through the core's dispatch list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/provider.h"
#include "varnel/self_test.h"

namespace {

// Filled by record, one line per event; answer is what record returns to the library.
struct Log {
    std::vector<std::string> lines;
    int answer = 1;
};

// Builds the string from data_size, so it does not rely on a terminating zero.
std::string text_of(const VARL_PARAM* p, const char* key) {
    const VARL_PARAM* f = VARL_PARAM_find_const(p, key);
    return f ? std::string(static_cast<const char*>(f->data), f->data_size) : "<absent>";
}

int record(const VARL_PARAM* p, void* arg) {
    auto* log = static_cast<Log*>(arg);
    log->lines.push_back(text_of(p, "st-phase") + "/" + text_of(p, "st-type") + "/" + text_of(p, "st-desc"));
    return log->answer;
}

TEST(SelfTestEvent, PhasesReachTheCallback) {
    Log log;
    VARL_SELF_TEST_EVENT* st = VARL_SELF_TEST_event_new(&record, &log);
    ASSERT_NE(st, nullptr);
    unsigned char data[2] = {0x00, 0x00};
    VARL_SELF_TEST_phase_start(st, "KAT", "SHA-256");
    EXPECT_EQ(VARL_SELF_TEST_corrupt(st, data), 0);  // callback said 1: left alone
    EXPECT_EQ(data[0], 0x00);
    // An answer of 0 asks for damage: the first byte goes from 0x00 to 0x01 and the second stays
    // as it was.
    log.answer = 0;
    EXPECT_EQ(VARL_SELF_TEST_corrupt(st, data), 1);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x00);
    VARL_SELF_TEST_phase_end(st, 1);
    VARL_SELF_TEST_phase_start(st, "KAT", "AES");
    // Status 2 is reported as "Fail", so a nonzero status is not enough to pass.
    VARL_SELF_TEST_phase_end(st, 2);
    std::vector<std::string> want = {
        "Start/KAT/SHA-256", "Corrupt/KAT/SHA-256", "Corrupt/KAT/SHA-256", "Pass/KAT/SHA-256",
        "Start/KAT/AES",     "Fail/KAT/AES",
    };
    EXPECT_EQ(log.lines, want);
    EXPECT_STREQ(st->phase, "None");
    VARL_SELF_TEST_event_free(st);
}

TEST(SelfTestEvent, WithoutACallbackNothingHappens) {
    VARL_SELF_TEST_EVENT* st = VARL_SELF_TEST_event_new(nullptr, nullptr);
    ASSERT_NE(st, nullptr);
    // With no callback the parameter list is empty: its first entry is already the end mark.
    EXPECT_EQ(st->params[0].key, nullptr);
    unsigned char b = 0;
    VARL_SELF_TEST_phase_start(st, "KAT", "x");
    EXPECT_EQ(VARL_SELF_TEST_corrupt(st, &b), 0);
    EXPECT_EQ(b, 0);
    VARL_SELF_TEST_event_free(st);
    VARL_SELF_TEST_event_free(nullptr);
}

TEST(SelfTestCallback, KeptPerContextAndHandedToProviders) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    Log log;
    VARL_SELF_TEST_install_callback(ctx, &record, &log);
    VARL_SELF_TEST_CALLBACK cb = nullptr;
    void* arg = nullptr;
    using ReadCb = void (*)(VARL_LIBRARY_CONTEXT*, VARL_SELF_TEST_CALLBACK*, void**);
    ReadCb read = nullptr;
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id; d++)
        if (d->function_id == VARL_FUNC_SELF_TEST_CB) read = reinterpret_cast<ReadCb>(d->function);
    ASSERT_NE(read, nullptr);
    read(ctx, &cb, &arg);
    EXPECT_EQ(cb, &record);
    EXPECT_EQ(arg, &log);
    VARL_LIBRARY_CONTEXT* other = VARL_LIBRARY_CONTEXT_create();
    // cb and arg still hold the first context's values, so the nulls prove that the read overwrote
    // them.
    VARL_SELF_TEST_read_callback(other, &cb, &arg);
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(arg, nullptr);
    VARL_LIBRARY_CONTEXT_destroy(other);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

}  // namespace
