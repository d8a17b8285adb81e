/*
 * Checks that error records print into a memory BIO and that text held in a memory BIO can be
 * added to the newest error record. The tests fill the task's queue through record and compare the
 * bytes that contents reads back out of the BIO.
 */
#include <string>

#include "err/err_support.h"
#include "varnel/bio.h"
#include "internal/print.h"
#include "varnel/crypto.h"

using namespace err_test;

namespace {

std::string contents(BIO* b) {
    char* data = nullptr;
    long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &data);
    // A zero or negative size gives an empty string, so data is not read unless the BIO reports
    // bytes.
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

TEST_F(ErrTest, PrintingToAMemoryBio) {
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    record(ERR_LIB_BIO, 128, "file=%s", "a.pem");
    record(ERR_LIB_BIO, 125);
    BIO* b = BIO_create(BIO_sink_memory());
    ASSERT_NE(b, nullptr);
    ERR_print_to_bio(b);
    char id[16];
    BIO_format_into(id, sizeof id, "%08lX", static_cast<unsigned long>(static_cast<uint32_t>(CRYPTO_current_thread())));
    // A code is the library shifted left by 23 bits plus the reason, so 32 and 128 give 10000080.
    // A record without text still ends with its colon.
    EXPECT_EQ(contents(b), std::string(id) + ":error:10000080:BIO routines:x_function:no such file:crypto/x/x.cc:7:file=a.pem\n" +
                               id + ":error:1000007D:BIO routines:x_function:invalid argument:crypto/x/x.cc:7:\n");
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    BIO_release(b);
}

TEST_F(ErrTest, TextFromAMemoryBio) {
    record(ERR_LIB_X509, 5, "%s", "head");
    BIO* b = BIO_create(BIO_sink_memory());
    ASSERT_EQ(BIO_write_bytes(b, "more text", 9), 9);
    ERR_append_bio_text(": ", b);
    const char* data;
    ERR_peek_newest_with_data(&data, nullptr);
    EXPECT_STREQ(data, "head: more text");
    EXPECT_EQ(contents(b), std::string("more text", 10));  // a NUL was added
    BIO_release(b);
    // An empty BIO or one holding only a NUL adds nothing.
    BIO* e = BIO_create(BIO_sink_memory());
    ERR_append_bio_text(": ", e);
    BIO_write_bytes(e, "", 1);
    ERR_append_bio_text(": ", e);
    ERR_peek_newest_with_data(&data, nullptr);
    EXPECT_STREQ(data, "head: more text");
    BIO_release(e);
}

}  // namespace
