/*
 * Checks the SEED block modes against the RFC 4196 vectors and against each other. The CBC vectors
 * fix the absolute result. CFB and OFB have no vectors here, so their first block is derived from
 * the block cipher, and split calls are compared with one whole call. The last test repeats the
 * runs through the interface slots. State that must survive between calls lives in the caller's IV
 * buffer and, for CFB and OFB, in the num counter, so each fresh run needs its own copies.
 */
#include <gtest/gtest.h>

#include "support/block_check.h"
#include "support/opener.h"
#include "support/vectors.h"
#include "varnel/seed.h"

namespace {

using namespace misc_ciphers;

// RFC 4196, appendix B: SEED-CBC.
TEST(SeedModes, Rfc4196Cbc) {
    auto cases = tamzel_test::load_vectors("SEED/rfc-4196.txt");
    ASSERT_EQ(cases.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SEED_SCHED s;
        SEED_prepare_key(c.bytes("KEY").data(), &s);
        const Bytes pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT");
        Bytes iv = c.bytes("IV"), out(pt.size());
        SEED_cbc_run(pt.data(), out.data(), pt.size(), &s, iv.data(), 1);
        EXPECT_EQ(to_hex(out), to_hex(ct));
        // The run leaves the last ciphertext block in iv, which is what lets a following call
        // continue the chain.
        EXPECT_EQ(to_hex(iv), to_hex(Bytes(ct.end() - 16, ct.end())));
        // Decrypt in place, one block per call.
        iv = c.bytes("IV");
        // With input and output the same, each ciphertext block has to be kept for the next IV
        // before the plaintext overwrites it.
        for (size_t at = 0; at < out.size(); at += 16) SEED_cbc_run(out.data() + at, out.data() + at, 16, &s, iv.data(), 0);
        EXPECT_EQ(to_hex(out), to_hex(pt));
    }
}

// CFB-128 and OFB in pieces of 1, 15 and 17 bytes equal one call; the first
// block is the plaintext XOR the encrypted IV in both.
TEST(SeedModes, StreamModesInPieces) {
    auto c = tamzel_test::load_vectors("SEED/rfc-4196.txt").at(1);
    SEED_SCHED s;
    SEED_prepare_key(c.bytes("KEY").data(), &s);
    const Bytes iv0 = c.bytes("IV"), msg = pattern(90, 5);
    Bytes ek(16);
    SEED_encrypt_block(iv0.data(), ek.data(), &s);
    for (bool ofb : {false, true}) {
        SCOPED_TRACE(ofb ? "ofb" : "cfb");
        auto run = [&](Bytes& iv, int& num, const unsigned char* i, unsigned char* o, size_t n) {
            if (ofb)
                SEED_ofb128_run(i, o, n, &s, iv.data(), &num);
            else
                SEED_cfb128_run(i, o, n, &s, iv.data(), &num, 1);
        };
        Bytes iv1 = iv0, one(msg.size());
        int num1 = 0;
        run(iv1, num1, msg.data(), one.data(), msg.size());
        for (int i = 0; i < 16; ++i) EXPECT_EQ(one[i], msg[i] ^ ek[i]);
        // 90 bytes are five whole blocks and 10 bytes more, so num ends at 10, the offset of the
        // next unused keystream byte.
        EXPECT_EQ(num1, 90 % 16);
        Bytes iv2 = iv0;
        int num2 = 0;
        // 1 and 15 bytes together end exactly on a block boundary, while 17 bytes always cross
        // one.
        Bytes split = in_pieces(msg, {1, 15, 17},
                                [&](const unsigned char* i, unsigned char* o, size_t n) { run(iv2, num2, i, o, n); });
        EXPECT_EQ(split, one);
        EXPECT_EQ(iv2, iv1);
        EXPECT_EQ(num2, num1);
        // Back again: CFB with flag 0, OFB with the same call.
        Bytes iv3 = iv0, back(msg.size());
        int num3 = 0;
        if (ofb)
            SEED_ofb128_run(one.data(), back.data(), one.size(), &s, iv3.data(), &num3);
        else
            SEED_cfb128_run(one.data(), back.data(), one.size(), &s, iv3.data(), &num3, 0);
        EXPECT_EQ(back, msg);
    }
}

// Calls the mode runners through the interface table and expects the same bytes as the vector or
// the direct call.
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
    Bytes iv1 = c.bytes("IV"), iv2 = c.bytes("IV");
    int n1 = 0, n2 = 0;
    SEED_cfb128_run(in, want.data(), pt.size(), &s, iv1.data(), &n1, 1);
    tamzel_test::call_slot<void>(iface, slot::SEED_cfb128_run, in, out.data(), pt.size(), cs, iv2.data(), &n2,
                                 int32_t{1});
    EXPECT_EQ(out, want);
    // The CFB runs advanced both IVs, so they are reloaded. n1 and n2 carry on, since whole blocks
    // of input bring them back to 0.
    iv1 = c.bytes("IV"), iv2 = c.bytes("IV");
    SEED_ofb128_run(in, want.data(), pt.size(), &s, iv1.data(), &n1);
    tamzel_test::call_slot<void>(iface, slot::SEED_ofb128_run, in, out.data(), pt.size(), cs, iv2.data(), &n2);
    EXPECT_EQ(out, want);
}

}  // namespace
