// Socket calls routed to the calling task's socket interface, on real
// loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "attached.h"
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

namespace rt = tamzel::rt;
namespace standin = amiga::standin;
using amiga::bsd_sockaddr;
using amiga::bsd_sockaddr_in;
using amiga::SocketIFace;

namespace {

// Takes the port in host order and stores port and address in network order. Port 0 asks the
// system to pick a free one when the address is bound.
bsd_sockaddr_in loopback(uint16_t port) {
    bsd_sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = amiga::BSD_AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
const bsd_sockaddr* sa(const bsd_sockaddr_in& a) { return reinterpret_cast<const bsd_sockaddr*>(&a); }

// A listening socket on 127.0.0.1 and its port.
int listener(uint16_t* port) {
    // Bound to port 0, so the real port is known only after getsockname has written it back into
    // a. Returns -1 if a step fails; otherwise the caller has to close the socket.
    int s = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0);
    bsd_sockaddr_in a = loopback(0);
    if (s < 0 || rt::bind(s, sa(a), sizeof a) != 0 || rt::listen(s, 4) != 0) return -1;
    // Goes in as the size of the buffer and comes back as the size of the address, so it must be
    // set before the call.
    rt::socklen_t len = sizeof a;
    if (rt::getsockname(s, reinterpret_cast<bsd_sockaddr*>(&a), &len) != 0) return -1;
    *port = ntohs(a.sin_port);
    return s;
}

// A connected pair through the calling task's interface.
struct Pair {
    int client = -1, server = -1;
    bool make() {
        uint16_t port = 0;
        // One task can play both ends: the connect completes against the listen queue, before
        // accept is called.
        int l = listener(&port);
        if (l < 0) return false;
        client = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0);
        bsd_sockaddr_in a = loopback(port);
        bool ok = client >= 0 && rt::connect(client, sa(a), sizeof a) == 0;
        if (ok) server = rt::accept(l, nullptr, nullptr);
        // The accepted connection does not depend on the listener, which can go as soon as accept
        // has returned.
        rt::closesocket(l);
        return ok && server >= 0;
    }
    // Closes through whichever interface the task's variable holds now, so a pair has to be closed
    // while the interface that made it is in place.
    void close() {
        rt::closesocket(client);
        rt::closesocket(server);
    }
};

// A port nobody listens on.
uint16_t closed_port() {
    // Lets the system pick a free port and gives it up at once, so that a connect to it is
    // refused.
    uint16_t port = 0;
    int l = listener(&port);
    rt::closesocket(l);
    return port;
}

// Waits up to the given seconds until s has something to read. Data sent over loopback need not
// have arrived when send returns, so tests call this before they receive.
bool readable(int s, int seconds) {
    amiga::bsd_fd_set r;
    amiga::bsd_fd_zero(&r);
    amiga::bsd_fd_add(s, &r);
    amiga::bsd_timeval tv{seconds, 0};
    // The first argument is the highest descriptor plus one, not a count of descriptors.
    return rt::select(s + 1, &r, nullptr, nullptr, &tv) == 1 && amiga::bsd_fd_isset(s, &r);
}

// Gives a test two socket interfaces and the tags to attach with. The tests run their calls inside
// run_attached, so the task uses var_ and err_ while the fixture still holds them.
class Sockets : public testing::Test {
protected:
    void SetUp() override {
        a_ = standin::new_socket_interface();
        b_ = standin::new_socket_interface();
        var_ = a_;
        // Passes the address of var_, not the interface in it. That is why a test can assign var_
        // later and have the following calls go elsewhere without attaching again.
        tags_[0] = {TAMZEL_TAG_SOCKET_IFACE_PTR, reinterpret_cast<uintptr_t>(&var_)};
        tags_[1] = {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&err_)};
        tags_[2] = {amiga::TAG_DONE, 0};
    }
    void TearDown() override {
        standin::free_socket_interface(a_);
        standin::free_socket_interface(b_);
    }
    SocketIFace *a_ = nullptr, *b_ = nullptr;
    SocketIFace* var_ = nullptr;
    int32_t err_ = 0;
    amiga::TagItem tags_[3];
};

TEST_F(Sockets, CallsFollowTheInterfaceTheVariableHolds) {
    tamzel_test::run_attached(tags_, [&] {
        EXPECT_EQ(a_->errno_ptr, &err_);  // registered at attach
        Pair p;
        ASSERT_TRUE(p.make());
        EXPECT_EQ(rt::send(p.client, "hello", 5, 0), 5);
        // Zeroed, so the five bytes received are followed by a terminator and compare as a string.
        char buf[16] = {};
        ASSERT_TRUE(readable(p.server, 5));
        EXPECT_EQ(rt::recv(p.server, buf, sizeof buf, 0), 5);
        EXPECT_STREQ(buf, "hello");
        EXPECT_EQ(standin::socket_calls(a_, "send"), 1);

        var_ = b_;  // the program switches to another socket library
        Pair q;
        ASSERT_TRUE(q.make());
        EXPECT_EQ(rt::send(q.client, "again", 5, 0), 5);
        EXPECT_EQ(standin::socket_calls(b_, "send"), 1);
        // The listener and the client make two; the server end comes from accept and does not
        // count as a socket call.
        EXPECT_EQ(standin::socket_calls(b_, "socket"), 2);
        EXPECT_EQ(standin::socket_calls(a_, "send"), 1);
        q.close();

        // p was made through a_, so a_ has to be back before p is closed. q was closed above while
        // b_ was still set.
        var_ = a_;
        p.close();
    });
}

TEST_F(Sockets, ErrorNumbersArriveInTheTaskVariable) {
    tamzel_test::run_attached(tags_, [&] {
        struct Case {
            const char* what;
            int32_t err;
            // A plain function pointer, so the lambdas below capture nothing and make their own
            // sockets.
            long (*run)();
        };
        static const Case cases[] = {
            {"connect to a closed port", amiga::BSD_ECONNREFUSED,
             [] {
                 int s = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0);
                 bsd_sockaddr_in a = loopback(closed_port());
                 long r = rt::connect(s, sa(a), sizeof a);
                 // err_ is read after run returns, so this also relies on a successful close
                 // leaving the error number as it was.
                 rt::closesocket(s);
                 return r;
             }},
            {"receive with nothing there, not blocking", amiga::BSD_EWOULDBLOCK,
             [] {
                 Pair p;
                 // 0 instead of -1 makes the check in the loop fail, so a broken set-up can't pass
                 // for the expected error.
                 if (!p.make()) return 0L;
                 int32_t on = 1;
                 // Nothing has been sent, so without this the receive would wait forever.
                 rt::ioctlsocket(p.server, amiga::BSD_FIONBIO, &on);
                 char c;
                 long r = rt::recv(p.server, &c, 1, 0);
                 p.close();
                 return r;
             }},
            {"unknown descriptor", amiga::BSD_EBADF, [] { return rt::send(200, "x", 1, 0); }},
            {"unknown option", amiga::BSD_ENOPROTOOPT,
             [] {
                 int s = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0);
                 int32_t v = 1;
                 long r = rt::setsockopt(s, amiga::BSD_SOL_SOCKET, 0x7777, &v, sizeof v);
                 rt::closesocket(s);
                 return r;
             }},
            {"address of another family", amiga::BSD_EAFNOSUPPORT,
             [] {
                 int s = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0);
                 bsd_sockaddr_in a = loopback(1);
                 a.sin_family = 28;
                 long r = rt::connect(s, sa(a), sizeof a);
                 rt::closesocket(s);
                 return r;
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Reset so that a number left by the case before can't satisfy this one.
            err_ = 0;
            EXPECT_EQ(c.run(), -1);
            EXPECT_EQ(err_, c.err);
            // The library's own getter has to give the same number as the variable registered by
            // the tag.
            EXPECT_EQ(tamzel::tamzel_get_errno(), c.err);
        }
    });
}

TEST_F(Sockets, PendingConnectReportsItsErrorThroughTheOption) {
    tamzel_test::run_attached(tags_, [&] {
        int s = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0);
        int32_t on = 1;
        ASSERT_EQ(rt::ioctlsocket(s, amiga::BSD_FIONBIO, &on), 0);
        bsd_sockaddr_in a = loopback(closed_port());
        // A connect that does not block may be refused at once or still be pending; both are
        // accepted, and the error is then looked for in a different place.
        if (rt::connect(s, sa(a), sizeof a) == -1 && err_ == amiga::BSD_EINPROGRESS) {
            amiga::bsd_fd_set w;
            amiga::bsd_fd_zero(&w);
            amiga::bsd_fd_add(s, &w);
            amiga::bsd_timeval tv{5, 0};
            // A pending connect turns writable when it ends, also when it fails, so the outcome
            // has to be read from the option afterwards.
            ASSERT_EQ(rt::select(s + 1, nullptr, &w, nullptr, &tv), 1);
            int32_t e = 0;
            rt::socklen_t len = sizeof e;
            ASSERT_EQ(rt::getsockopt(s, amiga::BSD_SOL_SOCKET, amiga::BSD_SO_ERROR, &e, &len), 0);
            EXPECT_EQ(e, amiga::BSD_ECONNREFUSED);
        } else {
            EXPECT_EQ(err_, amiga::BSD_ECONNREFUSED);
        }
        rt::closesocket(s);
    });
}

TEST_F(Sockets, SendToAClosedPeerFailsWithoutASignal) {
    tamzel_test::run_attached(tags_, [&] {
        Pair p;
        ASSERT_TRUE(p.make());
        rt::closesocket(p.server);
        long r = 0;
        // The first sends can succeed, because the peer's reset arrives a little later. The loop
        // stops at the first -1 and gives up after 50 tries. Reaching the check below at all shows
        // that no signal ended the program.
        for (int i = 0; i < 50 && r >= 0; ++i) r = rt::send(p.client, "data", 4, 0);
        EXPECT_EQ(r, -1);
        // Which of the two arrives depends on whether the reset or the broken connection is
        // noticed first.
        EXPECT_TRUE(err_ == amiga::BSD_EPIPE || err_ == amiga::BSD_ECONNRESET) << err_;
        // The server end is closed already, so Pair::close would close that descriptor a second
        // time.
        rt::closesocket(p.client);
    });
}

TEST_F(Sockets, SelectPassesFiveArgumentsAndNoSignalMask) {
    tamzel_test::run_attached(tags_, [&] {
        Pair p;
        ASSERT_TRUE(p.make());
        amiga::bsd_fd_set r, e;
        amiga::bsd_fd_zero(&r);
        amiga::bsd_fd_zero(&e);
        amiga::bsd_fd_add(p.server, &r);
        // Zero time makes select a poll; nothing has been sent yet, so it returns 0 at once.
        amiga::bsd_timeval tv{0, 0};
        EXPECT_EQ(rt::select(p.server + 1, &r, nullptr, &e, &tv), 0);
        // Has to be fetched before readable() below, which makes a select call of its own.
        standin::SelectCall call = standin::last_select(a_);
        EXPECT_EQ(call.n, p.server + 1);
        EXPECT_EQ(call.r, &r);
        EXPECT_EQ(call.w, nullptr);
        EXPECT_EQ(call.e, &e);
        EXPECT_EQ(call.timeout, &tv);
        // The interface's call takes a sixth argument that rt::select does not have; it has to be
        // passed as null.
        EXPECT_EQ(call.sigmask, nullptr);
        rt::send(p.client, "x", 1, 0);
        EXPECT_TRUE(readable(p.server, 5));
        p.close();
    });
}

TEST_F(Sockets, DatagramsCarryTheSenderAddress) {
    tamzel_test::run_attached(tags_, [&] {
        int rx = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_DGRAM, 0);
        int tx = rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_DGRAM, 0);
        // Serves twice: with port 0 for both binds, so each socket gets its own port, and after
        // getsockname as the receiver's address to send to.
        bsd_sockaddr_in a = loopback(0);
        ASSERT_EQ(rt::bind(rx, sa(a), sizeof a), 0);
        ASSERT_EQ(rt::bind(tx, sa(a), sizeof a), 0);
        rt::socklen_t len = sizeof a;
        ASSERT_EQ(rt::getsockname(rx, reinterpret_cast<bsd_sockaddr*>(&a), &len), 0);
        EXPECT_EQ(len, 16);
        EXPECT_EQ(a.sin_len, 16);
        // The sender's own address, kept to compare its port with the one recvfrom reports.
        bsd_sockaddr_in txa{};
        len = sizeof txa;
        ASSERT_EQ(rt::getsockname(tx, reinterpret_cast<bsd_sockaddr*>(&txa), &len), 0);
        EXPECT_EQ(rt::sendto(tx, "ping", 4, 0, sa(a), sizeof a), 4);
        ASSERT_TRUE(readable(rx, 5));
        char buf[8] = {};
        bsd_sockaddr_in from{};
        // Set again, since the calls before have written their result into it.
        len = sizeof from;
        EXPECT_EQ(rt::recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<bsd_sockaddr*>(&from), &len), 4);
        EXPECT_STREQ(buf, "ping");
        EXPECT_EQ(from.sin_family, amiga::BSD_AF_INET);
        EXPECT_EQ(from.sin_port, txa.sin_port);
        EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        rt::closesocket(rx);
        rt::closesocket(tx);
    });
}

TEST_F(Sockets, NamesAndAddresses) {
    tamzel_test::run_attached(tags_, [&] {
        amiga::bsd_in_addr in{htonl(0x0A010203)};
        ASSERT_NE(rt::inet_ntoa(in), nullptr);
        EXPECT_STREQ(rt::inet_ntoa(in), "10.1.2.3");
        amiga::bsd_hostent* h = rt::gethostbyname("localhost");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->h_length, 4);
        ASSERT_NE(h->h_addr_list[0], nullptr);
        // The entry is four raw bytes, not text. A string compare would stop at the zero after 7f,
        // so memcmp is used.
        EXPECT_EQ(std::memcmp(h->h_addr_list[0], "\x7f\x00\x00\x01", 4), 0);
        amiga::bsd_servent* s = rt::getservbyname("https", "tcp");
        ASSERT_NE(s, nullptr);
        // The port is stored in network order, so it is compared with htons(443) rather than 443.
        EXPECT_EQ(s->s_port, htons(443));
        EXPECT_EQ(rt::getservbyname("no-such-service", "tcp"), nullptr);
    });
}

TEST_F(Sockets, WithoutAnInterfaceCallsFailAndLeaveErrorNumbersAlone) {
    // Run in three states: a variable that holds null, no tags, and a task that is not attached.
    // Calls returning a number give -1 and calls returning a pointer give null.
    auto check = [] {
        // Any call below that wrote an error number would replace 123, which the first two states
        // look for afterwards.
        tamzel::tamzel_set_errno(123);
        EXPECT_EQ(rt::socket(amiga::BSD_AF_INET, amiga::BSD_SOCK_STREAM, 0), -1);
        EXPECT_EQ(rt::send(0, "x", 1, 0), -1);
        EXPECT_EQ(rt::select(0, nullptr, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(rt::closesocket(0), -1);
        EXPECT_EQ(rt::inet_ntoa(amiga::bsd_in_addr{0}), nullptr);
        EXPECT_EQ(rt::gethostbyname("localhost"), nullptr);
        EXPECT_EQ(rt::getservbyname("http", "tcp"), nullptr);
    };
    // The tag still points to the variable, but the variable is empty. err_ is registered, so 123
    // is expected there.
    var_ = nullptr;
    tamzel_test::run_attached(tags_, [&] {
        check();
        EXPECT_EQ(err_, 123);
    });
    // With no variable registered, the number is read back through the library's getter instead.
    const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
    tamzel_test::run_attached(none, [&] {
        check();
        EXPECT_EQ(tamzel::tamzel_get_errno(), 123);
    });
    tamzel_test::run_unattached(check);
}

}  // namespace
