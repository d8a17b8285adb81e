// What socket failures leave on the error queue: the system entry (library
// 2, the task's error number, "calling ...") and then the BIO reason.
#include <string>
#include <vector>

#include "internal/err.h"
#include "sock_fixture.h"
#include "varnel/err.h"

namespace sock_test {
namespace {

// Provokes failures in the socket helpers, the lookups and the BIO kinds, then compares the
// entries they leave on the error queue. drain empties the queue into Entry values, oldest first,
// and codes reduces those to library and reason pairs where the text does not matter. The queue
// outlives single calls, so it is drained after setup and before the call under test; otherwise
// leftovers would be counted as well. Where a system call's failure is followed by a BIO reason,
// the system entry comes first, so positions matter.
struct Entry {
    int lib, reason;
    std::string data, function;
    bool operator==(const Entry& o) const = default;
};
// Lets a failed comparison print the entry in readable form, since GoogleTest uses this operator
// when it finds one.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.lib << ", " << e.reason << ", \"" << e.data << "\", " << e.function << "}";
}

std::vector<Entry> drain() {
    std::vector<Entry> out;
    for (;;) {
        const char *file = nullptr, *func = nullptr, *data = nullptr;
        int line = 0, flags = 0;
        // Removes the entry it returns, and a code of 0 means the queue is empty. The text counts
        // only when ERR_TXT_STRING is set; it and the function name are copied into strings, with
        // null turned into an empty one.
        uint32_t code = ERR_take_oldest_full(&file, &line, &func, &data, &flags);
        if (!code) break;
        out.push_back({ERR_LIBRARY_ID(code), ERR_REASON_ID(code), (data && (flags & ERR_TXT_STRING)) ? data : "",
                       func ? func : ""});
    }
    return out;
}

// The library and reason pairs alone.
std::vector<std::pair<int, int>> codes(const std::vector<Entry>& v) {
    std::vector<std::pair<int, int>> out;
    for (const Entry& e : v) out.emplace_back(e.lib, e.reason);
    return out;
}

TEST_F(Sockets, SystemFailuresLeaveTwoEntries) {
    run([&] {
        ERR_empty_queue();
        int c = BIO_socket(2, 1, 6, 0);
        BIO_ADDR closed = loopback(closed_port());
        // closed_port opens and closes a listener; whatever that left is thrown away, so the
        // refused connect accounts for both entries below.
        drain();
        EXPECT_EQ(BIO_connect(c, &closed, 0), 0);
        std::vector<Entry> e = drain();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0].lib, 2);
        EXPECT_EQ(e[0].reason, amiga::BSD_ECONNREFUSED);
        EXPECT_EQ(e[0].data, "calling connect()");
        EXPECT_EQ(e[1].lib, ERR_LIB_BIO);
        EXPECT_EQ(e[1].reason, BIO_R_CONNECT_ERROR);

        // A pending non-blocking connect leaves nothing.
        uint16_t port = 0;
        int l = listener(&port);
        int d = BIO_socket(2, 1, 6, 0);
        BIO_ADDR a = loopback(port);
        drain();
        // The result is not checked, since loopback may connect at once or stay pending; neither
        // outcome may record an entry.
        BIO_connect(d, &a, BIO_SOCK_NONBLOCK);
        EXPECT_TRUE(drain().empty());

        BIO_ADDR bound = name_of(l);
        EXPECT_EQ(BIO_bind(c, &bound, 0), 0);  // the port is taken
        e = drain();
        ASSERT_EQ(e.size(), 2u);
        // The function name is taken from the entry itself, so that field always matches and only
        // library, error number and text are tested.
        EXPECT_EQ(e[0], (Entry{2, amiga::BSD_EADDRINUSE, "calling bind()", e[0].function}));
        EXPECT_EQ(e[1].reason, BIO_R_UNABLE_TO_BIND_SOCKET);

        struct Case {
            const char* what;
            // Lambdas without captures convert to plain function pointers, so each row builds its
            // own arguments inside its body.
            int (*run)();
            std::vector<std::pair<int, int>> expect;
            const char* text;
        } cases[] = {
            {"socket of family 99",
             [] { return BIO_socket(99, 1, 0, 0); },
             {{2, amiga::BSD_EAFNOSUPPORT}, {ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET}},
             "calling socket()"},
            {"accept on a closed number",
             [] { return BIO_accept_ex(200, nullptr, 0); },
             {{2, amiga::BSD_EBADF}, {ERR_LIB_BIO, BIO_R_ACCEPT_ERROR}},
             "calling accept()"},
            {"ioctl on a closed number",
             [] { return BIO_socket_ioctl(200, 0x8004667E, nullptr); },
             {{2, amiga::BSD_EBADF}},
             "calling ioctlsocket()"},
            {"listen on a closed number",
             [] {
                 // The address is valid; the call fails on the socket-type query, which is why the
                 // expected text names getsockopt and not bind or listen.
                 BIO_ADDR a = loopback(0);
                 return BIO_listen(200, &a, 0);
             },
             {{2, amiga::BSD_EBADF}, {ERR_LIB_BIO, BIO_R_GETTING_SOCKTYPE}},
             "calling getsockopt()"},
            {"name of a closed number",
             [] {
                 BIO_ADDR a;
                 BIO_SOCK_INFO info = {&a};
                 return BIO_sock_info(200, BIO_SOCK_INFO_ADDRESS, &info);
             },
             {{2, amiga::BSD_EBADF}, {ERR_LIB_BIO, BIO_R_GETSOCKNAME_ERROR}},
             "calling getsockname()"},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            drain();
            // The helpers report failure as 0 or as -1, so anything below 1 counts.
            EXPECT_LT(k.run(), 1);
            e = drain();
            EXPECT_EQ(codes(e), k.expect);
            // EXPECT_EQ does not stop the test, so an empty result has to be kept from being
            // indexed.
            if (!e.empty()) {
                EXPECT_EQ(e[0].data, k.text);
            }
        }
        BIO_socket_close(d);
        BIO_socket_close(c);
        BIO_socket_close(l);
    });
}

TEST_F(Sockets, ReasonsOfTheHelpersAndLookups) {
    run([&] {
        // Each row returns exactly 0 and leaves a single entry. Only the unknown host produces a
        // system one; the others carry just an entry of the BIO library.
        struct Case {
            const char* what;
            int (*run)();
            std::vector<std::pair<int, int>> expect;
        } cases[] = {
            {"invalid socket", [] { return BIO_connect(-1, nullptr, 0); }, {{ERR_LIB_BIO, BIO_R_INVALID_SOCKET}}},
            {"unknown info type",
             [] { return BIO_sock_info(0, 7, nullptr); },
             {{ERR_LIB_BIO, BIO_R_UNKNOWN_INFO_TYPE}}},
            {"no port", [] { return BIO_get_port(nullptr, nullptr); }, {{ERR_LIB_BIO, BIO_R_NO_PORT_DEFINED}}},
            {"ambiguous",
             [] { return BIO_parse_hostserv("a:b:c", nullptr, nullptr, 0); },
             {{ERR_LIB_BIO, BIO_R_AMBIGUOUS_HOST_OR_SERVICE}}},
            {"malformed",
             [] { return BIO_parse_hostserv("[::1", nullptr, nullptr, 0); },
             {{ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE}}},
            {"family 10",
             [] {
                 BIO_ADDR_ENTRY* r = nullptr;
                 return BIO_lookup_simple("127.0.0.1", "1", 0, 10, 1, &r);
             },
             {{ERR_LIB_BIO, BIO_R_UNSUPPORTED_PROTOCOL_FAMILY}}},
            {"port 0",
             [] {
                 BIO_ADDR_ENTRY* r = nullptr;
                 return BIO_lookup_simple("127.0.0.1", "0", 0, 0, 1, &r);
             },
             {{ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE}}},
            {"negative port",
             [] {
                 BIO_ADDR_ENTRY* r = nullptr;
                 return BIO_lookup_simple("127.0.0.1", "-443", 0, 0, 1, &r);
             },
             {{ERR_LIB_BIO, BIO_R_MALFORMED_HOST_OR_SERVICE}}},
            {"unknown host",
             [] {
                 BIO_ADDR_ENTRY* r = nullptr;
                 return BIO_lookup_simple("no.such.host", "1", 0, 0, 1, &r);
             },
             {{2, 1000}}},
            {"lookup type 2 without host",
             [] {
                 BIO_ADDR_ENTRY* r = nullptr;
                 return BIO_lookup_simple(nullptr, "1", 2, 0, 1, &r);
             },
             {{ERR_LIB_BIO, ERR_REASON_ID(ERR_R_INTERNAL_ERROR)}}},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            drain();
            EXPECT_EQ(k.run(), 0);
            EXPECT_EQ(codes(drain()), k.expect);
        }
        drain();
        unsigned char ip[4];
        EXPECT_EQ(BIO_get_host_ip("no.such.host", ip), 0);
        std::vector<Entry> e = drain();
        ASSERT_EQ(e.size(), 1u);
        // The call and the name are joined without a separator, so the text runs on as
        // gethostbyname()host=no.such.host.
        EXPECT_EQ(e[0], (Entry{2, 1000, "calling gethostbyname()host=no.such.host", e[0].function}));
        unsigned short port;
        EXPECT_EQ(BIO_get_port("no-such-service", &port), 0);
        e = drain();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].lib, 2);
        EXPECT_EQ(e[0].data, "calling getservbyname()host=no-such-service");
    });
}

TEST_F(Sockets, ConnectBioErrors) {
    run([&] {
        drain();
        BIO* b = BIO_create(BIO_sink_connect());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
        std::vector<Entry> e = drain();
        ASSERT_EQ(e.size(), 1u);
        // With neither host nor service set, the machine fails before it has anything to look up.
        // The function name is compared for real here, so reporting from a function not called
        // conn_state breaks this test.
        EXPECT_EQ(e[0], (Entry{ERR_LIB_BIO, BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED, "hostname=<NULL> service=<NULL>",
                               "conn_state"}));
        BIO_release(b);

        int six = BIO_FAMILY_IPV6;
        b = BIO_open_connect("127.0.0.1:80");
        // The text is an IPv4 address, so asking for IPv6 leaves no usable result and gives a
        // reason of its own rather than a connect error.
        BIO_ctrl(b, BIO_C_SET_CONNECT, 3, &six);
        BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
        EXPECT_EQ(codes(drain()), (std::vector<std::pair<int, int>>{{ERR_LIB_BIO, BIO_R_UNAVAILABLE_IP_FAMILY}}));
        BIO_release(b);

        // Refused: the connect's two entries, the host and service, then the
        // reason.
        std::string closed = std::to_string(closed_port());
        b = BIO_open_connect(("127.0.0.1:" + closed).c_str());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), 0);
        e = drain();
        // The refusal is recorded twice: first by the connect helper, then by the state machine,
        // whose system entry e[2] adds the host and service.
        EXPECT_EQ(codes(e), (std::vector<std::pair<int, int>>{{2, amiga::BSD_ECONNREFUSED},
                                                              {ERR_LIB_BIO, BIO_R_CONNECT_ERROR},
                                                              {2, amiga::BSD_ECONNREFUSED},
                                                              {ERR_LIB_BIO, BIO_R_CONNECT_ERROR}}));
        ASSERT_EQ(e.size(), 4u);
        EXPECT_EQ(e[0].data, "calling connect()");
        EXPECT_EQ(e[2].data, "calling connect(127.0.0.1, " + closed + ")");
        BIO_release(b);
    });
}

TEST_F(Sockets, ConnectBioForgetsTheErrorsOfASkippedAddress) {
    run([&] {
        for (int nbio : {0, 1}) {
            SCOPED_TRACE(nbio);
            uint16_t port = 0;
            int l = listener(&port);
            BIO* b = connect_past_refusal(port, nbio);
            drain();
            // This entry stands for an error that the caller already had. Moving on from the
            // refused first address must remove only what that attempt added, so exactly this one
            // is left after success.
            VARL_RAISE(ERR_LIB_BIO, 1);  // already there: stays
            long r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
            r = settle(b, r);
            EXPECT_EQ(r, 1);
            EXPECT_EQ(codes(drain()), (std::vector<std::pair<int, int>>{{ERR_LIB_BIO, 1}}));
            BIO_release(b);
            BIO_socket_close(l);
        }
    });
}

TEST_F(Sockets, NonBlockingRefusedConnectReportsThePendingError) {
    run([&] {
        std::string closed = std::to_string(closed_port());
        BIO* b = BIO_open_connect(("127.0.0.1:" + closed).c_str());
        BIO_ctrl(b, BIO_CTRL_SET_NBIO, 1, nullptr);
        drain();
        long r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
        // Taken before settle changes both result and flags: 0 with the retry flag means in
        // progress, 0 without it means refused at once. The two routes leave different entries.
        bool pending = r == 0 && BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY);
        if (pending) {
            EXPECT_TRUE(drain().empty());  // in progress: nothing recorded
        }
        r = settle(b, r);
        EXPECT_EQ(r, 0);
        std::vector<Entry> e = drain();
        ASSERT_FALSE(e.empty());
        if (pending) {
            // The refusal arrives after the connect call has returned, so that call adds no
            // entries of its own: two remain, with the non-blocking reason, not the four of the
            // blocking case.
            EXPECT_EQ(codes(e), (std::vector<std::pair<int, int>>{{2, amiga::BSD_ECONNREFUSED},
                                                                  {ERR_LIB_BIO, BIO_R_NBIO_CONNECT_ERROR}}));
            EXPECT_EQ(e[0].data, "calling connect(127.0.0.1, " + closed + ")");
        } else {
            EXPECT_EQ(e.back().reason, BIO_R_CONNECT_ERROR);
        }
        BIO_release(b);
    });
}

TEST_F(Sockets, AcceptBioErrors) {
    run([&] {
        drain();
        BIO* b = BIO_create(BIO_sink_accept());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
        std::vector<Entry> e = drain();
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].reason, BIO_R_NO_ACCEPT_ADDR_OR_SERVICE_SPECIFIED);
        // The accept kind puts a comma between host and service, unlike the connect kind, so the
        // two expected texts are not interchangeable.
        EXPECT_EQ(e[0].data, "hostname=<NULL>, service=<NULL>");
        BIO_release(b);

        // The port is taken: bind fails, the listener is dropped.
        uint16_t port = 0;
        int l = listener(&port);
        b = BIO_open_accept(loopback_text(port).c_str());
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr), -1);
        EXPECT_EQ(codes(drain()), (std::vector<std::pair<int, int>>{{2, amiga::BSD_EADDRINUSE},
                                                                    {ERR_LIB_BIO, BIO_R_UNABLE_TO_BIND_SOCKET}}));
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr), -1);
        BIO_release(b);
        BIO_socket_close(l);
    });
}

// Time-out option failures of the datagram kind are recorded, not shown.
TEST_F(Sockets, DatagramTimeOutOptionFailuresAreRecorded) {
    run([&] {
        // No socket is open under 200, so both option calls fail; BIO_NOCLOSE keeps the release
        // from closing that number.
        BIO* b = BIO_wrap_datagram(200, BIO_NOCLOSE);
        int32_t tv[2] = {0, 1000};
        drain();
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, tv), -1);
        EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DGRAM_GET_SEND_TIMEOUT, 0, tv), -1);
        std::vector<Entry> e = drain();
        // One drain collects both failures, so the order of the two controls above, set and then
        // get, fixes the order of the entries.
        ASSERT_EQ(e.size(), 2u);
        EXPECT_EQ(e[0], (Entry{2, amiga::BSD_EBADF, "calling setsockopt()", e[0].function}));
        EXPECT_EQ(e[1], (Entry{2, amiga::BSD_EBADF, "calling getsockopt()", e[1].function}));
        BIO_release(b);
    });
}

}  // namespace
}  // namespace sock_test
