// Our CMP server over HTTP on 127.0.0.1: a thread with host sockets
// answers a bounded number of POSTs (each wait five seconds at most) with
// the server frame in a task attached to the test opener, one connection
// per request.
#ifndef TAMZEL_TESTS_SUPPORT_CMP_HTTP_SERVER_H
#define TAMZEL_TESTS_SUPPORT_CMP_HTTP_SERVER_H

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

class CmpHttpServer {
public:
    CmpHttpServer(VARL_CMP_SRV_CTX* srv, int max_requests) : srv_(srv) {
        if ((fd_ = tamzel_test::listen_loopback(&port_)) < 0)
            return;
        thread_ = std::thread([this, max_requests] {
            tamzel_test::InOpener in;
            const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
            if (tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_ATTACH, none) != 0)
                return;
            for (int i = 0; i < max_requests; i++)
                if (!serve_one())
                    break;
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
    const std::vector<std::string>& join() {
        if (thread_.joinable())
            thread_.join();
        return heads_;
    }

private:
    bool serve_one() {
        if (!tamzel_test::wait_readable(fd_))
            return false;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return false;
        size_t end;
        const std::string got = tamzel_test::read_request(c, &end);
        if (end != std::string::npos) {
            heads_.push_back(got.substr(0, end));
            const std::string body = got.substr(end);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(body.data());
            Msg req(VARL_CMP_MSG_decode(nullptr, &p, static_cast<long>(body.size())));
            Msg rsp(req != nullptr ? VARL_CMP_SRV_process_request(srv_, req.get()) : nullptr);
            const Bytes der = rsp != nullptr ? encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(rsp.get()))
                                             : Bytes();
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/pkixcmp\r\nContent-Length: " +
                                      std::to_string(der.size()) + "\r\n\r\n" + std::string(der.begin(), der.end());
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
        return true;
    }

    VARL_CMP_SRV_CTX* srv_;
    std::vector<std::string> heads_;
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
