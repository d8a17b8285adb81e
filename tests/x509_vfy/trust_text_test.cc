// Trust settings and the texts of the verification codes.
#include <cstring>

#include "tests/x509_vfy/vfy_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace vfy_test;

TEST(X509VfyText, KnownAndUnknownCodes) {
    EXPECT_STREQ(X509_verify_error_text(0), "ok");
    EXPECT_STREQ(X509_verify_error_text(20), "unable to get local issuer certificate");
    EXPECT_STREQ(X509_verify_error_text(78), "cert info siganature and signature algorithm mismatch");
    EXPECT_STREQ(X509_verify_error_text(94), "Certificate public key has explicit ECC parameters");
    for (long code : {95L, -1L, 1000L})
        EXPECT_STREQ(X509_verify_error_text(code), "unknown certificate verification error") << code;
}

TEST(X509Trust, SelfSignedCompatibility) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    ASSERT_TRUE(root && ca);
    struct Row {
        X509* x;
        int id, flags, want;
    } rows[] = {
        {root.get(), X509_TRUST_SSL_SERVER, 0, X509_TRUST_TRUSTED},
        {root.get(), X509_TRUST_COMPAT, 0, X509_TRUST_TRUSTED},
        // The OCSP rows never fall back on the compatibility rule.
        {root.get(), X509_TRUST_OCSP_SIGN, 0, X509_TRUST_UNTRUSTED},
        {root.get(), X509_TRUST_DEFAULT, 0, X509_TRUST_TRUSTED},
        {root.get(), X509_TRUST_DEFAULT, X509_TRUST_NO_SS_COMPAT, X509_TRUST_UNTRUSTED},
        {root.get(), X509_TRUST_SSL_CLIENT, X509_TRUST_NO_SS_COMPAT, X509_TRUST_UNTRUSTED},
        {ca.get(), X509_TRUST_SSL_SERVER, 0, X509_TRUST_UNTRUSTED},
    };
    for (const Row& r : rows)
        EXPECT_EQ(X509_test_trust(r.x, r.id, r.flags), r.want) << r.id << "/" << r.flags;
}

TEST(X509Trust, DecisionByListedUses) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    auto oid = [](int nid) { return OBJ_nid2obj(nid); };
    List email = list_of({});
    VARNEL_sk_append(email.get(), oid(132));
    List any = list_of({});
    VARNEL_sk_append(any.get(), oid(910));
    List client = list_of({});
    VARNEL_sk_append(client.get(), oid(130));
    const int row_any = X509_TRUST_DO_SS_COMPAT | X509_TRUST_OK_ANY_EKU;  // SSL, S/MIME, code, TSA rows
    // A list that does not name the use rejects it.
    EXPECT_EQ(varl_x509_trust_by_lists(129, email.get(), nullptr, ca.get(), row_any), X509_TRUST_REJECTED);
    EXPECT_EQ(varl_x509_trust_by_lists(132, email.get(), nullptr, ca.get(), row_any), X509_TRUST_TRUSTED);
    // The any-use object counts for every use except on the OCSP rows.
    EXPECT_EQ(varl_x509_trust_by_lists(129, any.get(), nullptr, ca.get(), row_any), X509_TRUST_TRUSTED);
    EXPECT_EQ(varl_x509_trust_by_lists(180, any.get(), nullptr, ca.get(), 0), X509_TRUST_REJECTED);
    // A rejected use wins over the same use trusted.
    EXPECT_EQ(varl_x509_trust_by_lists(130, client.get(), client.get(), ca.get(), row_any), X509_TRUST_REJECTED);
    // No lists: the compatibility rule only when asked for.
    EXPECT_EQ(varl_x509_trust_by_lists(129, nullptr, nullptr, root.get(), 0), X509_TRUST_UNTRUSTED);
    EXPECT_EQ(varl_x509_trust_by_lists(129, nullptr, nullptr, root.get(), X509_TRUST_DO_SS_COMPAT),
              X509_TRUST_TRUSTED);
}

int seen_id = 0;
int recording_handler(int id, X509*, int) {
    seen_id = id;
    return 7;
}
int always_rejected(X509_TRUST*, X509*, int) { return X509_TRUST_REJECTED; }

TEST(X509Trust, TableAndHandler) {
    Cert ca = pkits("GoodCACert");
    // Unknown ids go to the default handler with the id as given.
    X509_TRUST_default_func old = X509_TRUST_set_default_handler(recording_handler);
    EXPECT_EQ(X509_test_trust(ca.get(), 42, 0), 7);
    EXPECT_EQ(seen_id, 42);
    EXPECT_EQ(X509_TRUST_set_default_handler(old), recording_handler);

    int t = 0;
    ERR_empty_queue();
    EXPECT_EQ(X509_TRUST_set(&t, 9), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_INVALID_TRUST);
    EXPECT_EQ(X509_TRUST_set(&t, 3), 1);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(X509_TRUST_entry(-1), nullptr);
    EXPECT_EQ(X509_TRUST_entry(8), nullptr);
    EXPECT_STREQ(X509_TRUST_name(X509_TRUST_entry(2)), "SSL Server");

    // An added row is found after the built-in ones and released again.
    char name[] = "mine";
    ASSERT_EQ(X509_TRUST_add(20, X509_TRUST_DYNAMIC, always_rejected, name, 0, nullptr), 1);
    name[0] = 'X';  // the row holds its own copy
    EXPECT_EQ(X509_TRUST_table_count(), 9);
    EXPECT_EQ(X509_TRUST_index_of(20), 8);
    X509_TRUST* row = X509_TRUST_entry(8);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(X509_TRUST_name(row), "mine");
    EXPECT_EQ(X509_TRUST_flags(row), X509_TRUST_DYNAMIC | X509_TRUST_DYNAMIC_NAME);
    EXPECT_EQ(X509_test_trust(ca.get(), 20, 0), X509_TRUST_REJECTED);
    EXPECT_EQ(X509_TRUST_set(&t, 20), 1);
    X509_TRUST_table_release();
    EXPECT_EQ(X509_TRUST_table_count(), 8);
    EXPECT_EQ(X509_TRUST_index_of(20), -1);
}

}  // namespace
