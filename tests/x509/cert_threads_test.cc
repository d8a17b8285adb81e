// A certificate shared between tasks: references taken and dropped under
// its lock while others read its names and encoding.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "internal/evp_pkey.h"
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

// The key of a received certificate is read by whichever task asks first;
// every task gets the same key and the certificate holds one reference.
TEST(X509Threads, SharedCertificateKeyReadOnFirstAsk) {
    const Bytes der = pkits("GoodCACert");
    X509* warm = decode(der);
    ASSERT_NE(warm, nullptr);
    ASSERT_NE(X509_get0_key(warm), nullptr);  // the decoders' first set-up
    X509_release(warm);
    constexpr int kTasks = 4;
    for (int round = 0; round < 20; round++) {
        X509* x = decode(der);
        ASSERT_NE(x, nullptr);
        std::vector<EVP_PKEY*> got(kTasks, nullptr);
        std::vector<std::thread> tasks;
        for (int t = 0; t < kTasks; t++)
            tasks.emplace_back([&, t] {
                tamzel_test::InOpener in;
                got[t] = X509_get0_key(x);
            });
        for (auto& t : tasks)
            t.join();
        ASSERT_NE(got[0], nullptr) << round;
        for (int t = 1; t < kTasks; t++)
            EXPECT_EQ(got[t], got[0]) << round << " " << t;
        EXPECT_EQ(got[0]->references, 1) << round;
        X509_release(x);
    }
}

}  // namespace
