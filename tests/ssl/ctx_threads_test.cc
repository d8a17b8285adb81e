// One context shared between tasks: each makes, copies and frees its own
// connections while the context's count moves under its lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "internal/ssl_impl.h"
#include "support/opener.h"

namespace {

TEST(SslThreads, ConnectionsFromASharedContext) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    constexpr int kTasks = 4;
    constexpr int kRounds = 100;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int i = 0; i < kRounds; i++) {
            SSL* s = SSL_new(ctx);
            if (s == nullptr) {
                bad[t]++;
                continue;
            }
            SSL* copy = SSL_duplicate(s);
            if (copy == nullptr || copy == s || SSL_get_context(copy) != ctx) bad[t]++;
            SSL_CTX_retain(ctx);
            SSL_CTX_release(ctx);
            SSL_release(copy);
            SSL_release(s);
        }
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << t;
    EXPECT_EQ(ctx->references, 1);
    SSL_CTX_release(ctx);
}

}  // namespace
