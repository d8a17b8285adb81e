// Secret independence of RSA signing through the signature front end and
// the provider: PKCS#1 v1.5 with SHA-1 (the PKCS #1 v1.5 signature
// examples) and PSS with SHA-256, by EVP_DigestSign over a provider key
// whose private exponent, CRT exponents and coefficient are secret. The
// message, its digest and the salt are public; the signatures are revealed
// and checked against the vectors (PSS by verifying it).
#include <gtest/gtest.h>

#include "tests/secret_independence/ct_rsa_key.h"
#include "varnel/signature.h"

namespace {

using ct_check::provider_rsa_key;
using ct_check::reveal;
using tamzel_test::Bytes;
using tamzel_test::to_hex;

Bytes sign(EVP_PKEY* key, const char* md, const Bytes& msg, const VARL_PARAM* params) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    Bytes sig(static_cast<size_t>(EVP_PKEY_query_size(key)));
    size_t len = sig.size();
    EXPECT_EQ(EVP_DigestSignStart_ex(ctx, nullptr, md, nullptr, nullptr, key, params), 1);
    EXPECT_EQ(EVP_DigestSignOneShot(ctx, sig.data(), &len, msg.data(), msg.size()), 1);
    EVP_MD_CTX_dispose(ctx);
    sig.resize(len);
    return sig;
}

TEST(SignatureSecrets, RsaPkcs1AndPssThroughTheProvider) {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15sign-vectors.txt");
    ASSERT_FALSE(examples.empty());
    const auto& ex = examples.front();
    ASSERT_GE(ex.cases.size(), 2u);
    EVP_PKEY* key = provider_rsa_key(ex.key);
    ASSERT_NE(key, nullptr);
    RSA* rsa = static_cast<RSA*>(key->keydata);
    // One signature while the values are known makes the blinding record;
    // then e goes, so that no result check (a comparison of values the
    // secrets make) runs, as in rsa_ct_test.cc.
    EXPECT_EQ(to_hex(sign(key, "SHA1", ex.cases[0].message, nullptr)), to_hex(ex.cases[0].result));
    ct_check::mark_rsa_private(rsa);
    for (const auto& c : ex.cases) {
        Bytes sig = sign(key, "SHA1", c.message, nullptr);
        reveal(sig.data(), sig.size());
        EXPECT_EQ(to_hex(sig), to_hex(c.result)) << c.name;
    }
    char pad[] = "pss";
    VARL_PARAM pss[] = {VARL_PARAM_make_utf8_string("pad-mode", pad, 0), VARL_PARAM_make_terminator()};
    const Bytes msg = ex.cases[1].message;
    Bytes sig = sign(key, "SHA2-256", msg, pss);
    reveal(sig.data(), sig.size());
    EVP_PKEY* pub = provider_rsa_key(ex.key, true);
    EVP_MD_CTX* v = EVP_MD_CTX_alloc();
    ASSERT_EQ(EVP_DigestVerifyStart_ex(v, nullptr, "SHA2-256", nullptr, nullptr, pub, pss), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(v, sig.data(), sig.size(), msg.data(), msg.size()), 1);
    EVP_MD_CTX_dispose(v);
    EVP_PKEY_release(pub);
    EVP_PKEY_release(key);
}

}  // namespace
