// Blocks from the opener's pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "amiga/standin.h"
#include "attached.h"
#include "src/runtime/runtime.h"

namespace rt = tamzel::rt;
using amiga::standin::live_pooled_blocks;

namespace tamzel_test {
NoFailures::~NoFailures() { amiga::standin::clear_failures(); }
}  // namespace tamzel_test

namespace {

TEST(Memory, ZeroSizeGivesADistinctBlock) {
    long before = live_pooled_blocks();
    void* a = rt::malloc(0);
    void* b = rt::malloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(live_pooled_blocks(), before + 2);
    rt::free(a);
    rt::free(b);
    rt::free(nullptr);
    EXPECT_EQ(live_pooled_blocks(), before);
}

TEST(Memory, BlocksAreAlignedForAnyType) {
    for (size_t n : {1u, 3u, 8u, 17u, 4096u, 5000u}) {
        void* p = rt::malloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << n;
        rt::free(p);
    }
}

TEST(Memory, ReallocKeepsTheCommonPrefix) {
    struct Case {
        size_t from, to;
    };
    const Case cases[] = {{10, 100}, {100, 10}, {1, 5000}, {5000, 4097}, {64, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto* p = static_cast<unsigned char*>(rt::malloc(c.from));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
        auto* q = static_cast<unsigned char*>(rt::realloc(p, c.to));
        ASSERT_NE(q, nullptr);
        size_t keep = c.from < c.to ? c.from : c.to;
        for (size_t i = 0; i < keep; ++i) ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        rt::free(q);
    }
}

TEST(Memory, ReallocToZeroFreesAndFromNullAllocates) {
    long before = live_pooled_blocks();
    void* p = rt::realloc(nullptr, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(live_pooled_blocks(), before + 1);
    EXPECT_EQ(rt::realloc(p, 0), nullptr);
    EXPECT_EQ(live_pooled_blocks(), before);
    EXPECT_EQ(rt::realloc(nullptr, 0), nullptr);
    EXPECT_EQ(live_pooled_blocks(), before);
}

TEST(Memory, FailedReallocLeavesTheOldBlock) {
    tamzel_test::NoFailures guard;
    auto* p = static_cast<char*>(rt::malloc(16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "fifteen chars..", 16);
    amiga::standin::fail("AllocPooled", 0, 1);
    EXPECT_EQ(rt::realloc(p, 1000), nullptr);
    EXPECT_STREQ(p, "fifteen chars..");
    void* q = rt::malloc(8);  // the failure was for one call only
    EXPECT_NE(q, nullptr);
    rt::free(q);
    rt::free(p);
}

TEST(Memory, SizesThatWouldWrapAreRefused) {
    EXPECT_EQ(rt::malloc(SIZE_MAX), nullptr);
    EXPECT_EQ(rt::malloc(UINT32_MAX), nullptr);
    EXPECT_EQ(rt::malloc(UINT32_MAX - 3), nullptr);
    void* p = rt::malloc(8);
    EXPECT_EQ(rt::realloc(p, UINT32_MAX - 1), nullptr);
    rt::free(p);
}

// Tasks of one opener share its pool; the pool semaphore keeps their
// allocations apart.
TEST(Memory, TasksOfOneOpenerAllocateAtOnce) {
    long before = live_pooled_blocks();
    std::vector<std::thread> tasks;
    for (int t = 0; t < 4; ++t)
        tasks.emplace_back([t] {
            tamzel_test::InOpener in;
            for (int i = 0; i < 2000; ++i) {
                auto* p = static_cast<unsigned char*>(rt::malloc(static_cast<size_t>(i % 300)));
                ASSERT_NE(p, nullptr);
                if (i % 300) p[0] = static_cast<unsigned char>(t);
                p = static_cast<unsigned char*>(rt::realloc(p, static_cast<size_t>(i % 300) + 10));
                ASSERT_NE(p, nullptr);
                if (i % 300) {
                    ASSERT_EQ(p[0], t);
                }
                rt::free(p);
            }
        });
    for (auto& t : tasks) t.join();
    EXPECT_EQ(live_pooled_blocks(), before);
}

}  // namespace
