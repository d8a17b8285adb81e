// Objects of one class set up and released by several tasks while another
// registers indexes with callbacks for that class: each index's new
// callback runs only for objects set up after it was registered, so its
// free callback runs at least as often; nothing is lost or run twice.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/fresh_opener.h"
#include "internal/cells.h"
#include "internal/ex_data.h"
#include "varnel/crypto.h"

namespace {

constexpr int kIndexes = 8;
std::atomic<int> g_news[kIndexes + 1];
std::atomic<int> g_frees[kIndexes + 1];

void counted_new(void*, void*, CRYPTO_EX_RECORD*, int index, long, void*) {
    if (index > 0 && index <= kIndexes) g_news[index]++;
}
void counted_free(void*, void*, CRYPTO_EX_RECORD*, int index, long, void*) {
    if (index > 0 && index <= kIndexes) g_frees[index]++;
}

TEST(ExDataThreads, SetUpAndReleaseWhileIndexesAreRegistered) {
    tamzel_test::FreshOpener opener;
    for (int i = 0; i <= kIndexes; i++) g_news[i] = g_frees[i] = 0;
    VARL_LIBRARY_CONTEXT* ctx = nullptr;
    {
        tamzel::DataScope in(opener.main()->Data.EnvironmentVector);
        ctx = VARL_LIBRARY_CONTEXT_create();
    }
    ASSERT_NE(ctx, nullptr);
    std::atomic<int> failed{0};
    std::atomic<bool> registered{false};
    std::vector<std::thread> tasks;
    for (int t = 0; t < 3; t++)
        tasks.emplace_back([&] {
            tamzel::DataScope in(opener.main()->Data.EnvironmentVector);
            for (int i = 0; i < 400 || !registered.load(); i++) {
                CRYPTO_EX_RECORD r;
                if (varl_crypto_new_ex_data_ex(ctx, CRYPTO_EX_INDEX_SSL, nullptr, &r) != 1) {
                    failed++;
                    continue;
                }
                CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL, nullptr, &r);
            }
        });
    tasks.emplace_back([&] {
        tamzel::DataScope in(opener.main()->Data.EnvironmentVector);
        for (int i = 1; i <= kIndexes; i++) {
            if (varl_crypto_get_ex_new_index_ex(ctx, CRYPTO_EX_INDEX_SSL, 0, nullptr, &counted_new, nullptr,
                                                &counted_free, 0) != i)
                failed++;
            std::this_thread::yield();
        }
        registered = true;
    });
    for (auto& t : tasks) t.join();
    EXPECT_EQ(failed.load(), 0);
    // One more object after all registrations sees every index.
    {
        tamzel::DataScope in(opener.main()->Data.EnvironmentVector);
        CRYPTO_EX_RECORD r;
        ASSERT_EQ(varl_crypto_new_ex_data_ex(ctx, CRYPTO_EX_INDEX_SSL, nullptr, &r), 1);
        CRYPTO_release_ex_data(CRYPTO_EX_INDEX_SSL, nullptr, &r);
        for (int i = 1; i <= kIndexes; i++) {
            EXPECT_GE(g_news[i].load(), 1) << i;
            EXPECT_GE(g_frees[i].load(), g_news[i].load()) << i;
        }
        VARL_LIBRARY_CONTEXT_destroy(ctx);
    }
}

}  // namespace
