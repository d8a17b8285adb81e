// The verifier's policy step over PKITS paths (4.8.1, 4.8.2, 4.10.7,
// 4.10.8), with anyPolicy as the initial policy set as PKITS gives it: the
// tree's verdict becomes the verification result.
#include <functional>

#include "tests/x509_vfy/vfy_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace vfy_test;

// Verifies target against root with ca offered, anyPolicy requested.
// after, when given, sees the context once the verification is done.
Outcome verify_any_policy(X509* root, X509* ca, X509* target, unsigned long flags,
                          const std::function<void(X509_STORE_CTX*)>& after = nullptr) {
    List untrusted(VARNEL_sk_create_empty());
    VARNEL_sk_append(untrusted.get(), ca);
    Store store = store_of({root});
    Ctx ctx(X509_STORE_CTX_create());
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), target, untrusted.get()), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    X509_STORE_CTX_add_flags(ctx.get(), flags);
    VARNEL_PTR_STACK* policies = VARNEL_sk_create_empty();
    ASN1_OBJECT* any = OBJ_txt2obj("2.5.29.32.0", 1);
    VARNEL_sk_append(policies, any);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_policies(X509_STORE_CTX_get0_verify_param(ctx.get()), policies), 1);
    VARNEL_sk_release(policies);
    ASN1_OBJECT_destroy(any);
    Outcome o;
    o.result = X509_verify_cert(ctx.get());
    o.error = X509_STORE_CTX_last_error(ctx.get());
    o.depth = X509_STORE_CTX_error_depth(ctx.get());
    if (after)
        after(ctx.get());
    return o;
}

struct Case {
    const char* ca;
    const char* ee;
    unsigned long flags;
    int error;  // 0 for a valid path
    int depth;  // where the error is reported
};

constexpr unsigned long kCheck = X509_V_FLAG_POLICY_CHECK;
constexpr unsigned long kExplicit = X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_EXPLICIT_POLICY;

class PolicyStep : public ::testing::TestWithParam<Case> {};

TEST_P(PolicyStep, Path) {
    const Case& c = GetParam();
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits(c.ca);
    Cert ee = pkits(c.ee);
    ASSERT_TRUE(root && ca && ee);
    const Outcome o = verify_any_policy(root.get(), ca.get(), ee.get(), c.flags);
    EXPECT_EQ(o.result, c.error == 0 ? 1 : 0) << X509_verify_error_text(o.error);
    EXPECT_EQ(o.error, c.error) << X509_verify_error_text(o.error);
    if (c.error != 0) {
        EXPECT_EQ(o.depth, c.depth);
    }
    ERR_empty_queue();
}

constexpr Case kCases[] = {
    {"GoodCACert", "ValidCertificatePathTest1EE", kExplicit, 0, 0},
    // No certificate asserts a policy: fine unless one is required.
    {"NoPoliciesCACert", "AllCertificatesNoPoliciesTest2EE", kCheck, 0, 0},
    {"NoPoliciesCACert", "AllCertificatesNoPoliciesTest2EE", kExplicit, X509_V_ERR_NO_EXPLICIT_POLICY, 0},
    // A mapping from or to anyPolicy makes the CA's extension invalid.
    {"MappingFromanyPolicyCACert", "InvalidMappingFromanyPolicyTest7EE", kCheck,
     X509_V_ERR_INVALID_POLICY_EXTENSION, 1},
    {"MappingToanyPolicyCACert", "InvalidMappingToanyPolicyTest8EE", kCheck, X509_V_ERR_INVALID_POLICY_EXTENSION,
     1},
};

INSTANTIATE_TEST_SUITE_P(Pkits, PolicyStep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.ee) + (i.param.flags == kExplicit ? "_explicit" : "");
                         });

// The tree stays with the context until it is reset.
TEST(PolicyStepTree, KeptByTheContext) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert ee = pkits("ValidCertificatePathTest1EE");
    const Outcome o = verify_any_policy(root.get(), ca.get(), ee.get(), kExplicit, [](X509_STORE_CTX* ctx) {
        auto* tree = static_cast<PCY_TREE*>(X509_STORE_CTX_policy_tree(ctx));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(PCY_tree_level_total(tree), 3);
        X509_STORE_CTX_reset(ctx);
        EXPECT_EQ(X509_STORE_CTX_policy_tree(ctx), nullptr);
    });
    EXPECT_EQ(o.result, 1);
}

}  // namespace
