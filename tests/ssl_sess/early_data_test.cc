// Early data on the session side: stateful tickets found in the cache, one
// use of a session with anti-replay on (a replay is refused), and the
// ticket age window for accepting early data.
#include "ssl_sess/sess_fixture.h"

namespace {

using sess_test::Bytes;
using sess_test::make_session;
using sess_test::Tls;

TEST(EarlyData, StatefulTicketAndReplay) {
    Tls t(tls13_method());
    t.s->max_early_data = 16384;
    const Bytes id(32, 0xE1);
    SSL_SESSION* ss = make_session(id, 1000, 300, TLS1_3_VERSION);
    SSL_CTX_cache_session(t.ctx, ss);

    SSL_SESSION* found = nullptr;
    EXPECT_EQ(tls_find_stateful_ticket(t.s, id.data(), id.size(), &found), TICKET_SUCCESS);
    ASSERT_EQ(found, ss);
    EXPECT_EQ(t.s->ext.ticket_expected, 1);
    EXPECT_EQ(tls_claim_early_data_session(t.s, found), 1);  // first use
    SSL_SESSION_release(found);
    // The replayed ClientHello finds nothing, and could not claim it.
    EXPECT_EQ(tls_find_stateful_ticket(t.s, id.data(), id.size(), &found), TICKET_NO_DECRYPT);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(tls_claim_early_data_session(t.s, ss), 0);
    EXPECT_EQ(ss->not_resumable, 1);

    const Bytes shorter(31, 0xE1);
    EXPECT_EQ(tls_find_stateful_ticket(t.s, shorter.data(), shorter.size(), &found), TICKET_NO_DECRYPT);
    EXPECT_EQ(tls_find_stateful_ticket(t.s, nullptr, 0, &found), TICKET_EMPTY);

    // Without early data, or with anti-replay off, nothing is taken.
    SSL_CTX_cache_session(t.ctx, ss);
    t.s->options |= 0x01000000;
    EXPECT_EQ(tls_claim_early_data_session(t.s, ss), 1);
    t.s->options &= ~uint64_t{0x01000000};
    t.s->max_early_data = 0;
    EXPECT_EQ(tls_claim_early_data_session(t.s, ss), 1);
    EXPECT_EQ(SSL_CTX_session_count(t.ctx), 1u);
    SSL_SESSION_release(ss);
}

TEST(EarlyData, TicketAgeWindow) {
    SSL_SESSION* ss = make_session({1}, 1000, 600, TLS1_3_VERSION);
    ss->ticket_age_add = 0xFFFFF000u;  // the obfuscated age wraps
    auto obfuscated = [&](uint32_t client_ms) { return client_ms + ss->ticket_age_add; };
    struct Case {
        uint32_t now;
        uint32_t client_ms;
        int ok;
    } cases[] = {
        {1010, 10000, 1},   // exact
        {1010, 11000, 1},   // a second ahead (rounding)
        {1010, 11001, 0},
        {1010, 1000, 1},    // nine seconds behind
        {1010, 999, 0},
        {1000, 0, 1},       // fresh ticket
        {1600, 600000, 1},  // at the end of the lifetime
        {1601, 601000, 0},  // past it
        {999, 0, 0},        // created in the future
    };
    for (const auto& c : cases)
        EXPECT_EQ(tls_ticket_age_acceptable(ss, obfuscated(c.client_ms), c.now), c.ok) << c.now << " " << c.client_ms;
    // A session created just before the 32-bit time wraps.
    SSL_SESSION* wrap = make_session({2}, 0xFFFFFFF0u, 600, TLS1_3_VERSION);
    EXPECT_EQ(tls_ticket_age_acceptable(wrap, 32000, 0x10), 1);  // 32 s old
    // An age whose milliseconds overflow 32 bits.
    SSL_SESSION* old = make_session({3}, 1, 300, TLS1_3_VERSION);
    old->timeout = 0xFFFFFFF0u;  // beyond what a 32-bit long can set
    ssl_session_update_expiry(old);
    EXPECT_EQ(tls_ticket_age_acceptable(old, 0, 5000000), 0);
    for (SSL_SESSION* s : {ss, wrap, old}) SSL_SESSION_release(s);
}

}  // namespace

namespace {

// The early-data limit: a client's from its session (or the external PSK
// it offers), a server's from its receive limit, lowered to the session's
// once early data was accepted; the overhead is an allowance on top.
TEST(EarlyData, Limits) {
    struct Case {
        const char* what;
        bool server;
        uint32_t session_max, psk_max, recv_max;
        bool accepted;
        size_t already, length, overhead;
        int ok;
        bool internal;  // the failure is an internal error, not the limit
    } cases[] = {
        {"client within", false, 100, 0, 0, false, 40, 60, 0, 1, false},
        {"client over", false, 100, 0, 0, false, 40, 61, 0, 0, false},
        {"client from the PSK", false, 0, 50, 0, false, 0, 50, 0, 1, false},
        {"client without a limit", false, 0, 0, 0, false, 0, 1, 0, 0, true},
        {"server not accepted", true, 10, 0, 200, false, 0, 200, 0, 1, false},
        {"server accepted: the smaller", true, 10, 0, 200, true, 0, 11, 0, 0, false},
        {"server accepted, allowance", true, 10, 0, 200, true, 0, 114, 104, 1, false},
        {"server limit 0", true, 10, 0, 0, false, 0, 0, 104, 0, false},
    };
    for (const auto& c : cases) {
        Tls t(tls13_method(), c.server);
        SSL_SESSION* ss = SSL_SESSION_new();
        ss->ext.max_early_data = c.session_max;
        t.s->session = ss;
        if (c.psk_max != 0) {
            t.s->psksession = SSL_SESSION_new();
            t.s->psksession->ext.max_early_data = c.psk_max;
        }
        t.s->recv_max_early_data = c.recv_max;
        t.s->ext.early_data = c.accepted ? EARLY_DATA_ACCEPTED : EARLY_DATA_REJECTED;
        t.s->early_data_count = static_cast<uint32_t>(c.already);
        EXPECT_EQ(early_data_count_ok(t.s, c.length, c.overhead, c.server ? 0 : 1), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(t.s->early_data_count, c.already + c.length) << c.what;
        } else {
            if (!c.internal) {
                EXPECT_EQ(sess_test::newest_reason(), static_cast<uint32_t>(SSL_R_TOO_MUCH_EARLY_DATA)) << c.what;
            }
            EXPECT_TRUE(varl_statem_failed(t.s)) << c.what;
        }
    }
}

}  // namespace
