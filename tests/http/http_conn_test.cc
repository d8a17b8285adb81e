#include <gtest/gtest.h>

#include <string>

#include "amiga/standin.h"
#include "http_test_util.h"
#include "internal/err.h"
#include "internal/http.h"
#include "scripted_bio.h"

using http_test::reasons;
using http_test::Script;

namespace standin = amiga::standin;

namespace {

const char* kVars[] = {"http_proxy", "https_proxy", "no_proxy"};

struct EnvGuard {
    EnvGuard() { clear(); }
    ~EnvGuard() { clear(); }
    static void clear() {
        for (const char* v : kVars) standin::set_var(v, nullptr);
    }
};

struct ProxyCase {
    const char* what;
    const char *env_http, *env_https, *env_no;
    const char *proxy_arg, *no_proxy_arg, *server;
    int tls;
    const char* want;
};

// DOS variable names ignore case, so "HTTP_PROXY" and "http_proxy" are one.
const ProxyCase kProxies[] = {
    {"plain from env", "http://p:3128", nullptr, nullptr, nullptr, nullptr, "host1", 0, "http://p:3128"},
    {"tls ignores http_proxy", "http://p:3128", nullptr, nullptr, nullptr, nullptr, "host1", 1, nullptr},
    {"tls from env", nullptr, "http://tp:8080", nullptr, nullptr, nullptr, "host1", 1, "http://tp:8080"},
    {"plain ignores https_proxy", nullptr, "http://tp:8080", nullptr, nullptr, nullptr, "host1", 0, nullptr},
    {"listed in no_proxy", "http://p", nullptr, "a.b, host1,c", nullptr, nullptr, "host1", 0, nullptr},
    {"first entry", "http://p", nullptr, "host1 x", nullptr, nullptr, "host1", 0, nullptr},
    {"part of an entry", "http://p", nullptr, "myhost1,host1.org", nullptr, nullptr, "host1", 0, "http://p"},
    {"case matters", "http://p", nullptr, "HOST1", nullptr, nullptr, "host1", 0, "http://p"},
    {"argument wins", "http://p", nullptr, nullptr, "http://arg", nullptr, "host1", 0, "http://arg"},
    {"exclusion argument", "http://p", nullptr, "host1", nullptr, "other", "host1", 0, "http://p"},
    {"argument excluded by env", nullptr, nullptr, "host1", "http://arg", nullptr, "host1", 0, nullptr},
    {"empty proxy", "", nullptr, nullptr, nullptr, nullptr, "host1", 0, nullptr},
    {"no server", "http://p", nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr},
    {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, "host1", 0, nullptr},
};

TEST(HttpConn, ChooseProxyFromEnvironment) {
    EnvGuard g;
    for (const ProxyCase& c : kProxies) {
        SCOPED_TRACE(c.what);
        EnvGuard::clear();
        standin::set_var("http_proxy", c.env_http);
        standin::set_var("HTTPS_PROXY", c.env_https);
        standin::set_var("NO_PROXY", c.env_no);
        const char* got = VARL_HTTP_choose_proxy(c.proxy_arg, c.no_proxy_arg, c.server, c.tls);
        // The text must still be valid after the exclusion lookup.
        EXPECT_EQ(got ? std::string(got) : "(none)", c.want ? c.want : "(none)");
    }
}

TEST(HttpConn, OpenRefusals) {
    Script s;
    BIO* b = http_test::scripted_bio(&s);
    auto cb = [](BIO* bio, void*, int, int) { return bio; };
    struct Case {
        const char* what;
        int tls;
        BIO *bio, *rbio;
        VARL_HTTP_bio_cb_t cb;
        const char* proxy;
        int reason;
    };
    const Case cases[] = {
        {"tls without callback", 1, b, nullptr, nullptr, nullptr, HTTP_R_TLS_NOT_ENABLED},
        {"read BIO alone", 0, nullptr, b, nullptr, nullptr, ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT)},
        {"read BIO with callback", 0, b, b, cb, nullptr, ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT)},
        {"BIO with proxy", 0, b, nullptr, nullptr, "http://p", ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_empty_queue();
        EXPECT_EQ(VARL_HTTP_open("h", nullptr, c.proxy, nullptr, c.tls, c.bio, c.rbio, c.cb, nullptr, 0, 0), nullptr);
        EXPECT_EQ(reasons(), "61:" + std::to_string(c.reason));
    }
    EXPECT_EQ(s.connects, 0);
    BIO_release(b);
}

std::string ok_body(const std::string& body) {
    std::string r = "HTTP/1.0 200 OK\r\nContent-Length: ";
    r += std::to_string(body.size());
    r += "\r\n\r\n";
    r += body;
    return r;
}

std::string read_all(BIO* b) {
    std::string out;
    char buf[256];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// Redirections of RFC 1945 section 9.3; a path keeps the connection.
TEST(HttpConn, GetFollowsRedirectionsUpToTheLimit) {
    struct Case {
        int redirects;
        bool ok;
    };
    for (Case c : {Case{0, true}, Case{49, true}, Case{50, false}}) {
        SCOPED_TRACE(c.redirects);
        Script s;
        s.respond = [&](const std::string&, int i) {
            if (i < c.redirects) {
                std::string r = "HTTP/1.1 302 Found\r\nLocation: /r";
                r += std::to_string(i + 1);
                r += "\r\nContent-Length: 0\r\n\r\n";
                return r;
            }
            return ok_body("final");
        };
        BIO* b = http_test::scripted_bio(&s);
        ERR_empty_queue();
        BIO* resp = VARL_HTTP_get("http://host1/start", nullptr, nullptr, b, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr, 0, 0, 0);
        EXPECT_EQ(resp != nullptr, c.ok);
        if (c.ok) {
            EXPECT_EQ(read_all(resp), "final");
            EXPECT_EQ(reasons(), "");
            EXPECT_EQ(s.requests.size(), static_cast<size_t>(c.redirects + 1));
        } else {
            EXPECT_EQ(reasons(), "61:115");
            EXPECT_EQ(s.requests.size(), 50u);
        }
        ASSERT_FALSE(s.requests.empty());
        EXPECT_EQ(s.requests[0], "GET /start HTTP/1.0\r\nHost: host1\r\n\r\n");
        if (s.requests.size() > 1) {
            EXPECT_EQ(s.requests[1], "GET /r1 HTTP/1.0\r\nHost: host1\r\n\r\n");
        }
        EXPECT_EQ(s.connects, 1);  // same server: one context throughout
        BIO_release(resp);
        BIO_release(b);
    }
}

TEST(HttpConn, RedirectionFromHttpsToHttpIsRefused) {
    Script s;
    s.respond = [](const std::string&, int) { return std::string("HTTP/1.0 301 Moved\r\nLocation: http://host1/\r\n\r\n"); };
    BIO* b = http_test::scripted_bio(&s);
    auto cb = [](BIO* bio, void*, int, int) { return bio; };
    ERR_empty_queue();
    EXPECT_EQ(VARL_HTTP_get("https://host1/", nullptr, nullptr, b, nullptr, cb, nullptr, 0, nullptr, nullptr, 0, 0, 0),
              nullptr);
    EXPECT_EQ(reasons(), "61:112");
    BIO_release(b);
}

// A path-only redirection keeps the https origin: a later redirection to
// plain http is still refused, and the path ones stay on the server.
TEST(HttpConn, HttpsOriginSurvivesPathRedirections) {
    struct Case {
        const char* what;
        const char* length;  // of the path redirection
        int connects;
    };
    for (Case c : {Case{"kept connection", "Content-Length: 0\r\n", 1}, Case{"new connection", "", 2}}) {
        SCOPED_TRACE(c.what);
        Script s;
        s.respond = [&](const std::string&, int i) {
            if (i == 0) return "HTTP/1.1 302 Found\r\nLocation: /next\r\n" + std::string(c.length) + "\r\n";
            return std::string("HTTP/1.1 302 Found\r\nLocation: http://host1/plain\r\nContent-Length: 0\r\n\r\n");
        };
        BIO* b = http_test::scripted_bio(&s);
        int tls_opens = 0;
        auto cb = [](BIO* bio, void* arg, int connect, int tls) {
            if (connect && tls) ++*static_cast<int*>(arg);
            return bio;
        };
        ERR_empty_queue();
        EXPECT_EQ(VARL_HTTP_get("https://host1:8443/first", nullptr, nullptr, b, nullptr, cb, &tls_opens, 0, nullptr,
                                nullptr, 0, 0, 0),
                  nullptr);
        EXPECT_EQ(reasons(), "61:112");
        ASSERT_EQ(s.requests.size(), 2u);
        EXPECT_EQ(s.requests[1], "GET /next HTTP/1.0\r\nHost: host1\r\n\r\n");
        EXPECT_EQ(s.connects, c.connects);
        EXPECT_EQ(tls_opens, c.connects);
        BIO_release(b);
    }
}

TEST(HttpConn, ErrorsNameTheServer) {
    Script s;
    s.respond = [](const std::string&, int) { return std::string("HTTP/1.0 404 Not Found\r\n\r\n"); };
    BIO* b = http_test::scripted_bio(&s);
    ERR_empty_queue();
    EXPECT_EQ(VARL_HTTP_get("http://host1:8080/x", nullptr, nullptr, b, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                            0, 0, 0),
              nullptr);
    EXPECT_EQ(reasons(), "61:105[code=404, reason=Not Found] 61:103[server=http://host1:8080]");
    BIO_release(b);
}

TEST(HttpConn, TransferKeepsTheConnection) {
    Script s;
    s.respond = [](const std::string& req, int i) {
        std::string body = "r";
        body += std::to_string(i);
        body += ":";
        body += req.substr(req.find("\r\n\r\n") + 4);
        std::string r = "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: ";
        r += std::to_string(body.size());
        r += "\r\n\r\n";
        r += body;
        return r;
    };
    BIO* b = http_test::scripted_bio(&s);
    VARL_HTTP_REQ_CTX* rctx = nullptr;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        BIO* req = BIO_new_mem_buf("ping", 4);
        BIO* resp = VARL_HTTP_do_transfer(&rctx, "host1", "80", "/svc", 0, nullptr, nullptr, b, nullptr, nullptr,
                                          nullptr, 0, nullptr, "text/plain", req, nullptr, 0, 0, 0, 1);
        BIO_release(req);
        ASSERT_NE(resp, nullptr) << reasons();
        ASSERT_NE(rctx, nullptr);
        std::string want = "r";
        want += std::to_string(i);
        want += ":ping";
        EXPECT_EQ(read_all(resp), want);
        BIO_release(resp);
    }
    EXPECT_EQ(s.connects, 1);  // the second transfer used the kept connection
    ASSERT_EQ(s.requests.size(), 2u);
    EXPECT_EQ(s.requests[1],
              "POST /svc HTTP/1.0\r\nHost: host1\r\nConnection: keep-alive\r\nContent-Type: text/plain\r\n"
              "Content-Length: 4\r\n\r\nping");
    EXPECT_EQ(VARL_HTTP_finish(rctx, 1), 1);
    BIO_release(b);
}

struct ConnectCase {
    const char* what;
    const char *user, *pass;
    std::string reply;
    int ok;
    const char* errors;
    const char* err_text;
    const char* auth;  // expected credential line or nullptr
};

// CONNECT of RFC 7231 section 4.3.6; Basic credentials of RFC 7617 (RFC 4648 base64).
const ConnectCase kConnects[] = {
    {"accepted", nullptr, nullptr, "HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\nTLS", 1, "", "", nullptr},
    {"user and password", "Aladdin", "open sesame", "HTTP/1.0 200 OK\r\n\r\n", 1, "", "",
     "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
    {"null password", "ab", nullptr, "HTTP/1.0 200 OK\r\n\r\n", 1, "", "", "Proxy-Authorization: Basic YWI6\r\n"},
    {"refused", "u", "secret-pw", "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", 0,
     "61:100[reason= 407 Proxy Authentication Required]",
     "prog: HTTP CONNECT failed, reason= 407 Proxy Authentication Required\n", "Proxy-Authorization: Basic dTpzZWNyZXQtcHc=\r\n"},
    {"wrong version", nullptr, nullptr, "HTTP/2.0 200 OK yes\r\n\r\n", 0, "61:106",
     "prog: HTTP CONNECT failed, bad HTTP version 2.0\n", nullptr},
    {"not http", nullptr, nullptr, "SSH-2.0-OpenSSH_9\r\n\r\n", 0, "61:126", "prog: HTTP CONNECT failed, non-HTTP response\n",
     nullptr},
};

TEST(HttpConn, ProxyConnectTable) {
    for (const ConnectCase& c : kConnects) {
        SCOPED_TRACE(c.what);
        Script s;
        s.respond = [&](const std::string&, int) { return c.reply; };
        BIO* b = http_test::scripted_bio(&s);
        BIO* err = BIO_create(BIO_sink_memory());
        ERR_empty_queue();
        EXPECT_EQ(VARL_HTTP_proxy_connect(b, "host1", "8443", c.user, c.pass, 0, err, "prog"), c.ok);
        std::string errors = reasons();
        EXPECT_EQ(errors, c.errors);
        if (c.pass != nullptr) {
            EXPECT_EQ(errors.find(c.pass), std::string::npos);  // never in error texts
        }
        char* p = nullptr;
        long n = BIO_ctrl(err, BIO_CTRL_INFO, 0, &p);
        EXPECT_EQ(std::string(p ? p : "", n > 0 ? static_cast<size_t>(n) : 0), c.err_text);
        ASSERT_EQ(s.requests.size(), 1u);
        std::string want = "CONNECT host1:8443 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n";
        if (c.auth) want += c.auth;
        EXPECT_EQ(s.requests[0], want + "\r\n");
        BIO_release(err);
        BIO_release(b);
    }
}

TEST(HttpConn, ProxyConnectRefusesLineBreaksInArguments) {
    Script s;
    BIO* b = http_test::scripted_bio(&s);
    EXPECT_EQ(VARL_HTTP_proxy_connect(b, "host1", "443\r\nX: y", nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(VARL_HTTP_proxy_connect(b, "host1", "443", "u\n", nullptr, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(s.requests.empty());
    BIO_release(b);
}

// The request's maximum response length is taken as given: 0 is no limit.
// A limit of 0 is the default limit (102400 bytes), not "no limit".
TEST(HttpConn, GetMaximumResponseLengthZeroIsTheDefault) {
    std::string big = std::string("\x30\x83\x03\x0d\x40", 5) + std::string(200000, '\0');
    struct Case {
        size_t max;
        bool ok;
        const char* errors;
    };
    for (Case c : {Case{0, false, "61:117[length=200005, max=102400] 61:103[server=http://host1:80]"},
                   Case{300000, true, ""},
                   Case{1000, false, "61:117[length=200005, max=1000] 61:103[server=http://host1:80]"}}) {
        SCOPED_TRACE(c.max);
        Script s;
        s.respond = [&](const std::string&, int) { return ok_body(big); };
        BIO* b = http_test::scripted_bio(&s);
        ERR_empty_queue();
        BIO* resp = VARL_HTTP_get("http://host1/crl", nullptr, nullptr, b, nullptr, nullptr, nullptr, 0, nullptr,
                                  nullptr, 1, c.max, 0);
        EXPECT_EQ(resp != nullptr, c.ok);
        EXPECT_EQ(reasons(), c.errors);
        if (resp != nullptr) {
            EXPECT_EQ(read_all(resp), big);
        }
        BIO_release(resp);
        BIO_release(b);
    }
}

}  // namespace
