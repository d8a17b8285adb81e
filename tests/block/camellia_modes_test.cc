// Camellia's own mode runners beyond the shared tables: the counter and the
// feedback of CTR and OFB, CFB-8 and CFB-1, and the runners through slots.
#include <gtest/gtest.h>

#include <cstring>

#include "support/opener.h"
#include "tests/block/block_table.h"
#include "varnel/camellia.h"

namespace {

using namespace block_test;

// One 128-bit key and one IV shared by the tests. The runners write to the IV they are given, so
// tests pass a copy and keep this one as the starting value.
struct CamelliaKey {
    CAMELLIA_SCHED s;
    Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    CamelliaKey() { Camellia_prepare_key(hex("0123456789abcdeffedcba9876543210").data(), 128, &s); }
    // One block straight through the block function, the reference the mode outputs are checked
    // against.
    Bytes e(const Bytes& b) const {
        Bytes o(16);
        Camellia_encrypt_block(b.data(), o.data(), &s);
        return o;
    }
};

// The second counter block is the counter plus one; CTR and OFB differ there.
TEST(CamelliaModes, CtrCountsOfbFeedsBack) {
    CamelliaKey f;
    // The input is all zero, so the output is the keystream itself.
    Bytes zero(32, 0), ctr = f.iv, ec(16), out(32);
    int num = 0;
    Camellia_ctr128_run(zero.data(), out.data(), 32, &f.s, ctr.data(), ec.data(), &num);
    Bytes next = f.iv;
    // The IV ends in 0x0F, so plus one gives 0x10 with no carry into the byte before.
    next[15] = 0x10;
    EXPECT_EQ(to_hex(Bytes(out.begin() + 16, out.end())), to_hex(f.e(next)));
    // Two blocks were used, so the counter has moved on twice, 0x0F + 2 = 0x11, and names the next
    // unused block.
    EXPECT_EQ(ctr[15], 0x11);
    Bytes iv = f.iv;
    num = 0;
    Camellia_ofb128_run(zero.data(), out.data(), 32, &f.s, iv.data(), &num);
    // OFB encrypts its own last output, so the second keystream block is the IV encrypted twice.
    EXPECT_EQ(to_hex(Bytes(out.begin() + 16, out.end())), to_hex(f.e(f.e(f.iv))));
}

TEST(CamelliaModes, CfbDecryptsAndCfb8RoundTrips) {
    CamelliaKey f;
    // 37 bytes are two blocks and 5 bytes, so the run ends inside a block.
    const Bytes msg = pattern(37, 3);
    Bytes iv = f.iv, ct(37), back(37);
    int num = 0;
    Camellia_cfb128_run(msg.data(), ct.data(), 37, &f.s, iv.data(), &num, 1);
    // Encryption has moved both iv and num on; decryption must start from the same state as
    // encryption did.
    iv = f.iv;
    num = 0;
    Camellia_cfb128_run(ct.data(), back.data(), 37, &f.s, iv.data(), &num, 0);
    EXPECT_EQ(back, msg);

    // The CFB-8 calls take num as the CFB-128 pass left it; only the IV is put back.
    iv = f.iv;
    Camellia_cfb8_run(msg.data(), ct.data(), 37, &f.s, iv.data(), &num, 1);
    // Only the first byte of the encrypted IV is used as keystream for a message byte.
    EXPECT_EQ(ct[0], msg[0] ^ f.e(f.iv)[0]);
    // The register shifts by one byte: the next keystream byte comes from
    // iv[1..15] followed by the first ciphertext byte.
    Bytes reg(f.iv.begin() + 1, f.iv.end());
    reg.push_back(ct[0]);
    EXPECT_EQ(ct[1], msg[1] ^ f.e(reg)[0]);
    iv = f.iv;
    Camellia_cfb8_run(ct.data(), back.data(), 37, &f.s, iv.data(), &num, 0);
    EXPECT_EQ(back, msg);
}

// 12 bits: the first byte and the top half of the second change, nothing else.
TEST(CamelliaModes, Cfb1CountsBits) {
    CamelliaKey f;
    const Bytes msg = {0xA5, 0x5A, 0xFF};
    // The low half of the second byte and the whole third byte are markers that must survive.
    Bytes iv = f.iv, out = {0x00, 0x0F, 0x77};
    int num = 0;
    // The length is in bits here: 8 from the first byte and 4 from the second.
    Camellia_cfb1_run(msg.data(), out.data(), 12, &f.s, iv.data(), &num, 1);
    EXPECT_EQ(out[1] & 0x0F, 0x0F);
    EXPECT_EQ(out[2], 0x77);
    // Bits are taken from the top of a byte, and the first one is XORed with the top bit of the
    // encrypted IV.
    EXPECT_EQ((out[0] ^ msg[0]) >> 7, f.e(f.iv)[0] >> 7);
    Bytes back = {0x00, 0x00, 0x00};
    iv = f.iv;
    Camellia_cfb1_run(out.data(), back.data(), 12, &f.s, iv.data(), &num, 0);
    EXPECT_EQ(back[0], msg[0]);
    // Only the top four bits were processed, so 0x5A is compared as 0x50.
    EXPECT_EQ(back[1] & 0xF0, msg[1] & 0xF0);
}

// Runs each mode directly and through its interface slot from equal copies of the state, and
// expects equal output.
TEST(CamelliaModes, RunnerSlots) {
    CamelliaKey f;
    auto* iface = tamzel_test::main_interface();
    const CAMELLIA_SCHED* s = &f.s;
    const Bytes msg = pattern(32);
    const unsigned char* in = msg.data();
    Bytes want(32), got(32);
    Bytes iv = f.iv;
    Camellia_cbc_run(in, want.data(), 32, s, iv.data(), 1);
    iv = f.iv;
    tamzel_test::call_slot<void>(iface, slot::Camellia_cbc_run, in, got.data(), size_t{32}, s, iv.data(), int32_t{1});
    EXPECT_EQ(got, want);

    // The three CFB runners share one signature, so a single loop can pair each slot with its
    // direct function.
    struct Stream {
        unsigned slot;
        void (*direct)(const unsigned char*, unsigned char*, size_t, const CAMELLIA_SCHED*, unsigned char*, int*,
                       int32_t);
    };
    for (Stream st :
         {Stream{slot::Camellia_cfb128_run, Camellia_cfb128_run}, Stream{slot::Camellia_cfb1_run, Camellia_cfb1_run},
          Stream{slot::Camellia_cfb8_run, Camellia_cfb8_run}}) {
        int n1 = 0, n2 = 0;
        Bytes iv1 = f.iv, iv2 = f.iv;
        // CFB-1 reads the length 32 as bits and writes just 4 bytes; equal fills keep the
        // remaining 28 comparable.
        want.assign(32, 0);
        got.assign(32, 0);
        st.direct(in, want.data(), 32, s, iv1.data(), &n1, 1);
        tamzel_test::call_slot<void>(iface, st.slot, in, got.data(), size_t{32}, s, iv2.data(), &n2, int32_t{1});
        EXPECT_EQ(got, want) << st.slot;
        EXPECT_EQ(iv2, iv1);
    }
    // CTR takes a keystream block as well, so it cannot join the loop above.
    int n1 = 0, n2 = 0;
    Bytes c1 = f.iv, c2 = f.iv, e1(16), e2(16);
    Camellia_ctr128_run(in, want.data(), 32, s, c1.data(), e1.data(), &n1);
    tamzel_test::call_slot<void>(iface, slot::Camellia_ctr128_run, in, got.data(), size_t{32}, s, c2.data(), e2.data(),
                                 &n2);
    EXPECT_EQ(got, want);
    Bytes i1 = f.iv, i2 = f.iv;
    // n1 and n2 need no reset: the 32 bytes of the CTR calls end on a block boundary and leave
    // both at 0.
    Camellia_ofb128_run(in, want.data(), 32, s, i1.data(), &n1);
    tamzel_test::call_slot<void>(iface, slot::Camellia_ofb128_run, in, got.data(), size_t{32}, s, i2.data(), &n2);
    EXPECT_EQ(got, want);
}

}  // namespace
