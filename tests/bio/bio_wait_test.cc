// Waiting on BIOs and connecting with retries.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "bio_fixture.h"
#include "internal/err.h"
#include "internal/runtime.h"
#include "varnel/err.h"

namespace bio_test {
namespace {

time_t now() { return tamzel::rt::time(nullptr); }

// A kind that answers the descriptor and connect-step commands as scripted.
struct Script {
    long fd = -1;
    int steps = 0;           // connect steps run
    int succeed_at = 1 << 30;  // the step that connects
    int raise_reason = 0;    // recorded by each failing step
    bool retry = false;      // failing steps ask for a retry
    long nbio = -1;
    int resets = 0;
};

long script_ctrl(BIO* b, int cmd, long num, void*) {
    auto* s = static_cast<Script*>(BIO_get_impl_data(b));
    switch (cmd) {
    case BIO_CTRL_GET_FD:
        return s->fd;
    case BIO_CTRL_SET_NBIO:
        s->nbio = num;
        return 1;
    case BIO_CTRL_RESET:
        ++s->resets;
        return 1;
    case BIO_CTRL_DO_STATE_MACHINE:
        BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
        if (++s->steps >= s->succeed_at) return 1;
        if (s->raise_reason) varl_err_raise(ERR_LIB_BIO, s->raise_reason, "script", 1, "step");
        if (s->retry) BIO_add_flags(b, BIO_FLAGS_SHOULD_RETRY | BIO_FLAGS_IO_SPECIAL);
        return 0;
    default:
        return 0;
    }
}

struct Scripted {
    BIO_meth* m;
    BIO* b;
    explicit Scripted(Script* s) {
        m = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x72, "script");
        BIO_meth_put_ctrl(m, script_ctrl);
        b = BIO_create(m);
        BIO_set_impl_data(b, s);
    }
    ~Scripted() {
        BIO_release(b);
        BIO_meth_destroy(m);
    }
};

int newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

TEST(BioWait, DeadlinesAndNaps) {
    Script s;
    Scripted k(&s);
    ERR_empty_queue();
    EXPECT_EQ(BIO_wait(k.b, 0, 5000), 1);  // no limit: at once
    EXPECT_EQ(BIO_wait(k.b, now() - 5, 10), 0);
    EXPECT_EQ(newest_reason(), BIO_R_TRANSFER_TIMEOUT);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(BIO_wait(k.b, now() + 100, 20), 1);  // sleeps the nap, not the time left
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 15);
    EXPECT_LT(ms, 2000);
    s.fd = 300;  // not a socket number a set can hold: waits by sleeping
    EXPECT_EQ(BIO_wait(k.b, now() + 100, 1), 1);
    s.fd = 5;  // a socket whose deadline has passed: no select at all
    EXPECT_EQ(BIO_wait(k.b, now() - 1, 1), 0);
    EXPECT_EQ(BIO_socket_wait_ready(256, 1, now() + 10), -1);
    EXPECT_EQ(BIO_socket_wait_ready(3, 1, 0), 1);
    ERR_empty_queue();
}

TEST(BioConnectRetry, RetriesUntilTheStepConnects) {
    Script s;
    s.retry = true;
    s.succeed_at = 3;
    Scripted k(&s);
    ERR_empty_queue();
    EXPECT_EQ(BIO_do_connect_retry(k.b, 30, 1), 1);
    EXPECT_EQ(s.steps, 3);
    EXPECT_EQ(s.nbio, 1);  // non-blocking with a time-out
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST(BioConnectRetry, ConnectErrorsResetAndRetry) {
    Script s;
    s.raise_reason = BIO_R_CONNECT_ERROR;
    s.succeed_at = 4;
    Scripted k(&s);
    ERR_empty_queue();
    EXPECT_EQ(BIO_do_connect_retry(k.b, 0, 1), 1);  // no time limit
    EXPECT_EQ(s.resets, 3);
    EXPECT_EQ(s.nbio, 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // the retried attempts' errors are gone
}

TEST(BioConnectRetry, GivesUpWhenNotRetryable) {
    Script s;
    Scripted k(&s);
    ERR_empty_queue();
    EXPECT_EQ(BIO_do_connect_retry(k.b, 30, 1), -1);
    EXPECT_EQ(s.steps, 1);
    EXPECT_EQ(newest_reason(), BIO_R_CONNECT_ERROR);  // nothing else was recorded
    s.steps = 0;
    s.retry = true;
    ERR_empty_queue();
    EXPECT_EQ(BIO_do_connect_retry(k.b, -1, 1), -1);  // negative time-out: no retries
    EXPECT_EQ(s.steps, 1);
    EXPECT_EQ(BIO_do_connect_retry(nullptr, 1, 1), -1);
    ERR_empty_queue();
}

TEST(BioConnectRetry, TimesOut) {
    Script s;
    s.retry = true;
    Scripted k(&s);
    ERR_empty_queue();
    EXPECT_EQ(BIO_do_connect_retry(k.b, 1, 50), 0);
    EXPECT_GT(s.steps, 1);
    EXPECT_EQ(newest_reason(), BIO_R_CONNECT_TIMEOUT);
    ERR_empty_queue();
}

}  // namespace
}  // namespace bio_test
