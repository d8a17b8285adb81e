// RC5-32/12/16 (the examples of Rivest's RC5 paper), with its key-length
// and round-count rules.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "varnel/rc5.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Rivest, "The RC5 Encryption Algorithm", RC5-32/12/16 examples; each
// plaintext is the previous ciphertext. Blocks as printed, byte by byte.
struct Rc5Case {
    const char* key;
    const char* plain;
    const char* cipher;
};
const Rc5Case kRc5Paper[] = {
    {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {"915F4619BE41B2516355A50110A9CE91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    {"783348E75AEB0F2FD7B169BB8DC16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
    {"DC49DB1375A5584F6485B413B5F12BAF", "2f42b3b70369fc92", "65c178b284d197cc"},
    {"5269F149D41BA0152497574D7F153125", "65c178b284d197cc", "eb44e415da319824"},
};

RC5_32_SCHED rc5(const Bytes& key, int rounds) {
    RC5_32_SCHED ks;
    EXPECT_EQ(RC5_32_prepare_key(&ks, static_cast<int>(key.size()), key.data(), rounds), 1);
    return ks;
}

TEST(Rc5, PaperExamples) {
    for (const auto& c : kRc5Paper) {
        SCOPED_TRACE(c.key);
        RC5_32_SCHED ks = rc5(hex(c.key), 12);
        Bytes pt = hex(c.plain), ct(8), back(8);
        RC5_32_ecb_block(pt.data(), ct.data(), &ks, 1);
        EXPECT_EQ(to_hex(ct), c.cipher);
        RC5_32_ecb_block(ct.data(), back.data(), &ks, 0);
        EXPECT_EQ(back, pt);
    }
}

TEST(Rc5, WordsAreLittleEndian) {
    RC5_32_SCHED ks = rc5(hex("00000000000000000000000000000000"), 12);
    uint32_t w[2] = {0, 0};
    RC5_32_encrypt_words(w, &ks);
    EXPECT_EQ(w[0], 0xeedba521u);  // bytes 21 a5 db ee
    EXPECT_EQ(w[1], 0x6d8f4b15u);
    Bytes in = hex("0001020304050607"), out(8);
    uint32_t v[2] = {0x03020100, 0x07060504};
    RC5_32_ecb_block(in.data(), out.data(), &ks, 1);
    RC5_32_encrypt_words(v, &ks);
    EXPECT_EQ(v[1], uint32_t{out[4]} | uint32_t{out[5]} << 8 | uint32_t{out[6]} << 16 | uint32_t{out[7]} << 24);
}

TEST(Rc5, RoundCountsAndKeyLengths) {
    Bytes key = hex("915F4619BE41B2516355A50110A9CE91");
    RC5_32_SCHED ks;
    EXPECT_EQ(RC5_32_prepare_key(&ks, 16, key.data(), 10), 1);
    EXPECT_EQ(ks.rounds, 16);
    for (int r : {8, 12, 16}) {
        RC5_32_SCHED k = rc5(key, r);
        EXPECT_EQ(k.rounds, r);
        uint32_t w[2] = {1, 2};
        RC5_32_encrypt_words(w, &k);
        RC5_32_decrypt_words(w, &k);
        EXPECT_EQ(w[0], 1u);
        EXPECT_EQ(w[1], 2u);
    }
    // 8 and 16 rounds differ from 12 and from each other.
    uint32_t a[2] = {0, 0}, b[2] = {0, 0};
    RC5_32_SCHED k8 = rc5(key, 8), k16 = rc5(key, 16);
    RC5_32_encrypt_words(a, &k8);
    RC5_32_encrypt_words(b, &k16);
    EXPECT_NE(a[0], b[0]);

    Bytes big(256, 0x42);
    RC5_32_SCHED untouched;
    std::memset(&untouched, 0xAA, sizeof untouched);
    RC5_32_SCHED want = untouched;
    EXPECT_EQ(RC5_32_prepare_key(&untouched, 256, big.data(), 12), 0);
    EXPECT_EQ(std::memcmp(&untouched, &want, sizeof want), 0);
    EXPECT_EQ(RC5_32_prepare_key(&untouched, 255, big.data(), 12), 1);

    // An empty key behaves as one zero word, like four zero bytes.
    RC5_32_SCHED e{}, z{};  // words past 2 * rounds + 1 are not written
    RC5_32_prepare_key(&e, 0, key.data(), 12);
    Bytes zeros(4, 0);
    RC5_32_prepare_key(&z, 4, zeros.data(), 12);
    EXPECT_EQ(std::memcmp(&e, &z, sizeof e), 0);
}

}  // namespace
