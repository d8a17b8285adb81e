// A host socket listening on 127.0.0.1 for the tests' own servers, and
// the bounded wait for it (or a connection) to become readable.
#ifndef TAMZEL_TESTS_SUPPORT_LOOPBACK_LISTEN_H
#define TAMZEL_TESTS_SUPPORT_LOOPBACK_LISTEN_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tamzel_test {

// A host socket listening on 127.0.0.1 with a port of the system's choice
// (in *port); -1 on failure.
inline int listen_loopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Whether fd becomes readable within five seconds.
inline bool wait_readable(int fd, int ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

}  // namespace tamzel_test

#endif
