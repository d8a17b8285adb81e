/*
 * Calls four functions that have C linkage, requires each to return 1, and compares the digest
 * left in the caller's buffer with the published value for "abc".
 */
#include <gtest/gtest.h>

#include "support/hex.h"

extern "C" int digest_c_sha256_abc(unsigned char out[32]);
extern "C" int digest_c_md5_abc(unsigned char out[16]);
extern "C" int digest_c_ripemd160_abc(unsigned char out[20]);
extern "C" int digest_c_whirlpool_abc(unsigned char out[64]);

TEST(PublicHeaders, UsableFromC) {
    unsigned char sha[32], md5[16], rmd[20], wp[64];
    ASSERT_EQ(digest_c_sha256_abc(sha), 1);
    EXPECT_EQ(tamzel_test::to_hex(sha, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(digest_c_md5_abc(md5), 1);
    EXPECT_EQ(tamzel_test::to_hex(md5, 16), "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_EQ(digest_c_ripemd160_abc(rmd), 1);
    EXPECT_EQ(tamzel_test::to_hex(rmd, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    ASSERT_EQ(digest_c_whirlpool_abc(wp), 1);
    // Compares the first 8 of the 64 bytes; the full value is in published_examples().
    EXPECT_EQ(tamzel_test::to_hex(wp, 8), "4e2448a4c6f486bb");
}
