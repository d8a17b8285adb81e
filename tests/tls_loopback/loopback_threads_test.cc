// One client context and one server context shared by several tasks, each
// running its own handshakes: the contexts' lazily fetched algorithms,
// trust store, certificates, ticket keys and counters under concurrent use.
#include <gtest/gtest.h>

#include <atomic>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tls_loopback/loopback.h"

namespace {

TEST(LoopbackThreads, HandshakesOnSharedContexts) {
    SSL_CTX* cctx = loopback::client_context();
    SSL_CTX* sctx = loopback::server_context("p256");
    ASSERT_NE(cctx, nullptr);
    ASSERT_NE(sctx, nullptr);
    constexpr int kTasks = 4, kRounds = 2;
    std::atomic<int> done{0};
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        // Each task joins the opener (its random generator goes with it).
        for (int i = 0; i < kRounds; i++) {
            loopback::Pair p(cctx, sctx);
            const int version = (t + i) % 2 == 0 ? TLS1_3_VERSION : TLS1_2_VERSION;
            SSL_control(p.client(), CTRL_SET_MAX_VERSION, version, nullptr);
            if (p.handshake() == 1 && SSL_get_protocol_version(p.client()) == version &&
                SSL_get_verify_outcome(p.client()) == 0 && p.carry(p.client(), p.server(), "ping") &&
                p.carry(p.server(), p.client(), "pong") && p.shutdown())
                done++;
        }
        ERR_empty_queue();
    });
    EXPECT_EQ(done.load(), kTasks * kRounds);
    // The contexts' counters, which the tasks moved at once, lost nothing.
    EXPECT_EQ(SSL_CTX_control(cctx, CTRL_STAT_CONNECT, 0, nullptr), kTasks * kRounds);
    EXPECT_EQ(SSL_CTX_control(cctx, CTRL_STAT_CONNECT_GOOD, 0, nullptr), kTasks * kRounds);
    EXPECT_EQ(SSL_CTX_control(sctx, CTRL_STAT_ACCEPT, 0, nullptr), kTasks * kRounds);
    EXPECT_EQ(SSL_CTX_control(sctx, CTRL_STAT_ACCEPT_GOOD, 0, nullptr), kTasks * kRounds);
    SSL_CTX_release(cctx);
    SSL_CTX_release(sctx);
}

}  // namespace
