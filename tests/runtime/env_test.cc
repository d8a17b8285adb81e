// DOS variables as the environment, and the descriptor calls that fail.
#include <gtest/gtest.h>

#include <string>

#include "amiga/standin.h"
#include "attached.h"
#include "internal/cells.h"
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"
#include "support/exact_pool.h"

namespace rt = tamzel::rt;
namespace standin = amiga::standin;

namespace {

TEST(Env, ValuesOfEveryLengthAreReadWhole) {
    struct Case {
        const char* what;
        std::string value;
    };
    // 1023 characters and the terminating null make exactly 1024 bytes, one full work buffer. 1024
    // characters need 1025 bytes, so that value must take a larger one. The final 'e' after 4999
    // 'd's shows whether the true last character arrived.
    const Case cases[] = {
        {"short", "Tamzel:varnel.cnf"},
        {"empty", ""},
        {"1022 characters", std::string(1022, 'a')},
        {"1023 characters: fills the first buffer", std::string(1023, 'b')},
        {"1024 characters", std::string(1024, 'c')},
        {"5000 characters", std::string(4999, 'd') + "e"},
        {"line feeds", "first line\nsecond line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::set_var("TAMZEL_TEST_VALUE", c.value.c_str());
        const char* v = rt::getenv("TAMZEL_TEST_VALUE");
        // An empty value must come back as an empty string, not as null. Stopping here also keeps
        // a null out of the std::string below.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v), c.value);
    }
    standin::set_var("TAMZEL_TEST_VALUE", nullptr);
}

TEST(Env, LocalVariablesComeBeforeGlobalOnes) {
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    standin::set_var("TAMZEL_TEST_SCOPE", "global");
    // run_attached joins its task before it returns, so the global lookup below runs after the
    // local value was set and read.
    tamzel_test::run_attached(none, [] {
        standin::set_var("TAMZEL_TEST_SCOPE", "local", true);
        EXPECT_STREQ(rt::getenv("TAMZEL_TEST_SCOPE"), "local");
        standin::set_var("TAMZEL_TEST_SCOPE", nullptr, true);
    });
    EXPECT_STREQ(rt::getenv("tamzel_test_scope"), "global");  // names match without regard to case
    standin::set_var("TAMZEL_TEST_SCOPE", nullptr);
}

TEST(Env, ProcessEnvironmentSeedsTheGlobalVariables) {
    const char* path = std::getenv("PATH");
    if (!path) GTEST_SKIP() << "no PATH in the environment";
    const char* v = rt::getenv("PATH");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, path);
}

TEST(Env, MissingVariableFreesThePreviousValue) {
    tamzel_test::ExactPool exact;
    standin::set_var("TAMZEL_TEST_ONE", "one");
    ASSERT_STREQ(rt::getenv("TAMZEL_TEST_ONE"), "one");
    // Counted while the task still holds its copy of "one". The failed lookup must end exactly one
    // block lower, so a work buffer it took has to be returned as well.
    long held = standin::live_pooled_blocks();
    EXPECT_EQ(rt::getenv("TAMZEL_TEST_MISSING"), nullptr);
    EXPECT_EQ(standin::live_pooled_blocks(), held - 1);
    // A pointer left in the record would still name the block just freed.
    EXPECT_EQ(tamzel::tamzel_task_record()->env_buffer, nullptr);
    standin::set_var("TAMZEL_TEST_ONE", nullptr);
}

TEST(Env, FailuresGiveNullAndLeaveNothingBehind) {
    tamzel_test::ExactPool exact;
    struct Case {
        const char* what;
        const char* point;
        unsigned skip;
        const char* name;
    };
    // A 3000-character value takes work buffers of 1024, 2048 and 3072 bytes.
    const Case cases[] = {
        {"variable read", "GetVar", 0, "TAMZEL_TEST_SHORT"},
        {"work buffer", "AllocPooled", 0, "TAMZEL_TEST_SHORT"},
        {"copy of the value", "AllocPooled", 1, "TAMZEL_TEST_SHORT"},
        {"second work buffer", "AllocPooled", 1, "TAMZEL_TEST_LONG"},
        {"copy of a long value", "AllocPooled", 3, "TAMZEL_TEST_LONG"},
    };
    standin::set_var("TAMZEL_TEST_SHORT", "short");
    standin::set_var("TAMZEL_TEST_LONG", std::string(3000, 'x').c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Looking up a missing name drops the value kept from the previous row, so the count below
        // is a baseline that the failing call must return to exactly.
        rt::getenv("TAMZEL_TEST_NONE");  // no buffer held
        long held = standin::live_pooled_blocks();
        // The call after the skipped ones fails, once. For the short value, AllocPooled call 0 is
        // the work buffer and call 1 the copy; for the long one, calls 0 to 2 are the work
        // buffers, so a skip of 3 reaches the copy.
        standin::fail(c.point, c.skip, 1);
        EXPECT_EQ(rt::getenv(c.name), nullptr);
        // Cleared before the retry, so a failure that was never reached cannot hit the lookup that
        // has to succeed.
        standin::clear_failures();
        EXPECT_EQ(standin::live_pooled_blocks(), held);
        EXPECT_NE(rt::getenv(c.name), nullptr);
    }
    standin::set_var("TAMZEL_TEST_SHORT", nullptr);
    standin::set_var("TAMZEL_TEST_LONG", nullptr);
}

TEST(Env, TaskWithoutRecordGetsNull) {
    standin::set_var("TAMZEL_TEST_ONE", "one");
    // The task enters the opener but has no record to keep a buffer in, so it gets null although
    // the variable exists.
    tamzel_test::run_unattached([] { EXPECT_EQ(rt::getenv("TAMZEL_TEST_ONE"), nullptr); });
    standin::set_var("TAMZEL_TEST_ONE", nullptr);
}

TEST(Env, TasksKeepTheirOwnBuffers) {
    standin::set_var("TAMZEL_TEST_A", "alpha");
    standin::set_var("TAMZEL_TEST_B", "beta");
    const char* mine = rt::getenv("TAMZEL_TEST_A");
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    tamzel_test::run_attached(none, [] { EXPECT_STREQ(rt::getenv("TAMZEL_TEST_B"), "beta"); });
    // Read through the old pointer without a new lookup: neither the other task's getenv nor its
    // detach may have freed or overwritten this task's value.
    EXPECT_STREQ(mine, "alpha");
    standin::set_var("TAMZEL_TEST_A", nullptr);
    standin::set_var("TAMZEL_TEST_B", nullptr);
}

// A call through an opener the task is not attached to uses the task's
// record of another opener; the buffer must come from that opener's pool, so
// it survives the first opener closing (the sanitizer lane sees a stale one).
TEST(Env, BufferLivesWithTheRecordsOpener) {
    standin::set_var("TAMZEL_TEST_OTHER", "kept");
    amiga::Library* other = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
    ASSERT_NE(other, nullptr);
    {
        // The scope ends before CloseLibrary, so the closing opener's data is no longer the
        // current data by then.
        tamzel::DataScope in_other(amiga::extended(other)->IMain->Data.EnvironmentVector);
        EXPECT_STREQ(rt::getenv("TAMZEL_TEST_OTHER"), "kept");
    }
    amiga::exec_interface()->CloseLibrary(other);
    // This lookup replaces the value kept by the one inside the scope, so it touches that older
    // buffer after the other opener has closed.
    EXPECT_STREQ(rt::getenv("TAMZEL_TEST_OTHER"), "kept");
    EXPECT_EQ(rt::getenv(nullptr), nullptr);
    standin::set_var("TAMZEL_TEST_OTHER", nullptr);
}

TEST(Descriptors, EveryCallFailsWithInvalidArgument) {
    char buf[4];
    // Resets the task's error number after each call, so the next call has to set it itself.
    auto check = [](long r) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(tamzel::tamzel_get_errno(), rt::kEINVAL);
        tamzel::tamzel_set_errno(0);
    };
    *rt::errno_word = 0;
    check(rt::close(0));
    check(rt::lseek(1, 0, 0));
    check(rt::read(0, buf, sizeof buf));
    check(rt::write(1, buf, sizeof buf));
    EXPECT_EQ(*rt::errno_word, 0);  // the opener's number is toolkit code's own
}

TEST(Descriptors, ErrorNumberWordIsPerOpener) {
    *rt::errno_word = 5;
    {
        tamzel_test::OtherOpener other;
        ASSERT_TRUE(other.ok());
        // Declared after the opener and so destroyed first: the previous data is current again
        // before the other opener closes.
        tamzel::DataScope scope(other.data());
        // The new opener starts at 0 although this one holds 5, and the 9 written next must not
        // show up in the 5 checked after the block.
        EXPECT_EQ(*rt::errno_word, 0);
        *rt::errno_word = 9;
    }
    EXPECT_EQ(*rt::errno_word, 5);
    *rt::errno_word = 0;
}

}  // namespace
