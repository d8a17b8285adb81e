// Private keys that GnuTLS's certtool encrypted (PKCS#8 with PBES2 under
// AES-128, AES-256 and with 3DES, RSA and P-256) read back with the pass
// phrase into the same keys certtool wrote in the clear; a wrong pass
// phrase reads nothing. The files are certtool's output, kept as written.
#include <gtest/gtest.h>

#include "tests/pem/pem_test_util.h"
#include "varnel/evp.h"
#include "varnel/pem.h"

namespace {

using pem_test::Bio;

std::string certtool_file(const std::string& name) { return pem_test::read_vector_file("../fixtures/certtool/" + name); }

EVP_PKEY* read_key(const std::string& pem, const char* pass) {
    Bio b(pem);
    return PEM_read_bio_private_key(b, nullptr, nullptr, const_cast<char*>(pass));
}

TEST(CerttoolKeys, EncryptedPkcs8ReadsBackToTheSameKey) {
    for (const char* name : {"rsa_aes-128", "rsa_aes-256", "rsa_3des", "ec_aes-256"}) {
        SCOPED_TRACE(name);
        const std::string sealed = certtool_file(std::string(name) + ".pem");
        ASSERT_NE(sealed.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
        EVP_PKEY* clear = read_key(certtool_file(std::string(name) + "_plain.pem"), nullptr);
        ASSERT_NE(clear, nullptr);
        EVP_PKEY* opened = read_key(sealed, "sesame");
        ASSERT_NE(opened, nullptr) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(EVP_PKEY_compare_keys(opened, clear), 1);
        EVP_PKEY_release(opened);
        EVP_PKEY_release(clear);
        ERR_empty_queue();
        EXPECT_EQ(read_key(sealed, "sesamf"), nullptr);
        ERR_empty_queue();
    }
}

}  // namespace
