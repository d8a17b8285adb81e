// What a connection reports it negotiated: server name by role and
// resumption, suite lists, shared suites, peer data of the session.
#include <gtest/gtest.h>

#include <string>

#include "internal/ssl_impl.h"
#include "support/tls_objects.h"
#include "varnel/err.h"

namespace {

struct Queries : tamzel_test::TlsObjectsTest {
    void SetUp() override {
        TlsObjectsTest::SetUp();
        if (HasFatalFailure()) return;
        session.hostname = session_name;
        session.ssl_version = TLS1_2_VERSION;
    }
    void TearDown() override {
        if (s == nullptr) return;
        s->session = nullptr;  // the fixture's own record
        s->ext.hostname = nullptr;
        VARNEL_sk_release(s->peer_ciphers);
        s->peer_ciphers = nullptr;
    }
    SSL_SESSION session{};
    char session_name[16] = "old.example";
    char new_name[16] = "new.example";
};

TEST_F(Queries, ServerReportsTheResumedSessionName) {
    SSL_become_server(s);
    s->session = &session;
    s->ext.hostname = new_name;
    s->hit = 1;
    ASSERT_EQ(SSL_switch_method(s, tls12_server_method()), 1);
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "old.example");
    s->hit = 0;
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "new.example");
    // TLS 1.3 resumption takes the name of the new ClientHello.
    s->hit = 1;
    ASSERT_EQ(SSL_switch_method(s, tls13_server_method()), 1);
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "new.example");
    EXPECT_EQ(SSL_get_server_name(s, 1), nullptr);
    EXPECT_EQ(SSL_get_server_name_kind(s), 0);
}

TEST_F(Queries, ClientBeforeTheHandshakeReportsItsSessionName) {
    s->session = &session;  // no handshake function: a client
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "old.example");
    session.ssl_version = TLS1_3_VERSION;
    EXPECT_EQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), nullptr);
    EXPECT_EQ(SSL_get_server_name_kind(s), -1);
    s->ext.hostname = new_name;
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "new.example");
    // During the handshake: the session's name only when it was resumed.
    SSL_become_client(s);
    s->statem.step = 3;
    session.ssl_version = TLS1_2_VERSION;
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "new.example");
    s->hit = 1;
    EXPECT_STREQ(SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name), "old.example");
}

TEST_F(Queries, SessionDataAndSuites) {
    EXPECT_EQ(SSL_get0_peer_cert(s), nullptr);
    EXPECT_EQ(SSL_get_session_cipher(s), nullptr);
    EXPECT_EQ(SSL_get_psk_hint(s), nullptr);
    EXPECT_EQ(SSL_get0_peer_cert(nullptr), nullptr);
    char hint[8] = "hint", id[8] = "id";
    session.psk_identity_hint = hint;
    session.psk_identity = id;
    session.cipher = ssl3_cipher_by_id(0x0300C02F);
    s->session = &session;
    EXPECT_STREQ(SSL_get_psk_hint(s), "hint");
    EXPECT_STREQ(SSL_get_psk_identity_name(s), "id");
    EXPECT_EQ(SSL_get_session_cipher(s), session.cipher);
    EXPECT_EQ(SSL_get_pending_cipher_suite(s), nullptr);
    EXPECT_EQ(SSL_get_current_compressor(s), nullptr);
    EXPECT_EQ(SSL_get_current_expander(s), nullptr);
    EXPECT_EQ(SSL_resumed_session(s), 0);
    EXPECT_EQ(SSL_get_offered_version(s), TLS_ANY_VERSION);
    EXPECT_EQ(ssl_get_ciphers_by_id(s), ctx->cipher_list_by_id);
    EXPECT_EQ(SSL_CTX_get_cipher_stack(nullptr), nullptr);
    EXPECT_EQ(SSL_get_cipher_stack(nullptr), nullptr);
    VARNEL_PTR_STACK* enabled = SSL_get1_enabled_client_ciphers(s);
    ASSERT_NE(enabled, nullptr);
    // Without a PSK callback and SRP a client offers no PSK or SRP suite.
    EXPECT_GT(VARNEL_sk_count(enabled), 0);
    EXPECT_LT(VARNEL_sk_count(enabled), VARNEL_sk_count(SSL_get_cipher_stack(s)));
    for (int i = 0; i < VARNEL_sk_count(enabled); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(enabled, i));
        EXPECT_EQ(c->kx_mask & (SSL_PSK | SSL_kSRP), 0u) << c->name;
        EXPECT_EQ(c->auth_mask & (SSL_aPSK | SSL_aSRP), 0u) << c->name;
    }
    VARNEL_sk_release(enabled);
}

TEST_F(Queries, ClientSuitesOnlyOnAServer) {
    s->peer_ciphers = VARNEL_sk_create(nullptr);
    ASSERT_NE(s->peer_ciphers, nullptr);
    s->server = 0;
    EXPECT_EQ(SSL_get_client_cipher_stack(s), nullptr);
    s->server = 1;
    EXPECT_EQ(SSL_get_client_cipher_stack(s), s->peer_ciphers);
}

TEST_F(Queries, SharedSuitesText) {
    s->server = 1;
    s->peer_ciphers = VARNEL_sk_create(nullptr);
    ASSERT_NE(s->peer_ciphers, nullptr);
    // The client's order; a suite the server does not take is skipped.
    for (uint32_t id : {0x0300C02Fu, 0x03000001u, 0x03001301u})
        ASSERT_GT(VARNEL_sk_append(s->peer_ciphers, ssl3_cipher_by_id(id)), 0);
    char buf[128];
    ASSERT_NE(SSL_list_shared_ciphers(s, buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "ECDHE-RSA-AES128-GCM-SHA256:TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(SSL_list_shared_ciphers(s, buf, 1), nullptr);
    // Just too small for the first name: the empty text.
    const int first = static_cast<int>(std::string("ECDHE-RSA-AES128-GCM-SHA256").size());
    ASSERT_NE(SSL_list_shared_ciphers(s, buf, first), nullptr);
    EXPECT_STREQ(buf, "");
    // Room for the first name only: the second is left out without a ':'.
    ASSERT_NE(SSL_list_shared_ciphers(s, buf, first + 2), nullptr);
    EXPECT_STREQ(buf, "ECDHE-RSA-AES128-GCM-SHA256");
    s->server = 0;
    EXPECT_EQ(SSL_list_shared_ciphers(s, buf, sizeof(buf)), nullptr);
}

}  // namespace
