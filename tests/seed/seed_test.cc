/*
 * Checks the SEED block cipher with the RFC 4269 examples, first by direct calls, then through the
 * ECB entry, the interface slots and a C caller. Each test expands the key into a SEED_SCHED
 * before it touches a block, and one schedule serves both encryption and decryption.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/block_check.h"
#include "support/opener.h"
#include "support/vectors.h"
#include "varnel/seed.h"

namespace {

using namespace misc_ciphers;

// RFC 4269, appendix B.
TEST(Seed, Rfc4269Examples) {
    auto cases = tamzel_test::load_vectors("SEED/rfc-4269.txt");
    ASSERT_EQ(cases.size(), 4u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SEED_SCHED s;
        SEED_prepare_key(c.bytes("KEY").data(), &s);
        check_block(
            c.bytes("PLAINTEXT"), c.bytes("CIPHERTEXT"),
            [&](const unsigned char* i, unsigned char* o) { SEED_encrypt_block(i, o, &s); },
            [&](const unsigned char* i, unsigned char* o) { SEED_decrypt_block(i, o, &s); });
    }
}

// Only flag 0 decrypts.
TEST(Seed, EcbFlag) {
    auto c = tamzel_test::load_vectors("SEED/rfc-4269.txt").at(2);
    SEED_SCHED s;
    SEED_prepare_key(c.bytes("KEY").data(), &s);
    const Bytes pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT");
    unsigned char out[16];
    // The values 2 and -1 show that the flag is tested against zero, not compared with 1 or
    // checked for its sign.
    for (int32_t flag : {1, 2, -1}) {
        SEED_ecb_block(pt.data(), out, &s, flag);
        EXPECT_EQ(to_hex(out, 16), to_hex(ct)) << flag;
    }
    SEED_ecb_block(ct.data(), out, &s, 0);
    EXPECT_EQ(to_hex(out, 16), to_hex(pt));
}

// The schedule made through the slot is used by the other slots, so a wrong entry at any of the
// four shows up here.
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
    tamzel_test::call_slot<void>(iface, slot::SEED_ecb_block, static_cast<const unsigned char*>(ct.data()), out, cs,
                                 int32_t{0});
    EXPECT_EQ(to_hex(out, 16), to_hex(pt));
}

}  // namespace

// Defined in public_headers_test.c. C linkage keeps the name unmangled, and the signature must be
// kept equal by hand, as the linker does not compare it.
extern "C" void misc_c_seed_block(const unsigned char key[16], unsigned char block[16]);

// The C helper encrypts in place, so seed_block holds the zero plaintext before the call and the
// ciphertext after it.
TEST(SeedFromC, HeaderWorksFromC) {
    using tamzel_test::hex;
    auto seed_key = hex("000102030405060708090A0B0C0D0E0F");
    auto seed_block = hex("00000000000000000000000000000000");
    misc_c_seed_block(seed_key.data(), seed_block.data());
    EXPECT_EQ(tamzel_test::to_hex(seed_block), "c11f22f20140505084483597e4370f43");
}
