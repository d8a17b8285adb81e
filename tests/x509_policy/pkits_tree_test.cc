// The policy tree over the PKITS certificate policy, policy mapping,
// require-explicit-policy, inhibit-policy-mapping and inhibit-any-policy
// paths (sections 4.8 to 4.12), with the initial policy sets of each case.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/objects.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

// These flags set the starting state of the path check as if the caller, not a certificate, had
// asked for it: a policy is required from the start, mappings are not followed, or anyPolicy is
// not honoured.
constexpr unsigned kExplicit = X509_V_FLAG_EXPLICIT_POLICY;
constexpr unsigned kInhibitMap = X509_V_FLAG_INHIBIT_MAP;
constexpr unsigned kInhibitAny = X509_V_FLAG_INHIBIT_ANY;

// Gives the dotted OID of a test policy, so 2 becomes "2.16.840.1.101.3.2.1.48.2". The same text
// serves to build requested sets and to compare results.
std::string nist_policy(int n) { return "2.16.840.1.101.3.2.1.48." + std::to_string(n); }

// The tree comes back through a raw out parameter, so tests wrap it after the call. A null result
// is fine, since unique_ptr doesn't call its deleter for null.
struct TreeFree {
    void operator()(PCY_TREE* t) const { PCY_tree_release(t); }
};
using Tree = std::unique_ptr<PCY_TREE, TreeFree>;

// Releases the certificates together with the stack, so a Chain owns what is appended to it. Nodes
// and flags read from a test's chain must be used while the Chain is in scope.
struct CertsFree {
    void operator()(VARNEL_PTR_STACK* s) const {
        VARNEL_sk_release_all(s, reinterpret_cast<VARNEL_sk_freefunc>(X509_release));
    }
};
using Chain = std::unique_ptr<VARNEL_PTR_STACK, CertsFree>;

// Like CertsFree, but for the policy OIDs of a requested set: the objects go with the stack.
struct ObjsFree {
    void operator()(VARNEL_PTR_STACK* s) const {
        VARNEL_sk_release_all(s, reinterpret_cast<VARNEL_sk_freefunc>(ASN1_OBJECT_destroy));
    }
};
using Policies = std::unique_ptr<VARNEL_PTR_STACK, ObjsFree>;

// The path from the anchor's first subordinate down to the end entity, as
// the verifier hands it over: end entity first, trust anchor last.
Chain chain_of(const std::vector<std::string>& path) {
    Chain chain(VARNEL_sk_create_empty());
    // Walking the path backwards puts the leaf at index 0 and its issuer at index 1.
    // {"GoodCACert", "ValidCertificatePathTest1EE"} becomes the leaf, the CA, then the anchor.
    // InvalidPolicyMarksTheCertificate relies on these indexes.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        X509* x = x509_test::decode(x509_test::pkits(*it));
        EXPECT_NE(x, nullptr) << *it;
        VARNEL_sk_append(chain.get(), x);
    }
    // The anchor is added here, so paths in the tests never name it. It still counts as a
    // certificate: a path of two names gives a chain of three and a tree of up to three levels.
    VARNEL_sk_append(chain.get(), x509_test::decode(x509_test::pkits("TrustAnchorRootCertificate")));
    return chain;
}

// 0 stands for anyPolicy, n for NIST-test-policy-n; empty: no set.
Policies policies_of(const std::vector<int>& ns) {
    // A null set is not the same as {0}, which explicitly asks for anyPolicy. Under kExplicit the
    // 4.8.1 path passes with {0} but gives -2 with no set, as
    // NoRequestedPoliciesUnderExplicitPolicy shows.
    if (ns.empty())
        return nullptr;
    Policies p(VARNEL_sk_create_empty());
    // The last argument of OBJ_txt2obj makes it accept dotted numbers only, never names. The
    // temporary string from nist_policy lives until the end of the full expression, so its c_str()
    // stays valid throughout the call.
    for (int n : ns)
        VARNEL_sk_append(p.get(), OBJ_txt2obj(n == 0 ? "2.5.29.32.0" : nist_policy(n).c_str(), 1));
    return p;
}

// One run of the check. The id is the PKITS section and may appear on several rows, since one path
// is tried with different requested sets and flags. The expected result is 1 when the path is
// accepted, -2 when a policy is required but no acceptable one is left, and -1 when a
// certificate's policy data is itself invalid.
struct Case {
    const char* id;
    std::vector<std::string> path;
    std::vector<int> initial;
    unsigned flags;
    int expect;
};

// These shared path prefixes must stay above kCases. They are built at run time, in the order they
// appear in the file, and the table's initializer copies them through plus().
const std::vector<std::string> kGood = {"GoodCACert"};
// The policies narrow at each CA. In the 4.8.6 rows that end this path only policy 1 is left:
// requesting {1} gives 1 and {2} gives -2.
const std::vector<std::string> kP1234 = {"PoliciesP1234CACert", "PoliciesP1234subCAP123Cert",
                                         "PoliciesP1234subsubCAP123P12Cert"};
// Three CAs, so with the anchor in front the leaf added after them sits at level 4 of the tree.
const std::vector<std::string> kP12Map13 = {"P12Mapping1to3CACert", "P12Mapping1to3subCACert",
                                            "P12Mapping1to3subsubCACert"};
const std::vector<std::string> kP1Map1234 = {"P1Mapping1to234CACert", "P1Mapping1to234subCACert"};
// The second certificate is self-issued and doesn't use up the skip count. The first CA sets the
// count to 2 and the self-issued one leaves it there. In 4.9.6 the leaf lowers it to 1, so no
// policy is required yet. In 4.9.7 one more ordinary CA lowers it to 1 and the leaf to 0, so a
// policy is required and the result is -2.
const std::vector<std::string> kRe2 = {"requireExplicitPolicy2CACert", "requireExplicitPolicy2SelfIssuedCACert"};
const std::vector<std::string> kIpm1P12 = {"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCACert"};
// The same rule for mappings, with a skip count of 1. The self-issued CA leaves the count at 1, so
// the mapping in the next CA is still honoured and 4.11.7 passes. That CA then lowers it to 0, and
// a mapping one CA further down, as in 4.11.8, no longer counts.
const std::vector<std::string> kIpm1P1 = {"inhibitPolicyMapping1P1CACert", "inhibitPolicyMapping1P1SelfIssuedCACert",
                                          "inhibitPolicyMapping1P1subCACert"};
// The same rule for anyPolicy, with a skip count of 1 that is used up after the third certificate.
// From there anyPolicy is honoured only in a self-issued certificate that isn't the last one:
// 4.12.9 passes with such a CA, while 4.12.10 fails because its self-issued certificate is the
// leaf.
const std::vector<std::string> kIap1Si = {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1SelfIssuedCACert",
                                          "inhibitAnyPolicy1subCA2Cert"};

// Takes the first path by value, so a shared prefix is copied and stays unchanged for the other
// rows.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rows that share an id show what the inputs change. In 4.8.1 the path has policy 1: {1} and {1,
// 2} pass, as one common policy is enough, while {2} gives -2. In 4.8.2 no certificate has a
// policy, which passes until kExplicit requires one. In 4.10.1 the CA maps policy 1 to 2: {1}
// passes and {2} doesn't, because the requested set is compared with the names used at the top of
// the path, not with those in the leaf.
const Case kCases[] = {
    // 4.8 certificate policies
    {"4.8.1", plus(kGood, {"ValidCertificatePathTest1EE"}), {0}, kExplicit, 1},
    {"4.8.1", plus(kGood, {"ValidCertificatePathTest1EE"}), {1}, kExplicit, 1},
    {"4.8.1", plus(kGood, {"ValidCertificatePathTest1EE"}), {2}, kExplicit, -2},
    {"4.8.1", plus(kGood, {"ValidCertificatePathTest1EE"}), {1, 2}, kExplicit, 1},
    {"4.8.2", {"NoPoliciesCACert", "AllCertificatesNoPoliciesTest2EE"}, {0}, 0, 1},
    {"4.8.2", {"NoPoliciesCACert", "AllCertificatesNoPoliciesTest2EE"}, {0}, kExplicit, -2},
    {"4.8.3", plus(kGood, {"PoliciesP2subCACert", "DifferentPoliciesTest3EE"}), {0}, 0, 1},
    {"4.8.3", plus(kGood, {"PoliciesP2subCACert", "DifferentPoliciesTest3EE"}), {0}, kExplicit, -2},
    {"4.8.3", plus(kGood, {"PoliciesP2subCACert", "DifferentPoliciesTest3EE"}), {1, 2}, kExplicit, -2},
    {"4.8.4", plus(kGood, {"GoodsubCACert", "DifferentPoliciesTest4EE"}), {0}, 0, -2},
    {"4.8.5", plus(kGood, {"PoliciesP2subCA2Cert", "DifferentPoliciesTest5EE"}), {0}, 0, -2},
    {"4.8.6", plus(kP1234, {"OverlappingPoliciesTest6EE"}), {0}, 0, 1},
    {"4.8.6", plus(kP1234, {"OverlappingPoliciesTest6EE"}), {1}, 0, 1},
    {"4.8.6", plus(kP1234, {"OverlappingPoliciesTest6EE"}), {2}, 0, -2},
    {"4.8.7",
     {"PoliciesP123CACert", "PoliciesP123subCAP12Cert", "PoliciesP123subsubCAP12P1Cert", "DifferentPoliciesTest7EE"},
     {0}, 0, -2},
    {"4.8.8",
     {"PoliciesP12CACert", "PoliciesP12subCAP1Cert", "PoliciesP12subsubCAP1P2Cert", "DifferentPoliciesTest8EE"},
     {0}, 0, -2},
    {"4.8.9",
     {"PoliciesP123CACert", "PoliciesP123subCAP12Cert", "PoliciesP123subsubCAP12P2Cert",
      "PoliciesP123subsubsubCAP12P2P1Cert", "DifferentPoliciesTest9EE"},
     {0}, 0, -2},
    {"4.8.10", {"PoliciesP12CACert", "AllCertificatesSamePoliciesTest10EE"}, {0}, 0, 1},
    {"4.8.10", {"PoliciesP12CACert", "AllCertificatesSamePoliciesTest10EE"}, {1}, 0, 1},
    {"4.8.10", {"PoliciesP12CACert", "AllCertificatesSamePoliciesTest10EE"}, {2}, 0, 1},
    {"4.8.11", {"anyPolicyCACert", "AllCertificatesanyPolicyTest11EE"}, {0}, 0, 1},
    {"4.8.11", {"anyPolicyCACert", "AllCertificatesanyPolicyTest11EE"}, {1}, 0, 1},
    {"4.8.12", {"PoliciesP3CACert", "DifferentPoliciesTest12EE"}, {0}, 0, -2},
    {"4.8.13", {"PoliciesP123CACert", "AllCertificatesSamePoliciesTest13EE"}, {1}, 0, 1},
    {"4.8.13", {"PoliciesP123CACert", "AllCertificatesSamePoliciesTest13EE"}, {2}, 0, 1},
    {"4.8.13", {"PoliciesP123CACert", "AllCertificatesSamePoliciesTest13EE"}, {3}, 0, 1},
    {"4.8.14", {"anyPolicyCACert", "AnyPolicyTest14EE"}, {1}, 0, 1},
    {"4.8.14", {"anyPolicyCACert", "AnyPolicyTest14EE"}, {2}, 0, -2},
    {"4.8.15", {"UserNoticeQualifierTest15EE"}, {0}, kExplicit, 1},
    {"4.8.16", plus(kGood, {"UserNoticeQualifierTest16EE"}), {1}, kExplicit, 1},
    {"4.8.16", plus(kGood, {"UserNoticeQualifierTest16EE"}), {2}, kExplicit, -2},
    {"4.8.17", plus(kGood, {"UserNoticeQualifierTest17EE"}), {0}, kExplicit, 1},
    {"4.8.18", {"PoliciesP12CACert", "UserNoticeQualifierTest18EE"}, {1}, 0, 1},
    {"4.8.18", {"PoliciesP12CACert", "UserNoticeQualifierTest18EE"}, {2}, 0, 1},
    {"4.8.19", {"UserNoticeQualifierTest19EE"}, {0}, kExplicit, 1},
    {"4.8.20", plus(kGood, {"CPSPointerQualifierTest20EE"}), {0}, kExplicit, 1},
    // 4.9 require explicit policy
    {"4.9.1",
     {"requireExplicitPolicy10CACert", "requireExplicitPolicy10subCACert", "requireExplicitPolicy10subsubCACert",
      "requireExplicitPolicy10subsubsubCACert", "ValidrequireExplicitPolicyTest1EE"},
     {0}, 0, 1},
    {"4.9.2",
     {"requireExplicitPolicy5CACert", "requireExplicitPolicy5subCACert", "requireExplicitPolicy5subsubCACert",
      "requireExplicitPolicy5subsubsubCACert", "ValidrequireExplicitPolicyTest2EE"},
     {0}, 0, 1},
    {"4.9.3",
     {"requireExplicitPolicy4CACert", "requireExplicitPolicy4subCACert", "requireExplicitPolicy4subsubCACert",
      "requireExplicitPolicy4subsubsubCACert", "InvalidrequireExplicitPolicyTest3EE"},
     {0}, 0, -2},
    {"4.9.4",
     {"requireExplicitPolicy0CACert", "requireExplicitPolicy0subCACert", "requireExplicitPolicy0subsubCACert",
      "requireExplicitPolicy0subsubsubCACert", "ValidrequireExplicitPolicyTest4EE"},
     {0}, 0, 1},
    {"4.9.5",
     {"requireExplicitPolicy7CACert", "requireExplicitPolicy7subCARE2Cert", "requireExplicitPolicy7subsubCARE2RE4Cert",
      "requireExplicitPolicy7subsubsubCARE2RE4Cert", "InvalidrequireExplicitPolicyTest5EE"},
     {0}, 0, -2},
    {"4.9.6", plus(kRe2, {"ValidSelfIssuedrequireExplicitPolicyTest6EE"}), {0}, 0, 1},
    {"4.9.7", plus(kRe2, {"requireExplicitPolicy2subCACert", "InvalidSelfIssuedrequireExplicitPolicyTest7EE"}), {0}, 0,
     -2},
    {"4.9.8",
     plus(kRe2, {"requireExplicitPolicy2subCACert", "requireExplicitPolicy2SelfIssuedsubCACert",
                 "InvalidSelfIssuedrequireExplicitPolicyTest8EE"}),
     {0}, 0, -2},
    // 4.10 policy mappings
    {"4.10.1", {"Mapping1to2CACert", "ValidPolicyMappingTest1EE"}, {1}, 0, 1},
    {"4.10.1", {"Mapping1to2CACert", "ValidPolicyMappingTest1EE"}, {2}, 0, -2},
    {"4.10.1", {"Mapping1to2CACert", "ValidPolicyMappingTest1EE"}, {0}, kInhibitMap, -2},
    {"4.10.2", {"Mapping1to2CACert", "InvalidPolicyMappingTest2EE"}, {0}, 0, -2},
    {"4.10.2", {"Mapping1to2CACert", "InvalidPolicyMappingTest2EE"}, {0}, kInhibitMap, -2},
    {"4.10.3", plus(kP12Map13, {"ValidPolicyMappingTest3EE"}), {1}, 0, -2},
    {"4.10.3", plus(kP12Map13, {"ValidPolicyMappingTest3EE"}), {2}, 0, 1},
    {"4.10.4", plus(kP12Map13, {"InvalidPolicyMappingTest4EE"}), {0}, 0, -2},
    {"4.10.5", plus(kP1Map1234, {"ValidPolicyMappingTest5EE"}), {1}, 0, 1},
    {"4.10.5", plus(kP1Map1234, {"ValidPolicyMappingTest5EE"}), {6}, 0, -2},
    {"4.10.6", plus(kP1Map1234, {"ValidPolicyMappingTest6EE"}), {1}, 0, 1},
    {"4.10.6", plus(kP1Map1234, {"ValidPolicyMappingTest6EE"}), {6}, 0, -2},
    {"4.10.7", {"MappingFromanyPolicyCACert", "InvalidMappingFromanyPolicyTest7EE"}, {0}, 0, -1},
    {"4.10.8", {"MappingToanyPolicyCACert", "InvalidMappingToanyPolicyTest8EE"}, {0}, 0, -1},
    {"4.10.9", {"PanyPolicyMapping1to2CACert", "ValidPolicyMappingTest9EE"}, {0}, 0, 1},
    {"4.10.10", plus(kGood, {"GoodsubCAPanyPolicyMapping1to2CACert", "InvalidPolicyMappingTest10EE"}), {0}, 0, -2},
    {"4.10.11", plus(kGood, {"GoodsubCAPanyPolicyMapping1to2CACert", "ValidPolicyMappingTest11EE"}), {0}, 0, 1},
    {"4.10.12", {"P12Mapping1to3CACert", "ValidPolicyMappingTest12EE"}, {1}, 0, 1},
    {"4.10.12", {"P12Mapping1to3CACert", "ValidPolicyMappingTest12EE"}, {2}, 0, 1},
    {"4.10.13", {"P1anyPolicyMapping1to2CACert", "ValidPolicyMappingTest13EE"}, {0}, 0, 1},
    {"4.10.14", {"P1anyPolicyMapping1to2CACert", "ValidPolicyMappingTest14EE"}, {0}, 0, 1},
    // 4.11 inhibit policy mapping
    {"4.11.1", {"inhibitPolicyMapping0CACert", "inhibitPolicyMapping0subCACert", "InvalidinhibitPolicyMappingTest1EE"},
     {0}, 0, -2},
    {"4.11.2", plus(kIpm1P12, {"ValidinhibitPolicyMappingTest2EE"}), {0}, 0, 1},
    {"4.11.3", plus(kIpm1P12, {"inhibitPolicyMapping1P12subsubCACert", "InvalidinhibitPolicyMappingTest3EE"}), {0}, 0,
     -2},
    {"4.11.4", plus(kIpm1P12, {"inhibitPolicyMapping1P12subsubCACert", "ValidinhibitPolicyMappingTest4EE"}), {0}, 0, 1},
    {"4.11.5",
     {"inhibitPolicyMapping5CACert", "inhibitPolicyMapping5subCACert", "inhibitPolicyMapping5subsubCACert",
      "inhibitPolicyMapping5subsubsubCACert", "InvalidinhibitPolicyMappingTest5EE"},
     {0}, 0, -2},
    {"4.11.6",
     {"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCAIPM5Cert",
      "inhibitPolicyMapping1P12subsubCAIPM5Cert", "InvalidinhibitPolicyMappingTest6EE"},
     {0}, 0, -2},
    {"4.11.7", plus(kIpm1P1, {"ValidSelfIssuedinhibitPolicyMappingTest7EE"}), {0}, 0, 1},
    {"4.11.8", plus(kIpm1P1, {"inhibitPolicyMapping1P1subsubCACert", "InvalidSelfIssuedinhibitPolicyMappingTest8EE"}),
     {0}, 0, -2},
    {"4.11.9", plus(kIpm1P1, {"inhibitPolicyMapping1P1subsubCACert", "InvalidSelfIssuedinhibitPolicyMappingTest9EE"}),
     {0}, 0, -2},
    {"4.11.10",
     plus(kIpm1P1, {"inhibitPolicyMapping1P1SelfIssuedsubCACert", "InvalidSelfIssuedinhibitPolicyMappingTest10EE"}),
     {0}, 0, -2},
    {"4.11.11",
     plus(kIpm1P1, {"inhibitPolicyMapping1P1SelfIssuedsubCACert", "InvalidSelfIssuedinhibitPolicyMappingTest11EE"}),
     {0}, 0, -2},
    // 4.12 inhibit anyPolicy
    {"4.12.1", {"inhibitAnyPolicy0CACert", "InvalidinhibitAnyPolicyTest1EE"}, {0}, 0, -2},
    {"4.12.2", {"inhibitAnyPolicy0CACert", "ValidinhibitAnyPolicyTest2EE"}, {0}, 0, 1},
    {"4.12.3", {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCA1Cert", "inhibitAnyPolicyTest3EE"}, {0}, 0, 1},
    {"4.12.3", {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCA1Cert", "inhibitAnyPolicyTest3EE"}, {0},
     kInhibitAny, -2},
    {"4.12.4", {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCA1Cert", "InvalidinhibitAnyPolicyTest4EE"}, {0}, 0,
     -2},
    {"4.12.5",
     {"inhibitAnyPolicy5CACert", "inhibitAnyPolicy5subCACert", "inhibitAnyPolicy5subsubCACert",
      "InvalidinhibitAnyPolicyTest5EE"},
     {0}, 0, -2},
    {"4.12.6", {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCAIAP5Cert", "InvalidinhibitAnyPolicyTest6EE"}, {0}, 0,
     -2},
    {"4.12.7", plus(kIap1Si, {"ValidSelfIssuedinhibitAnyPolicyTest7EE"}), {0}, 0, 1},
    {"4.12.8", plus(kIap1Si, {"inhibitAnyPolicy1subsubCA2Cert", "InvalidSelfIssuedinhibitAnyPolicyTest8EE"}), {0}, 0,
     -2},
    {"4.12.9", plus(kIap1Si, {"inhibitAnyPolicy1SelfIssuedsubCA2Cert", "ValidSelfIssuedinhibitAnyPolicyTest9EE"}), {0},
     0, 1},
    {"4.12.10", plus(kIap1Si, {"InvalidSelfIssuedinhibitAnyPolicyTest10EE"}), {0}, 0, -2},
};

TEST(PolicyTreePkits, Sections4_8To4_12) {
    // The checks in this loop are EXPECTs, so one failing row doesn't hide the rows after it. Each
    // row decodes its own chain, so flags cached on a certificate object in one row can't affect
    // another.
    for (const Case& c : kCases) {
        Chain chain = chain_of(c.path);
        Policies initial = policies_of(c.initial);
        PCY_TREE* raw = nullptr;
        int explicit_policy = -1;
        const int r = PCY_check_chain(&raw, &explicit_policy, chain.get(), initial.get(), c.flags);
        // Takes ownership right after the call and before any check, so a tree is released
        // whatever the result was.
        Tree tree(raw);
        // The message shows only the first requested policy, so {1} and {1, 2} look the same in a
        // failure of 4.8.1.
        EXPECT_EQ(r, c.expect) << c.id << " initial set " << (c.initial.empty() ? -1 : c.initial[0]) << " flags "
                               << c.flags;
        // Invalid policy data must leave no tree behind, unlike -2, for which nothing is claimed
        // about the pointer here.
        if (r == -1) {
            EXPECT_EQ(raw, nullptr) << c.id;
        }
    }
}

// The valid policies of a node set, as dotted text.
std::vector<std::string> set_text(const VARNEL_PTR_STACK* set) {
    std::vector<std::string> out;
    for (int i = 0; i < VARNEL_sk_count(set); i++) {
        char buf[80];
        // The last argument asks for dotted digits even when the object has a name, so the text
        // can be compared with nist_policy(). The nodes still belong to the tree; only their text
        // is copied out.
        OBJ_object_to_text(buf, sizeof buf, PCY_node_policy(static_cast<const PCY_NODE*>(VARNEL_sk_value(set, i))), 1);
        out.push_back(buf);
    }
    return out;
}

TEST(PolicyTreePkits, PolicySetsOfAValidPath) {
    // 4.8.1 with explicit policy: the authority and user sets are policy 1.
    Chain chain = chain_of(plus(kGood, {"ValidCertificatePathTest1EE"}));
    // Policy 2 is requested but appears nowhere in the path, so it must be missing from the user
    // set below.
    Policies initial = policies_of({1, 2});
    PCY_TREE* raw = nullptr;
    int explicit_policy = 0;
    ASSERT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), initial.get(), kExplicit), 1);
    Tree tree(raw);
    EXPECT_EQ(explicit_policy, 1);
    EXPECT_EQ(set_text(PCY_tree_authority_set(tree.get())), std::vector<std::string>{nist_policy(1)});
    EXPECT_EQ(set_text(PCY_tree_user_set(tree.get())), std::vector<std::string>{nist_policy(1)});
    // One level for each certificate: the anchor at 0, the CA at 1 and the leaf at 2.
    ASSERT_EQ(PCY_tree_level_total(tree.get()), 3);
    const PCY_LEVEL* top = PCY_tree_level_at(tree.get(), 0);
    ASSERT_EQ(PCY_level_node_total(top), 1);
    const PCY_NODE* any = PCY_level_node_at(top, 0);
    // Each tree starts from a single anyPolicy node at the anchor's level, and that node has no
    // parent.
    EXPECT_EQ(OBJ_object_to_nid(PCY_node_policy(any)), 746);
    EXPECT_EQ(PCY_node_parent(any), nullptr);
    const PCY_LEVEL* leaf = PCY_tree_level_at(tree.get(), 2);
    ASSERT_EQ(PCY_level_node_total(leaf), 1);
    const PCY_NODE* node = PCY_level_node_at(leaf, 0);
    // Compares pointers: the leaf's node leads through the CA's node back to the very same root
    // node.
    EXPECT_EQ(PCY_node_parent(PCY_node_parent(node)), any);
    // The index equals the count here, one past the end. Both accessors answer that with null, so
    // a caller can detect the end without asking for the total.
    EXPECT_EQ(PCY_level_node_at(leaf, 1), nullptr);
    EXPECT_EQ(PCY_tree_level_at(tree.get(), 3), nullptr);
}

TEST(PolicyTreePkits, MappedPolicyReachesTheLeaf) {
    // 4.10.3: policy 2 of the top CA maps through 4 to 8 at the leaf.
    Chain chain = chain_of(plus(kP12Map13, {"ValidPolicyMappingTest3EE"}));
    Policies initial = policies_of({2});
    PCY_TREE* raw = nullptr;
    int explicit_policy = 0;
    ASSERT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), initial.get(), 0), 1);
    Tree tree(raw);
    // No flag was passed, so the demand for an explicit policy comes from the certificates
    // themselves.
    EXPECT_EQ(explicit_policy, 1);
    // The authority set uses the names at the top of the path: policy 2, although the leaf's node
    // below is policy 8. This is why the requested set is {2}.
    EXPECT_EQ(set_text(PCY_tree_authority_set(tree.get())), std::vector<std::string>{nist_policy(2)});
    // Five certificates, counting the anchor, give levels 0 to 4.
    const PCY_LEVEL* leaf = PCY_tree_level_at(tree.get(), 4);
    ASSERT_EQ(PCY_level_node_total(leaf), 1);
    char buf[80];
    OBJ_object_to_text(buf, sizeof buf, PCY_node_policy(PCY_level_node_at(leaf, 0)), 1);
    EXPECT_EQ(std::string(buf), nist_policy(8));
}

TEST(PolicyTreePkits, AnyPolicyLeafGivesExtraUserNodes) {
    // 4.8.11: the leaf keeps anyPolicy, so a requested policy no certificate
    // names is a node outside the levels, under anyPolicy's parent.
    Chain chain = chain_of({"anyPolicyCACert", "AllCertificatesanyPolicyTest11EE"});
    Policies initial = policies_of({7});
    PCY_TREE* raw = nullptr;
    int explicit_policy = 0;
    ASSERT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), initial.get(), 0), 1);
    Tree tree(raw);
    const VARNEL_PTR_STACK* auth = PCY_tree_authority_set(tree.get());
    ASSERT_EQ(VARNEL_sk_count(auth), 1);
    // The authority set holds anyPolicy itself, not a list of named policies.
    EXPECT_EQ(OBJ_object_to_nid(PCY_node_policy(static_cast<const PCY_NODE*>(VARNEL_sk_value(auth, 0)))), 746);
    const VARNEL_PTR_STACK* user = PCY_tree_user_set(tree.get());
    // The requested policy replaces anyPolicy in the user set, so a caller sees 7 although no
    // certificate names it.
    EXPECT_EQ(set_text(user), std::vector<std::string>{nist_policy(7)});
    const PCY_NODE* leaf_any = PCY_level_node_at(PCY_tree_level_at(tree.get(), 2), 0);
    // Sharing a parent with the leaf's anyPolicy node places the extra node at the leaf's depth,
    // though it isn't found through the level. It is reached through the tree's user set and not
    // released by the test.
    EXPECT_EQ(PCY_node_parent(static_cast<const PCY_NODE*>(VARNEL_sk_value(user, 0))), PCY_node_parent(leaf_any));
}

TEST(PolicyTreePkits, OneCertificateChainNeedsNoTree) {
    Chain chain(VARNEL_sk_create_empty());
    VARNEL_sk_append(chain.get(), x509_test::decode(x509_test::pkits("TrustAnchorRootCertificate")));
    // Starts as an arbitrary non-null address, so the null check below proves that the call
    // cleared it. The address is never used as a tree. explicit_policy starts at -1 for the same
    // reason.
    PCY_TREE* raw = reinterpret_cast<PCY_TREE*>(&chain);
    int explicit_policy = -1;
    // Passes even with kExplicit and no requested set: with only the anchor in the chain there is
    // no certificate whose policies need checking.
    EXPECT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), nullptr, kExplicit), 1);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(explicit_policy, 0);
}

TEST(PolicyTreePkits, NoRequestedPoliciesUnderExplicitPolicy) {
    // A common policy but no requested set: the user set stays absent.
    Chain chain = chain_of(plus(kGood, {"ValidCertificatePathTest1EE"}));
    PCY_TREE* raw = nullptr;
    int explicit_policy = 0;
    // PolicySetsOfAValidPath accepts this same path and flag when {1, 2} is requested. Only the
    // missing set turns the result into -2.
    EXPECT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), nullptr, kExplicit), -2);
    Tree tree(raw);
    EXPECT_EQ(explicit_policy, 1);
    // Null, not an empty stack, so a caller must be ready for an absent set after a failure.
    EXPECT_EQ(PCY_tree_user_set(tree.get()), nullptr);
}

TEST(PolicyTreePkits, InvalidPolicyMarksTheCertificate) {
    Chain chain = chain_of({"MappingFromanyPolicyCACert", "InvalidMappingFromanyPolicyTest7EE"});
    PCY_TREE* raw = nullptr;
    int explicit_policy = 0;
    // The CA maps from anyPolicy, which is not allowed, so the result is -1 even though no policy
    // is required or requested.
    EXPECT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), nullptr, 0), -1);
    EXPECT_EQ(raw, nullptr);
    // In the order chain_of builds, index 1 is the CA that holds the bad mapping and index 0 the
    // leaf.
    auto* ca = static_cast<X509*>(VARNEL_sk_value(chain.get(), 1));
    auto* leaf = static_cast<X509*>(VARNEL_sk_value(chain.get(), 0));
    // With no tree to inspect, the flag on the certificate is what tells the caller which one was
    // at fault. It must be set on the CA alone, not on the whole chain.
    EXPECT_NE(X509_cached_ext_flags(ca) & XFLAG_INVALID_POLICY, 0u);
    EXPECT_EQ(X509_cached_ext_flags(leaf) & XFLAG_INVALID_POLICY, 0u);
}

TEST(PolicyTreePkits, NodePrintsItsQualifiers) {
    // 4.8.15: the leaf's policy 1 carries a user notice with explicit text.
    Chain chain = chain_of({"UserNoticeQualifierTest15EE"});
    Policies initial = policies_of({1});
    PCY_TREE* raw = nullptr;
    int explicit_policy = 0;
    ASSERT_EQ(PCY_check_chain(&raw, &explicit_policy, chain.get(), initial.get(), 0), 1);
    Tree tree(raw);
    const VARNEL_PTR_STACK* user = PCY_tree_user_set(tree.get());
    ASSERT_EQ(VARNEL_sk_count(user), 1);
    const auto* node = static_cast<const PCY_NODE*>(VARNEL_sk_value(user, 0));
    // The qualifiers are read from the node, so they must have been carried over from the leaf's
    // extension into the tree.
    EXPECT_EQ(VARNEL_sk_count(PCY_node_qualifiers(node)), 1);
    asn1_test::MemOut out;
    PCY_node_print(out.get(), node, 2);
    // Indent 2 applies to the policy line; its details go 2 further in and the notice text 2 more.
    // Unlike the extension printer, this one ends its output with a newline.
    EXPECT_EQ(out.text(),
              "  Policy: " + nist_policy(1) +
                  "\n"
                  "    Non Critical\n"
                  "    User Notice:\n"
                  "      Explicit Text: q1:  This is the user notice from qualifier 1.  This certificate is for test "
                  "purposes only\n");
    // The anchor's anyPolicy node has no qualifiers and prints a line saying so.
    asn1_test::MemOut any_out;
    PCY_node_print(any_out.get(), PCY_level_node_at(PCY_tree_level_at(tree.get(), 0), 0), 0);
    EXPECT_EQ(any_out.text(), "Policy: X509v3 Any Policy\n  Non Critical\n  No Qualifiers\n");
    asn1_test::MemOut dump;
    // The level passed is the last one printed, and the heading gives the number after it. Level 0
    // therefore reads "Up to Level 1", and the leaf's level is left out although the tree has it.
    PCY_tree_dump(dump.get(), "test", tree.get(), PCY_tree_level_at(tree.get(), 0));
    EXPECT_EQ(dump.text(), "Level print after test\nPrinting Up to Level 1\nLevel 0, flags = 0\n"
                           "  Policy: X509v3 Any Policy\n    Non Critical\n    No Qualifiers\n");
}

}  // namespace
