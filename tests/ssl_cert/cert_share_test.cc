// A connection starts on its context's certificate set and takes a copy of
// its own only when it or the context changes the set: a change made
// through one holder never shows through another, whichever setter makes
// it, and connections that share a set on purpose still see each other's
// changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ssl_cert/ssl_cert_support.h"
#include "tls_loopback/loopback.h"

namespace {

using namespace ssl_cert_test;

// What the setters below change, read from a set.
struct View {
    int sec_level;
    uint32_t flags;
    size_t current;
    X509* own;
    int chain;
    size_t sigalgs;
    std::string hint;
    int dh_auto;
    X509_STORE* verify_store;
    void* sec_arg;
    bool operator==(const View&) const = default;
};

View view(const SSL_CERT_SET* c) {
    return {c->sec_level,
            c->cert_flags,
            static_cast<size_t>(c->key - c->pkeys),
            c->key->x509,
            VARNEL_sk_count(c->key->chain),
            c->conf_sigalgslen,
            c->psk_identity_hint != nullptr ? c->psk_identity_hint : "",
            c->dh_tmp_auto,
            c->verify_store,
            c->sec_ex};
}

std::string show(const View& v) {
    return "level " + std::to_string(v.sec_level) + " flags " + std::to_string(v.flags) + " slot " +
           std::to_string(v.current) + " chain " + std::to_string(v.chain) + " sigalgs " +
           std::to_string(v.sigalgs) + " hint '" + v.hint + "' dh " + std::to_string(v.dh_auto);
}

// One change through each kind of setter, on a connection and on a context.
struct Change {
    const char* name;
    std::function<bool(SSL*)> conn;
    std::function<bool(SSL_CTX*)> ctx;
};

int marker;

std::vector<Change> changes() {
    auto conf = [](SSL* s, SSL_CTX* ctx) {
        SSL_CONF_CTX* cctx = SSL_CONF_CTX_create();
        SSL_CONF_CTX_add_flags(cctx, SSL_CONF_FLAG_CMDLINE);
        if (s != nullptr) SSL_CONF_CTX_bind_ssl(cctx, s);
        else SSL_CONF_CTX_bind_ctx(cctx, ctx);
        const int r = SSL_CONF_cmd(cctx, "-strict", nullptr);
        SSL_CONF_CTX_release(cctx);
        return r > 0;
    };
    return {
        {"security level", [](SSL* s) { SSL_set_sec_level(s, 3); return true; },
         [](SSL_CTX* c) { SSL_CTX_set_sec_level(c, 3); return true; }},
        {"flags control", [](SSL* s) { return SSL_control(s, CTRL_ADD_CERT_FLAGS, 0x1, nullptr) == 0x1; },
         [](SSL_CTX* c) { return SSL_CTX_control(c, CTRL_ADD_CERT_FLAGS, 0x1, nullptr) == 0x1; }},
        {"configuration switch", [conf](SSL* s) { return conf(s, nullptr); },
         [conf](SSL_CTX* c) { return conf(nullptr, c); }},
        {"cipher rule level", [](SSL* s) { return SSL_set_cipher_list(s, "DEFAULT:@SECLEVEL=2") == 1; },
         [](SSL_CTX* c) { return SSL_CTX_set_cipher_list(c, "DEFAULT:@SECLEVEL=2") == 1; }},
        {"signature algorithms",
         [](SSL* s) { return SSL_control(s, CTRL_SET_SIGALGS_LIST, 0, const_cast<char*>("ECDSA+SHA256")) == 1; },
         [](SSL_CTX* c) {
             return SSL_CTX_control(c, CTRL_SET_SIGALGS_LIST, 0, const_cast<char*>("ECDSA+SHA256")) == 1;
         }},
        {"chain certificate", [](SSL* s) { return SSL_control(s, CTRL_CHAIN_CERT, 1, cert("p256_int.pem").get()) == 1; },
         [](SSL_CTX* c) { return SSL_CTX_control(c, CTRL_CHAIN_CERT, 1, cert("p256_int.pem").get()) == 1; }},
        {"certificate and key",
         [](SSL* s) {
             return SSL_use_certificate(s, cert("rsa_leaf.pem").get()) == 1 &&
                    SSL_use_PrivateKey(s, key("rsa_leaf_key.pem").get()) == 1;
         },
         [](SSL_CTX* c) {
             return SSL_CTX_use_certificate(c, cert("rsa_leaf.pem").get()) == 1 &&
                    SSL_CTX_use_PrivateKey(c, key("rsa_leaf_key.pem").get()) == 1;
         }},
        {"PSK hint", [](SSL* s) { return SSL_use_psk_identity_hint(s, "hint") == 1; },
         [](SSL_CTX* c) { return SSL_CTX_use_psk_identity_hint(c, "hint") == 1; }},
        {"DH auto", [](SSL* s) { return SSL_control(s, CTRL_SET_DH_AUTO, 2, nullptr) == 1; },
         [](SSL_CTX* c) { return SSL_CTX_control(c, CTRL_SET_DH_AUTO, 2, nullptr) == 1; }},
        {"verification store",
         [](SSL* s) {
             X509_STORE* st = X509_STORE_new();
             return SSL_control(s, CTRL_SET_VERIFY_CERT_STORE, 0, st) == 1;
         },
         [](SSL_CTX* c) {
             X509_STORE* st = X509_STORE_new();
             return SSL_CTX_control(c, CTRL_SET_VERIFY_CERT_STORE, 0, st) == 1;
         }},
        {"security callback argument", [](SSL* s) { SSL_set0_sec_callback_arg(s, &marker); return true; },
         [](SSL_CTX* c) { SSL_CTX_set0_sec_callback_arg(c, &marker); return true; }},
    };
}

// A context holding the P-256 leaf and its key; connections made of it
// are released with the test.
class CertShare : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { ASSERT_TRUE(t.load_ctx("p256_leaf")); }
    void TearDown() override {
        for (SSL* s : made) SSL_release(s);
    }
    SSL* conn() {
        SSL* s = SSL_new(t.ctx);
        if (s != nullptr) made.push_back(s);
        return s;
    }
    const Change ch = changes()[GetParam()];
    Tls t;
    std::vector<SSL*> made;
};

TEST_P(CertShare, AConnectionsChangeShowsThroughItAlone) {
    SCOPED_TRACE(ch.name);
    SSL* a = conn();
    SSL* b = conn();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const View before = view(t.ctx->cert);
    EXPECT_EQ(a->cert.set, t.ctx->cert.set);  // lent, not copied
    ASSERT_TRUE(ch.conn(a)) << loopback::take_errors();
    EXPECT_NE(view(a->cert), before) << show(view(a->cert));
    EXPECT_EQ(view(b->cert), before) << show(view(b->cert));
    EXPECT_EQ(view(t.ctx->cert), before) << show(view(t.ctx->cert));
    // The same change again finds the connection's own copy.
    const SSL_CERT_SET* own = a->cert.set;
    ASSERT_TRUE(ch.conn(a));
    EXPECT_EQ(a->cert.set, own);
}

TEST_P(CertShare, AContextsChangeShowsInLaterConnectionsAlone) {
    SCOPED_TRACE(ch.name);
    SSL* early = conn();
    ASSERT_NE(early, nullptr);
    const View before = view(t.ctx->cert);
    ASSERT_TRUE(ch.ctx(t.ctx)) << loopback::take_errors();
    const View after = view(t.ctx->cert);
    EXPECT_NE(after, before);
    EXPECT_EQ(view(early->cert), before) << show(view(early->cert));
    SSL* later = conn();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(view(later->cert), after);
    // The earlier connection, alone on the set the context left, changes
    // it in place.
    const SSL_CERT_SET* left = early->cert.set;
    ASSERT_TRUE(ch.conn(early));
    EXPECT_EQ(early->cert.set, left);
    EXPECT_EQ(view(t.ctx->cert), after);
    EXPECT_EQ(view(later->cert), after);
}

INSTANTIATE_TEST_SUITE_P(Setters, CertShare, ::testing::Range<size_t>(0, changes().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n = changes()[i.param].name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

// The context's set outlives the context while connections use it, and a
// connection moved to another context starts on that one's set.
TEST(CertShareLife, ConnectionsKeepTheSetOfAReleasedContextAndMoveWithTheirContext) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    Cert leaf = cert("p256_leaf.pem");
    Key k = key("p256_leaf_key.pem");
    ASSERT_EQ(SSL_CTX_use_certificate(ctx, leaf.get()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(ctx, k.get()), 1);
    SSL* s = SSL_new(ctx);
    ASSERT_NE(s, nullptr);
    SSL_CTX_release(ctx);  // the connection still holds the context
    const SSL_CERT_SET* lent = s->cert.set;
    EXPECT_EQ(SSL_get_own_certificate(s), leaf.get());
    Tls other;
    ASSERT_TRUE(other.load_ctx("rsa_leaf"));
    ASSERT_EQ(SSL_set_context(s, other.ctx), other.ctx);
    EXPECT_EQ(s->cert.set, other.ctx->cert.set);
    EXPECT_NE(s->cert.set, lent);
    EXPECT_EQ(SSL_get_own_certificate(s), SSL_CTX_get_own_certificate(other.ctx));
    SSL_set_sec_level(s, 4);
    EXPECT_EQ(SSL_CTX_get_sec_level(other.ctx), 1);
    SSL_release(s);
}

// A handshake leaves both ends on their contexts' sets: choosing the slot
// that is already current changes nothing.
TEST(CertShareLife, AHandshakeTakesNoCopy) {
    SSL_CTX* cctx = loopback::client_context();
    SSL_CTX* sctx = loopback::server_context("p256");
    ASSERT_NE(cctx, nullptr);
    ASSERT_NE(sctx, nullptr);
    {
        loopback::Pair p(cctx, sctx);
        ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
        EXPECT_EQ(p.client()->cert.set, cctx->cert.set);
        EXPECT_EQ(p.server()->cert.set, sctx->cert.set);
        EXPECT_EQ(SSL_get_own_certificate(p.server()), SSL_CTX_get_own_certificate(sctx));
    }
    SSL_CTX_release(cctx);
    SSL_CTX_release(sctx);
}

}  // namespace
