// Revocation checking over a verification context laid out by hand: PKITS
// chains (basic revocation, distribution points, delta CRLs) with their
// CRLs. Every report is recorded; the callback accepts a "CRL signature
// failure" so that one would show among the codes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "internal/x509_crl.h"
#include "internal/x509_store.h"
#include "tests/x509_crl/crl_fixtures.h"

namespace {

using namespace crl_test;

constexpr int kCrlSignatureFailure = 8;
// Separate bits, combined with | in the table. kCrlCheckAll appears there together with kCrlCheck:
// the first turns checking on, the second widens it from the leaf to the whole chain.
constexpr unsigned long kCrlCheck = 0x4;
constexpr unsigned long kCrlCheckAll = 0x8;
constexpr unsigned long kExtendedCrl = 0x1000;
constexpr unsigned long kUseDeltas = 0x2000;

// The callback is a plain function and keeps its findings here. The list carries over from one run
// to the next unless cleared, so each test starts by emptying it in SetUp.
std::vector<int> g_codes;
// Passes good reports through without recording them. For a failure it records the code and
// answers 0, which refuses it, so an expected list holds one code at most. Code 8 alone is
// answered with 1, so that the run goes on and the code shows up as an extra entry.
int record(int ok, X509_STORE_CTX* ctx) {
    if (ok)
        return ok;
    g_codes.push_back(ctx->error);
    return ctx->error == kCrlSignatureFailure ? 1 : 0;
}

struct Case {
    const char* what;
    std::vector<const char*> chain;  // leaf first
    std::vector<const char*> crls;
    unsigned long flags;
    int result;
    std::vector<int> codes;  // besides the signature reports
};

// The second entry, "revoked leaf", is also picked by index in LeafOnlyInAChildContextDoesNothing,
// so new entries should not go before it.
const Case kCases[] = {
    // 4.4.1 / 4.4.3: no CRL for the issuer; a revoked leaf.
    {"missing CRL", {"InvalidMissingCRLTest1EE", "NoCRLCACert", "TrustAnchorRootCertificate"}, {"GoodCACRL"},
     kCrlCheck, 0, {3}},
    {"revoked leaf", {"InvalidRevokedEETest3EE", "GoodCACert", "TrustAnchorRootCertificate"},
     {"GoodCACRL", "TrustAnchorRootCRL"}, kCrlCheck, 0, {23}},
    {"valid leaf", {"ValidCertificatePathTest1EE", "GoodCACert", "TrustAnchorRootCertificate"},
     {"TrustAnchorRootCRL", "GoodCACRL"}, kCrlCheck, 1, {}},
    {"whole chain", {"ValidCertificatePathTest1EE", "GoodCACert", "TrustAnchorRootCertificate"},
     {"TrustAnchorRootCRL", "GoodCACRL"}, kCrlCheck | kCrlCheckAll, 1, {}},
    {"whole chain without the root's CRL", {"ValidCertificatePathTest1EE", "GoodCACert", "TrustAnchorRootCertificate"},
     {"GoodCACRL"}, kCrlCheck | kCrlCheckAll, 0, {3}},
    // 4.14.1 / 4.14.2: the CRL's distribution point must be the leaf's.
    {"distribution point", {"ValiddistributionPointTest1EE", "distributionPoint1CACert", "TrustAnchorRootCertificate"},
     {"distributionPoint1CACRL"}, kCrlCheck, 1, {}},
    {"distribution point revoked",
     {"InvaliddistributionPointTest2EE", "distributionPoint1CACert", "TrustAnchorRootCertificate"},
     {"distributionPoint1CACRL"}, kCrlCheck, 0, {23}},
    // 4.15.2-4: a base and its delta.
    {"delta: valid", {"ValiddeltaCRLTest2EE", "deltaCRLCA1Cert", "TrustAnchorRootCertificate"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, kCrlCheck | kUseDeltas, 1, {}},
    {"delta: revoked in base", {"InvaliddeltaCRLTest3EE", "deltaCRLCA1Cert", "TrustAnchorRootCertificate"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, kCrlCheck | kUseDeltas, 0, {23}},
    {"delta: revoked in delta", {"InvaliddeltaCRLTest4EE", "deltaCRLCA1Cert", "TrustAnchorRootCertificate"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, kCrlCheck | kUseDeltas, 0, {23}},
    {"delta: extended support", {"InvaliddeltaCRLTest4EE", "deltaCRLCA1Cert", "TrustAnchorRootCertificate"},
     {"deltaCRLCA1deltaCRL", "deltaCRLCA1CRL"}, kCrlCheck | kUseDeltas | kExtendedCrl, 0, {23}},
    // A delta is never taken for a complete CRL, even when listed first.
    {"delta: never the base", {"InvaliddeltaCRLTest3EE", "deltaCRLCA1Cert", "TrustAnchorRootCertificate"},
     {"deltaCRLCA1deltaCRL", "deltaCRLCA1CRL"}, kCrlCheck, 0, {23}},
    {"delta: ignored without the flag", {"InvaliddeltaCRLTest4EE", "deltaCRLCA1Cert", "TrustAnchorRootCertificate"},
     {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, kCrlCheck, 1, {}},
};

class Revocation : public testing::Test {
protected:
    void SetUp() override { g_codes.clear(); }
    void TearDown() override { ERR_empty_queue(); }
    // Builds a context on the stack, runs the revocation check and takes everything down again.
    // The context's lists own the decoded certificates and CRLs; parent is only borrowed.
    int run(const Case& c, X509_STORE_CTX* parent = nullptr) {
        X509_STORE_CTX ctx{};
        ctx.chain = VARNEL_sk_create_empty();
        ctx.crls = VARNEL_sk_create_empty();
        for (const char* name : c.chain)
            VARNEL_sk_append(ctx.chain, x509_test::decode(x509_test::pkits(name)));
        // release() passes ownership of the CRL to the list, which frees it after the check.
        for (const char* name : c.crls)
            VARNEL_sk_append(ctx.crls, pkits(name).release());
        ctx.param = X509_VERIFY_PARAM_new();
        X509_VERIFY_PARAM_add_flags(ctx.param, c.flags);
        // A fixed time keeps the outcome independent of the clock. Otherwise the CRLs would pass
        // their nextUpdate one day and the expected codes would change.
        X509_VERIFY_PARAM_set_check_time(ctx.param, 1577836800);  // 2020-01-01
        ctx.verify_cb = record;
        // The context starts out all zero, so the hooks the check works through have to be filled
        // in by hand.
        ctx.check_crl = x509_default_check_crl;
        ctx.cert_crl = x509_default_cert_crl;
        ctx.parent = parent;
        // A name that fails to load leaves a null in the list. The failure message names the file,
        // which the check's own result would not.
        for (int i = 0; i < VARNEL_sk_count(ctx.chain); i++)
            EXPECT_NE(VARNEL_sk_value(ctx.chain, i), nullptr) << c.chain[static_cast<size_t>(i)];
        for (int i = 0; i < VARNEL_sk_count(ctx.crls); i++)
            EXPECT_NE(VARNEL_sk_value(ctx.crls, i), nullptr) << c.crls[static_cast<size_t>(i)];
        const int r = x509_default_check_revocation(&ctx);
        // The check must not leave a CRL behind in the context, since the CRLs are released just
        // below and the pointer would dangle.
        EXPECT_EQ(ctx.current_crl, nullptr);
        VARNEL_sk_release_all(ctx.chain, [](void* x) { X509_release(static_cast<X509*>(x)); });
        VARNEL_sk_release_all(ctx.crls, [](void* x) { X509_CRL_release(static_cast<X509_CRL*>(x)); });
        X509_VERIFY_PARAM_release(ctx.param);
        return r;
    }
};

TEST_F(Revocation, PkitsChains) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so the codes of the previous case have to be
        // dropped here.
        g_codes.clear();
        EXPECT_EQ(run(c), c.result);
        // The PKITS CRLs' signatures verify under their issuers' keys: no
        // signature failure among the reports.
        EXPECT_EQ(g_codes, c.codes);
    }
}

TEST_F(Revocation, LeafOnlyInAChildContextDoesNothing) {
    // An otherwise empty parent is enough: its presence marks the context as a child. The same
    // case without a parent gives 0 and code 23; with one, and without kCrlCheckAll, nothing is
    // checked.
    X509_STORE_CTX parent{};
    const Case& revoked = kCases[1];
    EXPECT_EQ(run(revoked, &parent), 1);
    EXPECT_TRUE(g_codes.empty());
    // With no flags set there is no checking, so a revoked leaf with no CRL at hand still gives 1.
    const Case off = {"off", {"InvalidRevokedEETest3EE"}, {}, 0, 1, {}};
    EXPECT_EQ(run(off), 1);
}

// A context at the leaf of ValidCertificatePathTest1EE under Good CA.
struct GoodChain {
    X509_STORE_CTX ctx{};
    X509* leaf = x509_test::decode(x509_test::pkits("ValidCertificatePathTest1EE"));
    X509* ca = x509_test::decode(x509_test::pkits("GoodCACert"));
    GoodChain() {
        ctx.chain = VARNEL_sk_create_empty();
        // The list becomes the owner of both certificates. The members leaf and ca stay as
        // borrowed shortcuts, so the destructor releases them through the list and nowhere else.
        VARNEL_sk_append(ctx.chain, leaf);
        VARNEL_sk_append(ctx.chain, ca);
        ctx.param = X509_VERIFY_PARAM_new();
        X509_VERIFY_PARAM_set_check_time(ctx.param, 1577836800);
        // Selection judges a CRL's scope against the current certificate, so it has to be set
        // before x509_select_crl is called.
        ctx.current_cert = leaf;
    }
    ~GoodChain() {
        VARNEL_sk_release_all(ctx.chain, [](void* x) { X509_release(static_cast<X509*>(x)); });
        X509_VERIFY_PARAM_release(ctx.param);
    }
};

// Selection over a list: the scope and time bits, and ties.
TEST_F(Revocation, SelectionScoresAndTies) {
    GoodChain g;
    X509_STORE_CTX& ctx = g.ctx;
    X509* ca = g.ca;
    Crl good = pkits("GoodCACRL");
    // The same CRL with a later lastUpdate, and an exact copy.
    Crl later = edited(good.get(), [](X509_CRL* c) {
        // 1262334600 is 2010-01-01 08:30:00 UTC, and 86400 seconds move it on by one day.
        // Everything else in the edited CRL matches the first one, so the date alone decides.
        ASN1_TIME* t = ASN1_TIME_from_epoch(nullptr, 1262334600 + 86400);
        X509_CRL_set1_this_update(c, t);
        ASN1_TIME_destroy(t);
    });
    // An edit that changes nothing gives a second object with equal content. The two can be told
    // apart by address, which shows the winner of a tie.
    Crl copy = edited(good.get(), [](X509_CRL*) {});
    Crl other = pkits("deltaCRLCA1CRL");  // another issuer
    ASSERT_NE(later, nullptr);
    struct Sel {
        std::vector<X509_CRL*> list;
        X509_CRL* chosen;
    };
    // Each pair appears in both orders. The later CRL wins from either place, while between equal
    // ones the first in the list is kept.
    const Sel sels[] = {
        {{good.get(), later.get()}, later.get()},
        {{later.get(), good.get()}, later.get()},
        {{good.get(), copy.get()}, good.get()},
        {{copy.get(), good.get()}, copy.get()},
        {{other.get()}, nullptr},
    };
    for (const Sel& s : sels) {
        VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
        for (X509_CRL* c : s.list)
            VARNEL_sk_append(list, c);
        X509_CRL* crl = nullptr;
        X509_CRL* delta = nullptr;
        X509* issuer = nullptr;
        int score = 0;
        uint32_t reasons = 0;
        const int valid = x509_select_crl(&ctx, &crl, &delta, &issuer, &score, &reasons, list);
        EXPECT_EQ(crl, s.chosen);
        if (s.chosen != nullptr) {
            EXPECT_EQ(valid, 1);
            // The bits add up to 0x1fc, which is every bit from 0x04 to 0x100. Bit 0x02, which the
            // expired base test sets to stand for a delta with valid times, is clear because no
            // delta was found.
            EXPECT_EQ(score, 0x100 | 0x80 | 0x40 | 0x20 | 0x1c);
            EXPECT_EQ(reasons, CRLDP_ALL_REASONS);
            EXPECT_EQ(issuer, ca);
        } else {
            EXPECT_EQ(valid, 0);
        }
        EXPECT_EQ(delta, nullptr);
        // The chosen CRL comes with a reference of its own, so it is released here although its
        // holder still owns one. The list merely borrows its entries and is released without them.
        X509_CRL_release(crl);
        VARNEL_sk_release(list);
    }
}

// Without extended support an only-some-reasons or indirect CRL is never
// chosen; with it, one that adds no new reasons is not either.
TEST_F(Revocation, PartitionedCrlsNeedExtendedSupport) {
    GoodChain g;
    X509_STORE_CTX& ctx = g.ctx;
    Crl good = pkits("GoodCACRL");
    // GoodCACRL limited to keyCompromise and cACompromise.
    Crl some = edited(good.get(), [](X509_CRL* c) {
        ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_create();
        idp->onlysomereasons = ASN1_BIT_STRING_create();
        // Bit 0 of a BIT STRING is the top bit of the first byte, so bit 1 is 0x40 and bit 2 is
        // 0x20. Together they make the 0x60 expected in idp_reasons below.
        ASN1_BIT_STRING_set_bit(idp->onlysomereasons, 1, 1);
        ASN1_BIT_STRING_set_bit(idp->onlysomereasons, 2, 1);
        set_ext(c, 770, idp, 1);
        ISSUING_DIST_POINT_release(idp);
    });
    ASSERT_NE(some, nullptr);
    ASSERT_EQ(some->idp_reasons, 0x60);
    VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
    VARNEL_sk_append(list, some.get());
    for (unsigned long flags : {0UL, kExtendedCrl}) {
        // The parameters are shared by all rounds. Clearing the flag first means a round depends
        // on its own value and not on the one before it.
        X509_VERIFY_PARAM_remove_flags(ctx.param, kExtendedCrl);
        X509_VERIFY_PARAM_add_flags(ctx.param, flags);
        // These are the reasons already covered by earlier CRLs. With 0 the CRL adds 0x60; with
        // 0x60 it adds nothing, since 0x60 & ~0x60 is 0. So one of the four combinations selects
        // it.
        for (uint32_t have : {0u, 0x60u}) {
            SCOPED_TRACE(testing::Message() << flags << " " << have);
            X509_CRL* crl = nullptr;
            X509_CRL* delta = nullptr;
            X509* issuer = nullptr;
            int score = 0;
            uint32_t reasons = have;
            x509_select_crl(&ctx, &crl, &delta, &issuer, &score, &reasons, list);
            const bool chosen = flags == kExtendedCrl && have == 0;
            EXPECT_EQ(crl != nullptr, chosen);
            if (chosen) {
                EXPECT_EQ(reasons, 0x60u);
            }
            X509_CRL_release(crl);
        }
    }
    VARNEL_sk_release(list);
}

// A base past its nextUpdate is accepted when a delta with valid times was
// found; otherwise it is reported as expired.
TEST_F(Revocation, ExpiredBaseExcusedByAValidDelta) {
    X509_STORE_CTX ctx{};
    ctx.param = X509_VERIFY_PARAM_new();
    ctx.verify_cb = record;
    Crl base = pkits("GoodCACRL");
    // 86400 * 365 * 2 is 63072000, which gives 2063072000, a time in 2035. The sum still fits in a
    // 32-bit int, so it can't grow by much more.
    X509_VERIFY_PARAM_set_check_time(ctx.param, 2000000000 + 86400 * 365 * 2);  // after 2030
    // The last argument says whether to report. With 0 the expired CRL is refused without a call
    // to the callback; with 1 the same refusal is recorded as code 12.
    EXPECT_EQ(x509_check_crl_validity(&ctx, base.get(), 0), 0);
    EXPECT_TRUE(g_codes.empty());
    EXPECT_EQ(x509_check_crl_validity(&ctx, base.get(), 1), 0);
    EXPECT_EQ(g_codes, std::vector<int>{12});
    g_codes.clear();
    // The score bit that stands for a delta with valid times. With it set, the same base at the
    // same time is accepted and nothing is reported.
    ctx.current_crl_score = 0x02;
    EXPECT_EQ(x509_check_crl_validity(&ctx, base.get(), 1), 1);
    EXPECT_TRUE(g_codes.empty());
    // Cleared so that the next check doesn't run with the excuse still in place. The new time lies
    // in 2001, before the CRL was issued, and gives code 11 instead of 12.
    ctx.current_crl_score = 0;
    X509_VERIFY_PARAM_set_check_time(ctx.param, 1000000000);  // before lastUpdate
    EXPECT_EQ(x509_check_crl_validity(&ctx, base.get(), 1), 0);
    EXPECT_EQ(g_codes, std::vector<int>{11});
    X509_VERIFY_PARAM_release(ctx.param);
}

TEST_F(Revocation, CriticalExtensionAndRemoveFromCrl) {
    X509_STORE_CTX ctx{};
    ctx.param = X509_VERIFY_PARAM_new();
    ctx.verify_cb = record;
    X509* leaf = x509_test::decode(x509_test::pkits("InvalidRevokedEETest3EE"));
    ASSERT_NE(leaf, nullptr);
    Crl critical = pkits("UnknownCRLExtensionCACRL");
    EXPECT_EQ(x509_default_cert_crl(&ctx, critical.get(), leaf), 0);
    EXPECT_EQ(g_codes, std::vector<int>{36});
    g_codes.clear();
    X509_VERIFY_PARAM_add_flags(ctx.param, 0x10);  // ignore critical
    // With the flag set the check gets past the extension and goes on to look for the leaf. It has
    // no entry in this CRL, so the result is 1.
    EXPECT_EQ(x509_default_cert_crl(&ctx, critical.get(), leaf), 1);
    EXPECT_TRUE(g_codes.empty());
    // GoodCACRL with the leaf's entry marked removeFromCRL.
    Crl good = pkits("GoodCACRL");
    EXPECT_EQ(x509_default_cert_crl(&ctx, good.get(), leaf), 0);
    EXPECT_EQ(g_codes, std::vector<int>{23});
    X509_REVOKED* rev = nullptr;
    // rev points at the entry inside the CRL, so it isn't released, and changing its reason
    // changes what the next lookup finds.
    ASSERT_EQ(X509_CRL_find_cert(good.get(), &rev, leaf), 1);
    rev->reason = CRL_REASON_REMOVE_FROM_CRL;
    // A third result besides 0 for revoked and 1 for not listed: 2 tells the caller that the entry
    // takes the certificate off the list.
    EXPECT_EQ(x509_default_cert_crl(&ctx, good.get(), leaf), 2);
    X509_release(leaf);
    X509_VERIFY_PARAM_release(ctx.param);
}

}  // namespace
