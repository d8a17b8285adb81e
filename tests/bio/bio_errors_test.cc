// The reasons BIO failures leave on the error queue, and extra data on BIOs.
#include <gtest/gtest.h>

#include <functional>

#include "bio_fixture.h"
#include "internal/err.h"
#include "varnel/err.h"

namespace bio_test {
namespace {

// Makes BIO_create fail with nothing else wrong, so that the reason recorded is the one for a
// refused set-up.
int refuse_create(BIO*) { return 0; }

// The run function provokes the failure and checks the direct result itself. The loop that calls
// it checks only the error queue, and prints the text in what when a check fails.
struct ErrorCase {
    const char* what;
    int reason;
    std::function<void()> run;
};

// Each case starts with an empty queue, so the newest record must come from that case. Library and
// reason are compared separately, because the general reasons such as ERR_R_PASSED_NULL_PARAMETER
// are also filed under the BIO library here.
TEST(BioErrors, FailuresRecordTheirReasons) {
    // Being static, the buffer can be used by the lambdas without a capture.
    static char buf[16];
    const ErrorCase cases[] = {
        {"write to read-only", BIO_R_WRITE_TO_READ_ONLY_BIO,
         [] {
             Chain b(BIO_new_mem_buf("ro", 2));
             EXPECT_EQ(BIO_write_bytes(b.get(), "x", 1), -1);
         }},
        {"read from NULL", ERR_R_PASSED_NULL_PARAMETER, [] { EXPECT_EQ(BIO_read_bytes(nullptr, buf, 1), -1); }},
        {"find in NULL", ERR_R_PASSED_NULL_PARAMETER, [] { EXPECT_EQ(BIO_find_type(nullptr, 1), nullptr); }},
        {"mem buf of NULL", ERR_R_PASSED_NULL_PARAMETER, [] { EXPECT_EQ(BIO_new_mem_buf(nullptr, 1), nullptr); }},
        {"no gets slot", BIO_R_UNSUPPORTED_METHOD,
         [] {
             // The pair kind has no gets operation, so the answer is -2 for a missing method,
             // although this half is not joined either.
             Chain b(BIO_create(BIO_sink_pair()));
             EXPECT_EQ(BIO_gets(b.get(), buf, 4), -2);
         }},
        {"unpaired half", BIO_R_UNINITIALIZED,
         [] {
             Chain b(BIO_create(BIO_sink_pair()));
             EXPECT_EQ(BIO_write_bytes(b.get(), "x", 1), -1);
         }},
        {"negative gets size", BIO_R_INVALID_ARGUMENT,
         [] {
             Chain b(BIO_create(BIO_sink_memory()));
             EXPECT_EQ(BIO_gets(b.get(), buf, -1), -1);
         }},
        {"get_line size 0", BIO_R_INVALID_ARGUMENT,
         [] {
             Chain b(BIO_create(BIO_sink_memory()));
             EXPECT_EQ(BIO_get_line(b.get(), buf, 0), -1);
         }},
        {"create refused", ERR_R_INIT_FAIL,
         [] {
             BIO_meth* m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x71, "refuser");
             BIO_meth_put_create(m, refuse_create);
             EXPECT_EQ(BIO_create(m), nullptr);
             BIO_meth_destroy(m);
         }},
        {"write after shutdown", BIO_R_BROKEN_PIPE,
         [] {
             BIO *a, *b;
             // A failed assertion leaves only this lambda. The checks in the loop still run
             // afterwards.
             ASSERT_EQ(BIO_new_pair(&a, 0, &b, 0), 1);
             BIO_ctrl(a, BIO_CTRL_SHUTDOWN_WR, 0, nullptr);
             EXPECT_EQ(BIO_write_bytes(a, "x", 1), -1);
             BIO_release(a);
             BIO_release(b);
         }},
        {"resize joined ring", BIO_R_IN_USE,
         [] {
             BIO *a, *b;
             ASSERT_EQ(BIO_new_pair(&a, 0, &b, 0), 1);
             // The ring size can only be chosen while a half stands alone. Once joined, the
             // command answers 0 and records the reason.
             EXPECT_EQ(BIO_ctrl(a, BIO_CTRL_SET_WRITE_BUF_SIZE, 10, nullptr), 0);
             BIO_release(a);
             BIO_release(b);
         }},
        {"ring of size 0", BIO_R_INVALID_ARGUMENT,
         [] {
             Chain a(BIO_create(BIO_sink_pair()));
             EXPECT_EQ(BIO_ctrl(a.get(), BIO_CTRL_SET_WRITE_BUF_SIZE, 0, nullptr), 0);
         }},
        {"zero-copy on unpaired half", BIO_R_UNINITIALIZED,
         [] {
             Chain a(BIO_create(BIO_sink_pair()));
             // Left unset, since the call fails and the pointer is never read.
             char* p;
             EXPECT_EQ(BIO_nread0(a.get(), &p), -2);
         }},
    };
    for (const auto& c : cases) {
        ERR_empty_queue();
        c.run();
        // Peeking leaves the record in place, so the queue is emptied again before the next case
        // and after the last one.
        uint32_t code = ERR_peek_newest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_BIO) << c.what;
        EXPECT_EQ(ERR_REASON_ID(code), c.reason) << c.what;
    }
    ERR_empty_queue();
}

// A full or empty ring is normal and must not look like a failure. With 4 bytes of room a write of
// 5 takes 4, the next write returns -1, and reads from an empty ring or memory BIO return -1 too,
// yet the queue stays empty.
TEST(BioErrors, FlowControlRecordsNothing) {
    ERR_empty_queue();
    BIO *a, *b;
    ASSERT_EQ(BIO_new_pair(&a, 4, &b, 4), 1);
    char buf[8];
    EXPECT_EQ(BIO_read_bytes(b, buf, 8), -1);
    EXPECT_EQ(BIO_write_bytes(a, "12345", 5), 4);
    EXPECT_EQ(BIO_write_bytes(a, "5", 1), -1);
    Chain m(BIO_create(BIO_sink_memory()));
    EXPECT_EQ(BIO_read_bytes(m.get(), buf, 8), -1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    BIO_release(a);
    BIO_release(b);
}

int freed_values = 0;
// Counts only values that were really set, because the function can also be called for a BIO that
// has nothing stored at this index.
void count_free(void*, void* value, CRYPTO_EX_RECORD*, int, long, void*) {
    if (value) ++freed_values;
}
// Reports success and leaves the value alone, so the duplicate ends up with the same pointer as
// the original.
int copy_value(CRYPTO_EX_RECORD*, const CRYPTO_EX_RECORD*, void**, int, long, void*) { return 1; }

// The BIO and its copy both hold the address of value, so the free callback sees it twice and the
// count is 2. Sharing one pointer works here only because count_free counts and releases nothing.
TEST(BioExtraData, ValuesAreFreedWithTheBioAndCopiedByDuplication) {
    int idx = CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_BIO, 0, nullptr, nullptr, copy_value, count_free);
    ASSERT_GE(idx, 0);
    int value = 42;
    freed_values = 0;
    {
        // Both chains must be gone before the count is checked and the index given back, hence the
        // inner scope.
        Chain b(BIO_create(BIO_sink_memory()));
        EXPECT_EQ(BIO_get_extra_data(b.get(), idx), nullptr);
        EXPECT_EQ(BIO_put_extra_data(b.get(), idx, &value), 1);
        EXPECT_EQ(BIO_get_extra_data(b.get(), idx), &value);
        Chain copy(BIO_duplicate_chain(b.get()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(BIO_get_extra_data(copy.get(), idx), &value);
    }
    EXPECT_EQ(freed_values, 2);
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_BIO, idx);
}

}  // namespace
}  // namespace bio_test
