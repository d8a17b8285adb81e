// The Keccak sponge: setup and its refusals, the interleaved lane form,
// padding at the end of a block, output sizes and squeezing.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/digest/digest_table.h"

namespace {

using digest_test::algo;
using digest_test::Bytes;
using digest_test::digest;

struct SetupCase {
    size_t bits;
    bool kmac;
    int result;
    uint32_t rate, out_size;
};

// rate = (1600 - 2 * bits) / 8 in unsigned arithmetic; above 168 bytes (and
// so any size above 800 bits) is refused. A rate of no lanes or of a partial
// lane is refused as well: 800 bits would give rate 0, 130 bits rate 167.
const SetupCase kSetup[] = {
    {224, false, 1, 144, 28}, {256, false, 1, 136, 32}, {384, false, 1, 104, 48}, {512, false, 1, 72, 64},
    {128, false, 1, 168, 16}, {128, true, 1, 168, 32},  {256, true, 1, 136, 64},  {120, false, 0, 0, 0},
    {124, false, 0, 0, 0},    {1000, false, 0, 0, 0},   {801, false, 0, 0, 0},    {800, false, 0, 0, 0},
    {798, false, 0, 0, 0},    {130, false, 0, 0, 0},
};

TEST(KeccakSetup, RatesAndRefusals) {
    for (const auto& c : kSetup) {
        KECCAK_SPONGE_CTX s;
        std::memset(&s, 0x5a, sizeof s);
        KECCAK_SPONGE_CTX before = s;
        int r = c.kmac ? varl_keccak_kmac_setup(&s, 0x04, c.bits) : varl_keccak_setup(&s, 0x06, c.bits);
        EXPECT_EQ(r, c.result) << c.bits;
        if (!c.result) {
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.bits << " touched a refused state";
            continue;
        }
        EXPECT_EQ(s.rate, c.rate) << c.bits;
        EXPECT_EQ(s.out_size, c.out_size) << c.bits;
        EXPECT_EQ(s.buffered, 0u);
        EXPECT_EQ(s.pad, c.kmac ? 0x04 : 0x06);
        for (auto& lane : s.lanes) EXPECT_TRUE(lane[0] == 0 && lane[1] == 0);
    }
}

// Lanes are (odd-bit word, even-bit word); output is least significant
// byte first.
TEST(KeccakLanes, InterleavedFormOnOutput) {
    uint32_t lanes[25][2] = {};
    lanes[0][KECCAK_ODD] = 0x1;           // lane bit 1
    lanes[0][KECCAK_EVEN] = 0x80000001u;  // lane bits 0 and 62
    lanes[1][KECCAK_ODD] = 0x80000000u;   // lane bit 63
    uint8_t out[16];
    keccak_squeeze(lanes, out, sizeof out, 136);
    const uint8_t want[16] = {0x03, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(std::memcmp(out, want, 16), 0) << tamzel_test::to_hex(out, 16);
}

// A round on the all-zero state leaves only the round constant in lane 0.
TEST(KeccakLanes, RoundConstantsInterleaved) {
    const uint32_t zero[25][2] = {};
    uint32_t out[25][2];
    keccak_f1600_round(out, zero, 0);
    EXPECT_EQ(out[0][KECCAK_ODD], 0u);
    EXPECT_EQ(out[0][KECCAK_EVEN], 1u);
    keccak_f1600_round(out, zero, 1);
    EXPECT_EQ(out[0][KECCAK_ODD], 0x89u);
    EXPECT_EQ(out[0][KECCAK_EVEN], 0u);
    for (int i = 1; i < 25; ++i) EXPECT_TRUE(out[i][0] == 0 && out[i][1] == 0);
}

TEST(KeccakAbsorbBlocks, ReturnsLeftoverAndSkipsShortInput) {
    uint32_t lanes[25][2] = {};
    Bytes data(300, 0x42);
    EXPECT_EQ(keccak_absorb_blocks(lanes, data.data(), 100, 136), 100u);
    for (auto& lane : lanes) EXPECT_TRUE(lane[0] == 0 && lane[1] == 0);
    EXPECT_EQ(keccak_absorb_blocks(lanes, data.data(), 300, 136), 300u - 272u);
}

// With rate - 1 bytes buffered the pad byte and 0x80 share the last byte.
TEST(KeccakFinish, PadByteAndFinalBitShareLastByte) {
    struct Case {
        unsigned char pad;
        size_t bits;
        uint8_t last;
    };
    for (Case c : {Case{0x06, 256, 0x86}, Case{0x1f, 128, 0x9f}, Case{0x04, 512, 0x84}}) {
        KECCAK_SPONGE_CTX s;
        ASSERT_EQ(varl_keccak_setup(&s, c.pad, c.bits), 1);
        Bytes msg(s.rate - 1, 0x33);
        varl_keccak_absorb(&s, msg.data(), msg.size());
        unsigned char out[64];
        ASSERT_EQ(varl_keccak_finish(out, &s), 1);
        EXPECT_EQ(s.block[s.rate - 1], c.last);
        EXPECT_EQ(s.block[0], 0x33);
    }
}

// An output size of 0 pads nothing and leaves the state absorbing.
TEST(KeccakFinish, ZeroOutputSizeLeavesStateOpen) {
    KECCAK_SPONGE_CTX s, before;
    ASSERT_EQ(varl_keccak_setup(&s, 0x06, 256), 1);
    varl_keccak_absorb(&s, "ab", 2);
    s.out_size = 0;
    before = s;
    unsigned char out[4] = {0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(varl_keccak_finish(out, &s), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(out[0], 0xee);
    s.out_size = 32;
    varl_keccak_absorb(&s, "c", 1);
    unsigned char md[32];
    ASSERT_EQ(varl_keccak_finish(md, &s), 1);
    EXPECT_EQ(Bytes(md, md + 32), digest(algo("SHA3_256"), Bytes{'a', 'b', 'c'}));
}

// Squeezed output is a prefix of any longer output, across block ends:
// 5 bytes, one SHAKE128 block and a bit (200), and three blocks (505).
TEST(KeccakFinish, OutputSizesArePrefixes) {
    auto shake = [](uint32_t n) {
        KECCAK_SPONGE_CTX s;
        varl_keccak_setup(&s, 0x1f, 128);
        s.out_size = n;
        varl_keccak_absorb(&s, "xof", 3);
        Bytes out(n + 1, 0xee);
        varl_keccak_finish(out.data(), &s);
        EXPECT_EQ(out.back(), 0xee) << n;
        out.pop_back();
        return out;
    };
    Bytes longest = shake(505);
    for (uint32_t n : {5u, 8u, 167u, 168u, 169u, 200u, 336u, 337u}) {
        EXPECT_EQ(shake(n), Bytes(longest.begin(), longest.begin() + n)) << n;
    }
}

TEST(KeccakReset, ReturnsToEmptyMessage) {
    KECCAK_SPONGE_CTX s;
    ASSERT_EQ(varl_keccak_setup(&s, 0x06, 384), 1);
    Bytes junk(250, 0x77);
    varl_keccak_absorb(&s, junk.data(), junk.size());
    varl_keccak_reset(&s);
    EXPECT_EQ(s.rate, 104u);
    EXPECT_EQ(s.out_size, 48u);
    varl_keccak_absorb(&s, "abc", 3);
    unsigned char md[48];
    varl_keccak_finish(md, &s);
    EXPECT_EQ(Bytes(md, md + 48), digest(algo("SHA3_384"), Bytes{'a', 'b', 'c'}));
}

}  // namespace
