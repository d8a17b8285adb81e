// A host socket listening on 127.0.0.1 for the tests' own servers, the
// bounded wait for it (or a connection) to become readable, and reading
// one HTTP request from a connection.
#ifndef TAMZEL_TESTS_SUPPORT_LOOPBACK_LISTEN_H
#define TAMZEL_TESTS_SUPPORT_LOOPBACK_LISTEN_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

// The Content-Length of a request head, 0 without one.
inline size_t content_length(const std::string& head) {
    for (const char* name : {"Content-Length:", "content-length:"}) {
        const size_t at = head.find(name);
        if (at != std::string::npos) return std::stoul(head.substr(at + std::string(name).size()));
    }
    return 0;
}

// One request (its head and the body its length gives) read from a
// connection, each wait five seconds at most; *end is where the body
// starts, npos when the head never ended.
inline std::string read_request(int c, size_t* end) {
    std::string got;
    *end = std::string::npos;
    char buf[1024];
    while (wait_readable(c)) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        if (*end == std::string::npos && (*end = got.find("\r\n\r\n")) != std::string::npos) *end += 4;
        if (*end != std::string::npos && got.size() >= *end + content_length(got.substr(0, *end))) break;
    }
    return got;
}

}  // namespace tamzel_test

#endif
