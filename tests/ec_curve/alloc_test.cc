// A group from the table under every failing allocation: null with
// "unknown group" on top, and no block left behind; in the global default
// context (a copy lent the prototype's field and constants) and in a
// context of its own (a full copy).
#include <gtest/gtest.h>

#include <string>

#include "support/alloc_watch.h"
#include "tests/ec/ec_test_util.h"
#include "varnel/crypto.h"

namespace {

using tamzel_test::AllocWatch;

class CurveTableAlloc : public ::testing::TestWithParam<bool> {};

TEST_P(CurveTableAlloc, FailedAllocationsLeaveNothingBehind) {
    const bool own_context = GetParam();
    VARL_LIBRARY_CONTEXT* ctx = nullptr;
    auto group = [&] { return EC_GROUP_new_by_curve_name_ex(ctx, nullptr, 704); };
    AllocWatch count;
    int needed = 0;
    tamzel_test::in_watched_opener(count, [&] {
        if (own_context) {
            ASSERT_NE(ctx = VARL_LIBRARY_CONTEXT_create(), nullptr);
        }
        EC_GROUP_release(group());
        ERR_empty_queue();
        const int before = count.calls;
        EC_GROUP* g = group();
        ASSERT_NE(g, nullptr);
        needed = count.calls - before;
        EC_GROUP_release(g);
        VARL_LIBRARY_CONTEXT_destroy(ctx);
    });
    ASSERT_GT(needed, own_context ? 5 : 0);
    int failed = 0;
    for (int i = 1; i <= needed; i++) {
        SCOPED_TRACE(i);
        AllocWatch w;
        tamzel_test::in_watched_opener(w, [&] {
            if (own_context) {
                ASSERT_NE(ctx = VARL_LIBRARY_CONTEXT_create(), nullptr);
            }
            // The queue and the opener's tables keep the blocks they take on
            // first use: the same failure runs once before it is watched.
            w.fail_at = w.calls + i;
            EC_GROUP_release(group());
            ERR_empty_queue();
            const size_t live_before = tamzel_test::live_outside_error_queue(w);
            w.fail_at = w.calls + i;
            EC_GROUP* g = group();
            w.fail_at = 0;
            // (an empty queue: the failed block was the queue's own record)
            if (g == nullptr) ++failed;
            if (g == nullptr && ERR_peek_newest_code() != 0) {
                EXPECT_EQ(ec_test::last_reason(), static_cast<uint32_t>(EC_R_UNKNOWN_GROUP));
            }
            EC_GROUP_release(g);
            ERR_empty_queue();
            EXPECT_EQ(tamzel_test::live_outside_error_queue(w), live_before);
            VARL_LIBRARY_CONTEXT_destroy(ctx);
        });
    }
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Contexts, CurveTableAlloc, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "OwnContext" : "GlobalDefault");
                         });

}  // namespace
