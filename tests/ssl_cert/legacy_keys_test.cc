// The older key interfaces: DH keys wrapped for the temporary-DH setters,
// EC keys turned into a one-group list, and the client-certificate engine.
#include <gtest/gtest.h>

#include "tests/ssl_cert/ssl_cert_support.h"
#include "varnel/dh.h"
#include "varnel/ec.h"
#include "varnel/engine.h"

namespace {

using namespace ssl_cert_test;

TEST(SslLegacyKeys, DhKeysAreWrapped) {
    EXPECT_EQ(ssl_wrap_dh_key(nullptr), nullptr);
    DH* dh = DH_create_by_group_id(1126);  // ffdhe2048
    if (dh == nullptr) dh = DH_create();
    ASSERT_NE(dh, nullptr);
    EVP_PKEY* pkey = ssl_wrap_dh_key(dh);
    ASSERT_NE(pkey, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(pkey), 28);  // dhKeyAgreement
    DH_release(dh);  // the key keeps its own reference
    EVP_PKEY_release(pkey);
}

TEST(SslLegacyKeys, EcKeyGivesOneGroup) {
    uint16_t* groups = nullptr;
    size_t n = 0;
    EC_KEY* none = EC_KEY_create();
    EXPECT_EQ(ssl_set_tmp_ecdh_groups(&groups, &n, none), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_MISSING_PARAMETERS));
    EC_KEY_release(none);
    EC_KEY* p384 = EC_KEY_create_by_curve_name(715);
    ASSERT_EQ(ssl_set_tmp_ecdh_groups(&groups, &n, p384), 1);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(groups[0], 0x0018);
    VARL_free(groups);
    EC_KEY_release(p384);
}

TEST(SslLegacyKeys, ClientCertEngineNeedsALoader) {
    Tls t;
    ENGINE* e = ENGINE_new();
    ASSERT_NE(e, nullptr);
    ENGINE_set_id(e, "no-loader");
    EXPECT_EQ(SSL_CTX_set_client_cert_engine(t.ctx, e), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_CLIENT_CERT_METHOD));
    EXPECT_EQ(t.ctx->client_cert_engine, nullptr);
    ENGINE_release(e);
    // No engine serves these algorithms.
    EXPECT_EQ(tls_engine_cipher(419), nullptr);  // AES-128-CBC
    EXPECT_EQ(tls_engine_digest(672), nullptr);
    tls_engine_release(nullptr);
}

}  // namespace
