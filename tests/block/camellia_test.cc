// Camellia beyond the shared tables: the key schedule's layout and refusals,
// the slots and the header from C.
#include <gtest/gtest.h>

#include <cstring>

#include "support/opener.h"
#include "tests/block/block_table.h"
#include "varnel/camellia.h"

namespace {

using namespace block_test;

// Schedules a key whose length picks the size: 24 bytes mean 192 bits. A refusal is reported with
// EXPECT because ASSERT cannot be used in a function that returns a value, so the calling test
// goes on.
CAMELLIA_SCHED schedule(const Bytes& key) {
    CAMELLIA_SCHED s;
    EXPECT_EQ(Camellia_prepare_key(key.data(), static_cast<uint32_t>(key.size() * 8), &s), 0);
    return s;
}

// One 32-byte key serves all three sizes, each reading as much of it as it needs. The 128-bit run
// must come first: the larger sizes would overwrite the fill that it checks.
TEST(Camellia, RoundCountsAndWhiteningPlace) {
    CAMELLIA_SCHED s;
    Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    memset(&s, 0xAB, sizeof s);
    ASSERT_EQ(Camellia_prepare_key(key.data(), 128, &s), 0);
    // A grand round is six rounds: 18 rounds make 3, and the 24 rounds of the larger keys make 4.
    EXPECT_EQ(s.grand_rounds, 3);
    // kw1 kw2 are KL itself; a 128-bit key leaves words 52-67 as they were.
    EXPECT_EQ(s.subkeys[0], 0x00010203u);
    // Key bytes 12 to 15 read as one big-endian word.
    EXPECT_EQ(s.subkeys[3], 0x0C0D0E0Fu);
    for (int i = 52; i < 68; ++i) EXPECT_EQ(s.subkeys[i], 0xABABABABu) << i;
    ASSERT_EQ(Camellia_prepare_key(key.data(), 192, &s), 0);
    EXPECT_EQ(s.grand_rounds, 4);
    ASSERT_EQ(Camellia_prepare_key(key.data(), 256, &s), 0);
    EXPECT_EQ(s.grand_rounds, 4);
}

// A 192-bit key is the 256-bit key whose last 64 bits complement bits 128-191.
TEST(Camellia, Key192IsKey256WithComplement) {
    Bytes k192 = hex("0123456789abcdeffedcba98765432100011223344556677");
    Bytes k256 = k192;
    // Bytes 16 to 23 are 00 11 to 77, so the bytes added are ff ee to 88.
    for (int i = 16; i < 24; ++i) k256.push_back(static_cast<uint8_t>(~k192[i]));
    CAMELLIA_SCHED a = schedule(k192), b = schedule(k256);
    const Bytes pt = hex("00112233445566778899aabbccddeeff");
    unsigned char ca[16], cb[16];
    Camellia_encrypt_block(pt.data(), ca, &a);
    Camellia_encrypt_block(pt.data(), cb, &b);
    EXPECT_EQ(to_hex(ca, 16), to_hex(cb, 16));
    // Stronger than equal ciphertexts. schedule() does not fill the struct first, so this also
    // needs both sizes to write every subkey word.
    EXPECT_EQ(memcmp(a.subkeys, b.subkeys, sizeof a.subkeys), 0);
}

TEST(Camellia, PrepareKeyRejects) {
    // Long enough for the 512-bit request, so only the size can be refused.
    const Bytes key(64, 0x11);
    CAMELLIA_SCHED s, before;
    memset(&s, 0x5C, sizeof s);
    before = s;
    // 127 and 129 enclose a valid size, which rules out rounding to the nearest one.
    for (uint32_t bits : {0u, 64u, 127u, 129u, 512u}) {
        EXPECT_EQ(Camellia_prepare_key(key.data(), bits, &s), -2) << bits;
        EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
    }
    EXPECT_EQ(Camellia_prepare_key(nullptr, 128, &s), -1);
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(Camellia_prepare_key(key.data(), 128, nullptr), -1);
    // Both pointers are null and the size is bad as well: the pointer check wins, with -1 rather
    // than -2.
    EXPECT_EQ(Camellia_prepare_key(nullptr, 100, nullptr), -1);
}

TEST(Camellia, BlockSlots) {
    auto* iface = tamzel_test::main_interface();
    // The key is also the plaintext, as in RFC 3713's 128-bit example.
    Bytes key = hex("0123456789abcdeffedcba9876543210");
    CAMELLIA_SCHED s;
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::Camellia_prepare_key,
                                           static_cast<const unsigned char*>(key.data()), uint32_t{128}, &s)),
              0);
    // A refused call on the schedule just made. The blocks below come out right only if it left s
    // alone.
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::Camellia_prepare_key,
                                           static_cast<const unsigned char*>(key.data()), uint32_t{100}, &s)),
              -2);
    // The block slots take a pointer to a const schedule, so the argument is given that type.
    const CAMELLIA_SCHED* cs = &s;
    unsigned char out[16], back[16];
    tamzel_test::call_slot<void>(iface, slot::Camellia_encrypt_block, static_cast<const unsigned char*>(key.data()),
                                 out, cs);
    EXPECT_EQ(to_hex(out, 16), "67673138549669730857065648eabe43");
    tamzel_test::call_slot<void>(iface, slot::Camellia_decrypt_block, static_cast<const unsigned char*>(out), back, cs);
    EXPECT_EQ(to_hex(back, 16), to_hex(key));
    tamzel_test::call_slot<void>(iface, slot::Camellia_ecb_block, static_cast<const unsigned char*>(key.data()), out,
                                 cs, int32_t{1});
    EXPECT_EQ(to_hex(out, 16), "67673138549669730857065648eabe43");
}

}  // namespace

// C linkage, so that the name matches a definition compiled as C.
extern "C" int block_c_camellia_block(const unsigned char key[16], unsigned char block[16]);

TEST(CamelliaFromC, HeaderWorksFromC) {
    using tamzel_test::hex;
    auto key = hex("0123456789abcdeffedcba9876543210");
    // A copy, because the block is encrypted in place while the key is still being read.
    auto block = key;
    EXPECT_EQ(block_c_camellia_block(key.data(), block.data()), 1);
    EXPECT_EQ(tamzel_test::to_hex(block), "67673138549669730857065648eabe43");
}
