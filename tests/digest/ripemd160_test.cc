// The RIPEMD-160 record: byte order of the output, the count, the wiped
// buffer, the block function and the slots of interface "main".
#include <gtest/gtest.h>

#include <cstring>

#include "internal/ripemd_blocks.h"
#include "support/opener.h"
#include "tests/digest/digest_table.h"
#include "varnel/ripemd.h"

namespace {

using digest_test::Bytes;
using digest_test::pattern;
using tamzel_test::to_hex;

// Drives the RIPEMD-160 calls on a caller-owned record and reads its fields between calls, so
// count, buffered length and chaining words are checked along with digests. A record goes through
// begin before it is fed, compressed or finished. Expected values are known digests, or come from
// ripemd160_blocks and the digest table run over the same bytes. The slot test repeats the begin,
// absorb, finish sequence through the library interface.
const digest_test::Algo& rmd() { return digest_test::algo("RIPEMD160"); }

TEST(Ripemd160, OutputIsLittleEndianChainingWords) {
    RIPEMD160_STATE s;
    RIPEMD160_begin(&s);
    unsigned char out[20];
    RIPEMD160_finish(out, &s);
    EXPECT_EQ(out[0], s.h[0] & 0xff);
    EXPECT_EQ(out[3], s.h[0] >> 24);
    // Nothing was absorbed, so this is the digest of the empty message.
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

TEST(Ripemd160, BitCountCarriesIntoHighWord) {
    RIPEMD160_STATE s;
    RIPEMD160_begin(&s);
    // Eight below the wrap: two bytes add 16 bits, giving 0x100000008, which splits into a high
    // word of 1 and a low word of 8.
    s.Nl = 0xFFFFFFF8u;
    RIPEMD160_absorb(&s, "ab", 2);
    EXPECT_EQ(s.Nl, 8u);
    EXPECT_EQ(s.Nh, 1u);
}

// Compress runs one block and leaves count and buffer alone; a message of
// exactly one block equals compress over it followed by a hand-built pad.
TEST(Ripemd160, CompressIsOneBlock) {
    Bytes block = pattern(64);
    RIPEMD160_STATE a, b;
    RIPEMD160_begin(&a);
    RIPEMD160_begin(&b);
    RIPEMD160_compress(&a, block.data());
    EXPECT_EQ(a.Nl, 0u);
    EXPECT_EQ(a.num, 0u);
    ripemd160_blocks(&b, block.data(), 1);
    EXPECT_EQ(memcmp(a.h, b.h, sizeof a.h), 0);

    // The message filled its block exactly, so the padding takes a block of its own.
    Bytes pad(64, 0);
    pad[0] = 0x80;
    // The count starts at byte 56; 512 is 0x0200, so its low byte there is 0 and the 2 falls at
    // 57.
    pad[57] = 0x02;  // 512 bits, little-endian
    RIPEMD160_compress(&a, pad.data());
    unsigned char out[20];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(a.h[i] >> (8 * j));
    EXPECT_EQ(to_hex(out, 20), to_hex(digest_test::digest(rmd(), block)));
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
    RIPEMD160_STATE t;
    RIPEMD160_begin(&t);
    RIPEMD160_begin(&s);
    Bytes block = pattern(64);
    tamzel_test::call_slot<void>(iface, slot::RIPEMD160_compress, &s, static_cast<const unsigned char*>(block.data()));
    RIPEMD160_compress(&t, block.data());
    EXPECT_EQ(memcmp(s.h, t.h, sizeof s.h), 0);
}

}  // namespace
