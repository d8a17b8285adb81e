// Memory BIOs (writable and read-only) and the null sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bio_fixture.h"

namespace bio_test {
namespace {

class MemKinds : public testing::TestWithParam<const BIO_meth* (*)()> {};

TEST_P(MemKinds, EmptyReadRetriesUntilTheEndValueChanges) {
    Chain b(BIO_create(GetParam()()));
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 4), -1);
    EXPECT_EQ(BIO_check_flags(b.get(), BIO_FLAGS_RETRY_MASK), BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr), 1);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 4), 0);
    EXPECT_EQ(BIO_check_flags(b.get(), BIO_FLAGS_RETRY_MASK), 0);
}

TEST_P(MemKinds, UnreadDataStaysInOrder) {
    Chain b(BIO_create(GetParam()()));
    char buf[8];
    EXPECT_EQ(BIO_write_bytes(b.get(), "abc", 3), 3);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 2), 2);
    EXPECT_EQ(BIO_write_bytes(b.get(), "d", 1), 1);
    EXPECT_EQ(BIO_pending_count(b.get()), 2);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "cd");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_EOF, 0, nullptr), 1);
}

TEST_P(MemKinds, GetsAndPuts) {
    Chain b(BIO_create(GetParam()()));
    EXPECT_EQ(BIO_puts(b.get(), "one\ntwo\nthree"), 13);
    char buf[8];
    struct {
        int size;
        int result;
        const char* text;
    } const steps[] = {{8, 4, "one\n"}, {3, 2, "tw"}, {8, 2, "o\n"}, {1, 0, ""}, {8, 5, "three"}, {8, 0, ""}};
    for (const auto& s : steps) {
        std::memset(buf, 'X', sizeof buf);
        EXPECT_EQ(BIO_gets(b.get(), buf, s.size), s.result) << s.text;
        EXPECT_STREQ(buf, s.text);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndSecure, MemKinds, testing::Values(BIO_sink_memory, BIO_sink_secure_memory));

TEST(MemBuf, ReadOnlyViewOfCallerBytes) {
    const char text[] = "hello";
    Chain b(BIO_new_mem_buf(text, -1));
    ASSERT_TRUE(b);
    char buf[8];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 5);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 0);  // end of data, not retry
    EXPECT_EQ(BIO_check_flags(b.get(), BIO_FLAGS_SHOULD_RETRY), 0);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_RESET, 0, nullptr), 1);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(BIO_write_bytes(b.get(), "x", 1), -1);
    EXPECT_EQ(BIO_puts(b.get(), "x"), -1);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(BIO_new_mem_buf(nullptr, 3), nullptr);
}

TEST(MemBuf, SeekAndTell) {
    Chain b(BIO_new_mem_buf("hello", 5));
    char buf[8];
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 2, nullptr), 2);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_TELL, 0, nullptr), 2);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "llo");
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 6, nullptr), -1);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, -1, nullptr), -1);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SEEK, 0, nullptr), 0);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 8), 5);
    char* p = nullptr;
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_INFO, 0, &p), 0);
}

TEST(MemBio, StorageHandedOutHoldsOnlyTheUnreadBytes) {
    Chain b(BIO_create(BIO_sink_memory()));
    BIO_write_bytes(b.get(), "abcdef", 6);
    char buf[4];
    BIO_read_bytes(b.get(), buf, 4);
    BUF_MEM* m = static_cast<BUF_MEM*>(BIO_ctrl_ptr_result(b.get(), BIO_CTRL_GET_BUF_MEM, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->data, m->length), "ef");
    // Handed over: the BIO no longer frees it.
    BIO_ctrl(b.get(), BIO_CTRL_SET_CLOSE, BIO_NOCLOSE, nullptr);
    b.reset();
    EXPECT_EQ(std::string(m->data, m->length), "ef");
    BUF_MEM_destroy(m);
}

TEST(MemBio, SetStorageAndResetKeepingData) {
    BUF_MEM* m = BUF_MEM_new();
    BUF_MEM_grow(m, 3);
    std::memcpy(m->data, "xyz", 3);
    Chain b(BIO_create(BIO_sink_memory()));
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_SET_BUF_MEM, BIO_CLOSE, m), 1);
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 2), 2);
    BIO_add_flags(b.get(), BIO_FLAGS_NONCLEAR_RST);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_RESET, 0, nullptr), 1);
    EXPECT_EQ(drain(b.get()), "xyz");
    BIO_remove_flags(b.get(), BIO_FLAGS_NONCLEAR_RST);
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_RESET, 0, nullptr), 1);
    EXPECT_EQ(BIO_pending_count(b.get()), 0);
    EXPECT_EQ(m->data[0], 0);  // cleared storage
}

TEST(MemBio, ManySmallWritesAndReadsKeepTheQueue) {
    Chain b(BIO_create(BIO_sink_memory()));
    std::string expect, got;
    char buf[7];
    for (int i = 0; i < 2000; ++i) {
        std::string piece(static_cast<size_t>(i % 11), static_cast<char>('a' + i % 26));
        int len = static_cast<int>(piece.size());
        if (len > 0) {
            ASSERT_EQ(BIO_write_bytes(b.get(), piece.data(), len), len);
        }
        expect += piece;
        int n = BIO_read_bytes(b.get(), buf, i % 7 + 1);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    got += drain(b.get());
    EXPECT_EQ(got, expect);
}

TEST(NullSink, SwallowsWritesAndReadsNothing) {
    Chain b(BIO_create(BIO_sink_null()));
    char buf[4];
    EXPECT_EQ(BIO_write_bytes(b.get(), "0123456789", 10), 10);
    EXPECT_EQ(BIO_puts(b.get(), "abc"), 3);
    EXPECT_EQ(BIO_read_bytes(b.get(), buf, 4), 0);
    EXPECT_EQ(BIO_gets(b.get(), buf, 4), 0);
    for (int cmd : {BIO_CTRL_RESET, BIO_CTRL_EOF, BIO_CTRL_SET, BIO_CTRL_SET_CLOSE, BIO_CTRL_FLUSH, BIO_CTRL_DUP})
        EXPECT_EQ(BIO_ctrl(b.get(), cmd, 0, nullptr), 1) << cmd;
    EXPECT_EQ(BIO_ctrl(b.get(), BIO_CTRL_PENDING, 0, nullptr), 0);
    EXPECT_EQ(BIO_sink_unavailable(), nullptr);
}

}  // namespace
}  // namespace bio_test
