// Context and connection construction under every failing allocation:
// NULL back, and no block left behind (ASan sees any double free).
#include <gtest/gtest.h>

#include "ssl/ssl_local.h"
#include "support/alloc_watch.h"
#include "varnel/err.h"

namespace {

using tamzel_test::AllocWatch;

// Allocations one run of `make` takes in a fresh, warmed-up opener.
template <class Make>
int allocations_of(Make make) {
    AllocWatch count;
    int needed = 0;
    tamzel_test::in_watched_opener(count, [&] {
        make();
        ERR_empty_queue();
        const int before = count.calls;
        make();
        needed = count.calls - before;
        ERR_empty_queue();
    });
    return needed;
}

// Fails each allocation of `make` in turn; counts the failed runs.
template <class Make>
int fail_each(int needed, Make make) {
    int failed = 0;
    for (int i = 1; i <= needed; i++) {
        SCOPED_TRACE(i);
        AllocWatch w;
        tamzel_test::in_watched_opener(w, [&] {
            // First use fills the opener's tables and the error queue's
            // buffers: the same failure runs once before it is watched.
            w.fail_at = w.calls + i;
            make();
            ERR_empty_queue();
            const size_t live_before = tamzel_test::live_outside_error_queue(w);
            w.fail_at = w.calls + i;
            if (!make()) ++failed;
            w.fail_at = 0;
            ERR_empty_queue();
            EXPECT_EQ(tamzel_test::live_outside_error_queue(w), live_before);
        });
    }
    return failed;
}

bool make_context() {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    SSL_CTX_release(ctx);
    return ctx != nullptr;
}

TEST(SslAlloc, ContextConstructionFailsCleanly) {
    const int needed = allocations_of(make_context);
    ASSERT_GT(needed, 10);
    EXPECT_GT(fail_each(needed, make_context), 5);
}

TEST(SslAlloc, ConnectionConstructionFailsCleanly) {
    // The context is made before the failures start.
    auto make = [] {
        SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_server_method());
        return ctx;
    };
    AllocWatch count;
    int needed = 0;
    tamzel_test::in_watched_opener(count, [&] {
        SSL_CTX* ctx = make();
        ASSERT_NE(ctx, nullptr);
        SSL_release(SSL_new(ctx));
        ERR_empty_queue();
        const int before = count.calls;
        SSL* s = SSL_new(ctx);
        needed = count.calls - before;
        ASSERT_NE(s, nullptr);
        SSL_release(s);
        SSL_CTX_release(ctx);
        ERR_empty_queue();
    });
    ASSERT_GT(needed, 3);
    int failed = 0;
    for (int i = 1; i <= needed; i++) {
        SCOPED_TRACE(i);
        AllocWatch w;
        tamzel_test::in_watched_opener(w, [&] {
            SSL_CTX* ctx = make();
            ASSERT_NE(ctx, nullptr);
            SSL_release(SSL_new(ctx));
            ERR_empty_queue();
            const size_t live_before = tamzel_test::live_outside_error_queue(w);
            w.fail_at = w.calls + i;
            SSL* s = SSL_new(ctx);
            w.fail_at = 0;
            if (s == nullptr) {
                ++failed;
                EXPECT_EQ(ctx->references, 1);  // both references given back
            }
            SSL_release(s);
            ERR_empty_queue();
            EXPECT_EQ(tamzel_test::live_outside_error_queue(w), live_before);
            SSL_CTX_release(ctx);
        });
    }
    EXPECT_GT(failed, 3);
}

}  // namespace
