/*
 * Checks growth, shrinking, refusal and byte reversal in the buffer module. Tests that need
 * buffers own them through a small holder that destroys them at scope exit, also when a failed
 * assertion leaves the test early. The growth test runs once per flag value, plain and secure,
 * while the other buffer tests use plain buffers. The refusal test reads the error queue, so it
 * empties that queue before each call and again at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "internal/err.h"
#include "varnel/buffer.h"
#include "varnel/err.h"

namespace {

struct Buf {
    BUF_MEM* b;
    explicit Buf(unsigned long flags = 0) : b(BUF_MEM_new_flagged(flags)) {}
    ~Buf() { BUF_MEM_destroy(b); }
};

class BufMemTest : public testing::TestWithParam<unsigned long> {};

TEST_P(BufMemTest, GrowsByAThirdAndZeroesNewBytes) {
    Buf buf(GetParam());
    BUF_MEM* b = buf.b;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(BUF_MEM_grow(b, 10), 10u);
    // Capacity is checked apart from length. Both expected values fit (n + 3) / 3 * 4 in integer
    // arithmetic: for 10, 13 / 3 is 4, times 4 is 16; for 17, 20 / 3 is 6, times 4 is 24.
    EXPECT_EQ(b->max, 16u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b->data[i], 0);
    std::memset(b->data, 'x', 10);
    char* before = b->data;
    ASSERT_EQ(BUF_MEM_grow(b, 12), 12u);
    EXPECT_EQ(b->data, before);  // within max: no allocation
    EXPECT_EQ(b->data[10], 0);
    EXPECT_EQ(b->data[11], 0);
    ASSERT_EQ(BUF_MEM_grow(b, 17), 17u);
    EXPECT_EQ(b->max, 24u);
    EXPECT_EQ(std::memcmp(b->data, "xxxxxxxxxx\0\0\0\0\0\0\0", 17), 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndSecure, BufMemTest, testing::Values(0ul, BUF_MEM_FLAG_SECURE));

TEST(BufMem, ShrinkingKeepsOrClearsTheDroppedBytes) {
    Buf plain, clean;
    for (BUF_MEM* b : {plain.b, clean.b}) {
        ASSERT_EQ(BUF_MEM_grow(b, 8), 8u);
        std::memset(b->data, 'y', 8);
    }
    EXPECT_EQ(BUF_MEM_grow(plain.b, 3), 3u);
    EXPECT_EQ(BUF_MEM_grow_clean(clean.b, 3), 3u);
    EXPECT_EQ(plain.b->data[5], 'y');
    EXPECT_EQ(clean.b->data[5], 0);
    EXPECT_EQ(clean.b->data[2], 'y');
    // Growing again zeroes what comes back into use.
    EXPECT_EQ(BUF_MEM_grow(plain.b, 8), 8u);
    // This byte still held 'y' while it lay past the length, so the zero shows that growth clears
    // it.
    EXPECT_EQ(plain.b->data[5], 0);
}

TEST(BufMem, CleanGrowthCopiesTheContent) {
    Buf buf;
    ASSERT_EQ(BUF_MEM_grow_clean(buf.b, 4), 4u);
    std::memcpy(buf.b->data, "abcd", 4);
    ASSERT_EQ(BUF_MEM_grow_clean(buf.b, 100), 100u);
    EXPECT_EQ(std::memcmp(buf.b->data, "abcd", 4), 0);
    EXPECT_EQ(buf.b->data[99], 0);
}

TEST(BufMem, RefusesLengthsAboveTheLimit) {
    Buf buf;
    const struct {
        const char* function;
        size_t (*grow)(BUF_MEM*, size_t);
    } cases[] = {{"BUF_MEM_grow", BUF_MEM_grow}, {"BUF_MEM_grow_clean", BUF_MEM_grow_clean}};
    for (const auto& c : cases) {
        // An older entry could answer the peek below, so each pass starts with an empty queue.
        ERR_empty_queue();
        EXPECT_EQ(c.grow(buf.b, 0x5FFFFFFDu), 0u) << c.function;
        const char* function = nullptr;
        uint32_t code = ERR_peek_newest_function(&function);
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_BUF) << c.function;
        EXPECT_EQ(ERR_REASON_ID(code), ERR_REASON_ID(ERR_R_MALLOC_FAILURE)) << c.function;
        EXPECT_STREQ(function, c.function);
    }
    ERR_empty_queue();
    EXPECT_EQ(buf.b->length, 0u);
    EXPECT_EQ(buf.b->data, nullptr);
}

TEST(BufMem, CopyReversed) {
    unsigned char a[] = {1, 2, 3, 4, 5};
    // A null source reverses in place; five bytes leave the middle one where it is, four move them
    // all.
    BUF_copy_reversed(a, nullptr, 5);
    EXPECT_EQ(std::memcmp(a, "\5\4\3\2\1", 5), 0);
    unsigned char b[4] = {1, 2, 3, 4};
    BUF_copy_reversed(b, nullptr, 4);
    EXPECT_EQ(std::memcmp(b, "\4\3\2\1", 4), 0);
    BUF_copy_reversed(b, nullptr, 0);
    EXPECT_EQ(b[0], 4);
    unsigned char out[3];
    const unsigned char in[] = {7, 8, 9};
    BUF_copy_reversed(out, in, 3);
    EXPECT_EQ(std::memcmp(out, "\11\10\7", 3), 0);
    BUF_MEM_destroy(nullptr);
}

}  // namespace
