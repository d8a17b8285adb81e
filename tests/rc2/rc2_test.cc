// RC2 (RFC 2268 section 5 test vectors), with its key-length and
// effective-bits rules.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/rc2.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// The bits value goes through unchanged, so a test can pass one outside the valid range.
RC2_SCHED rc2(const Bytes& key, int bits) {
    RC2_SCHED ks;
    RC2_prepare_key(&ks, static_cast<int>(key.size()), key.data(), bits);
    return ks;
}

TEST(Rc2, Rfc2268Vectors) {
    const auto cases = tamzel_test::load_vectors("rfc2268/rc2-ecb.txt");
    ASSERT_EQ(cases.size(), 8u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.str("KEY"));
        RC2_SCHED ks = rc2(c.bytes("KEY"), static_cast<int>(c.num("BITS")));
        Bytes pt = c.bytes("PLAINTEXT"), ct(8), back(8);
        RC2_ecb_block(pt.data(), ct.data(), &ks, 1);
        EXPECT_EQ(to_hex(ct), c.str("CIPHERTEXT"));
        RC2_ecb_block(ct.data(), back.data(), &ks, 0);
        EXPECT_EQ(back, pt);
        // The schedule keeps 16-bit words in 32-bit slots, so the upper half of each must stay
        // zero.
        for (uint32_t k : ks.K) EXPECT_EQ(k >> 16, 0u);
    }
}

TEST(Rc2, OutOfRangeEffectiveBitsMean1024AndKeysStopAt128) {
    Bytes key = hex("88bca90e90875a7f0f79c384627bafb2");
    RC2_SCHED full = rc2(key, 1024);
    // 0 and -5 lie below the range and 1025 is the first value above it; each must give the same
    // schedule as 1024.
    for (int bits : {0, -5, 1025, 2000}) {
        RC2_SCHED ks = rc2(key, bits);
        EXPECT_EQ(std::memcmp(&ks, &full, sizeof ks), 0) << bits;
    }
    Bytes long_key(200);
    // Steps of 3 modulo 256 give 200 different byte values, so the bytes past 128 are not copies
    // of earlier ones.
    for (size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<uint8_t>(3 * i + 11);
    RC2_SCHED a = rc2(long_key, 1024), b = rc2(Bytes(long_key.begin(), long_key.begin() + 128), 1024);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Rc2, WordsAreLittleEndian) {
    RC2_SCHED ks = rc2(hex("88"), 64);
    Bytes in = hex("0001020304050607"), out(8);
    // Bytes 00 01 02 03 load as 0x03020100, lowest byte first; the word call must then agree with
    // the byte call on the same block.
    uint32_t w[2] = {0x03020100, 0x07060504};
    RC2_encrypt_words(w, &ks);
    RC2_ecb_block(in.data(), out.data(), &ks, 1);
    EXPECT_EQ(w[0], uint32_t{out[0]} | uint32_t{out[1]} << 8 | uint32_t{out[2]} << 16 | uint32_t{out[3]} << 24);
    RC2_decrypt_words(w, &ks);
    EXPECT_EQ(w[0], 0x03020100u);
    EXPECT_EQ(w[1], 0x07060504u);
}

}  // namespace
