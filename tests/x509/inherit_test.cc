// A DSA key that leaves its domain parameters to its issuer (RFC 4134's
// Diane under Carl) takes them from the issuer's key when the chain is
// verified, whether the keys are held by a provider or not.
#include <gtest/gtest.h>

#include "support/pkcs7_fixtures.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace pkcs7_test;

TEST(X509Inherit, ChainVerificationGivesTheKeyItsIssuersParameters) {
    Cert diane = rfc4134_cert("DianeDSSSignByCarlInherit");
    Cert carl = rfc4134_cert("CarlDSSSelf");
    ASSERT_NE(diane, nullptr);
    ASSERT_NE(carl, nullptr);
    EVP_PKEY* key = X509_get0_key(diane.get());
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_lacks_parameters(key), 1);
    Store store = store_of({carl.get()});
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store.get(), diane.get(), nullptr), 1);
    EXPECT_EQ(X509_verify_cert(ctx), 1) << X509_verify_error_text(X509_STORE_CTX_last_error(ctx));
    X509_STORE_CTX_release(ctx);
    EXPECT_EQ(EVP_PKEY_lacks_parameters(key), 0);
    EXPECT_EQ(EVP_PKEY_compare_parameters(key, X509_get0_key(carl.get())), 1);
}

}  // namespace
