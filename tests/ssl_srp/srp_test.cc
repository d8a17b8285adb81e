// SRP suites (RFC 5054) between our client and our server over a BIO pair:
// the user looked up by the server's callback, the password from the
// client's callback or the stored one, wrong passwords, the client's checks
// of the server's group; and the server's DHE parameters for a DHE suite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/statem_impl.h"
#include "ssl_server/server_fixture.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/srp.h"
#include "varnel/ssl_settings.h"
#include "varnel/ssl_srp.h"

namespace {

using namespace tamzel_test;

// One client and one server connection over a memory BIO pair.
struct Pair {
    Pair() : cctx(SSL_CTX_create(TLS_any_version_method())), sctx(SSL_CTX_create(TLS_any_version_method())) {}
    ~Pair() {
        SSL_release(c);
        SSL_release(s);
        SSL_CTX_release(cctx);
        SSL_CTX_release(sctx);
        ERR_empty_queue();
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    // The connections, made once both contexts are configured.
    void connect() {
        c = SSL_new(cctx);
        s = SSL_new(sctx);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(s, nullptr);
        BIO *near = nullptr, *far = nullptr;
        ASSERT_EQ(BIO_new_pair(&near, 1 << 16, &far, 1 << 16), 1);
        SSL_attach_bios(c, near, near);
        SSL_attach_bios(s, far, far);
        SSL_become_client(c);
        SSL_become_server(s);
    }
    // Both handshakes to the end: 1, or 0 when either side failed.
    int handshake() {
        int rc = 0, rs = 0;
        for (int i = 0; i < 50 && (rc != 1 || rs != 1); i++) {
            if (rc != 1) rc = SSL_do_handshake(c);
            if (rs != 1) rs = SSL_do_handshake(s);
            if ((rc <= 0 && SSL_get_error_kind(c, rc) != TLS_ERR_WANT_READ) ||
                (rs <= 0 && SSL_get_error_kind(s, rs) != TLS_ERR_WANT_READ))
                return 0;
        }
        return rc == 1 && rs == 1 ? 1 : 0;
    }
    // One message each way.
    void exchange() {
        char buf[64];
        ASSERT_EQ(SSL_write(c, "ping", 4), 4);
        ASSERT_EQ(SSL_read(s, buf, sizeof buf), 4);
        EXPECT_EQ(std::string(buf, 4), "ping");
        ASSERT_EQ(SSL_write(s, "pong", 4), 4);
        ASSERT_EQ(SSL_read(c, buf, sizeof buf), 4);
        EXPECT_EQ(std::string(buf, 4), "pong");
    }
    uint32_t reason() const { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
    SSL_CTX* cctx;
    SSL_CTX* sctx;
    SSL* c = nullptr;
    SSL* s = nullptr;
};

// The server's user table: "alice" with "wonderland" in the 2048-bit group.
int lookup_user(SSL* s, int* al, void*) {
    const char* user = SSL_get_srp_login(s);
    if (user == nullptr || std::strcmp(user, "alice") != 0) {
        *al = 115;  // unknown_psk_identity (RFC 5054 2.5.1.3)
        return 2;
    }
    return SSL_set_srp_server_param_password(s, "alice", "wonderland", "2048") == 1 ? 0 : 2;
}

char* wrong_password(SSL*, void*) {
    char* p = static_cast<char*>(CRYPTO_mem_alloc(6, __FILE__, __LINE__));
    std::memcpy(p, "alice", 6);
    return p;
}

void srp_server(SSL_CTX* sctx, const char* suites) {
    ASSERT_EQ(SSL_CTX_set_cipher_list(sctx, suites), 1);
    ASSERT_EQ(SSL_CTX_set_srp_login_callback(sctx, lookup_user), 1);
}

void srp_client(SSL_CTX* cctx, const char* user, const char* pass, const char* suites) {
    ASSERT_EQ(SSL_CTX_set_cipher_list(cctx, suites), 1);
    ASSERT_EQ(SSL_CTX_set_srp_login(cctx, const_cast<char*>(user)), 1);
    if (pass != nullptr) {
        ASSERT_EQ(SSL_CTX_set_srp_pass(cctx, const_cast<char*>(pass)), 1);
    }
    // SRP suites are TLS 1.2 at most.
    ASSERT_EQ(SSL_CTX_control(cctx, CTRL_SET_MAX_VERSION, TLS1_2_VERSION, nullptr), 1);
}

TEST(TlsSrp, PasswordAuthenticatesBothSides) {
    const struct {
        const char* suite;
        uint32_t id;
    } cases[] = {
        {"SRP-AES-128-CBC-SHA", 0x0300C01D},
        {"SRP-AES-256-CBC-SHA", 0x0300C020},
        {"SRP-RSA-AES-128-CBC-SHA", 0x0300C01E},  // the parameters signed by the server's key
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.suite);
        Pair p;
        srp_server(p.sctx, k.suite);
        ASSERT_TRUE(load_server_chain(p.sctx, "rsa"));
        srp_client(p.cctx, "alice", "wonderland", k.suite);
        p.connect();
        ASSERT_EQ(p.handshake(), 1) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(p.c->s3.new_cipher->id, k.id);
        EXPECT_STREQ(p.s->session->srp_username, "alice");
        EXPECT_STREQ(p.c->session->srp_username, "alice");
        p.exchange();
    }
}

TEST(TlsSrp, WrongPasswordOrUserFails) {
    {
        // Both sides derive different premasters: the server's Finished check
        // fails.
        Pair p;
        srp_server(p.sctx, "SRP-AES-128-CBC-SHA");
        srp_client(p.cctx, "alice", nullptr, "SRP-AES-128-CBC-SHA");
        ASSERT_EQ(SSL_CTX_set_srp_password_callback(p.cctx, wrong_password), 1);
        p.connect();
        EXPECT_EQ(p.handshake(), 0);
    }
    {
        Pair p;
        srp_server(p.sctx, "SRP-AES-128-CBC-SHA");
        srp_client(p.cctx, "bob", "wonderland", "SRP-AES-128-CBC-SHA");
        p.connect();
        EXPECT_EQ(p.handshake(), 0);
        EXPECT_EQ(p.s->s3.send_alert[1], 115);
    }
    {
        // No password callback: the client fails at its key exchange.
        Pair p;
        srp_server(p.sctx, "SRP-AES-128-CBC-SHA");
        srp_client(p.cctx, "alice", nullptr, "SRP-AES-128-CBC-SHA");
        p.connect();
        EXPECT_EQ(p.handshake(), 0);
        EXPECT_EQ(p.c->s3.send_alert[1], TLS_AD_INTERNAL_ERROR);
    }
}

// The client's checks of N, g and B (RFC 5054 2.5.3, 3.1).
TEST(TlsSrp, ClientChecksTheServersGroup) {
    Pair p;
    p.connect();
    // The client's context has no SRP settings: its state is made here.
    EXPECT_EQ(p.c->srp, nullptr);
    ASSERT_NE(ssl_srp_state(p.c), nullptr);
    TLS_SRP_STATE& st = *p.c->srp;
    const SRP_GROUP_ROW* g1024 = SRP_known_group_by_id("1024");
    ASSERT_NE(g1024, nullptr);
    auto set = [&](const BIGNUM* N, const BIGNUM* g, unsigned long B) {
        BN_destroy(st.N);
        BN_destroy(st.g);
        BN_destroy(st.B);
        st.N = BN_duplicate(N);
        st.g = BN_duplicate(g);
        st.B = BN_new();
        BN_assign_word(st.B, B);
    };
    set(g1024->N, g1024->g, 5);
    EXPECT_EQ(srp_verify_server_param(p.c), 1);
    // B = 0 and B >= N: bad data.
    set(g1024->N, g1024->g, 0);
    EXPECT_EQ(srp_verify_server_param(p.c), 0);
    EXPECT_EQ(p.reason(), static_cast<uint32_t>(SSL_R_BAD_DATA));
    set(g1024->N, g1024->g, 5);
    BN_assign(st.B, st.N);
    EXPECT_EQ(srp_verify_server_param(p.c), 0);
    EXPECT_EQ(p.reason(), static_cast<uint32_t>(SSL_R_BAD_DATA));
    // A group below the strength, and an unknown group above it.
    st.strength = 2048;
    set(g1024->N, g1024->g, 5);
    EXPECT_EQ(srp_verify_server_param(p.c), 0);
    EXPECT_EQ(p.reason(), static_cast<uint32_t>(SSL_R_INSUFFICIENT_SECURITY));
    st.strength = 512;
    BIGNUM* other = BN_duplicate(g1024->N);
    BN_disable_bit(other, 1);  // no longer the RFC 5054 prime
    set(other, g1024->g, 5);
    EXPECT_EQ(srp_verify_server_param(p.c), 0);
    EXPECT_EQ(p.reason(), static_cast<uint32_t>(SSL_R_INSUFFICIENT_SECURITY));
    BN_destroy(other);
}

TEST(TlsSrp, SettingsAndQueries) {
    Pair p;
    const std::string longest(255, 'u'), too_long(256, 'u');
    EXPECT_EQ(SSL_CTX_set_srp_login(p.cctx, const_cast<char*>("")), 0);
    EXPECT_EQ(p.reason(), static_cast<uint32_t>(SSL_R_INVALID_SRP_USERNAME));
    EXPECT_EQ(SSL_CTX_set_srp_login(p.cctx, const_cast<char*>(too_long.c_str())), 0);
    EXPECT_EQ(SSL_CTX_set_srp_login(p.cctx, const_cast<char*>(longest.c_str())), 1);
    EXPECT_EQ(SSL_CTX_set_srp_pass(p.cctx, const_cast<char*>("pw")), 1);
    p.connect();
    // The connection's copy, and the context's where it has none. A
    // connection of a context without SRP settings holds no SRP state.
    ASSERT_NE(p.c->srp, nullptr);
    EXPECT_EQ(p.s->srp, nullptr);
    EXPECT_EQ(std::string(SSL_get_srp_login(p.c)), longest);
    EXPECT_NE(SSL_get_srp_login(p.c), p.cctx->srp_ctx.login);
    EXPECT_STREQ(SSL_get_srp_info(p.c), "pw");
    SSL_srp_clear(p.c);
    EXPECT_EQ(p.c->srp, nullptr);
    EXPECT_EQ(SSL_get_srp_login(p.c), p.cctx->srp_ctx.login);
    ASSERT_EQ(SSL_srp_init_from_context(p.c), 1);
    EXPECT_NE(SSL_get_srp_login(p.c), p.cctx->srp_ctx.login);
    EXPECT_STREQ(SSL_get_srp_info(p.c), "pw");
    EXPECT_EQ(SSL_get_srp_prime(p.s), nullptr);
    const BIGNUM* N = BN_const_one();
    p.sctx->srp_ctx.N = BN_duplicate(N);
    EXPECT_EQ(SSL_get_srp_prime(p.s), p.sctx->srp_ctx.N);
    // Server parameters: -1 until N, g, s and v are all there.
    EXPECT_EQ(SSL_set_srp_server_params(p.s, N, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(SSL_set_srp_server_param_password(p.s, "u", "p", "no such group"), -1);
    EXPECT_EQ(SSL_set_srp_server_param_password(p.s, "u", "p", "1024"), 1);
    ASSERT_NE(p.s->srp, nullptr);
    EXPECT_EQ(SSL_set_srp_server_params(p.s, nullptr, nullptr, nullptr, nullptr, const_cast<char*>("info")), 1);
    EXPECT_STREQ(SSL_get_srp_info(p.s), "info");
    int al = 0;
    EXPECT_EQ(SSL_srp_server_param_for_user(p.s, &al), 0);
    ASSERT_NE(p.s->srp, nullptr);
    EXPECT_NE(p.s->srp->B, nullptr);
}

// A DHE suite: the server's automatic parameters follow its key's strength
// (RFC 7919 sizes; a 2048-bit RSA key gives the 2048-bit group).
TEST(TlsDhe, AutomaticParametersFollowTheServerKey) {
    Pair p;
    ASSERT_TRUE(load_server_chain(p.sctx, "rsa"));
    ASSERT_EQ(SSL_CTX_control(p.sctx, CTRL_SET_DH_AUTO, 1, nullptr), 1);
    ASSERT_EQ(SSL_CTX_set_cipher_list(p.cctx, "DHE-RSA-AES128-GCM-SHA256"), 1);
    ASSERT_EQ(SSL_CTX_control(p.cctx, CTRL_SET_MAX_VERSION, TLS1_2_VERSION, nullptr), 1);
    p.connect();
    ASSERT_EQ(p.handshake(), 1) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(p.c->s3.new_cipher->id, 0x0300009Eu);
    ASSERT_NE(p.c->s3.peer_tmp, nullptr);
    EXPECT_EQ(EVP_PKEY_query_bits(p.c->s3.peer_tmp), 2048);
    p.exchange();
    // Without parameters the suite cannot be served.
    Pair q;
    ASSERT_TRUE(load_server_chain(q.sctx, "rsa"));
    ASSERT_EQ(SSL_CTX_set_cipher_list(q.cctx, "DHE-RSA-AES128-GCM-SHA256"), 1);
    ASSERT_EQ(SSL_CTX_control(q.cctx, CTRL_SET_MAX_VERSION, TLS1_2_VERSION, nullptr), 1);
    q.connect();
    EXPECT_EQ(q.handshake(), 0);
}

}  // namespace
