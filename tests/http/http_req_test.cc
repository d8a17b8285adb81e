#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "http_test_util.h"
#include "internal/err.h"
#include "internal/http.h"
#include "support/opener.h"

using http_test::reasons;

namespace {

std::string mem_text(BIO* mem) {
    char* p = nullptr;
    long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::string der(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// One exchange over a memory BIO that collects the request and a read-only
// memory BIO holding the scripted response.
struct Exchange {
    BIO* out = BIO_create(BIO_sink_memory());
    BIO* in = nullptr;
    VARL_HTTP_REQ_CTX* rctx = nullptr;
    explicit Exchange(const std::string& response, int buf_size = 0) : stored(response) {
        in = BIO_new_mem_buf(stored.data(), static_cast<int>(stored.size()));
        rctx = VARL_HTTP_REQ_CTX_new(out, in, buf_size);
    }
    std::string stored;
    ~Exchange() {
        VARL_HTTP_REQ_CTX_destroy(rctx);
        BIO_release(out);
        BIO_release(in);
    }
};

TEST(HttpReq, NewContextIsInErrorState) {
    Exchange x("");
    ERR_empty_queue();
    EXPECT_EQ(VARL_HTTP_REQ_CTX_nbio(x.rctx), 0);
    EXPECT_EQ(reasons(), "61:" + std::to_string(ERR_REASON_ID(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));
    EXPECT_EQ(VARL_HTTP_REQ_CTX_new(nullptr, x.in, 0), nullptr);
    EXPECT_EQ(x.rctx->max_resp_len, 102400u);
    VARL_HTTP_REQ_CTX_set_max_response_length(x.rctx, 7);
    EXPECT_EQ(x.rctx->max_resp_len, 7u);
    VARL_HTTP_REQ_CTX_set_max_response_length(x.rctx, 0);
    EXPECT_EQ(x.rctx->max_resp_len, 102400u);
}

// Both constructor slots make a context; the OCSP body slot takes no
// content type, the general one does.
TEST(HttpReq, InterfaceSlots) {
    auto* iface = tamzel_test::main_interface();
    BIO* out = BIO_create(BIO_sink_memory());
    for (unsigned s : {slot::VARL_HTTP_REQ_CTX_new, slot::VARL_HTTP_REQ_CTX_new_2}) {
        auto* rctx = tamzel_test::call_slot<VARL_HTTP_REQ_CTX*>(iface, s, out, out, 0);
        ASSERT_NE(rctx, nullptr) << s;
        EXPECT_EQ(rctx->max_resp_len, 102400u);
        EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::VARL_HTTP_REQ_CTX_set_asn1_body_ocsp, rctx,
                                               static_cast<const ASN1_ITEM*>(nullptr),
                                               static_cast<const ASN1_VALUE*>(nullptr))),
                  1);
        EXPECT_EQ((tamzel_test::call_slot<int>(iface, slot::VARL_HTTP_REQ_CTX_set_asn1_body, rctx, "application/x-test",
                                               static_cast<const ASN1_ITEM*>(nullptr),
                                               static_cast<const ASN1_VALUE*>(nullptr))),
                  1);
        VARL_HTTP_REQ_CTX_destroy(rctx);
    }
    BIO_release(out);
}

// Request bytes, RFC 1945 section 5 (request line, then headers, then body).
TEST(HttpReq, PostThroughProxyExactBytes) {
    Exchange x("HTTP/1.0 200 OK\r\n\r\n");
    BIO* body = BIO_new_mem_buf("0123456789", 10);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 1, "host1", "8080", "ocsp"), 1);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_add1_header(x.rctx, "Host", "host1"), 1);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_add1_header(x.rctx, "X-Flag", nullptr), 1);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(x.rctx, nullptr, 0, 0, 1), 1);
    ASSERT_EQ(varl_http_set1_content(x.rctx, "application/ocsp-request", body), 1);
    BIO_release(body);  // the context keeps its own reference
    EXPECT_EQ(VARL_HTTP_REQ_CTX_nbio(x.rctx), 1);
    EXPECT_EQ(mem_text(x.out),
              "POST http://host1:8080/ocsp HTTP/1.0\r\n"
              "Host: host1\r\n"
              "X-Flag\r\n"
              "Connection: keep-alive\r\n"
              "Content-Type: application/ocsp-request\r\n"
              "Content-Length: 10\r\n"
              "\r\n"
              "0123456789");
    // HTTP/1.0 without "Connection: keep-alive" drops the preferred mode.
    EXPECT_EQ(x.rctx->keep_alive, 0);
}

TEST(HttpReq, GetExactBytesAndRefusals) {
    Exchange x("HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_EQ(VARL_HTTP_REQ_CTX_add1_header(x.rctx, "A", "b"), 0);  // no request line yet
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, nullptr), 1);
    BIO* body = BIO_new_mem_buf("x", 1);
    ERR_empty_queue();
    EXPECT_EQ(varl_http_set1_content(x.rctx, "t/t", body), 0);  // a body on a GET
    EXPECT_EQ(varl_http_set1_content(x.rctx, "t/t", nullptr), 0);
    BIO_release(body);
    // Header injection through CR or LF is refused.
    EXPECT_EQ(VARL_HTTP_REQ_CTX_add1_header(x.rctx, "X", "a\r\nEvil: 1"), 0);
    EXPECT_EQ(VARL_HTTP_REQ_CTX_add1_header(x.rctx, "X\nEvil", "1"), 0);
    EXPECT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, "/a HTTP/1.1\r\nEvil: 1"), 0);
    ERR_empty_queue();
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, "/p?q=1"), 1);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_add1_header(x.rctx, "Accept", "*/*"), 1);
    EXPECT_EQ(VARL_HTTP_REQ_CTX_nbio(x.rctx), 1);
    EXPECT_EQ(mem_text(x.out), "GET /p?q=1 HTTP/1.0\r\nAccept: */*\r\n\r\n");
}

struct RespCase {
    const char* name;
    int post;
    const char* expected_ct;
    int asn1;
    int keep_alive;
    std::string response;
    int result;
    std::string errors;
};

// A length as the error data shows it: size_t, so capped on 32-bit hosts.
std::string shown(uint64_t v) { return std::to_string(v > SIZE_MAX ? SIZE_MAX : v); }

const std::string k200 = "HTTP/1.0 200 OK\r\n";
const std::string kDer5 = der({0x30, 0x03, 0x02, 0x01, 0x05});

// Status classes of RFC 1945 section 6.1.1 and the head checks.
const RespCase kResponses[] = {
    {"stream", 0, nullptr, 0, 0, k200 + "\r\nbody", 1, ""},
    {"not found", 0, nullptr, 0, 0, "HTTP/1.0 404 Not Found\r\nA: b\r\n\r\n", 0, "61:105[code=404, reason=Not Found] 61:103"},
    {"no phrase", 0, nullptr, 0, 0, "HTTP/1.1 500\r\n\r\n", 0, "61:105[code=500] 61:103"},
    {"informational", 0, nullptr, 0, 0, "HTTP/1.0 100 Continue\r\n\r\n", 0, "61:114[code=100, reason=Continue] 61:103"},
    {"no content", 0, nullptr, 0, 0, "HTTP/1.0 204 No Content\r\n\r\n", 0, "61:114[code=204, reason=No Content] 61:103"},
    {"redirect", 0, nullptr, 0, 0, "HTTP/1.0 302 Found\r\nLocation: /there\r\n\r\n", 0, ""},
    {"redirect no location", 0, nullptr, 0, 0, "HTTP/1.0 301 Moved\r\n\r\n", 0, "61:111 61:103"},
    {"redirect on post", 1, nullptr, 0, 0, "HTTP/1.0 302 Found\r\nLocation: /x\r\n\r\n", 0, "61:116 61:103"},
    {"not http", 0, nullptr, 0, 0, "FTP/1.0 200 OK\r\n\r\n", 0, "61:126[content=FTP/1.0 200 OK  ] 61:103"},
    {"http 2", 0, nullptr, 0, 0, "HTTP/2 200 OK\r\n\r\n", 0, "61:126[content=HTTP/2 200 OK  ] 61:103"},
    {"bad code", 0, nullptr, 0, 0, "HTTP/1.0 2x0 OK\r\n\r\n", 0, "61:126[content=HTTP/1.0 2x0 OK  ] 61:103"},
    // The code is a decimal conversion: leading zeros and length do not matter.
    {"leading zeros", 0, nullptr, 0, 0, "HTTP/1.0 0000000200 OK\r\n\r\nbody", 1, ""},
    {"long code", 0, nullptr, 0, 0, "HTTP/1.0 12345678901234567890 X\r\n\r\n", 0,
     "61:105[code=12345678901234567890, reason=X] 61:103"},
    {"type match", 0, "application/ocsp-response", 0, 0, k200 + "content-type: Application/OCSP-Response\r\n\r\n", 1, ""},
    {"type with charset", 0, "text/plain", 0, 0, k200 + "Content-Type: text/plain; charset=utf-8\r\n\r\n", 0,
     "61:118[expected=text/plain, actual=text/plain; charset=utf-8] 61:103"},
    {"type missing", 0, "text/plain", 0, 0, k200 + "\r\n", 0, "61:121[expected=text/plain] 61:103"},
    {"bad length", 0, nullptr, 0, 0, k200 + "Content-Length: 12a\r\n\r\n", 0, "61:119[input=12a] 61:103"},
    {"empty length", 0, nullptr, 0, 0, k200 + "Content-Length: \r\n\r\n", 0, "61:119[input=] 61:103"},
    {"length over max", 0, nullptr, 0, 0, k200 + "Content-Length: 102401\r\n\r\n", 0,
     "61:117[length=102401, max=102400] 61:103"},
    {"huge length", 0, nullptr, 0, 0, k200 + "Content-Length: 99999999999999999999999\r\n\r\n", 0,
     "61:117[length=" + shown(9999999999ULL) + ", max=102400] 61:103"},
    {"keep-alive refused", 0, nullptr, 0, 2, k200 + "\r\n", 0, "61:127 61:103"},
    {"keep-alive closed", 0, nullptr, 0, 2, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", 0, "61:127 61:103"},
    {"keep-alive granted", 0, nullptr, 0, 2, k200 + "Connection: Keep-Alive\r\n\r\n", 1, ""},
    {"keep-alive 1.1", 0, nullptr, 0, 2, "HTTP/1.1 200 OK\r\n\r\n", 1, ""},
    // DER bodies (X.690 section 8.1.3 lengths).
    {"der", 0, nullptr, 1, 0, k200 + "\r\n" + kDer5, 1, ""},
    {"der with length", 0, nullptr, 1, 0, k200 + "Content-Length: 5\r\n\r\n" + kDer5, 1, ""},
    {"der inconsistent", 0, nullptr, 1, 0, k200 + "Content-Length: 500\r\n\r\n" + der({0x30, 0x82, 0x01, 0xee, 0, 0}), 0,
     "61:120[ASN.1 length=498, Content-Length=500] 61:103"},
    {"der too long", 0, nullptr, 1, 0, k200 + "\r\n" + der({0x30, 0x83, 0x03, 0x0d, 0x40, 0}), 0,
     "61:117[length=200005, max=102400] 61:103"},
    {"der 4 length bytes", 0, nullptr, 1, 0, k200 + "\r\n" + der({0x30, 0x84, 0xff, 0xff, 0xff, 0xff}), 0,
     "61:117[length=" + shown(4294967301ULL) + ", max=102400] 61:103"},
    {"not a sequence", 0, nullptr, 1, 0, k200 + "\r\n" + der({0x31, 0x03, 0x02, 0x01, 0x05}), 0, "61:110 61:103"},
    {"length 0x85", 0, nullptr, 1, 0, k200 + "\r\n" + der({0x30, 0x85, 1, 0, 0, 0, 0}), 0, "61:109 61:103"},
    {"length 0x80", 0, nullptr, 1, 0, k200 + "\r\n" + der({0x30, 0x80, 1, 0, 0, 0, 0}), 0, "61:109 61:103"},
    {"der truncated", 0, nullptr, 1, 0, k200 + "\r\n" + der({0x30, 0x05, 0x02, 0x01}), 0, "61:128 61:103"},
    {"head truncated", 0, nullptr, 0, 0, "HTTP/1.0 200 OK\r\nA: b", 0, "61:128 61:103"},
};

TEST(HttpReq, ResponsesTable) {
    for (const RespCase& c : kResponses) {
        SCOPED_TRACE(c.name);
        Exchange x(c.response);
        BIO* body = c.post ? BIO_new_mem_buf("b", 1) : nullptr;
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, c.post, nullptr, nullptr, "/"), 1);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(x.rctx, c.expected_ct, c.asn1, 0, c.keep_alive), 1);
        ASSERT_EQ(varl_http_set1_content(x.rctx, body ? "t/t" : nullptr, body), 1);
        BIO_release(body);
        ERR_empty_queue();
        BIO* resp = VARL_HTTP_REQ_CTX_exchange(x.rctx);
        EXPECT_EQ(resp != nullptr, c.result == 1);
        EXPECT_EQ(reasons(), c.errors);
        if (std::string(c.name) == "redirect") {
            ASSERT_NE(x.rctx->redirection_url, nullptr);
            EXPECT_STREQ(x.rctx->redirection_url, "/there");
        }
        if (resp == nullptr) continue;
        if (c.asn1) {
            EXPECT_EQ(resp, VARL_HTTP_REQ_CTX_get0_mem_bio(x.rctx));
            EXPECT_EQ(mem_text(resp), kDer5);
            EXPECT_EQ(VARL_HTTP_REQ_CTX_get_resp_len(x.rctx), 5u);
        } else {
            EXPECT_EQ(resp, x.in);  // the body stays in the read BIO
            char buf[16] = {};
            int n = BIO_read_bytes(resp, buf, sizeof buf);
            EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.response.substr(c.response.find("\r\n\r\n") + 4));
        }
    }
}

struct RedirectCase {
    const char* name;
    int asn1;
    const char* expected_ct;
    int keep_alive;
    std::string response;
    const char* url;  // nullptr: no redirection
    int reusable;
    std::string rest;  // left unread in the read BIO
    std::string errors;
};

const std::string k302 = "HTTP/1.1 302 Found\r\n";

// A redirection is read to the end of its head; a same-server one also to the
// end of a Content-Length body, so the connection can carry the next request.
const RedirectCase kRedirects[] = {
    {"body taken", 0, nullptr, 0, k302 + "Location: /n\r\nX-A: 1\r\nContent-Length: 5\r\n\r\nhelloNEXT", "/n", 1, "NEXT", ""},
    {"length first", 0, nullptr, 0, k302 + "Content-Length: 5\r\nLocation: /n\r\n\r\nhelloNEXT", "/n", 1, "NEXT", ""},
    {"body in der reads", 1, nullptr, 0, k302 + "Location: /n\r\nContent-Length: 5\r\n\r\nhello", "/n", 1, "", ""},
    {"more than announced", 1, nullptr, 0, k302 + "Location: /n\r\nContent-Length: 5\r\n\r\nhelloNEXT", "/n", 0, "", ""},
    {"empty body", 0, nullptr, 0, k302 + "Location: /n\r\nContent-Length: 0\r\n\r\nNEXT", "/n", 1, "NEXT", ""},
    {"no length", 0, nullptr, 0, k302 + "Location: /n\r\nX-A: 1\r\n\r\nbody", "/n", 0, "body", ""},
    {"other server", 0, nullptr, 0, k302 + "Location: http://h2/x\r\nContent-Length: 5\r\n\r\nhello", "http://h2/x", 0,
     "hello", ""},
    {"body cut short", 0, nullptr, 0, k302 + "Location: /n\r\nContent-Length: 10\r\n\r\nabc", "/n", 0, "", ""},
    {"first location wins", 0, nullptr, 0, k302 + "Location: /one\r\nlocation: /two\r\nContent-Length: 0\r\n\r\n", "/one", 1,
     "", ""},
    {"type not asked of a redirection", 0, "text/plain", 0, k302 + "Location: /n\r\n\r\n", "/n", 0, "", ""},
    {"keep-alive not asked of a redirection", 0, nullptr, 2, "HTTP/1.0 301 Moved\r\nLocation: /n\r\n\r\n", "/n", 0, "", ""},
    {"length over max", 0, nullptr, 0, k302 + "Location: /n\r\nContent-Length: 102401\r\n\r\n", nullptr, 0,
     "\r\n", "61:117[length=102401, max=102400] 61:103"},
    {"bad length", 0, nullptr, 0, k302 + "Location: /n\r\nContent-Length: 5x\r\n\r\nhello", nullptr, 0, "\r\nhello",
     "61:119[input=5x] 61:103"},
    {"server closes in the head", 0, nullptr, 0, k302 + "Location: /n\r\nX-A: 1", "/n", 0, "", ""},
    // A connection the server does not keep carries no further request.
    {"http/1.0 without keep-alive", 0, nullptr, 0, "HTTP/1.0 302 Found\r\nLocation: /n\r\nContent-Length: 5\r\n\r\nhello",
     "/n", 0, "hello", ""},
    {"server closes", 0, nullptr, 0, k302 + "Location: /n\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello", "/n", 0,
     "hello", ""},
    {"http/1.0 with keep-alive", 0, nullptr, 0,
     "HTTP/1.0 302 Found\r\nConnection: Keep-Alive\r\nLocation: /n\r\nContent-Length: 5\r\n\r\nhelloNEXT", "/n", 1, "NEXT",
     ""},
};

TEST(HttpReq, RedirectionsTable) {
    for (const RedirectCase& c : kRedirects) {
        SCOPED_TRACE(c.name);
        Exchange x(c.response);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, "/"), 1);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(x.rctx, c.expected_ct, c.asn1, 0, c.keep_alive), 1);
        ASSERT_EQ(varl_http_set1_content(x.rctx, nullptr, nullptr), 1);
        ERR_empty_queue();
        EXPECT_EQ(VARL_HTTP_REQ_CTX_exchange(x.rctx), nullptr);
        EXPECT_EQ(reasons(), c.errors);
        EXPECT_EQ(x.rctx->redirection_url ? std::string(x.rctx->redirection_url) : "(none)", c.url ? c.url : "(none)");
        EXPECT_EQ(x.rctx->redirect_reusable, c.reusable);
        char buf[32];
        int n = BIO_read_bytes(x.in, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.rest);
    }
}

TEST(HttpReq, LongHeadLineEndsInErrorState) {
    Exchange x(k200 + "X: " + std::string(200, 'a') + "\r\n\r\n", 64);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, "/"), 1);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(x.rctx, nullptr, 1, 0, 0), 1);
    ERR_empty_queue();
    EXPECT_EQ(VARL_HTTP_REQ_CTX_exchange(x.rctx), nullptr);
    EXPECT_EQ(x.rctx->state, VARL_HTTP_ST_ERROR);
    EXPECT_EQ(reasons(), "61:103");
}

// The far end of a BIO pair: steps the context until it stops asking to
// retry, collects the request and, once all of it came, feeds the reply
// `chunk` bytes per step.
struct PairPeer {
    BIO* client = nullptr;
    BIO* server = nullptr;
    std::string got;
    size_t sent = 0;
    int steps = 0;
    PairPeer() { BIO_new_pair(&client, 64, &server, 64); }
    ~PairPeer() {
        BIO_release(client);
        BIO_release(server);
    }
    void collect() {
        char buf[64];
        int n;
        while ((n = BIO_read_bytes(server, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    }
    int run(VARL_HTTP_REQ_CTX* rctx, const std::string& reply, size_t request_size, size_t chunk) {
        got.clear();
        sent = 0;
        int rv;
        while ((rv = VARL_HTTP_REQ_CTX_nbio(rctx)) == -1 && ++steps < 10000) {
            collect();
            if (got.size() >= request_size && sent < reply.size()) {
                int w = BIO_write_bytes(server, reply.data() + sent,
                                        static_cast<int>(std::min(chunk, reply.size() - sent)));
                if (w > 0) sent += static_cast<size_t>(w);
            }
        }
        collect();
        return rv;
    }
};

// Non-blocking steps over a BIO pair: each step that would block gives -1.
TEST(HttpReq, NonBlockingStepsOverPair) {
    PairPeer peer;
    ASSERT_NE(peer.client, nullptr);
    VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(peer.client, peer.client, 0);
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(rctx, 1, nullptr, nullptr, "/p"), 1);
    std::string body(100, 'z');
    BIO* req = BIO_new_mem_buf(body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 1, 0, 0), 1);
    ASSERT_EQ(varl_http_set1_content(rctx, nullptr, req), 1);
    BIO_release(req);
    const std::string want = "POST /p HTTP/1.0\r\nContent-Length: 100\r\n\r\n" + body;
    // Three bytes at a time so every state sees a partial buffer.
    EXPECT_EQ(peer.run(rctx, k200 + "\r\n" + kDer5, want.size(), 3), 1);
    EXPECT_EQ(peer.got, want);
    EXPECT_GT(peer.steps, 5);
    EXPECT_EQ(mem_text(VARL_HTTP_REQ_CTX_get0_mem_bio(rctx)), kDer5);
    VARL_HTTP_REQ_CTX_destroy(rctx);
}

// A redirection, then the final response, on one non-blocking connection
// with every byte of both answers arriving in a step of its own: the 302 is
// taken up to the end of its body and no further, and what the head of the
// 200 showed (its type, keep-alive) holds across the steps.
TEST(HttpReq, NonBlockingRedirectionThenFinalOnOneConnection) {
    struct Case {
        int asn1;
        const char* type;
        std::string body;
    };
    const Case cases[] = {{0, "text/plain", "hello"}, {1, "application/ocsp-response", kDer5}};
    const std::string redirect =
        "HTTP/1.1 302 Found\r\nLocation: /b\r\nX-Extra: 1\r\nContent-Length: 7\r\n\r\nmoved.\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asn1);
        PairPeer peer;
        VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(peer.client, peer.client, 0);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(rctx, 0, nullptr, nullptr, "/a"), 1);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, c.asn1, 0, 0), 1);
        ASSERT_EQ(varl_http_set1_content(rctx, nullptr, nullptr), 1);
        ERR_empty_queue();
        const std::string first = "GET /a HTTP/1.0\r\n\r\n";
        EXPECT_EQ(peer.run(rctx, redirect, first.size(), 1), 0);
        EXPECT_EQ(peer.got, first);
        EXPECT_EQ(reasons(), "");
        ASSERT_NE(rctx->redirection_url, nullptr);
        EXPECT_STREQ(rctx->redirection_url, "/b");
        EXPECT_EQ(peer.sent, redirect.size());
        EXPECT_EQ(rctx->redirect_reusable, 1);

        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(c.type) +
                                 "\r\nConnection: keep-alive\r\nContent-Length: " + std::to_string(c.body.size()) +
                                 "\r\n\r\n";
        const std::string want = "GET /b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(rctx, 0, nullptr, nullptr, "/b"), 1);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(rctx, c.type, c.asn1, 0, 2), 1);
        ASSERT_EQ(varl_http_set1_content(rctx, nullptr, nullptr), 1);
        EXPECT_EQ(peer.run(rctx, head + c.body, want.size(), 1), 1) << reasons();
        EXPECT_EQ(peer.got, want);
        EXPECT_EQ(rctx->keep_alive, 2);
        if (c.asn1) {
            EXPECT_EQ(mem_text(VARL_HTTP_REQ_CTX_get0_mem_bio(rctx)), c.body);
        } else {
            // The body stays in the connection for the caller.
            EXPECT_EQ(peer.sent, head.size());
            ASSERT_EQ(BIO_write_bytes(peer.server, c.body.data(), static_cast<int>(c.body.size())),
                      static_cast<int>(c.body.size()));
            char buf[16];
            int n = BIO_read_bytes(peer.client, buf, sizeof buf);
            EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.body);
        }
        VARL_HTTP_REQ_CTX_destroy(rctx);
    }
}

// A head line holding a NUL is refused, and refused alike whether the
// response comes whole from memory or in pieces over a pair that would block
// between them (a piece must keep the bytes after its NUL).
template <size_t N>
std::string with_nuls(const char (&text)[N]) {
    return std::string(text, N - 1);
}

TEST(HttpReq, NulInHeadLineRefusedOnEveryPath) {
    const std::string cases[] = {
        with_nuls("\0HTTP/1.0 200 OK\r\n\r\n"),
        with_nuls("HTTP/1.0 302 Found\r\nLocation: /a\0b/c\r\n\r\n"),
        with_nuls("HTTP/1.0 200 OK\r\nX-A: 1\0\r\n\r\nbody"),
    };
    for (const std::string& response : cases) {
        SCOPED_TRACE(testing::PrintToString(response));
        {
            Exchange x(response);
            ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, "/"), 1);
            ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(x.rctx, nullptr, 0, 0, 0), 1);
            ERR_empty_queue();
            EXPECT_EQ(VARL_HTTP_REQ_CTX_exchange(x.rctx), nullptr);
            EXPECT_EQ(x.rctx->redirection_url, nullptr);
            EXPECT_EQ(reasons(), "61:126 61:103");
        }
        for (size_t chunk : {1, 3, 7}) {
            SCOPED_TRACE(chunk);
            PairPeer peer;
            VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(peer.client, peer.client, 0);
            ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(rctx, 0, nullptr, nullptr, "/"), 1);
            ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 0, 0, 0), 1);
            ERR_empty_queue();
            EXPECT_EQ(peer.run(rctx, response, 18, chunk), 0);
            EXPECT_EQ(rctx->redirection_url, nullptr);
            EXPECT_EQ(reasons(), "61:126");
            VARL_HTTP_REQ_CTX_destroy(rctx);
        }
    }
}

// A head line longer than the buffer ends the exchange alike whether it comes
// whole or in pieces that would block between them; its rest is never read
// as a line of its own.
TEST(HttpReq, LongHeadLineInPiecesEndsInErrorState) {
    const std::string response = k200 + "X: " + std::string(60, 'a') + "Location: /b\r\n\r\n";
    {
        Exchange x(response, 64);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(x.rctx, 0, nullptr, nullptr, "/"), 1);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(x.rctx, nullptr, 0, 0, 0), 1);
        ERR_empty_queue();
        EXPECT_EQ(VARL_HTTP_REQ_CTX_nbio(x.rctx), 0);
        EXPECT_EQ(x.rctx->state, VARL_HTTP_ST_ERROR);
        EXPECT_EQ(reasons(), "");
    }
    for (size_t chunk : {1, 3, 8, 100}) {
        SCOPED_TRACE(chunk);
        PairPeer peer;
        VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(peer.client, peer.client, 64);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_request_line(rctx, 0, nullptr, nullptr, "/"), 1);
        ASSERT_EQ(VARL_HTTP_REQ_CTX_set_expected(rctx, nullptr, 0, 0, 0), 1);
        ERR_empty_queue();
        EXPECT_EQ(peer.run(rctx, response, 18, chunk), 0);
        EXPECT_EQ(rctx->state, VARL_HTTP_ST_ERROR);
        EXPECT_EQ(reasons(), "");
        VARL_HTTP_REQ_CTX_destroy(rctx);
    }
}

}  // namespace
