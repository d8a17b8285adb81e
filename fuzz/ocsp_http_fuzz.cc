// The OCSP HTTP exchange reading a response: the same bytes read whole and
// read through a filter that hands them over in short pieces with retries
// between them give the same response (or none), the request sent is the
// same POST, and what is read re-encodes to itself and prints. Input: the
// server's whole answer, head and body.
#include <string>

#include "fuzz/fuzz_target.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/ocsp.h"
#include "internal/ocsp_http.h"

namespace {

std::string drain(BIO* b) {
    std::string s;
    char buf[512];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

std::string der_of(const OCSP_RESPONSE* r) {
    unsigned char* out = nullptr;
    const int n = OCSP_RESPONSE_encode(r, &out);
    std::string s = n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return s;
}

struct Read {
    bool ok = false;  // the exchange could be set up
    std::string der;  // the response, empty for none
    std::string request;
};

// One exchange over a BIO pair whose far end already holds the answer and
// is closed for writing; with `pieces` a filter stands in front.
Read exchange(const std::string& answer, bool pieces) {
    Read r;
    BIO* near = nullptr;
    BIO* far = nullptr;
    const size_t room = answer.size() + 4096;
    if (BIO_new_pair(&near, room, &far, room) != 1) return r;
    BIO* io = near;
    if (pieces) {
        BIO* filter = BIO_create(BIO_filter_nbio_test());
        io = filter != nullptr ? BIO_chain_append(filter, near) : nullptr;
    }
    if (io != nullptr &&
        (answer.empty() || BIO_write_bytes(far, answer.data(), static_cast<int>(answer.size())) ==
                               static_cast<int>(answer.size())) &&
        BIO_ctrl(far, BIO_CTRL_SHUTDOWN_WR, 0, nullptr) == 1) {
        r.ok = true;
        OCSP_RESPONSE* resp = varl_ocsp_http_exchange_within(io, "/q", nullptr, -1);
        if (resp != nullptr) r.der = der_of(resp);
        FUZZ_CHECK(resp == nullptr || !r.der.empty());
        OCSP_RESPONSE_release(resp);
        r.request = drain(far);
    }
    if (pieces && io != nullptr) {
        BIO_unlink(io);
        BIO_release(io);
    }
    BIO_release(near);
    BIO_release(far);
    return r;
}

}  // namespace

TAMZEL_FUZZ_TARGET(ocsp_http) {
    if (size > 16384) return 0;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const Read whole = exchange(answer, false);
    const Read pieces = exchange(answer, true);
    ERR_empty_queue();
    if (!whole.ok || !pieces.ok) return 0;
    FUZZ_CHECK(whole.der == pieces.der);
    FUZZ_CHECK(whole.request == "POST /q HTTP/1.0\r\n\r\n");
    FUZZ_CHECK(pieces.request == whole.request);
    if (!whole.der.empty()) {
        const auto* p = reinterpret_cast<const unsigned char*>(whole.der.data());
        OCSP_RESPONSE* again = OCSP_RESPONSE_decode(nullptr, &p, static_cast<long>(whole.der.size()));
        FUZZ_CHECK(again != nullptr);
        if (again != nullptr) {
            FUZZ_CHECK(der_of(again) == whole.der);
            BIO* sink = BIO_create(BIO_sink_memory());
            OCSP_BASICRESP* bs = OCSP_response_get1_basic(again);
            const int printed = OCSP_response_print(sink, again, 0);
            // A response prints whole unless its basic response does not
            // decode.
            FUZZ_CHECK(printed == 1 || (again->responseBytes != nullptr && bs == nullptr));
            OCSP_BASICRESP_release(bs);
            BIO_release(sink);
            OCSP_RESPONSE_release(again);
        }
    }
    ERR_empty_queue();
    return 0;
}
