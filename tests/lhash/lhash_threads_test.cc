// Walks and look-ups of one table from several tasks at once, as callers
// that share a table under a read lock make them: ThreadSanitizer sees no
// race, and every walk meets every item once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "varnel/lhash.h"

namespace {

uint32_t word_hash(const void* p) { return *static_cast<const uint32_t*>(p) * 2654435761u; }
int word_cmp(const void* a, const void* b) {
    return *static_cast<const uint32_t*>(a) == *static_cast<const uint32_t*>(b) ? 0 : 1;
}

void count_item(void* item, void* arg) {
    static_cast<std::atomic<uint32_t>*>(arg)->fetch_add(*static_cast<uint32_t*>(item), std::memory_order_relaxed);
}

TEST(LhashThreads, WalksAndLookupsSideBySide) {
    LHASH_TABLE* t = lhash_create(&word_hash, &word_cmp);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> words(300);
    uint32_t sum = 0;  // 32-bit atomics: the PowerPC target has no 64-bit ones
    for (uint32_t i = 0; i < words.size(); ++i) {
        words[i] = i + 1;
        sum += words[i];
        ASSERT_EQ(lhash_store(t, &words[i]), nullptr);
    }
    constexpr int kTasks = 4, kRounds = 50;
    std::atomic<uint32_t> seen[kTasks] = {};
    std::atomic<int> misses{0};
    std::vector<std::thread> tasks;
    for (int k = 0; k < kTasks; ++k)
        tasks.emplace_back([&, k] {
            for (int r = 0; r < kRounds; ++r) {
                lhash_walk_arg(t, &count_item, &seen[k]);
                uint32_t probe = static_cast<uint32_t>(r % words.size()) + 1;
                if (lhash_fetch(t, &probe) == nullptr) misses.fetch_add(1);
            }
        });
    for (auto& task : tasks) task.join();
    for (auto& s : seen) EXPECT_EQ(s.load(), sum * kRounds);
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(t->walking, 0u);
    lhash_destroy(t);
}

}  // namespace
