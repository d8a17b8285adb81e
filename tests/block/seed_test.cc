// SEED beyond the shared tables: the block functions and mode runners
// through slots, and the header from C.
#include <gtest/gtest.h>

#include <cstring>

#include "support/opener.h"
#include "support/vectors.h"
#include "tests/block/block_table.h"
#include "varnel/seed.h"

namespace {

using namespace block_test;

// One vector goes through the slots as a chain: prepare_key fills s, which the later calls need,
// then the block is encrypted, the result decrypted back, and the ECB entry run on its own.
TEST(Seed, BlockSlots) {
    auto c = tamzel_test::load_vectors("SEED/rfc-4269.txt").at(3);
    auto* iface = tamzel_test::main_interface();
    const Bytes key = c.bytes("KEY"), pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT");
    SEED_SCHED s;
    tamzel_test::call_slot<void>(iface, slot::SEED_prepare_key, static_cast<const unsigned char*>(key.data()), &s);
    const SEED_SCHED* cs = &s;
    unsigned char out[16], back[16];
    tamzel_test::call_slot<void>(iface, slot::SEED_encrypt_block, static_cast<const unsigned char*>(pt.data()), out,
                                 cs);
    EXPECT_EQ(to_hex(out, 16), to_hex(ct));
    tamzel_test::call_slot<void>(iface, slot::SEED_decrypt_block, static_cast<const unsigned char*>(out), back, cs);
    EXPECT_EQ(to_hex(back, 16), to_hex(pt));
    // Direction 0 decrypts, so the vector's ciphertext goes in and its plaintext must come out.
    // out can be reused here because the ciphertext it held has already been decrypted into back.
    tamzel_test::call_slot<void>(iface, slot::SEED_ecb_block, static_cast<const unsigned char*>(ct.data()), out, cs,
                                 int32_t{0});
    EXPECT_EQ(to_hex(out, 16), to_hex(pt));
}

// CBC is checked against the vector's ciphertext. CFB and OFB are checked against the directly
// linked functions instead, so they show that slot and function agree.
TEST(SeedModes, RunnerSlots) {
    auto c = tamzel_test::load_vectors("SEED/rfc-4196.txt").at(0);
    auto* iface = tamzel_test::main_interface();
    SEED_SCHED s;
    SEED_prepare_key(c.bytes("KEY").data(), &s);
    const SEED_SCHED* cs = &s;
    const Bytes pt = c.bytes("PLAINTEXT");
    const unsigned char* in = pt.data();
    Bytes iv = c.bytes("IV"), out(pt.size());
    tamzel_test::call_slot<void>(iface, slot::SEED_cbc_run, in, out.data(), pt.size(), cs, iv.data(), int32_t{1});
    EXPECT_EQ(to_hex(out), c.str("CIPHERTEXT"));

    Bytes want(pt.size());
    // The runners take the IV and the offset by mutable pointer, so each side gets its own copy
    // and both start from the same state.
    Bytes iv1 = c.bytes("IV"), iv2 = c.bytes("IV");
    int n1 = 0, n2 = 0;
    SEED_cfb128_run(in, want.data(), pt.size(), &s, iv1.data(), &n1, 1);
    tamzel_test::call_slot<void>(iface, slot::SEED_cfb128_run, in, out.data(), pt.size(), cs, iv2.data(), &n2,
                                 int32_t{1});
    EXPECT_EQ(out, want);
    // Only the IVs are reloaded. n1 and n2 keep what the CFB runs left, so the OFB comparison
    // relies on those two offsets being equal.
    iv1 = c.bytes("IV"), iv2 = c.bytes("IV");
    SEED_ofb128_run(in, want.data(), pt.size(), &s, iv1.data(), &n1);
    tamzel_test::call_slot<void>(iface, slot::SEED_ofb128_run, in, out.data(), pt.size(), cs, iv2.data(), &n2);
    EXPECT_EQ(out, want);
}

}  // namespace

// C linkage makes this name resolve to the function compiled as C in public_headers_test.c.
extern "C" void block_c_seed_block(const unsigned char key[16], unsigned char block[16]);

TEST(SeedFromC, HeaderWorksFromC) {
    using tamzel_test::hex;
    auto seed_key = hex("000102030405060708090A0B0C0D0E0F");
    auto seed_block = hex("00000000000000000000000000000000");
    // The helper encrypts in place, reading and writing the same 16 bytes.
    block_c_seed_block(seed_key.data(), seed_block.data());
    EXPECT_EQ(tamzel_test::to_hex(seed_block), "c11f22f20140505084483597e4370f43");
}
