// Our CMP server over HTTP on 127.0.0.1: a thread with host sockets
// answers a bounded number of POSTs (each wait five seconds at most, or
// the wait the caller gives for a client that is slow to start) with
// the server frame in a task attached to the test opener. A request that
// asks for "Connection: keep-alive" has the connection kept for the next
// one, unless the server is told to close it after that request: saying
// so ("Connection: close"), or silently after granting it, as a server
// does when an idle connection times out.
#ifndef TAMZEL_TESTS_SUPPORT_CMP_HTTP_SERVER_H
#define TAMZEL_TESTS_SUPPORT_CMP_HTTP_SERVER_H

#include <poll.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "support/cmp_messages.h"
#include "support/loopback_listen.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/err.h"

namespace cmp_test {

// When the server ends a kept connection.
struct Closing {
    int after = -1;        // the request (counted from 0) after which it does
    bool silent = false;   // granting keep-alive all the same
};

class CmpHttpServer {
public:
    CmpHttpServer(VARL_CMP_SRV_CTX* srv, int max_requests, Closing closing = {}, int wait_ms = 5000)
        : srv_(srv), closing_(closing), wait_ms_(wait_ms) {
        if ((fd_ = tamzel_test::listen_loopback(&port_)) < 0)
            return;
        thread_ = std::thread([this, max_requests] {
            tamzel_test::InOpener in;
            const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
            if (tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_ATTACH, none) != 0)
                return;
            serve(max_requests);
            ERR_empty_queue();
            tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_DETACH, none);
        });
    }
    ~CmpHttpServer() {
        join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }
    // The heads of the requests served, in order.
    const std::vector<std::string>& join() {
        if (thread_.joinable())
            thread_.join();
        return heads_;
    }
    // For each request served, the connection (counted from 0) it came on.
    const std::vector<int>& connections() {
        join();
        return connections_;
    }

private:
    struct Conn {
        int fd;
        int number;
    };

    void serve(int max_requests) {
        std::vector<Conn> open;
        int accepted = 0;
        while (static_cast<int>(heads_.size()) < max_requests) {
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            for (const Conn& c : open)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), wait_ms_) <= 0)
                break;
            std::vector<Conn> next;
            for (size_t i = 1; i < fds.size(); i++) {
                const Conn& c = open[i - 1];
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0 || answer(c))
                    next.push_back(c);
                else
                    end(c.fd);
            }
            if ((fds[0].revents & POLLIN) != 0) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c >= 0)
                    next.push_back({c, accepted++});
            }
            open = std::move(next);
        }
        for (const Conn& c : open)
            end(c.fd);
    }

    static void end(int c) {
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }

    static bool asks_keep_alive(const std::string& head) {
        std::string lower(head);
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return lower.find("\r\nconnection: keep-alive\r\n") != std::string::npos;
    }

    // One request on c answered; whether the connection stays open.
    bool answer(const Conn& c) {
        size_t end;
        const std::string got = tamzel_test::read_request(c.fd, &end);
        if (end == std::string::npos)
            return false;  // closed by the client, or no whole request
        const int index = static_cast<int>(heads_.size());
        heads_.push_back(got.substr(0, end));
        connections_.push_back(c.number);
        const std::string body = got.substr(end);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(body.data());
        Msg req(VARL_CMP_MSG_decode(nullptr, &p, static_cast<long>(body.size())));
        Msg rsp(req != nullptr ? VARL_CMP_SRV_process_request(srv_, req.get()) : nullptr);
        const Bytes der = rsp != nullptr ? encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(rsp.get()))
                                         : Bytes();
        const bool closing = index == closing_.after;
        const bool grant = asks_keep_alive(heads_.back()) && !(closing && !closing_.silent);
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/pkixcmp\r\nContent-Length: " +
                                  std::to_string(der.size()) + "\r\nConnection: " +
                                  (grant ? "keep-alive" : "close") + "\r\n\r\n" +
                                  std::string(der.begin(), der.end());
        ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        return grant && !closing;
    }

    VARL_CMP_SRV_CTX* srv_;
    Closing closing_;
    int wait_ms_;
    std::vector<std::string> heads_;
    std::vector<int> connections_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The socket interface and tags of a task that talks over the network
// (see tests/runtime/attached.h), with no proxy from the environment.
struct SocketTask {
    void open() {
        iface = amiga::standin::new_socket_interface();
        tags[0] = {TAMZEL_TAG_SOCKET_IFACE_PTR, reinterpret_cast<uintptr_t>(&iface)};
        tags[1] = {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&err)};
        tags[2] = {amiga::TAG_DONE, 0};
        for (const char* v : {"http_proxy", "https_proxy", "no_proxy"})
            amiga::standin::set_var(v, nullptr);
    }
    void close() {
        if (iface != nullptr)
            amiga::standin::free_socket_interface(iface);
        iface = nullptr;
    }
    amiga::SocketIFace* iface = nullptr;
    int32_t err = 0;
    amiga::TagItem tags[3];
};

}  // namespace cmp_test

#endif
