// GnuTLS's programs as independent peers on loopback: availability, free
// ports, the committed TLS chains, gnutls-serv started on a free port and
// waited for a bounded time (always stopped, its whole process group), and
// the link that pumps a connection's BIO pair to and from a socket.
#ifndef TAMZEL_TESTS_SUPPORT_TLS_PEER_H
#define TAMZEL_TESTS_SUPPORT_TLS_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/ssl_impl.h"
#include "peer_process.h"
#include "varnel/pem.h"
#include "varnel/x509_vfy.h"
#include "varnel/bio.h"
#include "varnel/ssl.h"

namespace tamzel_test {

constexpr const char* kGnutlsServ = "/usr/bin/gnutls-serv";
constexpr const char* kGnutlsCli = "/usr/bin/gnutls-cli";

// The loopback address of the family (127.0.0.1 or ::1) with the port;
// its length.
inline socklen_t loopback_address(int family, int port, sockaddr_storage* ss) {
    *ss = {};
    if (family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        return sizeof *a;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof *a;
}

// The port of a bound address.
inline int port_of(const sockaddr_storage& ss) {
    return ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_port
                                         : reinterpret_cast<const sockaddr_in*>(&ss)->sin_port);
}

// A loopback port of the socket type nobody uses (just released).
inline int free_loopback_port(int type, int family = AF_INET) {
    const int fd = ::socket(family, type, 0);
    sockaddr_storage ss{};
    socklen_t len = loopback_address(family, 0, &ss);
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0)
        port = port_of(ss);
    if (fd >= 0) ::close(fd);
    return port;
}

// Whether the host has the IPv6 loopback address (a socket binds to ::1).
inline bool ipv6_loopback_available() { return free_loopback_port(SOCK_STREAM, AF_INET6) != 0; }

// A listening TCP socket on the loopback address of the family (host
// sockets, for a link pumped by the test); -1 when none can be made.
inline int loopback_listener(int family, int* port) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len = loopback_address(family, 0, &ss);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = port_of(ss);
    return fd;
}

// The next connection on a listening socket within ten seconds, or -1.
inline int accept_within(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return -1;
    return ::accept(listener, nullptr, nullptr);
}

// The GnuTLS server unless the test names another program.
std::string peer_unavailable(const char* program = kGnutlsServ);

// The committed TLS chains, next to the vector folder (TAMZEL_TEST_VECTORS).
inline std::string fixture_path(const std::string& name) {
    const char* env = std::getenv("TAMZEL_TEST_VECTORS");
    return std::string(env != nullptr && *env ? env : "tests/vectors") + "/../fixtures/tls/" + name;
}
inline std::string path_of(const std::string& name) { return name[0] == '/' ? name : fixture_path(name); }

// Adds the certificate of a PEM file to the context's trust store.
inline bool trust_file(SSL_CTX* ctx, const std::string& name) {
    std::ifstream f(path_of(name), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = b != nullptr ? PEM_read_bio_cert(b, nullptr, nullptr, nullptr) : nullptr;
    const bool ok = x != nullptr && X509_STORE_add_cert(ctx->cert_store, x) == 1;
    X509_release(x);
    BIO_release(b);
    return ok;
}

// gnutls-serv --echo on a free TCP port of 127.0.0.1 (or ::1), ready once
// it accepts a connection.
class GnutlsServer {
public:
    // extra: further command-line options (priority, client certificates).
    GnutlsServer(const std::string& cert, const std::string& key, const std::vector<std::string>& extra,
                 int family = AF_INET)
        : family_(family) {
        port_ = free_loopback_port(SOCK_STREAM, family);
        std::vector<std::string> args = {kGnutlsServ, "--port=" + std::to_string(port_), "--echo", "-q",
                                         "--x509certfile=" + path_of(cert), "--x509keyfile=" + path_of(key)};
        args.insert(args.end(), extra.begin(), extra.end());
        PeerProcess::Options o;
        o.input = false;
        o.output = false;
        o.seconds = 120;
        if (port_ == 0 || !proc_.start(args, o)) return;
        // Ready when it accepts a connection; at most ten seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && !ready_) {
            const int fd = connect_once();
            if (fd >= 0) {
                ::close(fd);
                ready_ = true;
            } else {
                ::usleep(20000);
            }
        }
    }
    GnutlsServer(const GnutlsServer&) = delete;
    GnutlsServer& operator=(const GnutlsServer&) = delete;

    bool ready() const { return ready_; }
    int port() const { return port_; }
    // A new TCP connection to the server, or -1.
    int connect_once() const {
        if (port_ == 0) return -1;
        const int fd = ::socket(family_, SOCK_STREAM, 0);
        sockaddr_storage ss{};
        const socklen_t len = loopback_address(family_, port_, &ss);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    PeerProcess proc_;
    int family_;
    int port_ = 0;
    bool ready_ = false;
};

// A client connection (or a server one) whose BIO pair is pumped to a socket.
class Link {
public:
    Link(SSL_CTX* ctx, int fd, bool server = false) : s_(SSL_new(ctx)), fd_(fd) {
        BIO_new_pair(&near_, 1 << 17, &far_, 1 << 17);
        SSL_attach_bios(s_, near_, near_);
        if (server)
            SSL_become_server(s_);
        else
            SSL_become_client(s_);
    }
    ~Link() {
        SSL_release(s_);
        BIO_release(far_);
        if (fd_ >= 0) ::close(fd_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    SSL* ssl() const { return s_; }

    // Runs op until it succeeds, fails for good or five seconds pass.
    template <class Op>
    int run(Op op) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            const int r = op(s_);
            flush_out();
            if (r > 0) return r;
            if (SSL_get_error_kind(s_, r) != TLS_ERR_WANT_READ || std::chrono::steady_clock::now() > until)
                return r;
            if (!pull_in()) return r;
        }
    }
    // The bytes the connection wrote, passed to the socket.
    void flush_out() {
        char buf[4096];
        for (;;) {
            const int n = BIO_read_bytes(far_, buf, sizeof buf);
            if (n <= 0) return;
            for (int off = 0; off < n;) {
                const ssize_t w = ::send(fd_, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
                if (w <= 0) return;
                off += static_cast<int>(w);
            }
        }
    }
    // Bytes from the socket to the connection; false on end or timeout.
    bool pull_in() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        return BIO_write_bytes(far_, buf, static_cast<int>(n)) == static_cast<int>(n);
    }
    // The alert the connection sent last, from the bytes it wrote (-1 none).
    int sent_alert() {
        char buf[4096];
        const int n = BIO_read_bytes(far_, buf, sizeof buf);
        return n >= 7 && buf[0] == 21 ? static_cast<unsigned char>(buf[n - 1]) : -1;
    }

private:
    SSL* s_;
    BIO* near_ = nullptr;
    BIO* far_ = nullptr;
    int fd_;
};

}  // namespace tamzel_test

#endif
