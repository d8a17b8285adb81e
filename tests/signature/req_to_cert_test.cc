// A certificate made from a request: the request's subject and key, issued
// by itself, valid for the days asked, signed by the given key with SHA-256
// and verifying under it.
#include <gtest/gtest.h>

#include "internal/x509.h"
#include "tests/rsa/rsa_test_util.h"
#include "tests/signature/sig_support.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace sig_test;

TEST(RequestToCertificate, SignedWithTheKeyAndValidForTheDays) {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt");
    ASSERT_FALSE(examples.empty());
    Key key = legacy_key(examples.at(0).key);
    X509_REQ* req = X509_REQ_create();
    X509_NAME* name = X509_NAME_create();
    X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("req"), 3, -1, 0);
    ASSERT_EQ(X509_REQ_set1_subject(req, name), 1);
    ASSERT_EQ(X509_REQ_set1_key(req, key.get()), 1);
    X509* x = X509_REQ_to_X509(req, 30, key.get());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(X509_NAME_compare(X509_get0_subject(x), name), 0);
    EXPECT_EQ(X509_NAME_compare(X509_get0_issuer(x), name), 0);
    EXPECT_EQ(OBJ_object_to_nid(X509_get0_tbs_algorithm(x)->algorithm), 668);  // sha256WithRSAEncryption
    EXPECT_EQ(X509_verify_signature(x, key.get()), 1);
    // Thirty days: notAfter minus notBefore.
    int days = 0, secs = 0;
    ASSERT_EQ(ASN1_TIME_difference(&days, &secs, X509_get0_not_before(x), X509_get0_not_after(x)), 1);
    EXPECT_EQ(days, 30);
    EXPECT_EQ(secs, 0);
    X509_release(x);
    X509_NAME_release(name);
    X509_REQ_release(req);
}

}  // namespace
