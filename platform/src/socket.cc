// Stand-in socket library over the host's sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin_local.h"

namespace amiga {

namespace {

// Per-interface state, made by impl_of on first use and deleted by free_socket_interface. The
// lookup results live here too, so the pointers that Inet_NtoA, gethostbyname and getservbyname
// return go stale in content with the next such call on the same interface.
struct SocketImpl {
    std::mutex m;
    std::vector<int> fds;  // descriptor -> host fd, -1 when free
    std::map<std::string, long> calls;
    standin::SelectCall last_select{};
    int32_t last_error = 0;
    char ntoa[16] = {};
    bsd_hostent host{};
    char host_name[256] = {};
    // One address and the null that ends the list.
    char* host_list[2] = {};
    // An empty list, just its null terminator, shared by the host and service results.
    char* no_aliases[1] = {};
    uint32_t host_addr = 0;
    bsd_servent serv{};
};

// One lock serves all interfaces, so two threads making the first call on the same interface
// cannot each create a state and lose one of them.
SocketImpl* impl_of(SocketIFace* s) {
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    if (!s->impl) s->impl = new SocketImpl;
    return static_cast<SocketImpl*>(s->impl);
}

// The host and the BSD side number their errors differently, so host values must not reach callers
// untranslated. An error without a row in the table becomes BSD_EIO.
int32_t bsd_errno(int e) {
    static const std::pair<int, int32_t> table[] = {
        {EPERM, BSD_EPERM},
        {ENOENT, BSD_ENOENT},
        {EINTR, BSD_EINTR},
        {EIO, BSD_EIO},
        {EBADF, BSD_EBADF},
        {ENOMEM, BSD_ENOMEM},
        {EACCES, BSD_EACCES},
        {EFAULT, BSD_EFAULT},
        {EINVAL, BSD_EINVAL},
        {EMFILE, BSD_EMFILE},
        {EPIPE, BSD_EPIPE},
        {EAGAIN, BSD_EWOULDBLOCK},
        {EINPROGRESS, BSD_EINPROGRESS},
        {EALREADY, BSD_EALREADY},
        {ENOTSOCK, BSD_ENOTSOCK},
        {EDESTADDRREQ, BSD_EDESTADDRREQ},
        {EMSGSIZE, BSD_EMSGSIZE},
        {EPROTOTYPE, BSD_EPROTOTYPE},
        {ENOPROTOOPT, BSD_ENOPROTOOPT},
        {EPROTONOSUPPORT, BSD_EPROTONOSUPPORT},
        {ESOCKTNOSUPPORT, BSD_ESOCKTNOSUPPORT},
        {EOPNOTSUPP, BSD_EOPNOTSUPP},
        {EPFNOSUPPORT, BSD_EPFNOSUPPORT},
        {EAFNOSUPPORT, BSD_EAFNOSUPPORT},
        {EADDRINUSE, BSD_EADDRINUSE},
        {EADDRNOTAVAIL, BSD_EADDRNOTAVAIL},
        {ENETDOWN, BSD_ENETDOWN},
        {ENETUNREACH, BSD_ENETUNREACH},
        {ENETRESET, BSD_ENETRESET},
        {ECONNABORTED, BSD_ECONNABORTED},
        {ECONNRESET, BSD_ECONNRESET},
        {ENOBUFS, BSD_ENOBUFS},
        {EISCONN, BSD_EISCONN},
        {ENOTCONN, BSD_ENOTCONN},
        {ESHUTDOWN, BSD_ESHUTDOWN},
        {ETIMEDOUT, BSD_ETIMEDOUT},
        {ECONNREFUSED, BSD_ECONNREFUSED},
        {EHOSTDOWN, BSD_EHOSTDOWN},
        {EHOSTUNREACH, BSD_EHOSTUNREACH},
    };
    for (auto [host, bsd] : table)
        if (host == e) return bsd;
    return BSD_EIO;
}

// One call through an interface: counts it, and reports failures.
class Call {
public:
    // Counting comes before the arguments are looked at, so calls that are then refused count as
    // well.
    Call(SocketIFace* s, const char* name) : s_(s), impl_(impl_of(s)) {
        std::lock_guard<std::mutex> g(impl_->m);
        impl_->calls[name]++;
    }
    // Records the error for Errno and, when the program has registered a variable, there too. It
    // returns -1 so that callers can pass the result straight on. A successful call resets neither
    // place.
    LONG fail(int32_t bsd) {
        impl_->last_error = bsd;
        if (s_->errno_ptr) *s_->errno_ptr = bsd;
        return -1;
    }
    // Reads errno, so it has to follow the failed host call directly, before another call can
    // change the value.
    LONG host_failure() { return fail(bsd_errno(errno)); }
    // A descriptor out of range and one that has been closed both give -1, so callers need a
    // single test for BSD_EBADF.
    int fd(LONG d) {
        std::lock_guard<std::mutex> g(impl_->m);
        return d >= 0 && static_cast<size_t>(d) < impl_->fds.size() ? impl_->fds[static_cast<size_t>(d)] : -1;
    }
    // Takes the lowest free slot: with fds holding 5, -1 and 7, a new host socket gets descriptor
    // 1. On failure the host socket still belongs to the caller, who must close it.
    LONG add(int host) {
        std::lock_guard<std::mutex> g(impl_->m);
        for (size_t i = 0; i < impl_->fds.size(); ++i)
            if (impl_->fds[i] < 0) {
                impl_->fds[i] = host;
                return static_cast<LONG>(i);
            }
        // Keeps each descriptor below BSD_FD_SETSIZE, so that it fits into the sets WaitSelect
        // works with.
        if (impl_->fds.size() >= static_cast<size_t>(BSD_FD_SETSIZE)) return -1;
        impl_->fds.push_back(host);
        return static_cast<LONG>(impl_->fds.size() - 1);
    }
    // d must have passed fd() before, as the range is not tested here. The slot is marked free and
    // not erased, since erasing would renumber the descriptors after it.
    void drop(LONG d) {
        std::lock_guard<std::mutex> g(impl_->m);
        impl_->fds[static_cast<size_t>(d)] = -1;
    }
    SocketImpl* impl() { return impl_; }

private:
    SocketIFace* s_;
    SocketImpl* impl_;
};

// Writes err only when it returns false and completes out only when it returns true. The length is
// tested before the family is read, so a short address is not read past its end.
bool to_host(const bsd_sockaddr* a, bsd_socklen_t len, sockaddr_in* out, int32_t* err) {
    if (!a || len < static_cast<bsd_socklen_t>(sizeof(bsd_sockaddr_in))) return *err = BSD_EINVAL, false;
    const auto* in = reinterpret_cast<const bsd_sockaddr_in*>(a);
    if (in->sin_family != BSD_AF_INET) return *err = BSD_EAFNOSUPPORT, false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    // Port and address are in network byte order on both sides and are copied without swapping.
    out->sin_port = in->sin_port;
    out->sin_addr.s_addr = in->sin_addr.s_addr;
    return true;
}

// Copies at most the *len bytes the caller has room for, then sets *len to the full size, from
// which a caller can tell that the address was cut. If either pointer is null nothing is written.
void from_host(const sockaddr_in& h, bsd_sockaddr* a, bsd_socklen_t* len) {
    if (!a || !len) return;
    bsd_sockaddr_in in{};
    in.sin_len = sizeof in;
    in.sin_family = BSD_AF_INET;
    in.sin_port = h.sin_port;
    in.sin_addr.s_addr = h.sin_addr.s_addr;
    // A negative length would turn into a huge size_t, so it counts as no room.
    size_t n = *len < 0 ? 0 : static_cast<size_t>(*len);
    std::memcpy(a, &in, n < sizeof in ? n : sizeof in);
    *len = sizeof in;
}

// Translates bit by bit; flags without a counterpart in this list are dropped without an error.
int host_flags(LONG f) {
    int h = 0;
    if (f & BSD_MSG_OOB) h |= MSG_OOB;
    if (f & BSD_MSG_PEEK) h |= MSG_PEEK;
    if (f & BSD_MSG_DONTROUTE) h |= MSG_DONTROUTE;
    if (f & BSD_MSG_WAITALL) h |= MSG_WAITALL;
    if (f & BSD_MSG_DONTWAIT) h |= MSG_DONTWAIT;
    return h;
}

// A BSD option as the host's: level, name, and whether the value is a time.
bool host_option(LONG level, LONG name, int* hl, int* hn, bool* is_time) {
    *is_time = false;
    // On a false return hl and hn may be unset or half set, so callers must not use them.
    if (level == BSD_SOL_SOCKET) {
        *hl = SOL_SOCKET;
        switch (name) {
        case BSD_SO_REUSEADDR: *hn = SO_REUSEADDR; return true;
        case BSD_SO_KEEPALIVE: *hn = SO_KEEPALIVE; return true;
        case BSD_SO_BROADCAST: *hn = SO_BROADCAST; return true;
        case BSD_SO_LINGER: *hn = SO_LINGER; return true;
        case BSD_SO_SNDBUF: *hn = SO_SNDBUF; return true;
        case BSD_SO_RCVBUF: *hn = SO_RCVBUF; return true;
        // The time options are marked because the BSD and host timeval can differ in size, so the
        // value has to be converted and not passed through.
        case BSD_SO_SNDTIMEO: *hn = SO_SNDTIMEO, *is_time = true; return true;
        case BSD_SO_RCVTIMEO: *hn = SO_RCVTIMEO, *is_time = true; return true;
        case BSD_SO_ERROR: *hn = SO_ERROR; return true;
        case BSD_SO_TYPE: *hn = SO_TYPE; return true;
        default: return false;
        }
    }
    if (level == BSD_IPPROTO_TCP && name == BSD_TCP_NODELAY) return *hl = IPPROTO_TCP, *hn = TCP_NODELAY, true;
    if (level == BSD_IPPROTO_IP && name == BSD_IP_TOS) return *hl = IPPROTO_IP, *hn = IP_TOS, true;
    if (level == BSD_IPPROTO_IP && name == BSD_IP_TTL) return *hl = IPPROTO_IP, *hn = IP_TTL, true;
    return false;
}

}  // namespace

// Tags take effect one by one, so those ahead of an unknown tag stay applied when it returns -1.
// The pointer given for the error variable is kept and written on later failures, so the variable
// must outlive its use; a null pointer stops those writes.
LONG SocketIFace::SocketBaseTagList(const TagItem* tags) {
    const TagItem* st = tags;
    while (const TagItem* t = next_tag_item(&st)) {
        if (t->ti_Tag == SBTM_SETVAL_ERRNOLONGPTR)
            errno_ptr = reinterpret_cast<int32_t*>(t->ti_Data);
        else if (t->ti_Tag == SBTM_SETVAL_BREAKMASK)
            break_mask = static_cast<ULONG>(t->ti_Data);
        else
            return -1;
    }
    return 0;
}

// The result is an index into this interface's own table and not the host's descriptor: the first
// socket is 0 whatever number the host gave it.
LONG SocketIFace::socket(LONG domain, LONG type, LONG protocol) {
    Call c(this, "socket");
    if (domain != BSD_AF_INET) return c.fail(BSD_EAFNOSUPPORT);
    if (type != BSD_SOCK_STREAM && type != BSD_SOCK_DGRAM) return c.fail(BSD_ESOCKTNOSUPPORT);
    int h = ::socket(AF_INET, type == BSD_SOCK_STREAM ? SOCK_STREAM : SOCK_DGRAM, protocol);
    if (h < 0) return c.host_failure();
    LONG d = c.add(h);
    // With the table full no descriptor refers to the host socket, so it must be closed here or it
    // would leak.
    if (d < 0) {
        ::close(h);
        return c.fail(BSD_EMFILE);
    }
    return d;
}

LONG SocketIFace::bind(LONG s, const bsd_sockaddr* addr, bsd_socklen_t len) {
    Call c(this, "bind");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    sockaddr_in a;
    int32_t err;
    if (!to_host(addr, len, &a, &err)) return c.fail(err);
    return ::bind(h, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : c.host_failure();
}

LONG SocketIFace::listen(LONG s, LONG backlog) {
    Call c(this, "listen");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    return ::listen(h, backlog) == 0 ? 0 : c.host_failure();
}

// Returns a new descriptor for the connection, while s goes on listening. The peer address is
// written only once the connection has its place in the table.
LONG SocketIFace::accept(LONG s, bsd_sockaddr* addr, bsd_socklen_t* len) {
    Call c(this, "accept");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    sockaddr_in a{};
    socklen_t al = sizeof a;
    int n = ::accept(h, reinterpret_cast<sockaddr*>(&a), &al);
    if (n < 0) return c.host_failure();
    LONG d = c.add(n);
    // The host has already accepted the connection, so it is closed again when it cannot be given
    // a descriptor.
    if (d < 0) {
        ::close(n);
        return c.fail(BSD_EMFILE);
    }
    from_host(a, addr, len);
    return d;
}

LONG SocketIFace::connect(LONG s, const bsd_sockaddr* addr, bsd_socklen_t len) {
    Call c(this, "connect");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    sockaddr_in a;
    int32_t err;
    if (!to_host(addr, len, &a, &err)) return c.fail(err);
    // On a non-blocking socket a connection under way also comes back as -1, with the error
    // BSD_EINPROGRESS.
    return ::connect(h, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : c.host_failure();
}

LONG SocketIFace::send(LONG s, const void* buf, LONG len, LONG flags) {
    Call c(this, "send");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    // Converted to size_t, a length of -1 would become the largest possible size, so negative
    // lengths stop here.
    if (len < 0) return c.fail(BSD_EINVAL);
    // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE; without it the host would
    // raise SIGPIPE, which by default ends the process.
    ssize_t n = ::send(h, buf, static_cast<size_t>(len), host_flags(flags) | MSG_NOSIGNAL);
    return n < 0 ? c.host_failure() : static_cast<LONG>(n);
}

LONG SocketIFace::sendto(LONG s, const void* buf, LONG len, LONG flags, const bsd_sockaddr* to, bsd_socklen_t tolen) {
    Call c(this, "sendto");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    if (len < 0) return c.fail(BSD_EINVAL);
    sockaddr_in a;
    int32_t err;
    // Without a destination the host gets a null address of length 0, as for a connected socket,
    // and a is never read.
    if (to && !to_host(to, tolen, &a, &err)) return c.fail(err);
    ssize_t n = ::sendto(h, buf, static_cast<size_t>(len), host_flags(flags) | MSG_NOSIGNAL,
                         to ? reinterpret_cast<sockaddr*>(&a) : nullptr, to ? sizeof a : 0);
    return n < 0 ? c.host_failure() : static_cast<LONG>(n);
}

LONG SocketIFace::recv(LONG s, void* buf, LONG len, LONG flags) {
    Call c(this, "recv");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    if (len < 0) return c.fail(BSD_EINVAL);
    // A result of 0 for a non-zero length on a stream means that the peer has finished sending; it
    // is not an error.
    ssize_t n = ::recv(h, buf, static_cast<size_t>(len), host_flags(flags));
    return n < 0 ? c.host_failure() : static_cast<LONG>(n);
}

LONG SocketIFace::recvfrom(LONG s, void* buf, LONG len, LONG flags, bsd_sockaddr* from, bsd_socklen_t* fromlen) {
    Call c(this, "recvfrom");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    if (len < 0) return c.fail(BSD_EINVAL);
    sockaddr_in a{};
    socklen_t al = sizeof a;
    ssize_t n = ::recvfrom(h, buf, static_cast<size_t>(len), host_flags(flags), reinterpret_cast<sockaddr*>(&a), &al);
    // The sender's address is passed on only after a successful receive; on failure from and
    // fromlen keep their old contents.
    if (n < 0) return c.host_failure();
    from_host(a, from, fromlen);
    return static_cast<LONG>(n);
}

// Ends traffic but not the descriptor, which keeps its slot until CloseSocket.
LONG SocketIFace::shutdown(LONG s, LONG how) {
    Call c(this, "shutdown");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    return ::shutdown(h, how) == 0 ? 0 : c.host_failure();
}

LONG SocketIFace::setsockopt(LONG s, LONG level, LONG name, const void* value, bsd_socklen_t len) {
    Call c(this, "setsockopt");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    int hl, hn;
    bool is_time;
    // The option is looked up before the value is examined, so an unknown option gives
    // BSD_ENOPROTOOPT even with a null value.
    if (!host_option(level, name, &hl, &hn, &is_time)) return c.fail(BSD_ENOPROTOOPT);
    if (!value || len < 4) return c.fail(BSD_EINVAL);
    int r;
    if (is_time) {
        if (len < static_cast<bsd_socklen_t>(sizeof(bsd_timeval))) return c.fail(BSD_EINVAL);
        bsd_timeval bt;
        // Copied bytewise because value is an untyped pointer that need not be aligned for a
        // bsd_timeval.
        std::memcpy(&bt, value, sizeof bt);
        timeval tv{bt.tv_sec, bt.tv_usec};
        r = ::setsockopt(h, hl, hn, &tv, sizeof tv);
    } else {
        r = ::setsockopt(h, hl, hn, value, static_cast<socklen_t>(len));
    }
    return r == 0 ? 0 : c.host_failure();
}

LONG SocketIFace::getsockopt(LONG s, LONG level, LONG name, void* value, bsd_socklen_t* len) {
    Call c(this, "getsockopt");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    int hl, hn;
    bool is_time;
    if (!host_option(level, name, &hl, &hn, &is_time)) return c.fail(BSD_ENOPROTOOPT);
    if (!value || !len || *len < 4) return c.fail(BSD_EINVAL);
    if (is_time) {
        if (*len < static_cast<bsd_socklen_t>(sizeof(bsd_timeval))) return c.fail(BSD_EINVAL);
        timeval tv{};
        socklen_t tl = sizeof tv;
        if (::getsockopt(h, hl, hn, &tv, &tl) != 0) return c.host_failure();
        bsd_timeval bt{static_cast<int32_t>(tv.tv_sec), static_cast<int32_t>(tv.tv_usec)};
        std::memcpy(value, &bt, sizeof bt);
        *len = sizeof bt;
        return 0;
    }
    // The host writes into a buffer of its own, so the value can be translated first and then cut
    // to the caller's length.
    unsigned char tmp[64] = {};
    socklen_t tl = sizeof tmp;
    if (::getsockopt(h, hl, hn, tmp, &tl) != 0) return c.host_failure();
    // The value of SO_ERROR is itself a host error number and needs translating like errno. Zero
    // is kept apart, because bsd_errno(0) finds no row and would report BSD_EIO on a socket
    // without an error.
    if (hl == SOL_SOCKET && hn == SO_ERROR) {
        int e;
        std::memcpy(&e, tmp, sizeof e);
        int32_t b = e ? bsd_errno(e) : 0;
        std::memcpy(tmp, &b, sizeof b);
    }
    size_t n = static_cast<size_t>(*len) < tl ? static_cast<size_t>(*len) : tl;
    std::memcpy(value, tmp, n);
    *len = static_cast<bsd_socklen_t>(n);
    return 0;
}

LONG SocketIFace::getsockname(LONG s, bsd_sockaddr* addr, bsd_socklen_t* len) {
    Call c(this, "getsockname");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    sockaddr_in a{};
    socklen_t al = sizeof a;
    if (::getsockname(h, reinterpret_cast<sockaddr*>(&a), &al) != 0) return c.host_failure();
    from_host(a, addr, len);
    return 0;
}

LONG SocketIFace::IoctlSocket(LONG s, ULONG request, APTR arg) {
    Call c(this, "IoctlSocket");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    // Tested ahead of the request, so an unknown request with a null argument gives BSD_EFAULT and
    // not BSD_EINVAL.
    if (!arg) return c.fail(BSD_EFAULT);
    if (request == BSD_FIONBIO) {
        int32_t on;
        std::memcpy(&on, arg, sizeof on);
        // The present flags are read first so that only O_NONBLOCK changes and the others survive.
        int fl = fcntl(h, F_GETFL);
        if (fl < 0 || fcntl(h, F_SETFL, on ? fl | O_NONBLOCK : fl & ~O_NONBLOCK) < 0) return c.host_failure();
        return 0;
    }
    if (request == BSD_FIONREAD) {
        int n = 0;
        if (ioctl(h, FIONREAD, &n) != 0) return c.host_failure();
        int32_t v = n;
        std::memcpy(arg, &v, sizeof v);
        return 0;
    }
    return c.fail(BSD_EINVAL);
}

LONG SocketIFace::CloseSocket(LONG s) {
    Call c(this, "CloseSocket");
    int h = c.fd(s);
    if (h < 0) return c.fail(BSD_EBADF);
    // The slot is freed before the host socket is closed. In the other order the host could give
    // the number h to a new socket while descriptor s still led to it. The descriptor is gone even
    // if the close fails.
    c.drop(s);
    return ::close(h) == 0 ? 0 : c.host_failure();
}

// Does the work of select with poll: the sets become a list of pollfd, and the results are written
// back into the same sets. The result counts set members, so a socket ready for both reading and
// writing adds 2.
LONG SocketIFace::WaitSelect(LONG n, bsd_fd_set* r, bsd_fd_set* w, bsd_fd_set* e, bsd_timeval* timeout,
                             ULONG* sigmask) {
    Call c(this, "WaitSelect");
    {
        std::lock_guard<std::mutex> g(c.impl()->m);
        // Recorded before validation, so last_select also shows calls that are refused. The
        // pointers are stored, not the sets behind them.
        c.impl()->last_select = {n, r, w, e, timeout, sigmask};
    }
    if (n < 0 || n > BSD_FD_SETSIZE) return c.fail(BSD_EINVAL);
    std::vector<pollfd> polls;
    // Runs parallel to polls and leads from a poll entry back to the caller's descriptor.
    std::vector<LONG> which;
    for (LONG d = 0; d < n; ++d) {
        short ev = 0;
        if (r && bsd_fd_isset(d, r)) ev |= POLLIN;
        if (w && bsd_fd_isset(d, w)) ev |= POLLOUT;
        if (e && bsd_fd_isset(d, e)) ev |= POLLPRI;
        if (!ev) continue;
        int h = c.fd(d);
        // One closed descriptor fails the whole call before any waiting, with the caller's sets
        // untouched.
        if (h < 0) return c.fail(BSD_EBADF);
        polls.push_back({h, ev, 0});
        which.push_back(d);
    }
    // For poll, -1 means to wait without limit, which is what a null timeout asks for.
    int ms = -1;
    // Microseconds are rounded up: 1 s and 1500 us give 1000 + 2 = 1002 ms. Rounded down, a wait
    // of 1 us would become 0 and not wait at all.
    if (timeout) ms = timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
    int got = ::poll(polls.data(), polls.size(), ms);
    if (got < 0) return c.host_failure();
    // The sets are cleared only now, because they were the input for polls and must stay as they
    // were if poll fails.
    if (r) bsd_fd_zero(r);
    if (w) bsd_fd_zero(w);
    if (e) bsd_fd_zero(e);
    LONG count = 0;
    for (size_t i = 0; i < polls.size(); ++i) {
        short re = polls[i].revents;
        // A hang-up or error counts as ready, so the caller goes on to the recv that reports it.
        // poll delivers those two unasked, hence the further test that this descriptor was in the
        // read set.
        if (r && (re & (POLLIN | POLLHUP | POLLERR)) && (polls[i].events & POLLIN)) bsd_fd_add(which[i], r), ++count;
        if (w && (re & (POLLOUT | POLLERR | POLLHUP)) && (polls[i].events & POLLOUT)) bsd_fd_add(which[i], w), ++count;
        if (e && (re & POLLPRI)) bsd_fd_add(which[i], e), ++count;
    }
    return count;
}

char* SocketIFace::Inet_NtoA(ULONG addr) {
    Call c(this, "Inet_NtoA");
    unsigned char b[4];
    // The bytes are taken in memory order, so an address in network order prints its first octet
    // first, whatever the byte order of the machine.
    std::memcpy(b, &addr, 4);
    std::snprintf(c.impl()->ntoa, sizeof c.impl()->ntoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return c.impl()->ntoa;
}

bsd_hostent* SocketIFace::gethostbyname(const char* name) {
    Call c(this, "gethostbyname");
    if (!name) return nullptr;
    in_addr a{};
    if (std::strcmp(name, "localhost") == 0)
        a.s_addr = htonl(INADDR_LOOPBACK);
    else if (inet_pton(AF_INET, name, &a) != 1)
        return nullptr;  // the stand-in resolves no names beyond these
    SocketImpl* im = c.impl();
    std::snprintf(im->host_name, sizeof im->host_name, "%s", name);
    // The address is kept in the state because host_list points to it; a local variable would be
    // gone once the caller looks.
    im->host_addr = a.s_addr;
    im->host_list[0] = reinterpret_cast<char*>(&im->host_addr);
    im->host_list[1] = nullptr;
    im->host = {im->host_name, im->no_aliases, BSD_AF_INET, 4, im->host_list};
    return &im->host;
}

bsd_servent* SocketIFace::getservbyname(const char* name, const char* proto) {
    Call c(this, "getservbyname");
    struct Service {
        const char* name;
        uint16_t port;
    };
    static const Service known[] = {{"echo", 7},   {"ftp", 21},    {"ssh", 22},   {"telnet", 23}, {"smtp", 25},
                                    {"domain", 53}, {"http", 80},  {"pop3", 110}, {"imap", 143},  {"ldap", 389},
                                    {"https", 443}, {"ldaps", 636}, {"imaps", 993}, {"pop3s", 995}};
    if (!name) return nullptr;
    for (const Service& s : known)
        if (std::strcmp(s.name, name) == 0) {
            SocketImpl* im = c.impl();
            // The port is stored in network byte order, ready for sin_port. Any protocol other
            // than "udp", including null, is answered as "tcp". Name and protocol are constants
            // behind the casts and must not be written to.
            im->serv = {const_cast<char*>(s.name), im->no_aliases, htons(s.port),
                        const_cast<char*>(proto && std::strcmp(proto, "udp") == 0 ? "udp" : "tcp")};
            return &im->serv;
        }
    return nullptr;
}

// Does not go through Call, so reading the error is not counted. The value is that of the last
// failure, even when later calls succeeded.
LONG SocketIFace::Errno() { return impl_of(this)->last_error; }

namespace standin {

// The socket state is not made here but by the first call that needs it. The caller releases the
// interface with free_socket_interface.
SocketIFace* new_socket_interface() {
    auto* s = new SocketIFace{};
    s->Data.LibBase = socket_library();
    s->Data.Version = 1;
    s->Data.Name = "main";
    return s;
}

void free_socket_interface(SocketIFace* iface) {
    if (!iface) return;
    // An interface that was never used has no state, and then only the interface itself is
    // deleted.
    if (auto* im = static_cast<SocketImpl*>(iface->impl)) {
        // Closes the host sockets the program left open; slots holding -1 were closed before.
        for (int h : im->fds)
            if (h >= 0) ::close(h);
        delete im;
    }
    delete iface;
}

// call is the name as the method passes it to Call, such as "IoctlSocket". Looking it up with find
// keeps a question about an unused name from adding an entry.
long socket_calls(SocketIFace* iface, const char* call) {
    SocketImpl* im = impl_of(iface);
    std::lock_guard<std::mutex> g(im->m);
    auto it = im->calls.find(call);
    return it == im->calls.end() ? 0 : it->second;
}

// Returns a copy, but the pointers in it are those the program passed to WaitSelect and may no
// longer be valid to follow.
SelectCall last_select(SocketIFace* iface) {
    SocketImpl* im = impl_of(iface);
    std::lock_guard<std::mutex> g(im->m);
    return im->last_select;
}

}  // namespace standin
}  // namespace amiga
