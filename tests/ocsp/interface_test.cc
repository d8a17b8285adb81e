// The two interface entries that fix the OCSP items: a request posted as
// "application/ocsp-request" and a response decoded as OCSP_RESPONSE.
#include "internal/slot_table.h"
#include "ocsp/ocsp_der.h"
#include "support/opener.h"
#include "varnel/bio.h"
#include "varnel/http.h"

namespace {

using namespace ocsp_der;
namespace slot = tamzel::slot;

// The control returns the length and points p into the BIO's own buffer, so the text is copied out
// before the BIO is released. An empty BIO gives an empty string.
std::string mem_text(BIO* mem) {
    char* p = nullptr;
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

TEST(OcspInterface, PostsARequestAndDecodesTheResponse) {
    // From the outside in: the request, its signed part, the list of entries, and one entry
    // holding the CertID.
    const Der req_der = seq(seq(seq(seq(cert_id(0x10, 7)))));
    const Der resp_der = seq(enumerated(3));
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: " +
                              std::to_string(resp_der.size()) + "\r\n\r\n" + resp_der;
    // Separate BIOs for the two directions, so out ends up with nothing but what was sent.
    BIO* out = BIO_create(BIO_sink_memory());
    BIO* in = BIO_new_mem_buf(reply.data(), static_cast<int>(reply.size()));
    VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(out, in, 0);
    ASSERT_NE(rctx, nullptr);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(rctx, 1, nullptr, nullptr, "/ocsp"), 1);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 1, 0, 0), 1);
    Request req(decode_all(OCSP_REQUEST_decode, req_der));
    ASSERT_NE(req, nullptr);
    auto* iface = tamzel_test::main_interface();
    ASSERT_EQ(tamzel_test::call_slot<int>(iface, slot::VARL_HTTP_REQ_CTX_set_ocsp_request, rctx,
                                          static_cast<const OCSP_REQUEST*>(req.get())),
              1);
    OCSP_RESPONSE* resp = nullptr;
    int r = -1;
    // -1 means the step is to be called again. The bound of 100 turns an exchange that never
    // finishes into a failure instead of a hang.
    for (int i = 0; i < 100 && r == -1; i++)
        r = tamzel_test::call_slot<int>(iface, slot::VARL_HTTP_REQ_CTX_step_decode_ocsp, &resp, rctx);
    ASSERT_EQ(r, 1) << ERR_reason_text(ERR_peek_newest_code());
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(OCSP_response_status_of(resp), OCSP_RESPONSE_STATUS_TRYLATER);
    OCSP_RESPONSE_release(resp);
    const std::string sent = mem_text(out);
    EXPECT_NE(sent.find("Content-Type: application/ocsp-request\r\n"), std::string::npos) << sent;
    // The request was decoded and encoded again on its way here, so this also checks that the
    // hand-written bytes survive both.
    EXPECT_NE(sent.find("\r\n\r\n" + req_der), std::string::npos);
    VARL_HTTP_REQ_CTX_destroy(rctx);
    BIO_release(in);
    BIO_release(out);
}

}  // namespace
