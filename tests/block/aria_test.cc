// ARIA beyond the shared tables: round counts, long chains through both
// schedules, the schedules' refusals and what a bad schedule leaves.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/aria.h"
#include "tests/block/block_table.h"

namespace {

using namespace block_test;

// The keys of RFC 5794, appendix A (its vectors run in the shared table).
struct Example {
    const char* key;
};
// The keys stand in order of size: 16, 24 and 32 bytes. BadScheduleLeavesOutput relies on entry 0
// being the 128-bit one.
const Example kRfc5794[] = {
    {"000102030405060708090a0b0c0d0e0f"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
};

// Each key size's schedules take its round count (RFC 5794, 2.2: 12, 14
// and 16 rounds).
TEST(Aria, RoundCountsFollowTheKeySize) {
    for (const auto& e : kRfc5794) {
        SCOPED_TRACE(e.key);
        Bytes key = hex(e.key);
        int32_t bits = static_cast<int32_t>(key.size() * 8);
        ARIA_SCHED enc, dec;
        ASSERT_EQ(aria_prepare_encrypt_schedule(key.data(), bits, &enc), 0);
        ASSERT_EQ(aria_prepare_decrypt_schedule(key.data(), bits, &dec), 0);
        // 128 bits give (128 + 256) / 32 = 12, 192 give 14 and 256 give 16.
        EXPECT_EQ(enc.rounds, (bits + 256) / 32);
        EXPECT_EQ(dec.rounds, enc.rounds);
    }
}

// Many blocks through both schedules of each key size come back.
TEST(Aria, RoundTripChain) {
    for (const auto& e : kRfc5794) {
        Bytes key = hex(e.key);
        int32_t bits = static_cast<int32_t>(key.size() * 8);
        ARIA_SCHED enc, dec;
        aria_prepare_encrypt_schedule(key.data(), bits, &enc);
        aria_prepare_decrypt_schedule(key.data(), bits, &dec);
        // The chain starts from a zero block and is encrypted in place, each result being the next
        // input.
        unsigned char block[16] = {};
        unsigned char chain[100][16];
        for (auto& c : chain) {
            aria_process_block(block, block, &enc);
            memcpy(c, block, 16);
        }
        // Walks the chain backwards, so the first mismatch names the step that failed. After the
        // last decryption the zero block must be back.
        for (int i = 99; i >= 0; --i) {
            EXPECT_EQ(memcmp(block, chain[i], 16), 0) << i;
            aria_process_block(block, block, &dec);
        }
        for (unsigned char v : block) EXPECT_EQ(v, 0);
    }
}

// A size other than 128, 192 or 256 gives -2 and a null pointer gives -1, from both schedules.
TEST(Aria, ScheduleRejects) {
    // 64 bytes, so that even the 512-bit request is backed by real key data and only its size can
    // be the reason for the refusal.
    const Bytes key(64, 0x33);
    ARIA_SCHED s, before;
    memset(&s, 0x77, sizeof s);
    before = s;
    for (int32_t bits : {0, 64, 127, 512, -128}) {
        EXPECT_EQ(aria_prepare_encrypt_schedule(key.data(), bits, &s), -2) << bits;
        EXPECT_EQ(aria_prepare_decrypt_schedule(key.data(), bits, &s), -2) << bits;
    }
    EXPECT_EQ(aria_prepare_encrypt_schedule(nullptr, 128, &s), -1);
    EXPECT_EQ(aria_prepare_decrypt_schedule(nullptr, 128, &s), -1);
    EXPECT_EQ(aria_prepare_encrypt_schedule(key.data(), 128, nullptr), -1);
    // One comparison at the end covers all the refused calls above, since they share s.
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0);
}

// Round keys past the last one used are left as they were.
TEST(Aria, ScheduleWritesOnlyUsedEntries) {
    const Bytes key(32, 0x5A);
    for (int32_t bits : {128, 192, 256}) {
        for (bool decrypt : {false, true}) {
            ARIA_SCHED s;
            // The fill makes each 32-bit word 0xC3C3C3C3, so a word nobody wrote can be told
            // apart.
            memset(&s, 0xC3, sizeof s);
            int r = decrypt ? aria_prepare_decrypt_schedule(key.data(), bits, &s)
                            : aria_prepare_encrypt_schedule(key.data(), bits, &s);
            ASSERT_EQ(r, 0);
            // A schedule uses entries 0 to rounds. With 12 rounds entries 13 to 16 are checked;
            // with 16 rounds the loop has nothing left to check.
            for (int e = s.rounds + 1; e < 17; ++e)
                for (uint32_t w : s.round_key[e]) EXPECT_EQ(w, 0xC3C3C3C3u) << bits << " entry " << e;
        }
    }
}

// The block function returns no status, so an untouched output is the only sign of a refusal.
TEST(Aria, BadScheduleLeavesOutput) {
    Bytes key = hex(kRfc5794[0].key);
    ARIA_SCHED s;
    aria_prepare_encrypt_schedule(key.data(), 128, &s);
    const unsigned char in[16] = {1, 2, 3};
    // 13 lies between two valid counts, 10 and 18 are the even numbers just outside the range.
    for (int32_t rounds : {13, 0, 10, 18}) {
        s.rounds = rounds;
        unsigned char out[16];
        memset(out, 0xEE, 16);
        aria_process_block(in, out, &s);
        for (unsigned char v : out) EXPECT_EQ(v, 0xEE) << rounds;
    }
    // Back to the valid count for this key, so that the null pointer is the only fault in each
    // call below.
    s.rounds = 12;
    unsigned char out[16];
    memset(out, 0xEE, 16);
    aria_process_block(nullptr, out, &s);
    aria_process_block(in, out, nullptr);
    // With no output to compare, this call only has to return.
    aria_process_block(in, nullptr, &s);
    for (unsigned char v : out) EXPECT_EQ(v, 0xEE);
}

}  // namespace
