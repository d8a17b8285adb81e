// Secret independence of opening an envelope: EVP_OpenInit's RSA PKCS#1
// v1.5 decryption of the envelope key through the provider cipher, with
// the key's private values secret, and the cipher keyed with the decrypted
// key. Only the decryption's verdict and length are declassified (the
// caller learns them); the message the opened context decrypts is revealed
// and checked against what was sealed. Key: the first of the PKCS #1 v1.5
// signature examples.
#include <gtest/gtest.h>

#include <string>

#include "internal/ffc.h"
#include "tests/secret_independence/ct_rsa_key.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using ct_check::reveal;
using tamzel_test::Bytes;


const std::string kMessage = "sixteen byte key, one message";

// Opens ek with key into AES-128-CTR and decrypts body.
std::string open_and_decrypt(EVP_PKEY* key, const EVP_CIPHER* c, const Bytes& ek, const unsigned char* iv,
                             const Bytes& body) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    EXPECT_EQ(EVP_OpenInit(ctx, c, ek.data(), static_cast<int>(ek.size()), iv, key), 1);
    Bytes out(body.size());
    int n = 0;
    EXPECT_EQ(EVP_DecryptUpdate(ctx, out.data(), &n, body.data(), static_cast<int>(body.size())), 1);
    EVP_CIPHER_CTX_dispose(ctx);
    // The padding check's reason, raised on every call, is marked for
    // clearing by the secret verdict: drop it unread.
    ERR_empty_queue();
    reveal(out.data(), out.size());
    return std::string(out.begin(), out.begin() + n);
}

TEST(EnvelopeSecrets, OpenDecryptsTheKeyWithoutBranchingOnSecrets) {
    varl_ffc_test_only_install_declassify(ct_check::reveal_hook);
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15sign-vectors.txt");
    ASSERT_FALSE(examples.empty());
    EVP_PKEY* key = ct_check::provider_rsa_key(examples.front().key);
    ASSERT_NE(key, nullptr);
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, "AES-128-CTR", nullptr);
    ASSERT_NE(c, nullptr);
    // Sealing is public work.
    EVP_CIPHER_CTX* sctx = EVP_CIPHER_CTX_alloc();
    Bytes ek(static_cast<size_t>(EVP_PKEY_query_size(key)));
    unsigned char* eks[] = {ek.data()};
    int ekl = 0;
    unsigned char iv[16];
    ASSERT_EQ(EVP_SealInit(sctx, c, eks, &ekl, iv, &key, 1), 1);
    ek.resize(static_cast<size_t>(ekl));
    Bytes body(kMessage.size());
    int n = 0;
    ASSERT_EQ(EVP_EncryptUpdate(sctx, body.data(), &n, reinterpret_cast<const unsigned char*>(kMessage.data()),
                                static_cast<int>(kMessage.size())),
              1);
    EVP_CIPHER_CTX_dispose(sctx);
    // One opening while the values are known makes the blinding record.
    EXPECT_EQ(open_and_decrypt(key, c, ek, iv, body), kMessage);
    ct_check::mark_rsa_private(static_cast<RSA*>(key->keydata));
    EXPECT_EQ(open_and_decrypt(key, c, ek, iv, body), kMessage);
    EVP_CIPHER_release(c);
    EVP_PKEY_release(key);
    varl_ffc_test_only_install_declassify(nullptr);
}

}  // namespace
