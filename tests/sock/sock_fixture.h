// Socket tests run in a task attached with its own socket interface, on
// loopback (127.0.0.1) only.
#ifndef TAMZEL_TESTS_SOCK_FIXTURE_H
#define TAMZEL_TESTS_SOCK_FIXTURE_H

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "internal/bio_addr.h"
#include "internal/mem.h"
#include "runtime/attached.h"
#include "internal/runtime.h"

namespace sock_test {

namespace rt = tamzel::rt;

// Runs f in a new task attached with a fresh socket interface.
class Sockets : public testing::Test {
protected:
    void SetUp() override {
        iface_ = amiga::standin::new_socket_interface();
        tags_[0] = {TAMZEL_TAG_SOCKET_IFACE_PTR, reinterpret_cast<uintptr_t>(&iface_)};
        tags_[1] = {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&err_)};
        tags_[2] = {amiga::TAG_DONE, 0};
    }
    void TearDown() override { amiga::standin::free_socket_interface(iface_); }
    template <class F>
    void run(F&& f) {
        tamzel_test::run_attached(tags_, f);
    }
    long calls(const char* name) { return amiga::standin::socket_calls(iface_, name); }
    amiga::SocketIFace* iface_ = nullptr;
    int32_t err_ = 0;
    amiga::TagItem tags_[3];
};

inline BIO_ADDR loopback(uint16_t port) {
    BIO_ADDR a;
    uint32_t ip = htonl(INADDR_LOOPBACK);
    BIO_ADDR_fill(&a, BIO_FAMILY_INET, &ip, 4, htons(port));
    return a;
}

inline uint16_t port_of(const BIO_ADDR& a) { return ntohs(BIO_ADDR_get_raw_port(&a)); }

// The bound address of a socket.
inline BIO_ADDR name_of(int s) {
    BIO_ADDR a;
    BIO_ADDR_reset(&a);
    BIO_SOCK_INFO info = {&a};
    EXPECT_EQ(BIO_sock_info(s, BIO_SOCK_INFO_ADDRESS, &info), 1);
    return a;
}

// A listening stream socket on 127.0.0.1 with a port of the system's choice.
inline int listener(uint16_t* port, int options = 0) {
    int s = BIO_socket(BIO_FAMILY_INET, 1, 6, 0);
    BIO_ADDR a = loopback(0);
    if (s < 0 || !BIO_listen(s, &a, options)) return -1;
    *port = port_of(name_of(s));
    return s;
}

// A port nobody listens on (just released).
inline uint16_t closed_port() {
    uint16_t port = 0;
    BIO_socket_close(listener(&port));
    return port;
}

// A UDP socket bound to 127.0.0.1 with a port of the system's choice.
inline int udp_socket() {
    int s = BIO_socket(BIO_FAMILY_INET, 2, 17, 0);
    BIO_ADDR a = loopback(0);
    if (s < 0 || !BIO_bind(s, &a, 0)) return -1;
    return s;
}

// Two addresses on 127.0.0.1, the first refusing: the list a host with two
// addresses resolves to.
inline BIO_ADDR_ENTRY* two_addresses(uint16_t refusing, uint16_t listening) {
    BIO_ADDR_ENTRY* list = nullptr;
    for (uint16_t port : {listening, refusing}) {
        auto* e = static_cast<BIO_ADDR_ENTRY*>(VARL_zalloc(sizeof(BIO_ADDR_ENTRY)));
        *e = {2, 1, 6, 0, BIO_ADDR_new(), list};
        *e->address = loopback(port);
        list = e;
    }
    return list;
}

inline bool readable(int s, int seconds) {
    amiga::bsd_fd_set r;
    amiga::bsd_fd_zero(&r);
    amiga::bsd_fd_add(s, &r);
    amiga::bsd_timeval tv{seconds, 0};
    return rt::select(s + 1, &r, nullptr, nullptr, &tv) == 1;
}

inline std::string loopback_text(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

inline void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// Steps a connect BIO on from result r while it asks for a retry (at most
// 400 naps); the last result.
inline long settle(BIO* b, long r) {
    for (int i = 0; i < 400 && r == 0 && BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY); ++i) {
        nap();
        r = BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr);
    }
    return r;
}

// A connect BIO about to walk two addresses on 127.0.0.1: a refusing one,
// then the listener on port.
inline BIO* connect_past_refusal(uint16_t port, int nbio) {
    BIO* b = BIO_open_connect("127.0.0.1");
    BIO_ctrl(b, BIO_CTRL_SET_NBIO, nbio, nullptr);
    auto* c = static_cast<BIO_CONNECT*>(BIO_get_impl_data(b));
    c->addresses = two_addresses(closed_port(), port);
    c->current = c->addresses;
    c->state = BIO_CONN_S_CREATE_SOCKET;
    return b;
}

}  // namespace sock_test

#endif
