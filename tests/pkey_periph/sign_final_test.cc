// Signing and verifying a digest context's digest in one call, and the old
// RSA key encryption. The expected signature is PKCS#1 v1.5 (RFC 8017
// 9.2) over SHA-256("abc") (FIPS 180-4 example), computed with Python
// integers: EM^d mod n.
#include <gtest/gtest.h>

#include <string>

#include "pkey_periph/periph_keys.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using namespace periph_test;

// PKCS#1 v1.5 signing has no random part, so one fixed string can be compared with the output; it
// is 64 bytes in hex, one per byte of the modulus.
constexpr const char* kSig =
    "703669a224b2a6f3c45a15d17597831fec96a27c28436f1a8f83cfed789080f2452ea14a736184bb1035a4830f7dfd4b3e292bf77b63fa1aaa"
    "519faea62bd4f4";

struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_dispose(c); }
};
using Md = std::unique_ptr<EVP_MD_CTX, MdFree>;

// Returns a context that has absorbed the text but is not finished, so the sign and verify calls
// do that themselves. The local digest reference is released right after init; the context must
// not depend on it.
Md sha256_of(const std::string& text) {
    Md ctx(EVP_MD_CTX_alloc());
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA256", nullptr);
    EXPECT_EQ(EVP_DigestInitFresh(ctx.get(), md), 1);
    EVP_MD_release(md);
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), text.data(), text.size()), 1);
    return ctx;
}

TEST(SignFinal, SignsTheAccumulatedDigest) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    Md ctx = sha256_of("abc");
    unsigned char sig[64];
    unsigned int len = 0;
    ASSERT_EQ(EVP_SignFinish(ctx.get(), sig, &len, rsa.get()), 1);
    EXPECT_EQ(tamzel_test::to_hex(sig, len), kSig);
    // The caller's context was not finished: it goes on to "abcd".
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "d", 1), 1);
    // The context now holds "abcd", so the signature of "abc" is a mismatch, reported as 0 and not
    // as the -1 used for a key that cannot verify.
    EXPECT_EQ(EVP_VerifyFinish(ctx.get(), sig, len, rsa.get()), 0);
    Md again = sha256_of("abc");
    EXPECT_EQ(EVP_VerifyFinish(again.get(), sig, len, rsa.get()), 1);
    ERR_empty_queue();
}

TEST(SignFinal, FinishInPlaceWhenTheContextSaysSo) {
    Pkey rsa = rsa_key();
    Md ctx = sha256_of("abc");
    // With this flag the call may finish the caller's own context, so nothing is added to ctx
    // afterwards, unlike in the test above.
    EVP_MD_CTX_raise_flags(ctx.get(), EVP_MD_CTX_FLAG_FINALISE);
    unsigned char sig[64];
    unsigned int len = 0;
    ASSERT_EQ(EVP_SignFinal_ex(ctx.get(), sig, &len, rsa.get(), nullptr, nullptr), 1);
    EXPECT_EQ(tamzel_test::to_hex(sig, len), kSig);
}

TEST(SignFinal, KeyWithoutSignatureGivesMinusOne) {
    Pkey x = x25519_key(true);
    Md ctx = sha256_of("abc");
    unsigned char sig[64] = {0};
    // A nonzero start value shows that the failing sign call itself sets the length to 0.
    unsigned int len = 99;
    EXPECT_EQ(EVP_VerifyFinal_ex(ctx.get(), sig, sizeof sig, x.get(), nullptr, nullptr), -1);
    EXPECT_EQ(EVP_SignFinal_ex(ctx.get(), sig, &len, x.get(), nullptr, nullptr), 0);
    EXPECT_EQ(len, 0u);
    ERR_empty_queue();
}

TEST(OldRsa, EncryptsAndDecryptsAKey) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char enc[64], dec[64];
    // The result is as long as the 64-byte modulus whatever the key length, so both buffers have
    // that size though only 16 bytes come back.
    const int n = EVP_PKEY_encrypt_old(enc, key, sizeof key, rsa.get());
    ASSERT_EQ(n, 64);
    ASSERT_EQ(EVP_PKEY_decrypt_old(dec, enc, n, rsa.get()), 16);
    EXPECT_EQ(tamzel_test::to_hex(dec, 16), tamzel_test::to_hex(key, 16));
    // Another type is refused with its reason.
    Pkey x = x25519_key(true);
    // Emptied first, so the newest code can only come from the encrypt call below.
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_encrypt_old(enc, key, sizeof key, x.get()), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 106);
    EXPECT_EQ(EVP_PKEY_decrypt_old(dec, enc, n, x.get()), -1);
    ERR_empty_queue();
}

}  // namespace
