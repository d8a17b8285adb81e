// The MAC secrets and previous Finished values only TLS 1.2 and below keep
// live in a block the connection makes at their first use: a TLS 1.3 pair
// never makes one and still exports keys (which ask whether the server's
// Finished was seen); a TLS 1.2 pair makes one, protects records with the
// MAC secrets in it and proves the Finished values in it when it
// renegotiates; a cleared connection has none.
#include <gtest/gtest.h>

#include <string>

#include "tls_loopback/loopback.h"
#include "varnel/ssl.h"

namespace {

using loopback::PairTest;

class Tls12State : public PairTest {
protected:
    // Both ends' bounds fixed to one version; below TLS 1.3 the one suite.
    void only(loopback::Pair& p, int version, const char* suite) {
        for (SSL* s : {p.client(), p.server()}) {
            only_version(s, version);
            if (suite != nullptr) {
                ASSERT_EQ(SSL_set_cipher_list(s, suite), 1);
            }
        }
    }
    static std::string exported(SSL* s) {
        unsigned char out[32];
        if (SSL_export_keying_bytes(s, out, sizeof out, "EXPERIMENTAL test", 17, nullptr, 0, 0) != 1) return "";
        return std::string(reinterpret_cast<char*>(out), sizeof out);
    }
};

TEST_F(Tls12State, ATls13PairMakesNone) {
    loopback::Pair p(cctx_, sctx_);
    only(p, TLS1_3_VERSION, nullptr);
    ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
    ASSERT_TRUE(p.carry(p.client(), p.server(), "ping"));
    ASSERT_TRUE(p.carry(p.server(), p.client(), "pong"));
    for (SSL* s : {p.client(), p.server()}) {
        EXPECT_EQ(s->s3.tls12, nullptr);
        EXPECT_NE(s->s3.previous_client_finished_len, 0u);
        EXPECT_NE(s->s3.previous_server_finished_len, 0u);
    }
    const std::string key = exported(p.client());
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(exported(p.server()), key);
}

// A suite whose records carry a MAC made with the secrets in the block, and
// one whose records carry none.
const char* const kTls12Suites[] = {"ECDHE-ECDSA-AES128-SHA", "ECDHE-ECDSA-AES128-GCM-SHA256"};

TEST_F(Tls12State, ATls12PairKeepsItsSecretsAndFinishedValuesThere) {
    for (const char* suite : kTls12Suites) {
        SCOPED_TRACE(suite);
        loopback::Pair p(cctx_, sctx_);
        only(p, TLS1_2_VERSION, suite);
        SSL_add_option_bits(p.server(), SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
        ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
        ASSERT_TRUE(p.carry(p.client(), p.server(), "ping"));
        SSL* c = p.client();
        SSL* s = p.server();
        ASSERT_NE(c->s3.tls12, nullptr);
        ASSERT_NE(s->s3.tls12, nullptr);
        const auto finished = [](SSL* x) {
            const TLS12_ONLY_STATE* t = ssl_tls12_view(x);
            return std::string(reinterpret_cast<const char*>(t->previous_client_finished),
                               x->s3.previous_client_finished_len) +
                   std::string(reinterpret_cast<const char*>(t->previous_server_finished),
                               x->s3.previous_server_finished_len);
        };
        const std::string first = finished(c);
        EXPECT_EQ(first.size(), 24u);
        EXPECT_EQ(finished(s), first);

        // The renegotiation proves the first handshake's values, then keeps
        // the new ones; records pass both ways after it.
        ASSERT_EQ(SSL_start_renegotiation(c), 1);
        for (int turn = 0; turn < 16; turn++) {
            SSL_do_handshake(c);
            p.relay();
            char buf[16];
            size_t n = 0;
            SSL_read_sized(s, buf, sizeof buf, &n);
            p.relay();
            if (!SSL_is_renegotiation_pending(c) && !c->statem.in_init && !s->statem.in_init) break;
        }
        ERR_empty_queue();
        EXPECT_EQ(SSL_is_renegotiation_pending(c), 0);
        EXPECT_EQ(SSL_control(c, CTRL_GET_SECURE_RENEG_SUPPORT, 0, nullptr), 1);
        ASSERT_TRUE(p.carry(c, s, "after")) << loopback::take_errors();
        ASSERT_TRUE(p.carry(s, c, "again"));
        EXPECT_NE(finished(c), first);
        EXPECT_EQ(finished(s), finished(c));

        ASSERT_EQ(SSL_clear(c), 1);
        EXPECT_EQ(c->s3.tls12, nullptr);
        EXPECT_EQ(c->s3.previous_client_finished_len, 0u);
    }
}

}  // namespace
