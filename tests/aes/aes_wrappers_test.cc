// The exported AES wrappers, and IGE and bi-IGE against block-at-a-time
// references written from the modes' definitions.
#include <gtest/gtest.h>

#include <cstring>

#include "aes/aes_sets.h"

using namespace tamzel_test;

namespace {

// Checks the exported AES functions against published vectors, and IGE and bi-IGE against a plain
// reference built on the single-block functions. Keys expands one key into an encryption and a
// decryption schedule, and each call must be given the one its mode needs: CFB and OFB run on the
// encryption schedule, while ECB, CBC, key unwrap and IGE decryption take the other. Most modes
// write their IV or chain back, so the tests reload it before each independent run and leave it
// alone where calls should continue. The last test compares record sizes with those a C source
// reports.
struct Keys : TableKeys {
    explicit Keys(const Bytes& k = hex("000102030405060708090a0b0c0d0e0f")) : TableKeys(k) {}
};

// The step 29 is odd, so no byte value repeats within 256 bytes and swapped or repeated blocks
// show up. Seed 1 starts 1, 30, 59.
Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + seed);
    return b;
}

TEST(AesWrappers, OptionsText) { EXPECT_STREQ(AES_options_text(), "aes(partial)"); }

// The two wrappers read an odd direction value differently: 2 decrypts in AES_ecb_crypt but
// encrypts in AES_cbc_crypt.
TEST(AesWrappers, EcbAndCbcDirectionValues) {
    Keys k;
    const Bytes pt = hex("00112233445566778899aabbccddeeff");
    uint8_t ct[16], back[16];
    AES_ecb_crypt(pt.data(), ct, &k.enc, AES_ENCRYPT);
    EXPECT_EQ(to_hex(ct, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");  // FIPS 197 C.1
    AES_ecb_crypt(ct, back, &k.dec, 2);                            // anything but 1 decrypts
    EXPECT_EQ(Bytes(back, back + 16), pt);
    uint8_t iv1[16] = {}, iv2[16] = {}, a[32], b[32];
    const Bytes msg = pattern(32, 1);
    AES_cbc_crypt(msg.data(), a, 32, &k.enc, iv1, 2);  // any non-zero flag encrypts
    CRYPTO_cbc128_chain_encrypt(msg.data(), b, 32, &k.enc, iv2, tamzel::aes::kTableImpl.encrypt);
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    // The encrypting call moved iv1 on to the last ciphertext block, so decryption needs the
    // starting IV again.
    std::memset(iv1, 0, 16);
    AES_cbc_crypt(a, a, 32, &k.dec, iv1, 0);
    EXPECT_EQ(Bytes(a, a + 32), msg);
}

// SP 800-38A F.3.13 (CFB128-AES128) and F.4.1 (OFB-AES128), first blocks.
TEST(AesWrappers, CfbAndOfb) {
    Keys k(hex("2b7e151628aed2a6abf7158809cf4f3c"));
    const Bytes pt = hex("6bc1bee22e409f96e93d7e117393172a");
    uint8_t iv[16], out[16];
    // num is the position inside the current keystream block and carries over between calls, so it
    // has to be 0 when a new message starts.
    int num = 0;
    std::memcpy(iv, hex("000102030405060708090a0b0c0d0e0f").data(), 16);
    AES_cfb128_crypt(pt.data(), out, 16, &k.enc, iv, &num, 1);
    EXPECT_EQ(to_hex(out, 16), "3b3fd92eb72dad20333449f8e83cfb4a");
    // Each mode overwrites iv with its feedback, so it is loaded afresh before the next one.
    std::memcpy(iv, hex("000102030405060708090a0b0c0d0e0f").data(), 16);
    num = 0;
    AES_ofb128_crypt(pt.data(), out, 16, &k.enc, iv, &num);
    EXPECT_EQ(to_hex(out, 16), "3b3fd92eb72dad20333449f8e83cfb4a");  // the first OFB block equals CFB's
    std::memcpy(iv, hex("000102030405060708090a0b0c0d0e0f").data(), 16);
    // Two bytes are needed to see the feedback: the second depends on the first ciphertext byte
    // having been shifted into iv.
    AES_cfb8_crypt(pt.data(), out, 2, &k.enc, iv, &num, 1);
    EXPECT_EQ(to_hex(out, 2), "3b79");  // SP 800-38A F.3.7 (CFB8-AES128)
    std::memcpy(iv, hex("000102030405060708090a0b0c0d0e0f").data(), 16);
    uint8_t bits[1] = {0x6b}, obits[1] = {};
    // The length counts bits here, so 8 covers the single byte in each buffer.
    AES_cfb1_crypt(bits, obits, 8, &k.enc, iv, &num, 1);
    EXPECT_EQ(obits[0], 0x68);  // SP 800-38A F.3.1 (CFB1-AES128): 0110 1000
}

// RFC 3394 section 4.1.
TEST(AesWrappers, KeyWrap) {
    Keys k;
    const Bytes data = hex("00112233445566778899aabbccddeeff");
    uint8_t wrapped[24], back[16];
    // A null IV selects the default initial value of RFC 3394. Wrapping adds one 8-byte integrity
    // block, so 16 bytes become 24.
    ASSERT_EQ(AES_keywrap_seal(&k.enc, nullptr, wrapped, data.data(), 16), 24u);
    EXPECT_EQ(to_hex(wrapped, 24), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    ASSERT_EQ(AES_keywrap_open(&k.dec, nullptr, back, wrapped, 24), 16u);
    EXPECT_EQ(Bytes(back, back + 16), data);
}

// IGE from its definition, one block at a time.
void ige_reference(const Bytes& in, Bytes& out, const Keys& k, uint8_t chain[32], bool enc) {
    // y holds the previous ciphertext block and x the previous plaintext block, in both
    // directions. The caller's chain stores them in that order.
    uint8_t y[16], x[16];
    std::memcpy(y, chain, 16);
    std::memcpy(x, chain + 16, 16);
    // The input must be a multiple of 16 bytes, and out must be a different vector, because in[b]
    // is read again after out[b] is written.
    out.resize(in.size());
    for (size_t b = 0; b < in.size(); b += 16) {
        uint8_t t[16];
        if (enc) {
            for (int i = 0; i < 16; ++i) t[i] = in[b + i] ^ y[i];
            AES_encrypt_block(t, t, &k.enc);
            for (int i = 0; i < 16; ++i) out[b + i] = t[i] ^ x[i];
            std::memcpy(y, &out[b], 16);
            std::memcpy(x, &in[b], 16);
        } else {
            // Decryption undoes the steps in reverse, so x goes in before the block function and y
            // after it.
            for (int i = 0; i < 16; ++i) t[i] = in[b + i] ^ x[i];
            AES_decrypt_block(t, t, &k.dec);
            for (int i = 0; i < 16; ++i) out[b + i] = t[i] ^ y[i];
            std::memcpy(y, &in[b], 16);
            std::memcpy(x, &out[b], 16);
        }
    }
    // Hands the chain back, so the tests can compare it with what AES_ige_crypt leaves.
    std::memcpy(chain, y, 16);
    std::memcpy(chain + 16, x, 16);
}

TEST(AesIge, AgainstReferenceSplitAndInPlace) {
    Keys k;
    const Bytes pt = pattern(64, 3);
    const Bytes iv = pattern(32, 9);
    Bytes ref, ref_back;
    uint8_t rc[32];
    std::memcpy(rc, iv.data(), 32);
    ige_reference(pt, ref, k, rc, true);

    uint8_t c1[32], c2[32];
    std::memcpy(c1, iv.data(), 32);
    Bytes one(64);
    AES_ige_crypt(pt.data(), one.data(), 64, &k.enc, c1, AES_ENCRYPT);
    EXPECT_EQ(one, ref);
    EXPECT_EQ(std::memcmp(c1, rc, 32), 0);

    std::memcpy(c2, iv.data(), 32);
    Bytes split(64);
    AES_ige_crypt(pt.data(), split.data(), 16, &k.enc, c2, AES_ENCRYPT);
    // Uses c2 as the first call left it; only then can 16 + 48 bytes equal the single call of 64.
    AES_ige_crypt(pt.data() + 16, split.data() + 16, 48, &k.enc, c2, AES_ENCRYPT);
    EXPECT_EQ(split, ref);
    EXPECT_EQ(std::memcmp(c2, rc, 32), 0);

    // Decryption in place and out of place.
    std::memcpy(c1, iv.data(), 32);
    // Works on a copy because the reference below still needs the ciphertext in one.
    Bytes buf = one;
    AES_ige_crypt(buf.data(), buf.data(), 64, &k.dec, c1, AES_DECRYPT);
    EXPECT_EQ(buf, pt);
    std::memcpy(rc, iv.data(), 32);
    ige_reference(one, ref_back, k, rc, false);
    EXPECT_EQ(ref_back, pt);
    EXPECT_EQ(std::memcmp(c1, rc, 32), 0);
}

TEST(AesIge, BadArgumentsProcessNothing) {
    Keys k;
    uint8_t in[32] = {1}, out[32], chain[32] = {};
    std::memset(out, 0xee, sizeof(out));
    AES_ige_crypt(in, out, 17, &k.enc, chain, AES_ENCRYPT);
    AES_ige_crypt(in, out, 32, &k.enc, chain, 2);
    AES_ige_crypt(nullptr, out, 32, &k.enc, chain, AES_ENCRYPT);
    AES_ige_crypt(in, out, 32, nullptr, chain, AES_ENCRYPT);
    AES_ige_crypt(in, out, 0, nullptr, nullptr, 7);  // length 0 returns first
    AES_bi_ige_crypt(in, out, 17, &k.enc, &k.enc, chain, AES_ENCRYPT);
    // The null IV is what must stop this call, since the round-trip test below decrypts
    // successfully with a null second schedule.
    AES_bi_ige_crypt(in, out, 32, &k.enc, nullptr, nullptr, AES_ENCRYPT);
    EXPECT_EQ(out[0], 0xee);
    EXPECT_EQ(out[31], 0xee);
    EXPECT_EQ(Bytes(chain, chain + 32), Bytes(32, 0));
}

TEST(AesBiIge, TwoPassesOverTheReferenceAndRoundTrip) {
    // other is an unrelated key, there to show whether the second schedule has any effect on the
    // result.
    Keys k, other(Bytes(16, 0x77));
    const Bytes pt = pattern(80, 5), iv = pattern(64, 11);
    // First pass forwards with iv[0..32), second backwards with iv[32..64).
    Bytes first, ref(80);
    uint8_t c[32];
    std::memcpy(c, iv.data(), 32);
    ige_reference(pt, first, k, c, true);
    Bytes rev(80);
    // Reverses the order of the blocks but not the bytes inside them: of the five blocks, the one
    // at 64 moves to 0.
    for (size_t b = 0; b < 80; b += 16) std::memcpy(&rev[b], &first[80 - 16 - b], 16);
    Bytes second;
    std::memcpy(c, iv.data() + 32, 32);
    ige_reference(rev, second, k, c, true);
    // Puts the blocks back in message order, as the second pass ran from the last block to the
    // first.
    for (size_t b = 0; b < 80; b += 16) std::memcpy(&ref[b], &second[80 - 16 - b], 16);

    Bytes out(80), out2(80);
    AES_bi_ige_crypt(pt.data(), out.data(), 80, &k.enc, &k.enc, iv.data(), AES_ENCRYPT);
    EXPECT_EQ(out, ref);
    AES_bi_ige_crypt(pt.data(), out2.data(), 80, &k.enc, &other.enc, iv.data(), AES_ENCRYPT);
    EXPECT_EQ(out2, out);  // the second schedule takes no part
    Bytes back(80);
    AES_bi_ige_crypt(out.data(), back.data(), 80, &k.dec, &other.dec, iv.data(), AES_DECRYPT);
    EXPECT_EQ(back, pt);
    // In place, and with no second schedule at all. iv is const and serves each call from its
    // starting value.
    AES_bi_ige_crypt(out.data(), out.data(), 80, &k.dec, nullptr, iv.data(), AES_DECRYPT);
    EXPECT_EQ(out, pt);
}

}  // namespace

extern "C" size_t c_record_size(int which);

namespace {

// C and C++ callers share these records, so a different size would mean a different layout. The
// indexes must match the switch in c_record_size, whose default case answers for 4.
TEST(PublicHeaders, RecordsHaveTheSameSizeInC) {
    EXPECT_EQ(c_record_size(0), sizeof(AES_SCHED));
    EXPECT_EQ(c_record_size(1), sizeof(GCM128_STATE));
    EXPECT_EQ(c_record_size(2), sizeof(CCM128_STATE));
    EXPECT_EQ(c_record_size(3), sizeof(XTS128_STATE));
    EXPECT_EQ(c_record_size(4), sizeof(OCB128_STATE));
}

}  // namespace
