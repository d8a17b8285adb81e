// Secret independence of opening CMS enveloped data, from the recipient's
// secret to the content: the RSA PKCS#1 v1.5 key transport (the key's
// private values secret), the ECDH key agreement on P-256 (the recipient's
// private scalar secret: the shared secret, the X9.63 derivation of the
// key-encryption key and the AES key unwrap) and the password recipient
// (the pass phrase secret: PBKDF2, the two-pass unwrap and its check
// bytes). Only the verdicts the library declassifies (RSA's, the ECDH zero
// check, the unwrap checks) are revealed; the content read through the
// chain is revealed and checked against what was enveloped. AES-128-OFB
// keeps the content free of a padding check (a verdict on the content).
#include <gtest/gtest.h>

#include <string>

#include "internal/ec_key_impl.h"
#include "internal/evp_pkey.h"
#include "internal/ffc.h"
#include "support/cms_fixtures.h"
#include "tests/secret_independence/ct_marks.h"
#include "tests/secret_independence/ct_rsa_key.h"
#include "varnel/ec.h"
#include "varnel/err.h"

namespace {

using namespace cms_test;
using ct_check::reveal;
using ct_check::reveal_hook;

const std::string kContent = "the content of an enveloped message, a few blocks of it";

const EVP_CIPHER* content_cipher() { return EVP_find_cipher_by_name("AES-128-OFB"); }

Bytes finish(CMS_ContentInfo* cms) {
    EXPECT_EQ(CMS_set_detached(cms, 0), 1);
    EXPECT_TRUE(finish_with(cms, kContent));
    return der_of(cms);
}

// The content of a decoded message once unlock gave it the content key.
template <class Unlock>
std::string open_with(const Bytes& der, Unlock unlock) {
    Cms cms = cms_from_der(der);
    EXPECT_NE(cms, nullptr);
    if (cms == nullptr) return "";
    const int unlocked = ct_check::revealed(unlock(cms.get(), recipient_at(cms.get(), 0)));
    EXPECT_EQ(unlocked, 1);
    std::string out;
    if (unlocked == 1) {
        BIO* chain = CMS_dataInit(cms.get(), nullptr);
        EXPECT_NE(chain, nullptr);
        if (chain != nullptr) {
            out = drain(chain);
            BIO_release_chain(chain);
        }
    }
    reveal(out.data(), out.size());
    ERR_empty_queue();
    return out;
}

TEST(CmsEnvelopeSecrets, KeyTransportOpensWithoutBranchingOnSecrets) {
    varl_ffc_test_only_install_declassify(reveal_hook);
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15sign-vectors.txt");
    ASSERT_FALSE(examples.empty());
    EVP_PKEY* key = ct_check::provider_rsa_key(examples.front().key);
    ASSERT_NE(key, nullptr);
    // Enveloping is public work.
    Cert cert = make_cert(key, "CMS secrets RSA", 51, Role::signer);
    ASSERT_NE(cert, nullptr);
    Cms cms(CMS_EnvelopedData_create_noctx(content_cipher()));
    ASSERT_NE(CMS_add1_recipient(cms.get(), cert.get(), nullptr, nullptr, 0), nullptr);
    const Bytes der = finish(cms.get());
    auto unlock = [key](CMS_ContentInfo* c, CMS_RecipientInfo* ri) {
        EVP_PKEY_add_ref(key);
        CMS_RecipientInfo_set0_pkey(ri, key);
        const int r = CMS_RecipientInfo_decrypt(c, ri);
        CMS_RecipientInfo_set0_pkey(ri, nullptr);
        return r;
    };
    // One opening while the values are known makes the blinding record.
    EXPECT_EQ(open_with(der, unlock), kContent);
    ct_check::mark_rsa_private(static_cast<RSA*>(key->keydata));
    EXPECT_EQ(open_with(der, unlock), kContent);
    EVP_PKEY_release(key);
    varl_ffc_test_only_install_declassify(nullptr);
}

TEST(CmsEnvelopeSecrets, KeyAgreementOpensWithoutBranchingOnSecrets) {
    tamzel::ec::test_only_install_declassify(reveal_hook);
    varl_ffc_test_only_install_declassify(reveal_hook);
    Key key = p256_key();
    ASSERT_NE(key, nullptr);
    Cert cert = make_cert(key.get(), "CMS secrets ECDH", 52, Role::signer, nullptr, nullptr, "critical,keyAgreement");
    ASSERT_NE(cert, nullptr);
    Cms cms(CMS_EnvelopedData_create_noctx(content_cipher()));
    ASSERT_NE(CMS_add1_recipient(cms.get(), cert.get(), nullptr, nullptr, 0), nullptr);
    const Bytes der = finish(cms.get());
    auto unlock = [&key](CMS_ContentInfo* c, CMS_RecipientInfo* ri) {
        auto* rek = static_cast<CMS_RecipientEncryptedKey*>(VARNEL_sk_value(CMS_RecipientInfo_kari_get0_reks(ri), 0));
        if (CMS_RecipientInfo_kari_attach_key(ri, key.get()) != 1) return 0;
        return CMS_RecipientInfo_kari_unwrap(c, ri, rek);
    };
    const BIGNUM* d = EC_KEY_peek_private_scalar(static_cast<EC_KEY*>(key->keydata));
    ASSERT_NE(d, nullptr);
    ct_check::secret_all_limbs(d);
    EXPECT_EQ(open_with(der, unlock), kContent);
    ct_check::reveal_all_limbs(d);
    varl_ffc_test_only_install_declassify(nullptr);
    tamzel::ec::test_only_install_declassify(nullptr);
}

TEST(CmsEnvelopeSecrets, PasswordOpensWithoutBranchingOnSecrets) {
    varl_ffc_test_only_install_declassify(reveal_hook);
    const std::string pass = "a pass phrase of the recipient";
    Cms cms(CMS_EnvelopedData_create_noctx(content_cipher()));
    ASSERT_NE(CMS_add0_recipient_password(cms.get(), 1000, 0, 0, lib_string(pass), -1,
                                                  EVP_find_cipher_by_name("AES-128-CBC")), nullptr);
    const Bytes der = finish(cms.get());
    auto unlock = [&pass](CMS_ContentInfo* c, CMS_RecipientInfo* ri) {
        unsigned char* copy = lib_copy(pass.data(), pass.size());
        if (CMS_RecipientInfo_set0_password(ri, copy, static_cast<long>(pass.size())) != 1) return 0;
        ct_check::secret(copy, pass.size());
        return CMS_RecipientInfo_decrypt(c, ri);
    };
    EXPECT_EQ(open_with(der, unlock), kContent);
    varl_ffc_test_only_install_declassify(nullptr);
}

}  // namespace
