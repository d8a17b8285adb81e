// End to end over 127.0.0.1: a small scripted HTTP/1.0 server (and proxy)
// runs in a thread with host sockets, bounded in connections and time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "http_test_util.h"
#include "runtime/attached.h"
#include "tamzel/tamzel.h"

extern "C" BIO* BIO_open_connect(const char* text) __attribute__((weak));

using http_test::reasons;

namespace {

// Answers up to `max_conns` connections, one request each, then stops; every
// wait gives up after five seconds.
class Server {
public:
    using Respond = std::function<std::string(const std::string& head)>;
    Server(int max_conns, Respond respond) : respond_(std::move(respond)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, max_conns] {
            for (int i = 0; i < max_conns; ++i)
                if (!serve_one()) break;
        });
    }
    ~Server() {
        join();
        ::close(fd_);
    }
    // The request heads seen, once the server has stopped.
    const std::vector<std::string>& join() {
        if (thread_.joinable()) thread_.join();
        return heads_;
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    static bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }
    bool serve_one() {
        if (!wait_readable(fd_)) return false;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        std::string head;
        char buf[512];
        while (head.find("\r\n\r\n") == std::string::npos && wait_readable(c)) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            head.append(buf, static_cast<size_t>(n));
        }
        heads_.push_back(head);
        std::string reply = respond_(head);
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(c, SHUT_WR);
        ::close(c);
        return true;
    }
    Respond respond_;
    std::vector<std::string> heads_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class Loopback : public testing::Test {
protected:
    void SetUp() override {
        if (BIO_open_connect == nullptr) GTEST_SKIP() << "no connect BIO in this build";
        iface_ = amiga::standin::new_socket_interface();
        tags_[0] = {TAMZEL_TAG_SOCKET_IFACE_PTR, reinterpret_cast<uintptr_t>(&iface_)};
        tags_[1] = {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&err_)};
        tags_[2] = {amiga::TAG_DONE, 0};
        for (const char* v : {"http_proxy", "https_proxy", "no_proxy"}) amiga::standin::set_var(v, nullptr);
    }
    void TearDown() override {
        if (iface_ != nullptr) amiga::standin::free_socket_interface(iface_);
        for (const char* v : {"http_proxy", "https_proxy", "no_proxy"}) amiga::standin::set_var(v, nullptr);
    }
    template <class F>
    void run(F&& f) {
        tamzel_test::run_attached(tags_, f);
    }
    amiga::SocketIFace* iface_ = nullptr;
    int32_t err_ = 0;
    amiga::TagItem tags_[3];
};

std::string read_all(BIO* b) {
    std::string out;
    char buf[256];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

TEST_F(Loopback, GetFollowsARedirectionToANewConnection) {
    std::string next;
    Server s(2, [&](const std::string& head) -> std::string {
        if (head.rfind("GET /a ", 0) == 0) return "HTTP/1.0 302 Found\r\nLocation: " + next + "\r\n\r\n";
        return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nhello";
    });
    next = s.url("/b");
    run([&] {
        BIO* resp = VARL_HTTP_get(s.url("/a").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                  "text/plain", 0, 0, 10);
        ASSERT_NE(resp, nullptr) << reasons();
        EXPECT_EQ(read_all(resp), "hello");
        BIO_release(resp);
    });
    const auto& heads = s.join();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0], "GET /a HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(heads[1], "GET /b HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(Loopback, PlainRequestGoesThroughTheProxyFromTheEnvironment) {
    Server s(1, [](const std::string&) { return std::string("HTTP/1.0 200 OK\r\n\r\nvia proxy"); });
    amiga::standin::set_var("http_proxy", s.url("").c_str());
    amiga::standin::set_var("no_proxy", "other, host2");
    run([&] {
        BIO* resp = VARL_HTTP_get("http://host1/x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr, 0, 0, 10);
        ASSERT_NE(resp, nullptr) << reasons();
        EXPECT_EQ(read_all(resp), "via proxy");
        BIO_release(resp);
    });
    const auto& heads = s.join();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0], "GET http://host1:80/x HTTP/1.0\r\nHost: host1\r\n\r\n");
}

TEST_F(Loopback, ConnectTunnelWithCredentials) {
    Server s(1, [](const std::string&) { return std::string("HTTP/1.0 200 Connection established\r\n\r\n"); });
    run([&] {
        std::string where = "127.0.0.1:" + std::to_string(s.port());
        BIO* b = BIO_open_connect(where.c_str());
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(BIO_do_connect_retry(b, 5, -1), 1) << reasons();
        EXPECT_EQ(VARL_HTTP_proxy_connect(b, "host1", "443", "user", "pw", 5, nullptr, nullptr), 1) << reasons();
        BIO_release(b);
    });
    const auto& heads = s.join();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0],
              "CONNECT host1:443 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
              "Proxy-Authorization: Basic dXNlcjpwdw==\r\n\r\n");
}

}  // namespace
