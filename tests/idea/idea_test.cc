// IDEA: the designers' example, a NESSIE subset (with the 100- and
// 1000-fold iterated ciphertexts), the schedules and the mode rules.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/idea.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Both schedules of one key. The block functions take no direction flag: passing enc encrypts and
// passing dec decrypts.
struct Keys {
    IDEA_SCHED enc, dec;
};
// The decryption schedule is computed from the finished encryption schedule, not from the key
// bytes, so the two calls must stay in this order.
Keys keys(const Bytes& key) {
    Keys k;
    IDEA_prepare_encrypt_key(key.data(), &k.enc);
    IDEA_prepare_decrypt_key(&k.enc, &k.dec);
    return k;
}

// Lai and Massey's example.
TEST(Idea, DesignersExample) {
    Keys k = keys(hex("0001 0002 0003 0004 0005 0006 0007 0008"));
    uint32_t w[2] = {0x00000001, 0x00020003};
    IDEA_encrypt_words(w, &k.enc);
    EXPECT_EQ(w[0], 0x11FBED2Bu);
    EXPECT_EQ(w[1], 0x01986DE5u);
    IDEA_encrypt_words(w, &k.dec);
    EXPECT_EQ(w[0], 0x00000001u);
    EXPECT_EQ(w[1], 0x00020003u);
}

TEST(Idea, NessieVectors) {
    auto cases = tamzel_test::load_vectors("IDEA/idea-ecb.txt");
    ASSERT_FALSE(cases.empty());
    for (const auto& v : cases) {
        SCOPED_TRACE(v.line);
        Keys k = keys(v.bytes("KEY"));
        Bytes pt = v.bytes("PLAINTEXT"), ct(8), back(8);
        IDEA_ecb_block(pt.data(), ct.data(), &k.enc);
        EXPECT_EQ(to_hex(ct), to_hex(v.bytes("CIPHERTEXT")));
        IDEA_ecb_block(ct.data(), back.data(), &k.dec);
        EXPECT_EQ(back, pt);
        if (!v.has("CIPHERTEXT100")) continue;  // the decryption sets give no iterations
        Bytes it = pt;
        for (int i = 1; i <= 1000; ++i) {
            // Input and output are the same buffer, so the chain also checks that a block may be
            // encrypted in place. The value after pass 100 is compared on the way, and the same
            // chain then runs on to 1000.
            IDEA_ecb_block(it.data(), it.data(), &k.enc);
            if (i == 100) {
                EXPECT_EQ(to_hex(it), to_hex(v.bytes("CIPHERTEXT100")));
            }
        }
        EXPECT_EQ(to_hex(it), to_hex(v.bytes("CIPHERTEXT1000")));
    }
}

TEST(Idea, ZeroSubkeysStandFor65536) {
    // An all-zero key makes every subkey 0: the multiplications then work
    // with 65536, whose inverse is itself.
    Keys k = keys(Bytes(16, 0));
    // The nine rows are the eight rounds and the output transform; columns 0 and 3 hold
    // multiplicative subkeys. Modulo 65537, 65536 is -1 and (-1) * (-1) = 1, so the inverse of a
    // stored 0 is stored as 0 again.
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(k.dec.data[r][0], 0u);
        EXPECT_EQ(k.dec.data[r][3], 0u);
    }
    Bytes pt = hex("0123456789abcdef"), ct(8), back(8);
    IDEA_ecb_block(pt.data(), ct.data(), &k.enc);
    EXPECT_NE(ct, pt);
    IDEA_ecb_block(ct.data(), back.data(), &k.dec);
    EXPECT_EQ(back, pt);
}

TEST(Idea, DecryptScheduleMayOverwriteItsSource) {
    Keys k = keys(hex("0001 0002 0003 0004 0005 0006 0007 0008"));
    IDEA_SCHED same = k.enc;
    // k.dec was built in a separate struct and serves as the reference. Inversion also reverses
    // the order of the rounds, so writing straight into the source would destroy subkeys still to
    // be read.
    IDEA_prepare_decrypt_key(&same, &same);
    EXPECT_EQ(std::memcmp(&same, &k.dec, sizeof same), 0);
}

TEST(Idea, CbcRoundTripWithPartialBlock) {
    Keys k = keys(hex("0001 0002 0003 0004 0005 0006 0007 0008"));
    const Bytes iv = hex("fedcba9876543210"), pt = hex("0000000100020003 deadbeef");
    // Twelve bytes of plaintext are one full block and a half, and encryption writes whole blocks,
    // hence 16 bytes. The run updates the IV it is given to the last ciphertext block, so each
    // direction works on a copy.
    Bytes ct(16), e_iv = iv;
    IDEA_cbc_run(pt.data(), ct.data(), pt.size(), &k.enc, e_iv.data(), 1);
    Bytes first(8);
    Bytes x = hex("0000000100020003");
    for (int i = 0; i < 8; ++i) x[i] ^= iv[i];
    IDEA_ecb_block(x.data(), first.data(), &k.enc);
    EXPECT_EQ(to_hex(Bytes(ct.begin(), ct.begin() + 8)), to_hex(first));
    EXPECT_EQ(to_hex(e_iv), to_hex(Bytes(ct.begin() + 8, ct.end())));
    Bytes back(16, 0xEE), d_iv = iv;
    // The length is the plaintext's 12, not 16: the 0xEE left at byte 12 shows that decryption
    // stops writing there.
    IDEA_cbc_run(ct.data(), back.data(), pt.size(), &k.dec, d_iv.data(), 0);
    EXPECT_EQ(to_hex(Bytes(back.begin(), back.begin() + 12)), to_hex(pt));
    EXPECT_EQ(back[12], 0xEE);
    EXPECT_EQ(d_iv, e_iv);
}

TEST(Idea, FeedbackModesRefuseANegativePosition) {
    Keys k = keys(hex("0001 0002 0003 0004 0005 0006 0007 0008"));
    Bytes in(8, 1), out(8, 0xEE), iv = hex("fedcba9876543210"), iv0 = iv;
    int num = -3;
    IDEA_cfb64_run(in.data(), out.data(), 8, &k.enc, iv.data(), &num, 1);
    EXPECT_EQ(num, -1);
    num = -7;
    IDEA_ofb64_run(in.data(), out.data(), 8, &k.enc, iv.data(), &num);
    EXPECT_EQ(num, -1);
    EXPECT_EQ(out, Bytes(8, 0xEE));
    EXPECT_EQ(iv, iv0);
}

TEST(Idea, FeedbackSplitsAtAnyByte) {
    Keys k = keys(hex("0001 0002 0003 0004 0005 0006 0007 0008"));
    const Bytes iv = hex("fedcba9876543210");
    Bytes text(29);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 9);
    Bytes cw(29), ow(29), civ = iv, oiv = iv;
    int cn = 0, on = 0;
    IDEA_cfb64_run(text.data(), cw.data(), 29, &k.enc, civ.data(), &cn, 1);
    IDEA_ofb64_run(text.data(), ow.data(), 29, &k.enc, oiv.data(), &on);
    // The 29 bytes end 5 bytes into a block. Step 1 stops at every position, 5 and 11 straddle
    // block boundaries (11 + 11 + 7), and 8 stays aligned until the tail. The IV buffer and the
    // position carry the state between calls, so both must be passed on unchanged.
    for (size_t step : {1u, 5u, 8u, 11u}) {
        Bytes cs(29), os(29), civ2 = iv, oiv2 = iv;
        int cn2 = 0, on2 = 0;
        for (size_t at = 0; at < 29; at += step) {
            size_t len = std::min<size_t>(step, 29 - at);
            IDEA_cfb64_run(text.data() + at, cs.data() + at, len, &k.enc, civ2.data(), &cn2, 1);
            IDEA_ofb64_run(text.data() + at, os.data() + at, len, &k.enc, oiv2.data(), &on2);
        }
        EXPECT_EQ(cs, cw) << step;
        EXPECT_EQ(os, ow) << step;
        EXPECT_EQ(civ2, civ);
        EXPECT_EQ(oiv2, oiv);
    }
    // CFB decryption with the encryption schedule undoes it.
    Bytes back(29), div = iv;
    int dn = 0;
    IDEA_cfb64_run(cw.data(), back.data(), 29, &k.enc, div.data(), &dn, 0);
    EXPECT_EQ(back, text);
    EXPECT_STREQ(IDEA_options_text(), "idea(int)");
}

}  // namespace
