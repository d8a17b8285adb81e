// One client first flight (ClientHello with a ticket and early data) sent
// to the same server context by several tasks at once: with anti-replay
// exactly one of them takes the early data, however the tasks interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tls_resume/resume_fixture.h"

namespace {

using namespace resume_test;

// Reads early data on a server connection until it ends (2) or fails.
std::string early_of(Pair& p) {
    std::string got;
    for (int round = 0; round < 16; round++) {
        char buf[256];
        size_t n = 0;
        const int rv = SSL_read_early_data(p.server, buf, sizeof buf, &n);
        if (rv == 1) got.append(buf, n);
        if (rv == 2 || (rv == 0 && SSL_get_error_kind(p.server, 0) != TLS_ERR_WANT_READ)) break;
        p.pump();
    }
    return got;
}

TEST(ReplayThreads, OneTaskTakesTheEarlyData) {
    Contexts ctx;
    ASSERT_TRUE(ctx.ok);
    ASSERT_EQ(SSL_CTX_set_early_data_limit(ctx.server, 16384), 1);
    SSL_SESSION* sess = first_session(ctx);
    ASSERT_NE(sess, nullptr);
    const std::string early = "only once\n";
    std::string flight;
    {
        // The flight is made, not answered.
        Pair maker(ctx.client, ctx.server);
        ASSERT_EQ(SSL_use_session(maker.client, sess), 1);
        size_t written = 0;
        ASSERT_EQ(SSL_write_early_data(maker.client, early.data(), early.size(), &written), 1);
        maker.pump();  // its server never reads it
        flight = maker.client_wrote;
    }
    ASSERT_FALSE(flight.empty());
    constexpr int kTasks = 4;
    std::atomic<int> took{0}, resumed{0};
    tamzel_test::in_attached_tasks(kTasks, [&](int) {
        // Joined tasks draw from generators of their own, freed on leaving.
        Pair p(ctx.client, ctx.server);
        p.inject_to_server(flight);
        if (early_of(p) == early) took++;
        if (SSL_resumed_session(p.server) == 1) resumed++;
    });
    EXPECT_EQ(took.load(), 1);
    EXPECT_EQ(resumed.load(), 1);
    SSL_SESSION_release(sess);
}

}  // namespace
