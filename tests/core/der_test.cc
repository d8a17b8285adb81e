/*
 * Checks reading a DER pair of integers, and writing DER both forward into a growable buffer and
 * back to front into a fixed one. Two helpers run a writer and return its bytes as hex, or a word
 * such as "fail", so an output check is one string comparison. In the back-to-front tests, members
 * are emitted in the reverse of their output order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "internal/der.h"
#include "support/hex.h"

using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

struct Bn {
    BIGNUM* n = BN_new();
    explicit Bn(const char* h = nullptr) {
        if (h) BN_hex2bn(&n, h);
    }
    ~Bn() { BN_destroy(n); }
};

// Runs a back-to-front writer over a fixed buffer; the DER it produced.
template <class F>
std::string der(F write) {
    unsigned char mem[512];
    WPACKET p{};
    if (!WPACKET_init_fixed_der(&p, mem, sizeof mem)) return "init";
    if (!write(&p)) {
        WPACKET_release(&p);
        return "fail";
    }
    size_t n = 0;
    WPACKET_bytes_written(&p, &n);
    if (!WPACKET_complete(&p)) return "complete";
    // The output sits at the end of mem, so its start is found by counting back: three bytes begin
    // at offset 512 - 3 = 509.
    return to_hex(mem + sizeof mem - n, n);
}

std::string forward(const BIGNUM* r, const BIGNUM* s) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET p{};
    std::string out = "fail";
    if (WPACKET_init_grow(&p, buf) && varl_der_write_sig_pair(&p, r, s) && WPACKET_complete(&p))
        out = to_hex(reinterpret_cast<uint8_t*>(buf->data), p.written);
    else
        WPACKET_release(&p);
    // The hex text is made before this point because it is read out of buf's storage.
    BUF_MEM_destroy(buf);
    return out;
}

TEST(Der, ReadSigPair) {
    // 30 06 wraps 02 01 01 and 02 01 02; the final ff lies outside the sequence, so 8 of the 9
    // bytes are consumed.
    auto in = hex("3006020101020102ff");
    Bn r, s;
    const unsigned char* p = in.data();
    EXPECT_EQ(varl_der_read_sig_pair(r.n, s.n, &p, in.size()), 8u);
    EXPECT_EQ(p, in.data() + 8);
    EXPECT_TRUE(BN_equals_word(r.n, 1));
    EXPECT_TRUE(BN_equals_word(s.n, 2));
    // Each input breaks one rule. For example, 02 02 00 01 carries a needless leading zero, 02 01
    // 80 has its sign bit set, and the 07 length takes in a stray 00 after the second integer.
    struct Bad {
        const char* what;
        const char* der;
    } bad[] = {
        {"padding", "300702020001020102"},
        {"negative", "3006020180020102"},
        {"trailing content", "300702010102010200"},
        {"not a sequence", "3106020101020102"},
        {"truncated", "30060201010201"},
        {"empty integer", "30050200020102"},
        {"long length form", "3083000006020101020102"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        auto d = hex(b.der);
        const unsigned char* q = d.data();
        EXPECT_EQ(varl_der_read_sig_pair(r.n, s.n, &q, d.size()), 0u);
        // A failed read must leave the caller's pointer where it was.
        EXPECT_EQ(q, d.data());
    }
    // 81 06 spells length 6 in the long form; the two last zero bytes lie beyond the sequence and
    // stay unread.
    auto longform = hex("3081060201010201020000");
    const unsigned char* q = longform.data();
    EXPECT_EQ(varl_der_read_sig_pair(r.n, s.n, &q, longform.size()), 9u);  // non-minimal forms are accepted
}

TEST(Der, WriteSigPairForwardAndMeasured) {
    Bn r("80"), s("00"), big("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    // 80 gains a leading 00 to stay positive, giving 02 02 00 80; with 02 01 00 for zero the
    // content is 4 + 3 = 7 bytes.
    EXPECT_EQ(forward(r.n, s.n), "3007020200800201" "00");
    std::string lng = forward(big.n, big.n);
    // Each 32-byte integer takes 34 bytes with its header, and 2 * 34 = 68 = 0x44.
    EXPECT_EQ(lng.substr(0, 4), "3044");
    WPACKET m{};
    ASSERT_TRUE(WPACKET_init_measure(&m, 0));
    ASSERT_TRUE(varl_der_write_sig_pair(&m, big.n, big.n));
    ASSERT_TRUE(WPACKET_complete(&m));
    EXPECT_EQ(m.written, lng.size() / 2);
    Bn neg("-1");
    EXPECT_EQ(forward(neg.n, s.n), "fail");
}

TEST(Der, BackToFrontElements) {
    Bn r("80"), zero("00");
    EXPECT_EQ(der([&](WPACKET* p) { return varl_der_emit_bignum(p, -1, r.n); }), "02020080");
    EXPECT_EQ(der([&](WPACKET* p) { return varl_der_emit_bignum(p, -1, zero.n); }), "020100");
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_u32_octets(p, -1, 1); }), "040400000001");
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_ulong(p, -1, 0x7f); }), "02017f");
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_ulong(p, -1, 0x8000); }), "0203008000");
    // A tag of 2 wraps the integer in a2 plus a length, while -1 leaves it bare.
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_ulong(p, 2, 0); }), "a203020100");
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_null(p, -1); }), "0500");
    // Tag number 31 marks the multi-byte tag form in DER, so it does not fit the single tag byte
    // used here.
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_ulong(p, 31, 1); }), "fail");
    const unsigned char pre[] = {0x06, 0x01, 0x2a};
    EXPECT_EQ(der([&](WPACKET* p) { return varl_der_emit_prebuilt(p, 0, pre, 3); }), "a003" "06012a");
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_emit_bignum(p, -1, nullptr); }), "fail");
}

TEST(Der, SequencesWithMembersLastToFirst) {
    EXPECT_EQ(der([](WPACKET* p) {
                  // The null is emitted first yet comes last. The content is 3 + 2 = 5 bytes, and
                  // the 30 05 header makes 7 for the outer a1.
                  return varl_der_seq_open(p, 1) && varl_der_emit_null(p, -1) && varl_der_emit_ulong(p, -1, 5) &&
                         varl_der_seq_close(p, 1);
              }),
              "a1073005020105" "0500");
    // An empty sequence in a sub-packet flagged to vanish writes nothing at all.
    EXPECT_EQ(der([](WPACKET* p) {
                  return varl_der_seq_open(p, 0) && WPACKET_set_sub_flags(p, WPACKET_FLAG_DROP_EMPTY) &&
                         varl_der_seq_close(p, 0);
              }),
              "");
    EXPECT_EQ(der([](WPACKET* p) { return varl_der_seq_open(p, -1) && varl_der_seq_close(p, -1); }), "3000");
}

TEST(Der, LongContentLengths) {
    std::vector<unsigned char> data(200, 0x11);
    std::string out = der([&](WPACKET* p) { return varl_der_emit_octets(p, -1, data.data(), data.size()); });
    // 200 is above 127, the short form's limit, so the length becomes 81 c8.
    EXPECT_EQ(out.substr(0, 6), "0481c8");
    WPACKET w{};
    BUF_MEM* buf = BUF_MEM_new();
    ASSERT_TRUE(WPACKET_init_grow(&w, buf));
    // 0x10000 would need three length bytes. The refused call adds nothing: the final bytes are
    // just 82 01 00 and 81 80.
    EXPECT_FALSE(varl_der_write_length(&w, 0x10000));
    ASSERT_TRUE(varl_der_write_length(&w, 0x100));
    ASSERT_TRUE(varl_der_write_length(&w, 0x80));
    ASSERT_TRUE(WPACKET_complete(&w));
    EXPECT_EQ(to_hex(reinterpret_cast<uint8_t*>(buf->data), w.written), "8201008180");
    BUF_MEM_destroy(buf);
}

}  // namespace
