// Engine objects: the list, lookup by id, the two reference counts, the
// control interface with its command table, and the key loaders.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_support.h"
#include "varnel/engine.h"
#include "varnel/err.h"

namespace engine_test {
namespace {

// Exercises engine objects through their public calls: the list, both reference counts, control
// commands, key loaders and extra data. Owned drops the reference a new engine starts with, while
// references from ENGINE_by_id and ENGINE_init are given back by hand. The list is shared by the
// whole process, so ids begin with "tz-" and a test removes what it added. Failures are read from
// the error queue, which queue_has empties; where an older error could satisfy a check, the queue
// is emptied first.
TEST(EngineList, AddFindWalkRemove) {
    Owned a = make("tz-a", "first"), b = make("tz-b", "second");
    ASSERT_EQ(ENGINE_add(a.e), 1);
    ASSERT_EQ(ENGINE_add(b.e), 1);
    std::string ids;
    // Each step gives up the reference to the current engine and takes one to the next, so a walk
    // that runs to null leaves none held. Engines from elsewhere may be listed too, hence the
    // prefix test.
    for (ENGINE* e = ENGINE_get_first(); e; e = ENGINE_get_next(e))
        if (std::string(ENGINE_id_of(e)).rfind("tz-", 0) == 0) ids += ENGINE_id_of(e) + std::string(" ");
    EXPECT_EQ(ids, "tz-a tz-b ");
    std::string back;
    for (ENGINE* e = ENGINE_get_last(); e; e = ENGINE_get_prev(e))
        if (std::string(ENGINE_id_of(e)).rfind("tz-", 0) == 0) back += ENGINE_id_of(e) + std::string(" ");
    EXPECT_EQ(back, "tz-b tz-a ");

    ENGINE* found = ENGINE_by_id("tz-b");
    EXPECT_EQ(found, b.e);
    ENGINE_release(found);
    EXPECT_EQ(ENGINE_remove(a.e), 1);
    ERR_empty_queue();
    // The engine itself is still alive through its Owned; only its place in the list is gone, so a
    // second removal must fail.
    EXPECT_EQ(ENGINE_remove(a.e), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_ENGINE_IS_NOT_IN_LIST));
    EXPECT_EQ(ENGINE_remove(b.e), 1);
}

TEST(EngineList, DuplicateIdAndMissingNameRefused) {
    Owned a = make("tz-dup", "one"), b = make("tz-dup", "two"), c = make("tz-noname", nullptr);
    ASSERT_EQ(ENGINE_add(a.e), 1);
    ERR_empty_queue();
    EXPECT_EQ(ENGINE_add(b.e), 0);
    std::vector<int> reasons = reasons_taken();
    // The queue is read oldest first: the list code reports the clash of ids, then ENGINE_add
    // reports that the insertion failed.
    EXPECT_EQ(reasons, (std::vector<int>{ENGINE_R_CONFLICTING_ENGINE_ID, ENGINE_R_INTERNAL_LIST_ERROR}));
    ENGINE* found = ENGINE_by_id("tz-dup");
    EXPECT_EQ(found, a.e);  // the list is unchanged
    ENGINE_release(found);
    EXPECT_EQ(ENGINE_add(c.e), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_ID_OR_NAME_MISSING));
    // The other two were refused, so this is the only one to take off the list.
    ENGINE_remove(a.e);
}

// With the copy flag, each lookup by id builds a new engine carrying the listed one's id and name,
// and each copy has to be released separately.
TEST(EngineList, CopyFlagHandsOutFreshRecords) {
    Owned a = make("tz-copy", "copied");
    ENGINE_assign_flags(a.e, ENGINE_FLAGS_BY_ID_COPY);
    ASSERT_EQ(ENGINE_add(a.e), 1);
    ENGINE* one = ENGINE_by_id("tz-copy");
    ENGINE* two = ENGINE_by_id("tz-copy");
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one, a.e);
    EXPECT_NE(one, two);
    EXPECT_STREQ(ENGINE_name_of(one), "copied");
    ENGINE_release(one);
    ENGINE_release(two);
    ENGINE* again = ENGINE_by_id("tz-copy");
    EXPECT_STREQ(ENGINE_id_of(again), "tz-copy");  // the listed one is untouched
    ENGINE_release(again);
    ENGINE_remove(a.e);
}

TEST(EngineList, UnknownIdFailsWithItsText) {
    ERR_empty_queue();
    EXPECT_EQ(ENGINE_by_id("tz-nowhere"), nullptr);
    const char* data = nullptr;
    int flags = 0;
    // Peeking has to come before queue_has below, which would empty the queue along with the text
    // that data points to.
    uint32_t code = ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(static_cast<int>(ERR_REASON_ID(code)), ENGINE_R_NO_SUCH_ENGINE);
    EXPECT_STREQ(data, "id=tz-nowhere");
    EXPECT_TRUE(queue_has(ENGINE_R_DSO_NOT_FOUND));  // the failed load came first
}

// Two inits take the functional count to 2 but run the callback once. The first finish brings it
// to 1 and runs nothing; the second brings it to 0 and runs the finish callback.
TEST(EngineRefs, InitRunsOnceAndFinishAtTheLast) {
    Counters n;
    Owned a = make("tz-init", "init");
    attach_counters(a.e, &n);
    EXPECT_EQ(ENGINE_init(a.e), 1);
    EXPECT_EQ(ENGINE_init(a.e), 1);
    EXPECT_EQ(n.init, 1);
    EXPECT_EQ(ENGINE_finish(a.e), 1);
    EXPECT_EQ(n.finish, 0);
    EXPECT_EQ(ENGINE_finish(a.e), 1);
    EXPECT_EQ(n.finish, 1);
}

TEST(EngineRefs, FailedInitCountsNothing) {
    Counters n;
    n.init_result = 0;
    Owned a = make("tz-badinit", "bad");
    attach_counters(a.e, &n);
    EXPECT_EQ(ENGINE_init(a.e), 0);
    // Nothing counted: no key loader may run, and one release frees it.
    ERR_empty_queue();
    EXPECT_EQ(ENGINE_load_private_key(a.e, "k", nullptr, nullptr), nullptr);
    EXPECT_TRUE(queue_has(ENGINE_R_NOT_INITIALISED));
    // Released by hand so that the destroy count can be read; had the failed init left a reference
    // behind, it would still be 0.
    EXPECT_EQ(ENGINE_release(a.e), 1);
    // Keeps the Owned from releasing the engine a second time.
    a.e = nullptr;
    EXPECT_EQ(n.destroy, 1);
}

// Walks through the three ways a load fails, in the order they are met: no init, no loader, and a
// loader that returns null.
TEST(EngineRefs, LoadersNeedInitAndALoader) {
    Owned a = make("tz-load", "loader");
    ERR_empty_queue();
    EXPECT_EQ(ENGINE_load_public_key(a.e, "k", nullptr, nullptr), nullptr);
    EXPECT_TRUE(queue_has(ENGINE_R_NOT_INITIALISED));
    ASSERT_EQ(ENGINE_init(a.e), 1);
    EXPECT_EQ(ENGINE_load_public_key(a.e, "k", nullptr, nullptr), nullptr);
    EXPECT_TRUE(queue_has(ENGINE_R_NO_LOAD_FUNCTION));
    ENGINE_assign_private_key_loader(a.e, &null_key_loader);
    EXPECT_EQ(ENGINE_load_private_key(a.e, "k", nullptr, nullptr), nullptr);
    EXPECT_TRUE(queue_has(ENGINE_R_FAILED_LOADING_PRIVATE_KEY));
    // Pairs with the ENGINE_init above; the structural reference is left to the Owned.
    ENGINE_finish(a.e);
}

TEST(EngineCtrl, WithoutControlFunction) {
    Owned a = make("tz-noctrl", "none");
    EXPECT_EQ(ENGINE_ctrl(a.e, ENGINE_CTRL_HAS_CTRL_FUNCTION, 0, nullptr, nullptr), 0);
    ERR_empty_queue();
    // Table queries fail with -1 because 0 is a real answer for them, such as the end of the
    // table. An ordinary command like 300 fails with 0.
    EXPECT_EQ(ENGINE_ctrl(a.e, ENGINE_CTRL_GET_FIRST_CMD_TYPE, 0, nullptr, nullptr), -1);
    EXPECT_TRUE(queue_has(ENGINE_R_NO_CONTROL_FUNCTION));
    EXPECT_EQ(ENGINE_ctrl(a.e, 300, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_NO_CONTROL_FUNCTION));
}

// The answers come from kCommands and not from the control callback, which would return 1 to
// everything.
TEST(EngineCtrl, CommandTableQueries) {
    Owned a = make_with_commands("tz-cmds");
    ENGINE* e = a.e;
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_HAS_CTRL_FUNCTION, 0, nullptr, nullptr), 1);
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_FIRST_CMD_TYPE, 0, nullptr, nullptr), kCmdNumber);
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_NEXT_CMD_TYPE, kCmdNumber, nullptr, nullptr), kCmdString);
    // The entry after kCmdInternal is the terminator with number 0, which reads as no further
    // command.
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_NEXT_CMD_TYPE, kCmdInternal, nullptr, nullptr), 0);
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FROM_NAME, 0, const_cast<char*>("TEXT"), nullptr), kCmdString);
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_NAME_LEN_FROM_CMD, kCmdString, nullptr, nullptr), 4);
    // The call takes no buffer size, so the caller must leave room for the length reported by the
    // length query plus the closing zero: 5 bytes for "TEXT".
    char buf[64] = {};
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_NAME_FROM_CMD, kCmdString, buf, nullptr), 4);
    EXPECT_STREQ(buf, "TEXT");
    // GO has a null description, which counts as length 0 and not as an error.
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_DESC_LEN_FROM_CMD, kCmdNoInput, nullptr, nullptr), 0);
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_DESC_FROM_CMD, kCmdNumber, buf, nullptr), 8);
    EXPECT_STREQ(buf, "a number");
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FLAGS, kCmdNumber, nullptr, nullptr), ENGINE_CMD_FLAG_NUMERIC);
    // An internal entry has none of the input flags, so it can't be run by name.
    EXPECT_EQ(ENGINE_cmd_is_executable(e, kCmdInternal), 0);
    EXPECT_EQ(ENGINE_cmd_is_executable(e, kCmdString), 1);

    ERR_empty_queue();
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FROM_NAME, 0, const_cast<char*>("NOPE"), nullptr), -1);
    EXPECT_TRUE(queue_has(ENGINE_R_INVALID_CMD_NAME));
    EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FLAGS, 250, nullptr, nullptr), -1);
    EXPECT_TRUE(queue_has(ENGINE_R_INVALID_CMD_NUMBER));
}

TEST(EngineCtrl, CommandsByString) {
    CtrlLog log;
    Owned a = make_with_commands("tz-strings", &log);
    ENGINE* e = a.e;
    // The entry's flags decide how the text travels: NUMBER is parsed and arrives as the long -42,
    // TEXT arrives as the pointer, and GO must come without text.
    EXPECT_EQ(ENGINE_ctrl_cmd_string(e, "NUMBER", "-42", 0), 1);
    EXPECT_EQ(log.last_cmd, kCmdNumber);
    EXPECT_EQ(log.last_i, -42);
    EXPECT_EQ(ENGINE_ctrl_cmd_string(e, "TEXT", "hello", 0), 1);
    EXPECT_EQ(log.last_text, "hello");
    EXPECT_EQ(ENGINE_ctrl_cmd_string(e, "GO", nullptr, 0), 1);
    EXPECT_EQ(log.last_cmd, kCmdNoInput);

    struct Bad {
        const char* name;
        const char* arg;
        int reason;
    } bad[] = {
        {"NUMBER", "12x", ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER}, {"NUMBER", "", ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER},
        {"NUMBER", nullptr, ENGINE_R_COMMAND_TAKES_INPUT},    {"GO", "x", ENGINE_R_COMMAND_TAKES_NO_INPUT},
        {"INTERNAL", "1", ENGINE_R_CMD_NOT_EXECUTABLE},       {"MISSING", "1", ENGINE_R_INVALID_CMD_NAME},
    };
    // logging_ctrl always returns 1, so a 0 here shows that the call was refused before reaching
    // it. For example, "12x" is turned down because text is left over after the 12.
    for (const Bad& b : bad) {
        ERR_empty_queue();
        EXPECT_EQ(ENGINE_ctrl_cmd_string(e, b.name, b.arg, 0), 0) << b.name;
        EXPECT_TRUE(queue_has(b.reason)) << b.name << " " << (b.arg ? b.arg : "(none)");
    }
}

// The last argument marks the command as optional: an unknown name then counts as success, and the
// error raised by the failed search must go without taking older errors along.
TEST(EngineCtrl, OptionalUnknownCommandKeepsTheCallersQueue) {
    Owned a = make_with_commands("tz-optional");
    ERR_empty_queue();
    VARL_RAISE(ERR_LIB_EVP, 100);  // an error the caller already has
    EXPECT_EQ(ENGINE_ctrl_cmd_string(a.e, "MISSING", "1", 1), 1);
    EXPECT_EQ(ENGINE_ctrl_cmd(a.e, "MISSING", 0, nullptr, nullptr, 1), 1);
    uint32_t code = ERR_take_oldest_code();
    EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_EVP);
    // Nothing may follow the caller's own error. This also leaves the queue empty for the check on
    // the plain engine.
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
    // Without a control function at all, the same holds.
    Owned plain = make("tz-optional-plain", "plain");
    EXPECT_EQ(ENGINE_ctrl_cmd_string(plain.e, "ANY", "1", 1), 1);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// The slot stores the pointer itself, so the test compares addresses and not the 7 behind them.
TEST(EngineExData, SlotsHoldValues) {
    Owned a = make("tz-ex", "ex");
    int index = CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_ENGINE, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(index, 0);
    int value = 7;
    EXPECT_EQ(ENGINE_put_ex_data(a.e, index, &value), 1);
    EXPECT_EQ(ENGINE_fetch_ex_data(a.e, index), &value);
    EXPECT_NE(ENGINE_static_state_token(), nullptr);
}

}  // namespace
}  // namespace engine_test
