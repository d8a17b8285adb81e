/* Stand-in for a caller's socket library: the BSD calls over the host's
 * sockets, with the BSD numbering the library is written against (error
 * numbers, option levels and names, message flags, sockaddr with its length
 * byte) translated at this boundary. Descriptors are the interface's own
 * small numbers. Errors go to the errno location registered with
 * SocketBaseTagList; sends never raise SIGPIPE. */
#ifndef AMIGA_SOCKET_H
#define AMIGA_SOCKET_H

#include "amiga/exec.h"

namespace amiga {

using bsd_socklen_t = int32_t;

struct bsd_in_addr {
    uint32_t s_addr; /* network byte order */
};
struct bsd_sockaddr {
    uint8_t sa_len;
    uint8_t sa_family;
    char sa_data[14];
};
struct bsd_sockaddr_in {
    uint8_t sin_len;
    uint8_t sin_family;
    uint16_t sin_port; /* network byte order */
    bsd_in_addr sin_addr;
    char sin_zero[8];
};
struct bsd_timeval {
    int32_t tv_sec;
    int32_t tv_usec;
};
constexpr int BSD_FD_SETSIZE = 256;
struct bsd_fd_set {
    uint32_t fds_bits[BSD_FD_SETSIZE / 32];
};
inline void bsd_fd_zero(bsd_fd_set* s) {
    for (auto& w : s->fds_bits) w = 0;
}
inline void bsd_fd_add(int fd, bsd_fd_set* s) { s->fds_bits[fd / 32] |= 1u << (fd % 32); }
inline bool bsd_fd_isset(int fd, const bsd_fd_set* s) { return (s->fds_bits[fd / 32] >> (fd % 32)) & 1u; }
struct bsd_hostent {
    char* h_name;
    char** h_aliases;
    int32_t h_addrtype;
    int32_t h_length;
    char** h_addr_list;
};
struct bsd_servent {
    char* s_name;
    char** s_aliases;
    int32_t s_port; /* network byte order */
    char* s_proto;
};

constexpr int BSD_AF_INET = 2;
constexpr int BSD_SOCK_STREAM = 1, BSD_SOCK_DGRAM = 2;
constexpr int BSD_IPPROTO_IP = 0, BSD_IPPROTO_TCP = 6, BSD_IPPROTO_UDP = 17;
constexpr int BSD_SOL_SOCKET = 0xFFFF;
constexpr int BSD_SO_REUSEADDR = 0x4, BSD_SO_KEEPALIVE = 0x8, BSD_SO_BROADCAST = 0x20, BSD_SO_LINGER = 0x80,
              BSD_SO_SNDBUF = 0x1001, BSD_SO_RCVBUF = 0x1002, BSD_SO_SNDTIMEO = 0x1005, BSD_SO_RCVTIMEO = 0x1006,
              BSD_SO_ERROR = 0x1007, BSD_SO_TYPE = 0x1008;
constexpr int BSD_TCP_NODELAY = 1;
constexpr int BSD_IP_TOS = 3, BSD_IP_TTL = 4;
constexpr int BSD_MSG_OOB = 0x1, BSD_MSG_PEEK = 0x2, BSD_MSG_DONTROUTE = 0x4, BSD_MSG_WAITALL = 0x40,
              BSD_MSG_DONTWAIT = 0x80;
constexpr uint32_t BSD_FIONBIO = 0x8004667E, BSD_FIONREAD = 0x4004667F;

constexpr int32_t BSD_EPERM = 1, BSD_ENOENT = 2, BSD_EINTR = 4, BSD_EIO = 5, BSD_EBADF = 9, BSD_ENOMEM = 12,
                  BSD_EACCES = 13, BSD_EFAULT = 14, BSD_EINVAL = 22, BSD_EMFILE = 24, BSD_EPIPE = 32,
                  BSD_EWOULDBLOCK = 35, BSD_EINPROGRESS = 36, BSD_EALREADY = 37, BSD_ENOTSOCK = 38,
                  BSD_EDESTADDRREQ = 39, BSD_EMSGSIZE = 40, BSD_EPROTOTYPE = 41, BSD_ENOPROTOOPT = 42,
                  BSD_EPROTONOSUPPORT = 43, BSD_ESOCKTNOSUPPORT = 44, BSD_EOPNOTSUPP = 45, BSD_EPFNOSUPPORT = 46,
                  BSD_EAFNOSUPPORT = 47, BSD_EADDRINUSE = 48, BSD_EADDRNOTAVAIL = 49, BSD_ENETDOWN = 50,
                  BSD_ENETUNREACH = 51, BSD_ENETRESET = 52, BSD_ECONNABORTED = 53, BSD_ECONNRESET = 54,
                  BSD_ENOBUFS = 55, BSD_EISCONN = 56, BSD_ENOTCONN = 57, BSD_ESHUTDOWN = 58, BSD_ETIMEDOUT = 60,
                  BSD_ECONNREFUSED = 61, BSD_EHOSTDOWN = 64, BSD_EHOSTUNREACH = 65;

constexpr Tag SBTM_SETVAL_ERRNOLONGPTR = 0x80000031;
constexpr Tag SBTM_SETVAL_BREAKMASK = 0x80000003;

struct SocketIFace : Interface {
    LONG SocketBaseTagList(const TagItem* tags);

    LONG socket(LONG domain, LONG type, LONG protocol);
    LONG bind(LONG s, const bsd_sockaddr* addr, bsd_socklen_t len);
    LONG listen(LONG s, LONG backlog);
    LONG accept(LONG s, bsd_sockaddr* addr, bsd_socklen_t* len);
    LONG connect(LONG s, const bsd_sockaddr* addr, bsd_socklen_t len);
    LONG send(LONG s, const void* buf, LONG len, LONG flags);
    LONG sendto(LONG s, const void* buf, LONG len, LONG flags, const bsd_sockaddr* to, bsd_socklen_t tolen);
    LONG recv(LONG s, void* buf, LONG len, LONG flags);
    LONG recvfrom(LONG s, void* buf, LONG len, LONG flags, bsd_sockaddr* from, bsd_socklen_t* fromlen);
    LONG shutdown(LONG s, LONG how);
    LONG setsockopt(LONG s, LONG level, LONG name, const void* value, bsd_socklen_t len);
    LONG getsockopt(LONG s, LONG level, LONG name, void* value, bsd_socklen_t* len);
    LONG getsockname(LONG s, bsd_sockaddr* addr, bsd_socklen_t* len);
    LONG IoctlSocket(LONG s, ULONG request, APTR arg);
    LONG CloseSocket(LONG s);
    LONG WaitSelect(LONG n, bsd_fd_set* r, bsd_fd_set* w, bsd_fd_set* e, bsd_timeval* timeout, ULONG* sigmask);
    char* Inet_NtoA(ULONG addr);
    bsd_hostent* gethostbyname(const char* name);
    bsd_servent* getservbyname(const char* name, const char* proto);
    LONG Errno();

    /* What the last SocketBaseTagList registered (for tests). */
    int32_t* errno_ptr;
    ULONG break_mask;
    void* impl;
};

namespace standin {

/* Another socket library interface with its own descriptors, as a second
 * library opened by a task would give. */
SocketIFace* new_socket_interface();
void free_socket_interface(SocketIFace* iface);
/* Calls of one name made through an interface. */
long socket_calls(SocketIFace* iface, const char* call);
/* The arguments of the last WaitSelect. */
struct SelectCall {
    LONG n;
    bsd_fd_set *r, *w, *e;
    bsd_timeval* timeout;
    ULONG* sigmask;
};
SelectCall last_select(SocketIFace* iface);

}  // namespace standin
}  // namespace amiga

#endif
