// SM4 beyond the shared tables: the worked example's round keys and the
// million encryptions.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/sm4.h"
#include "tests/block/block_table.h"

namespace {

using namespace block_test;

// GB/T 32907-2016 example 1 round keys rk0 and rk31.
TEST(Sm4, RoundKeysOfWorkedExample) {
    SM4_SCHED s;
    sm4_prepare_key(hex("0123456789abcdeffedcba9876543210").data(), &s);
    EXPECT_EQ(s.rk[0], 0xF12186F9u);
    EXPECT_EQ(s.rk[31], 0x9124A012u);
}

// GB/T 32907-2016 example 2: the block encrypted one million times with
// the key equal to the first plaintext.
TEST(Sm4, MillionEncryptions) {
    Bytes key = hex("0123456789abcdeffedcba9876543210");
    SM4_SCHED s;
    sm4_prepare_key(key.data(), &s);
    unsigned char b[16];
    memcpy(b, key.data(), 16);
    for (int i = 0; i < 1000000; ++i) sm4_encrypt_block(b, b, &s);
    EXPECT_EQ(to_hex(b, 16), "595298c7c6fd271f0402f804c33d3f66");
    for (int i = 0; i < 1000000; ++i) sm4_decrypt_block(b, b, &s);
    EXPECT_EQ(to_hex(b, 16), to_hex(key));
}

}  // namespace
