// A shared-object handle used by several tasks: its reference count stays
// exact under concurrent raises and drops.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "internal/dso.h"
#include "support/opener.h"

namespace {

TEST(DsoThreads, ReferencesBalance) {
    DSO* d = DSO_create();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(DSO_set_filename(d, "shared"), 1);
    constexpr int kTasks = 4, kRounds = 500;
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t) {
        tasks.emplace_back([d] {
            tamzel_test::InOpener in;
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(DSO_up_ref(d), 1);
                ASSERT_STREQ(DSO_get_filename(d), "shared");
                ASSERT_EQ(DSO_free(d), 1);
            }
        });
    }
    for (auto& t : tasks) t.join();
    // Only the first reference is left: one more raise gives two.
    EXPECT_EQ(DSO_up_ref(d), 1);
    EXPECT_EQ(DSO_free(d), 1);
    EXPECT_STREQ(DSO_get_filename(d), "shared");
    EXPECT_EQ(DSO_free(d), 1);
}

}  // namespace
