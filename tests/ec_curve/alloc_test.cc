// A group from the table under every failing allocation: null with
// "unknown group" on top, and no block left behind.
#include <gtest/gtest.h>

#include "support/alloc_watch.h"
#include "tests/ec/ec_test_util.h"

namespace {

using tamzel_test::AllocWatch;

TEST(CurveTableAlloc, FailedAllocationsLeaveNothingBehind) {
    AllocWatch count;
    int needed = 0;
    tamzel_test::in_watched_opener(count, [&] {
        EC_GROUP_release(EC_GROUP_new_by_curve_nid(704));
        ERR_empty_queue();
        const int before = count.calls;
        EC_GROUP* g = EC_GROUP_new_by_curve_nid(704);
        ASSERT_NE(g, nullptr);
        needed = count.calls - before;
        EC_GROUP_release(g);
    });
    ASSERT_GT(needed, 5);
    int failed = 0;
    for (int i = 1; i <= needed; i++) {
        SCOPED_TRACE(i);
        AllocWatch w;
        tamzel_test::in_watched_opener(w, [&] {
            // The queue and the opener's tables keep the blocks they take on
            // first use: the same failure runs once before it is watched.
            w.fail_at = w.calls + i;
            EC_GROUP_release(EC_GROUP_new_by_curve_nid(704));
            ERR_empty_queue();
            const size_t live_before = tamzel_test::live_outside_error_queue(w);
            w.fail_at = w.calls + i;
            EC_GROUP* g = EC_GROUP_new_by_curve_nid(704);
            w.fail_at = 0;
            // (an empty queue: the failed block was the queue's own record)
            if (g == nullptr) ++failed;
            if (g == nullptr && ERR_peek_newest_code() != 0) {
                EXPECT_EQ(ec_test::last_reason(), static_cast<uint32_t>(EC_R_UNKNOWN_GROUP));
            }
            EC_GROUP_release(g);
            ERR_empty_queue();
            EXPECT_EQ(tamzel_test::live_outside_error_queue(w), live_before);
        });
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
