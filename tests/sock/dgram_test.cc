// The "datagram socket" kind on loopback.
#include "sock_fixture.h"

namespace sock_test {
namespace {

// Sends datagrams between two bound loopback sockets and checks how the datagram BIO keeps its
// peer, its time-outs and its connected mode. A read stores the sender as the peer, and an
// unconnected write goes to the stored peer, so the order of reads and writes decides where a
// reply lands. Ends supplies the pair of sockets, and peer_of copies out the stored address. Tv is
// the 8-byte record of seconds and microseconds that the time-out controls read and fill; a
// deadline uses the same record but holds an absolute time.
struct Tv {
    int32_t sec, usec;
};

const sockaddr* sa(const BIO_ADDR& a) { return BIO_ADDR_as_sockaddr(&a); }

// Two bound UDP sockets, each in a datagram BIO that owns it.
struct Ends {
    // Members initialise in declaration order: the sockets must exist before they are wrapped or
    // asked for their names. BIO_CLOSE hands them to the BIOs, so releasing those also closes the
    // sockets.
    int rx = udp_socket(), tx = udp_socket();
    BIO* r = BIO_wrap_datagram(rx, BIO_CLOSE);
    BIO* t = BIO_wrap_datagram(tx, BIO_CLOSE);
    BIO_ADDR rx_addr = name_of(rx), tx_addr = name_of(tx);
    ~Ends() {
        BIO_release(r);
        BIO_release(t);
    }
};

BIO_ADDR peer_of(BIO* b) {
    BIO_ADDR p;
    // The 0xAA fill makes a byte that the control fails to write visible to the caller's
    // comparisons. A count of 0 asks for the whole 16-byte record.
    std::memset(&p, 0xAA, sizeof p);
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DGRAM_GET_PEER, 0, &p), 16);
    return p;
}

TEST_F(Sockets, DatagramReadRecordsTheSender) {
    run([&] {
        Ends e;
        ASSERT_GE(e.tx, 0);
        EXPECT_EQ(BIO_get_type_code(e.r), BIO_TYPE_DGRAM);
        EXPECT_EQ(BIO_ctrl(e.t, BIO_CTRL_DGRAM_SET_PEER, 0, const_cast<sockaddr*>(sa(e.rx_addr))), 1);
        EXPECT_EQ(BIO_write_bytes(e.t, "datagram", 8), 8);
        EXPECT_EQ(calls("sendto"), 1);
        ASSERT_TRUE(readable(e.rx, 5));
        char buf[16] = {};
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 8);
        EXPECT_STREQ(buf, "datagram");
        BIO_ADDR p = peer_of(e.r);
        EXPECT_EQ(BIO_ADDR_get_family(&p), 2);
        EXPECT_EQ(std::memcmp(&p.family, &e.tx_addr.family, 15), 0);
        BIO_ADDR part;
        std::memset(&part, 0, sizeof part);
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_PEER, 4, &part),
                  4);  // only the first four bytes
        EXPECT_EQ(std::memcmp(&part, &p, 4), 0);
        EXPECT_EQ(part.address[0], 0);
        // A negative count copies the whole record, never more.
        unsigned char big[32];
        std::memset(big, 0xAA, sizeof big);
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_PEER, -1, big), 16);
        EXPECT_EQ(std::memcmp(big, &p, 16), 0);
        EXPECT_EQ(big[16], 0xAA);

        // A reply goes back to whoever sent last.
        EXPECT_EQ(BIO_puts(e.r, "reply"), 5);
        ASSERT_TRUE(readable(e.tx, 5));
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(BIO_read_bytes(e.t, buf, sizeof buf), 5);
        EXPECT_STREQ(buf, "reply");

        // A third socket sends: the peer follows it.
        int other = udp_socket();
        BIO_ADDR other_addr = name_of(other);
        EXPECT_EQ(rt::sendto(other, "x", 1, 0, tamzel::sock::bsd(&e.rx_addr), 16), 1);
        ASSERT_TRUE(readable(e.rx, 5));
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 1);
        p = peer_of(e.r);
        EXPECT_EQ(port_of(p), port_of(other_addr));
        BIO_socket_close(other);
    });
}

TEST_F(Sockets, DatagramPeekLeavesTheDatagramQueued) {
    run([&] {
        Ends e;
        BIO_ctrl(e.t, BIO_CTRL_DGRAM_SET_PEER, 0, const_cast<sockaddr*>(sa(e.rx_addr)));
        BIO_write_bytes(e.t, "first", 5);
        BIO_write_bytes(e.t, "second", 6);
        ASSERT_TRUE(readable(e.rx, 5));
        BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_PEEK_MODE, 1, nullptr);
        char buf[16] = {};
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 5);
        // One read takes at most one datagram, so 16 bytes of room still yield 5 and not 11. This
        // repeat and the first read after peek mode ends find the same datagram; only the latter
        // removes it.
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 5);
        EXPECT_EQ(std::string(buf, 5), "first");
        BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_PEEK_MODE, 0, nullptr);
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 5);
        EXPECT_EQ(std::string(buf, 5), "first");
        ASSERT_TRUE(readable(e.rx, 5));
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 6);
        EXPECT_EQ(std::string(buf, 6), "second");
    });
}

TEST_F(Sockets, DatagramTimeOutSetsRetryAndTheTimerAnswersOnce) {
    run([&] {
        Ends e;
        Tv tv{0, 100000};
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &tv), 1);
        // Starts at -1 to show that both fields are really written; the result 8 is the number of
        // bytes filled in. The time read back is compared with 50000 and not 100000 because the
        // system may round it.
        Tv back{-1, -1};
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back), 8);
        EXPECT_EQ(back.sec, 0);
        EXPECT_GT(back.usec, 50000);
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, nullptr), 0);
        char buf[4];
        // Nothing was sent, so the read waits out the 100 ms and fails as retryable. The expiry
        // mark this leaves is cleared by the first query, which is why the second gives 0.
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), -1);
        EXPECT_EQ(BIO_check_flags(e.r, BIO_FLAGS_RETRY_MASK), BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, nullptr), 1);
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, nullptr), 0);

        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_SEND_TIMEOUT, 0, &tv), 1);
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_SEND_TIMEOUT, 0, &back), 8);
        EXPECT_GT(back.usec, 50000);

        // Without a socket the options fail and say so in the result.
        BIO* none = BIO_wrap_datagram(-1, BIO_NOCLOSE);
        EXPECT_EQ(BIO_ctrl(none, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &tv), -1);
        EXPECT_EQ(BIO_ctrl(none, BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back), -1);
        BIO_release(none);
    });
}

TEST_F(Sockets, DatagramDeadlineShortensOneReadAndIsRestored) {
    run([&] {
        Ends e;
        Tv five{5, 0};
        BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &five);
        struct Case {
            const char* what;
            int32_t ahead_ms;  // deadline relative to now; negative: passed
            int32_t at_least_ms, below_ms;
        } cases[] = {
            {"already passed", -1000000, 0, 1000},
            {"in 150 ms", 150, 100, 3000},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            rt::timeval now{};
            ASSERT_EQ(rt::gettimeofday(&now, nullptr), 0);
            // The deadline is a time of day, not a span. With a clock of 10 s and 900000 us, 150
            // ms ahead gives 11050000 us, split into 11 s and 50000 us.
            int64_t us = int64_t(now.tv_sec) * 1000000 + now.tv_usec + int64_t(c.ahead_ms) * 1000;
            Tv deadline{static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
            if (c.ahead_ms < 0) deadline = {1, 0};
            EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &deadline), 1);
            auto t0 = std::chrono::steady_clock::now();
            char buf[4];
            EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), -1);
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            // The lower bound leaves 50 ms for coarse timers; the upper one lies below the
            // socket's own 5 s, which proves that the deadline ended the wait.
            EXPECT_GE(ms.count(), c.at_least_ms);
            EXPECT_LT(ms.count(), c.below_ms);
            EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP, 0, nullptr), 1);
            Tv back{};
            EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back), 8);
            EXPECT_EQ(back.sec, 5);  // the socket's own time-out is back
        }
        Tv zero{0, 0};
        BIO_ctrl(e.r, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &zero);
        long set_before = calls("setsockopt");
        BIO_ctrl(e.t, BIO_CTRL_DGRAM_SET_PEER, 0, const_cast<sockaddr*>(sa(e.rx_addr)));
        BIO_write_bytes(e.t, "z", 1);
        ASSERT_TRUE(readable(e.rx, 5));
        char buf[4];
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 1);
        EXPECT_EQ(calls("setsockopt"),
                  set_before);  // no deadline: the option is left alone
    });
}

TEST_F(Sockets, DatagramConnectedWritesIgnoreTheStoredPeer) {
    run([&] {
        Ends e;
        ASSERT_EQ(rt::connect(e.tx, tamzel::sock::bsd(&e.rx_addr), 16), 0);
        EXPECT_EQ(BIO_ctrl(e.t, BIO_CTRL_DGRAM_SET_CONNECTED, 0, const_cast<sockaddr*>(sa(e.rx_addr))), 1);
        // Flipping the lowest bit always gives a different port, for example 5000 to 5001 and 5001
        // to 5000, so a write that used the stored peer would not reach rx.
        BIO_ADDR elsewhere = loopback(static_cast<uint16_t>(port_of(e.rx_addr) ^ 1));
        BIO_ctrl(e.t, BIO_CTRL_DGRAM_SET_PEER, 0, const_cast<sockaddr*>(sa(elsewhere)));
        long sendto_before = calls("sendto");
        EXPECT_EQ(BIO_write_bytes(e.t, "conn", 4), 4);
        EXPECT_EQ(calls("sendto"), sendto_before);
        EXPECT_EQ(calls("send"), 1);
        ASSERT_TRUE(readable(e.rx, 5));
        char buf[8] = {};
        EXPECT_EQ(BIO_read_bytes(e.r, buf, sizeof buf), 4);
        EXPECT_STREQ(buf, "conn");

        // Disconnecting clears the peer to zeros; writes then go to that.
        EXPECT_EQ(BIO_ctrl(e.t, BIO_CTRL_DGRAM_SET_CONNECTED, 0, nullptr), 1);
        BIO_ADDR p = peer_of(e.t);
        const unsigned char zeros[16] = {};
        EXPECT_EQ(std::memcmp(&p, zeros, 16), 0);
        EXPECT_EQ(BIO_write_bytes(e.t, "lost", 4), -1);
        EXPECT_EQ(calls("sendto"), sendto_before + 1);
        EXPECT_EQ(BIO_check_flags(e.t, BIO_FLAGS_SHOULD_RETRY), 0);
    });
}

TEST_F(Sockets, DatagramFixedAnswers) {
    run([&] {
        Ends e;
        // The rows run in order on one BIO: setting the MTU to 1400 must come before the row that
        // reads 1400 back. BIO_CTRL_GET_CLOSE gives 1 because Ends wraps with BIO_CLOSE.
        struct Case {
            int cmd;
            long num;
            long result;
        } cases[] = {
            {BIO_CTRL_DGRAM_GET_FALLBACK_MTU, 0, 548},
            {BIO_CTRL_DGRAM_GET_MTU_OVERHEAD, 0, 28},
            {BIO_CTRL_DGRAM_MTU_DISCOVER, 0, -1},
            {BIO_CTRL_DGRAM_SET_DONT_FRAG, 1, -1},
            {BIO_CTRL_DGRAM_SET_MTU, 1400, 1400},
            {BIO_CTRL_DGRAM_GET_MTU, 0, 1400},
            {BIO_CTRL_DGRAM_MTU_EXCEEDED, 0, 0},
            {BIO_CTRL_FLUSH, 0, 1},
            {BIO_CTRL_GET_CLOSE, 0, 1},
            {BIO_CTRL_DGRAM_QUERY_MTU, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.cmd);
            EXPECT_EQ(BIO_ctrl(e.r, c.cmd, c.num, nullptr), c.result);
        }
        EXPECT_EQ(BIO_ctrl(e.r, BIO_CTRL_GET_FD, 0, nullptr), e.rx);
        char buf[1];
        // Nothing has been sent, so a real receive would wait; a zero-length read returns 0
        // without one and needs no buffer.
        EXPECT_EQ(BIO_read_bytes(e.r, nullptr, 0), 0);
        (void)buf;
    });
}

}  // namespace
}  // namespace sock_test
