// MD2, MD4, MD5 and the MD5+SHA-1 pair: record handling, compress, the pair's
// output layout and its SSL 3.0 master-secret control.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/digest/digest_table.h"

namespace {

using digest_test::algo;
using digest_test::Bytes;
using digest_test::digest;

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(Md2, OptionText) { EXPECT_STREQ(MD2_option_text(), "md2(char)"); }

// 16 bytes are compressed during absorb; finish pads a further full block
// and wipes the whole record.
TEST(Md2, WholeBlockAbsorbedAndRecordWiped) {
    MD2_STATE s;
    MD2_begin(&s);
    Bytes msg(16, 'q');
    MD2_absorb(&s, msg.data(), 15);
    EXPECT_EQ(s.buffered, 15u);
    MD2_absorb(&s, msg.data() + 15, 1);
    EXPECT_EQ(s.buffered, 0u);
    unsigned char out[16];
    ASSERT_EQ(MD2_finish(out, &s), 1);
    MD2_STATE zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
}

// RFC 1320/1321 section 3.1 padding of "abc" by hand, little-endian count:
// compress gives the RFC digests' chaining words, A's low byte first.
TEST(Md45, CompressRunsOneBlock) {
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[56] = 24;
    MD5_STATE m5;
    MD5_begin(&m5);
    MD5_compress(&m5, block);
    EXPECT_EQ(m5.A, 0x98500190u);  // digest 900150983cd24fb0...
    EXPECT_EQ(m5.Nl, 0u);
    EXPECT_EQ(m5.num, 0u);
    MD4_STATE m4;
    MD4_begin(&m4);
    MD4_compress(&m4, block);
    EXPECT_EQ(m4.A, 0x7a0148a4u);  // digest a448017a...
}

// RFC 1321 sections 3.1 and 3.2 by hand: 55 bytes pad into one block, 56
// need a second; the 64-bit bit count goes low byte first.
TEST(Md45, PaddingAtBlockBoundary) {
    for (size_t len : {55u, 56u, 63u, 64u, 119u, 120u}) {
        Bytes msg(len);
        for (size_t i = 0; i < len; ++i) msg[i] = uint8_t(i + 1);
        Bytes padded = msg;
        padded.push_back(0x80);
        while (padded.size() % 64 != 56) padded.push_back(0);
        uint64_t bits = uint64_t(len) * 8;
        for (int k = 0; k < 8; ++k) padded.push_back(uint8_t(bits >> (8 * k)));
        EXPECT_EQ(padded.size(), len <= 55 ? 64u : len <= 119 ? 128u : 192u);

        MD5_STATE m5;
        MD5_begin(&m5);
        MD4_STATE m4;
        MD4_begin(&m4);
        for (size_t off = 0; off < padded.size(); off += 64) {
            MD5_compress(&m5, padded.data() + off);
            MD4_compress(&m4, padded.data() + off);
        }
        Bytes want5, want4;
        for (uint32_t w : {m5.A, m5.B, m5.C, m5.D})
            for (int k = 0; k < 4; ++k) want5.push_back(uint8_t(w >> (8 * k)));
        for (uint32_t w : {m4.A, m4.B, m4.C, m4.D})
            for (int k = 0; k < 4; ++k) want4.push_back(uint8_t(w >> (8 * k)));
        EXPECT_EQ(digest(algo("MD5"), msg), want5) << len;
        EXPECT_EQ(digest(algo("MD4"), msg), want4) << len;
    }
}

TEST(Md5, FinishWipesBuffer) {
    MD5_STATE s;
    MD5_begin(&s);
    MD5_absorb(&s, "abcdefg", 7);
    unsigned char out[16];
    ASSERT_EQ(MD5_finish(out, &s), 1);
    EXPECT_EQ(s.num, 0u);
    for (uint8_t b : s.data) ASSERT_EQ(b, 0);
}

// 36 bytes: MD5 first, SHA-1 second.
TEST(Md5Sha1, OutputIsMd5ThenSha1) {
    const Bytes m = text("message digest");
    Bytes want = digest(algo("MD5"), m);
    Bytes sha = digest(algo("SHA1"), m);
    want.insert(want.end(), sha.begin(), sha.end());
    ASSERT_EQ(want.size(), size_t(VARL_MD5_SHA1_DIGEST_LENGTH));
    EXPECT_EQ(digest(algo("MD5_SHA1"), m), want);
}

// RFC 6101 section 5.6.8 for each half: H(secret + pad2 + H(messages +
// secret + pad1)), pads of 48 bytes for MD5 and 40 for SHA-1.
Bytes ssl3_hash(const char* name, const Bytes& msgs, const Bytes& secret, size_t pad) {
    Bytes in = msgs;
    in.insert(in.end(), secret.begin(), secret.end());
    in.insert(in.end(), pad, 0x36);
    Bytes inner = digest(algo(name), in);
    Bytes out = secret;
    out.insert(out.end(), pad, 0x5c);
    out.insert(out.end(), inner.begin(), inner.end());
    return digest(algo(name), out);
}

TEST(Md5Sha1Ssl3Control, HashOfMessagesAndMasterSecret) {
    Bytes secret(48);
    for (size_t i = 0; i < 48; ++i) secret[i] = uint8_t(3 * i + 1);
    const Bytes msgs = text("ClientHello ServerHello Certificate ServerHelloDone");
    MD5_SHA1_STATE s;
    varl_md5_sha1_begin(&s);
    varl_md5_sha1_absorb(&s, msgs.data(), msgs.size());
    ASSERT_EQ(varl_md5_sha1_ssl3_control(&s, 29, secret.size(), secret.data()), 1);
    unsigned char got[36];
    ASSERT_EQ(varl_md5_sha1_finish(got, &s), 1);
    Bytes want = ssl3_hash("MD5", msgs, secret, 48);
    Bytes sha = ssl3_hash("SHA1", msgs, secret, 40);
    want.insert(want.end(), sha.begin(), sha.end());
    EXPECT_EQ(Bytes(got, got + 36), want);
}

TEST(Md5Sha1Ssl3Control, RefusesOtherCommandsAndLengths) {
    Bytes secret(49, 0x22);
    MD5_SHA1_STATE s, before;
    varl_md5_sha1_begin(&s);
    varl_md5_sha1_absorb(&s, "abc", 3);
    before = s;
    EXPECT_EQ(varl_md5_sha1_ssl3_control(&s, 28, 48, secret.data()), -2);
    EXPECT_EQ(varl_md5_sha1_ssl3_control(&s, 29, 47, secret.data()), 0);
    EXPECT_EQ(varl_md5_sha1_ssl3_control(&s, 29, 49, secret.data()), 0);
    EXPECT_EQ(varl_md5_sha1_ssl3_control(nullptr, 29, 48, secret.data()), 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

}  // namespace
