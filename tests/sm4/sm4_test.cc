#include <gtest/gtest.h>

#include <cstring>

#include "support/block_check.h"
#include "internal/sm4.h"
#include "support/vectors.h"

namespace {

using namespace misc_ciphers;

// The SM4 draft's ECB examples (A.1 from GB/T 32907-2016, A.2.1 over two
// blocks), block by block.
TEST(Sm4, DraftEcbExamples) {
    auto cases = tamzel_test::load_vectors("SM4/draft-ribose-cfrg-sm4-10-ecb.txt");
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SM4_SCHED s;
        EXPECT_EQ(sm4_prepare_key(c.bytes("KEY").data(), &s), 1);
        Bytes pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT");
        ASSERT_EQ(pt.size() % 16, 0u);
        for (size_t at = 0; at < pt.size(); at += 16)
            check_block(
                Bytes(pt.begin() + at, pt.begin() + at + 16), Bytes(ct.begin() + at, ct.begin() + at + 16),
                [&](const unsigned char* i, unsigned char* o) { sm4_encrypt_block(i, o, &s); },
                [&](const unsigned char* i, unsigned char* o) { sm4_decrypt_block(i, o, &s); });
    }
}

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
