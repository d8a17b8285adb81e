// MDC-2 checked against the construction written out step by step over
// the DES ECB block (tested on its own against FIPS 81 and the CAVP
// files): key bits fixed, odd parity, two encryptions, halves crossed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/mdc2.h"
#include "support/hex.h"
#include "varnel/des.h"
#include "varnel/mdc2.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Returns E(key, m) xor m. The key comes in by value, so the parity change stays in this copy and
// the caller's chaining half keeps its bits.
Bytes e_xor(Bytes key, const Bytes& m) {
    DES_force_odd_parity(key.data());
    DES_SCHED ks;
    DES_prepare_key_unchecked(key.data(), &ks);
    Bytes c(8);
    DES_ecb_block(m.data(), c.data(), &ks, 1);
    for (int i = 0; i < 8; ++i) c[i] ^= m[i];
    return c;
}

// The reference: pads as the pad type says, then one step per block.
Bytes reference(const Bytes& msg, int pad_type) {
    Bytes padded = msg;
    if (pad_type == 2) {
        // Pad type 2 adds the 80 byte even to a message of whole blocks: 8 bytes grow to 9 and
        // then to 16. The other types leave whole blocks and the empty message as they are.
        padded.push_back(0x80);
        while (padded.size() % 8) padded.push_back(0);
    } else {
        while (padded.size() % 8) padded.push_back(0);
    }
    Bytes h(8, 0x52), hh(8, 0x25);
    for (size_t at = 0; at < padded.size(); at += 8) {
        Bytes m(padded.begin() + static_cast<long>(at), padded.begin() + static_cast<long>(at) + 8);
        // Bits 6 and 5 are forced to 10 in one half and 01 in the other, so the two DES keys
        // differ at every step. The starting bytes 0x52 and 0x25 already have this form and pass
        // unchanged.
        h[0] = static_cast<uint8_t>((h[0] & 0x9f) | 0x40);
        hh[0] = static_cast<uint8_t>((hh[0] & 0x9f) | 0x20);
        // Both results are made before either half is overwritten, because the crossing below
        // needs v1 and v2 from the same old halves.
        Bytes v1 = e_xor(h, m), v2 = e_xor(hh, m);
        for (int i = 0; i < 4; ++i) {
            h[i] = v1[i];
            h[4 + i] = v2[4 + i];
            hh[i] = v2[i];
            hh[4 + i] = v1[4 + i];
        }
    }
    h.insert(h.end(), hh.begin(), hh.end());
    return h;
}

// The pad type is set after begin, which initialises the state, and before finish closes the
// message.
Bytes digest(const Bytes& msg, int pad_type) {
    MDC2_STATE st;
    EXPECT_EQ(MDC2_begin(&st), 1);
    st.pad_type = pad_type;
    EXPECT_EQ(MDC2_absorb(&st, msg.data(), msg.size()), 1);
    Bytes out(16);
    EXPECT_EQ(MDC2_finish(out.data(), &st), 1);
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Mdc2, MatchesTheStepByStepConstruction) {
    // The lengths cover an empty message, partial blocks, whole blocks and one byte past a block.
    for (size_t len : {0u, 1u, 5u, 7u, 8u, 9u, 16u, 43u, 64u}) {
        Bytes msg(len);
        for (size_t i = 0; i < len; ++i) msg[i] = static_cast<uint8_t>(i * 37 + 1);
        for (int pad : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << len << " bytes, pad type " << pad);
            EXPECT_EQ(to_hex(digest(msg, pad)), to_hex(reference(msg, pad)));
        }
    }
}

TEST(Mdc2, EmptyMessageByPadType) {
    // Pad type 1 adds no block: the initial halves come out.
    EXPECT_EQ(to_hex(digest({}, 1)), "52525252525252522525252525252525");
    EXPECT_EQ(to_hex(digest({}, 3)), "52525252525252522525252525252525");
    // Pad type 2 hashes one block 80 00 .. 00.
    EXPECT_EQ(to_hex(digest({}, 2)), to_hex(reference(hex("80"), 1)));
}

TEST(Mdc2, PadTypeDecidesTheBlockCount) {
    Bytes eight = text("ABCDEFGH"), five = text("ABCDE");
    // The 80 byte is written out by hand, so zero padding in the reference completes the same two
    // blocks that pad type 2 should make.
    EXPECT_EQ(digest(eight, 2), reference(text("ABCDEFGH\x80"), 1));
    EXPECT_NE(digest(eight, 2), digest(eight, 1));
    Bytes five_zero = five;
    five_zero.resize(8, 0);
    EXPECT_EQ(digest(five, 1), reference(five_zero, 1));
    Bytes five_80 = five;
    five_80.push_back(0x80);
    EXPECT_EQ(digest(five, 2), reference(five_80, 1));
}

// The example quoted with published descriptions of MDC-2 (zero padding).
TEST(Mdc2, QuickBrownFox) {
    EXPECT_EQ(to_hex(digest(text("The quick brown fox jumps over the lazy dog"), 1)),
              "000ed54e093d61679aefbeae05bfe33a");
}

TEST(Mdc2, PiecesGiveTheSameDigest) {
    Bytes msg(61);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(255 - i);
    for (int pad : {1, 2}) {
        MDC2_STATE st;
        MDC2_begin(&st);
        st.pad_type = pad;
        // The running totals are 1, 4, 11, 11, 18, 21, 22, 30 and 61. The pieces cross block
        // edges, include an empty one mid-block, and end with 31 bytes that fill 2, add three
        // whole blocks and leave 5.
        const size_t pieces[] = {1, 3, 7, 0, 7, 3, 1, 8, 31};
        size_t at = 0;
        for (size_t p : pieces) {
            MDC2_absorb(&st, msg.data() + at, p);
            at += p;
        }
        ASSERT_EQ(at, msg.size());
        Bytes out(16);
        MDC2_finish(out.data(), &st);
        EXPECT_EQ(out, digest(msg, pad)) << pad;
    }
}

TEST(Mdc2, BlocksEntryAndOneshot) {
    Bytes msg = text("0123456789abcdef");
    MDC2_STATE st;
    MDC2_begin(&st);
    // Whole blocks go straight to the block function, so finish finds no partial block and must
    // add nothing under the pad type begin chose.
    mdc2_blocks(&st, msg.data(), 16);
    Bytes out(16);
    MDC2_finish(out.data(), &st);
    EXPECT_EQ(out, reference(msg, 1));

    Bytes mine(16);
    EXPECT_EQ(MDC2_oneshot(msg.data(), msg.size(), mine.data()), mine.data());
    EXPECT_EQ(mine, out);
    // With a null output the call returns a buffer of its own, whose 16 bytes are compared here
    // before any further call.
    unsigned char* fixed = MDC2_oneshot(msg.data(), msg.size(), nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(Bytes(fixed, fixed + 16), out);
}

}  // namespace
