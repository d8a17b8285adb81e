// The "socket accept" kind on loopback.
#include <vector>

#include "sock_fixture.h"

namespace sock_test {
namespace {

// Exposes the accept BIO's internal record so that tests can check its state. The cast holds only
// for a BIO made by the accept method.
BIO_ACCEPT* record(BIO* b) { return static_cast<BIO_ACCEPT*>(BIO_get_impl_data(b)); }

// Opens an IPv4 TCP connection to loopback and returns the descriptor, which the caller closes, or
// -1. The kernel completes the connection from the listen backlog, so no accept call has to be
// pending.
int dial(uint16_t port) {
    int c = BIO_socket(2, 1, 6, 0);
    BIO_ADDR a = loopback(port);
    return BIO_connect(c, &a, 0) == 1 ? c : -1;
}

// One state machine command does one stage: the first opens the listener and answers 1, and a
// client is taken only by a later command.
TEST_F(Sockets, AcceptBioListensOnTheFirstCommand) {
    run([&] {
        // With no address set there is nothing to listen on, so both the text query and the
        // command answer -1.
        BIO* unset = BIO_create(BIO_sink_accept());
        const char* text = nullptr;
        EXPECT_EQ(BIO_ctrl(unset, BIO_C_GET_ACCEPT, 1, &text), -1);  // not ready
        EXPECT_EQ(BIO_ctrl(unset, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
        BIO_release(unset);

        uint16_t port = closed_port();
        BIO* b = BIO_open_accept(loopback_text(port).c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(BIO_get_type_code(b), BIO_TYPE_ACCEPT);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
        EXPECT_EQ(record(b)->state, ACPT_S_ACCEPT);
        // Nothing is chained yet, because this command only started listening.
        EXPECT_EQ(BIO_following(b), nullptr);
        // The number selects the answer: 0 is the local host, 1 the local port, 4 the family.
        // Texts come back through the pointer, so null fails for them, while the family is the
        // return value and needs no pointer. An unknown selector such as 9 gives -1.
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 1, &text), 1);
        EXPECT_EQ(std::string(text), std::to_string(port));
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 0, &text), 1);
        EXPECT_STREQ(text, "127.0.0.1");
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 1, nullptr), -1);
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 4, nullptr), BIO_FAMILY_IPV4);
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 9, &text), -1);
        int fd = -2;
        // The descriptor is both returned and stored. EXPECT_EQ takes fd by reference, so the
        // comparison sees the value written by the call, not the initial -2.
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, &fd), fd);
        EXPECT_GE(fd, 0);
        BIO_release(b);
        // The listener is gone with the BIO.
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        EXPECT_EQ(BIO_connect(c, &a, 0), 0);
        BIO_socket_close(c);
    });
}

TEST_F(Sockets, AcceptBioNonBlockingListenerRetries) {
    run([&] {
        uint16_t port = closed_port();
        BIO* b = BIO_open_accept(loopback_text(port).c_str());
        BIO_ctrl(b, BIO_C_SET_ACCEPT, 2,
                 const_cast<char*>("a"));  // non-blocking listener
        EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_BIND_MODE, 0, nullptr), BIO_SOCK_NONBLOCK);
        // The first command succeeds by listening. The second tries to accept, finds no client and
        // returns -1 with the retry state set.
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
        EXPECT_EQ(BIO_check_flags(b, BIO_FLAGS_RETRY_MASK), BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY);
        EXPECT_EQ(BIO_get_retry_code(b), BIO_RR_ACCEPT);
        char buf[4];
        // Reading from an accept BIO without a connection also tries to accept, so it reports the
        // same retry reason.
        EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf), -1);
        EXPECT_EQ(BIO_get_retry_code(b), BIO_RR_ACCEPT);

        int c = dial(port);
        ASSERT_GE(c, 0);
        long r = -1;
        // A non-blocking accept may run before the new connection is ready, so this polls up to
        // 400 times and stops at the first success.
        for (int i = 0; i < 400 && r != 1; ++i) {
            r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
            if (r != 1) nap();
        }
        EXPECT_EQ(r, 1);
        // Success must also clear the retry flags left by the failed attempts.
        EXPECT_EQ(BIO_check_flags(b, BIO_FLAGS_RETRY_MASK), 0);
        ASSERT_NE(BIO_following(b), nullptr);
        BIO_socket_close(c);
        BIO_release_chain(b);
    });
}

TEST_F(Sockets, AcceptBioTakesSeveralClientsInTurn) {
    run([&] {
        uint16_t port = closed_port();
        BIO* b = BIO_open_accept(loopback_text(port).c_str());
        // Listening has to come before the dials, or they would be refused.
        ASSERT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
        std::vector<int> clients;
        // All three clients wait in the backlog together, and the loop below then accepts one per
        // round.
        for (int i = 0; i < 3; ++i) clients.push_back(dial(port));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(clients[i], 0);
            EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
            BIO* s = BIO_following(b);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(BIO_get_type_code(s), BIO_TYPE_SOCKET);
            // The peer texts name the client that was accepted.
            const char* peer = nullptr;
            EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 3, &peer), 1);
            int which = -1;
            // The peer port of the accepted socket is the client's own local port. Matching on it
            // avoids assuming that clients are accepted in dialing order; which stays -1 if none
            // matches.
            for (int k = 0; k < 3; ++k)
                if (std::to_string(port_of(name_of(clients[k]))) == peer) which = k;
            ASSERT_GE(which, 0);
            EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_ACCEPT, 2, &peer), 1);
            EXPECT_STREQ(peer, "127.0.0.1");
            std::string msg = "client " + std::to_string(which);
            rt::send(clients[which], msg.data(), msg.size(), 0);
            char buf[16] = {};
            EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf),
                      static_cast<int>(msg.size()));  // through the chain
            // The longest message has 8 characters and buf has 16 zeroed bytes, so the text stays
            // terminated.
            EXPECT_EQ(buf, msg);
            // Still attached: command 101 answers 1 without accepting.
            EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
            EXPECT_EQ(record(b)->state, ACPT_S_OK);
            // Detaching the connection lets the next command accept another client; while it is
            // attached the command just answers 1. The socket BIO then stands alone, still works,
            // and needs its own release.
            BIO_unlink(s);
            EXPECT_EQ(BIO_write_bytes(s, "bye", 3), 3);
            BIO_release(s);
        }
        for (int c : clients) BIO_socket_close(c);
        BIO_release(b);
    });
}

TEST_F(Sockets, AcceptBioPutsACopyOfTheTemplateInFront) {
    run([&] {
        uint16_t port = closed_port();
        BIO* b = BIO_open_accept(loopback_text(port).c_str());
        BIO* tmpl = BIO_create(BIO_filter_buffer());
        // Selector 3 hands over a BIO chain to be duplicated for each accepted connection.
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_ACCEPT, 3, tmpl), 1);
        ASSERT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            int c = dial(port);
            ASSERT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
            BIO* chain = BIO_following(b);
            ASSERT_NE(chain, nullptr);
            // The chained filter must be a copy, since the same template has to serve the second
            // round too.
            EXPECT_NE(chain, tmpl);
            EXPECT_EQ(BIO_get_type_code(chain), BIO_TYPE_BUFFER);
            ASSERT_NE(BIO_following(chain), nullptr);
            EXPECT_EQ(BIO_get_type_code(BIO_following(chain)), BIO_TYPE_SOCKET);
            EXPECT_EQ(BIO_following(BIO_following(chain)), nullptr);
            EXPECT_EQ(BIO_write_bytes(b, "hi", 2), 2);  // into the copy's buffer
            // The two bytes sit in the buffer filter until this flush; without it the client would
            // have nothing to read.
            EXPECT_EQ(BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr), 1);
            char buf[4] = {};
            ASSERT_TRUE(readable(c, 5));
            EXPECT_EQ(rt::recv(c, buf, sizeof buf, 0), 2);
            EXPECT_STREQ(buf, "hi");
            BIO_unlink(b);  // the accept BIO leaves; the accepted chain stays whole
            BIO_release_chain(chain);
            BIO_socket_close(c);
        }
        // Two connections later the template is still unlinked, so only its copies were chained.
        EXPECT_EQ(BIO_following(tmpl), nullptr);
        BIO_release(b);  // releases the template too
    });
}

TEST_F(Sockets, AcceptBioRefusesWhatItCannotUse) {
    run([&] {
        struct Case {
            const char* what;
            const char* text;
            int family;
        } cases[] = {
            {"family 6", "127.0.0.1:8443", BIO_FAMILY_IPV6},
            {"family 5", "127.0.0.1:8443", 5},
            {"bad port", "127.0.0.1:70000", BIO_FAMILY_IPANY},
        };
        // Creation succeeds for each of these texts; the refusal comes with the first command. The
        // last case leaves the family open, so its failure comes from port 70000, which is above
        // 65535.
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            BIO* b = BIO_open_accept(k.text);
            ASSERT_NE(b, nullptr);
            BIO_ctrl(b, BIO_C_SET_ACCEPT, 4, const_cast<int*>(&k.family));
            EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
            BIO_release(b);
        }
        // No socket was opened, so the refusals happen before any system resource is taken.
        EXPECT_EQ(calls("socket"), 0);
        // An unclosed bracket cannot be split into host and service, so this one fails at creation
        // already.
        EXPECT_EQ(BIO_open_accept("[::1"), nullptr);
    });
}

TEST_F(Sockets, AcceptBioTakesAnExistingListener) {
    run([&] {
        uint16_t port = 0;
        int l = listener(&port);
        BIO* b = BIO_create(BIO_sink_accept());
        // BIO_CLOSE gives the listener to the BIO, which is why the test never closes l itself.
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_FD, BIO_CLOSE, &l), 1);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), l);
        int c = dial(port);
        // The descriptor is already listening, so the very first command accepts, unlike with a
        // BIO opened from text.
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 1);
        EXPECT_NE(BIO_following(b), nullptr);
        // Reset answers 0 and drops the listener, after which the descriptor query gives -1.
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr), 0);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), -1);
        BIO_socket_close(c);
        BIO_release_chain(b);
    });
}

}  // namespace
}  // namespace sock_test
