// A certificate's signature information, filled when its extensions are
// cached.
#include <gtest/gtest.h>

#include "tests/x509/x509_fixtures.h"
#include "varnel/x509v3.h"

namespace {

using namespace x509_test;

TEST(X509SignatureInfo, CachesFirst) {
    struct Case {
        const char* cert;
        int md, pk, bits;
    } cases[] = {
        {"GoodCACert", 672, 6, 128},  // sha256WithRSAEncryption
    };
    for (const Case& c : cases) {
        X509* x = decode(pkits(c.cert));
        ASSERT_NE(x, nullptr);
        // Nothing to read before the extensions are cached.
        uint32_t flags = 99;
        EXPECT_EQ(X509_SIGNATURE_INFO_read(x, nullptr, nullptr, nullptr, &flags), 0);
        EXPECT_EQ(flags, 0u);
        int md = 0, pk = 0, bits = 0;
        EXPECT_EQ(X509_signature_info(x, &md, &pk, &bits, &flags), 1) << c.cert;
        EXPECT_EQ(md, c.md) << c.cert;
        EXPECT_EQ(pk, c.pk) << c.cert;
        EXPECT_EQ(bits, c.bits) << c.cert;
        EXPECT_NE(flags & X509_SIG_INFO_VALID, 0u);
        EXPECT_EQ(X509_signature_info(x, nullptr, nullptr, nullptr, nullptr), 1);
        X509_release(x);
    }
}

TEST(X509SignatureInfo, UnknownAlgorithmIsNotValid) {
    // A record with no signature algorithm: nothing to fill.
    X509* x = X509_create();
    uint32_t flags = 99;
    int bits = 0;
    EXPECT_EQ(X509_signature_info(x, nullptr, nullptr, &bits, &flags), 0);
    EXPECT_EQ(flags & X509_SIG_INFO_VALID, 0u);
    EXPECT_EQ(bits, -1);
    X509_release(x);
    ERR_empty_queue();
}

}  // namespace
