// Context and connection construction under every failing allocation:
// NULL back, and no block left behind (ASan sees any double free).
#include <gtest/gtest.h>

#include "internal/ssl_impl.h"
#include "support/alloc_watch.h"
#include "varnel/err.h"

namespace {

using tamzel_test::AllocWatch;

// Runs `make(ctx)` in a fresh opener with allocation `fail_at` (from 1; 0
// none) failing, and checks that no block outlives it. `ctx` is made first when `with_context`. Returns
// whether the watched run succeeded and the allocations it took.
struct Outcome {
    bool made;
    int allocations;
};
template <class Make>
Outcome run_watched(bool with_context, int fail_at, Make make) {
    AllocWatch w;
    Outcome out{false, 0};
    tamzel_test::in_watched_opener(w, [&] {
        SSL_CTX* ctx = with_context ? SSL_CTX_create(TLS_any_version_server_method()) : nullptr;
        if (with_context) {
            ASSERT_NE(ctx, nullptr);
        }
        // First use fills the opener's tables and the error queue's
        // buffers: the same failure runs once before it is watched.
        w.fail_at = fail_at > 0 ? w.calls + fail_at : 0;
        make(ctx);
        w.fail_at = 0;
        ERR_empty_queue();
        const size_t live_before = tamzel_test::live_outside_error_queue(w);
        const int before = w.calls;
        w.fail_at = fail_at > 0 ? w.calls + fail_at : 0;
        out.made = make(ctx);
        w.fail_at = 0;
        out.allocations = w.calls - before;
        ERR_empty_queue();
        EXPECT_EQ(tamzel_test::live_outside_error_queue(w), live_before);
        if (with_context) {
            EXPECT_EQ(ctx->references, 1);  // every reference given back
        }
        SSL_CTX_release(ctx);
    });
    return out;
}

template <class Make>
void fail_each_allocation(bool with_context, int at_least, Make make) {
    const Outcome clean = run_watched(with_context, 0, make);
    ASSERT_TRUE(clean.made);
    ASSERT_GT(clean.allocations, at_least);
    int failed = 0;
    for (int i = 1; i <= clean.allocations; i++) {
        SCOPED_TRACE(i);
        if (!run_watched(with_context, i, make).made) ++failed;
    }
    EXPECT_GT(failed, at_least / 2);
}

TEST(SslAlloc, ContextConstructionFailsCleanly) {
    fail_each_allocation(false, 10, [](SSL_CTX*) {
        SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
        SSL_CTX_release(ctx);
        return ctx != nullptr;
    });
}

TEST(SslAlloc, ConnectionConstructionFailsCleanly) {
    // The context's certificate set is lent, not copied: a connection
    // takes only a few blocks of its own.
    fail_each_allocation(true, 2, [](SSL_CTX* ctx) {
        SSL* s = SSL_new(ctx);
        SSL_release(s);
        return s != nullptr;
    });
}

}  // namespace
