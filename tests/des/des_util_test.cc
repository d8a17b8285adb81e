// DES utilities: crypt(3), the checksums, string-to-key and random keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>


#include "internal/des_random.h"
#include "support/hex.h"
#include "varnel/des.h"
#include "support/failing_rand.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// The shape of the hash: the salt, then 11 characters of the crypt alphabet;
// only the first 8 password characters count, and the salt changes the result.
TEST(DesCrypt, HashShapeAndInputRules) {
    // The terminating zero belongs to what strchr searches, so a zero byte in the hash would also
    // be "found". The length check below rules that out by fixing the string at 13 characters.
    const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // 14 bytes hold two salt characters, 11 hash characters and the terminator.
    char a[14], b[14];
    ASSERT_EQ(DES_crypt_into("abcdefgh", "Az", a), a);
    EXPECT_EQ(std::strlen(a), 13u);
    EXPECT_EQ(std::strncmp(a, "Az", 2), 0);
    for (int i = 2; i < 13; ++i) EXPECT_NE(std::strchr(alphabet, a[i]), nullptr) << i;
    ASSERT_EQ(DES_crypt_into("abcdefghXYZ", "Az", b), b);
    EXPECT_STREQ(a, b);
    ASSERT_EQ(DES_crypt_into("abcdefgh", "Ay", b), b);
    // The salts differ in the text itself, so the comparison starts after them and looks at the 11
    // hash characters alone.
    EXPECT_STRNE(a + 2, b + 2);
    ASSERT_EQ(DES_crypt_into("abcdefgi", "Az", b), b);
    EXPECT_STRNE(a, b);
    EXPECT_STREQ(DES_crypt_static("abcdefgh", "Az"), a);
}

TEST(DesCrypt, RefusesBadSaltsAfterCopyingWhatItRead) {
    char out[14];
    // The filler makes the zero at out[0] below a byte that the refused call wrote, not one that
    // was there before.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(DES_crypt_into("pw", "", out), nullptr);
    EXPECT_EQ(out[0], 0);
    // The literal is split because a hex escape takes every hex digit after it: "\x80a" would read
    // as a single escape.
    EXPECT_EQ(DES_crypt_into("pw", "\x80" "a", out), nullptr);
    EXPECT_EQ(DES_crypt_into("pw", "a\xff", out), nullptr);
    // The call above refused the second salt character, yet both characters are already in the
    // output.
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], '\xff');
    EXPECT_EQ(DES_crypt_into("pw", "a", out), nullptr);
    EXPECT_EQ(DES_crypt_static("pw", "\x90z"), nullptr);
}

TEST(DesChecksum, CbcChecksumPadsTheLastBlock) {
    Bytes key = hex("0123456789abcdef"), iv = hex("1234567890abcdef");
    DES_SCHED ks;
    DES_prepare_key_unchecked(key.data(), &ks);
    const Bytes msg = hex("4e6f772069732074 68652074");  // 12 bytes
    // 12 bytes make two blocks, so cbc has 16. The run gets its own copy of the vector, since iv
    // is used again for the second checksum call.
    Bytes out(8), cbc(16), iv2 = iv;
    uint32_t r = DES_cbc_checksum(msg.data(), out.data(), msg.size(), &ks, iv.data());
    DES_cbc_run(msg.data(), cbc.data(), msg.size(), &ks, iv2.data(), 1);
    EXPECT_EQ(to_hex(out), to_hex(Bytes(cbc.begin() + 8, cbc.end())));
    // The return value is the second half of the checksum block, read with the most significant
    // byte first.
    EXPECT_EQ(r, uint32_t{out[4]} << 24 | uint32_t{out[5]} << 16 | uint32_t{out[6]} << 8 | out[7]);
    // A null output is accepted: the same value comes back and no block is stored.
    EXPECT_EQ(DES_cbc_checksum(msg.data(), nullptr, msg.size(), &ks, iv.data()), r);
}

// Expected values from the recurrence evaluated with exact integers.
TEST(DesChecksum, QuadChecksumPassesAndOutput) {
    const Bytes seed = hex("0123456789abcdef");
    const char* msg = "Hello, DES!";  // odd length: the last byte stands alone
    const auto* in = reinterpret_cast<const unsigned char*>(msg);
    // Two words for each of four passes. The function returns the first word of the last pass it
    // ran: four[0] after one pass, four[6] after four.
    const uint32_t four[8] = {0x69f7160a, 0x601fa099, 0x2ae93d4b, 0x56f490e6,
                              0x50399045, 0x48fd5e2a, 0x01e0bda1, 0x479cccf4};
    // A count of 0 runs one pass, just as 1 does.
    for (int count : {0, 1}) {
        uint32_t out[10] = {};
        EXPECT_EQ(DES_quad_checksum(in, out, 11, count, seed.data()), 0x69f7160au);
        EXPECT_EQ(out[0], four[0]);
        EXPECT_EQ(out[1], four[1]);
        EXPECT_EQ(out[2], 0u) << "one pair only";
    }
    uint32_t out[10] = {};
    EXPECT_EQ(DES_quad_checksum(in, out, 11, 10, seed.data()), 0x01e0bda1u);
    EXPECT_EQ(std::memcmp(out, four, sizeof four), 0);
    EXPECT_EQ(out[8], 0u) << "at most four passes";
    EXPECT_EQ(DES_quad_checksum(in, nullptr, 11, 4, seed.data()), 0x01e0bda1u);
}

Bytes reversed_bits(uint8_t b) {
    uint8_t r = 0;
    // Bit i moves to bit 7 - i, so 0x61 (01100001) becomes 0x86 (10000110).
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return Bytes{r};
}

// The folding written out independently, then the checksum step.
Bytes fold_and_checksum(const std::string& s, Bytes key) {
    DES_force_odd_parity(key.data());
    DES_SCHED ks;
    DES_prepare_key_unchecked(key.data(), &ks);
    // The folded key is both the cipher key and the starting vector. It is copied first because
    // the checksum writes its result over key.
    Bytes iv = key;
    DES_cbc_checksum(reinterpret_cast<const unsigned char*>(s.data()), key.data(), s.size(), &ks, iv.data());
    DES_force_odd_parity(key.data());
    return key;
}

TEST(DesStringToKey, OneKeyFoldsForwardThenBackward) {
    const std::string s = "The quick brown fox jumps";  // 25 bytes: forward, backward, forward
    Bytes key(8, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        // Forward bytes shift left by one, leaving the parity bit free. Backward bytes are
        // bit-reversed and fill from the other end: byte 8 lands in key[7], byte 15 in key[0], and
        // byte 24 in key[7] again.
        if (i % 16 < 8)
            key[i % 8] ^= static_cast<uint8_t>(c << 1);
        else
            key[7 - i % 8] ^= reversed_bits(c)[0];
    }
    Bytes got(8);
    DES_password_to_key(s.c_str(), got.data());
    EXPECT_EQ(to_hex(got), to_hex(fold_and_checksum(s, key)));
    EXPECT_EQ(DES_key_parity_ok(got.data()), 1);
}

TEST(DesStringToKey, TwoKeysSplitBySixteenAndEqualForShortStrings) {
    const std::string s = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";  // 42 bytes
    Bytes k1(8, 0), k2(8, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        // The key changes every 8 bytes and the direction every 16: bytes 0-7 go forward into k1,
        // 8-15 forward into k2, 16-23 backward into k1, 24-31 backward into k2, and the last ten
        // go forward again.
        Bytes& t = i % 16 < 8 ? k1 : k2;
        uint8_t c = static_cast<uint8_t>(s[i]);
        if (i % 32 < 16)
            t[i % 8] ^= static_cast<uint8_t>(c << 1);
        else
            t[7 - i % 8] ^= reversed_bits(c)[0];
    }
    Bytes g1(8), g2(8);
    DES_password_to_2keys(s.c_str(), g1.data(), g2.data());
    EXPECT_EQ(to_hex(g1), to_hex(fold_and_checksum(s, k1)));
    EXPECT_EQ(to_hex(g2), to_hex(fold_and_checksum(s, k2)));

    // Up to eight characters, nothing reaches the second key's share of the string, and both
    // results are the same key. The ninth character below is enough to part them.
    for (const char* shorter : {"", "a", "12345678"}) {
        DES_password_to_2keys(shorter, g1.data(), g2.data());
        EXPECT_EQ(g1, g2) << shorter;
        EXPECT_EQ(DES_key_parity_ok(g1.data()), 1);
    }
    Bytes nine1(8), nine2(8);
    DES_password_to_2keys("123456789", nine1.data(), nine2.data());
    EXPECT_NE(nine1, nine2);
}

// Random keys over scripted sources.
int g_draws = 0;
// The first two draws give a weak and a semi-weak key. The third and later ones give a usable key
// whose first and last bytes, 00 and ee, have even parity and so become 01 and ef.
int weak_then_fine(unsigned char* out, size_t n) {
    static const char* const script[] = {"0101010101010101", "FE01FE01FE01FE01", "0023456789abcdee"};
    Bytes b = hex(script[g_draws < 2 ? g_draws : 2]);
    std::memcpy(out, b.data(), n);
    ++g_draws;
    return 1;
}
int failing(unsigned char*, size_t) { return 0; }

TEST(DesRandomKey, RedrawsWeakKeysAndForcesParity) {
    g_draws = 0;
    unsigned char key[8];
    EXPECT_EQ(tamzel::des::make_random_key(&weak_then_fine, key), 1);
    EXPECT_EQ(g_draws, 3);
    EXPECT_EQ(to_hex(key, 8), "0123456789abcdef");
}

TEST(DesRandomKey, FailsWhenNoRandomBytes) {
    unsigned char key[8];
    EXPECT_EQ(tamzel::des::make_random_key(&failing, key), 0);
    // The exported entry draws from the private generator; a method that
    // answers -1 gives no key.
    ASSERT_EQ(DES_make_random_key(key), 1);
    // The drawn value is not known in advance, so the test checks what must hold for it: not weak,
    // and an odd number of set bits in each byte.
    EXPECT_EQ(DES_key_is_weak(key), 0);
    for (unsigned char b : key) EXPECT_EQ(__builtin_popcount(b) % 2, 1);
    tamzel_test::FailingRandom failing;
    EXPECT_EQ(DES_make_random_key(key), 0);
}

}  // namespace
