// SipHash: reference tables, piecewise absorption, the output-size toggle
// and the refusals of emit and resize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/siphash.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

const Bytes kKey = hex("000102030405060708090a0b0c0d0e0f");

Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// Sizes first (0 leaves the default), keys, absorbs in pieces, emits.
std::string siphash(const Bytes& msg, size_t outlen, int c = 0, int d = 0, const std::vector<size_t>& pieces = {}) {
    SIPHASH_STATE st{};
    if (outlen != 16) {
        EXPECT_EQ(SipHash_resize_output(&st, outlen), 1);
    }
    EXPECT_EQ(SipHash_setup(&st, kKey.data(), c, d), 1);
    size_t at = 0;
    for (size_t n : pieces) {
        n = std::min(n, msg.size() - at);
        SipHash_absorb(&st, msg.data() + at, n);
        at += n;
    }
    SipHash_absorb(&st, msg.data() + at, msg.size() - at);
    unsigned char out[16];
    EXPECT_EQ(SipHash_emit(&st, out, outlen), 1);
    return to_hex(out, outlen);
}

// Published with the SipHash paper: the appendix example (SipHash-2-4 of
// 00..0e, printed there as the integer a129ca6149be45e5) and the first
// entries of the reference tables.
TEST(SipHash, PublishedValues) {
    EXPECT_EQ(siphash(counting(15), 8), "e545be4961ca29a1");
    EXPECT_EQ(siphash({}, 8), "310e0edd47db6f72");
    EXPECT_EQ(siphash(counting(1), 8), "fd67dc93c539f874");
    EXPECT_EQ(siphash({}, 16), "a3817f04ba25a8e66df67214c7550293");
}

// The 64- and 128-bit tables for lengths 0 to 63, other round counts, and
// the lengths around 256 where the length byte wraps to 0.
TEST(SipHash, ReferenceTables) {
    auto cases = tamzel_test::load_vectors("siphash/siphash_vectors.txt");
    ASSERT_FALSE(cases.empty());
    for (const auto& v : cases) {
        Bytes msg = counting(static_cast<size_t>(v.num("LEN")));
        size_t outlen = static_cast<size_t>(v.num("OUTLEN"));
        int c = static_cast<int>(v.num("C")), d = static_cast<int>(v.num("D"));
        EXPECT_EQ(siphash(msg, outlen, c, d), to_hex(v.bytes("OUT"))) << "line " << v.line;
        // Zero round counts mean 2 and 4.
        if (c == 2 && d == 4) {
            EXPECT_EQ(siphash(msg, outlen, 0, 0), to_hex(v.bytes("OUT"))) << "line " << v.line;
        }
    }
}

TEST(SipHash, PiecesGiveTheSameOutput) {
    const Bytes msg = counting(40);
    for (size_t outlen : {8u, 16u}) {
        std::string whole = siphash(msg, outlen);
        const std::vector<std::vector<size_t>> plans = {
            {7, 8}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 3, 0, 5}, {9}, {15, 17}, {8, 8, 8, 8, 8},
        };
        for (const auto& plan : plans) EXPECT_EQ(siphash(msg, outlen, 0, 0, plan), whole) << "plan of " << plan.size();
        for (size_t cut = 0; cut <= msg.size(); ++cut) EXPECT_EQ(siphash(msg, outlen, 0, 0, {cut}), whole) << cut;
    }
}

// Emit leaves the state as it was: emitting twice agrees, and absorbing
// after an emit continues the same message.
TEST(SipHash, EmitKeepsTheState) {
    SIPHASH_STATE st{};
    SipHash_setup(&st, kKey.data(), 0, 0);
    Bytes msg = counting(30);
    SipHash_absorb(&st, msg.data(), 11);
    const SIPHASH_STATE before = st;
    unsigned char a[16], b[16];
    ASSERT_EQ(SipHash_emit(&st, a, 16), 1);
    ASSERT_EQ(SipHash_emit(&st, b, 16), 1);
    EXPECT_EQ(to_hex(a, 16), to_hex(b, 16));
    EXPECT_EQ(0, std::memcmp(&before, &st, sizeof st));
    SipHash_absorb(&st, msg.data() + 11, 19);
    ASSERT_EQ(SipHash_emit(&st, a, 16), 1);
    EXPECT_EQ(to_hex(a, 16), siphash(msg, 16));
}

// Setting 8 after keying with the default 16 equals setting it before,
// and back to 16 restores the 128-bit keying.
TEST(SipHash, ResizeAfterKeying) {
    const Bytes msg = counting(21);
    SIPHASH_STATE st{};
    SipHash_setup(&st, kKey.data(), 0, 0);
    EXPECT_EQ(SipHash_output_size(&st), 16);
    ASSERT_EQ(SipHash_resize_output(&st, 8), 1);
    EXPECT_EQ(SipHash_output_size(&st), 8);
    SIPHASH_STATE back = st;
    SipHash_absorb(&st, msg.data(), msg.size());
    unsigned char out[16];
    ASSERT_EQ(SipHash_emit(&st, out, 8), 1);
    EXPECT_EQ(to_hex(out, 8), siphash(msg, 8));

    ASSERT_EQ(SipHash_resize_output(&back, 0), 1);  // 0 means 16
    EXPECT_EQ(SipHash_output_size(&back), 16);
    SipHash_absorb(&back, msg.data(), msg.size());
    ASSERT_EQ(SipHash_emit(&back, out, 16), 1);
    EXPECT_EQ(to_hex(out, 16), siphash(msg, 16));
}

TEST(SipHash, Refusals) {
    SIPHASH_STATE st{};
    EXPECT_EQ(SipHash_output_size(&st), 0);
    for (size_t bad : {1u, 7u, 9u, 15u, 17u, 32u}) {
        EXPECT_EQ(SipHash_resize_output(&st, bad), 0) << bad;
        EXPECT_EQ(SipHash_output_size(&st), 0);
    }
    unsigned char out[16];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(SipHash_emit(&st, out, 16), 0);  // not keyed

    SipHash_setup(&st, kKey.data(), 0, 0);
    const SIPHASH_STATE keyed = st;
    EXPECT_EQ(SipHash_resize_output(&st, 12), 0);
    EXPECT_EQ(0, std::memcmp(&keyed, &st, sizeof st));
    EXPECT_EQ(SipHash_emit(&st, out, 8), 0);  // size 16 state
    EXPECT_EQ(SipHash_emit(&st, out, 0), 0);
    EXPECT_EQ(SipHash_emit(&st, out, 32), 0);
    for (unsigned char b : out) EXPECT_EQ(b, 0xA5);
}

}  // namespace
