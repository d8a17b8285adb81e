// Shared-object handles over the null method: names and flags are kept,
// nothing loads, binds or looks anything up.
#include <gtest/gtest.h>

#include <string>

#include "internal/dso.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/err.h"

namespace {

// Gives a handle back with DSO_free, so a test that stops early at a failed ASSERT still drops its
// reference. unique_ptr does not call the deleter for a null handle.
struct DsoFree {
    void operator()(DSO* d) const { DSO_free(d); }
};
using Dso = std::unique_ptr<DSO, DsoFree>;

// The newest error's library and reason; empties the queue.
std::pair<int, int> newest_error() {
    // The peek leaves the code in the queue, so it has to come before the emptying. Emptying then
    // makes the next call report an error raised after this one.
    uint32_t code = ERR_peek_newest_code();
    ERR_empty_queue();
    return {ERR_LIBRARY_ID(code), ERR_REASON_ID(code)};
}

// A missing text becomes "", because building a std::string from a null pointer is undefined. The
// comparison then fails in the ordinary way.
std::string error_text(int reason) {
    const char* t = ERR_reason_text(ERR_PACK_CODE(ERR_LIB_DSO, reason));
    return t ? t : "";
}

class DsoTest : public testing::Test {
protected:
    // The error queue outlives a test, so a leftover code could pass for the one expected. Several
    // failing calls in these tests leave their codes unread, hence the second emptying in
    // TearDown.
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override { ERR_empty_queue(); }
};

TEST_F(DsoTest, EveryHandleCarriesTheNullMethod) {
    EXPECT_STREQ(DSO_default_method()->name, "NULL shared library method");
    EXPECT_EQ(DSO_default_method()->load, nullptr);
    // A method of the caller's is ignored.
    DSO_METHOD_TABLE other{};
    Dso d(DSO_new_method(&other));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DSO_get_filename(d.get()), nullptr);
    EXPECT_EQ(DSO_bind_func(d.get(), "anything"), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_UNSUPPORTED));
}

TEST_F(DsoTest, LoadFailures) {
    // No handle, a name: the handle made for the call is freed again.
    EXPECT_EQ(DSO_load(nullptr, "Tamzel:modules/x.library", nullptr, 0), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_UNSUPPORTED));
    // With neither a handle nor a name the reason is the missing name, not the unsupported load,
    // so the name is checked first.
    EXPECT_EQ(DSO_load(nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_NO_FILENAME));

    // The caller's handle keeps its name and survives the failure.
    Dso d(DSO_create());
    ASSERT_EQ(DSO_set_filename(d.get(), "first"), 1);
    // The name "first" is enough for the handle to count as loaded, although nothing was ever
    // loaded into it.
    EXPECT_EQ(DSO_load(d.get(), "second", nullptr, 0), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_ALREADY_LOADED));
    EXPECT_STREQ(DSO_get_filename(d.get()), "first");

    Dso e(DSO_create());
    // A handle without a name takes the one given before the method refuses the load, so the name
    // is still there after the failure.
    EXPECT_EQ(DSO_load(e.get(), "given", nullptr, 0), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_UNSUPPORTED));
    EXPECT_STREQ(DSO_get_filename(e.get()), "given");
}

TEST_F(DsoTest, ControlCommandsAndFlags) {
    Dso d(DSO_create());
    EXPECT_EQ(DSO_ctrl(d.get(), DSO_CTRL_SET_FLAGS, 0x05, nullptr), 0);
    // Reading returns the flags themselves as the result, while setting and or-ing return 0. The
    // or keeps what was set: 5 | 2 = 7.
    EXPECT_EQ(DSO_ctrl(d.get(), DSO_CTRL_GET_FLAGS, 0, nullptr), 5);
    EXPECT_EQ(DSO_ctrl(d.get(), DSO_CTRL_OR_FLAGS, 0x02, nullptr), 0);
    EXPECT_EQ(DSO_ctrl(d.get(), DSO_CTRL_GET_FLAGS, 0, nullptr), 7);
    EXPECT_EQ(DSO_ctrl(d.get(), 4, 0, nullptr), -1);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_UNSUPPORTED));
    EXPECT_EQ(DSO_ctrl(nullptr, DSO_CTRL_GET_FLAGS, 0, nullptr), -1);
    // newest_error cuts the code down to its reason part, so the constant goes through the same
    // macro before the two are compared.
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    // A new handle made by a load takes the load's flags (freed at once here).
    EXPECT_EQ(DSO_load(nullptr, "x", nullptr, DSO_FLAG_KEEP_LOADED), nullptr);
}

TEST_F(DsoTest, NamesAreCopied) {
    Dso d(DSO_create());
    // Without an argument the handle's own name is converted, and this handle has none yet.
    EXPECT_EQ(DSO_convert_filename(d.get(), nullptr), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_NO_FILENAME));
    ASSERT_EQ(DSO_set_filename(d.get(), "LIBS:thing.library"), 1);
    // The flag makes no difference to conversion: with and without it the name comes back
    // unchanged.
    for (long flags : {0L, static_cast<long>(DSO_FLAG_KEEP_NAME)}) {
        DSO_ctrl(d.get(), DSO_CTRL_SET_FLAGS, flags, nullptr);
        char* own = DSO_convert_filename(d.get(), nullptr);
        ASSERT_NE(own, nullptr);
        EXPECT_STREQ(own, "LIBS:thing.library");
        // A different pointer proves the result is a copy. The caller frees it, and the handle's
        // name must survive that for the next round.
        EXPECT_NE(own, DSO_get_filename(d.get()));
        VARL_free(own);
        char* given = DSO_convert_filename(d.get(), "other");
        EXPECT_STREQ(given, "other");
        VARL_free(given);
    }
    EXPECT_EQ(DSO_set_filename(d.get(), nullptr), 0);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    // Both names are present, but the handle has no merger, so the result is null. The next call
    // fails earlier, on its null first name.
    EXPECT_EQ(DSO_merge(d.get(), "a", "b"), nullptr);
    EXPECT_EQ(DSO_merge(d.get(), nullptr, "b"), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
}

// Stands in as a merger. The result comes from VARL_strdup because the test frees it with
// VARL_free. The second argument goes in front: "x.library" and "LIBS:" give "LIBS:/x.library".
char* join(DSO*, const char* a, const char* b) {
    std::string s = std::string(b) + "/" + a;
    return VARL_strdup(s.c_str());
}

TEST_F(DsoTest, MergerOnlyWithoutKeepName) {
    varl_dso_test_only_merger(&join);
    Dso d(DSO_create());
    // The merger is taken over when the handle is created, so it can be withdrawn at once and
    // still serve this handle. Handles made by other tests do not get it.
    varl_dso_test_only_merger(nullptr);
    char* m = DSO_merge(d.get(), "x.library", "LIBS:");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m, "LIBS:/x.library");
    VARL_free(m);
    DSO_ctrl(d.get(), DSO_CTRL_OR_FLAGS, DSO_FLAG_KEEP_NAME, nullptr);
    EXPECT_EQ(DSO_merge(d.get(), "x.library", "LIBS:"), nullptr);
}

TEST_F(DsoTest, ReferencesAndFree) {
    // A raw pointer, since the count itself is under test and the Dso wrapper would drop one
    // reference more. The count goes 1, 2, 1 and finally 0.
    DSO* d = DSO_create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(DSO_up_ref(d), 1);
    EXPECT_EQ(DSO_free(d), 1);
    // Still alive: its name can be set.
    EXPECT_EQ(DSO_set_filename(d, "kept"), 1);
    // Drops the last reference; d must not be used after this.
    EXPECT_EQ(DSO_free(d), 1);
    EXPECT_EQ(DSO_free(nullptr), 1);
    EXPECT_EQ(DSO_up_ref(nullptr), 0);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
}

TEST_F(DsoTest, LookupsByAddressAndNameFail) {
    char buf[64];
    EXPECT_EQ(DSO_pathbyaddr(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_UNSUPPORTED));
    // The address of join serves as some address inside the running program; even that finds no
    // library.
    EXPECT_EQ(DSO_load_by_address(reinterpret_cast<void*>(&join), 0), nullptr);
    EXPECT_EQ(DSO_global_lookup("DSO_create"), nullptr);
    EXPECT_EQ(newest_error(), std::make_pair(ERR_LIB_DSO, DSO_R_UNSUPPORTED));
}

TEST_F(DsoTest, ReasonTexts) {
    // The texts are registered before they are looked up; error_text would turn a missing one into
    // "".
    ASSERT_EQ(dso_reason_texts_load(), 1);
    EXPECT_EQ(error_text(DSO_R_CTRL_FAILED), "control command failed");
    EXPECT_EQ(error_text(DSO_R_UNSUPPORTED), "functionality not supported");
    EXPECT_EQ(error_text(DSO_R_INCORRECT_FILE_SYNTAX), "incorrect file syntax");
}

}  // namespace
