// NIST PKITS paths (signatures, validity, name chaining, self-issued
// certificates, basic constraints, key usage, name constraints and private
// extensions), each verified against the PKITS trust anchor with every
// committed CA certificate offered as an untrusted candidate. A file's
// "Valid"/"Invalid" prefix gives the outcome; each invalid path names its
// verification code.
#include "tests/x509_vfy/vfy_fixtures.h"

namespace {

using namespace vfy_test;

// Runs one verification per table row and compares both the verdict and the error code with what
// the row expects. The suite loads the CA certificates by name before its first case; each case
// then has path() fill in the root, the end-entity certificate and the untrusted candidates, puts
// the root alone in a store and verifies. Since the candidates are the same for all rows, a path
// does not fail merely because its own CA was left out of the offer. A new row therefore needs its
// CA certificates in kCaNames as well.
struct Case {
    // Name of the end-entity certificate, which also labels the failure messages. Its prefix has
    // to agree with the error field: a "Valid" name goes with 0 and an "Invalid" one with a code.
    const char* ee;
    // X509_V_OK is 0 too, so the field is compared directly with the error the context reports,
    // for valid and invalid paths alike.
    int error;  // 0 for a valid path
};

// A row pins the reason for a failure and not just the failure. InvalidDNnameConstraintsTest2EE
// must end in X509_V_ERR_PERMITTED_VIOLATION, a name outside the permitted subtrees, while Test7EE
// must end in X509_V_ERR_EXCLUDED_VIOLATION, a name inside an excluded one; swapping the two codes
// would fail both rows. Several causes can share a code: missing basic constraints, cA set to
// false and a key usage without keyCertSign all give X509_V_ERR_INVALID_CA. The order of the rows
// has no effect on the outcome, since each is a test of its own.
constexpr Case kCases[] = {
    // 4.1 signature verification
    {"ValidCertificatePathTest1EE", 0},
    {"InvalidCASignatureTest2EE", X509_V_ERR_CERT_SIGNATURE_FAILURE},
    {"InvalidEESignatureTest3EE", X509_V_ERR_CERT_SIGNATURE_FAILURE},
    // 4.2 validity periods
    {"InvalidCAnotBeforeDateTest1EE", X509_V_ERR_CERT_NOT_YET_VALID},
    {"InvalidEEnotBeforeDateTest2EE", X509_V_ERR_CERT_NOT_YET_VALID},
    {"Validpre2000UTCnotBeforeDateTest3EE", 0},
    {"ValidGeneralizedTimenotBeforeDateTest4EE", 0},
    {"InvalidCAnotAfterDateTest5EE", X509_V_ERR_CERT_HAS_EXPIRED},
    {"InvalidEEnotAfterDateTest6EE", X509_V_ERR_CERT_HAS_EXPIRED},
    {"Invalidpre2000UTCEEnotAfterDateTest7EE", X509_V_ERR_CERT_HAS_EXPIRED},
    {"ValidGeneralizedTimenotAfterDateTest8EE", 0},
    // 4.3 name chaining
    {"InvalidNameChainingTest1EE", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    {"InvalidNameChainingOrderTest2EE", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    {"ValidNameChainingWhitespaceTest3EE", 0},
    {"ValidNameChainingWhitespaceTest4EE", 0},
    {"ValidNameChainingCapitalizationTest5EE", 0},
    {"ValidNameUIDsTest6EE", 0},
    {"ValidRFC3280OptionalAttributeTypesTest8EE", 0},
    {"ValidUTF8StringEncodedNamesTest9EE", 0},
    {"ValidRolloverfromPrintableStringtoUTF8StringTest10EE", 0},
    {"ValidUTF8StringCaseInsensitiveMatchTest11EE", 0},
    // 4.5 self-issued certificates (the paths that need no CRL)
    {"ValidBasicSelfIssuedOldWithNewTest1EE", 0},
    {"ValidBasicSelfIssuedNewWithOldTest3EE", 0},
    {"ValidBasicSelfIssuedNewWithOldTest4EE", 0},
    {"InvalidBasicSelfIssuedCRLSigningKeyTest8EE", X509_V_ERR_INVALID_CA},
    // 4.6 basic constraints
    {"InvalidMissingbasicConstraintsTest1EE", X509_V_ERR_INVALID_CA},
    {"InvalidcAFalseTest2EE", X509_V_ERR_INVALID_CA},
    {"InvalidcAFalseTest3EE", X509_V_ERR_INVALID_CA},
    {"ValidbasicConstraintsNotCriticalTest4EE", 0},
    {"InvalidpathLenConstraintTest5EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"InvalidpathLenConstraintTest6EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"ValidpathLenConstraintTest7EE", 0},
    {"ValidpathLenConstraintTest8EE", 0},
    {"InvalidpathLenConstraintTest9EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"InvalidpathLenConstraintTest10EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"InvalidpathLenConstraintTest11EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"InvalidpathLenConstraintTest12EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"ValidpathLenConstraintTest13EE", 0},
    {"ValidpathLenConstraintTest14EE", 0},
    {"ValidSelfIssuedpathLenConstraintTest15EE", 0},
    {"InvalidSelfIssuedpathLenConstraintTest16EE", X509_V_ERR_PATH_LENGTH_EXCEEDED},
    {"ValidSelfIssuedpathLenConstraintTest17EE", 0},
    // 4.7 key usage (the paths that need no CRL); a key usage without
    // keyCertSign already denies the CA status
    {"InvalidkeyUsageCriticalkeyCertSignFalseTest1EE", X509_V_ERR_INVALID_CA},
    {"InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE", X509_V_ERR_INVALID_CA},
    {"ValidkeyUsageNotCriticalTest3EE", 0},
    // 4.13 name constraints
    {"ValidDNnameConstraintsTest1EE", 0},
    {"InvalidDNnameConstraintsTest2EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"InvalidDNnameConstraintsTest3EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidDNnameConstraintsTest4EE", 0},
    {"ValidDNnameConstraintsTest5EE", 0},
    {"ValidDNnameConstraintsTest6EE", 0},
    {"InvalidDNnameConstraintsTest7EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"InvalidDNnameConstraintsTest8EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"InvalidDNnameConstraintsTest9EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"InvalidDNnameConstraintsTest10EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"ValidDNnameConstraintsTest11EE", 0},
    {"InvalidDNnameConstraintsTest12EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"InvalidDNnameConstraintsTest13EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidDNnameConstraintsTest14EE", 0},
    {"InvalidDNnameConstraintsTest15EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"InvalidDNnameConstraintsTest16EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"InvalidDNnameConstraintsTest17EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"ValidDNnameConstraintsTest18EE", 0},
    {"ValidDNnameConstraintsTest19EE", 0},
    {"InvalidDNnameConstraintsTest20EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidRFC822nameConstraintsTest21EE", 0},
    {"InvalidRFC822nameConstraintsTest22EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidRFC822nameConstraintsTest23EE", 0},
    {"InvalidRFC822nameConstraintsTest24EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidRFC822nameConstraintsTest25EE", 0},
    {"InvalidRFC822nameConstraintsTest26EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"ValidDNandRFC822nameConstraintsTest27EE", 0},
    {"InvalidDNandRFC822nameConstraintsTest28EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"InvalidDNandRFC822nameConstraintsTest29EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidDNSnameConstraintsTest30EE", 0},
    {"InvalidDNSnameConstraintsTest31EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidDNSnameConstraintsTest32EE", 0},
    {"InvalidDNSnameConstraintsTest33EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"ValidURInameConstraintsTest34EE", 0},
    {"InvalidURInameConstraintsTest35EE", X509_V_ERR_PERMITTED_VIOLATION},
    {"ValidURInameConstraintsTest36EE", 0},
    {"InvalidURInameConstraintsTest37EE", X509_V_ERR_EXCLUDED_VIOLATION},
    {"InvalidDNSnameConstraintsTest38EE", X509_V_ERR_PERMITTED_VIOLATION},
    // 4.16 private certificate extensions
    {"ValidUnknownNotCriticalCertificateExtensionTest1EE", 0},
    {"InvalidUnknownCriticalCertificateExtensionTest2EE", X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION},
};

// The CA certificates the paths are built from (every committed one but
// the trust anchor).
constexpr const char* kCaNames[] = {
    "BadSignedCACert",
    "BadnotAfterDateCACert",
    "BadnotBeforeDateCACert",
    "BasicSelfIssuedCRLSigningKeyCACert",
    "BasicSelfIssuedCRLSigningKeyCRLCert",
    "BasicSelfIssuedNewKeyCACert",
    "BasicSelfIssuedNewKeyOldWithNewCACert",
    "BasicSelfIssuedOldKeyCACert",
    "BasicSelfIssuedOldKeyNewWithOldCACert",
    "DSACACert",
    "GoodCACert",
    "MissingbasicConstraintsCACert",
    "RFC3280OptionalAttributeTypesCACert",
    "RolloverfromPrintableStringtoUTF8StringCACert",
    "UIDCACert",
    "UTF8StringCaseInsensitiveMatchCACert",
    "UTF8StringEncodedNamesCACert",
    "basicConstraintsCriticalcAFalseCACert",
    "basicConstraintsNotCriticalCACert",
    "basicConstraintsNotCriticalcAFalseCACert",
    "distributionPoint1CACert",
    "keyUsageCriticalcRLSignFalseCACert",
    "keyUsageCriticalkeyCertSignFalseCACert",
    "keyUsageNotCriticalCACert",
    "keyUsageNotCriticalcRLSignFalseCACert",
    "keyUsageNotCriticalkeyCertSignFalseCACert",
    "nameConstraintsDN1CACert",
    "nameConstraintsDN1SelfIssuedCACert",
    "nameConstraintsDN1subCA1Cert",
    "nameConstraintsDN1subCA2Cert",
    "nameConstraintsDN1subCA3Cert",
    "nameConstraintsDN2CACert",
    "nameConstraintsDN3CACert",
    "nameConstraintsDN3subCA1Cert",
    "nameConstraintsDN3subCA2Cert",
    "nameConstraintsDN4CACert",
    "nameConstraintsDN5CACert",
    "nameConstraintsDNS1CACert",
    "nameConstraintsDNS2CACert",
    "nameConstraintsRFC822CA1Cert",
    "nameConstraintsRFC822CA2Cert",
    "nameConstraintsRFC822CA3Cert",
    "nameConstraintsURI1CACert",
    "nameConstraintsURI2CACert",
    "pathLenConstraint0CACert",
    "pathLenConstraint0SelfIssuedCACert",
    "pathLenConstraint0subCA2Cert",
    "pathLenConstraint0subCACert",
    "pathLenConstraint1CACert",
    "pathLenConstraint1SelfIssuedCACert",
    "pathLenConstraint1SelfIssuedsubCACert",
    "pathLenConstraint1subCACert",
    "pathLenConstraint6CACert",
    "pathLenConstraint6subCA0Cert",
    "pathLenConstraint6subCA1Cert",
    "pathLenConstraint6subCA4Cert",
    "pathLenConstraint6subsubCA00Cert",
    "pathLenConstraint6subsubCA11Cert",
    "pathLenConstraint6subsubCA41Cert",
    "pathLenConstraint6subsubsubCA11XCert",
    "pathLenConstraint6subsubsubCA41XCert",
};

// Ties the shared PKITS fixture to this file's Case, so that GetParam() returns a table row and
// path() can turn it into certificates.
class Pkits : public PkitsPaths<Case> {
protected:
    // googletest calls this once before the first case of the suite and not before each row, so
    // the long CA list is not loaded again for every path. What it loads is shared by the cases,
    // which should leave it unchanged.
    static void SetUpTestSuite() { load(kCaNames); }
};

TEST_P(Pkits, Path) {
    const Case& c = GetParam();
    Path p;
    // A fatal assertion inside path() returns from path() alone. The macro ends this test as well,
    // so that a half-filled p is never used below.
    ASSERT_NO_FATAL_FAILURE(path(c, c.error, &p));
    // The root is the only certificate in the store. The CA certificates reach the verifier as
    // untrusted candidates, so a bad signature, date or constraint on one of them still has to be
    // found and cannot be hidden by trust in that CA.
    Store store = store_of({p.root.get()});
    const Outcome o = verify(store.get(), p.ee.get(), p.untrusted.get());
    // The verdict is checked against p.valid and the code, further down, against the row.
    // InvalidcAFalseTest2EE needs result 0 and X509_V_ERR_INVALID_CA;
    // ValidpathLenConstraintTest7EE needs result 1 and error 0. The depth is printed to help find
    // the certificate at fault but is not compared.
    EXPECT_EQ(o.result, p.valid ? 1 : 0) << c.ee << " error " << o.error << " ("
                                         << X509_verify_error_text(o.error) << ") at depth " << o.depth;
    // EXPECT rather than ASSERT, here and above, so that a wrong verdict still prints the code
    // that came with it and the queue is drained in either case.
    EXPECT_EQ(o.error, c.error) << c.ee << ": " << X509_verify_error_text(o.error);
    // Invalid paths can leave entries on the error queue, which belongs to the thread and outlives
    // the test, so they are dropped before the next case runs.
    ERR_empty_queue();
}

// Makes one test of each row, under Sections/Pkits.Path/ plus the name pkits_case_name gives it,
// so a single path can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Sections, Pkits, ::testing::ValuesIn(kCases), pkits_case_name<Case>);

}  // namespace
