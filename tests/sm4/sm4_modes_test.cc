/*
 * Runs SM4 vectors through the generic 128-bit block modes, which reach the cipher only through a
 * function pointer and a key schedule. Encryption starts from the file's plaintext and decryption
 * from the file's ciphertext, so matching errors in the two directions cannot cancel out. The mode
 * calls advance the IV and the position counter, so both are restored before the second direction
 * runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/block_check.h"
#include "internal/block_thunk.h"
#include "internal/sm4.h"
#include "support/vectors.h"
#include "varnel/modes.h"

namespace {

using namespace misc_ciphers;

// CFB, OFB and CTR build a keystream by encrypting in both directions, so only CBC decryption
// needs kDec.
constexpr BLOCK128_FN kEnc = tamzel::block_fn<&sm4_encrypt_block>;
constexpr BLOCK128_FN kDec = tamzel::block_fn<&sm4_decrypt_block>;

// The SM4 draft's examples of A.2.2 to A.2.5 through the generic modes.
TEST(Sm4Modes, DraftExamples) {
    for (std::string mode : {"cbc", "cfb", "ofb", "ctr"}) {
        auto cases = tamzel_test::load_vectors("SM4/draft-ribose-cfrg-sm4-10-" + mode + ".txt");
        // Without this count an empty vector file would pass with nothing checked.
        ASSERT_EQ(cases.size(), 2u) << mode;
        for (const auto& c : cases) {
            SCOPED_TRACE(mode + " line " + std::to_string(c.line));
            SM4_SCHED s;
            sm4_prepare_key(c.bytes("KEY").data(), &s);
            const Bytes pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT");
            Bytes iv = c.bytes("IV"), ec(16), out(pt.size()), back(pt.size());
            int num = 0;
            if (mode == "cbc") {
                CRYPTO_cbc128_chain_encrypt(pt.data(), out.data(), pt.size(), &s, iv.data(), kEnc);
                iv = c.bytes("IV");
                CRYPTO_cbc128_chain_decrypt(ct.data(), back.data(), ct.size(), &s, iv.data(), kDec);
            } else if (mode == "cfb") {
                // The 1 or 0 before the block function selects encryption or decryption: CFB feeds
                // back ciphertext, which is the output in one direction and the input in the
                // other.
                CRYPTO_cfb128_feedback_crypt(pt.data(), out.data(), pt.size(), &s, iv.data(), &num, 1, kEnc);
                iv = c.bytes("IV"), num = 0;
                CRYPTO_cfb128_feedback_crypt(ct.data(), back.data(), ct.size(), &s, iv.data(), &num, 0, kEnc);
            } else if (mode == "ofb") {
                CRYPTO_ofb128_keystream_crypt(pt.data(), out.data(), pt.size(), &s, iv.data(), &num, kEnc);
                iv = c.bytes("IV"), num = 0;
                CRYPTO_ofb128_keystream_crypt(ct.data(), back.data(), ct.size(), &s, iv.data(), &num, kEnc);
            } else {
                CRYPTO_ctr128_keystream_crypt(pt.data(), out.data(), pt.size(), &s, iv.data(), ec.data(), &num, kEnc);
                // With num at 0 no keystream byte in ec counts as unused, so ec itself needs no
                // reset.
                iv = c.bytes("IV"), num = 0;
                CRYPTO_ctr128_keystream_crypt(ct.data(), back.data(), ct.size(), &s, iv.data(), ec.data(), &num,
                                              kEnc);
            }
            EXPECT_EQ(to_hex(out), to_hex(ct));
            EXPECT_EQ(to_hex(back), to_hex(pt));
        }
    }
}

}  // namespace
