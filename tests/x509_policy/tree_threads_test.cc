// One chain's policy caches built by several tasks evaluating it at once:
// every task gets the same result and the same tree shape.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/opener.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

TEST(PolicyTreeThreads, CachesBuiltOnceUnderContention) {
    const char* const path[] = {"P12Mapping1to3CACert", "P12Mapping1to3subCACert", "P12Mapping1to3subsubCACert",
                                "ValidPolicyMappingTest3EE"};
    {
        X509* warm = x509_test::decode(x509_test::pkits("TrustAnchorRootCertificate"));
        X509_cached_ext_flags(warm);
        X509_release(warm);
    }
    constexpr int kTasks = 4;
    for (int round = 0; round < 10; round++) {
        VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
        for (int i = 3; i >= 0; i--)
            VARNEL_sk_append(chain, x509_test::decode(x509_test::pkits(path[i])));
        VARNEL_sk_append(chain, x509_test::decode(x509_test::pkits("TrustAnchorRootCertificate")));
        VARNEL_PTR_STACK* any = VARNEL_sk_create_empty();
        VARNEL_sk_append(any, OBJ_nid2obj(746));
        std::vector<int> results(kTasks), leaf_nodes(kTasks);
        tamzel_test::in_tasks(kTasks, [&](int t) {
            PCY_TREE* tree = nullptr;
            int explicit_policy = 0;
            results[t] = PCY_check_chain(&tree, &explicit_policy, chain, any, 0);
            leaf_nodes[t] = PCY_level_node_total(PCY_tree_level_at(tree, 4));
            PCY_tree_release(tree);
        });
        for (int t = 0; t < kTasks; t++) {
            EXPECT_EQ(results[t], 1);
            EXPECT_EQ(leaf_nodes[t], 1);
        }
        VARNEL_sk_release(any);
        VARNEL_sk_release_all(chain, reinterpret_cast<VARNEL_sk_freefunc>(X509_release));
    }
}

}  // namespace
