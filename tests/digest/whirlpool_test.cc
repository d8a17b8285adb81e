// Whirlpool over bit strings: the padding rule as a model, bit selection
// and block boundaries of the bit absorb, the 256-bit count, the wiped
// state, the slots of interface "main".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/whrlpool_blocks.h"
#include "support/opener.h"
#include "tests/digest/digest_table.h"
#include "varnel/whrlpool.h"

namespace {

using digest_test::Bytes;
using digest_test::pattern;
using tamzel_test::to_hex;

// The published value of "abc".
std::string abc_md() {
    for (const auto& e : digest_test::published_examples())
        if (std::string(e.algo) == "WHIRLPOOL" && e.msg == "abc") return e.md;
    return {};
}

// A bit string, one bool per bit.
using Bits = std::vector<bool>;

Bits bits_of(const Bytes& b, size_t n) {
    Bits out;
    for (size_t i = 0; i < n; ++i) out.push_back((b[i / 8] >> (7 - i % 8)) & 1);
    return out;
}

// Bits [from, from + n) in the right-aligned input form of absorb_bits.
Bytes right_aligned(const Bits& bits, size_t from, size_t n) {
    Bytes out((n + 7) / 8, 0);
    size_t lead = (8 - n % 8) % 8;  // unused high bits of the first byte
    for (size_t i = 0; i < n; ++i)
        if (bits[from + i]) out[(lead + i) / 8] |= static_cast<uint8_t>(0x80 >> ((lead + i) % 8));
    return out;
}

// The digest built from the padding rule alone: a 1 bit, zeros up to 256
// bits short of a block, the 256-bit length; then the block function.
Bytes model(const Bits& msg) {
    Bits p = msg;
    p.push_back(true);
    while (p.size() % 512 != 256) p.push_back(false);
    for (int i = 255; i >= 0; --i) p.push_back(i < 64 && ((uint64_t(msg.size()) >> i) & 1));
    Bytes blocks(p.size() / 8, 0);
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i]) blocks[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    whirlpool_blocks(&s, blocks.data(), blocks.size() / 64);
    return Bytes(s.h, s.h + 64);
}

Bytes absorb_in_bit_pieces(const Bits& msg, const std::vector<size_t>& pieces) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    size_t at = 0, k = 0;
    while (at < msg.size()) {
        size_t n = std::min(pieces[k++ % pieces.size()], msg.size() - at);
        Bytes in = right_aligned(msg, at, n);
        WHIRLPOOL_absorb_bits(&s, in.data(), n);
        at += n;
    }
    Bytes out(64);
    WHIRLPOOL_finish(out.data(), &s);
    return out;
}

// The model gives the published values: the bit-string checks below rest on it.
TEST(Whirlpool, ByteStringsMatchPaddingModel) {
    int rows = 0;
    for (const auto& e : digest_test::published_examples()) {
        if (std::string(e.algo) != "WHIRLPOOL") continue;
        ++rows;
        EXPECT_EQ(to_hex(model(bits_of(digest_test::text(e.msg), 8 * e.msg.size()))), e.md) << e.msg;
    }
    EXPECT_EQ(rows, 8);
}

// Bit lengths on both sides of the 256-bit limit of the final block and of
// the block size, absorbed in pieces of odd bit lengths.
TEST(Whirlpool, BitStringsMatchPaddingModel) {
    Bytes src = pattern(200);
    for (size_t n : {1u, 3u, 7u, 12u, 255u, 256u, 257u, 511u, 512u, 513u, 767u, 768u, 1021u, 1536u}) {
        Bits msg = bits_of(src, n);
        Bytes want = model(msg);
        for (std::vector<size_t> split : {std::vector<size_t>{n}, {1}, {3, 5}, {7, 9, 500}, {510, 5}, {8}, {13}})
            EXPECT_EQ(to_hex(absorb_in_bit_pieces(msg, split)), to_hex(want)) << n << " bits";
    }
}

TEST(Whirlpool, InputBitSelection) {
    // 8 bits of one byte are that byte.
    const unsigned char b = 0xA7;
    WHIRLPOOL_STATE s, t;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_begin(&t);
    WHIRLPOOL_absorb_bits(&s, &b, 8);
    WHIRLPOOL_absorb(&t, &b, 1);
    EXPECT_EQ(memcmp(&s, &t, sizeof s), 0);

    // 3 bits take the 3 low bits: 0xFD and 0x05 give the string 101.
    unsigned char x = 0xFD, y = 0x05;
    Bytes dx(64), dy(64);
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb_bits(&s, &x, 3);
    EXPECT_EQ(s.data[0], 0xA0);
    WHIRLPOOL_finish(dx.data(), &s);
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb_bits(&s, &y, 3);
    WHIRLPOOL_finish(dy.data(), &s);
    EXPECT_EQ(dx, dy);
    EXPECT_EQ(dx, model({true, false, true}));

    // 12 bits from two bytes: the 4 low bits of the first, then the second.
    const unsigned char two[2] = {0xA5, 0x3C};
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb_bits(&s, two, 12);
    EXPECT_EQ(s.bitoff, 12u);
    EXPECT_EQ(s.data[0], 0x53);
    EXPECT_EQ(s.data[1], 0xC0);
}

TEST(Whirlpool, BlockBoundaryInBitAbsorb) {
    Bytes src = pattern(64);
    Bits msg = bits_of(src, 512);
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    Bytes a = right_aligned(msg, 0, 509), b = right_aligned(msg, 509, 3);
    WHIRLPOOL_absorb_bits(&s, a.data(), 509);
    EXPECT_EQ(s.bitoff, 509u);
    WHIRLPOOL_absorb_bits(&s, b.data(), 3);
    EXPECT_EQ(s.bitoff, 0u);  // processed at once
    WHIRLPOOL_STATE t;
    WHIRLPOOL_begin(&t);
    whirlpool_blocks(&t, src.data(), 1);
    EXPECT_EQ(memcmp(s.h, t.h, 64), 0);

    // 510 buffered bits and 5 more: the block goes, 3 bits stay.
    WHIRLPOOL_begin(&s);
    Bytes c = right_aligned(msg, 0, 510);
    WHIRLPOOL_absorb_bits(&s, c.data(), 510);
    const unsigned char five = 0x1F;
    WHIRLPOOL_absorb_bits(&s, &five, 5);
    EXPECT_EQ(s.bitoff, 3u);
    EXPECT_EQ(s.data[0], 0xE0);
    EXPECT_EQ(s.bitlen[0], 515u);
}

TEST(Whirlpool, CountCarriesThroughWords) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    s.bitlen[0] = 0xFFFFFFFFu;
    s.bitlen[1] = 0xFFFFFFFFu;
    WHIRLPOOL_absorb(&s, "ab", 2);
    EXPECT_EQ(s.bitlen[0], 15u);
    EXPECT_EQ(s.bitlen[1], 0u);
    EXPECT_EQ(s.bitlen[2], 1u);
}

TEST(Whirlpool, FinishWithoutOutput) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb(&s, "abc", 3);
    EXPECT_EQ(WHIRLPOOL_finish(nullptr, &s), 0);
    // The last block was processed: the chaining value is the digest.
    EXPECT_EQ(to_hex(s.h, 64), abc_md());
}

TEST(Whirlpool, FinishWipesState) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb(&s, "abc", 3);
    unsigned char out[64];
    EXPECT_EQ(WHIRLPOOL_finish(out, &s), 1);
    const auto* p = reinterpret_cast<const unsigned char*>(&s);
    for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(Whirlpool, Slots) {
    auto* iface = tamzel_test::main_interface();
    WHIRLPOOL_STATE s;
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::WHIRLPOOL_begin, &s)), 1);
    EXPECT_EQ(
        (tamzel_test::call_slot<int>(iface, slot::WHIRLPOOL_absorb, &s, static_cast<const void*>("ab"), size_t{2})), 1);
    const unsigned char c = 'c';
    tamzel_test::call_slot<void>(iface, slot::WHIRLPOOL_absorb_bits, &s, static_cast<const void*>(&c), size_t{8});
    unsigned char out[64];
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::WHIRLPOOL_finish, out, &s)), 1);
    EXPECT_EQ(to_hex(out, 64), abc_md());
}

}  // namespace
