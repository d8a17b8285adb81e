// Entropy pools: sizes, growth, accounting and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/err.h"
#include "internal/rand_pool.h"
#include "varnel/err.h"

namespace {

// Owns one pool for the length of a scope, so a failed ASSERT that returns early still releases
// it. Do not copy one: both copies would release the same pointer.
struct Pool {
    VARL_ENTROPY_POOL* p;
    Pool(int entropy, int secure, size_t min_len, size_t max_len)
        : p(varl_rand_pool_new(entropy, secure, min_len, max_len)) {}
    ~Pool() { varl_rand_pool_release(p); }
};

bool raised(int reason) {
    bool found = false;
    // The loop does not stop at a match. It drains the queue, so an error from one step cannot
    // satisfy the check after a later step.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (ERR_LIBRARY_ID(c) == 36 && ERR_REASON_ID(c) == reason) found = true;
    ERR_empty_queue();
    return found;
}

TEST(RandPool, FirstAllocationAndMaximum) {
    Pool a(256, 1, 32, 20000);
    // 20000 was asked for, but the pool caps its maximum at 12288.
    EXPECT_EQ(varl_rand_pool_room(a.p), 12288u);
    EXPECT_EQ(varl_rand_pool_allocated(a.p), 32u);
    // A minimum of 8 becomes a first allocation of 16 bytes for the secure pool and 48 for the
    // plain one; a maximum of 10 cuts the 48 down to 10.
    Pool secure(256, 1, 8, 100), plain(256, 0, 8, 100), tiny(256, 0, 8, 10);
    EXPECT_EQ(varl_rand_pool_allocated(secure.p), 16u);
    EXPECT_EQ(varl_rand_pool_allocated(plain.p), 48u);
    EXPECT_EQ(varl_rand_pool_allocated(tiny.p), 10u);
}

TEST(RandPool, BytesNeededFollowsTheFactorAndTheMinimum) {
    Pool a(256, 0, 0, 1000);
    // 256 bits at a factor of 2 are 512 bits, or 64 bytes.
    EXPECT_EQ(varl_rand_pool_bytes_needed(a.p, 2), 64u);
    EXPECT_GE(varl_rand_pool_allocated(a.p), 64u);
    EXPECT_EQ(varl_rand_pool_bytes_needed(a.p, 0), 0u);
    EXPECT_TRUE(raised(RAND_R_ARGUMENT_OUT_OF_RANGE));
    Pool b(128, 0, 40, 1000);
    EXPECT_EQ(varl_rand_pool_bytes_needed(b.p, 1), 40u);  // raised to the minimum
    Pool c(256, 0, 0, 16);
    // 256 bits at a factor of 8 need 256 bytes, against a maximum of 16.
    EXPECT_EQ(varl_rand_pool_bytes_needed(c.p, 8), 0u);
    EXPECT_TRUE(raised(RAND_R_RANDOM_POOL_OVERFLOW));
}

TEST(RandPool, AddsUpToTheMaximumAndCreditsEntropy) {
    Pool a(256, 0, 0, 100);
    unsigned char data[100];
    std::memset(data, 0xA5, sizeof(data));
    ASSERT_EQ(varl_rand_pool_add(a.p, data, 90, 90 * 8), 1);
    // 90 + 11 is 101, one over the maximum. The refusal leaves the pool usable, as the next add
    // fills it to exactly 100.
    EXPECT_EQ(varl_rand_pool_add(a.p, data, 11, 0), 0);
    EXPECT_TRUE(raised(RAND_R_ENTROPY_INPUT_TOO_LONG));
    EXPECT_EQ(varl_rand_pool_add(a.p, data, 10, 0), 1);
    EXPECT_EQ(varl_rand_pool_filled(a.p), 100u);
    EXPECT_EQ(varl_rand_pool_entropy_bits(a.p), 720u);
    EXPECT_EQ(varl_rand_pool_entropy_ready(a.p), 720u);
    EXPECT_EQ(varl_rand_pool_entropy_missing(a.p), 0u);
}

TEST(RandPool, GrowsByDoubling) {
    Pool a(0, 0, 0, 12288);
    unsigned char data[200] = {};
    ASSERT_EQ(varl_rand_pool_add(a.p, data, 200, 0), 1);
    // 48 doubles through 96 and 192 to 384, the first size that holds 200 bytes.
    EXPECT_EQ(varl_rand_pool_allocated(a.p), 384u);
}

TEST(RandPool, ReadyOnlyWithEntropyAndLength) {
    Pool a(64, 0, 16, 100);
    unsigned char data[16] = {1};
    ASSERT_EQ(varl_rand_pool_add(a.p, data, 8, 64), 1);
    EXPECT_EQ(varl_rand_pool_entropy_ready(a.p), 0u);  // short of the minimum
    ASSERT_EQ(varl_rand_pool_add(a.p, data, 8, 0), 1);
    EXPECT_EQ(varl_rand_pool_entropy_ready(a.p), 64u);
}

TEST(RandPool, ReservedSpaceMustBeCommitted) {
    Pool a(0, 0, 0, 64);
    unsigned char* at = varl_rand_pool_add_begin(a.p, 8);
    ASSERT_NE(at, nullptr);
    std::memset(at, 7, 8);
    EXPECT_EQ(varl_rand_pool_add(a.p, at, 8, 0), 0);  // adding what was reserved
    ERR_empty_queue();
    // The bytes already sit in the pool, so the commit only has to count them and credit the 16
    // bits.
    ASSERT_EQ(varl_rand_pool_add_end(a.p, 8, 16), 1);
    EXPECT_EQ(varl_rand_pool_filled(a.p), 8u);
    EXPECT_EQ(varl_rand_pool_add_begin(a.p, 0), nullptr);
    // 8 of the 64 bytes are filled, which leaves room for 56.
    EXPECT_EQ(varl_rand_pool_add_begin(a.p, 57), nullptr);
    EXPECT_TRUE(raised(RAND_R_RANDOM_POOL_OVERFLOW));
    EXPECT_EQ(varl_rand_pool_add_end(a.p, 1000, 0), 0);
    EXPECT_TRUE(raised(RAND_R_RANDOM_POOL_OVERFLOW));
}

TEST(RandPool, TakenBufferComesBackWiped) {
    Pool a(0, 1, 0, 64);
    unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(varl_rand_pool_add(a.p, data, 8, 64), 1);
    unsigned char* buf = varl_rand_pool_take_buffer(a.p);
    EXPECT_EQ(varl_rand_pool_entropy_bits(a.p), 0u);
    EXPECT_EQ(varl_rand_pool_add(a.p, data, 1, 0), 0);  // no buffer while taken
    ERR_empty_queue();
    varl_rand_pool_return_buffer(a.p, buf);
    EXPECT_EQ(varl_rand_pool_filled(a.p), 0u);
    // Reading buf is still valid because the pool owns it again until the end of the scope.
    EXPECT_EQ(buf[0], 0);
    // An attached pool works on the caller's array itself, so it takes no additions, and its
    // release must neither free nor wipe the bytes.
    VARL_ENTROPY_POOL* at = varl_rand_pool_attach(data, 8, 64);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(varl_rand_pool_data(at), data);
    EXPECT_EQ(varl_rand_pool_entropy_ready(at), 64u);
    EXPECT_EQ(varl_rand_pool_add(at, data, 1, 0), 0);
    ERR_empty_queue();
    varl_rand_pool_release(at);
    EXPECT_EQ(data[7], 8);  // the caller's buffer is left alone
}

}  // namespace
