// DTLS connections over UDP sockets on 127.0.0.1 through the datagram BIO,
// with a filter BIO in front of it that loses, duplicates and reorders the
// datagrams written (the lossy Wire of dtls_fixture.h), and helpers to load
// the shared TLS test chains and to read what a connection's error queue
// holds.
#ifndef TAMZEL_TESTS_DTLS_UDP_FIXTURE_H
#define TAMZEL_TESTS_DTLS_UDP_FIXTURE_H

#include <functional>

#include "dtls/dtls_fixture.h"
#include "sock/sock_fixture.h"
#include "support/tls_peer.h"
#include "support/vectors.h"

namespace dtls_test {

// The filter: writes pass the Wire, whose output goes to the next BIO at
// once; reads and controls go to the next BIO unchanged.
struct Lossy {
    Wire wire;
    bool on = true;
    // Datagrams this answers true for are kept aside, not sent.
    std::function<bool(const std::string&)> keep;
    std::vector<std::string> kept;
};

inline void lossy_drain(Lossy* l, BIO* next) {
    while (!l->wire.q.empty()) {
        const std::string d = l->wire.q.front();
        l->wire.q.pop_front();
        BIO_write_bytes(next, d.data(), static_cast<int>(d.size()));
    }
}

inline int lossy_write(BIO* b, const char* data, int len) {
    auto* l = static_cast<Lossy*>(BIO_get_impl_data(b));
    BIO* next = BIO_following(b);
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    if (l->keep && l->keep(std::string(data, static_cast<size_t>(len)))) {
        l->kept.emplace_back(data, static_cast<size_t>(len));
        return len;
    }
    if (!l->on) {
        const int r = BIO_write_bytes(next, data, len);
        BIO_take_retry_from_next(b);
        return r;
    }
    l->wire.offer(std::string(data, static_cast<size_t>(len)));
    lossy_drain(l, next);
    return len;
}

inline int lossy_read(BIO* b, char* out, int len) {
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    const int r = BIO_read_bytes(BIO_following(b), out, len);
    BIO_take_retry_from_next(b);
    return r;
}

inline long lossy_ctrl(BIO* b, int cmd, long num, void* ptr) { return BIO_ctrl(BIO_following(b), cmd, num, ptr); }

inline const BIO_meth* lossy_meth() {
    static BIO_meth* m = [] {
        BIO_meth* mm = BIO_meth_new(BIO_TYPE_FILTER | 0x6E, "lossy datagram filter");
        BIO_meth_put_write(mm, lossy_write);
        BIO_meth_put_read(mm, lossy_read);
        BIO_meth_put_ctrl(mm, lossy_ctrl);
        return mm;
    }();
    return m;
}

// Delivers what the filter holds back.
inline void lossy_release(Lossy* l, BIO* filter) {
    l->wire.release();
    lossy_drain(l, BIO_following(filter));
}

// A non-blocking UDP socket on 127.0.0.1 and its port.
inline int open_udp(uint16_t* port) {
    const int sock = sock_test::udp_socket();
    if (sock < 0 || BIO_socket_set_nonblocking(sock, 1) != 1) return -1;
    *port = sock_test::port_of(sock_test::name_of(sock));
    return sock;
}

// Connects the socket and its datagram BIO to the peer.
inline bool connect_udp(int sock, BIO* dgram, const BIO_ADDR& peer) {
    if (BIO_connect(sock, &peer, BIO_SOCK_NONBLOCK) != 1) return false;
    return BIO_ctrl(dgram, BIO_CTRL_DGRAM_SET_CONNECTED, 0, const_cast<sockaddr*>(BIO_ADDR_as_sockaddr(&peer))) == 1;
}

// The listener's cookie callbacks: one fixed cookie.
inline int make_fixed_cookie(SSL*, unsigned char* out, unsigned int* len) {
    static const char kCookie[] = "udp-listener-cookie";
    std::memcpy(out, kCookie, sizeof kCookie - 1);
    *len = sizeof kCookie - 1;
    return 1;
}
inline int check_fixed_cookie(SSL* s, const unsigned char* c, unsigned int len) {
    unsigned char want[32];
    unsigned int n = 0;
    make_fixed_cookie(s, want, &n);
    return len == n && std::memcmp(c, want, n) == 0;
}
inline void use_fixed_cookie(SSL_CTX* ctx) {
    SSL_CTX_set_cookie_make_callback(ctx, make_fixed_cookie);
    SSL_CTX_set_cookie_check_callback(ctx, check_fixed_cookie);
}

// The shared TLS chains as the library opens them: through an assign (the
// file layer takes no "..").
inline std::string chain_dir() {
    std::string dir = tamzel_test::vectors_dir();
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/fixtures/tls/";
}
inline bool load_chain(SSL* s, const std::string& alg) {
    static const bool assigned = [] {
        amiga::standin::set_assign("DTLSFX", chain_dir().c_str());
        return true;
    }();
    (void)assigned;
    return SSL_use_certificate_chain_file(s, ("DTLSFX:" + alg + "_chain.pem").c_str()) == 1 &&
           SSL_use_PrivateKey_file(s, ("DTLSFX:" + alg + "_leaf_key.pem").c_str(), SSL_FILETYPE_PEM) == 1;
}

// One end: its connection, its filter and its socket.
struct UdpEnd {
    SSL_CTX* ctx = nullptr;
    SSL* s = nullptr;
    Lossy lossy;
    BIO* filter = nullptr;
    BIO* dgram = nullptr;
    int sock = -1;
    uint16_t port = 0;

    // fake: the timer runs on the fake clock of dtls_fixture.h.
    bool open(const SSL_PROTOCOL_TABLE* m, bool fake = true) {
        ctx = SSL_CTX_create(m);
        sock = open_udp(&port);
        if (ctx == nullptr || sock < 0) return false;
        s = SSL_new(ctx);
        dgram = BIO_wrap_datagram(sock, BIO_CLOSE);
        filter = BIO_create(lossy_meth());
        BIO_set_impl_data(filter, &lossy);
        BIO_set_ready(filter, 1);
        BIO_chain_append(filter, dgram);
        SSL_attach_bios(s, filter, filter);  // the connection owns the chain
        if (fake) dtls1_test_only_set_clock(s, fake_clock);
        return true;
    }
    ~UdpEnd() {
        SSL_release(s);
        SSL_CTX_release(ctx);
    }
    bool readable() const { return sock_test::readable(sock, 0); }
};

// The connection's error queue as text (emptied).
inline std::string error_text() {
    std::string out;
    const char* file = "";
    int line = 0;
    while (const uint32_t code = ERR_take_oldest_line(&file, &line))
        out += std::string(ERR_reason_text(code)) + " at " + file + ":" + std::to_string(line) + "; ";
    return out;
}

// A client context that verifies the server's chain under the root of alg
// and the name "localhost".
inline void verify_server(SSL* s) {
    s->verify_mode = 1;  // verify the peer
    X509_VERIFY_PARAM_set1_host_name(s->param, "localhost", 9);
}

}  // namespace dtls_test

#endif
