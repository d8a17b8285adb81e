// Certificate transparency on connections: enabling, the strict and
// permissive callbacks, SCT collection and the check after verification.
#include <gtest/gtest.h>

#include "internal/ssl_impl.h"
#include "internal/ssl_cross_layer.h"
#include "support/tls_objects.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/ct.h"
#include "varnel/err.h"
#include "varnel/ssl_settings.h"
#include "varnel/x509_vfy.h"

namespace {

// This only peeks, so a test must empty the queue itself where an older error could be mistaken
// for a new one.
int newest_reason() { return static_cast<int>(ERR_peek_newest_code() & ERR_REASON_MASK); }

using Ct = tamzel_test::TlsObjectsTest;

// Only the registration of this handler matters to the test, not what it returns.
int legacy_add(SSL*, unsigned int, const unsigned char**, size_t*, int*, void*) { return 0; }

TEST_F(Ct, EnablingChoosesACallbackAndAsksForStapling) {
    EXPECT_EQ(SSL_enable_ct(s, 2), 0);
    EXPECT_EQ(newest_reason(), SSL_R_INVALID_CT_VALIDATION_TYPE);
    EXPECT_EQ(SSL_CTX_enable_ct(ctx, -1), 0);
    ERR_empty_queue();
    EXPECT_EQ(SSL_ct_enabled(s), 0);
    ASSERT_EQ(SSL_enable_ct(s, 1), 1);
    EXPECT_EQ(SSL_ct_enabled(s), 1);
    // SCTs can arrive inside a stapled OCSP response, so enabling CT also requests stapling.
    EXPECT_EQ(s->ext.status_type, 1);
    ASSERT_EQ(SSL_enable_ct(s, 0), 1);
    // A null callback is how CT is switched off again; type 0 still counts as enabled.
    EXPECT_EQ(SSL_set_ct_validation_callback(s, nullptr, nullptr), 1);
    EXPECT_EQ(SSL_ct_enabled(s), 0);
    ASSERT_EQ(SSL_CTX_enable_ct(ctx, 1), 1);
    EXPECT_NE(SSL_CTX_get0_ct_log_store(ctx), nullptr);
}

TEST_F(Ct, AnApplicationHandlerForTheSctExtensionBlocksCt) {
    // 18 is the signed_certificate_timestamp extension. If the library refuses the registration
    // there is no conflict to test, hence a skip and not a failure.
    if (SSL_CTX_register_client_ext_legacy(ctx, 18, legacy_add, nullptr, nullptr, nullptr, nullptr) != 1)
        GTEST_SKIP() << "extension 18 cannot be registered";
    EXPECT_EQ(SSL_CTX_enable_ct(ctx, 1), 0);
    EXPECT_EQ(newest_reason(), SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED);
    // The connection is refused as well, although the handler was registered on its context.
    EXPECT_EQ(SSL_enable_ct(s, 1), 0);
    EXPECT_EQ(newest_reason(), SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED);
}

TEST_F(Ct, StrictWantsOneValidSct) {
    VARNEL_PTR_STACK* list = VARNEL_sk_create(nullptr);
    // An empty list and a null one are both refused by the strict callback, while the permissive
    // one accepts even null.
    EXPECT_EQ(ct_strict(nullptr, list, nullptr), 0);
    EXPECT_EQ(newest_reason(), SSL_R_NO_VALID_SCTS);
    EXPECT_EQ(ct_strict(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ct_permissive(nullptr, nullptr, nullptr), 1);
    VARNEL_sk_release(list);
}

TEST_F(Ct, TheCheckRunsOnVerifiedChainsOnly) {
    x509_test::Bytes leaf_der = x509_test::pkits("ValidCertificatePathTest1EE");
    x509_test::Bytes ca_der = x509_test::pkits("GoodCACert");
    X509* leaf = x509_test::decode(leaf_der);
    X509* ca = x509_test::decode(ca_der);
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(ca, nullptr);
    SSL_SESSION* sess = SSL_SESSION_new();
    // The session takes over the leaf, which is why only the CA certificate is released at the
    // end.
    sess->peer = leaf;
    sess->time = 1700000000u;
    s->session = sess;
    s->verify_result = X509_V_OK;
    // Nothing to check without a callback, or with a one-certificate chain.
    EXPECT_EQ(ssl_validate_ct(s), 1);
    ASSERT_EQ(SSL_enable_ct(s, 1), 1);
    // A chain with the leaf alone has no issuer to check SCTs against, so even the strict mode
    // passes it.
    s->verified_chain = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(s->verified_chain, leaf);
    EXPECT_EQ(ssl_validate_ct(s), 1);
    VARNEL_sk_append(s->verified_chain, ca);
    // Strict with no SCT at all: refused, and the result says why.
    EXPECT_EQ(ssl_validate_ct(s), 0);
    // The failed check overwrites the verification result, so it has to be set back to X509_V_OK
    // before the permissive run.
    EXPECT_EQ(s->verify_result, X509_V_ERR_NO_VALID_SCTS);
    ERR_empty_queue();
    // The list is collected once.
    const VARNEL_PTR_STACK* first = SSL_get0_peer_sct_list(s);
    // The same pointer shows that the second call returns the stored list, even though it is
    // empty.
    EXPECT_EQ(SSL_get0_peer_sct_list(s), first);
    EXPECT_EQ(VARNEL_sk_count(first), 0);
    // Permissive accepts the same chain.
    s->verify_result = X509_V_OK;
    ASSERT_EQ(SSL_enable_ct(s, 0), 1);
    EXPECT_EQ(ssl_validate_ct(s), 1);
    VARNEL_sk_release(s->verified_chain);
    // The pointer is cleared so that the connection does not release the stack a second time.
    s->verified_chain = nullptr;
    X509_release(ca);
}

}  // namespace
