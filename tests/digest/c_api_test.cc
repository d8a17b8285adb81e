#include <gtest/gtest.h>

#include "support/hex.h"

extern "C" int digest_c_sha256_abc(unsigned char out[32]);
extern "C" int digest_c_md5_abc(unsigned char out[16]);

TEST(PublicHeaders, UsableFromC) {
    unsigned char sha[32], md5[16];
    ASSERT_EQ(digest_c_sha256_abc(sha), 1);
    EXPECT_EQ(tamzel_test::to_hex(sha, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(digest_c_md5_abc(md5), 1);
    EXPECT_EQ(tamzel_test::to_hex(md5, 16), "900150983cd24fb0d6963f7d28e17f72");
}
