// The ordered queue, the retransmission timer (back-off, the callback, the
// 15 ms rounding, timeout counting, the MTU fallback, the limit of 12
// timeouts) on a fake clock, and the MTU controls.
#include <gtest/gtest.h>

#include "dtls/dtls_fixture.h"

namespace dtls_test {
namespace {

unsigned char prio(uint8_t v) { return v; }

// Adds 5, 2, 9 and 2 again: the queue ends up as 2, 5, 9 and the second 2 is turned away.
TEST(Queue, KeepsAscendingOrderAndRefusesEqualPriorities) {
    pqueue* q = pqueue_new();
    ASSERT_NE(q, nullptr);
    std::vector<pitem*> refused;
    for (uint8_t v : {5, 2, 9, 2}) {
        unsigned char p[8] = {0, 0, 0, 0, 0, 0, 0, prio(v)};
        pitem* it = pitem_new(p, nullptr);
        // A null return means the queue did not take the item. It still belongs to the caller and
        // has to be released here, or it would leak.
        if (pqueue_add(q, it) == nullptr) refused.push_back(it);
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->priority[7], 2);
    pitem_release(refused[0]);
    EXPECT_EQ(pqueue_count(q), 3u);
    const unsigned char nine[8] = {0, 0, 0, 0, 0, 0, 0, 9};
    ASSERT_NE(pqueue_lookup(q, nine), nullptr);  // the last item is looked at too
    std::vector<int> order;
    piterator iter = pqueue_begin(q);
    // Stepping only visits the items; they stay queued, which is why the next loop still has to
    // take them out.
    for (pitem* it; (it = pqueue_step(&iter)) != nullptr;) order.push_back(it->priority[7]);
    EXPECT_EQ(order, (std::vector<int>{2, 5, 9}));
    // Taking an item out makes the caller its owner, so each is released before the queue itself.
    for (pitem* it; (it = pqueue_take_first(q)) != nullptr;) pitem_release(it);
    pqueue_release(q);
}

TEST(Queue, ComparesAllEightBytesBigEndian) {
    pqueue* q = pqueue_new();
    // hi has a 1 in its first byte, lo has FF in its last two. Read big-endian, lo is the smaller
    // and comes first; comparing only the low bytes, or in the opposite order, would put hi in
    // front.
    unsigned char hi[8] = {1, 0, 0, 0, 0, 0, 0, 0}, lo[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    pqueue_add(q, pitem_new(hi, nullptr));
    pqueue_add(q, pitem_new(lo, nullptr));
    EXPECT_EQ(pqueue_first(q)->priority[7], 0xFF);
    for (pitem* it; (it = pqueue_take_first(q)) != nullptr;) pitem_release(it);
    pqueue_release(q);
}

// The tests drive the timer through the global clock g_now_us, which keeps its value from test to
// test, so each sets it before arming.
struct Timer : ::testing::Test {
    Wire a, b;
    Peer p{dtls12_method(), &a, &b};
    DTLS_CONNECTION_STATE* d() const { return p.s->d1; }
    // Moves the clock to the deadline and handles the timeout.
    int expire() {
        // Jumps exactly to the deadline, so the timer is due with no time left over. The result is
        // 1 for a handled timeout and -1 when the limit is passed.
        g_now_us = as_us(d()->next_timeout);
        return dtls1_on_timeout(p.s);
    }
    static uint64_t as_us(const tamzel::rt::timeval& t) {
        // The seconds are widened before the multiplication, so the product is computed in 64
        // bits.
        return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_usec);
    }
};

TEST_F(Timer, BacksOffFromOneSecondDoublingUpToSixty) {
    g_now_us = 5000000;
    dtls1_arm_timer(p.s);
    EXPECT_EQ(as_us(d()->next_timeout), 6000000u);
    std::vector<unsigned> durations;
    // Each expiry doubles the duration: after 32 s the next would be 64, which the cap turns into
    // 60, and it stays there.
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(expire(), 1);
        durations.push_back(d()->timeout_duration_us / 1000000);
    }
    EXPECT_EQ(durations, (std::vector<unsigned>{2, 4, 8, 16, 32, 60, 60, 60}));
    // Each deadline is the new duration from the moment of expiry.
    const uint64_t before = g_now_us;
    ASSERT_EQ(expire(), 1);
    EXPECT_EQ(as_us(d()->next_timeout) - g_now_us, 60000000u);
    EXPECT_GT(g_now_us, before);
}

TEST_F(Timer, NotExpiredDoesNothing) {
    g_now_us = 1000000;
    dtls1_arm_timer(p.s);
    // Half of the one-second timeout has passed, so the call must neither count a timeout nor
    // double the duration.
    g_now_us += 500000;
    EXPECT_EQ(dtls1_on_timeout(p.s), 0);
    EXPECT_EQ(d()->timeout_num, 0u);
    EXPECT_EQ(d()->timeout_duration_us, 1000000u);
}

// The callback is a plain function without user data, so it records its arguments in a global that
// the test clears first.
std::vector<unsigned> g_cb_seen;
unsigned int fixed_answer(SSL*, unsigned int previous) {
    g_cb_seen.push_back(previous);
    return 100000000;  // 100 s: above the built-in cap, taken unchanged
}

TEST_F(Timer, CallbackAnswerIsTakenUnchanged) {
    g_cb_seen.clear();
    DTLS_set_timeout_callback(p.s, fixed_answer);
    g_now_us = 1000000;
    dtls1_arm_timer(p.s);
    EXPECT_EQ(d()->timeout_duration_us, 100000000u);
    ASSERT_EQ(expire(), 1);
    EXPECT_EQ(d()->timeout_duration_us, 100000000u);
    // Arming asks the callback with 0, as there is no earlier duration; the expiry then passes in
    // the previous answer.
    EXPECT_EQ(g_cb_seen, (std::vector<unsigned>{0, 100000000}));
}

TEST_F(Timer, TimeLeftRoundsBelowFifteenMillisecondsToZero) {
    struct Case {
        uint64_t start, now;  // armed at start (1 s), asked at now
        int32_t sec, usec;
        int expired;
    };
    // With 14999 microseconds left the timer counts as expired, with 15000 the full value is
    // returned, and past the deadline the rest is 0 and not negative. In the last case the
    // deadline is 20.2 s and the time 18.7 s, so the microseconds 200000 - 700000 need a second
    // borrowed: 1 s and 500000.
    const Case cases[] = {
        {10000000, 10000000 + 1000000 - 14999, 0, 0, 1},
        {10000000, 10000000 + 1000000 - 15000, 0, 15000, 0},
        {10000000, 10000000 + 1000000, 0, 0, 1},
        {10000000, 10000000 + 5000000, 0, 0, 1},
        // A deadline at x.200000 asked at (x-2).700000: 1.5 s left.
        {20200000 - 1000000, 18700000, 1, 500000, 0},
    };
    for (const Case& c : cases) {
        dtls1_disarm_timer(p.s);
        g_now_us = c.start;
        dtls1_arm_timer(p.s);
        g_now_us = c.now;
        // Values that no case expects, so a result that was not written shows up.
        tamzel::rt::timeval left{-1, -1};
        ASSERT_NE(dtls1_time_left(p.s, &left), nullptr);
        EXPECT_EQ(left.tv_sec, c.sec) << c.now;
        EXPECT_EQ(left.tv_usec, c.usec) << c.now;
        // The expiry test uses the same rounding as the time left, so a caller told to wait 0
        // finds the timer due.
        EXPECT_EQ(dtls1_timer_expired(p.s), c.expired) << c.now;
        tamzel::rt::timeval via_ctrl{-1, -1};
        EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_GET_TIMEOUT, 0, &via_ctrl), 1);
        EXPECT_EQ(via_ctrl.tv_usec, c.usec);
    }
    dtls1_disarm_timer(p.s);
    tamzel::rt::timeval none{};
    // A null result means that no timer runs, which differs from a running one with zero time
    // left.
    EXPECT_EQ(dtls1_time_left(p.s, &none), nullptr);
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_GET_TIMEOUT, 0, &none), 0);
    EXPECT_EQ(dtls1_timer_expired(p.s), 0);
}

TEST_F(Timer, TheBioIsToldAWallClockDeadlineAndItsClearing) {
    g_now_us = 1000000;
    dtls1_arm_timer(p.s);
    tamzel::rt::timeval wall{0, 0};
    tamzel::rt::gettimeofday(&wall, nullptr);
    // The fake clock stands at 1 s, so a deadline near the real time proves that the BIO got a
    // converted one.
    const int64_t told = p.end.deadline.tv_sec;
    EXPECT_GE(told, wall.tv_sec);
    // One second is the timeout itself, the other allows for a change of the full second around
    // the two readings.
    EXPECT_LE(told, wall.tv_sec + 2);
    dtls1_disarm_timer(p.s);
    // A zero deadline tells the BIO that there is none.
    EXPECT_EQ(p.end.deadline.tv_sec, 0);
    EXPECT_EQ(p.end.deadline.tv_usec, 0);
}

TEST_F(Timer, ThirteenthTimeoutFailsTheConnection) {
    g_now_us = 1000000;
    dtls1_arm_timer(p.s);
    // Twelve timeouts are still handled; the next one gives the error.
    for (int i = 1; i <= 12; i++) ASSERT_EQ(expire(), 1) << i;
    EXPECT_EQ(expire(), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_READ_TIMEOUT_EXPIRED));
    EXPECT_EQ(p.s->statem.flow, FLOW_ERROR);
    // Stopping the timer starts the count again.
    dtls1_disarm_timer(p.s);
    EXPECT_EQ(d()->timeout_num, 0u);
}

TEST_F(Timer, ThirdTimeoutFallsBackToTheBiosMtuUnlessQueriesAreOff) {
    // The order matters: the option is set in the second round and not cleared again, and both
    // rounds use the same connection.
    for (const bool no_query : {false, true}) {
        // Disarming also sets the timeout count back to 0, so the second round reaches its third
        // timeout at the same place.
        dtls1_disarm_timer(p.s);
        if (no_query) p.s->options |= SSL_OP_NO_QUERY_MTU;
        ASSERT_EQ(SSL_control(p.s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
        g_now_us = 1000000;
        dtls1_arm_timer(p.s);
        ASSERT_EQ(expire(), 1);
        ASSERT_EQ(expire(), 1);
        EXPECT_EQ(d()->mtu, 1000u);
        ASSERT_EQ(expire(), 1);
        // Two timeouts leave the MTU alone. The third takes the smaller value from the BIO, unless
        // queries are off and the application's 1000 has to stand.
        EXPECT_EQ(d()->mtu, no_query ? 1000u : 548u);
    }
}

TEST_F(Timer, HandleTimeoutControlRunsTheTimeout) {
    g_now_us = 1000000;
    dtls1_arm_timer(p.s);
    // Not yet due, so 0; one second later the same call handles the timeout and gives 1.
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_HANDLE_TIMEOUT, 0, nullptr), 0);
    g_now_us += 1000000;
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_HANDLE_TIMEOUT, 0, nullptr), 1);
    EXPECT_EQ(d()->timeout_num, 1u);
}

TEST_F(Timer, MtuControlsRefuseTooSmallValues) {
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_SET_MTU, 207, nullptr), 0);
    // A refused value leaves the MTU as it was.
    EXPECT_EQ(d()->mtu, 0u);
    // Success returns the new MTU itself here, while the link MTU control below returns 1.
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_SET_MTU, 208, nullptr), 208);
    EXPECT_EQ(d()->mtu, 208u);
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_SET_LINK_MTU, 255, nullptr), 0);
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_SET_LINK_MTU, 256, nullptr), 1);
    EXPECT_EQ(SSL_control(p.s, DTLS_CTRL_GET_LINK_MIN_MTU, 0, nullptr), 256);
    // The link MTU becomes the MTU less the BIO's overhead when next needed.
    ASSERT_EQ(dtls1_ensure_mtu(p.s), 1);
    EXPECT_EQ(d()->mtu, 256u - 28u);
    // The link MTU is used up by the conversion, so a later call does not apply it a second time.
    EXPECT_EQ(d()->link_mtu, 0u);
}

TEST_F(Timer, EnsureMtuQueriesTheBioAndNeverGoesBelowTheMinimum) {
    p.end.query_mtu = 1400;
    ASSERT_EQ(dtls1_ensure_mtu(p.s), 1);
    EXPECT_EQ(d()->mtu, 1400u);
    // A zero MTU makes the next call ask the BIO again.
    d()->mtu = 0;
    p.end.query_mtu = 100;
    ASSERT_EQ(dtls1_ensure_mtu(p.s), 1);
    EXPECT_EQ(d()->mtu, dtls1_min_mtu_size(p.s));
    // 100 is below the minimum, so the MTU is raised to 256 - 28 = 228 and the BIO is told this
    // value too.
    EXPECT_EQ(p.end.last_set_mtu, 228);
    // Without queries the application must have set a usable MTU.
    d()->mtu = 0;
    p.s->options |= SSL_OP_NO_QUERY_MTU;
    // The MTU is 0 and may not be queried, so there is nothing usable and the call fails.
    EXPECT_EQ(dtls1_ensure_mtu(p.s), 0);
}

TEST_F(Timer, ResetKeepsTheMtuOnlyWithoutQueries) {
    ASSERT_EQ(SSL_control(p.s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
    ASSERT_EQ(SSL_clear(p.s), 1);
    // With queries allowed a cleared connection forgets the MTU, since it can ask for it again.
    EXPECT_EQ(d()->mtu, 0u);
    p.s->options |= SSL_OP_NO_QUERY_MTU;
    ASSERT_EQ(SSL_control(p.s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
    ASSERT_EQ(SSL_clear(p.s), 1);
    EXPECT_EQ(d()->mtu, 1000u);
    // The back-off starts again from one second as well.
    EXPECT_EQ(d()->timeout_duration_us, 1000000u);
}

}  // namespace
}  // namespace dtls_test

namespace dtls_test {
namespace {

TEST(PayloadMtu, SubtractsHeaderAndSuiteOverhead) {
    Wire a, b;
    Peer p(dtls12_method(), &a, &b);
    EXPECT_EQ(DTLS_get_payload_mtu(p.s), 0u);  // no session
    SSL_SESSION session{};
    struct Case {
        unsigned char code[2];
        size_t mtu, payload;
        bool etm;
    };
    // GCM loses 8 bytes of explicit nonce and 16 of tag: 1000-13-24 = 963; at 37 nothing is left.
    // For the CBC suite 1000-13-16 = 971 rounds down to 960, less 20 and 1 is 939. With
    // encrypt-then-MAC the MAC goes first: 971-20 = 951 rounds down to 944, less 1 is 943.
    const Case cases[] = {
        {{0xC0, 0x2B}, 1000, 1000 - 13 - 24, false},  // ECDHE-ECDSA-AES128-GCM-SHA256
        {{0xCC, 0xA8}, 1000, 1000 - 13 - 16, false},  // ECDHE-RSA-CHACHA20-POLY1305
        {{0xC0, 0x2B}, 37, 0, false},                 // no room beside header and overhead
        // ECDHE-RSA-AES128-SHA: IV outside, blocks of 16, then MAC and pad byte.
        {{0xC0, 0x13}, 1000, 960 - 20 - 1, false},
        // Encrypt-then-MAC moves the MAC outside the blocks.
        {{0xC0, 0x13}, 1000, 944 - 1, true},
    };
    for (const Case& c : cases) {
        session.cipher = p.s->method->cipher_from_code(c.code);
        ASSERT_NE(session.cipher, nullptr);
        p.s->session = &session;
        p.s->d1->mtu = c.mtu;
        // The flag belongs to the connection that all cases share, so each case sets or clears it
        // explicitly.
        if (c.etm)
            p.s->s3.flags |= TLS1_FLAGS_ENCRYPT_THEN_MAC_READ;
        else
            p.s->s3.flags &= ~TLS1_FLAGS_ENCRYPT_THEN_MAC_READ;
        EXPECT_EQ(DTLS_get_payload_mtu(p.s), c.payload) << c.mtu;
        // The session is on the stack and is destroyed before the Peer, which must not be left
        // pointing at it.
        p.s->session = nullptr;
    }
}

}  // namespace
}  // namespace dtls_test
