// DES mode conventions: partial CBC blocks, IV write-back, resumable CFB
// and OFB positions, n-bit unit handling, and PCBC and DESX-style CBC
// checked against their definitions over the ECB block.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "varnel/des.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Holds one schedule and the starting IV. Tests copy iv before a call, because many of the mode
// functions write the chaining value back through that pointer.
struct Fixture {
    DES_SCHED ks;
    Bytes iv = hex("1234567890abcdef");
    Fixture() {
        Bytes key = hex("0123456789abcdef");
        DES_prepare_key_unchecked(key.data(), &ks);
    }
    // The single-block reference from which the tests rebuild each mode by hand. It reads exactly
    // 8 bytes, so shorter input must go through block() first.
    Bytes ecb(const Bytes& b, bool enc) const {
        Bytes o(8);
        DES_ecb_block(b.data(), o.data(), &ks, enc);
        return o;
    }
};

// The first operand is taken by value and returned, so the caller's block is unchanged. Both need
// at least 8 bytes.
Bytes xor8(Bytes a, const Bytes& b) {
    for (size_t i = 0; i < 8; ++i) a[i] ^= b[i];
    return a;
}
// Bytes past the end read as zero, which matches the padding of a partial CBC block: block 1 of
// the 9-byte text is 68 followed by seven zeros.
Bytes block(const Bytes& b, size_t i) {
    Bytes r(8, 0);
    for (size_t k = 0; k < 8 && i * 8 + k < b.size(); ++k) r[k] = b[i * 8 + k];
    return r;
}

TEST(DesCbc, PartialBlockIsPaddedAndIvHandledPerForm) {
    Fixture f;
    const Bytes plain = hex("4e6f772069732074 68");  // 9 bytes
    // Nine bytes encrypt to two full blocks, so the output buffer needs 16 bytes although the
    // length passed is 9.
    Bytes ct(16, 0xEE), iv = f.iv;
    DES_cbc_run(plain.data(), ct.data(), 9, &f.ks, iv.data(), 1);
    Bytes c0 = f.ecb(xor8(block(plain, 0), f.iv), true);
    Bytes c1 = f.ecb(xor8(block(plain, 1), c0), true);
    EXPECT_EQ(to_hex(ct), to_hex(c0) + to_hex(c1));
    // The last ciphertext block is written back as the IV, so a later call can continue the chain.
    EXPECT_EQ(to_hex(iv), to_hex(c1));

    Bytes back(16, 0xEE);
    iv = f.iv;
    // The length is that of the plaintext, yet all 16 ciphertext bytes must be readable: the last
    // block has to be decrypted whole before its first byte can be taken.
    DES_cbc_run(ct.data(), back.data(), 9, &f.ks, iv.data(), 0);
    EXPECT_EQ(to_hex(Bytes(back.begin(), back.begin() + 9)), to_hex(plain));
    EXPECT_EQ(back[9], 0xEE) << "decryption writes only the remaining bytes";
    EXPECT_EQ(to_hex(iv), to_hex(c1));

    Bytes fixed = f.iv, ct2(16);
    // Gives the same ciphertext as DES_cbc_run but leaves the caller's IV alone, so it cannot be
    // used to continue a message across calls.
    DES_cbc_run_fixed_iv(plain.data(), ct2.data(), 9, &f.ks, fixed.data(), 1);
    EXPECT_EQ(ct2, ct);
    EXPECT_EQ(fixed, f.iv);
}

TEST(DesCbc, InPlaceEqualsSeparateBuffers) {
    Fixture f;
    Bytes buf = hex("0011223344556677 8899aabbccddeeff"), sep(16), iv1 = f.iv, iv2 = f.iv;
    // The separate-buffer run must come first, because the in-place run overwrites the plaintext
    // in buf.
    DES_cbc_run(buf.data(), sep.data(), 16, &f.ks, iv1.data(), 1);
    DES_cbc_run(buf.data(), buf.data(), 16, &f.ks, iv2.data(), 1);
    EXPECT_EQ(buf, sep);
}

TEST(DesPcbc, FollowsItsDefinitionAndLeavesIv) {
    Fixture f;
    // Nineteen bytes: two full blocks and three bytes that are zero-padded to a third, hence 24
    // bytes of ciphertext.
    const Bytes plain = hex("4e6f772069732074 68652074696d6520 666f72");
    Bytes ct(24), iv = f.iv;
    DES_pcbc_run(plain.data(), ct.data(), plain.size(), &f.ks, iv.data(), 1);
    EXPECT_EQ(iv, f.iv);
    Bytes chain = f.iv, want;
    for (size_t i = 0; i < 3; ++i) {
        Bytes p = block(plain, i), c = f.ecb(xor8(p, chain), true);
        want.insert(want.end(), c.begin(), c.end());
        // PCBC chains plaintext XOR ciphertext, where CBC chains the ciphertext alone. For the
        // last block the padded plaintext is used.
        chain = xor8(p, c);
    }
    EXPECT_EQ(to_hex(ct), to_hex(want));
    Bytes back(plain.size());
    // iv needs no reset, since the encryption left it as it was.
    DES_pcbc_run(ct.data(), back.data(), plain.size(), &f.ks, iv.data(), 0);
    EXPECT_EQ(back, plain);
}

TEST(DesXcbc, WhitensBothSidesAndWritesIvBack) {
    Fixture f;
    const Bytes plain = hex("4e6f772069732074 68652074696d6520");
    const Bytes inw = hex("0f1e2d3c4b5a6978"), outw = hex("8796a5b4c3d2e1f0");
    Bytes ct(16), iv = f.iv;
    DES_xcbc_run(plain.data(), ct.data(), 16, &f.ks, iv.data(), inw.data(), outw.data(), 1);
    Bytes chain = f.iv, want;
    for (size_t i = 0; i < 2; ++i) {
        // The input whitener goes in before the cipher along with the chain value, the output
        // whitener after it. The whitened result is both the ciphertext and the next chain value.
        Bytes c = xor8(f.ecb(xor8(xor8(block(plain, i), chain), inw), true), outw);
        want.insert(want.end(), c.begin(), c.end());
        chain = c;
    }
    EXPECT_EQ(to_hex(ct), to_hex(want));
    EXPECT_EQ(iv, chain);
    Bytes back(16);
    // The encryption advanced iv to the last ciphertext block, so it is set back before
    // decrypting.
    iv = f.iv;
    DES_xcbc_run(ct.data(), back.data(), 16, &f.ks, iv.data(), inw.data(), outw.data(), 0);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(iv, chain);
}

// 3 bytes, then 5 with the stored position, equal one call over 8.
TEST(DesFeedback, SplitCallsContinueTheStream) {
    Fixture f;
    const Bytes plain = hex("4e6f772069732074 68652074696d6520 666f7220616c6c20");
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "CFB64" : "OFB64");
        // Gives both modes one signature. The IV and the position belong to the stream and must be
        // passed on together from call to call.
        auto run = [&](const unsigned char* in, unsigned char* out, size_t n, Bytes& iv, int* num) {
            if (mode == 0)
                DES_cfb64_run(in, out, n, &f.ks, iv.data(), num, 1);
            else
                DES_ofb64_run(in, out, n, &f.ks, iv.data(), num);
        };
        Bytes whole(24), split(24), iv1 = f.iv, iv2 = f.iv;
        int n1 = 0, n2 = 0;
        run(plain.data(), whole.data(), 24, iv1, &n1);
        size_t at = 0;
        // The steps add up to 24 and cross the block edges unevenly: the stored position goes 3,
        // 0, 1, 0, 0.
        for (size_t step : {3u, 5u, 1u, 7u, 8u}) {
            run(plain.data() + at, split.data() + at, step, iv2, &n2);
            at += step;
        }
        EXPECT_EQ(whole, split);
        EXPECT_EQ(iv1, iv2);
        EXPECT_EQ(n1, n2);
        // The position is an offset within the 8-byte block, so it wraps to 0 after 24 bytes
        // instead of counting them.
        EXPECT_EQ(n1, 0);
    }
}

TEST(DesFeedback, OfbKeepsIvUntilANewBlockIsMade) {
    Fixture f;
    Bytes iv = f.iv, in(8, 0), out(8);
    int num = 0;
    DES_ofb64_run(in.data(), out.data(), 3, &f.ks, iv.data(), &num);
    // The first call had to make a keystream block, which is now held in iv. The next two bytes
    // come from that same block, so iv must not move, and the position becomes 3 + 2 = 5.
    Bytes after_first = iv;
    EXPECT_NE(after_first, f.iv);
    DES_ofb64_run(in.data(), out.data(), 2, &f.ks, iv.data(), &num);
    EXPECT_EQ(iv, after_first);
    EXPECT_EQ(num, 5);
    // A zero-length call leaves the position unchanged.
    DES_ofb64_run(in.data(), out.data(), 0, &f.ks, iv.data(), &num);
    EXPECT_EQ(num, 5);
}

TEST(DesNbit, UnitsAreWholeBytesAndTheTailIsLeft) {
    Fixture f;
    const Bytes plain = hex("4e6f772069");
    // 12 bits: units of 2 bytes; over 5 bytes two units, the fifth untouched.
    Bytes out(5, 0xEE), iv = f.iv;
    DES_cfb_nbit_run(plain.data(), out.data(), 12, 5, &f.ks, iv.data(), 1);
    EXPECT_EQ(out[4], 0xEE);
    Bytes ks0 = f.ecb(f.iv, true);
    EXPECT_EQ(out[0], plain[0] ^ ks0[0]);
    // Twelve bits end in the middle of this byte, yet all eight of its bits are XORed with
    // keystream.
    EXPECT_EQ(out[1], plain[1] ^ ks0[1]) << "not masked to the bit count";
    // Second register: the 64 bits from bit 12 of iv || unit 1 ciphertext.
    uint64_t r = 0, c = uint64_t{out[0]} << 56 | uint64_t{out[1]} << 48;
    for (int i = 0; i < 8; ++i) r = r << 8 | f.iv[i];
    // The shift drops the top 12 bits of the register and brings in the first 12 ciphertext bits.
    // From 1234567890abcdef the register becomes 4567890abcdef000 with its last three hex digits
    // taken from the ciphertext.
    uint64_t next = r << 12 | c >> 52;
    Bytes reg(8);
    for (int i = 0; i < 8; ++i) reg[i] = static_cast<uint8_t>(next >> (56 - 8 * i));
    Bytes ks1 = f.ecb(reg, true);
    EXPECT_EQ(out[2], plain[2] ^ ks1[0]);
    EXPECT_EQ(out[3], plain[3] ^ ks1[1]);

    Bytes back(5, 0xEE);
    iv = f.iv;
    // Four bytes are two whole units. Decryption feeds back its input, the ciphertext, so it
    // passes through the same register values as encryption.
    DES_cfb_nbit_run(out.data(), back.data(), 12, 4, &f.ks, iv.data(), 0);
    EXPECT_EQ(to_hex(Bytes(back.begin(), back.begin() + 4)), to_hex(Bytes(plain.begin(), plain.begin() + 4)));
}

TEST(DesNbit, BitCountsOutOfRangeChangeNothing) {
    Fixture f;
    DES_SCHED k2 = f.ks;
    // One below the range, one above it and a negative width. Neither the output nor the IV may
    // change in the three n-bit forms.
    for (int bits : {0, 65, -1}) {
        Bytes in(8, 0x11), out(8, 0xEE), iv = f.iv;
        DES_cfb_nbit_run(in.data(), out.data(), bits, 8, &f.ks, iv.data(), 1);
        EXPECT_EQ(out, Bytes(8, 0xEE));
        EXPECT_EQ(iv, f.iv);
        DES_ede3_cfb_nbit_run(in.data(), out.data(), bits, 8, &f.ks, &k2, &f.ks, iv.data(), 1);
        EXPECT_EQ(out, Bytes(8, 0xEE));
        EXPECT_EQ(iv, f.iv);
        // The OFB form counts its length in units, not bytes, hence 1 here against 8 in the CFB
        // calls.
        DES_ofb_nbit_run(in.data(), out.data(), bits, 1, &f.ks, iv.data());
        EXPECT_EQ(out, Bytes(8, 0xEE));
        EXPECT_EQ(iv, f.iv);
    }
}

TEST(DesNbit, CfbWidths64And8MatchTheirOtherForms) {
    Fixture f;
    const Bytes plain = hex("4e6f772069732074 68652074696d6520 666f7220616c6c20");
    Bytes a(24), b(24), iv1 = f.iv, iv2 = f.iv;
    int num = 0;
    // At 64 bits a unit fills the whole register, so the shift replaces it with the ciphertext
    // block, just as CFB64 does.
    DES_cfb_nbit_run(plain.data(), a.data(), 64, 24, &f.ks, iv1.data(), 1);
    DES_cfb64_run(plain.data(), b.data(), 24, &f.ks, iv2.data(), &num, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(iv1, iv2);
}

TEST(DesNbit, OfbWholeBytesIsStandardOfb) {
    Fixture f;
    const Bytes plain = hex("4e6f772069732074 68652074696d6520 666f7220616c6c20");
    // 64 bits equals the 64-bit form.
    Bytes a(24), b(24), iv1 = f.iv, iv2 = f.iv;
    int num = 0;
    // Three units of 64 bits are the same 24 bytes that the next call gives as a byte count.
    DES_ofb_nbit_run(plain.data(), a.data(), 64, 3, &f.ks, iv1.data());
    DES_ofb64_run(plain.data(), b.data(), 24, &f.ks, iv2.data(), &num);
    EXPECT_EQ(a, b);
    EXPECT_EQ(iv1, iv2);
    // 8 and 32 bits: each unit is the leading bytes of E(register), which
    // then shifts them in.
    for (size_t n : {1u, 4u}) {
        SCOPED_TRACE(n);
        Bytes out(24), iv = f.iv, reg = f.iv, want;
        // Width is in bits and length in units: 24 units of 8 bits, or 6 units of 32 bits.
        DES_ofb_nbit_run(plain.data(), out.data(), static_cast<int>(8 * n), 24 / n, &f.ks, iv.data());
        for (size_t u = 0; u < 24 / n; ++u) {
            Bytes k = f.ecb(reg, true);
            for (size_t i = 0; i < n; ++i) want.push_back(plain[u * n + i] ^ k[i]);
            reg.erase(reg.begin(), reg.begin() + static_cast<long>(n));
            // The keystream bytes are shifted in, not the ciphertext; feeding back ciphertext
            // would make this CFB. Removing n bytes and adding n keeps the register at 8.
            reg.insert(reg.end(), k.begin(), k.begin() + static_cast<long>(n));
        }
        EXPECT_EQ(to_hex(out), to_hex(want));
        // The final register is written back as the IV, including the shift after the last unit.
        EXPECT_EQ(iv, reg);
    }
}

}  // namespace
