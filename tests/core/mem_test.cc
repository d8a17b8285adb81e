/*
 * Tests the allocation layer: replaceable hooks, the default allocate, resize and duplicate calls,
 * wiping, and fixed-time comparison. The hook tests each use a FreshOpener, because hooks can be
 * replaced only until the first default allocation and each opener has its own state. They call
 * through numbered slots of that opener, while the other tests call the functions directly. The
 * hook functions share one global log, which must be cleared before use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fresh_opener.h"
#include "internal/mem.h"

namespace {

using tamzel_test::FreshOpener;

struct HookLog {
    std::vector<std::string> calls;
};
// Global because the hooks are plain function pointers and cannot carry a log of their own.
HookLog g_log;

void* test_alloc(size_t n, const char* file, int line) {
    g_log.calls.push_back("alloc " + std::to_string(n) + " " + file + ":" + std::to_string(line));
    // malloc(0) may return null, so at least one byte is requested and null is left to mean
    // failure.
    return std::malloc(n ? n : 1);
}
void* test_resize(void* p, size_t n, const char* file, int line) {
    g_log.calls.push_back("resize " + std::to_string(n) + " " + file + ":" + std::to_string(line));
    return std::realloc(p, n);
}
void test_release(void* p, const char* file, int line) {
    g_log.calls.push_back(std::string("release ") + file + ":" + std::to_string(line));
    std::free(p);
}

TEST(Hooks, InstalledBeforeFirstAllocationCarryFileAndLine) {
    FreshOpener o;
    ASSERT_NE(o.main(), nullptr);
    g_log.calls.clear();
    ASSERT_EQ((o.call<int>(slot::CRYPTO_mem_set_hooks, &test_alloc, &test_resize, &test_release)), 1);
    // call deduces its parameter types from the arguments, so the size is spelled size_t instead
    // of a plain int.
    void* p = o.call<void*>(slot::CRYPTO_mem_alloc, size_t{24}, "a.c", 11);
    ASSERT_NE(p, nullptr);
    p = o.call<void*>(slot::CRYPTO_mem_resize, p, size_t{48}, "b.c", 22);
    o.call<void>(slot::CRYPTO_mem_release, p, "c.c", 33);
    // The extra parentheses stop the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"alloc 24 a.c:11", "resize 48 b.c:22", "release c.c:33"}));
    // While hooks are installed the default path is not taken: they may be replaced again.
    EXPECT_EQ((o.call<int>(slot::CRYPTO_mem_set_hooks, nullptr, nullptr, nullptr)), 1);
    CRYPTO_malloc_fn a = nullptr;
    CRYPTO_realloc_fn r = nullptr;
    CRYPTO_free_fn f = nullptr;
    o.call<void>(slot::CRYPTO_mem_get_hooks, &a, &r, &f);
    EXPECT_EQ(a, &test_alloc);
    EXPECT_EQ(r, &test_resize);
    EXPECT_EQ(f, &test_release);
}

TEST(Hooks, WindowClosesAtFirstDefaultAllocationOnly) {
    FreshOpener o;
    ASSERT_NE(o.main(), nullptr);
    EXPECT_EQ(o.call<void*>(slot::CRYPTO_mem_alloc, size_t{0}, "x", 1), nullptr);  // size 0 keeps the window open
    CRYPTO_malloc_fn a = nullptr;
    // A null output pointer skips that hook. The casts matter because call would otherwise deduce
    // nullptr_t.
    o.call<void>(slot::CRYPTO_mem_get_hooks, &a, static_cast<CRYPTO_realloc_fn*>(nullptr),
                 static_cast<CRYPTO_free_fn*>(nullptr));
    EXPECT_EQ(a, &CRYPTO_mem_alloc);  // the default path holds its own hub
    void* p = o.call<void*>(slot::CRYPTO_mem_alloc, size_t{8}, "x", 2);
    ASSERT_NE(p, nullptr);
    // The 8-byte allocation has closed the window, so installing returns 0 and the getter still
    // reports the default.
    EXPECT_EQ((o.call<int>(slot::CRYPTO_mem_set_hooks, &test_alloc, &test_resize, &test_release)), 0);
    o.call<void>(slot::CRYPTO_mem_get_hooks, &a, static_cast<CRYPTO_realloc_fn*>(nullptr),
                 static_cast<CRYPTO_free_fn*>(nullptr));
    EXPECT_EQ(a, &CRYPTO_mem_alloc);
    o.call<void>(slot::CRYPTO_mem_release, p, "x", 3);
}

TEST(Hubs, ResizeNullAllocatesAndZeroReleases) {
    void* p = CRYPTO_mem_resize(nullptr, 16, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5a, 16);
    p = CRYPTO_mem_resize(p, 4000, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    // Byte 15 is the last of the original 16, so it shows that the whole old content was carried
    // over.
    EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0x5a);
    // Resizing to 0 releases the block, so p must not be used or freed after this.
    EXPECT_EQ(CRYPTO_mem_resize(p, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(VARL_malloc(0), nullptr);
    VARL_free(nullptr);
}

TEST(Hubs, ZeroedAllocationIsZero) {
    auto* p = static_cast<unsigned char*>(VARL_zalloc(333));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 333; ++i) ASSERT_EQ(p[i], 0) << i;
    VARL_clear_free(p, 333);
}

TEST(Hubs, WipingResize) {
    auto* p = static_cast<unsigned char*>(VARL_malloc(32));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xff, 32);
    // Smaller: same block, tail zeroed, head kept.
    EXPECT_EQ(VARL_clear_realloc(p, 32, 20), p);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(p[i], 0xff) << i;
    for (int i = 20; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
    // Larger: new block holding the old contents.
    auto* q = static_cast<unsigned char*>(VARL_clear_realloc(p, 20, 64));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(q[i], 0xff) << i;
    EXPECT_EQ(VARL_clear_realloc(q, 64, 0), nullptr);
    // With a null block the call is a plain allocation, and the old length is 0.
    void* fresh = VARL_clear_realloc(nullptr, 0, 10);
    EXPECT_NE(fresh, nullptr);
    VARL_free(fresh);
}

TEST(Hubs, SecureArenaIsPlainMemory) {
    void* p = CRYPTO_secmem_alloc_zeroed(12, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    // Allocation through the secure calls succeeds, yet the block is not reported as secure.
    EXPECT_EQ(CRYPTO_secmem_is_secure(p), 0);
    CRYPTO_secmem_release_wiped(p, 12, __FILE__, __LINE__);
    CRYPTO_secmem_release_wiped(nullptr, 12, __FILE__, __LINE__);
    EXPECT_EQ(CRYPTO_secmem_teardown(), 0);
}

TEST(Hubs, Duplicates) {
    char* s = VARL_strdup("hello");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "hello");
    VARL_free(s);
    EXPECT_EQ(VARL_strdup(nullptr), nullptr);

    struct Case {
        const char* text;
        size_t n;
        const char* want;
    };
    // The count is an upper bound: 10 on "hi" stops at the terminator, and 0 gives an empty
    // string, not null.
    for (const Case& c : {Case{"hello", 3, "hel"}, Case{"hello", 0, ""}, Case{"hi", 10, "hi"}}) {
        char* d = VARL_strndup(c.text, c.n);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d, c.want);
        VARL_free(d);
    }
    EXPECT_EQ(VARL_strndup(nullptr, 4), nullptr);

    // The zero in the middle shows that the copy goes by count and does not stop at a terminator.
    const unsigned char bytes[] = {1, 0, 2};
    auto* m = static_cast<unsigned char*>(VARL_memdup(bytes, 3));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::memcmp(m, bytes, 3), 0);
    VARL_free(m);
    EXPECT_EQ(VARL_memdup(bytes, 0), nullptr);
    // This must fail before any copying, since bytes holds only three.
    EXPECT_EQ(VARL_memdup(bytes, 0x7fffffff), nullptr);
    EXPECT_EQ(VARL_memdup(nullptr, 3), nullptr);
}

TEST(Wipe, ClearsExactlyTheBlockAtEveryAlignment) {
    // Four successive starting points cover every remainder modulo 4. The furthest wipe ends at 1
    // + 3 + 64 = 68, so untouched bytes remain on both sides to reveal a stray write.
    for (size_t off = 0; off < 4; ++off) {
        for (size_t n : {0u, 1u, 6u, 7u, 8u, 13u, 64u}) {
            unsigned char buf[80];
            std::memset(buf, 0xaa, sizeof buf);
            VARNEL_wipe(buf + 1 + off, n);
            for (size_t i = 0; i < sizeof buf; ++i) {
                bool inside = i >= 1 + off && i < 1 + off + n;
                ASSERT_EQ(buf[i], inside ? 0 : 0xaa) << "off " << off << " n " << n << " i " << i;
            }
        }
    }
}

TEST(CompareFixedTime, Results) {
    const unsigned char a[] = {1, 2, 3, 4};
    const unsigned char b[] = {1, 2, 3, 5};
    const unsigned char c[] = {0x81, 2, 3, 4};
    EXPECT_EQ(CRYPTO_compare_fixed_time(a, b, 0), 0);
    EXPECT_EQ(CRYPTO_compare_fixed_time(a, a, 4), 0);
    // Length 3 stops just before the differing fourth byte, so the blocks count as equal.
    EXPECT_EQ(CRYPTO_compare_fixed_time(a, b, 3), 0);
    EXPECT_EQ(CRYPTO_compare_fixed_time(a, b, 4), 1);
    // 0x81 and 1 differ only in the top bit; the result must still be 1, not the raw difference
    // 0x80.
    EXPECT_EQ(CRYPTO_compare_fixed_time(a, c, 4), 1);
}

}  // namespace
