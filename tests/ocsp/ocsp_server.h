// An OCSP responder of ours on 127.0.0.1: a thread with host sockets
// answers up to a given number of HTTP POSTs, each within five seconds,
// and builds every response with the library in a task attached to the
// test opener: the status of each certificate it knows (unknown for any
// other), thisUpdate now, nextUpdate a day later, the request's nonce
// copied, signed by the responder with its certificates.
#ifndef TAMZEL_TESTS_OCSP_OCSP_SERVER_H
#define TAMZEL_TESTS_OCSP_OCSP_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ocsp/ocsp_der.h"
#include "support/loopback_listen.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/ocsp.h"

namespace ocsp_server {

using tamzel_test::listen_loopback;
using tamzel_test::wait_readable;

struct Known {
    X509* cert;
    X509* issuer;
    int status;  // V_OCSP_CERTSTATUS_*
};

class Responder {
public:
    // The signer's certificate and key, what rides along with its
    // certificate, the certificates it answers for, and the signing flags.
    Responder(X509* signer, EVP_PKEY* key, std::vector<X509*> extra, std::vector<Known> known, int max_requests,
              unsigned long flags = 0)
        : signer_(signer), key_(key), extra_(std::move(extra)), known_(std::move(known)), flags_(flags) {
        if ((fd_ = listen_loopback(&port_)) < 0) return;
        thread_ = std::thread([this, max_requests] {
            tamzel_test::InOpener in;
            const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
            if (tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_ATTACH, none) != 0)
                return;
            for (int i = 0; i < max_requests; i++)
                if (!serve_one()) break;
            tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_DETACH, none);
        });
    }
    ~Responder() {
        join();
        if (fd_ >= 0) ::close(fd_);
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The requests' heads and bodies, once the responder has stopped.
    const std::vector<std::string>& join() {
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

    // The DER response to a DER request (also for direct use).
    std::string answer(const std::string& body) const {
        using namespace ocsp_der;
        Request req(decode_all(OCSP_REQUEST_decode, body));
        if (req == nullptr) return encode(OCSP_RESPONSE_encode, Response(OCSP_response_build(1, nullptr)).get());
        Basic bs(OCSP_BASICRESP_create());
        ASN1_TIME* next = X509_time_now_plus(nullptr, 86400);
        for (int i = 0; i < OCSP_request_entry_count(req.get()); i++) {
            const OCSP_CERTID* id = OCSP_onereq_certid_of(OCSP_request_entry_at(req.get(), i));
            int status = V_OCSP_CERTSTATUS_UNKNOWN;
            for (const Known& k : known_) {
                CertId mine(OCSP_certid_for_cert(nullptr, k.cert, k.issuer));
                if (mine != nullptr && OCSP_certid_compare(mine.get(), id) == 0) status = k.status;
            }
            ASN1_TIME* rev = status == V_OCSP_CERTSTATUS_REVOKED ? X509_time_now_plus(nullptr, -86400) : nullptr;
            OCSP_basic_add1_status(bs.get(), id, status, OCSP_REVOKED_STATUS_KEYCOMPROMISE, rev, nullptr, next);
            ASN1_TIME_destroy(rev);
        }
        ASN1_TIME_destroy(next);
        OCSP_copy_nonce(bs.get(), req.get());
        VARNEL_PTR_STACK* extra = VARNEL_sk_create(nullptr);
        for (X509* x : extra_) VARNEL_sk_append(extra, x);
        const bool ok = OCSP_basic_sign_key(bs.get(), signer_, key_, EVP_builtin_sha256(), extra, flags_) == 1;
        VARNEL_sk_release(extra);
        Response rsp(OCSP_response_build(ok ? 0 : 2, ok ? bs.get() : nullptr));
        return encode(OCSP_RESPONSE_encode, rsp.get());
    }

private:
    bool serve_one() {
        if (!wait_readable(fd_)) return false;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        size_t end;
        const std::string got = tamzel_test::read_request(c, &end);
        seen_.push_back(got);
        if (end != std::string::npos) {
            const std::string der = answer(got.substr(end));
            const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: " +
                                      std::to_string(der.size()) + "\r\n\r\n" + der;
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
        return true;
    }

    X509* signer_;
    EVP_PKEY* key_;
    std::vector<X509*> extra_;
    std::vector<Known> known_;
    unsigned long flags_;
    std::vector<std::string> seen_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace ocsp_server

#endif
