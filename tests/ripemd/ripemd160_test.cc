/*
 * Checks RIPEMD-160 against published digests and then against itself: the same message whole, in
 * pieces, from unaligned memory and block by block must give one result. Most tests drive begin,
 * absorb and finish in that order on a caller-owned state, and some look into its fields to pin
 * down the bit count, the buffer and the chaining words. The last tests reach the same functions
 * through the interface's slots and from C, where the known digest of "abc" shows that the right
 * function was called.
 */
#include <gtest/gtest.h>

#include <string>

#include "internal/ripemd_blocks.h"
#include "support/digest_check.h"
#include "support/opener.h"
#include "support/vectors.h"
#include "varnel/ripemd.h"

namespace {

using misc_digests::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

constexpr misc_digests::Digest<RIPEMD160_STATE, 20> kRmd{RIPEMD160_begin, RIPEMD160_absorb, RIPEMD160_finish};


// The designers' list of RIPEMD-160 test values.
TEST(Ripemd160, DesignersVectors) {
    auto cases = tamzel_test::load_vectors("ripemd160/ripevectors.txt");
    ASSERT_EQ(cases.size(), 8u);
    for (const auto& c : cases) {
        Bytes msg = c.bytes("Msg");
        // Len counts bits, so it is divided by 8. Cutting the message to it makes the message
        // empty when Len is 0, whatever bytes Msg decoded to.
        msg.resize(static_cast<size_t>(c.num("Len")) / 8);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(to_hex(kRmd.run(msg)), c.str("MD"));
        EXPECT_EQ(to_hex(kRmd.run(msg, {1})), c.str("MD"));
        EXPECT_EQ(to_hex(kRmd.run(msg, {7, 64, 3})), c.str("MD"));
        unsigned char out[20];
        EXPECT_EQ(RIPEMD160_oneshot(msg.data(), msg.size(), out), out);
        EXPECT_EQ(to_hex(out, 20), c.str("MD"));
    }
}

TEST(Ripemd160, OneMillionA) {
    Bytes chunk(1000, 'a');
    RIPEMD160_STATE s;
    RIPEMD160_begin(&s);
    // 1000 bytes are 15 blocks and 40 bytes over, so the calls keep starting at different fill
    // levels of the buffer.
    for (int i = 0; i < 1000; ++i) RIPEMD160_absorb(&s, chunk.data(), chunk.size());
    unsigned char out[20];
    EXPECT_EQ(RIPEMD160_finish(out, &s), 1);
    EXPECT_EQ(to_hex(out, 20), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

// Lengths around the final block's 56-byte limit and the block size, split
// on both sides of each boundary, give the one-piece digest.
TEST(Ripemd160, PiecesMatchOnePiece) {
    // The padding needs one marker byte and 8 length bytes: 55 + 9 is 64 and fits one block, while
    // 56 spills into a second. 119 and 120 are the same pair one block later.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        Bytes msg = misc_digests::pattern(n);
        Bytes whole = kRmd.run(msg);
        for (std::vector<size_t> split : {std::vector<size_t>{1}, {5, 59}, {63, 1}, {64}, {65}, {13}})
            EXPECT_EQ(kRmd.run(msg, split), whole) << n;
    }
}

TEST(Ripemd160, OutputIsLittleEndianChainingWords) {
    RIPEMD160_STATE s;
    RIPEMD160_begin(&s);
    unsigned char out[20];
    RIPEMD160_finish(out, &s);
    // This relies on finish leaving the final chaining words in s.h; only the data buffer is
    // wiped.
    EXPECT_EQ(out[0], s.h[0] & 0xff);
    EXPECT_EQ(out[3], s.h[0] >> 24);
    EXPECT_EQ(to_hex(out, 20), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
}

TEST(Ripemd160, FinishWipesBuffer) {
    RIPEMD160_STATE s;
    RIPEMD160_begin(&s);
    RIPEMD160_absorb(&s, "abcdefghij", 10);
    EXPECT_EQ(s.num, 10u);
    EXPECT_EQ(s.Nl, 80u);
    unsigned char out[20];
    RIPEMD160_finish(out, &s);
    EXPECT_EQ(s.num, 0u);
    for (unsigned char b : s.data) EXPECT_EQ(b, 0);
}

TEST(Ripemd160, EmptyAbsorbChangesNothing) {
    RIPEMD160_STATE a, b;
    RIPEMD160_begin(&a);
    RIPEMD160_absorb(&a, "xyz", 3);
    b = a;
    EXPECT_EQ(RIPEMD160_absorb(&a, nullptr, 0), 1);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

TEST(Ripemd160, BitCountCarriesIntoHighWord) {
    RIPEMD160_STATE s;
    RIPEMD160_begin(&s);
    // The count is in bits: 0xFFFFFFF8 plus 16 for two bytes is 0x100000008, which leaves 8 in the
    // low word and carries 1 into the high one.
    s.Nl = 0xFFFFFFF8u;
    RIPEMD160_absorb(&s, "ab", 2);
    EXPECT_EQ(s.Nl, 8u);
    EXPECT_EQ(s.Nh, 1u);
}

// Compress runs one block and leaves count and buffer alone; a message of
// exactly one block equals compress over it followed by a hand-built pad.
TEST(Ripemd160, CompressIsOneBlock) {
    Bytes block = misc_digests::pattern(64);
    RIPEMD160_STATE a, b;
    RIPEMD160_begin(&a);
    RIPEMD160_begin(&b);
    RIPEMD160_compress(&a, block.data());
    EXPECT_EQ(a.Nl, 0u);
    EXPECT_EQ(a.num, 0u);
    ripemd160_blocks(&b, block.data(), 1);
    EXPECT_EQ(memcmp(a.h, b.h, sizeof a.h), 0);

    Bytes pad(64, 0);
    // The marker 0x80 follows the message directly. The bit length fills bytes 56 to 63; 512 is
    // 0x200, so byte 56 stays 0 and byte 57 holds 2.
    pad[0] = 0x80;
    pad[57] = 0x02;  // 512 bits, little-endian
    RIPEMD160_compress(&a, pad.data());
    unsigned char out[20];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(a.h[i] >> (8 * j));
    EXPECT_EQ(to_hex(out, 20), to_hex(kRmd.run(block)));
}

// Whole blocks straight from unaligned caller data.
TEST(Ripemd160, UnalignedInput) {
    Bytes buf(1 + 192);
    Bytes msg = misc_digests::pattern(192);
    // The message starts one byte into the buffer, and its 192 bytes are exactly three blocks.
    memcpy(buf.data() + 1, msg.data(), msg.size());
    unsigned char out[20];
    RIPEMD160_oneshot(buf.data() + 1, msg.size(), out);
    EXPECT_EQ(to_hex(out, 20), to_hex(kRmd.run(msg)));
}

TEST(Ripemd160, OneshotWithoutOutputUsesFixedBuffer) {
    unsigned char* a = RIPEMD160_oneshot(reinterpret_cast<const unsigned char*>("abc"), 3, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(to_hex(a, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    // Both calls return the same buffer, so the digest of "abc" had to be compared before this
    // one.
    EXPECT_EQ(RIPEMD160_oneshot(reinterpret_cast<const unsigned char*>("a"), 1, nullptr), a);
}

TEST(Ripemd160, Slots) {
    auto* iface = tamzel_test::main_interface();
    RIPEMD160_STATE s;
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::RIPEMD160_begin, &s)), 1);
    EXPECT_EQ(
        (tamzel_test::call_slot<int>(iface, slot::RIPEMD160_absorb, &s, static_cast<const void*>("abc"), size_t{3})),
        1);
    unsigned char out[20];
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::RIPEMD160_finish, out, &s)), 1);
    EXPECT_EQ(to_hex(out, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    unsigned char* p = tamzel_test::call_slot<unsigned char*>(iface, slot::RIPEMD160_oneshot,
                                                              reinterpret_cast<const unsigned char*>("abc"), size_t{3},
                                                              static_cast<unsigned char*>(nullptr));
    EXPECT_EQ(to_hex(p, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    RIPEMD160_STATE t;
    RIPEMD160_begin(&t);
    RIPEMD160_begin(&s);
    Bytes block = misc_digests::pattern(64);
    // This slot returns nothing, so its effect is judged by comparing the chaining words with
    // those of a direct call.
    tamzel_test::call_slot<void>(iface, slot::RIPEMD160_compress, &s, static_cast<const unsigned char*>(block.data()));
    RIPEMD160_compress(&t, block.data());
    EXPECT_EQ(memcmp(s.h, t.h, sizeof s.h), 0);
}

}  // namespace

// No header is shared with the C file, so this declaration must be kept in step with the
// definition by hand; the linker does not compare parameter types.
extern "C" int misc_c_ripemd160_abc(unsigned char out[20]);

TEST(Ripemd160FromC, HeaderWorksFromC) {
    unsigned char r[20];
    EXPECT_EQ(misc_c_ripemd160_abc(r), 1);
    EXPECT_EQ(tamzel_test::to_hex(r, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}
