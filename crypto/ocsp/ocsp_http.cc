// OCSP over HTTP (RFC 6960 A.1): a request POSTed as
// "application/ocsp-request" on one connection, and the DER response read
// back, within a time limit.
#include "internal/bio_addr.h"
#include "internal/err.h"
#include "internal/ocsp_http.h"
#include "internal/runtime.h"
#include "varnel/http.h"
#include "varnel/ocsp.h"

namespace {

namespace rt = tamzel::rt;

constexpr int kSoSndtimeo = 0x1005, kSoRcvtimeo = 0x1006;
// How long one blocking send or receive may wait before the exchange looks
// at its deadline again.
constexpr int32_t kSliceMicros = 250000;

// While it lives, each blocking send and receive on the BIO's socket waits
// at most one slice, so a peer that never answers cannot hold the exchange
// past its deadline; the socket's own settings come back at the end. A
// BIO without a socket is left alone.
class SocketSlices {
public:
    explicit SocketSlices(BIO* b) {
        BIO* sock = BIO_find_type(b, BIO_TYPE_DESCRIPTOR);
        const long fd = sock != nullptr ? BIO_ctrl(sock, BIO_CTRL_GET_FD, 0, nullptr) : -1;
        if (fd < 0 || fd > 0x7fffffff) return;
        const int s = static_cast<int>(fd);
        rt::socklen_t len = sizeof rcv_;
        if (rt::getsockopt(s, tamzel::sock::kSolSocket, kSoRcvtimeo, &rcv_, &len) != 0) return;
        len = sizeof snd_;
        if (rt::getsockopt(s, tamzel::sock::kSolSocket, kSoSndtimeo, &snd_, &len) != 0) return;
        const rt::bsd_timeval slice{0, kSliceMicros};
        if (rt::setsockopt(s, tamzel::sock::kSolSocket, kSoRcvtimeo, &slice, sizeof slice) != 0) return;
        fd_ = s;
        rt::setsockopt(s, tamzel::sock::kSolSocket, kSoSndtimeo, &slice, sizeof slice);
    }
    ~SocketSlices() {
        if (fd_ < 0) return;
        rt::setsockopt(fd_, tamzel::sock::kSolSocket, kSoRcvtimeo, &rcv_, sizeof rcv_);
        rt::setsockopt(fd_, tamzel::sock::kSolSocket, kSoSndtimeo, &snd_, sizeof snd_);
    }
    SocketSlices(const SocketSlices&) = delete;
    SocketSlices& operator=(const SocketSlices&) = delete;

private:
    int fd_ = -1;
    rt::bsd_timeval rcv_{}, snd_{};
};

}  // namespace

extern "C" {

VARL_HTTP_REQ_CTX* OCSP_http_request_new(BIO* io, const char* path, const OCSP_REQUEST* req, int buf_size) {
    VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(io, io, buf_size);
    if (rctx == nullptr) return nullptr;
    if (!VARL_HTTP_REQ_CTX_set_request_line(rctx, 1, nullptr, nullptr, path) ||
        !VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 1, 0, 0) ||
        (req != nullptr && !VARL_HTTP_REQ_CTX_set_asn1_body(rctx, "application/ocsp-request", OCSP_REQUEST_item(),
                                                            reinterpret_cast<const ASN1_VALUE*>(req)))) {
        VARL_HTTP_REQ_CTX_destroy(rctx);
        return nullptr;
    }
    return rctx;
}

OCSP_RESPONSE* varl_ocsp_http_exchange_within(BIO* bio, const char* path, const OCSP_REQUEST* req, int timeout) {
    if (timeout == 0) timeout = OCSP_HTTP_DEFAULT_TIMEOUT;
    VARL_HTTP_REQ_CTX* rctx = OCSP_http_request_new(bio, path, req, 0);
    if (rctx == nullptr) return nullptr;
    OCSP_RESPONSE* resp = nullptr;
    if (timeout < 0 || VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 1, timeout, 0)) {
        BIO* body = nullptr;
        if (timeout > 0) {
            SocketSlices slices(bio);
            body = VARL_HTTP_REQ_CTX_exchange(rctx);
        } else {
            body = VARL_HTTP_REQ_CTX_exchange(rctx);
        }
        char* data = nullptr;
        const long n = body != nullptr ? BIO_ctrl(body, BIO_CTRL_INFO, 0, &data) : 0;
        if (n > 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(data);
            resp = OCSP_RESPONSE_decode(nullptr, &p, n);
        }
    }
    VARL_HTTP_REQ_CTX_destroy(rctx);
    return resp;
}

OCSP_RESPONSE* OCSP_http_exchange(BIO* bio, const char* path, const OCSP_REQUEST* req) {
    return varl_ocsp_http_exchange_within(bio, path, req, OCSP_HTTP_DEFAULT_TIMEOUT);
}

}  // extern "C"
