// A UDP relay on 127.0.0.1 between a client and a server that lets a test
// lose chosen datagrams: the client sends to the relay's port, the relay
// forwards from a socket of its own to the server and sends the answers
// back to the client that spoke last. It runs on a thread of its own until
// it is destroyed; it uses the host's sockets, not the library's.
#ifndef TAMZEL_TESTS_DTLS_UDP_RELAY_H
#define TAMZEL_TESTS_DTLS_UDP_RELAY_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace dtls_test {

class UdpRelay {
public:
    // drop(to_client, n): whether the n-th datagram (from 0) going that
    // way is lost.
    using DropRule = std::function<bool(bool to_client, int n)>;

    UdpRelay(uint16_t server_port, DropRule drop) : drop_(std::move(drop)) {
        front_ = bound_socket(0, &port_);
        uint16_t unused = 0;
        back_ = bound_socket(0, &unused);
        sockaddr_in to = loopback(server_port);
        if (front_ < 0 || back_ < 0 || ::connect(back_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
        thread_ = std::thread([this] { pump(); });
    }
    ~UdpRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (front_ >= 0) ::close(front_);
        if (back_ >= 0) ::close(back_);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    bool ready() const { return thread_.joinable(); }
    uint16_t port() const { return port_; }
    // The datagrams lost so far.
    int dropped() const { return dropped_; }

private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    static int bound_socket(uint16_t port, uint16_t* bound) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(port);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        *bound = ntohs(a.sin_port);
        return fd;
    }
    void pump() {
        sockaddr_in client{};
        bool have_client = false;
        int to_server = 0, to_client = 0;
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n >= 0) {
                    client = from;
                    have_client = true;
                    if (drop_ && drop_(false, to_server++))
                        dropped_++;
                    else
                        (void)::send(back_, buf, static_cast<size_t>(n), 0);
                }
            }
            if (p[1].revents & POLLIN) {
                const ssize_t n = ::recv(back_, buf, sizeof buf, 0);
                if (n >= 0 && have_client) {
                    if (drop_ && drop_(true, to_client++))
                        dropped_++;
                    else
                        (void)::sendto(front_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&client),
                                       sizeof client);
                }
            }
        }
    }

    DropRule drop_;
    int front_ = -1;
    int back_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};

}  // namespace dtls_test

#endif
