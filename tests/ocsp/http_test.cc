// The HTTP exchange over 127.0.0.1: a request to our responder and the
// response it signed, read back and verified; and a server that never
// answers, given up on when the time passes.
#include <thread>

#include "internal/err.h"
#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_pki.h"
#include "ocsp/ocsp_server.h"
#include "sock/sock_fixture.h"
#include "internal/ocsp_http.h"

namespace {

using namespace ocsp_der;

using OcspHttp = ocsp_pki::WithPkiOf<sock_test::Sockets>;

// A connected BIO to 127.0.0.1:port, blocking.
BIO* connect_to(int port) {
    // BIO_open_connect sets the BIO up, and the state-machine control makes it connect. A BIO that
    // cannot connect is released here; otherwise the caller owns it.
    BIO* b = BIO_open_connect(("127.0.0.1:" + std::to_string(port)).c_str());
    if (b != nullptr && BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr) <= 0) {
        BIO_release(b);
        return nullptr;
    }
    return b;
}

// Takes the errors off the queue, oldest first, each as library:reason and a space. The space ends
// the number, so a search for "9:12 " does not match "9:123 ".
std::string queue_text() {
    std::string out;
    const char* file = nullptr;
    int line = 0;
    uint32_t code;
    while ((code = ERR_take_oldest_line(&file, &line)) != 0)
        out += std::to_string(ERR_LIBRARY_ID(code)) + ":" + std::to_string(ERR_REASON_ID(code)) + " ";
    return out;
}

TEST_F(OcspHttp, OurResponderAnswersOverHttp) {
    const ocsp_pki::Pki& p = *pki;
    // The CA certificate rides along so that a verifier holding only the root can build the chain
    // from delegate to CA to root. The plain certificate is not listed, so its status comes back
    // unknown.
    ocsp_server::Responder responder(p.delegate.x(), p.delegate.k(), {p.ca.x()},
                                     {{p.leaf.x(), p.ca.x(), V_OCSP_CERTSTATUS_GOOD},
                                      {p.leaf2.x(), p.ca.x(), V_OCSP_CERTSTATUS_REVOKED}},
                                     1);
    ASSERT_GT(responder.port(), 0);
    Request req(OCSP_REQUEST_create());
    CertId leaf_id(OCSP_certid_for_cert(nullptr, p.leaf.x(), p.ca.x()));
    CertId leaf2_id(OCSP_certid_for_cert(nullptr, p.leaf2.x(), p.ca.x()));
    CertId other_id(OCSP_certid_for_cert(nullptr, p.plain.x(), p.ca.x()));  // one it does not know
    // The request gets copies, so the three handles still own ids for the lookups below.
    for (const CertId* id : {&leaf_id, &leaf2_id, &other_id})
        ASSERT_NE(OCSP_request_add_certid(req.get(), OCSP_certid_copy(id->get())), nullptr);
    ASSERT_EQ(OCSP_request_add_nonce(req.get(), nullptr, 0), 1);
    // A failed ASSERT in the lambda leaves only the lambda, so the join and the checks after it
    // still run.
    run([&] {
        BIO* b = connect_to(responder.port());
        ASSERT_NE(b, nullptr) << queue_text();
        Response rsp(OCSP_http_exchange(b, "/ocsp", req.get()));
        BIO_release(b);
        ASSERT_NE(rsp, nullptr) << queue_text();
        EXPECT_EQ(OCSP_response_status_of(rsp.get()), OCSP_RESPONSE_STATUS_SUCCESSFUL);
        Basic bs(OCSP_response_get1_basic(rsp.get()));
        ASSERT_NE(bs, nullptr);
        ocsp_pki::Store roots = ocsp_pki::store_of({p.root.x()});
        EXPECT_EQ(OCSP_basic_verify(bs.get(), nullptr, roots.get(), 0), 1) << queue_text();
        // Holds because Responder::answer copies the request's nonce into the response before
        // signing.
        EXPECT_EQ(OCSP_check_nonce(req.get(), bs.get()), 1);
        const struct {
            const CertId* id;
            int status;
        } want[] = {{&leaf_id, V_OCSP_CERTSTATUS_GOOD},
                    {&leaf2_id, V_OCSP_CERTSTATUS_REVOKED},
                    {&other_id, V_OCSP_CERTSTATUS_UNKNOWN}};
        for (const auto& w : want) {
            // No row of the table expects -1, so a lookup that leaves status untouched fails the
            // comparison.
            int status = -1, reason = -2;
            const ASN1_GENERALIZEDTIME *thisupd = nullptr, *nextupd = nullptr;
            ASSERT_EQ(OCSP_basic_find_status(bs.get(), w.id->get(), &status, &reason, nullptr, &thisupd, &nextupd),
                      1);
            EXPECT_EQ(status, w.status);
            // thisUpdate is when the responder answered and nextUpdate 86400 seconds later; 300
            // seconds of clock difference are allowed, and -1 sets no limit on age.
            EXPECT_EQ(OCSP_check_validity(thisupd, nextupd, 300, -1), 1) << queue_text();
        }
    });
    // The responder's thread fills this list without a lock, so it is read after join has
    // returned.
    const auto& seen = responder.join();
    ASSERT_EQ(seen.size(), 1u);
    const std::string& head = seen[0];
    EXPECT_EQ(head.rfind("POST /ocsp HTTP/1.0\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Type: application/ocsp-request\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\n\r\n" + encode(OCSP_REQUEST_encode, req.get())), std::string::npos);
}

// Accepts one connection and reads from it until the client closes, never
// answering.
class Silent {
public:
    Silent() {
        if ((fd_ = ocsp_server::listen_loopback(&port_)) < 0) return;
        thread_ = std::thread([this] {
            if (!ocsp_server::wait_readable(fd_, 10000)) return;
            const int c = ::accept(fd_, nullptr, nullptr);
            char buf[512];
            // The bytes are dropped. A closed client makes recv return 0, which ends the loop; a
            // client that stays open but quiet ends it through the wait's limit.
            while (ocsp_server::wait_readable(c, 10000) && ::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        });
    }
    ~Silent() {
        // The thread still uses fd_, so it is joined before the socket is closed.
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(OcspHttp, ASilentServerIsGivenUpOnWhenTheTimePasses) {
    Request req(OCSP_REQUEST_create());
    ASSERT_NE(OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x())),
              nullptr);
    // Over a blocking socket and over one that does not block.
    for (bool nonblocking : {false, true}) {
        SCOPED_TRACE(nonblocking);
        Silent server;
        ASSERT_GT(server.port(), 0);
        run([&] {
            BIO* b = connect_to(server.port());
            ASSERT_NE(b, nullptr) << queue_text();
            if (nonblocking) {
                // Switched after the connect, so connecting blocks in both passes and only the
                // exchange differs.
                ASSERT_EQ(BIO_socket_set_nonblocking(static_cast<int>(BIO_ctrl(b, BIO_CTRL_GET_FD, 0, nullptr)), 1), 1);
            }
            EXPECT_EQ(varl_ocsp_http_exchange_within(b, "/", req.get(), 1), nullptr);
            // Kept in a variable because reading the queue empties it, and the text is needed for
            // the search and for the message.
            const std::string errors = queue_text();
            EXPECT_NE(errors.find(std::to_string(ERR_LIB_BIO) + ":" + std::to_string(BIO_R_TRANSFER_TIMEOUT) + " "),
                      std::string::npos)
                << errors;
            BIO_release(b);  // the server sees the close and ends
        });
    }
}

TEST_F(OcspHttp, RequestContextPostsTheRequest) {
    Request req(OCSP_REQUEST_create());
    ASSERT_NE(OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x())),
              nullptr);
    // A response with a status and nothing else: unauthorized is 6, so the bytes are 30 03 0A 01
    // 06 and the Content-Length is 5.
    const Der answer = seq(enumerated(OCSP_RESPONSE_STATUS_UNAUTHORIZED));
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: " +
                              std::to_string(answer.size()) + "\r\n\r\n" + answer;
    // One memory BIO for both directions: the reply waits in it, and what
    // is sent goes after it.
    BIO* io = BIO_create(BIO_sink_memory());
    ASSERT_EQ(BIO_write_bytes(io, reply.data(), static_cast<int>(reply.size())), static_cast<int>(reply.size()));
    Response rsp(OCSP_http_exchange(io, "/path", req.get()));
    ASSERT_NE(rsp, nullptr) << queue_text();
    EXPECT_EQ(OCSP_response_status_of(rsp.get()), OCSP_RESPONSE_STATUS_UNAUTHORIZED);
    BIO_release(io);

    // A context without a request sends none; a body that is no response
    // gives NULL.
    const std::string junk = "HTTP/1.0 200 OK\r\n\r\n" + seq(raw({0x01, 0x01, 0x00}));
    BIO* io2 = BIO_create(BIO_sink_memory());
    BIO_write_bytes(io2, junk.data(), static_cast<int>(junk.size()));
    EXPECT_EQ(OCSP_http_exchange(io2, "/", req.get()), nullptr);
    BIO_release(io2);
    // io2 is assigned inside the call because the test releases the BIO itself, after the context
    // is gone.
    VARL_HTTP_REQ_CTX* rctx = OCSP_http_request_new(io2 = BIO_create(BIO_sink_memory()), "/x", nullptr, 0);
    ASSERT_NE(rctx, nullptr);
    VARL_HTTP_REQ_CTX_destroy(rctx);
    BIO_release(io2);
}

}  // namespace
