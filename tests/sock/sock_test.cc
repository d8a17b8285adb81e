// Socket helpers and the "socket" and "file descriptor" kinds on loopback.
#include "sock_fixture.h"

namespace sock_test {
namespace {

TEST_F(Sockets, WaitReadyEdges) {
    run([&] {
        // Both out-of-range numbers, 256 and -1, are refused with -1. Number 3 is never opened
        // here, yet it passes because a deadline of 0 answers 1 without looking at the socket.
        EXPECT_EQ(BIO_socket_wait_ready(256, 1, 0), -1);
        EXPECT_EQ(BIO_socket_wait_ready(-1, 1, 0), -1);
        EXPECT_EQ(BIO_socket_wait_ready(3, 1, 0), 1);
        EXPECT_EQ(BIO_socket_wait_ready(3, 1, 1), 0);  // 1970 is past
        EXPECT_EQ(calls("WaitSelect"), 0);

        uint16_t port = 0;
        int l = listener(&port);
        ASSERT_GE(l, 0);
        // The deadline is an absolute time in seconds, not a length of time, so it has to be built
        // from the current time. One second ahead keeps the case that must run out short.
        uint32_t soon = rt::time(nullptr) + 1;
        EXPECT_EQ(BIO_socket_wait_ready(l, 1, soon), 0);  // nothing to accept
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        ASSERT_EQ(BIO_connect(c, &a, 0), 1);
        // The connection waits in the listener's queue without an accept, which is enough to make
        // the listener readable. That is why one thread can play both sides here.
        EXPECT_EQ(BIO_socket_wait_ready(l, 1, rt::time(nullptr) + 5), 1);
        EXPECT_EQ(BIO_socket_wait_ready(c, 0, rt::time(nullptr) + 5), 1);
        // Just the three waits with a deadline still ahead reached WaitSelect, once each. The four
        // calls at the top were settled from their arguments alone.
        EXPECT_EQ(calls("WaitSelect"), 3);
        BIO_socket_close(c);
        BIO_socket_close(l);
    });
}

TEST_F(Sockets, ConnectBlockingAndRefused) {
    run([&] {
        uint16_t port = 0;
        int l = listener(&port);
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        EXPECT_EQ(BIO_connect(c, &a, BIO_SOCK_KEEPALIVE | BIO_SOCK_NODELAY), 1);
        BIO_socket_close(c);

        c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR closed = loopback(closed_port());
        EXPECT_EQ(BIO_connect(c, &closed, 0), 0);
        EXPECT_EQ(err_, amiga::BSD_ECONNREFUSED);
        // The failed connect has already delivered the refusal through its return value and error
        // number, so nothing is left pending on the socket. A non-blocking connect differs: there
        // the refusal has to be fetched afterwards.
        EXPECT_EQ(BIO_socket_pending_error(c), 0);
        BIO_socket_close(c);
        BIO_socket_close(l);
        // Connect, bind and listen report failure as 0. Accept must use -1, because its success
        // value is a socket number and 0 could be one. Closing -1 also reports 0.
        EXPECT_EQ(BIO_connect(-1, &a, 0), 0);
        EXPECT_EQ(BIO_bind(-1, &a, 0), 0);
        EXPECT_EQ(BIO_listen(-1, &a, 0), 0);
        EXPECT_EQ(BIO_accept_ex(-1, nullptr, 0), -1);
        EXPECT_EQ(BIO_socket_close(-1), 0);
    });
}

TEST_F(Sockets, NonBlockingConnectCompletesLater) {
    run([&] {
        uint16_t port = 0;
        int l = listener(&port);
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        // Loopback may finish the connect within the call or leave it in progress, and both
        // outcomes are accepted. The error number means something only when the result is 0.
        int r = BIO_connect(c, &a, BIO_SOCK_NONBLOCK);
        if (r == 0) {
            EXPECT_EQ(err_, amiga::BSD_EINPROGRESS);
            // The -1 is the result being judged, and the answer depends on the error number the
            // connect left behind. The check therefore comes before the wait, which makes further
            // socket calls.
            EXPECT_EQ(BIO_socket_retryable(-1), 1);
            // Asking for writability (second argument 0) is how the end of a connect is noticed.
            // Writable means finished, not successful, so the pending error is read next to tell
            // the two apart.
            EXPECT_EQ(BIO_socket_wait_ready(c, 0, rt::time(nullptr) + 5), 1);
        }
        EXPECT_EQ(BIO_socket_pending_error(c), 0);
        BIO_socket_close(c);

        // A refused non-blocking connect shows its error through the option.
        c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR closed = loopback(closed_port());
        // The refusal can arrive at two moments. If the connect is still in progress, it shows up
        // as the pending error after the wait; otherwise the connect call has reported it
        // directly.
        if (BIO_connect(c, &closed, BIO_SOCK_NONBLOCK) == 0 && err_ == amiga::BSD_EINPROGRESS) {
            EXPECT_EQ(BIO_socket_wait_ready(c, 0, rt::time(nullptr) + 5), 1);
            EXPECT_EQ(BIO_socket_pending_error(c), amiga::BSD_ECONNREFUSED);
        } else {
            EXPECT_EQ(err_, amiga::BSD_ECONNREFUSED);
        }
        BIO_socket_close(c);
        BIO_socket_close(l);
    });
}

TEST_F(Sockets, ListenOnADatagramSocketOnlyBinds) {
    run([&] {
        int s = BIO_socket(2, 2, 17, 0);
        BIO_ADDR a = loopback(0);
        // BIO_listen does the binding itself, then goes on to listen for stream sockets. The call
        // counts prove it: one bind, no listen.
        EXPECT_EQ(BIO_listen(s, &a, BIO_SOCK_REUSEADDR), 1);
        EXPECT_EQ(calls("listen"), 0);
        EXPECT_EQ(calls("bind"), 1);
        // Binding to port 0 lets the system pick a free port, so a nonzero port in the socket's
        // name shows the bind took effect.
        EXPECT_NE(port_of(name_of(s)), 0);
        BIO_socket_close(s);
    });
}

TEST_F(Sockets, AcceptExKeepsTheAcceptedSocketBlockingUnlessAsked) {
    run([&] {
        uint16_t port = 0;
        // The listener is non-blocking so that an accept with nothing queued fails at once instead
        // of hanging the test. It also sets up the mode 0 pass below: the accepted socket must
        // come out blocking although its listener is not.
        int l = listener(&port, BIO_SOCK_NONBLOCK);
        EXPECT_EQ(BIO_accept_ex(l, nullptr, 0), -1);  // nothing pending
        EXPECT_EQ(err_, amiga::BSD_EWOULDBLOCK);
        for (int mode : {0, BIO_SOCK_NONBLOCK}) {
            SCOPED_TRACE(mode);
            int c = BIO_socket(2, 1, 6, 0);
            BIO_ADDR a = loopback(port);
            ASSERT_EQ(BIO_connect(c, &a, 0), 1);
            // The listener does not block, so an accept made before the connection is queued would
            // fail. Waiting up to five seconds for readability removes that race.
            ASSERT_TRUE(readable(l, 5));
            BIO_ADDR peer;
            BIO_ADDR_reset(&peer);
            int s = BIO_accept_ex(l, &peer, mode);
            ASSERT_GE(s, 0);
            BIO_ADDR cn = name_of(c);
            EXPECT_EQ(std::memcmp(&peer.family, &cn.family, 7),
                      0);  // family, port, address
            // A short receive time-out tells blocking from non-blocking.
            rt::timeval tv{0, 100000};
            // With no data sent, both kinds of socket end in the same -1 and EWOULDBLOCK, so the
            // elapsed time alone separates them. The limit is 100000 microseconds: a blocking
            // receive takes about 100 ms, a non-blocking one returns at once, and 50 ms lies
            // between.
            ASSERT_EQ(rt::setsockopt(s, 0xFFFF, 0x1006, &tv, sizeof tv), 0);
            auto t0 = std::chrono::steady_clock::now();
            char ch;
            EXPECT_EQ(rt::recv(s, &ch, 1, 0), -1);
            EXPECT_EQ(err_, amiga::BSD_EWOULDBLOCK);
            auto waited = std::chrono::steady_clock::now() - t0;
            if (mode == 0)
                EXPECT_GE(waited, std::chrono::milliseconds(50));
            else
                EXPECT_LT(waited, std::chrono::milliseconds(50));
            BIO_socket_close(s);
            BIO_socket_close(c);
        }
        BIO_socket_close(l);
    });
}

TEST_F(Sockets, AcceptGivesThePeerTextOrMinusTwo) {
    run([&] {
        uint16_t port = 0;
        int l = listener(&port, BIO_SOCK_NONBLOCK);
        char* text = nullptr;
        // -2 means nothing is pending and the call may be repeated; a real failure, such as the
        // closed listener at the end, gives -1.
        EXPECT_EQ(BIO_accept(l, &text), -2);
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        ASSERT_EQ(BIO_connect(c, &a, 0), 1);
        ASSERT_TRUE(readable(l, 5));
        int s = BIO_accept(l, &text);
        ASSERT_GE(s, 0);
        ASSERT_NE(text, nullptr);
        // The text names the client's own end, which is the peer as the listener sees it. It
        // belongs to the caller, who frees it with VARL_free.
        EXPECT_EQ(std::string(text), loopback_text(port_of(name_of(c))));
        VARL_free(text);
        BIO_socket_close(s);
        BIO_socket_close(c);
        BIO_socket_close(l);
        EXPECT_EQ(BIO_accept(l, nullptr), -1);  // closed
    });
}

TEST_F(Sockets, OpenListenerOnLoopback) {
    run([&] {
        // The listener is opened from text, so its port must be known beforehand; a port that
        // nobody listens on is picked first.
        uint16_t port = closed_port();
        int l = BIO_open_listener(loopback_text(port).c_str(), 1);
        ASSERT_GE(l, 0);
        BIO_ADDR n = name_of(l);
        EXPECT_EQ(port_of(n), port);
        char* h = BIO_ADDR_host_text(&n, 1);
        EXPECT_STREQ(h, "127.0.0.1");
        VARL_free(h);
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        EXPECT_EQ(BIO_connect(c, &a, 0), 1);
        BIO_socket_close(c);
        BIO_socket_close(l);
        // Text with too many colons fails, and so does port 0. BIO_listen accepts port 0, so this
        // refusal belongs to the text form.
        EXPECT_EQ(BIO_open_listener("a:b:c", 0), -1);
        EXPECT_EQ(BIO_open_listener("127.0.0.1:0", 0), -1);
    });
}

TEST_F(Sockets, HostIpAndPortByText) {
    run([] {
        unsigned char ip[4] = {};
        EXPECT_EQ(BIO_get_host_ip("localhost", ip), 1);
        EXPECT_EQ(std::memcmp(ip, "\x7f\x00\x00\x01", 4), 0);
        EXPECT_EQ(BIO_get_host_ip("no.such.host", ip), 0);
        unsigned short port = 0;
        // The port text may be a service name or a decimal number. 99999 is above 65535 and must
        // fail; cut to 16 bits it would pass as 34463.
        EXPECT_EQ(BIO_get_port("https", &port), 1);
        EXPECT_EQ(port, 443);
        EXPECT_EQ(BIO_get_port("8443", &port), 1);
        EXPECT_EQ(port, 8443);
        EXPECT_EQ(BIO_get_port(nullptr, &port), 0);
        EXPECT_EQ(BIO_get_port("99999", &port), 0);
        EXPECT_NE(BIO_host_by_name("127.0.0.1"), nullptr);
    });
}

TEST(Transient, ErrorNumbers) {
    for (int e = 0; e < 100; ++e) {
        // Sweeping 0 to 99 catches a number wrongly added as well as one missing. Sockets and
        // descriptors share five transient numbers, while datagrams leave out 57.
        bool t = e == 4 || e == 35 || e == 36 || e == 37 || e == 57;
        EXPECT_EQ(BIO_socket_error_is_transient(e), t) << e;
        EXPECT_EQ(BIO_descriptor_error_is_transient(e), t) << e;
        EXPECT_EQ(BIO_datagram_error_is_transient(e), t && e != 57) << e;
    }
}

// A connected pair of stream sockets.
struct Pair {
    // Both ends stay -1 if a step fails, so tests check server before using the pair. Nothing here
    // closes the two sockets: that falls to the test or to a BIO it hands them to.
    int client = -1, server = -1;
    explicit Pair(int options = 0) {
        uint16_t port = 0;
        int l = listener(&port);
        client = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        // The connect returns once the connection is queued, so accepting next on the same thread
        // cannot deadlock. The options reach the accepted end only; the client stays blocking.
        if (BIO_connect(client, &a, 0) == 1) server = BIO_accept_ex(l, nullptr, options);
        BIO_socket_close(l);
    }
};

TEST_F(Sockets, SocketBioMovesDataAndSeesTheEnd) {
    run([&] {
        Pair p;
        ASSERT_GE(p.server, 0);
        BIO* cb = BIO_wrap_socket(p.client, BIO_CLOSE);
        BIO* sb = BIO_wrap_socket(p.server, BIO_CLOSE);
        EXPECT_EQ(BIO_get_type_code(cb), BIO_TYPE_SOCKET);
        EXPECT_EQ(BIO_ctrl(cb, BIO_CTRL_GET_FD, 0, nullptr), p.client);
        EXPECT_EQ(BIO_puts(cb, "hello, "), 7);
        EXPECT_EQ(BIO_write_bytes(cb, "world", 5), 5);
        char buf[32] = {};
        int got = 0;
        // A stream keeps no message boundaries, so the 7 and 5 bytes written are gathered as 12.
        // At 3 bytes a read this takes four rounds or more.
        while (got < 12) {
            int r = BIO_read_bytes(sb, buf + got, 3);  // short reads
            ASSERT_GT(r, 0);
            EXPECT_LE(r, 3);
            got += r;
        }
        EXPECT_STREQ(buf, "hello, world");
        EXPECT_EQ(BIO_ctrl(sb, BIO_CTRL_EOF, 0, nullptr), 0);
        BIO_release(cb);  // closes the client
        EXPECT_EQ(BIO_read_bytes(sb, buf, sizeof buf), 0);
        // The end mark appears only after a read has returned 0; it was still clear after all the
        // data had been read. The end is final, so no retry flag goes with it.
        EXPECT_EQ(BIO_ctrl(sb, BIO_CTRL_EOF, 0, nullptr), 1);
        EXPECT_EQ(BIO_check_flags(sb, BIO_FLAGS_SHOULD_RETRY), 0);
        BIO_release(sb);
        EXPECT_EQ(rt::closesocket(p.server), -1);  // already closed by the BIO
    });
}

TEST_F(Sockets, SocketBioNonBlockingReadSetsRetry) {
    run([&] {
        Pair p(BIO_SOCK_NONBLOCK);
        ASSERT_GE(p.server, 0);
        BIO* sb = BIO_wrap_socket(p.server, BIO_CLOSE);
        char buf[8];
        EXPECT_EQ(BIO_read_bytes(sb, buf, sizeof buf), -1);
        EXPECT_EQ(BIO_check_flags(sb, BIO_FLAGS_RETRY_MASK), BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        EXPECT_EQ(BIO_ctrl(sb, BIO_CTRL_EOF, 0, nullptr), 0);
        rt::send(p.client, "x", 1, 0);
        ASSERT_TRUE(readable(p.server, 5));
        EXPECT_EQ(BIO_read_bytes(sb, buf, sizeof buf), 1);
        // A read that succeeds must clear the flags left by the earlier one, or a caller would go
        // on retrying.
        EXPECT_EQ(BIO_check_flags(sb, BIO_FLAGS_RETRY_MASK), 0);
        BIO_release(sb);
        BIO_socket_close(p.client);
    });
}

TEST_F(Sockets, AttachingASocketClosesOnlyAnOwnedOne) {
    run([&] {
        Pair p, q;
        ASSERT_GE(q.server, 0);
        BIO* b = BIO_wrap_socket(p.client, BIO_NOCLOSE);
        int next = q.client;
        // The new close flag applies to the new socket. The old one, p.client, was attached with
        // BIO_NOCLOSE and so survives the swap, while q.client now belongs to the BIO.
        BIO_ctrl(b, BIO_C_SET_FD, BIO_CLOSE, &next);
        EXPECT_EQ(rt::send(p.client, "a", 1, 0), 1);  // still open
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_CLOSE, 0, nullptr), 1);
        int third = p.server;
        BIO_ctrl(b, BIO_C_SET_FD, BIO_NOCLOSE, &third);
        EXPECT_EQ(rt::send(q.client, "b", 1, 0), -1);  // the owned one was closed
        BIO_release(b);
        EXPECT_EQ(rt::send(p.server, "c", 1, 0), 1);  // not owned: left open
        // q.client is missing from these closes because the BIO closed it when the third socket
        // was attached.
        BIO_socket_close(p.client);
        BIO_socket_close(p.server);
        BIO_socket_close(q.server);
    });
}

TEST_F(Sockets, DescriptorBioFailsWithoutRetry) {
    run([&] {
        BIO* b = BIO_create(BIO_sink_descriptor());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), -1);
        BIO_release(b);
        b = BIO_wrap_descriptor(1, BIO_NOCLOSE);
        EXPECT_EQ(BIO_get_type_code(b), BIO_TYPE_FD);
        char buf[8];
        // Transfers on this kind fail outright. The retry flags must stay clear, or a caller would
        // loop on a descriptor that can never make progress.
        EXPECT_EQ(BIO_write_bytes(b, "x", 1), -1);
        EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf), -1);
        EXPECT_EQ(BIO_check_flags(b, BIO_FLAGS_RETRY_MASK), 0);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_SEEK, 5, nullptr), -1);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_TELL, 0, nullptr), -1);
        // A failed line read still writes the terminator, so the buffer, which was never
        // initialised, can be compared as an empty string.
        EXPECT_EQ(BIO_gets(b, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), 1);
        BIO_release(b);
    });
}

}  // namespace
}  // namespace sock_test
