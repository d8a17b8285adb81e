// Tasks verifying chains over one shared store and shared certificates
// (their extension caches and references under each certificate's lock).
#include <thread>
#include <vector>

#include "support/opener.h"
#include "tests/x509_vfy/vfy_fixtures.h"

namespace {

using namespace vfy_test;

TEST(X509VfyThreads, SharedStoreAndCertificates) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert ee = pkits("ValidCertificatePathTest1EE");
    Cert bad = pkits("InvalidEESignatureTest3EE");
    ASSERT_TRUE(root && ca && ee && bad);
    Store store = store_of({root.get()});
    List untrusted = list_of({ca.get()});
    constexpr int kTasks = 4;
    std::vector<int> wrong(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int round = 0; round < 20; round++) {
            const bool good = (round + t) % 2 == 0;
            const Outcome o = verify(store.get(), good ? ee.get() : bad.get(), untrusted.get());
            if (o.result != (good ? 1 : 0) || o.error != (good ? 0 : X509_V_ERR_CERT_SIGNATURE_FAILURE))
                wrong[t]++;
        }
    });
    for (int t = 0; t < kTasks; t++)
        EXPECT_EQ(wrong[t], 0) << "task " << t;
    EXPECT_EQ(root->references, 2);  // ours and the store's
    EXPECT_EQ(ee->references, 1);
}

}  // namespace
