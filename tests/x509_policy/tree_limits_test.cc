// The policy tree over chains made in memory: the node cap against mapping
// fan-out, and invalid policy extensions anywhere below the anchor.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/x509v3/v3_fixtures.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace v3_test;

struct CertsFree {
    void operator()(VARNEL_PTR_STACK* s) const {
        VARNEL_sk_release_all(s, reinterpret_cast<VARNEL_sk_freefunc>(X509_release));
    }
};
using Chain = std::unique_ptr<VARNEL_PTR_STACK, CertsFree>;

std::string policy(int i) { return "1.3.6.1.4.1.99999." + std::to_string(i); }

void add_built(X509* x, CONF* conf, const char* name, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf);
    Ext e(X509V3_EXT_from_conf(conf, &ctx, name, value.c_str()));
    ASSERT_NE(e, nullptr) << name << " " << value;
    add_ext(x, OBJ_object_to_nid(e->object), e->value.data, e->value.length);
}

// A certificate asserting policies 1..m, each mapped to all of 1..m when
// map is set.
X509* fan_out_cert(CONF* conf, int index, int m, bool map) {
    Cert x = cert({{"CN", "fan " + std::to_string(index)}});
    std::string pols, maps;
    for (int i = 1; i <= m; i++) {
        pols += (i > 1 ? "," : "") + policy(i);
        for (int j = 1; j <= m; j++)
            maps += (maps.empty() ? "" : ",") + policy(i) + ":" + policy(j);
    }
    add_built(x.get(), conf, "certificatePolicies", pols);
    if (map)
        add_built(x.get(), conf, "policyMappings", maps);
    return x.release();
}

// levels certificates below a stand-in anchor, end entity first.
Chain fan_out_chain(int levels, int m) {
    Conf conf = conf_of("");
    Chain chain(VARNEL_sk_create_empty());
    for (int i = 0; i < levels; i++)
        VARNEL_sk_append(chain.get(), fan_out_cert(conf.get(), i, m, i > 0));
    VARNEL_sk_append(chain.get(), cert({{"CN", "anchor"}}).release());
    return chain;
}

TEST(PolicyTreeLimits, MappingFanOutHitsTheNodeCap) {
    // Each level multiplies the nodes by m: 8^5 nodes would be needed.
    Chain chain = fan_out_chain(6, 8);
    ERR_empty_queue();
    const auto start = std::chrono::steady_clock::now();
    PCY_TREE* tree = nullptr;
    int explicit_policy = 0;
    EXPECT_EQ(PCY_check_chain(&tree, &explicit_policy, chain.get(), nullptr, 0), 0);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code())), X509V3_R_POLICY_TREE_TOO_LARGE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ERR_empty_queue();
}

TEST(PolicyTreeLimits, FanOutBelowTheCapIsEvaluated) {
    // 8 + 64 + 512 + 4096 nodes stay below the cap.
    Chain chain = fan_out_chain(4, 8);
    PCY_TREE* tree = nullptr;
    int explicit_policy = 0;
    ASSERT_EQ(PCY_check_chain(&tree, &explicit_policy, chain.get(), nullptr, X509_V_FLAG_EXPLICIT_POLICY), -2);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(PCY_level_node_total(PCY_tree_level_at(tree, 4)), 4096);
    EXPECT_EQ(VARNEL_sk_count(PCY_tree_authority_set(tree)), 8);
    PCY_tree_release(tree);
}

TEST(PolicyTreeLimits, InvalidPolicyInAnyCertificate) {
    // A repeated policy marks its certificate invalid, the leaf included,
    // and every certificate below the anchor is examined.
    Conf conf = conf_of("");
    for (int bad = 0; bad < 3; bad++) {
        Chain chain(VARNEL_sk_create_empty());
        for (int i = 0; i < 3; i++) {
            Cert x = cert({{"CN", "c" + std::to_string(i)}});
            add_built(x.get(), conf.get(), "certificatePolicies",
                      i == bad ? policy(1) + "," + policy(1) : policy(1));
            VARNEL_sk_append(chain.get(), x.release());
        }
        VARNEL_sk_append(chain.get(), cert({{"CN", "anchor"}}).release());
        PCY_TREE* tree = nullptr;
        int explicit_policy = 0;
        EXPECT_EQ(PCY_check_chain(&tree, &explicit_policy, chain.get(), nullptr, 0), -1) << bad;
        EXPECT_EQ(tree, nullptr);
        for (int i = 0; i < 3; i++) {
            const uint32_t f = X509_cached_ext_flags(static_cast<X509*>(VARNEL_sk_value(chain.get(), i)));
            EXPECT_EQ((f & XFLAG_INVALID_POLICY) != 0, i == bad) << bad << " " << i;
        }
    }
}

TEST(PolicyTreeLimits, MalformedConstraintsAreInvalid) {
    const unsigned char empty_pcons[] = {0x30, 0x00};
    const unsigned char negative_pcons[] = {0x30, 0x03, 0x80, 0x01, 0xff};
    const unsigned char not_der[] = {0x30, 0x05, 0x80};
    const unsigned char negative_iap[] = {0x02, 0x01, 0xff};
    struct Case {
        int nid;
        const unsigned char* der;
        int len;
    } cases[] = {
        {401, empty_pcons, 2}, {401, negative_pcons, 5}, {401, not_der, 3}, {748, negative_iap, 3}, {747, not_der, 3},
    };
    Conf conf = conf_of("");
    for (const Case& c : cases) {
        Chain chain(VARNEL_sk_create_empty());
        Cert x = cert({{"CN", "leaf"}});
        add_built(x.get(), conf.get(), "certificatePolicies", "anyPolicy");
        add_ext(x.get(), c.nid, c.der, c.len);
        VARNEL_sk_append(chain.get(), x.release());
        VARNEL_sk_append(chain.get(), cert({{"CN", "anchor"}}).release());
        PCY_TREE* tree = nullptr;
        int explicit_policy = 0;
        EXPECT_EQ(PCY_check_chain(&tree, &explicit_policy, chain.get(), nullptr, 0), -1) << c.nid << " " << c.len;
        ERR_empty_queue();
    }
}

TEST(PolicyTreeLimits, PolicyMappedFromAnyPolicyContinuesAsItsSubject) {
    // The CA asserts anyPolicy and maps 1 to 2; below it anyPolicy fills in
    // policy 2, the subject-domain policy, not policy 1 again.
    Conf conf = conf_of("");
    Chain chain(VARNEL_sk_create_empty());
    Cert leaf = cert({{"CN", "leaf"}});
    add_built(leaf.get(), conf.get(), "certificatePolicies", "anyPolicy");
    Cert ca = cert({{"CN", "ca"}});
    add_built(ca.get(), conf.get(), "certificatePolicies", "anyPolicy");
    add_built(ca.get(), conf.get(), "policyMappings", policy(1) + ":" + policy(2));
    VARNEL_sk_append(chain.get(), leaf.release());
    VARNEL_sk_append(chain.get(), ca.release());
    VARNEL_sk_append(chain.get(), cert({{"CN", "anchor"}}).release());
    PCY_TREE* tree = nullptr;
    int explicit_policy = 0;
    ASSERT_EQ(PCY_check_chain(&tree, &explicit_policy, chain.get(), nullptr, 0), 1);
    const PCY_LEVEL* level = PCY_tree_level_at(tree, 2);
    ASSERT_EQ(PCY_level_node_total(level), 2);
    const PCY_NODE* mapped = PCY_level_node_at(level, 1);
    char buf[80];
    OBJ_object_to_text(buf, sizeof buf, PCY_node_policy(mapped), 1);
    EXPECT_EQ(std::string(buf), policy(2));
    OBJ_object_to_text(buf, sizeof buf, PCY_node_policy(PCY_node_parent(mapped)), 1);
    EXPECT_EQ(std::string(buf), policy(1));
    PCY_tree_release(tree);
}

}  // namespace
