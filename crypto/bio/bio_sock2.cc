// Socket creation, connect, bind, listen, accept and close with their
// option bits.
#include "internal/bio_addr.h"
#include "internal/err.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::sock::kSockaddrLength;
using tamzel::sock::kSolSocket;

namespace {

// Wraps the rt socket calls, switching on the requested options and turning failures into queued
// errors, usually the system error followed by a BIO reason. BIO_listen takes the longest path: it
// reads the socket type, applies the options, binds through BIO_bind and then listens. BIO_connect
// and BIO_accept_ex queue nothing when the call itself fails in a retryable way, so their callers
// have to ask BIO_socket_retryable before errno changes.
constexpr int kSoReuseaddr = 4, kSoKeepalive = 8, kSoType = 0x1008, kTcpLevel = 6, kTcpNodelay = 1;

// The helpers below record their failures under func, the operation's name.
bool set_int_option(int sock, int level, int name, int reason, const char* func) {
    int32_t on = 1;
    if (rt::setsockopt(sock, level, name, &on, sizeof on) == 0) return true;
    VARL_RAISE_DATA_AS(func, ERR_LIB_SYS, tamzel::sock::task_errno(), "calling %s", "setsockopt()");
    VARL_RAISE_AS(func, ERR_LIB_BIO, reason);
    return false;
}

// Non-blocking, keep-alive and no-delay from the option bits.
bool apply_options(int sock, int options, const char* func) {
    // The blocking mode is set on every call, so leaving out BIO_SOCK_NONBLOCK puts the socket
    // back into blocking mode. Keep-alive and no-delay are only ever switched on here.
    if (!BIO_socket_set_nonblocking(sock, (options & BIO_SOCK_NONBLOCK) != 0)) return false;
    if ((options & BIO_SOCK_KEEPALIVE) &&
        !set_int_option(sock, kSolSocket, kSoKeepalive, BIO_R_UNABLE_TO_KEEPALIVE, func))
        return false;
    if ((options & BIO_SOCK_NODELAY) && !set_int_option(sock, kTcpLevel, kTcpNodelay, BIO_R_UNABLE_TO_NODELAY, func))
        return false;
    return true;
}

bool valid(int sock, const char* func) {
    if (sock != -1) return true;
    VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_INVALID_SOCKET);
    return false;
}

}  // namespace

extern "C" {

int BIO_socket(int family, int socket_type, int protocol, int) {
    BIO_socket_startup();
    int s = rt::socket(family, socket_type, protocol);
    if (s == -1) {
        BIO_RAISE_SYS("socket()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET);
    }
    return s;
}

int BIO_connect(int sock, const BIO_ADDR* addr, int options) {
    if (!valid(sock, __func__) || !apply_options(sock, options, __func__)) return 0;
    if (rt::connect(sock, tamzel::sock::bsd(addr), kSockaddrLength) == 0) return 1;
    // A non-blocking connect that is still under way also ends in the 0 return, but with no error
    // queued.
    if (!BIO_socket_retryable(-1)) {
        BIO_RAISE_SYS("connect()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
    }
    return 0;
}

int BIO_bind(int sock, const BIO_ADDR* addr, int options) {
    if (!valid(sock, __func__)) return 0;
    // Address reuse has to be set before bind, because bind is the call that checks for an address
    // in use.
    if ((options & BIO_SOCK_REUSEADDR) &&
        !set_int_option(sock, kSolSocket, kSoReuseaddr, BIO_R_UNABLE_TO_REUSEADDR, __func__))
        return 0;
    if (rt::bind(sock, tamzel::sock::bsd(addr), kSockaddrLength) != 0) {
        BIO_RAISE_SYS("bind()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNABLE_TO_BIND_SOCKET);
        return 0;
    }
    return 1;
}

int BIO_listen(int sock, const BIO_ADDR* addr, int options) {
    if (!valid(sock, __func__)) return 0;
    int32_t type = 0;
    rt::socklen_t len = sizeof type;
    if (rt::getsockopt(sock, kSolSocket, kSoType, &type, &len) != 0 || len != sizeof type) {
        BIO_RAISE_SYS("getsockopt()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_GETTING_SOCKTYPE);
        return 0;
    }
    // BIO_bind applies the reuse bit itself. A failure leaves the socket open for the caller to
    // close.
    if (!apply_options(sock, options, __func__) || !BIO_bind(sock, addr, options)) return 0;
    // A socket of type 2 is bound but not put into the listening state, and that counts as
    // success.
    if (type != 2 && rt::listen(sock, 5) == -1) {
        BIO_RAISE_SYS("listen()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNABLE_TO_LISTEN_SOCKET);
        return 0;
    }
    return 1;
}

int BIO_accept_ex(int sock, BIO_ADDR* peer, int options) {
    if (!valid(sock, __func__)) return -1;
    BIO_ADDR local;
    // A caller with no interest in the peer may pass null; the address then goes to a local that
    // is dropped.
    BIO_ADDR* where = peer ? peer : &local;
    rt::socklen_t len = kSockaddrLength;
    int s = rt::accept(sock, tamzel::sock::bsd(where), &len);
    if (s == -1) {
        if (!BIO_socket_retryable(-1)) {
            BIO_RAISE_SYS("accept()");
            VARL_RAISE(ERR_LIB_BIO, BIO_R_ACCEPT_ERROR);
        }
        return -1;
    }
    // The mode of the new socket is set explicitly, so it does not depend on what it took over
    // from the listener. If that fails the socket is closed, since the caller would never learn
    // its number.
    if (!BIO_socket_set_nonblocking(s, (options & BIO_SOCK_NONBLOCK) != 0)) {
        rt::closesocket(s);
        return -1;
    }
    return s;
}

int BIO_socket_close(int sock) {
    // A negative number gives 0 without a system call.
    if (sock < 0) return 0;
    return rt::closesocket(sock) == 0 ? 1 : 0;
}

}  // extern "C"

TAMZEL_SLOT(BIO_socket, BIO_socket);
TAMZEL_SLOT(BIO_connect, BIO_connect);
TAMZEL_SLOT(BIO_bind, BIO_bind);
TAMZEL_SLOT(BIO_listen, BIO_listen);
TAMZEL_SLOT(BIO_accept_ex, BIO_accept_ex);
TAMZEL_SLOT(BIO_socket_close, BIO_socket_close);
