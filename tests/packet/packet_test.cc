/*
 * Drives the packet writer (WPACKET) and packet reader (RPACKET) and compares the bytes they
 * produce or consume with expected hex. Writer tests choose a target at init: a growable BUF_MEM,
 * a fixed array, a DER packet that fills its array from the back, or a measuring packet that has
 * no buffer and just counts. Sub-packets then nest like a stack, closed innermost first, before
 * the packet is completed, or released if it stays unfinished. Failure checks matter as much as
 * the output: a refused call must leave the packet usable, and a refused read must leave the
 * remaining count as it was.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "amiga/standin.h"
#include "internal/err.h"
#include "internal/packet.h"
#include "varnel/err.h"
#include "support/hex.h"
#include "support/exact_pool.h"

using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Owns a growable buffer together with the packet that writes into it. The packet is released
// before its buffer is destroyed, and this happens even when a failed ASSERT leaves the test early
// or a sub-packet is still open.
struct Grow {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt{};
    ~Grow() {
        WPACKET_release(&pkt);
        BUF_MEM_destroy(buf);
    }
    // Takes the length from pkt.written, since buf->length is the grown size (256 after a single
    // byte) and would include unused space.
    std::string out() const { return to_hex(reinterpret_cast<const uint8_t*>(buf->data), pkt.written); }
};

TEST(WPacket, OuterPrefixOverAGrowableBuffer) {
    Grow g;
    // The 2 reserves a length prefix that complete fills in. The body of 300 bytes is 0x012c, so
    // the output starts 01 2c, and written counts the prefix too: 300 + 2 = 302.
    ASSERT_TRUE(WPACKET_init_grow_len(&g.pkt, g.buf, 2));
    std::vector<uint8_t> body(300, 0x5a);
    ASSERT_TRUE(WPACKET_append_bytes(&g.pkt, body.data(), body.size()));
    ASSERT_TRUE(WPACKET_complete(&g.pkt));
    ASSERT_EQ(g.pkt.written, 302u);
    EXPECT_EQ(g.out().substr(0, 6), "012c5a");
}

TEST(WPacket, GrowableBufferDoublesFrom256) {
    Grow g;
    ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
    // One byte already grows the buffer to 256. The 255 zeros below fill it exactly without
    // growth, and byte 257 doubles it to 512.
    ASSERT_TRUE(WPACKET_put_bytes_u8(&g.pkt, 1));
    EXPECT_EQ(g.buf->length, 256u);
    ASSERT_TRUE(WPACKET_fill_bytes(&g.pkt, 0, 255));
    EXPECT_EQ(g.buf->length, 256u);
    ASSERT_TRUE(WPACKET_put_bytes_u8(&g.pkt, 2));
    EXPECT_EQ(g.buf->length, 512u);
    ASSERT_TRUE(WPACKET_complete(&g.pkt));
}

TEST(WPacket, NestedLengthsAndOverflow) {
    Grow g;
    ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
    ASSERT_TRUE(WPACKET_start_sub_packet_len__(&g.pkt, 2));
    ASSERT_TRUE(WPACKET_put_bytes_u16(&g.pkt, 0xabcd));
    // Prefixes count what follows them, not themselves. The inner one covers 3 bytes, giving 03;
    // the outer one covers abcd, the inner prefix and its 3 bytes, 2 + 1 + 3 = 6, giving 0006.
    ASSERT_TRUE(WPACKET_start_sub_packet_len__(&g.pkt, 1));
    ASSERT_TRUE(WPACKET_put_bytes_u24(&g.pkt, 0x010203));
    ASSERT_TRUE(WPACKET_end_sub(&g.pkt));
    ASSERT_TRUE(WPACKET_end_sub(&g.pkt));
    ASSERT_TRUE(WPACKET_complete(&g.pkt));
    EXPECT_EQ(g.out(), "0006abcd03010203");

    Grow h;
    ASSERT_TRUE(WPACKET_init_grow(&h.pkt, h.buf));
    ASSERT_TRUE(WPACKET_start_sub_packet_len__(&h.pkt, 1));
    // Filling succeeds because the limit of a sub-packet's prefix is checked when it is ended, not
    // while bytes are added.
    ASSERT_TRUE(WPACKET_fill_bytes(&h.pkt, 7, 256));
    EXPECT_FALSE(WPACKET_end_sub(&h.pkt));  // 256 does not fit one byte
}

TEST(WPacket, EmptySubPacketFlags) {
    Grow g;
    ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
    ASSERT_TRUE(WPACKET_put_bytes_u8(&g.pkt, 0xee));
    ASSERT_TRUE(WPACKET_start_sub_packet_len__(&g.pkt, 2));
    ASSERT_TRUE(WPACKET_set_sub_flags(&g.pkt, WPACKET_FLAG_DROP_EMPTY));
    // Lengths cannot be written while the open sub-packet is empty and marked to be dropped,
    // because its length bytes may still disappear. Ending it afterwards still works.
    EXPECT_FALSE(WPACKET_write_all_lengths(&g.pkt));
    ASSERT_TRUE(WPACKET_end_sub(&g.pkt));
    EXPECT_EQ(g.pkt.written, 1u);  // gone with its length bytes
    ASSERT_TRUE(WPACKET_start_sub_packet_len__(&g.pkt, 2));
    ASSERT_TRUE(WPACKET_set_sub_flags(&g.pkt, WPACKET_FLAG_NONEMPTY));
    // The refused end keeps the sub-packet open, so adding one byte and ending again succeeds and
    // gives ee, then 0001, then 01.
    EXPECT_FALSE(WPACKET_end_sub(&g.pkt));
    ASSERT_TRUE(WPACKET_put_bytes_u8(&g.pkt, 1));
    ASSERT_TRUE(WPACKET_end_sub(&g.pkt));
    ASSERT_TRUE(WPACKET_complete(&g.pkt));
    EXPECT_EQ(g.out(), "ee000101");
}

TEST(WPacket, OuterAndOpenSubPacketRules) {
    Grow g;
    ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
    // The outermost level is closed by complete and not by end_sub, while complete in turn is
    // refused as long as a sub-packet is open. Neither refusal spoils the packet, as the calls
    // after them show.
    EXPECT_FALSE(WPACKET_end_sub(&g.pkt));
    ASSERT_TRUE(WPACKET_open_sub(&g.pkt));
    EXPECT_FALSE(WPACKET_complete(&g.pkt));
    ASSERT_TRUE(WPACKET_end_sub(&g.pkt));
    ASSERT_TRUE(WPACKET_complete(&g.pkt));
    EXPECT_FALSE(WPACKET_put_bytes_u8(&g.pkt, 1));  // finished
}

TEST(WPacket, PutUintChecksFitOnlyWithABuffer) {
    Grow g;
    ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
    // 0x1ff needs nine bits, so it does not fit one byte and nothing is written.
    EXPECT_FALSE(WPACKET_put_bytes_u8(&g.pkt, 0x1ff));
    EXPECT_EQ(g.pkt.written, 0u);
    // Nine bytes is more than a 64-bit value can fill; eight is accepted below.
    EXPECT_FALSE(WPACKET_put_uint_be(&g.pkt, 1, 9));
    EXPECT_TRUE(WPACKET_put_uint_be(&g.pkt, 0x0102030405060708ull, 8));
    EXPECT_EQ(g.out(), "0102030405060708");
    WPACKET m{};
    ASSERT_TRUE(WPACKET_init_measure(&m, 0));
    // With no buffer the value is not stored, so its fit is not checked and the call simply counts
    // one byte.
    EXPECT_TRUE(WPACKET_put_bytes_u8(&m, 0x1ff));
    EXPECT_TRUE(WPACKET_has_no_buffer(&m));
    EXPECT_EQ(WPACKET_current_position(&m), nullptr);
    ASSERT_TRUE(WPACKET_complete(&m));
    EXPECT_EQ(m.written, 1u);
}

TEST(WPacket, FixedBufferLimits) {
    unsigned char mem[4];
    WPACKET p{};
    EXPECT_FALSE(WPACKET_init_fixed_len(&p, mem, 0, 0));
    EXPECT_FALSE(WPACKET_init_fixed_len(&p, nullptr, 4, 0));
    // One of the four bytes goes to the length prefix, which leaves three for content.
    ASSERT_TRUE(WPACKET_init_fixed_len(&p, mem, sizeof mem, 1));
    EXPECT_TRUE(WPACKET_put_bytes_u16(&p, 0x1122));
    EXPECT_FALSE(WPACKET_put_bytes_u16(&p, 0x3344));  // 5 bytes would not fit
    EXPECT_TRUE(WPACKET_put_bytes_u8(&p, 0x33));
    size_t n;
    // The sub-packet length leaves out the prefix: three content bytes here, although all four
    // bytes of mem are taken.
    ASSERT_TRUE(WPACKET_sub_length(&p, &n));
    EXPECT_EQ(n, 3u);
    // A limit below what has already been written is refused.
    EXPECT_FALSE(WPACKET_set_max_size(&p, 2));
    ASSERT_TRUE(WPACKET_complete(&p));
    EXPECT_EQ(to_hex(mem, 4), "03112233");
}

TEST(WPacket, MaxSizeFromThePrefix) {
    WPACKET m{};
    ASSERT_TRUE(WPACKET_init_measure(&m, 1));
    // The limit is the largest content a one-byte prefix can describe plus the prefix itself, 255
    // + 1 = 256. The measuring packet accepts 256 filled bytes and refuses the next.
    EXPECT_EQ(m.maxsize, 256u);
    ASSERT_TRUE(WPACKET_fill_bytes(&m, 0, 256));
    EXPECT_FALSE(WPACKET_fill_bytes(&m, 0, 1));
    WPACKET_release(&m);
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET g{};
    ASSERT_TRUE(WPACKET_init_grow_len(&g, buf, 1));
    // A caller may lower the limit but not raise it past what the prefix width allows, so 257
    // fails and 10 works.
    EXPECT_FALSE(WPACKET_set_max_size(&g, 257));
    EXPECT_TRUE(WPACKET_set_max_size(&g, 10));
    WPACKET_release(&g);
    BUF_MEM_destroy(buf);
    EXPECT_FALSE(WPACKET_init_grow_len(&g, nullptr, 1));
}

// A content length and the DER length bytes expected for it in hex. Below 128 the length is a
// single byte (100 is 64); above that a first byte 80 plus a count comes before the length, so 200
// is 81c8 and 70000, or 0x011170, is 83011170.
struct DerCase {
    size_t content;
    const char* header;
};

TEST(WPacket, DerModeWritesLengthsInFront) {
    const DerCase cases[] = {{100, "64"}, {200, "81c8"}, {70000, "83011170"}, {0, "00"}};
    for (const DerCase& c : cases) {
        SCOPED_TRACE(c.content);
        // The 16 spare bytes leave room for the tag and the longest length in the table, 1 + 4
        // bytes.
        std::vector<unsigned char> mem(c.content + 16);
        WPACKET p{};
        ASSERT_TRUE(WPACKET_init_fixed_der(&p, mem.data(), mem.size()));
        // In DER mode the width of a length follows from the content, so asking for a fixed width
        // is refused.
        EXPECT_FALSE(WPACKET_start_sub_packet_len__(&p, 1));
        ASSERT_TRUE(WPACKET_open_sub(&p));
        // DER mode writes back to front: the content goes in first, ending the sub-packet puts the
        // length before it, and the tag comes last.
        ASSERT_TRUE(WPACKET_fill_bytes(&p, 0xaa, c.content));
        ASSERT_TRUE(WPACKET_end_sub(&p));
        ASSERT_TRUE(WPACKET_put_bytes_u8(&p, 0x04));  // a tag goes in front of the length
        ASSERT_TRUE(WPACKET_complete(&p));
        std::string header = std::string("04") + c.header;
        size_t hlen = header.size() / 2;
        ASSERT_EQ(p.written, c.content + hlen);
        // The finished packet occupies the end of the array, so its start is found by going back
        // written bytes from the end.
        const unsigned char* start = mem.data() + mem.size() - p.written;
        EXPECT_EQ(to_hex(start, hlen), header);
    }
}

TEST(WPacket, DerLengthThatDoesNotFitLeavesThePacketAsItWas) {
    // Room for the content and one length byte, while 200 needs two.
    unsigned char mem[201];
    WPACKET p{};
    ASSERT_TRUE(WPACKET_init_fixed_der(&p, mem, sizeof mem));
    ASSERT_TRUE(WPACKET_open_sub(&p));
    ASSERT_TRUE(WPACKET_fill_bytes(&p, 0xaa, 200));
    // The length 81c8 needs two bytes and one is left. The end must fail before changing anything,
    // so the count stays at 200 and the sub-packet is still open with its full length.
    EXPECT_FALSE(WPACKET_end_sub(&p));
    EXPECT_EQ(p.written, 200u);
    size_t sub = 0;
    ASSERT_TRUE(WPACKET_sub_length(&p, &sub));
    EXPECT_EQ(sub, 200u);
    WPACKET_release(&p);
}

TEST(WPacket, AllocationFailuresNameTheirFunction) {
    tamzel_test::ExactPool exact;
    struct Case {
        const char* function;
        // The second case calls WPACKET_open_sub yet expects another name, because the error is
        // recorded in the function that takes the record.
        bool open_first;
    } cases[] = {{"wpacket_intern_init_len", false}, {"WPACKET_start_sub_packet_len__", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ERR_empty_queue();
        WPACKET p{};
        if (c.open_first) {
            ASSERT_TRUE(WPACKET_init_measure(&p, 0));
            // The first nested levels use the packet's own records: the
            // next one down is the first to take a block.
            for (int i = 0; i < WPACKET_INNER_SUBS; i++) ASSERT_TRUE(WPACKET_open_sub(&p));
        }
        // The failure is armed right before the call under test, so that the setup above can
        // allocate normally, and cleared before the error is looked at.
        amiga::standin::fail("AllocPooled", 0, 1);
        EXPECT_FALSE(c.open_first ? WPACKET_open_sub(&p) : WPACKET_init_measure(&p, 0));
        amiga::standin::clear_failures();
        const char* fn = nullptr;
        EXPECT_EQ(ERR_peek_newest_function(&fn), ERR_PACK_CODE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE));
        EXPECT_STREQ(fn, c.function);
        WPACKET_release(&p);
    }
    ERR_empty_queue();
}

// Nesting below the levels the packet holds itself: every length is put
// where it belongs, a level closed and opened again takes its record anew,
// and a packet released with levels of both kinds open gives every block back.
TEST(WPacket, DeepNestingAcrossOwnAndAllocatedRecords) {
    // Three levels more than the packet holds itself, so that several allocated records are
    // stacked at once.
    constexpr int kDepth = WPACKET_INNER_SUBS + 3;
    {
        Grow g;
        ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
        for (int i = 0; i < kDepth; i++) {
            ASSERT_TRUE(WPACKET_start_sub_packet_len__(&g.pkt, 1)) << i;
            ASSERT_TRUE(WPACKET_put_bytes_u8(&g.pkt, 0xa0 + i));
        }
        for (int i = 0; i < kDepth; i++) ASSERT_TRUE(WPACKET_end_sub(&g.pkt)) << i;
        // Reopened at the innermost own level and one below it.
        for (int round = 0; round < 2; round++) {
            for (int i = 0; i < WPACKET_INNER_SUBS + 1; i++) ASSERT_TRUE(WPACKET_start_sub_packet_len__(&g.pkt, 1));
            ASSERT_TRUE(WPACKET_put_bytes_u8(&g.pkt, 0x55));
            for (int i = 0; i < WPACKET_INNER_SUBS + 1; i++) ASSERT_TRUE(WPACKET_end_sub(&g.pkt));
        }
        // Every nested level is closed by now, so one more end would hit the outermost level and
        // is refused.
        EXPECT_FALSE(WPACKET_end_sub(&g.pkt));
        ASSERT_TRUE(WPACKET_complete(&g.pkt));
        std::string want;
        for (int i = 0; i < kDepth; i++) {
            char b[8];
            // Level i holds its own marker byte plus two bytes for each deeper level, 2 * (kDepth
            // - 1 - i) + 1. The innermost length is therefore 1 and the next one out is 3.
            std::snprintf(b, sizeof b, "%02x%02x", 2 * (kDepth - i) - 1, 0xa0 + i);
            want += b;
        }
        std::string again;
        for (int i = 0; i < WPACKET_INNER_SUBS + 1; i++) {
            char b[4];
            // These levels hold no markers, so each length counts the prefixes inside it plus the
            // final 55, down to 1 for the innermost.
            std::snprintf(b, sizeof b, "%02x", WPACKET_INNER_SUBS + 1 - i);
            again += b;
        }
        again += "55";
        EXPECT_EQ(g.out(), want + again + again);
    }
    tamzel_test::ExactPool exact;
    // Counted after the pool helper is in place and before the packet exists, so the difference at
    // the end belongs to this packet alone.
    const long before = amiga::standin::live_pooled_blocks();
    {
        WPACKET p{};
        ASSERT_TRUE(WPACKET_init_measure(&p, 0));
        for (int i = 0; i < kDepth; i++) ASSERT_TRUE(WPACKET_open_sub(&p));
        WPACKET_release(&p);
        EXPECT_EQ(p.subs, nullptr);
    }
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before);
}

TEST(WPacket, DerMeasureCountsTheSame) {
    WPACKET m{};
    ASSERT_TRUE(WPACKET_init_measure_der(&m));
    ASSERT_TRUE(WPACKET_open_sub(&m));
    ASSERT_TRUE(WPACKET_fill_bytes(&m, 0, 200));
    ASSERT_TRUE(WPACKET_end_sub(&m));
    ASSERT_TRUE(WPACKET_complete(&m));
    // Measuring in DER mode includes the length bytes: 200 content bytes plus 81c8 make 202.
    EXPECT_EQ(m.written, 202u);
}

TEST(WPacket, SubReserveAndClaim) {
    Grow g;
    ASSERT_TRUE(WPACKET_init_grow(&g.pkt, g.buf));
    unsigned char* where = nullptr;
    EXPECT_FALSE(WPACKET_sub_reserve(&g.pkt, 3, nullptr, 1));
    // Reserving returns the place where content would start, one byte past the future prefix, but
    // does not advance the packet. The claim that follows takes the same place and writes the
    // prefix 03.
    ASSERT_TRUE(WPACKET_sub_reserve(&g.pkt, 3, &where, 1));
    EXPECT_EQ(where, reinterpret_cast<unsigned char*>(g.buf->data) + 1);
    ASSERT_TRUE(WPACKET_sub_claim_bytes(&g.pkt, 3, &where, 1));
    where[0] = 1, where[1] = 2, where[2] = 3;
    // Here the prefix is two bytes wide, so the single byte is stored as 0001 09.
    ASSERT_TRUE(WPACKET_sub_append_bytes(&g.pkt, "\x09", 1, 2));
    ASSERT_TRUE(WPACKET_complete(&g.pkt));
    EXPECT_EQ(g.out(), "0301020300010" "9");
}

TEST(RPacket, ReadsAndConsumesNothingOnFailure) {
    const auto data = hex("0005 0102030405 06");
    RPACKET pkt;
    rpacket_init(&pkt, data.data(), data.size());
    RPACKET sub;
    // A prefix of 5 with 6 bytes left after it works; with 5+2 > 6 it fails.
    RPACKET short_pkt;
    // Six bytes leave four after the prefix while the prefix promises five, so the read fails and
    // the two prefix bytes count as unread again.
    rpacket_init(&short_pkt, data.data(), 6);
    EXPECT_FALSE(rpacket_get_length_prefixed_2(&short_pkt, &sub));
    EXPECT_EQ(rpacket_remaining(&short_pkt), 6u);
    // This form wants the prefixed data to use up the whole packet. The trailing 06 makes it fail,
    // and pkt stays at its start for the next read.
    EXPECT_FALSE(rpacket_as_length_prefixed(&pkt, 2, &sub));  // a byte would remain
    ASSERT_TRUE(rpacket_get_length_prefixed_2(&pkt, &sub));
    EXPECT_EQ(rpacket_remaining(&sub), 5u);
    unsigned long v3;
    ASSERT_TRUE(rpacket_get_net_3(&sub, &v3));
    EXPECT_EQ(v3, 0x010203u);
    unsigned long v4;
    // Three of the five bytes are gone, so four cannot be read and the last two stay available.
    EXPECT_FALSE(rpacket_get_net_4(&sub, &v4));
    EXPECT_EQ(rpacket_remaining(&sub), 2u);
    unsigned int b;
    ASSERT_TRUE(rpacket_get_1(&pkt, &b));
    EXPECT_EQ(b, 6u);
    EXPECT_FALSE(rpacket_get_1(&pkt, &b));
    EXPECT_FALSE(rpacket_skip(&pkt, 1));
}

TEST(RPacket, CopiesAndComparisons) {
    const unsigned char data[] = {'a', 'b', 0, 'c'};
    RPACKET pkt;
    rpacket_init(&pkt, data, sizeof data);
    EXPECT_TRUE(rpacket_contains_zero_byte(&pkt));
    char* s = nullptr;
    // The text copy stops at the zero byte, whereas the memory copy below takes all four bytes.
    // Neither consumes the packet, and the test frees both blocks with VARL_free.
    ASSERT_TRUE(rpacket_strndup(&pkt, &s));
    EXPECT_STREQ(s, "ab");
    unsigned char* d = nullptr;
    size_t len = 0;
    ASSERT_TRUE(rpacket_memdup(&pkt, &d, &len));
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(d, data, 4), 0);
    EXPECT_TRUE(rpacket_equal(&pkt, data, 4));
    // Comparison runs over the full length, so a difference after the zero byte is noticed. A
    // different length is unequal as well.
    EXPECT_FALSE(rpacket_equal(&pkt, "ab\0d", 4));
    EXPECT_FALSE(rpacket_equal(&pkt, data, 3));
    VARL_free(s);
    VARL_free(d);
}

}  // namespace
