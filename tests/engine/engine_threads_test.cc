// Engines shared by tasks: reference counts under concurrent lookups,
// inits and finishes, and list walks while engines come and go.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_support.h"
#include "support/opener.h"
#include "varnel/engine.h"

namespace engine_test {
namespace {

// Threads share one registered engine, and then a changing engine list, while the tests check that
// counts and walks stay consistent. In the first test several tasks look up, initialise, finish
// and release the same engine, and these two atomic counters record how often its callbacks run.
// In the second, one task adds and removes engines while another walks the list until a flag stops
// it. Each task sets up its own InOpener before its first engine call, and the final checks run
// after the joins.
std::atomic<int> g_inits{0}, g_finishes{0};
int counting_init(ENGINE*) {
    g_inits++;
    return 1;
}
int counting_finish(ENGINE*) {
    g_finishes++;
    return 1;
}

TEST(EngineThreads, ReferencesBalanceUnderConcurrentUse) {
    Owned a = make("tz-shared", "shared");
    ENGINE_assign_init(a.e, &counting_init);
    ENGINE_assign_finish(a.e, &counting_finish);
    ASSERT_EQ(ENGINE_add(a.e), 1);
    constexpr int kTasks = 4, kRounds = 300;
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t) {
        tasks.emplace_back([] {
            tamzel_test::InOpener in;
            for (int i = 0; i < kRounds; ++i) {
                ENGINE* e = ENGINE_by_id("tz-shared");
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(ENGINE_init(e), 1);
                // Paired with the release on the next line; the reference from the lookup is held
                // until after the finish.
                ENGINE_up_ref(e);
                ENGINE_release(e);
                ASSERT_EQ(ENGINE_finish(e), 1);
                ENGINE_release(e);
            }
        });
    }
    for (auto& t : tasks) t.join();
    // Every functional reference went: init and finish ran in pairs.
    EXPECT_EQ(g_inits.load(), g_finishes.load());
    // Tasks may overlap, so the test does not demand one callback for each of the 4 * 300 = 1200
    // ENGINE_init calls.
    EXPECT_GE(g_inits.load(), 1);
    EXPECT_EQ(ENGINE_remove(a.e), 1);
}

TEST(EngineThreads, WalksWhileEnginesComeAndGo) {
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        tamzel_test::InOpener in;
        for (int i = 0; i < kRounds; ++i) {
            // Five ids take turns, so from round 5 on an id comes back that was added and removed
            // before.
            std::string id = "tz-churn-" + std::to_string(i % 5);
            ENGINE* e = ENGINE_new();
            ENGINE_set_id(e, id.c_str());
            ENGINE_set_name(e, "churn");
            ASSERT_EQ(ENGINE_add(e), 1);
            ASSERT_EQ(ENGINE_remove(e), 1);
            ENGINE_release(e);
        }
        done = true;
    });
    std::thread walker([&] {
        tamzel_test::InOpener in;
        while (!done) {
            for (ENGINE* e = ENGINE_get_first(); e; e = ENGINE_get_next(e)) EXPECT_NE(ENGINE_name_of(e), nullptr);
        }
    });
    changer.join();
    walker.join();
    // rfind from position 0 matches at the start alone, so 0 would mean a churn engine stayed in
    // the list.
    for (ENGINE* e = ENGINE_get_first(); e; e = ENGINE_get_next(e))
        EXPECT_NE(std::string(ENGINE_id_of(e)).rfind("tz-churn-", 0), 0u);
}

}  // namespace
}  // namespace engine_test
