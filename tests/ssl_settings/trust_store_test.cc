// Loading a context's trust store from files, directories and default
// locations, and replacing the store.
#include <gtest/gtest.h>

#include "internal/ssl_settings_impl.h"
#include "varnel/dh.h"
#include "varnel/pem.h"
#include "x509_store/store_fixtures.h"

namespace {

using store_test::Cert;

int certs_in(X509_STORE* store) {
    VARNEL_PTR_STACK* all = X509_STORE_get1_all_certs(store);
    const int n = VARNEL_sk_count(all);
    for (int i = 0; i < n; i++) X509_release(static_cast<X509*>(VARNEL_sk_value(all, i)));
    VARNEL_sk_release(all);
    return n;
}

class TrustStore : public store_test::Scratch {
protected:
    void SetUp() override {
        Scratch::SetUp();
        ctx_ = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx_, nullptr);
        Cert a = store_test::cert("TrustAnchorRootCertificate"), b = store_test::cert("GoodCACert");
        write("two.pem", store_test::pem(a.get()) + store_test::pem(b.get()));
        ERR_empty_queue();
    }
    void TearDown() override {
        SSL_CTX_release(ctx_);
        Scratch::TearDown();
    }
    SSL_CTX* ctx_ = nullptr;
};

TEST_F(TrustStore, FilesAndLocations) {
    EXPECT_EQ(SSL_CTX_load_trust_file(ctx_, "XS:two.pem"), 1);
    EXPECT_EQ(certs_in(SSL_CTX_get0_trust_store(ctx_)), 2);
    EXPECT_EQ(SSL_CTX_load_trust_file(ctx_, "XS:missing.pem"), 0);
    EXPECT_EQ(SSL_CTX_load_trust_locations(ctx_, nullptr, nullptr), 0);
    // The file first: a missing one fails before the directory is added.
    EXPECT_EQ(SSL_CTX_load_trust_locations(ctx_, "XS:missing.pem", "XS:"), 0);
    EXPECT_EQ(SSL_CTX_load_trust_locations(ctx_, "XS:two.pem", "XS:"), 1);
    EXPECT_EQ(SSL_CTX_load_trust_dir(ctx_, "XS:"), 1);
}

TEST_F(TrustStore, DefaultLocationsDropWhatLoadingReports) {
    // Nothing lies at the default file or directory.
    EXPECT_EQ(SSL_CTX_use_default_verify_file(ctx_), 1);
    EXPECT_EQ(SSL_CTX_use_default_verify_dir(ctx_), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(SSL_CTX_use_default_verify_locations(ctx_), 1);
}

TEST_F(TrustStore, ReplacingTheStore) {
    X509_STORE* mine = X509_STORE_new();
    ASSERT_NE(mine, nullptr);
    // set1 takes its own reference: the caller's stays valid after release.
    SSL_CTX_set1_trust_store(ctx_, mine);
    EXPECT_EQ(SSL_CTX_get0_trust_store(ctx_), mine);
    SSL_CTX_set0_trust_store(ctx_, X509_STORE_new());
    EXPECT_EQ(X509_STORE_add_ref(mine), 1);
    X509_STORE_release(mine);
    X509_STORE_release(mine);
    SSL_CTX_set0_trust_store(ctx_, nullptr);
    EXPECT_EQ(SSL_CTX_get0_trust_store(ctx_), nullptr);
}

}  // namespace

namespace {

// A file of certificates holds no DH parameters: the search ends at the
// file's end (or when a try reads nothing) and the command fails.
TEST_F(TrustStore, DhParametersFromAFileWithoutThem) {
    write("junk.pem", "not PEM at all\n");
    SSL_CONF_CTX* cctx = SSL_CONF_CTX_create();
    ASSERT_NE(cctx, nullptr);
    SSL_CONF_CTX_add_flags(cctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER | SSL_CONF_FLAG_CERTIFICATE);
    SSL_CONF_CTX_bind_ctx(cctx, ctx_);
    EXPECT_EQ(SSL_CONF_cmd(cctx, "DHParameters", "XS:two.pem"), 0);
    EXPECT_EQ(SSL_CONF_cmd(cctx, "DHParameters", "XS:junk.pem"), 0);
    EXPECT_EQ(ctx_->cert->dh_tmp, nullptr);
    SSL_CONF_CTX_release(cctx);
}

}  // namespace

namespace {

// PKCS#3 parameters in a PEM file become the context's temporary DH key.
TEST_F(TrustStore, DhParametersFromPem) {
    DH* dh = DH_group_2048_256();
    ASSERT_NE(dh, nullptr);
    unsigned char* der = nullptr;
    const int len = DH_params_encode_der(dh, &der);
    DH_release(dh);
    ASSERT_GT(len, 0);
    BIO* mem = BIO_create(BIO_sink_memory());
    ASSERT_EQ(PEM_write_bio(mem, "DH PARAMETERS", "", der, len) > 0, true);
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    char* text = nullptr;
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &text);
    write("dh.pem", "leading text\n" + std::string(text, static_cast<size_t>(n)));
    BIO_release(mem);

    SSL_CONF_CTX* cctx = SSL_CONF_CTX_create();
    ASSERT_NE(cctx, nullptr);
    SSL_CONF_CTX_add_flags(cctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER | SSL_CONF_FLAG_CERTIFICATE);
    SSL_CONF_CTX_bind_ctx(cctx, ctx_);
    EXPECT_EQ(SSL_CONF_cmd(cctx, "DHParameters", "XS:dh.pem"), 2);
    ASSERT_NE(ctx_->cert->dh_tmp, nullptr);
    EXPECT_EQ(EVP_PKEY_query_security_bits(ctx_->cert->dh_tmp), 112);
    // Found parameters leave no error of the tries before them.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    SSL_CONF_CTX_release(cctx);
}

}  // namespace
