// A certificate shared between tasks: references taken and dropped under
// its lock while others read its names and encoding.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "internal/x509.h"
#include "support/opener.h"
#include "tests/x509/x509_fixtures.h"

namespace {

using namespace x509_test;

TEST(X509Threads, SharedCertificateReferencesAndReads) {
    const Bytes der = pkits("GoodCACert");
    X509* x = decode(der);
    ASSERT_NE(x, nullptr);
    // Its issuer is the trust anchor's subject, not its own.
    X509* root = decode(pkits("TrustAnchorRootCertificate"));
    ASSERT_NE(root, nullptr);
    // The digest is fetched once first: the first fetch of a context fills
    // its name map, which is not what this test is about.
    ASSERT_NE(X509_NAME_dir_hash(X509_get0_subject(x), nullptr, nullptr, nullptr), 0u);
    constexpr int kTasks = 4;
    constexpr int kRounds = 200;
    std::vector<int> bad(kTasks, 0);
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; t++)
        tasks.emplace_back([&, t] {
            tamzel_test::InOpener in;
            for (int i = 0; i < kRounds; i++) {
                if (X509_add_ref(x) != 1)
                    bad[t]++;
                if (X509_NAME_compare(X509_get0_issuer(x), X509_get0_subject(root)) != 0 ||
                    X509_NAME_compare(X509_get0_issuer(x), X509_get0_subject(x)) == 0)
                    bad[t]++;
                if (X509_NAME_dir_hash(X509_get0_subject(x), nullptr, nullptr, nullptr) == 0)
                    bad[t]++;
                if (encode(x) != der)
                    bad[t]++;
                X509_release(x);
            }
        });
    for (auto& t : tasks)
        t.join();
    for (int t = 0; t < kTasks; t++)
        EXPECT_EQ(bad[t], 0) << t;
    EXPECT_EQ(x->references, 1);
    X509_release(root);
    X509_release(x);
}

}  // namespace
