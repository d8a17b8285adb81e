// End to end over 127.0.0.1: a small scripted HTTP/1.0 server (and proxy)
// runs in a thread with host sockets, bounded in connections and time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "http_test_util.h"
#include "runtime/attached.h"
#include "support/vectors.h"
#include "varnel/x509.h"
#include "tamzel/tamzel.h"

using http_test::reasons;

namespace {

// Answers up to `max_requests` requests, then stops. A connection carries
// further requests while the replies on it ask to keep it; every wait gives
// up after five seconds.
class Server {
public:
    struct Reply {
        Reply(std::string b, bool k = false) : bytes(std::move(b)), keep(k) {}
        std::string bytes;
        bool keep;
    };
    using Respond = std::function<Reply(const std::string& head)>;
    Server(int max_requests, Respond respond) : respond_(std::move(respond)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, max_requests] {
            for (int conn = 0; static_cast<int>(heads_.size()) < max_requests; ++conn)
                if (!serve_connection(conn, max_requests)) break;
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
    // The connection (counted from 0) that carried each request.
    const std::vector<int>& connections() {
        join();
        return conns_;
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    static bool wait_readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1;
    }
    bool serve_connection(int conn, int max_requests) {
        if (!wait_readable(fd_)) return false;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        std::string pending;
        bool keep = true;
        while (keep && static_cast<int>(heads_.size()) < max_requests) {
            size_t end;
            char buf[512];
            while ((end = pending.find("\r\n\r\n")) == std::string::npos && wait_readable(c)) {
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                pending.append(buf, static_cast<size_t>(n));
            }
            if (end == std::string::npos) {
                // The client closed (or went quiet): only a partial head counts.
                if (!pending.empty()) {
                    heads_.push_back(pending);
                    conns_.push_back(conn);
                }
                break;
            }
            std::string head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            heads_.push_back(head);
            conns_.push_back(conn);
            Reply reply = respond_(head);
            ::send(c, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
            keep = reply.keep;
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
        return true;
    }
    Respond respond_;
    std::vector<std::string> heads_;
    std::vector<int> conns_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class Loopback : public testing::Test {
protected:
    void SetUp() override {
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

std::string file_bytes(const std::string& relative) {
    std::ifstream f(tamzel_test::vectors_dir() + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The certificate and CRL fetchers: a DER body decodes into the object the
// server sent; an error status, a body that is not the object and one over
// the size bound give nothing.
TEST_F(Loopback, CertificateAndCrlFetchers) {
    const std::string cert = file_bytes("pkits/certs/GoodCACert.crt");
    const std::string crl = file_bytes("pkits/crls/GoodCACRL.crl");
    ASSERT_FALSE(cert.empty());
    ASSERT_FALSE(crl.empty());
    auto ok = [](const std::string& type, const std::string& body) {
        return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    Server s(5, [&](const std::string& head) -> std::string {
        if (head.rfind("GET /ca.crt ", 0) == 0) return ok("application/pkix-cert", cert);
        if (head.rfind("GET /ca.crl ", 0) == 0) return ok("application/pkix-crl", crl);
        if (head.rfind("GET /crl-as-cert ", 0) == 0) return ok("application/pkix-cert", crl);
        if (head.rfind("GET /huge ", 0) == 0) return ok("application/pkix-cert", std::string(200000, '\x30'));
        return "HTTP/1.0 404 Not Found\r\n\r\n";
    });
    run([&] {
        X509* x = X509_fetch_http(s.url("/ca.crt").c_str(), nullptr, nullptr, 10);
        ASSERT_NE(x, nullptr) << reasons();
        unsigned char* der = nullptr;
        const int n = X509_to_der(x, &der);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)), cert);
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        X509_release(x);

        X509_CRL* c = X509_CRL_fetch_http(s.url("/ca.crl").c_str(), nullptr, nullptr, 10);
        ASSERT_NE(c, nullptr) << reasons();
        der = nullptr;
        const int m = X509_CRL_to_der(c, &der);
        ASSERT_GT(m, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(m)), crl);
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        X509_CRL_release(c);

        EXPECT_EQ(X509_fetch_http(s.url("/crl-as-cert").c_str(), nullptr, nullptr, 10), nullptr);
        EXPECT_EQ(X509_fetch_http(s.url("/huge").c_str(), nullptr, nullptr, 10), nullptr);
        EXPECT_EQ(X509_CRL_fetch_http(s.url("/missing").c_str(), nullptr, nullptr, 10), nullptr);
        ERR_empty_queue();
    });
    EXPECT_EQ(s.join().size(), 5u);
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

// A same-server redirection on a connection the server keeps: the rest of
// the 302's head and its body must be read off before the next request, in
// line mode and in the chunked reads of DER mode.
TEST_F(Loopback, KeptConnectionRedirectionReadsTheWholeResponse) {
    const std::string der = std::string("\x30\x03\x02\x01\x05", 5);
    for (int asn1 : {0, 1}) {
        SCOPED_TRACE(asn1);
        const std::string body = asn1 ? der : std::string("final body");
        const std::string moved = "<a href=\"/b\">moved</a>";
        Server s(2, [&](const std::string& head) -> Server::Reply {
            if (head.rfind("GET /a ", 0) == 0)
                return {"HTTP/1.1 302 Found\r\nLocation: /b\r\nCache-Control: no-cache\r\n"
                        "Content-Type: text/html\r\nContent-Length: " +
                            std::to_string(moved.size()) + "\r\n\r\n" + moved,
                        true};
            return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body,
                    false};
        });
        run([&] {
            BIO* resp = VARL_HTTP_get(s.url("/a").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                      nullptr, nullptr, asn1, 0, 10);
            ASSERT_NE(resp, nullptr) << reasons();
            EXPECT_EQ(read_all(resp), body);
            BIO_release(resp);
        });
        ASSERT_EQ(s.join().size(), 2u);
        EXPECT_EQ(s.join()[1], "GET /b HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(s.connections(), (std::vector<int>{0, 0}));
    }
}

// The next request goes on a new connection to the same server when the
// 302's body has no end the client can find on a kept connection (no
// Content-Length), and when the server closes the connection after the 302
// (HTTP/1.0 without keep-alive, or "Connection: close") even with a length.
TEST_F(Loopback, SameServerRedirectionOnANewConnection) {
    struct Case {
        const char* head;
        bool keep;
        const char* next;
    };
    const Case cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: /b?x=1\r\nServer: t\r\n\r\n<a>moved</a>", true, "/b?x=1"},
        {"HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 3\r\n\r\nbye", false, "/b"},
        {"HTTP/1.1 302 Found\r\nLocation: /b\r\nConnection: close\r\nContent-Length: 3\r\n\r\nbye", false, "/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        Server s(2, [&](const std::string& head) -> Server::Reply {
            if (head.rfind("GET /a ", 0) == 0) return {c.head, c.keep};
            return {"HTTP/1.0 200 OK\r\n\r\nsecond connection", false};
        });
        run([&] {
            BIO* resp = VARL_HTTP_get(s.url("/a").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                      nullptr, nullptr, 0, 0, 10);
            ASSERT_NE(resp, nullptr) << reasons();
            EXPECT_EQ(read_all(resp), "second connection");
            BIO_release(resp);
        });
        ASSERT_EQ(s.join().size(), 2u);
        EXPECT_EQ(s.join()[1], "GET " + std::string(c.next) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(s.connections(), (std::vector<int>{0, 1}));
    }
}

}  // namespace
