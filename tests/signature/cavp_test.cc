// RSA signatures through EVP_DigestSign* and EVP_DigestVerify*: the NIST
// CAVP SigGen15, SigGenPSS, SigGenRSA (X9.31), SigVer15 and SigVerPSS
// response files and the
// PKCS #1 v2.1 PSS examples. PSS salts come from the queued random source.
#include <gtest/gtest.h>

#include "tests/signature/sig_support.h"

using namespace sig_test;
using rsa_test::hexs;
using rsa_test::QueuedRandom;

namespace {

using CavpCase = rsa_test::SigCase;

// The salt length and padding of a PSS case.
struct PssParams {
    // p is built from the addresses of pad and saltlen inside the same object, so the object has
    // to outlive each call that reads p, and a copy's p would still point into the original.
    char pad[4] = "pss";
    int saltlen;
    VARL_PARAM p[3];
    explicit PssParams(int s) : saltlen(s) {
        p[0] = VARL_PARAM_make_utf8_string("pad-mode", pad, 0);
        p[1] = VARL_PARAM_make_int("saltlen", &saltlen);
        p[2] = VARL_PARAM_make_terminator();
    }
};

// "00" stands for an empty salt in the SigVer files.
int salt_length(const Bytes& salt) { return salt.size() == 1 && salt[0] == 0 ? 0 : static_cast<int>(salt.size()); }

// PKCS #1 v1.5 padding draws no randomness, so the computed signature can be compared with the
// file's byte for byte.
TEST(CavpRsa, SigGen15) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigGen15_186-2.txt");
    // The exact count stops a short read of the file from passing as a loop with little or nothing
    // to check.
    ASSERT_EQ(cases.size(), 55u);
    for (const CavpCase& c : cases) {
        Key key = provider_key("RSA", c.n, c.e, c.d);
        ASSERT_TRUE(key);
        const Bytes sig = digest_sign(key.get(), digest_name(c.alg), c.msg);
        EXPECT_EQ(hexs(sig), hexs(c.sig)) << c.line;
        // The file's signature is verified, not the one just computed, so a signing mismatch does
        // not also distort the verify result.
        EXPECT_EQ(digest_verify(key.get(), digest_name(c.alg), c.msg, c.sig), 1) << c.line;
    }
}

TEST(CavpRsa, SigGenPss) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigGenPSS_186-2.txt");
    ASSERT_EQ(cases.size(), 60u);
    for (const CavpCase& c : cases) {
        Key key = provider_key("RSA", c.n, c.e, c.d);
        ASSERT_TRUE(key);
        PssParams pss(static_cast<int>(c.salt.size()));
        QueuedRandom rnd;
        // The salt is queued before signing because the signer draws it from the random source;
        // with any other salt the result could not match the file.
        rnd.push(c.salt);
        const Bytes sig = digest_sign(key.get(), digest_name(c.alg), c.msg, pss.p);
        EXPECT_EQ(hexs(sig), hexs(c.sig)) << c.line;
        // Nothing left over means the signer consumed the whole queued salt.
        EXPECT_EQ(rnd.left(), 0u) << c.line;
        // The automatic setting lets the verifier recover the salt length from the signature
        // instead of being told it.
        PssParams any(RSA_PSS_SALTLEN_AUTO);
        EXPECT_EQ(digest_verify(key.get(), digest_name(c.alg), c.msg, c.sig, any.p), 1) << c.line;
    }
}

TEST(CavpRsa, SigGenX931) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigGenRSA_186-2.txt");
    ASSERT_EQ(cases.size(), 40u);
    char x931[] = "x931";
    for (const CavpCase& c : cases) {
        // X9.31 needs its digest known when the padding is set.
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>(digest_name(c.alg)), 0),
                          VARL_PARAM_make_utf8_string("pad-mode", x931, 0), VARL_PARAM_make_terminator()};
        Key key = provider_key("RSA", c.n, c.e, c.d);
        ASSERT_TRUE(key);
        EXPECT_EQ(hexs(digest_sign(key.get(), digest_name(c.alg), c.msg, p)), hexs(c.sig)) << c.line;
        EXPECT_EQ(digest_verify(key.get(), digest_name(c.alg), c.msg, c.sig, p), 1) << c.line;
        Bytes other = c.msg;
        // One flipped message bit must give exactly 0, a mismatch; a negative error return would
        // fail the test.
        other[0] ^= 1;
        EXPECT_EQ(digest_verify(key.get(), digest_name(c.alg), other, c.sig, p), 0) << c.line;
        // The rejected signature may leave error records behind, so they are dropped before the
        // next case.
        ERR_empty_queue();
    }
}

TEST(CavpRsa, SigVer15) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigVer15_186-3.rsp");
    ASSERT_GT(cases.size(), 100u);
    size_t failing = 0;
    for (const CavpCase& c : cases) {
        Key key = provider_key("RSA", c.n, c.e, "");
        ASSERT_TRUE(key);
        const int r = digest_verify(key.get(), digest_name(c.alg), c.msg, c.sig);
        EXPECT_EQ(r, c.pass ? 1 : 0) << c.line;
        failing += c.pass ? 0 : 1;
        ERR_empty_queue();
    }
    // Proves that the file also supplied signatures which must be rejected, not just valid ones.
    EXPECT_GT(failing, 0u);
}

TEST(CavpRsa, SigVerPss) {
    const auto cases = rsa_test::load_sig_cases("nist-rsa/SigVerPSS_186-3.rsp");
    ASSERT_EQ(cases.size(), 120u);
    size_t failing = 0;
    for (const CavpCase& c : cases) {
        Key key = provider_key("RSA", c.n, c.e, "");
        ASSERT_TRUE(key);
        // Here the length is stated and not recovered: a salt of the single byte 00 gives 0, a
        // 20-byte salt gives 20.
        PssParams pss(salt_length(c.salt));
        EXPECT_EQ(digest_verify(key.get(), digest_name(c.alg), c.msg, c.sig, pss.p), c.pass ? 1 : 0) << c.line;
        failing += c.pass ? 0 : 1;
        ERR_empty_queue();
    }
    EXPECT_GT(failing, 0u);
}

// RFC 8017's PSS examples (pss-vect.txt): SHA-1, MGF1-SHA-1, 20-byte salts,
// keys in legacy form with CRT values.
TEST(Pkcs1Examples, PssSignAndVerify) {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt");
    ASSERT_EQ(examples.size(), 4u);
    for (const auto& ex : examples) {
        // One key serves all cases of its example, while the salt queue and parameters are made
        // anew for each case.
        Key key = legacy_key(ex.key);
        for (const auto& c : ex.cases) {
            PssParams pss(static_cast<int>(c.random.size()));
            QueuedRandom rnd;
            rnd.push(c.random);
            EXPECT_EQ(hexs(digest_sign(key.get(), "SHA1", c.message, pss.p)), hexs(c.result)) << c.name;
            EXPECT_EQ(digest_verify(key.get(), "SHA1", c.message, c.result, pss.p), 1) << c.name;
            Bytes bad = c.result;
            // Flips the lowest bit of the middle byte; in a 128-byte signature that is byte 64.
            bad[bad.size() / 2] ^= 0x01;
            EXPECT_EQ(digest_verify(key.get(), "SHA1", c.message, bad, pss.p), 0) << c.name;
            ERR_empty_queue();
        }
    }
}

}  // namespace
