/*
 * Checks the Whirlpool digest against published vectors and against a slow model that builds the
 * padding bit by bit and calls the block function directly. The vectors first confirm the model,
 * which then supplies the expected digests for bit lengths that the vectors do not cover. Other
 * tests look into the state itself: the bit offset, the buffered bytes, the wide length counter
 * and what finishing leaves behind. The last ones reach the same functions through the interface
 * slots and from a C caller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/whrlpool_blocks.h"
#include "support/digest_check.h"
#include "support/opener.h"
#include "varnel/whrlpool.h"

namespace {

using misc_digests::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Ties the three calls to the state type and the digest size of 64 bytes. Its run() takes the
// message and, optionally, the piece sizes to absorb it in.
constexpr misc_digests::Digest<WHIRLPOOL_STATE, 64> kWp{WHIRLPOOL_begin, WHIRLPOOL_absorb, WHIRLPOOL_finish};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ISO/IEC 10118-3 test vectors, as published by the designers.
struct Kat {
    std::string msg;
    const char* md;
};
const Kat kIso[] = {
    {"", "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757ea8964e59b63d93708b138cc42a66eb3"},
    {"a", "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42d11bc645413aeff63a42391a39145a591a92200d560195e53b478584fdae231a"},
    {"abc", "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
    {"message digest", "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b8421557659ef55c106b4b52ac5a4aaa692ed920052838f3362e86dbd37a8903e"},
    {"abcdefghijklmnopqrstuvwxyz", "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177ab4a6f68f673e7207865d5d9819a3dba4eb3b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "dc37e008cf9ee69bf11f00ed9aba26901dd7c28cdec066cc6af42e40f82f3a1e08eba26629129d8fb7cb57211b9281a65517cc879d7b962142c65f5a7af01467"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "466ef18babb0154d25b9d38a6414f5c08784372bccb204d6549c4afadb6014294d5bd8df2a6c44e538cd047b2681a51a2c60481e88c5a20b2c2a80cf3a9a083b"},
    {"abcdbcdecdefdefgefghfghighijhijk", "2a987ea40f917061f5d6f0a0e4644f488a7a5a52deee656207c562f988e95c6916bdc8031bc5be1b7b947639fe050b56939baaa0adff9ae6745b7b181c3be3fd"},
};

// Each message is digested in one go, in single bytes, in uneven pieces and by the one-shot call.
// All four must agree, so the result cannot depend on how the input was cut.
TEST(Whirlpool, IsoVectors) {
    for (const auto& k : kIso) {
        SCOPED_TRACE(k.msg);
        Bytes m = text(k.msg);
        EXPECT_EQ(to_hex(kWp.run(m)), k.md);
        EXPECT_EQ(to_hex(kWp.run(m, {1})), k.md);
        EXPECT_EQ(to_hex(kWp.run(m, {3, 29})), k.md);
        unsigned char out[64];
        EXPECT_EQ(WHIRLPOOL_oneshot(m.data(), m.size(), out), out);
        EXPECT_EQ(to_hex(out, 64), k.md);
    }
}

TEST(Whirlpool, OneMillionA) {
    Bytes chunk(1000, 'a');
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    // 1000 bytes are 15 blocks and 40 bytes, so successive calls start at different offsets in the
    // buffered block.
    for (int i = 0; i < 1000; ++i) WHIRLPOOL_absorb(&s, chunk.data(), chunk.size());
    unsigned char out[64];
    EXPECT_EQ(WHIRLPOOL_finish(out, &s), 1);
    EXPECT_EQ(to_hex(out, 64),
              "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490eddc47af32bb2b66c34ff9ad8c6008ad677f77126953b226e4ed8b01");
}

// A bit string, one bool per bit.
using Bits = std::vector<bool>;

// Reads the first n bits, highest bit of each byte first: the byte 0xA0 with n = 3 gives 1, 0, 1.
Bits bits_of(const Bytes& b, size_t n) {
    Bits out;
    for (size_t i = 0; i < n; ++i) out.push_back((b[i / 8] >> (7 - i % 8)) & 1);
    return out;
}

// Bits [from, from + n) in the right-aligned input form of absorb_bits.
Bytes right_aligned(const Bits& bits, size_t from, size_t n) {
    Bytes out((n + 7) / 8, 0);
    // For 12 bits the output has two bytes and lead is 4. The outer remainder covers whole bytes:
    // for n = 8 it turns 8 into 0, where a lead of 8 would move the bits one byte too far.
    size_t lead = (8 - n % 8) % 8;  // unused high bits of the first byte
    for (size_t i = 0; i < n; ++i)
        if (bits[from + i]) out[(lead + i) / 8] |= static_cast<uint8_t>(0x80 >> ((lead + i) % 8));
    return out;
}

// The digest built from the padding rule alone: a 1 bit, zeros up to 256
// bits short of a block, the 256-bit length; then the block function.
Bytes model(const Bits& msg) {
    // The marker bit comes before the zeros, so the empty message becomes 1 + 255 + 256 = 512
    // bits, one block. A 256-bit message has 257 bits with its marker, is filled up to 768 and
    // ends as two blocks.
    Bits p = msg;
    p.push_back(true);
    while (p.size() % 512 != 256) p.push_back(false);
    // Highest bit first. The test i < 64 comes before the shift because shifting a 64-bit value by
    // 64 or more is undefined; the upper 192 bits are simply zero.
    for (int i = 255; i >= 0; --i) p.push_back(i < 64 && ((uint64_t(msg.size()) >> i) & 1));
    Bytes blocks(p.size() / 8, 0);
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i]) blocks[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    whirlpool_blocks(&s, blocks.data(), blocks.size() / 64);
    return Bytes(s.h, s.h + 64);
}

// Goes round the list of piece lengths and cuts the last piece to what is left: 12 bits with {3,
// 5} are absorbed as 3, 5, 3 and 1. The list must not be empty, and a length of zero would make no
// progress.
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

// Confirms the model against the published digests first, so that a mismatch in the bit tests can
// be laid to the absorbing code.
TEST(Whirlpool, ByteStringsMatchPaddingModel) {
    for (const auto& k : kIso) EXPECT_EQ(to_hex(model(bits_of(text(k.msg), 8 * k.msg.size()))), k.md);
}

// Bit lengths on both sides of the 256-bit limit of the final block and of
// the block size, absorbed in pieces of odd bit lengths.
TEST(Whirlpool, BitStringsMatchPaddingModel) {
    // 200 bytes are 1600 bits, enough for the longest case of 1536. At 255 bits the marker still
    // fits before the length field of the same block; at 256 it forces another one.
    Bytes src = misc_digests::pattern(200);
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
    // Compares the whole states, so buffer, offset and count must agree, not just the digest they
    // would lead to.
    EXPECT_EQ(memcmp(&s, &t, sizeof s), 0);

    // 3 bits take the 3 low bits: 0xFD and 0x05 give the string 101.
    unsigned char x = 0xFD, y = 0x05;
    Bytes dx(64), dy(64);
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb_bits(&s, &x, 3);
    // The buffer is filled from the high end: 101 becomes 1010 0000.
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
    // The bits 0101 and 0011 1100 are joined and stored from the top, giving 0101 0011 and 1100
    // 0000.
    EXPECT_EQ(s.data[0], 0x53);
    EXPECT_EQ(s.data[1], 0xC0);
}

// Fills a block exactly, then overfills one. The first part compares the chaining value with one
// direct call of the block function, so it shows that the block was processed without waiting for
// more input or for the finish.
TEST(Whirlpool, BlockBoundaryInBitAbsorb) {
    Bytes src = misc_digests::pattern(64);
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
    // Five 1 bits: two complete the block at 512, and the other three become the top of the next
    // one, 1110 0000. The length keeps counting over the block boundary, 510 + 5 = 515.
    const unsigned char five = 0x1F;
    WHIRLPOOL_absorb_bits(&s, &five, 5);
    EXPECT_EQ(s.bitoff, 3u);
    EXPECT_EQ(s.data[0], 0xE0);
    EXPECT_EQ(s.bitlen[0], 515u);
}

TEST(Whirlpool, CountCarriesThroughWords) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    // The count starts at 2^64 - 1. Two bytes add 16 bits and give 2^64 + 15: the low word holds
    // 15, the second 0, and the carry arrives in the third.
    s.bitlen[0] = 0xFFFFFFFFu;
    s.bitlen[1] = 0xFFFFFFFFu;
    WHIRLPOOL_absorb(&s, "ab", 2);
    EXPECT_EQ(s.bitlen[0], 15u);
    EXPECT_EQ(s.bitlen[1], 0u);
    EXPECT_EQ(s.bitlen[2], 1u);
}

// A null output returns 0, but padding and the last block are still done and the state is not
// wiped, so the digest can be read from the chaining value.
TEST(Whirlpool, FinishWithoutOutput) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb(&s, "abc", 3);
    EXPECT_EQ(WHIRLPOOL_finish(nullptr, &s), 0);
    // The last block was processed: the chaining value is the digest.
    EXPECT_EQ(to_hex(s.h, 64), kIso[2].md);
}

// The counterpart of the test above: a finish that delivers its digest clears each byte of the
// state.
TEST(Whirlpool, FinishWipesState) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb(&s, "abc", 3);
    unsigned char out[64];
    EXPECT_EQ(WHIRLPOOL_finish(out, &s), 1);
    const auto* p = reinterpret_cast<const unsigned char*>(&s);
    for (size_t i = 0; i < sizeof s; ++i) ASSERT_EQ(p[i], 0) << i;
}

// Whole blocks from unaligned data, and byte pieces straddling blocks.
TEST(Whirlpool, UnalignedAndPieces) {
    // An offset of 5 puts the blocks at an unaligned address. 300 bytes are four blocks and 44
    // bytes, so both the direct and the buffered path are used.
    Bytes msg = misc_digests::pattern(300);
    Bytes buf(msg.size() + 5);
    memcpy(buf.data() + 5, msg.data(), msg.size());
    unsigned char out[64];
    WHIRLPOOL_oneshot(buf.data() + 5, msg.size(), out);
    Bytes whole = kWp.run(msg);
    EXPECT_EQ(to_hex(out, 64), to_hex(whole));
    for (std::vector<size_t> split : {std::vector<size_t>{1}, {31, 33}, {64}, {65}, {63, 130}})
        EXPECT_EQ(kWp.run(msg, split), whole);
}

TEST(Whirlpool, OneshotAndSlots) {
    auto* iface = tamzel_test::main_interface();
    // With a null output the digest goes to a fixed buffer whose address is returned. The next
    // such call returns the same address and overwrites it, so the first digest is checked before
    // the second call.
    unsigned char* fixed = WHIRLPOOL_oneshot("abc", 3, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(to_hex(fixed, 64), kIso[2].md);
    EXPECT_EQ(WHIRLPOOL_oneshot("a", 1, nullptr), fixed);

    WHIRLPOOL_STATE s;
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::WHIRLPOOL_begin, &s)), 1);
    // The casts give each argument the exact parameter type, since the helper takes its types from
    // what it is passed.
    EXPECT_EQ(
        (tamzel_test::call_slot<int>(iface, slot::WHIRLPOOL_absorb, &s, static_cast<const void*>("ab"), size_t{2})), 1);
    const unsigned char c = 'c';
    tamzel_test::call_slot<void>(iface, slot::WHIRLPOOL_absorb_bits, &s, static_cast<const void*>(&c), size_t{8});
    unsigned char out[64];
    EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::WHIRLPOOL_finish, out, &s)), 1);
    EXPECT_EQ(to_hex(out, 64), kIso[2].md);
    unsigned char* p =
        tamzel_test::call_slot<unsigned char*>(iface, slot::WHIRLPOOL_oneshot, static_cast<const void*>("abc"),
                                               size_t{3}, static_cast<unsigned char*>(nullptr));
    EXPECT_EQ(to_hex(p, 64), kIso[2].md);
}

}  // namespace

// Defined in a C source, so it needs C linkage here for the names to match.
extern "C" int misc_c_whirlpool_abc(unsigned char out[64]);

TEST(WhirlpoolFromC, HeaderWorksFromC) {
    unsigned char w[64];
    EXPECT_EQ(misc_c_whirlpool_abc(w), 1);
    // The C function absorbs "abc" as 24 bits; the first 8 bytes of the digest are enough to
    // recognise it.
    EXPECT_EQ(tamzel_test::to_hex(w, 8), "4e2448a4c6f486bb");
}
