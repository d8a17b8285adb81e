// A long-lived client context whose settings change between handshakes:
// what the context keeps from earlier handshakes (the TLS 1.3 KDF and
// Finished HMAC, the early secret of each digest, the suite algorithms)
// must follow the new suites and groups. Each server context is fresh, so
// a value the client kept for another digest or group shows as a failed
// handshake rather than as the same mistake on both ends.
#include <gtest/gtest.h>

#include "tls_loopback/loopback.h"

namespace {

struct Step {
    const char* suite;   // TLS 1.3 suite the client offers alone
    const char* groups;  // the client's groups
};

TEST(ContextCaches, SuitesAndGroupsChangeOnALongLivedClientContext) {
    const Step steps[] = {
        {"TLS_AES_128_GCM_SHA256", "X25519"},       {"TLS_AES_256_GCM_SHA384", "X25519"},
        {"TLS_AES_256_GCM_SHA384", "P-256"},        {"TLS_CHACHA20_POLY1305_SHA256", "P-256:X25519"},
        {"TLS_AES_128_GCM_SHA256", "X448:X25519"},  {"TLS_AES_256_GCM_SHA384", "X25519"},
    };
    SSL_CTX* cctx = loopback::client_context();
    ASSERT_NE(cctx, nullptr);
    ASSERT_EQ(SSL_CTX_control(cctx, CTRL_SET_MIN_VERSION, TLS1_3_VERSION, nullptr), 1);
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.suite) + " " + st.groups);
        ASSERT_EQ(SSL_CTX_set_tls13_suites(cctx, st.suite), 1);
        ASSERT_EQ(SSL_CTX_control(cctx, CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(st.groups)), 1);
        SSL_CTX* sctx = loopback::server_context("p256");
        ASSERT_NE(sctx, nullptr);
        {
            loopback::Pair p(cctx, sctx);
            ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
            for (SSL* end : {p.client(), p.server()}) {
                const SSL_CIPHER* cipher = SSL_get_session_cipher(end);
                ASSERT_NE(cipher, nullptr);
                EXPECT_STREQ(SSL_CIPHER_standard_name_of(cipher), st.suite);
            }
            EXPECT_EQ(SSL_get_verify_outcome(p.client()), 0);
            EXPECT_TRUE(p.carry(p.client(), p.server(), "ping")) << loopback::take_errors();
            EXPECT_TRUE(p.carry(p.server(), p.client(), "pong")) << loopback::take_errors();
        }
        SSL_CTX_release(sctx);
    }
    SSL_CTX_release(cctx);
}

}  // namespace
