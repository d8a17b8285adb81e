// Blowfish: the cipher author's published vectors (ECB over keys of 1 to
// 24 bytes, CBC, CFB64, OFB64) and the key-length and mode conventions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/blowfish.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

BF_SCHED schedule(const Bytes& key) {
    BF_SCHED ks;
    BF_prepare_key(&ks, static_cast<int>(key.size()), key.data());
    return ks;
}

TEST(Blowfish, AuthorEcbVectors) {
    auto cases = tamzel_test::load_vectors("Blowfish/bf-ecb.txt");
    // An empty list would let the loop below pass without checking a single vector.
    ASSERT_FALSE(cases.empty());
    for (const auto& v : cases) {
        SCOPED_TRACE(v.line);
        BF_SCHED ks = schedule(v.bytes("KEY"));
        Bytes pt = v.bytes("PLAINTEXT"), ct(8), back(8);
        BF_ecb_block(pt.data(), ct.data(), &ks, 1);
        EXPECT_EQ(to_hex(ct), to_hex(v.bytes("CIPHERTEXT")));
        BF_ecb_block(ct.data(), back.data(), &ks, 0);
        EXPECT_EQ(back, pt);
    }
}

TEST(Blowfish, AuthorChainedModeVectors) {
    for (std::string mode : {"cbc", "cfb", "ofb"}) {
        auto cases = tamzel_test::load_vectors("Blowfish/bf-" + mode + ".txt");
        ASSERT_EQ(cases.size(), 1u);
        const auto& v = cases[0];
        SCOPED_TRACE(mode);
        BF_SCHED ks = schedule(v.bytes("KEY"));
        Bytes pt = v.bytes("PLAINTEXT"), want = v.bytes("CIPHERTEXT");
        // Both directions use the same vector: 1 turns the plaintext into the ciphertext, 0 turns
        // it back.
        for (int enc : {1, 0}) {
            const Bytes& in = enc ? pt : want;
            // Taken afresh for each direction because the mode functions update the IV in place.
            Bytes out(in.size()), iv = v.bytes("IV");
            // Position within the current 8-byte keystream block, which must start at 0 along with
            // a fresh IV. OFB takes no direction flag, since XOR with the same keystream undoes
            // itself.
            int num = 0;
            if (mode == "cbc")
                BF_cbc_run(in.data(), out.data(), in.size(), &ks, iv.data(), enc);
            else if (mode == "cfb")
                BF_cfb64_run(in.data(), out.data(), in.size(), &ks, iv.data(), &num, enc);
            else
                BF_ofb64_run(in.data(), out.data(), in.size(), &ks, iv.data(), &num);
            EXPECT_EQ(to_hex(out), to_hex(enc ? want : pt));
        }
    }
}

TEST(Blowfish, KeyIsCutAt72BytesAndShortKeysRepeat) {
    Bytes long_key(80);
    // Since 7 is odd, all 80 bytes differ, so a key byte used in the wrong place would change the
    // schedule.
    for (size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<uint8_t>(i * 7 + 1);
    BF_SCHED a = schedule(Bytes(long_key.begin(), long_key.begin() + 72));
    for (size_t n : {73u, 80u}) {
        BF_SCHED b = schedule(Bytes(long_key.begin(), long_key.begin() + static_cast<long>(n)));
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << n;
    }
    // With 71 bytes the key wraps one byte early: position 71 gets the first byte, 1, in place of
    // 71 * 7 + 1 = 498, which is 242 as a byte.
    BF_SCHED c = schedule(Bytes(long_key.begin(), long_key.begin() + 71));
    EXPECT_NE(std::memcmp(&a, &c, sizeof a), 0);

    // A single byte repeated up to 72 gives the same key material as 72 equal bytes.
    BF_SCHED one = schedule(Bytes{0x5a}), many = schedule(Bytes(72, 0x5a));
    EXPECT_EQ(std::memcmp(&one, &many, sizeof one), 0);
}

TEST(Blowfish, WordFunctionsUseBigEndianHalves) {
    BF_SCHED ks = schedule(hex("0000000000000000"));
    uint32_t w[2] = {0, 0};
    BF_encrypt_words(w, &ks);
    // The first word holds the first four ciphertext bytes, 4E F9 97 45, with the highest byte
    // first.
    EXPECT_EQ(w[0], 0x4EF99745u);  // first published vector
    EXPECT_EQ(w[1], 0x6198DD78u);
    BF_decrypt_words(w, &ks);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0u);
}

TEST(Blowfish, EcbFlagAnyNonZeroEncrypts) {
    BF_SCHED ks = schedule(hex("0000000000000000"));
    Bytes in(8, 0), out(8);
    // The flag is 5 instead of 1, and the result is still the ciphertext of the zero block.
    BF_ecb_block(in.data(), out.data(), &ks, 5);
    EXPECT_EQ(to_hex(out), "4ef997456198dd78");
}

TEST(Blowfish, OptionsText) { EXPECT_STREQ(BF_options_text(), "blowfish(ptr)"); }

}  // namespace
