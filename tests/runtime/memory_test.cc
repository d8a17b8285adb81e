// Blocks from the opener's pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "amiga/exec.h"
#include "amiga/standin.h"
#include "attached.h"
#include "internal/runtime.h"
#include "support/exact_pool.h"

namespace rt = tamzel::rt;
using amiga::standin::live_pooled_blocks;

// Address-sanitizer builds send every block straight to the pool.
#if defined(__SANITIZE_ADDRESS__)
#define TAMZEL_TEST_NO_CACHE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMZEL_TEST_NO_CACHE 1
#endif
#endif
#ifdef TAMZEL_TEST_NO_CACHE
#define SKIP_WITHOUT_CACHE() GTEST_SKIP() << "no kept blocks in this build"
#else
#define SKIP_WITHOUT_CACHE() (void)0
#endif

namespace tamzel_test {
NoFailures::~NoFailures() { amiga::standin::clear_failures(); }
}  // namespace tamzel_test

namespace {

// The pool calls one to one with the allocations: counts and injected pool
// failures are exact.
class Memory : public testing::Test {
protected:
    void SetUp() override { rt::set_block_cache(false); }
    void TearDown() override { rt::set_block_cache(true); }
};

TEST_F(Memory, ZeroSizeGivesADistinctBlock) {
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

// What a block of n bytes can hold decides its alignment: a type aligned to
// 16 bytes has a size that is a multiple of 16, so such sizes get blocks
// aligned for any type, and every size gets at least what pointers, 64-bit
// words and doubles need.
::testing::AssertionResult aligned_for(const void* p, size_t n) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const size_t want = n != 0 && n % alignof(std::max_align_t) == 0 ? alignof(std::max_align_t) : 8;
    if (a % want == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a block of " << n << " bytes at " << p << " is not aligned to " << want;
}

TEST_F(Memory, BlocksAreAlignedForWhatTheirSizeCanHold) {
    for (size_t n : {0u, 1u, 3u, 8u, 16u, 17u, 24u, 32u, 48u, 96u, 4080u, 4096u, 5000u, 5008u, 8192u}) {
        void* p = rt::malloc(n);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned_for(p, n));
        rt::free(p);
    }
}

// Makes a block of `from` bytes, fills it, reallocates it to `to` bytes and
// checks that the common prefix came along and that the new block is
// aligned for its size; gives the old and the new address (the new block is
// freed, NULL when anything failed).
std::pair<void*, void*> realloc_checked(size_t from, size_t to) {
    auto* p = static_cast<unsigned char*>(rt::malloc(from));
    EXPECT_NE(p, nullptr);
    if (!p) return {nullptr, nullptr};
    for (size_t i = 0; i < from; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    auto* q = static_cast<unsigned char*>(rt::realloc(p, to));
    EXPECT_NE(q, nullptr);
    if (!q) {
        rt::free(p);
        return {p, nullptr};
    }
    EXPECT_TRUE(aligned_for(q, to));
    for (size_t i = 0; i < std::min(from, to); ++i) {
        EXPECT_EQ(q[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        if (q[i] != static_cast<unsigned char>(i * 7 + 1)) break;
    }
    std::memset(q, 0xC3, to);  // all of the new size is the caller's
    rt::free(q);
    return {p, q};
}

TEST_F(Memory, ReallocKeepsTheCommonPrefix) {
    struct Case {
        size_t from, to;
    };
    const Case cases[] = {{10, 100}, {100, 10}, {1, 5000}, {5000, 4097}, {64, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_NE(realloc_checked(c.from, c.to).second, nullptr);
    }
}

TEST_F(Memory, ReallocToZeroFreesAndFromNullAllocates) {
    long before = live_pooled_blocks();
    void* p = rt::realloc(nullptr, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(live_pooled_blocks(), before + 1);
    EXPECT_EQ(rt::realloc(p, 0), nullptr);
    EXPECT_EQ(live_pooled_blocks(), before);
    EXPECT_EQ(rt::realloc(nullptr, 0), nullptr);
    EXPECT_EQ(live_pooled_blocks(), before);
}

TEST_F(Memory, FailedReallocLeavesTheOldBlock) {
    tamzel_test::ExactPool exact;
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

TEST_F(Memory, SizesThatWouldWrapAreRefused) {
    EXPECT_EQ(rt::malloc(SIZE_MAX), nullptr);
    EXPECT_EQ(rt::malloc(UINT32_MAX), nullptr);
    EXPECT_EQ(rt::malloc(UINT32_MAX - 3), nullptr);
    void* p = rt::malloc(8);
    EXPECT_EQ(rt::realloc(p, UINT32_MAX - 1), nullptr);
    rt::free(p);
}

// Tasks of one opener share its pool; the pool semaphore keeps their
// allocations apart.
TEST_F(Memory, TasksOfOneOpenerAllocateAtOnce) {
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

// With the cache on (the default): freed small blocks are kept for the next
// allocation of their class and stay in the opener's pool until flushed.
class BlockCache : public testing::Test {
protected:
    void SetUp() override {
        rt::block_cache_flush();
        before_ = live_pooled_blocks();
    }
    void TearDown() override {
        rt::block_cache_flush();
        EXPECT_EQ(live_pooled_blocks(), before_);
    }
    long before_ = 0;
};

// Every size up to past the largest class: the caller's bytes are all
// usable, aligned, and untouched while neighbours are written, freed and
// handed out again.
TEST_F(BlockCache, EverySizeKeepsItsBytes) {
    std::vector<unsigned char*> blocks;
    for (size_t n = 0; n <= 4200; n += (n < 300 ? 1 : 7)) {
        auto* p = static_cast<unsigned char*>(rt::malloc(n));
        ASSERT_NE(p, nullptr) << n;
        ASSERT_TRUE(aligned_for(p, n));
        std::memset(p, static_cast<int>(n & 0xff), n);
        blocks.push_back(p);
    }
    // Free every other one and take the same sizes again: reused blocks
    // must not overlap the live ones.
    size_t i = 0;
    for (size_t n = 0; n <= 4200; n += (n < 300 ? 1 : 7), ++i)
        if (i % 2) rt::free(blocks[i]);
    i = 0;
    for (size_t n = 0; n <= 4200; n += (n < 300 ? 1 : 7), ++i) {
        if (i % 2 == 0) continue;
        blocks[i] = static_cast<unsigned char*>(rt::malloc(n));
        ASSERT_NE(blocks[i], nullptr) << n;
        ASSERT_TRUE(aligned_for(blocks[i], n));
        std::memset(blocks[i], static_cast<int>(~n & 0xff), n);
    }
    i = 0;
    for (size_t n = 0; n <= 4200; n += (n < 300 ? 1 : 7), ++i) {
        const auto want = static_cast<unsigned char>(i % 2 ? ~n & 0xff : n & 0xff);
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(blocks[i][k], want) << n << " at " << k;
        rt::free(blocks[i]);
    }
}

TEST_F(BlockCache, AFreedBlockServesTheNextAllocationOfItsClass) {
    SKIP_WITHOUT_CACHE();
    void* p = rt::malloc(40);
    ASSERT_NE(p, nullptr);
    const long held = live_pooled_blocks();
    rt::free(p);
    EXPECT_EQ(live_pooled_blocks(), held);  // kept, not given back
    void* q = rt::malloc(33);               // same class as 40 (plus the header)
    EXPECT_EQ(q, p);
    EXPECT_EQ(live_pooled_blocks(), held);
    rt::free(q);
    // A large block is never kept.
    void* big = rt::malloc(5000);
    ASSERT_NE(big, nullptr);
    const long with_big = live_pooled_blocks();
    rt::free(big);
    EXPECT_EQ(live_pooled_blocks(), with_big - 1);
}

TEST_F(BlockCache, ReallocWithinTheClassKeepsTheBlock) {
    SKIP_WITHOUT_CACHE();
    auto* p = static_cast<char*>(rt::malloc(20));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "nineteen characters", 20);
    auto* q = static_cast<char*>(rt::realloc(p, 24));
    EXPECT_EQ(q, p);
    q = static_cast<char*>(rt::realloc(q, 18));
    EXPECT_EQ(q, p);
    EXPECT_EQ(std::memcmp(q, "nineteen character", 18), 0);
    auto* r = static_cast<char*>(rt::realloc(q, 2000));  // another class: moved
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, p);
    EXPECT_EQ(std::memcmp(r, "nineteen character", 18), 0);
    rt::free(r);
}

// A header-free block resized into another class of up to 256 bytes takes
// a kept block of that class, with its bytes, and its own block is kept in
// turn for the next allocation of its class; the pool sees neither move.
TEST_F(BlockCache, AResizedSmallBlockTradesPlacesWithAKeptOne) {
    SKIP_WITHOUT_CACHE();
    auto fill = [](void* p, size_t n, unsigned char seed) {
        for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(seed + i * 3);
    };
    auto holds = [](const void* p, size_t n, unsigned char seed) {
        for (size_t i = 0; i < n; ++i)
            if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(seed + i * 3)) return false;
        return true;
    };
    void* kept = rt::malloc(100);
    ASSERT_NE(kept, nullptr);
    rt::free(kept);
    void* p = rt::malloc(40);
    ASSERT_NE(p, nullptr);
    fill(p, 40, 5);
    const long held = live_pooled_blocks();
    void* q = rt::realloc(p, 100);  // grown: into the kept 104-byte block
    EXPECT_EQ(q, kept);
    EXPECT_TRUE(holds(q, 40, 5));
    EXPECT_EQ(live_pooled_blocks(), held);
    fill(q, 100, 9);
    void* again = rt::malloc(33);  // the old block serves its class
    EXPECT_EQ(again, p);
    rt::free(again);
    void* r = rt::realloc(q, 36);  // shrunk: back into the 40-byte block
    EXPECT_EQ(r, p);
    EXPECT_TRUE(holds(r, 36, 9));
    EXPECT_EQ(live_pooled_blocks(), held);
    void* s = rt::malloc(97);
    EXPECT_EQ(s, kept);
    rt::free(s);
    rt::free(r);
}

// A block grown or shrunk to a size of another class, or to one that needs
// the other header, moves, so it is aligned for what the new size can hold,
// and keeps its bytes; within one class (and header) it stays where it is.
// Up to 256 bytes the classes are steps of 8 without a header.
TEST_F(BlockCache, ReallocFollowsTheHeaderTheNewSizeNeeds) {
    struct Case {
        size_t from, to;
        bool stays;
    };
    const Case cases[] = {{24, 32, false}, {32, 24, false}, {8, 16, false},   {16, 8, false},  {0, 16, false},
                          {40, 48, false}, {48, 40, false}, {504, 512, false}, {496, 480, false}, {20, 22, true},
                          {48, 48, true},  {4080, 4000, true}, {4088, 4080, false}, {4001, 4008, true},
                          {4088, 4089, false}, {5000, 4090, false}, {0, 8, true},    {9, 16, true},
                          {249, 256, true}, {256, 257, false}, {257, 256, false}, {300, 200, false},
                          {200, 300, false}, {264, 257, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const auto [p, q] = realloc_checked(c.from, c.to);
        ASSERT_NE(q, nullptr);
#ifndef TAMZEL_TEST_NO_CACHE
        EXPECT_EQ(q == p, c.stays);
#endif
    }
}

// A thousand 24-byte blocks take at most four of a fresh opener's puddles,
// where a 16-byte header each would take six.
TEST_F(BlockCache, ShortHeadersLeaveRoomForMoreBlocksInAPuddle) {
    SKIP_WITHOUT_CACHE();
    tamzel_test::OtherOpener other;
    ASSERT_TRUE(other.ok());
    tamzel::DataScope scope(other.data());
    const long puddles = amiga::standin::live_puddles();
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i) {
        blocks.push_back(rt::malloc(24));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_LE(amiga::standin::live_puddles() - puddles, 4);
    for (void* p : blocks) rt::free(p);
    rt::block_cache_flush();
}

// A test in an opener of its own, so it starts with an empty pool and no
// runs, and the opener's Close takes whatever is left. (Sanitizer builds
// have no runs: the tests are skipped there.)
class InFreshOpener : public testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_CACHE();
        ASSERT_TRUE(other_.ok());
        scope_.emplace(other_.data());
    }
    tamzel_test::OtherOpener other_;
    std::optional<tamzel::DataScope> scope_;
};

// Blocks of up to 256 bytes carry no header: a fresh opener's blocks of one
// size sit side by side at the size rounded up to 8, a few runs of the pool
// hold hundreds of them, and each is aligned for what its size can hold.
TEST_F(InFreshOpener, SmallBlocksSitSideBySideWithoutAHeader) {
    for (size_t n : {1u, 8u, 13u, 16u, 24u, 40u, 64u, 100u, 200u, 256u}) {
        SCOPED_TRACE(n);
        const long blocks = live_pooled_blocks();
        const auto step = static_cast<uintptr_t>((n + 7) / 8 * 8);
        std::vector<unsigned char*> made;
        int side_by_side = 0;
        for (int i = 0; i < 300; ++i) {
            auto* p = static_cast<unsigned char*>(rt::malloc(n));
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(aligned_for(p, n));
            std::memset(p, i & 0xff, n);
            if (!made.empty() && reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(made.back()) == step)
                ++side_by_side;
            made.push_back(p);
        }
        EXPECT_GE(side_by_side, 270);
        EXPECT_LE(live_pooled_blocks() - blocks, 30);
        for (size_t i = 0; i < made.size(); ++i) {
            for (size_t k = 0; k < n; ++k) ASSERT_EQ(made[i][k], i & 0xff) << i << " at " << k;
            rt::free(made[i]);
        }
        rt::block_cache_flush();  // the next size starts on fresh runs
    }
}

// A run goes back to the pool when its last block does: a burst of blocks
// of one class, freed in the order it was made, leaves only the runs of the
// blocks the task keeps (16 KiB of them) and the class's current run; the
// flush gives back the rest, after a scattered order of frees too.
TEST_F(InFreshOpener, EmptyRunsGoBackToThePool) {
    const long puddles = amiga::standin::live_puddles();
    const long blocks = live_pooled_blocks();
    std::vector<void*> made;
    auto make = [&made] {
        for (int i = 0; i < 6000; ++i) {
            made.push_back(rt::malloc(64));
            ASSERT_NE(made.back(), nullptr);
        }
    };
    make();
    EXPECT_GE(amiga::standin::live_puddles() - puddles, 40);
    for (void* p : made) rt::free(p);
    made.clear();
    EXPECT_LE(live_pooled_blocks() - blocks, 10);
    EXPECT_LE(amiga::standin::live_puddles() - puddles, 6);
    rt::block_cache_flush();
    EXPECT_EQ(amiga::standin::live_puddles(), puddles);
    EXPECT_EQ(live_pooled_blocks(), blocks);

    make();
    uint32_t x = 99;
    for (size_t n = made.size(); n > 0; --n) {
        x = x * 1103515245u + 12345u;
        std::swap(made[(x >> 8) % n], made[n - 1]);
        rt::free(made[n - 1]);
    }
    rt::block_cache_flush();
    EXPECT_EQ(amiga::standin::live_puddles(), puddles);
    EXPECT_EQ(live_pooled_blocks(), blocks);
}

// A pool with no room for a run, or for a larger table of runs, fails that
// one allocation and keeps nothing of it; the next allocation makes the run.
// A thousand and more blocks of 256 bytes take a run every 12 blocks and grow
// the table twice or more; a failure is aimed at each of those pool calls.
TEST_F(InFreshOpener, ARunThePoolCannotGiveFailsOneAllocation) {
    tamzel_test::NoFailures guard;
    rt::block_cache_flush();
    const long blocks = live_pooled_blocks();
    int hit = 0;
    for (unsigned skip = 0; skip < 120; ++skip) {
        SCOPED_TRACE(skip);
        std::vector<unsigned char*> made;
        int failed = 0;
        amiga::standin::fail("AllocPooled", skip, 1);
        for (int i = 0; i < 1500; ++i) {
            auto* p = static_cast<unsigned char*>(rt::malloc(256));
            if (!p) {
                ++failed;
                continue;
            }
            std::memset(p, i & 0xff, 256);
            made.push_back(p);
        }
        amiga::standin::clear_failures();
        EXPECT_LE(failed, 1);
        hit += failed;
        for (unsigned char* p : made) {
            ASSERT_TRUE(aligned_for(p, 256));
            rt::free(p);
        }
        rt::block_cache_flush();
        EXPECT_EQ(live_pooled_blocks(), blocks);
    }
    EXPECT_EQ(hit, 120);
}

// What one task keeps of a class is bounded: the rest goes back to the pool.
TEST_F(BlockCache, KeptBlocksAreBounded) {
    SKIP_WITHOUT_CACHE();
    std::vector<void*> blocks;
    for (int i = 0; i < 3000; ++i) blocks.push_back(rt::malloc(8));
    for (void* p : blocks) rt::free(p);
    const long kept = live_pooled_blocks() - before_;
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 1024);
    std::vector<void*> big;
    for (int i = 0; i < 100; ++i) big.push_back(rt::malloc(4000));
    for (void* p : big) rt::free(p);
    EXPECT_LE(live_pooled_blocks() - before_ - kept, 8);
}

TEST_F(BlockCache, SwitchedOffEveryBlockGoesToThePool) {
    void* p = rt::malloc(64);
    rt::free(p);
    rt::set_block_cache(false);
    EXPECT_EQ(live_pooled_blocks(), before_);  // the switch flushed
    p = rt::malloc(64);
    EXPECT_EQ(live_pooled_blocks(), before_ + 1);
    rt::free(p);
    EXPECT_EQ(live_pooled_blocks(), before_);
    {
        tamzel_test::NoFailures guard;
        amiga::standin::fail("AllocPooled", 0, 1);
        EXPECT_EQ(rt::malloc(64), nullptr);
    }
    rt::set_block_cache(true);
}

// Kept blocks belong to their opener: another opener never gets them, and
// its Close frees what it kept.
TEST_F(BlockCache, KeptBlocksStayWithTheirOpener) {
    SKIP_WITHOUT_CACHE();
    void* mine = rt::malloc(100);
    ASSERT_NE(mine, nullptr);
    rt::free(mine);
    {
        tamzel_test::OtherOpener other;
        ASSERT_TRUE(other.ok());
        tamzel::DataScope scope(other.data());
        const long with_other = live_pooled_blocks();
        void* theirs = rt::malloc(100);
        ASSERT_NE(theirs, nullptr);
        EXPECT_NE(theirs, mine);
        rt::free(theirs);
        for (int i = 0; i < 50; ++i) rt::free(rt::malloc(static_cast<size_t>(i * 40)));
        EXPECT_GT(live_pooled_blocks(), with_other);
    }
    // The other opener's pool went with its Close, kept blocks and all.
    EXPECT_EQ(rt::malloc(100), mine);
    rt::free(mine);
}

// A free with no opener's data installed keeps nothing: what the image's
// cells hold is what every later Open copies.
TEST_F(BlockCache, AFreeOutsideAnyOpenerKeepsNothing) {
    void* p = rt::malloc(40);
    ASSERT_NE(p, nullptr);
    {
        tamzel::DataScope none(nullptr);
        rt::free(p);  // no pool here: the block stays where it is
        rt::block_cache_flush();
    }
    {
        tamzel_test::OtherOpener other;
        ASSERT_TRUE(other.ok());
        tamzel::DataScope scope(other.data());
        void* q = rt::malloc(40);
        EXPECT_NE(q, p);
        rt::free(q);
    }
    rt::free(p);
}

#ifdef TAMZEL_TEST_NO_CACHE
// The sanitizer sees every block at its exact size and every free at once.
TEST(MemorySanitized, OverflowAndUseAfterFreeAreSeen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(rt::malloc(20));
            p[20] = 1;
        },
        "heap-buffer-overflow");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(rt::malloc(40));
            rt::free(const_cast<char*>(p));
            p[0] = 1;
        },
        "heap-use-after-free");
}
#endif

// The stand-in pool itself: it knows its own blocks through any order of
// frees, ignores a block it did not hand out, and deleting it frees what
// is left.
TEST(StandinPool, TracksExactlyItsOwnBlocks) {
    amiga::ExecIFace* ex = amiga::exec_interface();
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    void* pool = ex->AllocSysObjectTags(amiga::ASOT_MEMPOOL, none);
    void* other = ex->AllocSysObjectTags(amiga::ASOT_MEMPOOL, none);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(other, nullptr);
    const long before = live_pooled_blocks();
    std::vector<void*> blocks;
    for (unsigned i = 0; i < 3000; ++i) {
        void* b = ex->AllocPooled(pool, 1 + (i * 37) % 300);
        ASSERT_NE(b, nullptr);
        blocks.push_back(b);
    }
    EXPECT_EQ(live_pooled_blocks(), before + 3000);
    int local = 0;
    ex->FreePooled(pool, &local, sizeof local);        // never from a pool
    ex->FreePooled(other, blocks[0], 1);              // another pool's block
    EXPECT_EQ(live_pooled_blocks(), before + 3000);
    // Every block comes back once, in a scattered order; a second free of
    // the same block is ignored.
    uint32_t x = 12345;
    for (size_t n = blocks.size(); n > 0; --n) {
        x = x * 1103515245u + 12345u;
        std::swap(blocks[(x >> 8) % n], blocks[n - 1]);
        ex->FreePooled(pool, blocks[n - 1], 0);
        if (n % 500 == 0) {
            ex->FreePooled(pool, blocks[n - 1], 0);
            EXPECT_EQ(live_pooled_blocks(), before + static_cast<long>(n) - 1);
        }
    }
    EXPECT_EQ(live_pooled_blocks(), before);
    for (int i = 0; i < 100; ++i) ASSERT_NE(ex->AllocPooled(pool, 64), nullptr);
    EXPECT_EQ(live_pooled_blocks(), before + 100);
    ex->FreeSysObject(amiga::ASOT_MEMPOOL, pool);
    EXPECT_EQ(live_pooled_blocks(), before);
    ex->FreeSysObject(amiga::ASOT_MEMPOOL, other);
}

// Semaphores of the library's size (and smaller) share the stand-in's
// slabs: each is aligned, none overlaps another, each is a lock of its own
// (a task holding one does not hold its neighbours), freed slots are taken
// again, and every one is counted until it is freed. A larger object
// stands alone and works the same.
TEST(StandinSemaphores, SmallOnesShareSlabsAndEachIsALockOfItsOwn) {
    amiga::ExecIFace* ex = amiga::exec_interface();
    auto make = [&](amiga::ULONG size) {
        const amiga::TagItem tags[] = {{amiga::ASOSEM_Size, size}, {amiga::TAG_DONE, 0}};
        return static_cast<amiga::SignalSemaphore*>(ex->AllocSysObjectTags(amiga::ASOT_SEMAPHORE, tags));
    };
    const long objects = amiga::standin::live_sys_objects();
    std::vector<amiga::SignalSemaphore*> sems;
    for (int i = 0; i < 600; ++i) {
        amiga::SignalSemaphore* s = make(i % 3 == 0 ? 46 : (i % 3 == 1 ? 16 : 0));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 16, 0u);
        sems.push_back(s);
    }
    amiga::SignalSemaphore* big = make(200);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(amiga::standin::live_sys_objects(), objects + 601);
    std::vector<uintptr_t> at;
    for (auto* s : sems) at.push_back(reinterpret_cast<uintptr_t>(s));
    at.push_back(reinterpret_cast<uintptr_t>(big));
    std::sort(at.begin(), at.end());
    for (size_t i = 1; i < at.size(); ++i) ASSERT_GE(at[i] - at[i - 1], 48u);
    // Every other one held (nested), while another task takes each of the
    // rest exclusively and shared.
    for (size_t i = 0; i < sems.size(); i += 2) {
        ex->ObtainSemaphore(sems[i]);
        ex->ObtainSemaphore(sems[i]);
    }
    ex->ObtainSemaphore(big);
    std::thread other([&] {
        for (size_t i = 1; i < sems.size(); i += 2) {
            ex->ObtainSemaphore(sems[i]);
            ex->ReleaseSemaphore(sems[i]);
            ex->ObtainSemaphoreShared(sems[i]);
            ex->ReleaseSemaphore(sems[i]);
        }
    });
    other.join();
    for (size_t i = 0; i < sems.size(); i += 2) {
        ex->ReleaseSemaphore(sems[i]);
        ex->ReleaseSemaphore(sems[i]);
    }
    ex->ReleaseSemaphore(big);
    // Half freed in a scattered order and made again, then all freed.
    uint32_t x = 777;
    for (size_t n = sems.size(); n > 300; --n) {
        x = x * 1103515245u + 12345u;
        std::swap(sems[(x >> 8) % n], sems[n - 1]);
        ex->FreeSysObject(amiga::ASOT_SEMAPHORE, sems[n - 1]);
        sems.pop_back();
    }
    EXPECT_EQ(amiga::standin::live_sys_objects(), objects + 301);
    for (int i = 0; i < 300; ++i) {
        sems.push_back(make(46));
        ASSERT_NE(sems.back(), nullptr);
    }
    std::sort(sems.begin(), sems.end());
    EXPECT_EQ(std::adjacent_find(sems.begin(), sems.end()), sems.end());
    for (auto* s : sems) {
        ex->ObtainSemaphoreShared(s);
        ex->ReleaseSemaphore(s);
        ex->FreeSysObject(amiga::ASOT_SEMAPHORE, s);
    }
    ex->FreeSysObject(amiga::ASOT_SEMAPHORE, big);
    EXPECT_EQ(amiga::standin::live_sys_objects(), objects);
}

// A failure point fails only while it is set: with none set every call
// goes through, and clearing the points lets the named call through again.
TEST(StandinFailures, APointFailsOnlyWhileSet) {
    amiga::ExecIFace* ex = amiga::exec_interface();
    const amiga::TagItem tags[] = {{amiga::ASOSEM_Size, 46}, {amiga::TAG_DONE, 0}};
    auto make = [&] { return ex->AllocSysObjectTags(amiga::ASOT_SEMAPHORE, tags); };
    amiga::standin::clear_failures();
    EXPECT_FALSE(amiga::standin::failures_set());
    EXPECT_FALSE(amiga::standin::should_fail("AllocSysObject:8"));
    amiga::standin::fail("AllocSysObject:8", 1, 1);  // the second call fails, once
    EXPECT_TRUE(amiga::standin::failures_set());
    void* first = make();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(make(), nullptr);
    void* third = make();
    EXPECT_NE(third, nullptr);
    amiga::standin::fail("AllocSysObject:8");  // every call from now on
    EXPECT_EQ(make(), nullptr);
    amiga::standin::clear_failures();
    EXPECT_FALSE(amiga::standin::failures_set());
    void* fourth = make();
    EXPECT_NE(fourth, nullptr);
    for (void* p : {first, third, fourth}) ex->FreeSysObject(amiga::ASOT_SEMAPHORE, p);
}

// Small blocks are carved from shared puddles, larger ones stand alone;
// every block keeps its bytes through any mix of allocations and frees,
// freed space is reused, a puddle goes back when its last block does, and
// deleting the pool gives back every puddle. (Sanitizer builds give each
// block a host block of its own: no puddles there.)
TEST(StandinPool, CarvesSmallBlocksFromPuddlesAndGivesEmptyOnesBack) {
    amiga::ExecIFace* ex = amiga::exec_interface();
    const amiga::TagItem tags[] = {{amiga::ASOPOOL_Puddle, 8192}, {amiga::ASOPOOL_Threshold, 4096}, {amiga::TAG_DONE, 0}};
    void* pool = ex->AllocSysObjectTags(amiga::ASOT_MEMPOOL, tags);
    ASSERT_NE(pool, nullptr);
#ifdef TAMZEL_TEST_NO_CACHE
    const long per_puddle = 0;
#else
    const long per_puddle = 1;
#endif
    const long puddles = amiga::standin::live_puddles();
    struct Block {
        unsigned char* p;
        uint32_t size;
        unsigned char mark;
    };
    std::vector<Block> held;
    auto take = [&](uint32_t size, unsigned char mark) {
        auto* p = static_cast<unsigned char*>(ex->AllocPooled(pool, size));
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        if (p) std::memset(p, mark, size);
        held.push_back({p, size, mark});
    };
    auto intact = [](const Block& b) {
        for (uint32_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.mark) return false;
        return true;
    };
    for (unsigned i = 0; i < 100; ++i) take(64, static_cast<unsigned char>(i));
    EXPECT_EQ(amiga::standin::live_puddles(), puddles + per_puddle);  // 6,400 bytes: one puddle
    take(4097, 0xA5);                                                  // above the threshold: on its own
    take(8192, 0x5A);
    EXPECT_EQ(amiga::standin::live_puddles(), puddles + per_puddle);
    for (const Block& b : held) ASSERT_TRUE(intact(b));

    // A pointer inside a block is not a block; the freed block's space is
    // the next one of its size.
    const long blocks = live_pooled_blocks();
    ex->FreePooled(pool, held[50].p + 16, 48);
    EXPECT_EQ(live_pooled_blocks(), blocks);
    unsigned char* freed = held[50].p;
    ex->FreePooled(pool, freed, 64);
    held.erase(held.begin() + 50);
    EXPECT_EQ(live_pooled_blocks(), blocks - 1);
    take(64, 0x77);
    if (per_puddle) {
        EXPECT_EQ(held.back().p, freed);
    }

    // Churn: sizes across the threshold, frees in a scattered order; every
    // block still holds its own bytes when it goes.
    uint32_t x = 2024;
    auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (unsigned round = 0; round < 4000; ++round) {
        if (held.size() < 300 && next() % 3 != 0) {
            const uint32_t r = next();
            take(r % 8 == 0 ? 1 + r % 6000 : 1 + r % 700, static_cast<unsigned char>(round));
        } else if (!held.empty()) {
            const size_t i = next() % held.size();
            ASSERT_TRUE(intact(held[i])) << "block " << i << " of " << held[i].size << " bytes";
            ex->FreePooled(pool, held[i].p, held[i].size);
            held[i] = held.back();
            held.pop_back();
        }
    }
    for (const Block& b : held) {
        ASSERT_TRUE(intact(b));
        ex->FreePooled(pool, b.p, b.size);
    }
    held.clear();
    EXPECT_EQ(amiga::standin::live_puddles(), puddles);
    EXPECT_EQ(live_pooled_blocks(), blocks - 102);

    // Deleting the pool frees what is still in it.
    for (unsigned i = 0; i < 50; ++i) ASSERT_NE(ex->AllocPooled(pool, 100 + 90 * i), nullptr);
    EXPECT_GE(amiga::standin::live_puddles(), puddles + per_puddle);
    ex->FreeSysObject(amiga::ASOT_MEMPOOL, pool);
    EXPECT_EQ(amiga::standin::live_puddles(), puddles);
    EXPECT_EQ(live_pooled_blocks(), blocks - 102);
}

}  // namespace
