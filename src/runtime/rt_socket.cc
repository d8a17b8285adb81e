// Socket calls go to the socket interface the calling task handed over at
// attach; its socket library stores error numbers at the task's errno
// location. Without an interface a call fails without touching any error
// number.
#include <cstring>

#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel::rt {

namespace {
template <class R, class F>
R route(R failure, F&& f) {
    SocketIFace* s = tamzel_socket_interface();
    return s ? f(s) : failure;
}
}  // namespace

int socket(int domain, int type, int protocol) {
    return route(-1, [&](SocketIFace* s) { return s->socket(domain, type, protocol); });
}
int bind(int fd, const bsd_sockaddr* addr, socklen_t len) {
    return route(-1, [&](SocketIFace* s) { return s->bind(fd, addr, len); });
}
int listen(int fd, int backlog) {
    return route(-1, [&](SocketIFace* s) { return s->listen(fd, backlog); });
}
int accept(int fd, bsd_sockaddr* addr, socklen_t* len) {
    return route(-1, [&](SocketIFace* s) { return s->accept(fd, addr, len); });
}
int connect(int fd, const bsd_sockaddr* addr, socklen_t len) {
    return route(-1, [&](SocketIFace* s) { return s->connect(fd, addr, len); });
}
long send(int fd, const void* buf, size_t len, int flags) {
    return route(-1L, [&](SocketIFace* s) -> long { return s->send(fd, buf, static_cast<LONG>(len), flags); });
}
long sendto(int fd, const void* buf, size_t len, int flags, const bsd_sockaddr* to, socklen_t tolen) {
    return route(-1L,
                 [&](SocketIFace* s) -> long { return s->sendto(fd, buf, static_cast<LONG>(len), flags, to, tolen); });
}
long recv(int fd, void* buf, size_t len, int flags) {
    return route(-1L, [&](SocketIFace* s) -> long { return s->recv(fd, buf, static_cast<LONG>(len), flags); });
}
long recvfrom(int fd, void* buf, size_t len, int flags, bsd_sockaddr* from, socklen_t* fromlen) {
    return route(-1L, [&](SocketIFace* s) -> long {
        return s->recvfrom(fd, buf, static_cast<LONG>(len), flags, from, fromlen);
    });
}
int shutdown(int fd, int how) {
    return route(-1, [&](SocketIFace* s) { return s->shutdown(fd, how); });
}
int setsockopt(int fd, int level, int name, const void* value, socklen_t len) {
    return route(-1, [&](SocketIFace* s) { return s->setsockopt(fd, level, name, value, len); });
}
int getsockopt(int fd, int level, int name, void* value, socklen_t* len) {
    return route(-1, [&](SocketIFace* s) { return s->getsockopt(fd, level, name, value, len); });
}
int getsockname(int fd, bsd_sockaddr* addr, socklen_t* len) {
    return route(-1, [&](SocketIFace* s) { return s->getsockname(fd, addr, len); });
}
int ioctlsocket(int fd, uint32_t request, void* arg) {
    return route(-1, [&](SocketIFace* s) { return s->IoctlSocket(fd, request, arg); });
}
int closesocket(int fd) {
    return route(-1, [&](SocketIFace* s) { return s->CloseSocket(fd); });
}
int select(int n, bsd_fd_set* r, bsd_fd_set* w, bsd_fd_set* e, bsd_timeval* timeout) {
    return route(-1, [&](SocketIFace* s) { return s->WaitSelect(n, r, w, e, timeout, nullptr); });
}
char* inet_ntoa(bsd_in_addr in) {
    return route(static_cast<char*>(nullptr), [&](SocketIFace* s) { return s->Inet_NtoA(in.s_addr); });
}
bsd_hostent* gethostbyname(const char* name) {
    return route(static_cast<bsd_hostent*>(nullptr), [&](SocketIFace* s) { return s->gethostbyname(name); });
}
bsd_servent* getservbyname(const char* name, const char* proto) {
    return route(static_cast<bsd_servent*>(nullptr), [&](SocketIFace* s) { return s->getservbyname(name, proto); });
}

}  // namespace tamzel::rt
