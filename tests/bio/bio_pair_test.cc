// BIO pairs: flow control, shutdown, zero-copy requests and buffer sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bio_fixture.h"
#include "internal/err.h"
#include "varnel/err.h"

namespace bio_test {
namespace {


struct PairFixture {
    BIO* a = nullptr;
    BIO* b = nullptr;
    PairFixture(size_t sa = 0, size_t sb = 0) { EXPECT_EQ(BIO_new_pair(&a, sa, &b, sb), 1); }
    ~PairFixture() {
        BIO_release(a);
        BIO_release(b);
    }
};

TEST(Pair, DefaultSizesAndFullBuffer) {
    PairFixture p;
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_GET_WRITE_BUF_SIZE, 0, nullptr), 17408);
    EXPECT_EQ(BIO_ctrl(p.b, BIO_CTRL_GET_WRITE_BUF_SIZE, 0, nullptr), 17408);
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(BIO_write_bytes(p.a, data.data(), 20000), 17408);
    EXPECT_EQ(BIO_pair_write_guarantee(p.a), 0u);
    EXPECT_EQ(BIO_write_bytes(p.a, data.data(), 10), -1);
    EXPECT_EQ(retry_bits(p.a), kRetryWrite);
    EXPECT_EQ(BIO_pending_count(p.b), 17408);
    EXPECT_EQ(BIO_wpending_count(p.a), 17408);
    std::string got(10000, '\0');
    EXPECT_EQ(BIO_read_bytes(p.b, got.data(), 10000), 10000);
    EXPECT_TRUE(got == data.substr(0, 10000));
    EXPECT_EQ(BIO_write_bytes(p.a, data.data() + 17408, 2592), 2592);
    EXPECT_EQ(retry_bits(p.a), 0);
    std::string rest(20000, '\0');
    EXPECT_EQ(BIO_read_bytes(p.b, rest.data(), 20000), 10000);  // wraps round the ring
    EXPECT_TRUE(rest.substr(0, 10000) == data.substr(10000));
}

TEST(Pair, EmptyReadRequestsBytesFromTheWriter) {
    PairFixture p(64, 0);
    char buf[100];
    EXPECT_EQ(BIO_read_bytes(p.a, buf, 100), -1);  // a reads b's buffer
    EXPECT_EQ(retry_bits(p.a), kRetryRead);
    EXPECT_EQ(BIO_pair_read_request(p.b), 100u);
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 100), -1);  // b reads a's 64-byte buffer
    EXPECT_EQ(BIO_pair_read_request(p.a), 64u);
    EXPECT_EQ(BIO_write_bytes(p.b, "x", 1), 1);  // a write clears the request
    EXPECT_EQ(BIO_pair_read_request(p.b), 0u);
    EXPECT_EQ(BIO_pair_reset_read_request(p.a), 1);
    EXPECT_EQ(BIO_pair_read_request(p.a), 0u);
}

TEST(Pair, ShutdownDeliversTheRestThenEnd) {
    PairFixture p;
    EXPECT_EQ(BIO_write_bytes(p.a, "tail", 4), 4);
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_SHUTDOWN_WR, 0, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(p.b, BIO_CTRL_EOF, 0, nullptr), 0);
    EXPECT_EQ(BIO_write_bytes(p.a, "more", 4), -1);  // broken pipe, not a retry
    EXPECT_EQ(retry_bits(p.a), 0);
    EXPECT_EQ(BIO_pair_write_guarantee(p.a), 0u);
    char buf[8];
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 8), 4);
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 8), 0);
    EXPECT_EQ(retry_bits(p.b), 0);
    EXPECT_EQ(BIO_ctrl(p.b, BIO_CTRL_EOF, 0, nullptr), 1);
    char* q = nullptr;
    EXPECT_EQ(BIO_nread0(p.b, &q), 0);
    EXPECT_EQ(BIO_nwrite0(p.a, &q), -1);
}

// A write to a shut ring is recorded under the operation that was refused.
TEST(Pair, BrokenPipeNamesTheRefusedWrite) {
    PairFixture p;
    ASSERT_EQ(BIO_ctrl(p.a, BIO_CTRL_SHUTDOWN_WR, 0, nullptr), 1);
    char* q = nullptr;
    const struct {
        const char* function;
        std::function<int()> write;
    } cases[] = {
        {"bio_write", [&] { return BIO_write_bytes(p.a, "x", 1); }},
        {"bio_nwrite0", [&] { return BIO_nwrite0(p.a, &q); }},
        {"bio_nwrite0", [&] { return BIO_nwrite(p.a, &q, 1); }},
    };
    for (const auto& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(c.write(), -1) << c.function;
        const char* function = nullptr;
        uint32_t code = ERR_peek_newest_function(&function);
        EXPECT_EQ(ERR_REASON_ID(code), BIO_R_BROKEN_PIPE) << c.function;
        EXPECT_STREQ(function, c.function);
    }
    ERR_empty_queue();
}

// Refusals outside the data path are recorded under the call that refused.
TEST(Pair, RefusalsNameTheirFunction) {
    const struct {
        const char* function;
        int reason;
        int result;
        std::function<int(BIO*, BIO*)> run;
    } cases[] = {
        {"bio_make_pair", BIO_R_IN_USE, 0, [](BIO* a, BIO* b) { return static_cast<int>(BIO_ctrl(a, BIO_CTRL_MAKE_PAIR, 0, b)); }},
        {"bio_ctrl", BIO_R_IN_USE, 0,
         [](BIO* a, BIO*) { return static_cast<int>(BIO_ctrl(a, BIO_CTRL_SET_WRITE_BUF_SIZE, 64, nullptr)); }},
        {"BIO_nread0", BIO_R_UNINITIALIZED, -2, [](BIO* a, BIO*) { char* q; return BIO_nread0(a, &q); }},
        {"BIO_nread", BIO_R_UNINITIALIZED, -2, [](BIO* a, BIO*) { char* q; return BIO_nread(a, &q, 1); }},
        {"BIO_nwrite0", BIO_R_UNINITIALIZED, -2, [](BIO* a, BIO*) { char* q; return BIO_nwrite0(a, &q); }},
        {"BIO_nwrite", BIO_R_UNINITIALIZED, -2, [](BIO* a, BIO*) { char* q; return BIO_nwrite(a, &q, 1); }},
    };
    for (const auto& c : cases) {
        PairFixture p;
        if (c.reason == BIO_R_UNINITIALIZED) {
            ASSERT_EQ(BIO_ctrl(p.a, BIO_CTRL_DESTROY_PAIR, 0, nullptr), 1);
        }
        ERR_empty_queue();
        EXPECT_EQ(c.run(p.a, p.b), c.result) << c.function;
        const char* function = nullptr;
        uint32_t code = ERR_peek_newest_function(&function);
        EXPECT_EQ(ERR_REASON_ID(code), c.reason) << c.function;
        EXPECT_STREQ(function, c.function);
    }
    ERR_empty_queue();
}

TEST(Pair, ZeroCopyReadsStopAtTheRingsEnd) {
    PairFixture p(16, 16);
    char buf[16];
    EXPECT_EQ(BIO_write_bytes(p.a, "0123456789AB", 12), 12);
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 10), 10);
    EXPECT_EQ(BIO_write_bytes(p.a, "cdefghijkl", 10), 10);  // waiting: "AB" + these, wrapping
    char* q = nullptr;
    EXPECT_EQ(BIO_nread0(p.b, &q), 6);
    EXPECT_EQ(std::string(q, 6), "ABcdef");
    EXPECT_EQ(BIO_nread(p.b, &q, 0), 0);  // consumes nothing
    EXPECT_EQ(BIO_pending_count(p.b), 12);
    EXPECT_EQ(BIO_nread(p.b, &q, -1), 6);
    EXPECT_EQ(BIO_nread0(p.b, &q), 6);
    EXPECT_EQ(std::string(q, 6), "ghijkl");
    EXPECT_EQ(BIO_nread(p.b, &q, 4), 4);
    EXPECT_EQ(BIO_pending_count(p.b), 2);
    EXPECT_EQ(BIO_bytes_read_total(p.b), 10u + 10u);
}

TEST(Pair, ZeroCopyWritesAreReadOnTheOtherSide) {
    PairFixture p(8, 8);
    char* q = nullptr;
    EXPECT_EQ(BIO_nwrite0(p.a, &q), 8);
    std::memcpy(q, "abcde", 5);
    EXPECT_EQ(BIO_nwrite(p.a, &q, 5), 5);
    char buf[8];
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 3), 3);
    EXPECT_EQ(BIO_nwrite0(p.a, &q), 3);  // free space up to the ring's end
    std::memcpy(q, "fgh", 3);
    EXPECT_EQ(BIO_nwrite(p.a, &q, -1), 3);
    EXPECT_EQ(BIO_nwrite0(p.a, &q), 3);  // then from its start
    std::memcpy(q, "ijk", 3);
    EXPECT_EQ(BIO_nwrite(p.a, &q, 3), 3);
    EXPECT_EQ(BIO_nwrite0(p.a, &q), -1);
    EXPECT_EQ(retry_bits(p.a), kRetryWrite);
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "defghijk");
    EXPECT_EQ(BIO_bytes_written_total(p.a), 11u);
}

TEST(Pair, BufferSizeOnlyChangesWhileUnpaired) {
    PairFixture p;
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_SET_WRITE_BUF_SIZE, 100, nullptr), 0);  // in use
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_DESTROY_PAIR, 0, nullptr), 1);
    EXPECT_EQ(BIO_is_ready(p.a), 0);
    EXPECT_EQ(BIO_is_ready(p.b), 0);
    char* q;
    EXPECT_EQ(BIO_nread0(p.b, &q), -2);
    EXPECT_EQ(BIO_nwrite(p.b, &q, 1), -2);
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_SET_WRITE_BUF_SIZE, 0, nullptr), 0);  // invalid
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_SET_WRITE_BUF_SIZE, 100, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_MAKE_PAIR, 0, p.b), 1);
    EXPECT_EQ(BIO_ctrl(p.a, BIO_CTRL_MAKE_PAIR, 0, p.b), 0);  // already joined
    std::string data(150, 'z');
    EXPECT_EQ(BIO_write_bytes(p.a, data.data(), 150), 100);
    EXPECT_EQ(BIO_ctrl(p.b, BIO_CTRL_EOF, 0, nullptr), 0);
}

TEST(Pair, ReleasingOneHalfUnpairsTheOther) {
    BIO* a;
    BIO* b;
    ASSERT_EQ(BIO_new_pair(&a, 0, &b, 0), 1);
    BIO_write_bytes(a, "x", 1);
    BIO_release(a);
    EXPECT_EQ(BIO_is_ready(b), 0);
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr), 1);
    EXPECT_EQ(BIO_pending_count(b), 0);
    BIO_release(b);
}

// Moves data from a to b in steps of `chunk`: the writer writes until the
// ring is full, then the reader reads until it is empty, and the retry
// state is checked at both ends each time one of them has to wait.
void transfer(size_t size, size_t chunk, size_t total) {
    PairFixture p(size, size);
    std::string data(total, '\0');
    for (size_t i = 0; i < total; ++i) data[i] = static_cast<char>(i * 31 + i / 7);
    std::string got;
    size_t sent = 0;
    int write_waits = 0, read_waits = 0;
    std::string buf(chunk, '\0');
    while (got.size() < total) {
        while (sent < total) {
            int n = static_cast<int>(std::min(chunk, total - sent));
            int w = BIO_write_bytes(p.a, data.data() + sent, n);
            if (w < 0) {
                ASSERT_EQ(retry_bits(p.a), kRetryWrite);
                ASSERT_EQ(BIO_pair_write_guarantee(p.a), 0u);
                ++write_waits;
                break;
            }
            ASSERT_GT(w, 0);
            ASSERT_EQ(retry_bits(p.a), 0);
            sent += static_cast<size_t>(w);
        }
        ASSERT_EQ(BIO_pending_count(p.b), static_cast<int>(sent - got.size()));
        for (;;) {
            int r = BIO_read_bytes(p.b, buf.data(), static_cast<int>(chunk));
            if (r < 0) {
                ASSERT_EQ(retry_bits(p.b), kRetryRead);
                ASSERT_EQ(BIO_pair_read_request(p.a), std::min(chunk, size));
                ++read_waits;
                break;
            }
            ASSERT_GT(r, 0);
            ASSERT_EQ(retry_bits(p.b), 0);
            got.append(buf.data(), static_cast<size_t>(r));
        }
        ASSERT_EQ(BIO_pair_write_guarantee(p.a), size);
    }
    EXPECT_TRUE(got == data);
    EXPECT_GT(write_waits, 0);
    EXPECT_GT(read_waits, 0);
}

TEST(Pair, FlowControlOneByteAtATime) { transfer(1, 1, 300); }
TEST(Pair, FlowControlInLargeBlocks) { transfer(17408, 8192, 200000); }
TEST(Pair, FlowControlBlocksLargerThanTheRing) { transfer(1000, 4096, 50000); }

TEST(Pair, BufferFilterInFrontPassesTheRetryUp) {
    PairFixture p(10, 10);
    BIO* f = BIO_create(BIO_filter_buffer());
    BIO_chain_append(f, p.a);
    EXPECT_EQ(BIO_write_bytes(f, "0123456789abcdef", 16), 16);
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), -1);
    EXPECT_EQ(retry_bits(f), kRetryWrite);
    EXPECT_EQ(BIO_find_retry_bio(f, nullptr), p.a);
    char buf[16];
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 16), 10);
    EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1);
    EXPECT_EQ(BIO_read_bytes(p.b, buf, 16), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    BIO_unlink(f);
    BIO_release(f);
}

}  // namespace
}  // namespace bio_test

namespace bio_test {
namespace {

TEST(PairDuplicate, CopiedHalvesAreUnjoinedAndRefuseData) {
    PairFixture p(100, 0);
    Chain copy(BIO_duplicate_chain(p.a));
    ASSERT_TRUE(copy);
    EXPECT_EQ(BIO_is_ready(copy.get()), 0);
    EXPECT_EQ(BIO_ctrl(copy.get(), BIO_CTRL_GET_WRITE_BUF_SIZE, 0, nullptr), 100);
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(copy.get(), buf, 4), -1);  // not ready, nothing dereferenced
    EXPECT_EQ(BIO_write_bytes(copy.get(), "x", 1), -1);
    // A prefix in front keeps the duplicate command to itself.
    BIO* f = BIO_create(BIO_filter_prefix());
    BIO_chain_append(f, p.b);
    Chain both(BIO_duplicate_chain(f));
    EXPECT_TRUE(both);
    EXPECT_EQ(BIO_ctrl(p.b, BIO_CTRL_GET_WRITE_BUF_SIZE, 0, nullptr), 17408);
    BIO_unlink(f);
    BIO_release(f);
}

}  // namespace
}  // namespace bio_test
