// One certificate's extension cache built by several tasks at once: it is
// built once, and every task sees the same values.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/opener.h"
#include "tests/x509/x509_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

TEST(X509v3Threads, CacheBuiltOnceUnderContention) {
    const x509_test::Bytes der = x509_test::pkits("GoodCACert");
    // A first certificate cached here fills what lookups fill on first use
    // (digest names), which is not what this test is about.
    {
        v3_test::Cert warm(x509_test::decode(x509_test::pkits("TrustAnchorRootCertificate")));
        ASSERT_NE(warm, nullptr);
        X509_cached_ext_flags(warm.get());
    }
    constexpr int kTasks = 4;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; round++) {
        v3_test::Cert x(x509_test::decode(der));
        ASSERT_NE(x, nullptr);
        std::vector<uint32_t> flags(kTasks);
        std::vector<const ASN1_OCTET_STRING*> skids(kTasks);
        std::vector<int> purposes(kTasks);
        tamzel_test::in_tasks(kTasks, [&](int t) {
            flags[t] = X509_cached_ext_flags(x.get());
            skids[t] = X509_get0_skid(x.get());
            purposes[t] = X509_test_purpose(x.get(), X509_PURPOSE_SSL_SERVER, 1) * 10 + X509_ca_kind(x.get());
        });
        ASSERT_NE(skids[0], nullptr);
        for (int t = 0; t < kTasks; t++) {
            EXPECT_EQ(flags[t], flags[0]);
            EXPECT_NE(flags[t] & XFLAG_CACHED, 0u);
            EXPECT_EQ(skids[t], skids[0]);
            EXPECT_EQ(purposes[t], 11);
        }
    }
}

}  // namespace
