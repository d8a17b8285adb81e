/*
 * Checks the printing of big numbers and of the temporary pool by writing into a memory BIO and
 * reading the bytes back. The hexadecimal cases go through one helper that parses, prints and
 * returns a string, while the pool case tests just the shape of the dump. In both, the bytes are
 * copied out before the BIO is released, since they are still its storage.
 */
#include <gtest/gtest.h>

#include <string>

#include "varnel/bio.h"
#include "varnel/bn.h"

namespace {

std::string hex_of(const char* value) {
    BIGNUM* n = nullptr;
    BN_from_text(&n, value);
    BIO* mem = BIO_create(BIO_sink_memory());
    std::string out;
    if (BN_write_hex(mem, n) == 1) {
        char* data = nullptr;
        long len = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &data);
        out.assign(data, static_cast<size_t>(len));
    } else {
        out = "fail";
    }
    BIO_release(mem);
    BN_destroy(n);
    return out;
}

TEST(BnPrint, HexDigitsWithoutPadding) {
    EXPECT_EQ(hex_of("256"), "100");
    EXPECT_EQ(hex_of("0"), "0");
    EXPECT_EQ(hex_of("15"), "F");
    EXPECT_EQ(hex_of("-255"), "-FF");
    // Spans three 32-bit limbs: 123, 456789ABC cut to 456789AB, and CDEF0123.
    EXPECT_EQ(hex_of("0x123456789abcdef0123"), "123456789ABCDEF0123");
}

TEST(BnPrint, PoolDumpMarksOpenFrames) {
    BN_CTX* ctx = BN_CTX_create();
    BN_CTX_start(ctx);
    BN_CTX_get(ctx);
    BN_CTX_start(ctx);
    BN_CTX_get(ctx);
    BIO* mem = BIO_create(BIO_sink_memory());
    BN_CTX_debug_dump(mem, "pool", ctx);
    char* data = nullptr;
    long len = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &data);
    std::string text(data, static_cast<size_t>(len));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("pool\n  (", 0), 0u);
    EXPECT_NE(text.find("^^^ "), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    BIO_release(mem);
    BN_CTX_close_frame(ctx);
    BN_CTX_close_frame(ctx);
    BN_CTX_destroy(ctx);
}

}  // namespace
