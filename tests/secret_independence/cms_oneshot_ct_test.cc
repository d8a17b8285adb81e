// Secret independence of opening CMS enveloped data in one call: the
// recipient search of CMS_decrypt with the RSA key's private values secret,
// with and without a certificate, streaming the content out or holding it
// until the checks pass. Only the verdicts the library declassifies (RSA's)
// are revealed; the content that comes out is revealed and compared.
// AES-128-OFB keeps the content free of a padding check.
#include <gtest/gtest.h>

#include <string>

#include "internal/evp_pkey.h"
#include "internal/ffc.h"
#include "support/cms_fixtures.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/secret_independence/ct_rsa_key.h"
#include "varnel/err.h"

namespace {

using namespace cms_test;
using ct_check::reveal;
using ct_check::reveal_hook;

const std::string kContent = "content opened in one call, some blocks of it";

TEST(CmsOneCallSecrets, DecryptionSearchesRecipientsWithoutBranchingOnSecrets) {
    varl_ffc_test_only_install_declassify(reveal_hook);
    EVP_PKEY* key = ct_check::first_example_key();
    ASSERT_NE(key, nullptr);
    Cert cert = make_cert(key, "CMS one-call secrets", 52, Role::signer);
    ASSERT_NE(cert, nullptr);
    CertList to{cert.get()};
    Bio in = mem_bio(kContent);
    Cms cms(CMS_encrypt_noctx(to, in.get(), EVP_find_cipher_by_name("AES-128-OFB"), CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    const Bytes der = der_of(cms.get());
    auto open = [&](X509* c, unsigned int flags) {
        Cms m = cms_from_der(der);
        EXPECT_NE(m, nullptr);
        if (m == nullptr) return std::string();
        Bio out = new_sink();
        const int r = ct_check::revealed(CMS_decrypt(m.get(), key, c, nullptr, out.get(), flags));
        EXPECT_EQ(r, 1);
        std::string s = contents(out.get());
        reveal(s.data(), s.size());
        ERR_empty_queue();
        return s;
    };
    // One opening while the values are known makes the blinding record.
    EXPECT_EQ(open(cert.get(), 0), kContent);
    ct_check::mark_rsa_private(static_cast<RSA*>(key->keydata));
    for (X509* c : {cert.get(), static_cast<X509*>(nullptr)})
        for (unsigned int flags : {0u, static_cast<unsigned int>(CMS_OPT_WRITE_AFTER_CHECK)})
            EXPECT_EQ(open(c, flags), kContent);
    EVP_PKEY_release(key);
    varl_ffc_test_only_install_declassify(nullptr);
}

}  // namespace
