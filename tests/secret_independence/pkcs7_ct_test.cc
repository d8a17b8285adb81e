// Secret independence of opening PKCS#7 enveloped data: the RSA PKCS#1
// v1.5 decryption of the recipient's content key (the key transport), the
// choice between it and the random key, and the content cipher keyed with
// it, with the key's private values secret. Only the decryption's verdict
// and length are declassified; the content read through the chain is
// revealed and checked against what was enveloped. AES-128-OFB keeps the
// content's last block free of a padding check (a verdict on the content
// itself). Key: the first of the PKCS #1 v1.5 signature examples.
#include <gtest/gtest.h>

#include <string>

#include "internal/ffc.h"
#include "support/pkcs7_fixtures.h"
#include "tests/secret_independence/ct_rsa_key.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using ct_check::reveal;


const std::string kContent = "the content of an enveloped message, a few blocks of it";

std::string open_content(PKCS7* p7, EVP_PKEY* key) {
    BIO* chain = PKCS7_dataDecode(p7, key, nullptr, nullptr);
    EXPECT_NE(chain, nullptr);
    if (chain == nullptr)
        return "";
    std::string out(kContent.size() + 32, '\0');
    int total = 0, n;
    while ((n = BIO_read_bytes(chain, out.data() + total, static_cast<int>(out.size()) - total)) > 0)
        total += n;
    BIO_release_chain(chain);
    out.resize(static_cast<size_t>(total > 0 ? total : 0));
    reveal(out.data(), out.size());
    ERR_empty_queue();
    return out;
}

TEST(Pkcs7Secrets, KeyTransportOpensWithoutBranchingOnSecrets) {
    varl_ffc_test_only_install_declassify(ct_check::reveal_hook);
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15sign-vectors.txt");
    ASSERT_FALSE(examples.empty());
    EVP_PKEY* key = ct_check::provider_rsa_key(examples.front().key);
    ASSERT_NE(key, nullptr);
    // Enveloping is public work.
    pkcs7_test::Cert cert = pkcs7_test::make_cert(key, "PKCS7 secrets", 41, pkcs7_test::Role::signer);
    ASSERT_NE(cert, nullptr);
    pkcs7_test::CertList to{cert.get()};
    pkcs7_test::Bio in = pkcs7_test::mem_bio(kContent);
    PKCS7* p7 = PKCS7_encrypt_plain(to, in.get(), EVP_find_cipher_by_name("AES-128-OFB"), PKCS7_FLAG_BINARY);
    ASSERT_NE(p7, nullptr);
    // One opening while the values are known makes the blinding record.
    EXPECT_EQ(open_content(p7, key), kContent);
    ct_check::mark_rsa_private(static_cast<RSA*>(key->keydata));
    EXPECT_EQ(open_content(p7, key), kContent);
    PKCS7_destroy(p7);
    EVP_PKEY_release(key);
    varl_ffc_test_only_install_declassify(nullptr);
}

}  // namespace
