// NIST PKITS revocation paths (basic certificate revocation, self-issued
// certificates and key usage with CRLs, distribution points and indirect
// CRLs, delta CRLs), each verified in full against the
// PKITS trust anchor with every CA certificate of these paths offered as an
// untrusted candidate and the CRLs the path names. CRLs are checked for the
// whole chain, with extended CRL support and delta CRLs. A file's
// "Valid"/"Invalid" prefix gives the outcome; an invalid path names its
// verification code and the depth it is reported at.
#include <string>
#include <vector>

#include "tests/x509_vfy/vfy_fixtures.h"

namespace {

using namespace vfy_test;

// Single-bit flags, so they can be OR-ed together. Extended CRL support has its own constant
// because PartitionedCrlsNeedExtendedSupport switches it on and off with delta CRLs left out.
constexpr unsigned long kExtendedCrl = 0x1000;
constexpr unsigned long kUseDeltas = 0x2000;
// X509_V_FLAG_CRL_CHECK_ALL extends the check from the end-entity certificate to the CA
// certificates above it and works together with X509_V_FLAG_CRL_CHECK. This is why the tests below
// supply the trust anchor's CRL as well as the CRL of the issuing CA.
constexpr unsigned long kRevocationFlags =
    X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL | kExtendedCrl | kUseDeltas;

// Verification codes written as numbers. They are compared for equality with
// X509_STORE_CTX_last_error, so each has to keep the value that the verifier reports.
constexpr int kKeyUsageNoCrlSign = 35;
constexpr int kUnhandledCriticalCrlExt = 36;
constexpr int kDifferentCrlScope = 44;
// Expected when a CRL's signer is found but the signer's own path fails: the signer is revoked in
// Test21EE of 4.4, and its path ends at another anchor in CrlIssuerPathMustReachTheSameAnchor.
constexpr int kCrlPathValidation = 54;

// One row of the table and one run of the parameterised test. The outcome is stated twice, by the
// prefix of the file name and by the error, so the two must agree when a row is added.
struct Case {
    const char* ee;
    // Appended after the trust anchor's CRL in the order written. An empty list, as in
    // InvalidMissingCRLTest1EE, leaves the trust anchor's CRL as the sole one on offer.
    std::vector<const char*> crls;  // besides the trust anchor's
    // Compared with the context's last error for both outcomes, so a valid row must end with code
    // 0 and not merely with a successful return.
    int error;                      // 0 for a valid path
    // Position in the chain, counted from the end-entity certificate at 0. InvalidRevokedCATest2EE
    // expects 1 because the revoked certificate is the CA directly above the end entity. The value
    // is not compared for valid rows.
    int depth;
};

// Many rows share a CRL and differ just in the certificate: distributionPoint1CACRL gives success
// for Test1EE, revoked for Test2EE and a scope mismatch for Test3EE. A row that needs a CA not
// used so far also needs that CA's certificate in kCaNames, or its path cannot be built.
const Case kCases[] = {
    // 4.4 basic certificate revocation
    {"InvalidMissingCRLTest1EE", {}, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
    {"InvalidRevokedCATest2EE", {"GoodCACRL", "RevokedsubCACRL"}, X509_V_ERR_CERT_REVOKED, 1},
    {"InvalidRevokedEETest3EE", {"GoodCACRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"InvalidBadCRLSignatureTest4EE", {"BadCRLSignatureCACRL"}, X509_V_ERR_CRL_SIGNATURE_FAILURE, 0},
    {"InvalidBadCRLIssuerNameTest5EE", {"BadCRLIssuerNameCACRL"}, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
    {"InvalidWrongCRLTest6EE", {"WrongCRLCACRL"}, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
    {"ValidTwoCRLsTest7EE", {"TwoCRLsCAGoodCRL", "TwoCRLsCABadCRL"}, 0, 0},
    {"InvalidUnknownCRLEntryExtensionTest8EE", {"UnknownCRLEntryExtensionCACRL"}, kUnhandledCriticalCrlExt, 0},
    {"InvalidUnknownCRLExtensionTest9EE", {"UnknownCRLExtensionCACRL"}, kUnhandledCriticalCrlExt, 0},
    {"InvalidUnknownCRLExtensionTest10EE", {"UnknownCRLExtensionCACRL"}, kUnhandledCriticalCrlExt, 0},
    {"InvalidOldCRLnextUpdateTest11EE", {"OldCRLnextUpdateCACRL"}, X509_V_ERR_CRL_HAS_EXPIRED, 0},
    {"Invalidpre2000CRLnextUpdateTest12EE", {"pre2000CRLnextUpdateCACRL"}, X509_V_ERR_CRL_HAS_EXPIRED, 0},
    {"ValidGeneralizedTimeCRLnextUpdateTest13EE", {"GeneralizedTimeCRLnextUpdateCACRL"}, 0, 0},
    {"ValidNegativeSerialNumberTest14EE", {"NegativeSerialNumberCACRL"}, 0, 0},
    {"InvalidNegativeSerialNumberTest15EE", {"NegativeSerialNumberCACRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"ValidLongSerialNumberTest16EE", {"LongSerialNumberCACRL"}, 0, 0},
    {"ValidLongSerialNumberTest17EE", {"LongSerialNumberCACRL"}, 0, 0},
    {"InvalidLongSerialNumberTest18EE", {"LongSerialNumberCACRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"ValidSeparateCertificateandCRLKeysTest19EE", {"SeparateCertificateandCRLKeysCRL"}, 0, 0},
    {"InvalidSeparateCertificateandCRLKeysTest20EE", {"SeparateCertificateandCRLKeysCRL"}, X509_V_ERR_CERT_REVOKED,
     0},
    // the CRL signing certificate is revoked: its own path fails
    {"InvalidSeparateCertificateandCRLKeysTest21EE", {"SeparateCertificateandCRLKeysCA2CRL"}, kCrlPathValidation, 0},
    // 4.5 self-issued certificates and 4.7 key usage: the paths with CRLs
    {"ValidBasicSelfIssuedOldWithNewTest1EE", {"BasicSelfIssuedNewKeyCACRL"}, 0, 0},
    {"InvalidBasicSelfIssuedOldWithNewTest2EE", {"BasicSelfIssuedNewKeyCACRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"ValidBasicSelfIssuedNewWithOldTest3EE", {"BasicSelfIssuedOldKeyCACRL", "BasicSelfIssuedOldKeySelfIssuedCertCRL"},
     0, 0},
    {"ValidBasicSelfIssuedNewWithOldTest4EE", {"BasicSelfIssuedOldKeyCACRL", "BasicSelfIssuedOldKeySelfIssuedCertCRL"},
     0, 0},
    {"InvalidBasicSelfIssuedNewWithOldTest5EE",
     {"BasicSelfIssuedOldKeyCACRL", "BasicSelfIssuedOldKeySelfIssuedCertCRL"},
     X509_V_ERR_CERT_REVOKED,
     0},
    {"ValidBasicSelfIssuedCRLSigningKeyTest6EE",
     {"BasicSelfIssuedCRLSigningKeyCACRL", "BasicSelfIssuedCRLSigningKeyCRLCertCRL"},
     0,
     0},
    {"InvalidBasicSelfIssuedCRLSigningKeyTest7EE",
     {"BasicSelfIssuedCRLSigningKeyCACRL", "BasicSelfIssuedCRLSigningKeyCRLCertCRL"},
     X509_V_ERR_CERT_REVOKED,
     0},
    {"InvalidkeyUsageCriticalcRLSignFalseTest4EE", {"keyUsageCriticalcRLSignFalseCACRL"}, kKeyUsageNoCrlSign, 0},
    {"InvalidkeyUsageNotCriticalcRLSignFalseTest5EE", {"keyUsageNotCriticalcRLSignFalseCACRL"}, kKeyUsageNoCrlSign,
     0},
    // 4.14 distribution points, partitioned and indirect CRLs
    {"ValiddistributionPointTest1EE", {"distributionPoint1CACRL"}, 0, 0},
    {"InvaliddistributionPointTest2EE", {"distributionPoint1CACRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"InvaliddistributionPointTest3EE", {"distributionPoint1CACRL"}, kDifferentCrlScope, 0},
    {"ValiddistributionPointTest4EE", {"distributionPoint1CACRL"}, 0, 0},
    {"ValiddistributionPointTest5EE", {"distributionPoint2CACRL"}, 0, 0},
    {"InvaliddistributionPointTest6EE", {"distributionPoint2CACRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"ValiddistributionPointTest7EE", {"distributionPoint2CACRL"}, 0, 0},
    {"InvaliddistributionPointTest8EE", {"distributionPoint2CACRL"}, kDifferentCrlScope, 0},
    {"InvaliddistributionPointTest9EE", {"distributionPoint2CACRL"}, kDifferentCrlScope, 0},
    {"ValidNoissuingDistributionPointTest10EE", {"NoissuingDistributionPointCACRL"}, 0, 0},
    {"InvalidonlyContainsUserCertsTest11EE", {"onlyContainsUserCertsCACRL"}, kDifferentCrlScope, 0},
    {"InvalidonlyContainsCACertsTest12EE", {"onlyContainsCACertsCACRL"}, kDifferentCrlScope, 0},
    {"ValidonlyContainsCACertsTest13EE", {"onlyContainsCACertsCACRL"}, 0, 0},
    {"InvalidonlyContainsAttributeCertsTest14EE", {"onlyContainsAttributeCertsCACRL"}, kDifferentCrlScope, 0},
    {"InvalidonlySomeReasonsTest15EE",
     {"onlySomeReasonsCA1compromiseCRL", "onlySomeReasonsCA1otherreasonsCRL"},
     X509_V_ERR_CERT_REVOKED,
     0},
    {"InvalidonlySomeReasonsTest16EE",
     {"onlySomeReasonsCA1compromiseCRL", "onlySomeReasonsCA1otherreasonsCRL"},
     X509_V_ERR_CERT_REVOKED,
     0},
    // the two CRLs leave reasons uncovered
    {"InvalidonlySomeReasonsTest17EE", {"onlySomeReasonsCA2CRL1", "onlySomeReasonsCA2CRL2"},
     X509_V_ERR_UNABLE_TO_GET_CRL, 0},
    {"ValidonlySomeReasonsTest18EE", {"onlySomeReasonsCA3compromiseCRL", "onlySomeReasonsCA3otherreasonsCRL"}, 0, 0},
    {"ValidonlySomeReasonsTest19EE", {"onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"}, 0, 0},
    {"InvalidonlySomeReasonsTest20EE",
     {"onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"},
     X509_V_ERR_CERT_REVOKED,
     0},
    {"InvalidonlySomeReasonsTest21EE",
     {"onlySomeReasonsCA4compromiseCRL", "onlySomeReasonsCA4otherreasonsCRL"},
     X509_V_ERR_CERT_REVOKED,
     0},
    {"ValidIDPwithindirectCRLTest22EE", {"indirectCRLCA1CRL"}, 0, 0},
    {"InvalidIDPwithindirectCRLTest23EE", {"indirectCRLCA1CRL"}, X509_V_ERR_CERT_REVOKED, 0},
    // issued by CA2, the CRL is CA1's: the entry of the same serial is CA1's
    {"ValidIDPwithindirectCRLTest24EE", {"indirectCRLCA1CRL"}, 0, 0},
    {"ValidIDPwithindirectCRLTest25EE", {"indirectCRLCA1CRL"}, 0, 0},
    // the point names a CRL issuer whose CRL is not there
    {"InvalidIDPwithindirectCRLTest26EE", {"indirectCRLCA1CRL"}, kDifferentCrlScope, 0},
    {"InvalidcRLIssuerTest27EE", {"GoodCACRL"}, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
    {"ValidcRLIssuerTest28EE", {"indirectCRLCA3CRL", "indirectCRLCA3cRLIssuerCRL"}, 0, 0},
    {"ValidcRLIssuerTest29EE", {"indirectCRLCA3CRL", "indirectCRLCA3cRLIssuerCRL"}, 0, 0},
    // the CRL issuer's certificate is covered by the CRL it signs
    {"ValidcRLIssuerTest30EE", {"indirectCRLCA4cRLIssuerCRL"}, 0, 0},
    // certificate issuer entries: named, carried over, switched away, back
    {"InvalidcRLIssuerTest31EE", {"indirectCRLCA5CRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"InvalidcRLIssuerTest32EE", {"indirectCRLCA5CRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"ValidcRLIssuerTest33EE", {"indirectCRLCA5CRL"}, 0, 0},
    {"InvalidcRLIssuerTest34EE", {"indirectCRLCA5CRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"InvalidcRLIssuerTest35EE", {"indirectCRLCA5CRL"}, kDifferentCrlScope, 0},
    // 4.15 delta CRLs
    {"InvaliddeltaCRLIndicatorNoBaseTest1EE", {"deltaCRLIndicatorNoBaseCACRL"}, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
    {"ValiddeltaCRLTest2EE", {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, 0, 0},
    {"InvaliddeltaCRLTest3EE", {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"InvaliddeltaCRLTest4EE", {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, X509_V_ERR_CERT_REVOKED, 0},
    // on hold in the base, removed by the delta
    {"ValiddeltaCRLTest5EE", {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, 0, 0},
    {"InvaliddeltaCRLTest6EE", {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, X509_V_ERR_CERT_REVOKED, 0},
    {"ValiddeltaCRLTest7EE", {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"}, 0, 0},
    {"ValiddeltaCRLTest8EE", {"deltaCRLCA2CRL", "deltaCRLCA2deltaCRL"}, 0, 0},
    {"InvaliddeltaCRLTest9EE", {"deltaCRLCA2CRL", "deltaCRLCA2deltaCRL"}, X509_V_ERR_CERT_REVOKED, 0},
    // an expired base whose delta continues a later base
    {"InvaliddeltaCRLTest10EE", {"deltaCRLCA3CRL", "deltaCRLCA3deltaCRL"}, X509_V_ERR_CRL_HAS_EXPIRED, 0},
};

// The CA certificates of these paths.
constexpr const char* kCaNames[] = {
    "BasicSelfIssuedCRLSigningKeyCACert",
    "BasicSelfIssuedCRLSigningKeyCRLCert",
    "BasicSelfIssuedNewKeyCACert",
    "BasicSelfIssuedNewKeyOldWithNewCACert",
    "BasicSelfIssuedOldKeyCACert",
    "BasicSelfIssuedOldKeyNewWithOldCACert",
    "keyUsageCriticalcRLSignFalseCACert",
    "keyUsageNotCriticalcRLSignFalseCACert",
    "BadCRLIssuerNameCACert",
    "BadCRLSignatureCACert",
    "GeneralizedTimeCRLnextUpdateCACert",
    "GoodCACert",
    "LongSerialNumberCACert",
    "NegativeSerialNumberCACert",
    "NoCRLCACert",
    "NoissuingDistributionPointCACert",
    "OldCRLnextUpdateCACert",
    "RevokedsubCACert",
    "SeparateCertificateandCRLKeysCA2CRLSigningCert",
    "SeparateCertificateandCRLKeysCA2CertificateSigningCACert",
    "SeparateCertificateandCRLKeysCRLSigningCert",
    "SeparateCertificateandCRLKeysCertificateSigningCACert",
    "TwoCRLsCACert",
    "UnknownCRLEntryExtensionCACert",
    "UnknownCRLExtensionCACert",
    "WrongCRLCACert",
    "deltaCRLCA1Cert",
    "deltaCRLCA2Cert",
    "deltaCRLCA3Cert",
    "deltaCRLIndicatorNoBaseCACert",
    "distributionPoint1CACert",
    "distributionPoint2CACert",
    "indirectCRLCA1Cert",
    "indirectCRLCA2Cert",
    "indirectCRLCA3Cert",
    "indirectCRLCA3cRLIssuerCert",
    "indirectCRLCA4Cert",
    "indirectCRLCA4cRLIssuerCert",
    "indirectCRLCA5Cert",
    "indirectCRLCA6Cert",
    "onlyContainsAttributeCertsCACert",
    "onlyContainsCACertsCACert",
    "onlyContainsUserCertsCACert",
    "onlySomeReasonsCA1Cert",
    "onlySomeReasonsCA2Cert",
    "onlySomeReasonsCA3Cert",
    "onlySomeReasonsCA4Cert",
    "pre2000CRLnextUpdateCACert",
};

// Binds the shared PKITS path fixture to Case, so that GetParam() yields a row of kCases.
class PkitsRevocation : public PkitsPaths<Case> {
protected:
    // googletest calls this once before the first test of the suite, so the CA certificates are
    // loaded a single time and not again for every row.
    static void SetUpTestSuite() { load(kCaNames); }
};

// Runs once per row: build the path, collect the CRLs, verify, then compare the return value, the
// error and, for a failure, the depth. Checking all of these catches a path that is refused for a
// different reason or at a different certificate than the row names.
TEST_P(PkitsRevocation, Path) {
    const Case& c = GetParam();
    Path p;
    // A fatal assertion inside a helper returns from that helper alone. The wrapper stops this
    // test too, before the root, the end entity and the candidates in p are used half filled.
    ASSERT_NO_FATAL_FAILURE(path(c, c.error, &p));
    // Keeps the CRLs alive while the list and the context work with raw pointers to them. It is
    // declared before both and therefore destroyed after both; moving it below them would reverse
    // that.
    std::vector<store_test::Crl> held;
    List crls(VARNEL_sk_create_empty());
    // The CA certificates issued by the trust anchor are checked for revocation too, so even a row
    // with no CRLs of its own needs this one.
    held.push_back(store_test::crl("TrustAnchorRootCRL"));
    for (const char* n : c.crls)
        held.push_back(store_test::crl(n));
    // Each load is checked here, before its pointer enters the list, so a file that cannot be read
    // ends the test instead of showing up as a misleading verification error.
    for (auto& crl : held) {
        ASSERT_NE(crl, nullptr);
        VARNEL_sk_append(crls.get(), crl.get());
    }
    // The trust anchor is the one certificate in the store. Intermediate CAs have to come from the
    // untrusted candidates, so trust cannot end early at one of them.
    Store store = store_of({p.root.get()});
    Ctx ctx(X509_STORE_CTX_create());
    // Initialisation comes before the time, the flags and the CRL list, which are settings of this
    // one verification. A failure has to stop the test, as the calls below need a prepared
    // context.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), p.ee.get(), p.untrusted.get()), 1);
    // A fixed time makes the outcome independent of the day the test runs. The expired-CRL rows,
    // such as InvalidOldCRLnextUpdateTest11EE, and the valid rows all have to hold at this same
    // moment.
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    X509_STORE_CTX_add_flags(ctx.get(), kRevocationFlags);
    // The CRLs go to the context and not to the store, so the lookup through the store stays out
    // of these cases; CrlsFromTheStore covers it.
    X509_STORE_CTX_use_crl_list(ctx.get(), crls.get());
    const int result = X509_verify_cert(ctx.get());
    // Read straight after the verification, since both the comparisons and their failure messages
    // use it.
    const int error = X509_STORE_CTX_last_error(ctx.get());
    EXPECT_EQ(result, p.valid ? 1 : 0) << X509_verify_error_text(error);
    EXPECT_EQ(error, c.error) << X509_verify_error_text(error);
    // The depth says where an error was found, so it has a meaning to compare just for an invalid
    // path.
    if (!p.valid) {
        EXPECT_EQ(X509_STORE_CTX_error_depth(ctx.get()), c.depth);
    }
    // Holds for valid and invalid rows alike: once verification has returned, the context must no
    // longer report a CRL as the current one, even when a CRL caused the failure.
    EXPECT_EQ(X509_STORE_CTX_current_crl_obj(ctx.get()), nullptr);
    // An invalid path may leave entries in the error queue by design. Emptying it keeps them from
    // reaching the next test on the same thread.
    ERR_empty_queue();
}

// Makes a separate named test of each row, so a failure points at its PKITS case. googletest
// requires the generated names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Sections, PkitsRevocation, ::testing::ValuesIn(kCases), pkits_case_name<Case>);

}  // namespace

namespace {

using namespace vfy_test;

// A CRL signed off the chain counts only when its issuer's own path ends at
// the chain's trust anchor. 4.4.19 with its certificate-signing CA trusted
// as well: as a partial chain the path ends at that CA, while the CRL
// signing certificate's path ends at the PKITS anchor, so the CRL is refused.
TEST(PkitsRevocationPaths, CrlIssuerPathMustReachTheSameAnchor) {
    Cert root = pkits("TrustAnchorRootCertificate");
    // The same certificate and CRL form a valid row in kCases, where the root alone is trusted.
    // What changes the outcome here is the second trusted certificate combined with the
    // partial-chain flag.
    Cert ee = pkits("ValidSeparateCertificateandCRLKeysTest19EE");
    Cert ca = pkits("SeparateCertificateandCRLKeysCertificateSigningCACert");
    Cert signer = pkits("SeparateCertificateandCRLKeysCRLSigningCert");
    store_test::Crl root_crl = store_test::crl("TrustAnchorRootCRL");
    store_test::Crl crl = store_test::crl("SeparateCertificateandCRLKeysCRL");
    ASSERT_TRUE(root && ee && ca && signer && root_crl && crl);
    List crls = list_of({});
    VARNEL_sk_append(crls.get(), root_crl.get());
    VARNEL_sk_append(crls.get(), crl.get());
    // The certificate-signing CA need not be offered, as the store already holds it. The CRL
    // signer is not on the chain of the end entity, so it has to be available as a candidate.
    List untrusted = list_of({signer.get()});
    Store store = store_of({root.get(), ca.get()});
    // The run without partial chains is the control: it shows that the certificates, the CRLs and
    // the time are sufficient, so the refusal in the second run comes from the flag.
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial);
        Ctx ctx(X509_STORE_CTX_create());
        ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), ee.get(), untrusted.get()), 1);
        X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
        X509_STORE_CTX_add_flags(ctx.get(), kRevocationFlags | (partial ? X509_V_FLAG_PARTIAL_CHAIN : 0));
        X509_STORE_CTX_use_crl_list(ctx.get(), crls.get());
        EXPECT_EQ(X509_verify_cert(ctx.get()), partial ? 0 : 1);
        EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), partial ? kCrlPathValidation : 0);
        // Expected in both runs. In the partial one it places the refusal at the end-entity
        // certificate, whose CRL was signed off the chain.
        EXPECT_EQ(X509_STORE_CTX_error_depth(ctx.get()), 0);
        // Confirms that the chain really ended where intended: 2 is the end entity and its CA, 3
        // adds the root. Without this check the partial run could fail for an unrelated reason.
        EXPECT_EQ(VARNEL_sk_count(X509_STORE_CTX_get0_built_chain(ctx.get())), partial ? 2 : 3);
        ERR_empty_queue();
    }
}

// CRLs the store holds are found through the lookup step when the
// context's own list has none that is valid; a base and its delta found
// there are used together.
TEST(PkitsRevocationPaths, CrlsFromTheStore) {
    Cert root = pkits("TrustAnchorRootCertificate");
    std::vector<Cert> cas;
    // The order matters, because the certificates are used below by index as cas[0] and cas[1].
    for (const char* n : {"GoodCACert", "deltaCRLCA1Cert"})
        cas.push_back(pkits(n));
    std::vector<store_test::Crl> crls;
    for (const char* n : {"TrustAnchorRootCRL", "GoodCACRL", "deltaCRLCA1CRL", "deltaCRLCA1deltaCRL"})
        crls.push_back(store_test::crl(n));
    ASSERT_TRUE(root && cas[0] && cas[1]);
    Store store = store_of({root.get()});
    for (auto& c : crls) {
        ASSERT_NE(c, nullptr);
        // The store is filled before any context is set up on it, and all the runs below share it.
        ASSERT_EQ(X509_STORE_add_crl(store.get(), c.get()), 1);
    }
    List untrusted = list_of({cas[0].get(), cas[1].get()});
    // The context's list holds only a CRL of another issuer.
    store_test::Crl other = store_test::crl("BadCRLSignatureCACRL");
    // A list that is present but of no use: it must neither satisfy the lookup nor keep the
    // verifier from going on to the store.
    List ctx_crls = list_of({});
    VARNEL_sk_append(ctx_crls.get(), other.get());
    struct Want {
        const char* ee;
        int error;
    };
    // Each CA gets one passing and one revoked certificate. The passing ones show that CRLs were
    // found, the revoked ones that their entries were applied. ValiddeltaCRLTest5EE also needs the
    // delta, since the base alone still has it on hold.
    for (const Want& w : {Want{"ValidCertificatePathTest1EE", 0}, Want{"InvalidRevokedEETest3EE", X509_V_ERR_CERT_REVOKED},
                          Want{"ValiddeltaCRLTest5EE", 0}, Want{"InvaliddeltaCRLTest4EE", X509_V_ERR_CERT_REVOKED}}) {
        SCOPED_TRACE(w.ee);
        Cert ee = pkits(w.ee);
        ASSERT_NE(ee, nullptr);
        // Four certificates times two settings give eight verifications. The expected result
        // depends on the certificate alone, so having the unrelated list must make no difference.
        for (bool with_list : {false, true}) {
            Ctx ctx(X509_STORE_CTX_create());
            ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), ee.get(), untrusted.get()), 1);
            X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
            X509_STORE_CTX_add_flags(ctx.get(), kRevocationFlags);
            if (with_list)
                X509_STORE_CTX_use_crl_list(ctx.get(), ctx_crls.get());
            EXPECT_EQ(X509_verify_cert(ctx.get()), w.error == 0 ? 1 : 0);
            EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), w.error);
            ERR_empty_queue();
        }
    }
}

// Without extended CRL support indirect and only-some-reasons CRLs are
// passed over, so paths that rely on them find no CRL; a CRL issuer off the
// chain is not looked for either.
TEST(PkitsRevocationPaths, PartitionedCrlsNeedExtendedSupport) {
    Cert root = pkits("TrustAnchorRootCertificate");
    std::vector<Cert> cas;
    // One pool of candidates serves the four paths. Both indirect CRL CAs are needed because
    // Test24EE is issued by CA2 while its CRL is CA1's, and the last entry is the CRL signer that
    // lies off the chain.
    for (const char* n : {"indirectCRLCA1Cert", "indirectCRLCA2Cert", "onlySomeReasonsCA3Cert",
                          "SeparateCertificateandCRLKeysCertificateSigningCACert",
                          "SeparateCertificateandCRLKeysCRLSigningCert"})
        cas.push_back(pkits(n));
    List untrusted = list_of({});
    for (auto& c : cas) {
        ASSERT_NE(c, nullptr);
        VARNEL_sk_append(untrusted.get(), c.get());
    }
    Store store = store_of({root.get()});
    // Local to this test and distinct from the Path that the parameterised test fills: it holds
    // just the names to load.
    struct Path {
        const char* ee;
        std::vector<const char*> crls;
    };
    // The four are valid rows of kCases with the same CRLs. They cover an indirect CRL of the
    // certificate's own CA, one of another CA, CRLs split by reason, and a separate CRL signer.
    const Path paths[] = {
        {"ValidIDPwithindirectCRLTest22EE", {"indirectCRLCA1CRL"}},
        {"ValidIDPwithindirectCRLTest24EE", {"indirectCRLCA1CRL"}},
        {"ValidonlySomeReasonsTest18EE", {"onlySomeReasonsCA3compromiseCRL", "onlySomeReasonsCA3otherreasonsCRL"}},
        {"ValidSeparateCertificateandCRLKeysTest19EE", {"SeparateCertificateandCRLKeysCRL"}},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.ee);
        Cert ee = pkits(p.ee);
        ASSERT_NE(ee, nullptr);
        // Created anew for each path, so the CRLs of one path cannot help the next. As above, it
        // is declared before the list that points into it.
        std::vector<store_test::Crl> held;
        List crls = list_of({});
        held.push_back(store_test::crl("TrustAnchorRootCRL"));
        for (const char* n : p.crls)
            held.push_back(store_test::crl(n));
        for (auto& c : held) {
            ASSERT_NE(c, nullptr);
            VARNEL_sk_append(crls.get(), c.get());
        }
        // The extended run comes first as the control. The same inputs then fail with the flag
        // removed, which ties the failure to that flag.
        for (bool extended : {true, false}) {
            Ctx ctx(X509_STORE_CTX_create());
            ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), ee.get(), untrusted.get()), 1);
            X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
            // kRevocationFlags is not used here because it contains the extended bit. Spelling out
            // the flags leaves that bit as the one difference between the two runs.
            X509_STORE_CTX_add_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL |
                                                    (extended ? kExtendedCrl : 0));
            X509_STORE_CTX_use_crl_list(ctx.get(), crls.get());
            EXPECT_EQ(X509_verify_cert(ctx.get()), extended ? 1 : 0) << extended;
            // The plain run must report that no CRL was found, and not a revoked certificate or a
            // scope mismatch: the CRL is skipped before its entries count.
            EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), extended ? 0 : X509_V_ERR_UNABLE_TO_GET_CRL) << extended;
            ERR_empty_queue();
        }
    }
}

// 4.14.30's CRL issuer verified as the target: the indirect CRL it signed
// over its own certificate counts only through the CRL-issuer path, that
// is when the issuer is also an untrusted candidate.
TEST(PkitsRevocationPaths, OwnCrlCountsOnlyThroughTheIssuerPath) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("indirectCRLCA4Cert");
    Cert issuer = pkits("indirectCRLCA4cRLIssuerCert");
    store_test::Crl root_crl = store_test::crl("TrustAnchorRootCRL");
    store_test::Crl crl = store_test::crl("indirectCRLCA4cRLIssuerCRL");
    ASSERT_TRUE(root && ca && issuer && root_crl && crl);
    List crls = list_of({});
    VARNEL_sk_append(crls.get(), root_crl.get());
    VARNEL_sk_append(crls.get(), crl.get());
    Store store = store_of({root.get()});
    for (bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        // The CA is offered in both runs, as the chain from the target to the root needs it. Being
        // the target does not make the issuer a candidate, so it has to be listed a second time
        // for the CRL-issuer path to find it.
        List untrusted = offered ? list_of({ca.get(), issuer.get()}) : list_of({ca.get()});
        Ctx ctx(X509_STORE_CTX_create());
        // The CRL issuer takes the place of the end entity here, so it is the certificate at depth
        // 0 whose revocation status is looked up.
        ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), issuer.get(), untrusted.get()), 1);
        X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
        X509_STORE_CTX_add_flags(ctx.get(), kRevocationFlags);
        X509_STORE_CTX_use_crl_list(ctx.get(), crls.get());
        EXPECT_EQ(X509_verify_cert(ctx.get()), offered ? 1 : 0);
        // The CRL is in the context's list in both runs. Reporting it as not found in the first
        // shows that a certificate's own signature over a CRL does not by itself make that CRL
        // usable for it.
        EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), offered ? 0 : X509_V_ERR_UNABLE_TO_GET_CRL);
        ERR_empty_queue();
    }
}

}  // namespace
