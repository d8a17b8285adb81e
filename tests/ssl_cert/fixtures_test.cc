// The shared TLS chains are what their README says: each leaf verifies to
// its own root for its purpose and names, the expired and unknown-root
// leaves fail for those reasons, and every key belongs to its certificate.
#include <gtest/gtest.h>

#include "tests/ssl_cert/tls_fixtures.h"
#include "varnel/err.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

using namespace tls_fixtures;

constexpr int64_t kIn2030 = 1893456000;  // 2030-01-01T00:00:00Z

// X509_V_OK or the verification error of leaf under root, with int
// untrusted, at 2030, for `purpose` (a server for localhost).
int verify(const char* root, const char* inter, const char* leaf, int purpose) {
    X509_STORE* store = X509_STORE_new();
    Cert r = cert(root);
    X509_STORE_add_cert(store, r.get());
    VARNEL_PTR_STACK* untrusted = VARNEL_sk_create_empty();
    Cert i = cert(inter);
    VARNEL_sk_append(untrusted, i.get());
    Cert l = cert(leaf);
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    X509_STORE_CTX_init(ctx, store, l.get(), untrusted);
    X509_STORE_CTX_set_check_time(ctx, 0, kIn2030);
    X509_STORE_CTX_use_purpose(ctx, purpose);
    if (purpose == X509_PURPOSE_SSL_SERVER)
        X509_VERIFY_PARAM_set1_host_name(X509_STORE_CTX_get0_verify_param(ctx), "localhost", 0);
    const int ok = X509_verify_cert(ctx);
    const int err = X509_STORE_CTX_last_error(ctx);
    if (err != X509_V_OK) {
        EXPECT_EQ(X509_STORE_CTX_error_depth(ctx), 0) << leaf;
    }
    X509_STORE_CTX_release(ctx);
    VARNEL_sk_release(untrusted);
    X509_STORE_release(store);
    EXPECT_EQ(ok == 1, err == X509_V_OK) << leaf;
    return err;
}

TEST(TlsFixtures, EachLeafVerifiesToItsRoot) {
    for (const char* alg : {"rsa", "p256", "ed25519"}) {
        const std::string a = alg;
        for (int purpose : {X509_PURPOSE_SSL_SERVER, X509_PURPOSE_SSL_CLIENT})
            EXPECT_EQ(verify((a + "_root.pem").c_str(), (a + "_int.pem").c_str(), (a + "_leaf.pem").c_str(), purpose),
                      X509_V_OK)
                << alg << " purpose " << purpose;
        Cert leaf = cert(a + "_leaf.pem");
        EXPECT_EQ(X509_match_host(leaf.get(), "localhost", 0, 0, nullptr), 1) << alg;
        EXPECT_EQ(X509_match_ip_text(leaf.get(), "127.0.0.1", 0), 1) << alg;
        // The chain file starts with the leaf and holds the intermediate.
        EXPECT_EQ(der(a + "_chain.pem"), der(a + "_leaf.pem")) << alg;
        EXPECT_NE(text(a + "_chain.pem").find(text(a + "_int.pem")), std::string::npos) << alg;
    }
}

TEST(TlsFixtures, LeavesOfOtherRootsAndTimesFail) {
    EXPECT_EQ(verify("p256_root.pem", "p256_int.pem", "p256_client.pem", X509_PURPOSE_SSL_CLIENT), X509_V_OK);
    EXPECT_EQ(verify("p256_root.pem", "p256_int.pem", "p256_client.pem", X509_PURPOSE_SSL_SERVER),
              X509_V_ERR_INVALID_PURPOSE);
    EXPECT_EQ(verify("p256_root.pem", "p256_int.pem", "p256_expired.pem", X509_PURPOSE_SSL_SERVER),
              X509_V_ERR_CERT_HAS_EXPIRED);
    EXPECT_EQ(verify("p256_root.pem", "p256_int.pem", "unknown_leaf.pem", X509_PURPOSE_SSL_SERVER),
              X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    EXPECT_EQ(verify("unknown_root.pem", "p256_int.pem", "unknown_leaf.pem", X509_PURPOSE_SSL_SERVER), X509_V_OK);
    EXPECT_NE(verify("rsa_root.pem", "rsa_int.pem", "p256_leaf.pem", X509_PURPOSE_SSL_SERVER), X509_V_OK);
}

TEST(TlsFixtures, EveryKeyBelongsToItsCertificate) {
    const char* objects[] = {"rsa_root",  "rsa_int",      "rsa_leaf",     "p256_root",   "p256_int",
                             "p256_leaf", "p256_client",  "p256_expired", "ed25519_root", "ed25519_int",
                             "ed25519_leaf", "unknown_root", "unknown_leaf"};
    for (const char* o : objects) {
        const std::string n = o;
        Cert x = cert(n + ".pem");
        Key k = key(n + "_key.pem");
        EXPECT_EQ(X509_check_private_key(x.get(), k.get()), 1) << o;
        EXPECT_NE(text(n + "_key.pem").find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << o;
    }
    Cert x = cert("rsa_leaf.pem");
    Key other = key("p256_leaf_key.pem");
    EXPECT_EQ(X509_check_private_key(x.get(), other.get()), 0);
    ERR_empty_queue();
}

}  // namespace
