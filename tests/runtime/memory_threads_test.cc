// Tasks of one opener allocating and freeing at once, with blocks freed by
// another task than the one that made them, and more tasks than shards.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "amiga/exec.h"
#include "amiga/standin.h"
#include "support/opener.h"
#include "internal/runtime.h"

namespace rt = tamzel::rt;
using amiga::standin::live_pooled_blocks;

namespace {

using Made = std::vector<std::pair<unsigned char*, size_t>>;

void check_and_free(const Made& blocks, int owner) {
    for (const auto& [p, n] : blocks) {
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(p[k], owner + 1) << n << " at " << k;
        rt::free(p);
    }
}

TEST(MemoryThreads, BlocksFreedByAnotherTask) {
    constexpr int kTasks = 4, kRounds = 3000;
    rt::block_cache_flush();
    const long before = live_pooled_blocks();
    std::vector<Made> made(kTasks);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            const size_t n = static_cast<size_t>((i * 37 + t * 11) % 700);
            auto* p = static_cast<unsigned char*>(rt::malloc(n));
            ASSERT_NE(p, nullptr);
            std::memset(p, t + 1, n);
            if (i % 3 == 0) {
                p = static_cast<unsigned char*>(rt::realloc(p, n + 100));
                ASSERT_NE(p, nullptr);
                std::memset(p + n, t + 1, 100);
                made[t].emplace_back(p, n + 100);
            } else if (i % 3 == 1) {
                rt::free(p);
            } else {
                made[t].emplace_back(p, n);
            }
        }
    });
    // Each task frees its neighbour's blocks while making and freeing its own.
    tamzel_test::in_tasks(kTasks, [&](int t) {
        const int from = (t + 1) % kTasks;
        check_and_free(made[from], from);
        for (int i = 0; i < 2000; ++i) {
            auto* p = static_cast<unsigned char*>(rt::malloc(static_cast<size_t>(i % 300)));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0xEE, static_cast<size_t>(i % 300));
            rt::free(p);
        }
    });
    rt::block_cache_flush();
    EXPECT_EQ(live_pooled_blocks(), before);
}

// Switching the cache off and flushing while other tasks allocate.
TEST(MemoryThreads, FlushWhileTasksAllocate) {
    rt::block_cache_flush();
    const long before = live_pooled_blocks();
    tamzel_test::in_tasks(4, [](int t) {
        for (int i = 0; i < 3000; ++i) {
            if (t == 0 && i % 500 == 0) rt::block_cache_flush();
            auto* p = static_cast<unsigned char*>(rt::malloc(static_cast<size_t>(16 + i % 64)));
            ASSERT_NE(p, nullptr);
            p[0] = static_cast<unsigned char>(t);
            ASSERT_EQ(p[0], t);
            rt::free(p);
        }
    });
    rt::block_cache_flush();
    EXPECT_EQ(live_pooled_blocks(), before);
}

// More tasks than shards, so tasks meet on a shard and on its neighbour:
// a block is never handed to two tasks, and all go back to the pool.
TEST(MemoryThreads, MoreTasksThanShards) {
    rt::block_cache_flush();
    const long before = live_pooled_blocks();
    tamzel_test::in_tasks(24, [](int t) {
        Made held;
        for (int i = 0; i < 1500; ++i) {
            const size_t n = static_cast<size_t>(8 + (i * 13 + t) % 200);
            auto* p = static_cast<unsigned char*>(rt::malloc(n));
            ASSERT_NE(p, nullptr);
            std::memset(p, t + 1, n);
            held.emplace_back(p, n);
            if (held.size() == 8) {
                check_and_free(held, t);
                held.clear();
            }
        }
        check_and_free(held, t);
    });
    rt::block_cache_flush();
    EXPECT_EQ(live_pooled_blocks(), before);
}

// Bursts of one class, handed to the next task to free: runs are made and
// given back while other tasks look blocks up in the table of runs; every
// block keeps its bytes and all runs go back at the end.
TEST(MemoryThreads, RunsMadeAndGivenBackWhileOtherTasksFree) {
    constexpr int kTasks = 4;
    rt::block_cache_flush();
    const long before = live_pooled_blocks();
    std::vector<Made> handed(kTasks);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int round = 0; round < 6; ++round) {
            Made burst;
            const size_t n = static_cast<size_t>(24 + 8 * ((round + t) % 4));
            for (int i = 0; i < 700; ++i) {
                auto* p = static_cast<unsigned char*>(rt::malloc(n));
                ASSERT_NE(p, nullptr);
                std::memset(p, t + 1, n);
                burst.emplace_back(p, n);
            }
            // Free half of our own, then keep the rest for the check below.
            for (size_t i = 0; i < burst.size(); i += 2) rt::free(burst[i].first);
            for (size_t i = 1; i < burst.size(); i += 2) {
                for (size_t k = 0; k < n; ++k) ASSERT_EQ(burst[i].first[k], t + 1);
                handed[t].push_back(burst[i]);
            }
        }
    });
    tamzel_test::in_tasks(kTasks, [&](int t) {
        const int from = (t + 1) % kTasks;
        check_and_free(handed[from], from);
        for (int i = 0; i < 3000; ++i) rt::free(rt::malloc(static_cast<size_t>(8 + (i * 8 + t * 8) % 256)));
    });
    rt::block_cache_flush();
    EXPECT_EQ(live_pooled_blocks(), before);
}

// Tasks making, taking and freeing semaphores at once (the stand-in keeps
// them in shared slabs): none is handed out twice, and all are freed.
TEST(MemoryThreads, SemaphoresOfManyTasks) {
    amiga::ExecIFace* ex = amiga::exec_interface();
    const long objects = amiga::standin::live_sys_objects();
    tamzel_test::in_tasks(8, [&](int t) {
        const amiga::TagItem tags[] = {{amiga::ASOSEM_Size, 46}, {amiga::TAG_DONE, 0}};
        std::vector<amiga::SignalSemaphore*> held;
        for (int i = 0; i < 2000; ++i) {
            auto* s = static_cast<amiga::SignalSemaphore*>(ex->AllocSysObjectTags(amiga::ASOT_SEMAPHORE, tags));
            ASSERT_NE(s, nullptr);
            ex->ObtainSemaphore(s);
            held.push_back(s);
            if (held.size() == static_cast<size_t>(8 + t)) {
                for (auto* h : held) {
                    ex->ReleaseSemaphore(h);
                    ex->FreeSysObject(amiga::ASOT_SEMAPHORE, h);
                }
                held.clear();
            }
        }
        for (auto* h : held) {
            ex->ReleaseSemaphore(h);
            ex->FreeSysObject(amiga::ASOT_SEMAPHORE, h);
        }
    });
    EXPECT_EQ(amiga::standin::live_sys_objects(), objects);
}

}  // namespace
