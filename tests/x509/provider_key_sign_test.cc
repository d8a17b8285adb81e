// Signing with a key a provider holds: the provider's signature identifier
// goes into both identifier fields and the certificate verifies.
#include <gtest/gtest.h>

#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

TEST(X509ProviderKeySign, IdentifierFromTheProvider) {
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_create_for_id(VARL_NID_ED25519, nullptr);
    ASSERT_NE(kctx, nullptr);
    EVP_PKEY* key = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_start(kctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
    EVP_PKEY_CTX_release(kctx);
    // This is the precondition of the whole test: a key manager means that a provider holds the
    // key, so signing has to get the identifier from there.
    ASSERT_NE(key->keymgmt, nullptr);

    X509* x = X509_create();
    X509_NAME* name = X509_NAME_create();
    X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("p"), 1, -1, 0);
    X509_set1_subject(x, name);
    X509_set1_issuer(x, name);
    ASN1_TIME* t = ASN1_TIME_create();
    // One instant serves as both start and end. Checking the signature does not look at the
    // validity period, so the certificate still verifies.
    ASN1_TIME_set_string_X509(t, "20260101000000Z");
    X509_set1_validity_start(x, t);
    X509_set1_validity_end(x, t);
    ASSERT_EQ(X509_set1_key(x, key), 1);
    // Ed25519 takes no separate digest, hence the null. On success the return value is a length,
    // so the check is for more than 0 and not for 1.
    ASSERT_GT(X509_sign(x, key, nullptr), 0);
    EXPECT_EQ(OBJ_object_to_nid(X509_get0_tbs_algorithm(x)->algorithm), VARL_NID_ED25519);
    const ASN1_BIT_STRING* sig = nullptr;
    const X509_ALGOR* outer = nullptr;
    // The outer identifier is stored apart from the one in the signed part, and X.509 requires the
    // two to agree.
    X509_get0_signature_parts(x, &sig, &outer);
    EXPECT_EQ(OBJ_object_to_nid(outer->algorithm), VARL_NID_ED25519);
    EXPECT_EQ(sig->length, 64);
    EXPECT_EQ(X509_verify_signature(x, key), 1);
    ASN1_TIME_destroy(t);
    X509_NAME_release(name);
    X509_release(x);
    EVP_PKEY_release(key);
}

}  // namespace
