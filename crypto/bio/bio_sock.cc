// Socket helpers: start-up, pending errors, non-blocking mode, waits,
// socket names and the lookups by text.
#include <cstring>

#include "internal/bio_addr.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::sock::kSockaddrLength;
using tamzel::sock::kSolSocket;

namespace tamzel::sock {

// Gives the socket-type BIOs their shared parts: control commands for a BIO that wraps a bare
// number, host and service texts, and wrappers over the rt socket calls. The number helpers keep
// their state in the BIO's num, init, shutdown and flags, and shutdown decides whether a number is
// closed on release. The lookups by text go through BIO_lookup_simple and copy what they need
// before releasing the results. Retry decisions rest on the task's errno, so they have to be made
// before another socket call can replace it.
int32_t task_errno() { return tamzel_get_errno(); }
void set_task_errno(int32_t e) { tamzel_set_errno(e); }

namespace {
// Files and sockets are closed by different calls, so the flag has to match the kind of number the
// BIO holds.
int close_number(int n, bool descriptor) { return descriptor ? rt::close(n) : rt::closesocket(n); }
}  // namespace

// Returns false for a command it does not handle, leaving *result unwritten, so the caller can
// deal with that command itself.
bool number_ctrl(BIO* b, int cmd, long num, void* ptr, bool descriptor, long* result) {
    switch (cmd) {
    case BIO_CTRL_EOF:
        *result = (b->flags & BIO_FLAGS_IN_EOF) != 0;
        return true;
    case BIO_CTRL_GET_CLOSE:
        *result = b->shutdown;
        return true;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        *result = 1;
        return true;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        *result = 1;
        return true;
    case BIO_C_SET_FD:
        // The old number goes first, while the old shutdown flag still says whether to close it.
        // With shutdown at 0 it stays open and is merely replaced.
        release_number(b, descriptor);
        b->num = *static_cast<int*>(ptr);
        b->shutdown = static_cast<int>(num);
        b->init = 1;
        *result = 1;
        return true;
    case BIO_CTRL_GET_FD:
        *result = b->init ? b->num : -1;
        if (b->init && ptr) *static_cast<int*>(ptr) = b->num;
        return true;
    default:
        return false;
    }
}

void release_number(BIO* b, bool descriptor) {
    // Without close-on-free, init and flags stay as they are too, so the BIO goes on holding its
    // number.
    if (!b->shutdown) return;
    if (b->init) close_number(b->num, descriptor);
    b->init = 0;
    b->flags = 0;
}

// Gives 0 for no restriction or the IPv4 family. A result of -1 means refused, with the error
// already queued under func; callers must test for it before using the value as a family.
int lookup_family(int setting, const char* func) {
    switch (setting) {
    case BIO_FAMILY_IPANY:
        return 0;
    case BIO_FAMILY_IPV4:
        return BIO_FAMILY_INET;
    case BIO_FAMILY_IPV6:
        VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_UNAVAILABLE_IP_FAMILY);
        return -1;
    default:
        VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_UNSUPPORTED_IP_FAMILY);
        return -1;
    }
}

int set_host_service(char** host, char** service, const char* text, int prio) {
    VARL_free(*host);
    *host = nullptr;
    // Parsing starts from the current service. If the parser leaves the pointer alone the old
    // service survives, and only a changed pointer causes the old string to be freed. The host, by
    // contrast, is dropped even when parsing fails.
    char* parsed = *service;
    int r = BIO_parse_hostserv(text, host, &parsed, prio);
    if (parsed != *service) {
        VARL_free(*service);
        *service = parsed;
    }
    return r;
}

int set_service(char** service, const char* text) {
    VARL_free(*service);
    *service = VARL_strdup(text);
    return *service != nullptr;
}

bool host_or_service(const char* host, const char* service, const char* func, int reason, const char* format) {
    if (host || service) return true;
    VARL_RAISE_DATA_AS(func, ERR_LIB_BIO, reason, format, host, service);
    return false;
}

BIO* open_with_text(const BIO_meth* m, int cmd, const char* text) {
    BIO* b = BIO_create(m);
    // A refused text releases the new BIO, so the caller gets either a configured BIO or null.
    if (b && BIO_ctrl(b, cmd, 0, const_cast<char*>(text)) <= 0) {
        BIO_release(b);
        return nullptr;
    }
    return b;
}

BIO* wrap_number(const BIO_meth* m, int number, int close_flag) {
    BIO* b = BIO_create(m);
    // BIO_C_SET_FD reads the number through a pointer and takes the close flag as num. When
    // creation fails the number is left open and still belongs to the caller.
    if (b) BIO_ctrl(b, BIO_C_SET_FD, close_flag, &number);
    return b;
}

}  // namespace tamzel::sock

namespace {

constexpr int kSoError = 0x1007, kTcpLevel = 6, kTcpNodelay = 1;
constexpr uint32_t kFionbio = 0x8004667E;

// The port is stored high byte first: bytes 0x01 and 0xBB give 0x01BB, which is 443.
uint16_t port_of(const BIO_ADDR* a) { return static_cast<uint16_t>((a->port[0] << 8) | a->port[1]); }

}  // namespace

extern "C" {

int BIO_socket_startup(void) { return 1; }
void BIO_socket_teardown(void) {}

int BIO_socket_pending_error(int sock) {
    int32_t e = 0;
    rt::socklen_t len = sizeof e;
    // A failed query returns its own errno in place of the pending error, so the caller cannot
    // tell the two apart.
    if (rt::getsockopt(sock, kSolSocket, kSoError, &e, &len) != 0) return tamzel::sock::task_errno();
    return e;
}

void* BIO_host_by_name(const char* name) { return rt::gethostbyname(name); }

int BIO_socket_ioctl(int sock, long request, void* arg) {
    int r = rt::ioctlsocket(sock, static_cast<uint32_t>(request), arg);
    if (r < 0) BIO_RAISE_SYS("ioctlsocket()");
    return r;
}

int BIO_socket_set_nonblocking(int sock, int mode) {
    int32_t v = mode;
    // The request has its top bit set and may turn negative as a 32-bit long; the cast back to
    // uint32_t in BIO_socket_ioctl restores the same bits.
    return BIO_socket_ioctl(sock, static_cast<long>(kFionbio), &v) == 0 ? 1 : 0;
}

int BIO_socket_set_nodelay(int sock, int on) {
    int32_t v = on;
    return rt::setsockopt(sock, kTcpLevel, kTcpNodelay, &v, sizeof v) == 0 ? 1 : 0;
}

int BIO_sock_info(int sock, int type, BIO_SOCK_INFO* info) {
    if (type != BIO_SOCK_INFO_ADDRESS) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_UNKNOWN_INFO_TYPE);
        return 0;
    }
    rt::socklen_t len = kSockaddrLength;
    if (rt::getsockname(sock, tamzel::sock::bsd(info->address), &len) == -1) {
        BIO_RAISE_SYS("getsockname()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_GETSOCKNAME_ERROR);
        return 0;
    }
    // The call reports the full address length even when it stored less, so a larger value than
    // was offered means the address was cut short.
    if (len > kSockaddrLength) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_GETSOCKNAME_TRUNCATED_ADDRESS);
        return 0;
    }
    return 1;
}

// Writes four bytes to ip, which must have room for them. The first raw-address call passes null
// to learn the length, and the copy is made only when that is 4.
int BIO_get_host_ip(const char* name, unsigned char* ip) {
    BIO_ADDR_ENTRY* res = nullptr;
    if (!BIO_lookup_simple(name, nullptr, BIO_LOOKUP_CLIENT, BIO_FAMILY_INET, 1, &res)) {
        ERR_append_data(2, "host=", name);
        return 0;
    }
    int ok = 0;
    size_t len = 0;
    if (BIO_ADDR_ENTRY_family(res) != BIO_FAMILY_INET) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_GETHOSTBYNAME_ADDR_IS_NOT_AF_INET);
    } else if (BIO_ADDR_get_raw_address(res->address, nullptr, &len) && len == 4) {
        ok = BIO_ADDR_get_raw_address(res->address, ip, &len);
    }
    BIO_ADDR_ENTRY_release(res);
    return ok;
}

// The port is handed back in host byte order, and *port is written only on success.
int BIO_get_port(const char* service, unsigned short* port) {
    if (!service) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_NO_PORT_DEFINED);
        return 0;
    }
    BIO_ADDR_ENTRY* res = nullptr;
    if (!BIO_lookup_simple(nullptr, service, BIO_LOOKUP_CLIENT, BIO_FAMILY_INET, 1, &res)) {
        ERR_append_data(2, "host=", service);
        return 0;
    }
    int ok = 0;
    if (BIO_ADDR_ENTRY_family(res) != BIO_FAMILY_INET) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_ADDRINFO_ADDR_IS_NOT_AF_INET);
    } else {
        *port = port_of(res->address);
        ok = 1;
    }
    BIO_ADDR_ENTRY_release(res);
    return ok;
}

// Tries only the first address found and returns -1 on failure. A socket that cannot listen is
// closed here, and on success the caller owns it.
int BIO_open_listener(const char* text, int bind_mode) {
    char *host = nullptr, *service = nullptr;
    if (!BIO_parse_hostserv(text, &host, &service, BIO_PARSE_PRIO_SERV)) return -1;
    BIO_ADDR_ENTRY* res = nullptr;
    int s = -1;
    if (BIO_lookup_simple(host, service, BIO_LOOKUP_SERVER, 0, 1, &res) && res) {
        s = BIO_socket(res->family, res->socket_type, res->protocol, 0);
        if (s != -1 && !BIO_listen(s, res->address, bind_mode ? BIO_SOCK_REUSEADDR : 0)) {
            BIO_socket_close(s);
            s = -1;
        }
    }
    BIO_ADDR_ENTRY_release(res);
    VARL_free(host);
    VARL_free(service);
    return s;
}

int BIO_accept(int sock, char** peer_text) {
    BIO_ADDR peer;
    std::memset(&peer, 0, sizeof peer);
    int s = BIO_accept_ex(sock, &peer, 0);
    if (s == -1) {
        // This test comes first because it reads errno. A result of -2 tells the caller to try
        // again later, while -1 is a real failure.
        if (BIO_socket_retryable(-1)) return -2;
        BIO_RAISE_SYS("accept()");
        VARL_RAISE(ERR_LIB_BIO, BIO_R_ACCEPT_ERROR);
        return -1;
    }
    if (peer_text) {
        char *h = nullptr, *p = nullptr;
        *peer_text = nullptr;
        if (addr_strings(&peer, 1, &h, &p)) {
            size_t hl = std::strlen(h), pl = std::strlen(p);
            *peer_text = static_cast<char*>(VARL_malloc(hl + pl + 2));
            if (*peer_text) {
                std::memcpy(*peer_text, h, hl);
                (*peer_text)[hl] = ':';
                std::memcpy(*peer_text + hl + 1, p, pl + 1);
            }
        }
        VARL_free(h);
        VARL_free(p);
        // A caller who asked for the text gets both results or neither, so the accepted socket is
        // closed when the text could not be built.
        if (!*peer_text) {
            VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
            BIO_socket_close(s);
            return -1;
        }
    }
    return s;
}

int BIO_socket_error_is_transient(int err) { return err == 4 || err == 35 || err == 36 || err == 37 || err == 57; }

int BIO_socket_retryable(int result) {
    // Only 0 and -1 can stand for a failed call. With another result errno may be left over from
    // earlier, so it is not consulted.
    if (result != 0 && result != -1) return 0;
    return BIO_socket_error_is_transient(tamzel::sock::task_errno());
}

}  // extern "C"

TAMZEL_SLOT(BIO_socket_startup, BIO_socket_startup);
TAMZEL_SLOT(BIO_socket_pending_error, BIO_socket_pending_error);
TAMZEL_SLOT(BIO_host_by_name, BIO_host_by_name);
TAMZEL_SLOT(BIO_socket_ioctl, BIO_socket_ioctl);
TAMZEL_SLOT(BIO_socket_set_nonblocking, BIO_socket_set_nonblocking);
TAMZEL_SLOT(BIO_socket_set_nodelay, BIO_socket_set_nodelay);
TAMZEL_SLOT(BIO_sock_info, BIO_sock_info);
TAMZEL_SLOT(BIO_get_host_ip, BIO_get_host_ip);
TAMZEL_SLOT(BIO_get_port, BIO_get_port);
TAMZEL_SLOT(BIO_open_listener, BIO_open_listener);
TAMZEL_SLOT(BIO_accept, BIO_accept);
TAMZEL_SLOT(BIO_socket_error_is_transient, BIO_socket_error_is_transient);
TAMZEL_SLOT(BIO_socket_retryable, BIO_socket_retryable);
