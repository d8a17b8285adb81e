// The "socket connect" kind on loopback.
#include <vector>

#include "sock_fixture.h"

namespace sock_test {
namespace {

// Opens connect BIOs towards loopback listeners and checks what the state machine returns, which
// state it leaves behind and which retry flags it sets. A typical test makes a listener, drives
// the BIO with BIO_CTRL_DO_STATE_MACHINE until it connects or fails, then accepts the other end
// and passes bytes through it. record gives access to the BIO's internal fields, so state and
// address position can be compared directly. The info callbacks write to a vector reached through
// g_states, which must be set before a BIO carrying such a callback is driven.
BIO_CONNECT* record(BIO* b) { return static_cast<BIO_CONNECT*>(BIO_get_impl_data(b)); }

// Accepts one connection (blocking, up to five seconds).
int take(int l) { return readable(l, 5) ? BIO_accept_ex(l, nullptr, 0) : -1; }

TEST_F(Sockets, ConnectBioBlockingRoundTrip) {
    run([&] {
        uint16_t port = 0;
        int l = listener(&port);
        BIO* b = BIO_open_connect(loopback_text(port).c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(BIO_get_type_code(b), BIO_TYPE_CONNECT);
        // One thread can connect before it accepts, because the listening socket completes the
        // connection in its queue and take collects it afterwards.
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
        EXPECT_EQ(record(b)->state, BIO_CONN_S_OK);
        int s = take(l);
        ASSERT_GE(s, 0);
        EXPECT_EQ(BIO_puts(b, "ping"), 4);
        char buf[8] = {};
        ASSERT_TRUE(readable(s, 5));
        EXPECT_EQ(rt::recv(s, buf, sizeof buf, 0), 4);
        EXPECT_STREQ(buf, "ping");
        rt::send(s, "pong!", 5, 0);
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(BIO_read_bytes(b, buf, 2), 2);  // a short read
        EXPECT_EQ(BIO_read_bytes(b, buf + 2, 6), 3);
        EXPECT_STREQ(buf, "pong!");
        BIO_socket_close(s);
        EXPECT_EQ(BIO_read_bytes(b, buf, 8), 0);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr), 1);

        const char* host = nullptr;
        const char* service = nullptr;
        // The number selects what is returned: 0 the host text, 1 the service text, 2 the address
        // in use. Selector 3 answers with the family in the return value itself.
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_CONNECT, 0, &host), 1);
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_CONNECT, 1, &service), 1);
        EXPECT_STREQ(host, "127.0.0.1");
        EXPECT_EQ(std::string(service), std::to_string(port));
        const BIO_ADDR* a = nullptr;
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_CONNECT, 2, &a), 1);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(port_of(*a), port);
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_CONNECT, 3, &a), BIO_FAMILY_IPV4);
        EXPECT_GE(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), 0);

        // Reset reports success as 0, unlike the controls around it. It drops the socket and the
        // EOF mark but keeps host and service, so the same BIO can be driven to connect a second
        // time.
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr), 0);
        EXPECT_EQ(record(b)->state, BIO_CONN_S_BEFORE);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), -1);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr), 0);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr),
                  1);  // connects again
        BIO_socket_close(take(l));
        BIO_release(b);
        BIO_socket_close(l);
    });
}

TEST_F(Sockets, ConnectBioNonBlockingReturnsWithTheRetryState) {
    run([&] {
        uint16_t port = 0;
        int l = listener(&port);
        BIO* b = BIO_open_connect(loopback_text(port).c_str());
        BIO_ctrl(b, BIO_CTRL_SET_NBIO, 1, nullptr);
        long r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
        int passes = 0;
        // Loopback may connect at once, and then the loop body is never entered. Otherwise 0 means
        // still pending, and 400 passes of 5 ms give it about two seconds.
        while (r == 0 && passes < 400) {
            EXPECT_EQ(BIO_check_flags(b, BIO_FLAGS_RETRY_MASK), BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY);
            EXPECT_EQ(BIO_get_retry_code(b), BIO_RR_CONNECT);
            EXPECT_EQ(record(b)->state, BIO_CONN_S_BLOCKED_CONNECT);
            nap();
            r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
            ++passes;
        }
        EXPECT_EQ(r, 1);
        int s = take(l);
        ASSERT_GE(s, 0);
        // Reads on the non-blocking socket retry instead of waiting.
        char buf[4];
        EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf), -1);
        EXPECT_EQ(BIO_check_flags(b, BIO_FLAGS_RETRY_MASK), BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        BIO_socket_close(s);
        BIO_release(b);
        BIO_socket_close(l);
    });
}

TEST_F(Sockets, ConnectBioNonBlockingRefusedFails) {
    run([&] {
        BIO* b = BIO_open_connect(loopback_text(closed_port()).c_str());
        BIO_ctrl(b, BIO_CTRL_SET_NBIO, 1, nullptr);
        long r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
        // A pending and a failed connect both return 0; only the retry flag separates them. settle
        // goes on while that flag is set, so a real refusal must end with it clear.
        r = settle(b, r);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY), 0);
        BIO_release(b);
    });
}

TEST_F(Sockets, ConnectBioBlockingRefusedFails) {
    run([&] {
        BIO* b = BIO_open_connect(loopback_text(closed_port()).c_str());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 0);
        EXPECT_EQ(record(b)->state, BIO_CONN_S_CONNECT_ERROR);
        char c;
        EXPECT_EQ(BIO_read_bytes(b, &c, 1), 0);
        BIO_release(b);
    });
}

TEST_F(Sockets, ConnectBioMovesOnWhenTheFirstAddressRefuses) {
    run([&] {
        for (int nbio : {0, 1}) {
            SCOPED_TRACE(nbio);
            uint16_t port = 0;
            int l = listener(&port);
            BIO* b = connect_past_refusal(port, nbio);
            BIO_CONNECT* c = record(b);
            // Counted after the setup, because the listener and the closed port have already
            // opened sockets of their own. The walk then adds two: one for the refusing address
            // and one for the listener.
            long sockets_before = calls("socket");
            long r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
            r = settle(b, r);
            EXPECT_EQ(r, 1);
            EXPECT_EQ(c->current, c->addresses->next);
            EXPECT_EQ(calls("socket") - sockets_before, 2);
            int s = take(l);
            EXPECT_GE(s, 0);
            BIO_socket_close(s);
            BIO_release(b);
            BIO_socket_close(l);
        }
    });
}

TEST_F(Sockets, ConnectBioRefusesWhatItCannotResolve) {
    run([&] {
        BIO* b = BIO_create(BIO_sink_connect());
        char c;
        EXPECT_EQ(BIO_read_bytes(b, &c, 1), -1);  // neither host nor service
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), -1);
        BIO_release(b);

        struct Case {
            int family;
            const char* text;
        } cases[] = {{BIO_FAMILY_IPV6, "127.0.0.1:80"}, {7, "127.0.0.1:80"}, {BIO_FAMILY_IPV4, "no.such.host:80"}};
        for (const Case& k : cases) {
            SCOPED_TRACE(k.family);
            b = BIO_open_connect(k.text);
            // The first two rows fail on the family, the third on the name. All stop in
            // BIO_CONN_S_GET_ADDR with -1, before a socket exists, whereas a refused connect
            // returns 0.
            BIO_ctrl(b, BIO_C_SET_CONNECT, 3, const_cast<int*>(&k.family));
            EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
            EXPECT_EQ(record(b)->state, BIO_CONN_S_GET_ADDR);
            BIO_release(b);
        }
        EXPECT_EQ(calls("socket"), 0);
        EXPECT_EQ(BIO_open_connect("a:b:c"), nullptr);
    });
}

std::vector<int>* g_states = nullptr;
// Answering 0 for BIO_CONN_S_GET_ADDR makes the state machine stop there and return that 0;
// handing res back unchanged lets it carry on.
int stop_after_start(BIO*, int state, int res) {
    g_states->push_back(state);
    return state == BIO_CONN_S_GET_ADDR ? 0 : res;
}
int keep_going(BIO*, int state, int res) {
    g_states->push_back(state);
    return res;
}

TEST_F(Sockets, ConnectBioInfoCallbackSeesEachStateAndCanStop) {
    run([&] {
        std::vector<int> states;
        g_states = &states;
        BIO* b = BIO_open_connect("127.0.0.1:80");
        EXPECT_EQ(BIO_callback_ctrl(b, BIO_CTRL_SET_CALLBACK, stop_after_start), 1);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 0);
        EXPECT_EQ(states, std::vector<int>{BIO_CONN_S_GET_ADDR});
        EXPECT_EQ(calls("socket"), 0);
        BIO_info_callback cb = nullptr;
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_CALLBACK, 0, &cb), 1);
        EXPECT_EQ(cb, stop_after_start);
        BIO_release(b);

        uint16_t port = 0;
        int l = listener(&port);
        states.clear();
        b = BIO_open_connect(loopback_text(port).c_str());
        BIO_callback_ctrl(b, BIO_CTRL_SET_CALLBACK, keep_going);
        EXPECT_GT(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 0);
        // Every change, then the leaving call in the connected state.
        EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 5, 5}));
        BIO_socket_close(take(l));
        BIO_release(b);
        BIO_socket_close(l);
        // The vector is local to this lambda, so the global must not keep pointing at it.
        g_states = nullptr;
    });
}

TEST_F(Sockets, ConnectBioDuplicatesItsSettings) {
    run([&] {
        BIO* b = BIO_open_connect("127.0.0.1:8443");
        BIO_ctrl(b, BIO_C_SET_CONNECT_MODE, BIO_SOCK_NONBLOCK | BIO_SOCK_NODELAY, nullptr);
        int v4 = BIO_FAMILY_IPV4;
        BIO_ctrl(b, BIO_C_SET_CONNECT, 3, &v4);
        // Only the pointer is compared in this test. g_states is null here, so the BIO must not be
        // driven while keep_going is installed.
        BIO_callback_ctrl(b, BIO_CTRL_SET_CALLBACK, keep_going);
        BIO* d = BIO_create(BIO_sink_connect());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DUP, 0, d), 1);
        BIO_CONNECT* c = record(d);
        EXPECT_STREQ(c->host, "127.0.0.1");
        EXPECT_STREQ(c->service, "8443");
        EXPECT_EQ(c->family_setting, BIO_FAMILY_IPV4);
        EXPECT_EQ(c->connect_mode, BIO_SOCK_NONBLOCK | BIO_SOCK_NODELAY);
        EXPECT_EQ(c->info_callback, keep_going);
        BIO_release(d);

        // An address record replaces both texts and drops the resolved list.
        BIO_ADDR a = loopback(9000);
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_CONNECT, 2, &a), 1);
        EXPECT_STREQ(record(b)->host, "127.0.0.1");
        EXPECT_STREQ(record(b)->service, "9000");
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_CONNECT, 1, const_cast<char*>("80")), 1);
        EXPECT_STREQ(record(b)->service, "80");
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_CONNECT, 9, &a), 0);
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_CONNECT, 0, nullptr), 1);
        BIO_release(b);
    });
}

}  // namespace
}  // namespace sock_test
