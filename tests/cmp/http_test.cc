// Our client and our server over HTTP on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "runtime/attached.h"
#include "support/cmp_http_server.h"
#include "support/cmp_transactions.h"
#include "support/loopback_listen.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;

// The client sends to our server on 127.0.0.1 at `port`.
void point_at(VARL_CMP_CTX* c, int port) {
    ASSERT_EQ(VARL_CMP_CTX_set1_server(c, "127.0.0.1"), 1);
    ASSERT_EQ(VARL_CMP_CTX_set_serverPort(c, port), 1);
    ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, 10), 1);
}

class CmpHttp : public testing::Test {
protected:
    void SetUp() override {
        net_.open();
    }
    void TearDown() override {
        net_.close();
    }
    SocketTask net_;
};

TEST_F(CmpHttp, TransactionsOverLoopback) {
    enum class Op { Enrol, Revoke, General };
    const struct {
        const char* name;
        Op op;
        int requests;  // the POSTs the transaction makes
    } rows[] = {{"ir with certConf", Op::Enrol, 2}, {"rr", Op::Revoke, 1}, {"genm", Op::General, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario sc;
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, nullptr), 1);
        CmpHttpServer server(p.srv.get(), row.requests);
        ASSERT_GT(server.port(), 0);
        ASSERT_NO_FATAL_FAILURE(point_at(c, server.port()));
        ASSERT_EQ(VARL_CMP_CTX_set1_serverPath(c, "/pkix/"), 1);
        tamzel_test::run_attached(net_.tags, [&] {
            switch (row.op) {
            case Op::Enrol:
                EXPECT_NE(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
                break;
            case Op::Revoke:
                EXPECT_EQ(VARL_CMP_exec_RR_ses(c), 1);
                break;
            case Op::General: {
                VARL_CMP_CTX_push0_genm_ITAV(c, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr));
                VARNEL_PTR_STACK* got = VARL_CMP_exec_GENM_ses(c);
                EXPECT_NE(got, nullptr);
                EXPECT_EQ(VARNEL_sk_count(got), 1);
                VARNEL_sk_release_all(got, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
                break;
            }
            }
            EXPECT_EQ(ERR_peek_oldest_code(), 0u) << ERR_reason_text(ERR_peek_oldest_code());
            ERR_empty_queue();
        });
        const auto& heads = server.join();
        ASSERT_EQ(static_cast<int>(heads.size()), row.requests);
        for (const std::string& h : heads) {
            EXPECT_EQ(h.rfind("POST /pkix/ HTTP/1.0\r\n", 0), 0u) << h;
            EXPECT_NE(h.find("Content-Type: application/pkixcmp\r\n"), std::string::npos) << h;
            EXPECT_NE(h.find("Pragma: no-cache\r\n"), std::string::npos) << h;
        }
        if (row.op == Op::Enrol) {
            EXPECT_EQ(sc.certConfs, 1);
        }
        // No connection is left kept between transactions.
        EXPECT_EQ(c->http_ctx, nullptr);
    }
}

// A polled enrolment (ir, two pollReqs, certConf) keeps its connection
// while a further answer is due; certConf asks for no more, and the
// connection ends with it. A server that says "close" makes the client
// connect anew for the next message; without the option every message
// has its own connection.
TEST_F(CmpHttp, PolledEnrolmentOnAKeptConnection) {
    const struct {
        const char* name;
        int keep_alive;
        int close_after;
        std::vector<int> connections;  // of each request
    } rows[] = {
        {"kept throughout", 1, -1, {0, 0, 0, 0}},
        {"server closes after the first pollRep", 1, 1, {0, 0, 1, 1}},
        {"keep-alive off", 0, -1, {0, 1, 2, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> lines;
        Scenario sc;
        sc.polls = 2;  // the waiting ip, one pollRep, then the ip
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, nullptr), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_KEEP_ALIVE, row.keep_alive), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_LOG_LEVEL, VARL_CMP_LOG_DEBUG), 1);
        ASSERT_NO_FATAL_FAILURE(gather_log_of(c, &lines));
        CmpHttpServer server(p.srv.get(), 4, Closing{row.close_after, false});
        ASSERT_GT(server.port(), 0);
        ASSERT_NO_FATAL_FAILURE(point_at(c, server.port()));
        tamzel_test::run_attached(net_.tags, [&] {
            EXPECT_NE(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
            EXPECT_EQ(ERR_peek_oldest_code(), 0u) << ERR_reason_text(ERR_peek_oldest_code());
            ERR_empty_queue();
        });
        const std::vector<std::string> heads = server.join();
        EXPECT_EQ(server.connections(), row.connections);
        ASSERT_EQ(heads.size(), 4u);
        for (size_t i = 0; i < heads.size(); i++) {
            // ir and pollReq ask to keep the connection, certConf does not.
            const bool asks = row.keep_alive != 0 && i < 3;
            EXPECT_EQ(heads[i].find("Connection: keep-alive\r\n") != std::string::npos, asks) << heads[i];
        }
        EXPECT_EQ(sc.certConfs, 1);
        EXPECT_EQ(c->http_ctx, nullptr);
        const int connects = row.connections.back() + 1;
        EXPECT_EQ(count_lines(lines, "connecting to CMP server 127.0.0.1:" + std::to_string(server.port())),
                  connects);
        EXPECT_EQ(count_lines(lines, "disconnected from CMP server"), connects);
        EXPECT_EQ(count_lines(lines, "finished reading response from CMP server"), 4);
        VARL_CMP_MSG_release(sc.pending);
    }
}

// A kept connection that the server has dropped in the meantime fails the
// exchange on it; the context forgets it, and the next transaction
// connects anew.
TEST_F(CmpHttp, DroppedKeptConnectionIsForgotten) {
    Scenario sc;
    sc.polls = 2;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, nullptr), 1);
    // The waiting ip keeps the connection, which the server then drops;
    // the second transaction is a genm on a connection of its own.
    CmpHttpServer server(p.srv.get(), 2, Closing{0, true});
    ASSERT_GT(server.port(), 0);
    ASSERT_NO_FATAL_FAILURE(point_at(c, server.port()));
    tamzel_test::run_attached(net_.tags, [&] {
        EXPECT_EQ(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
        EXPECT_EQ(newest_reason(), CMP_R_POLLING_FAILED);
        EXPECT_EQ(c->http_ctx, nullptr);
        ERR_empty_queue();
        ASSERT_EQ(VARL_CMP_CTX_reinit(c), 1);
        VARL_CMP_CTX_push0_genm_ITAV(c, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr));
        VARNEL_PTR_STACK* got = VARL_CMP_exec_GENM_ses(c);
        EXPECT_NE(got, nullptr);
        VARNEL_sk_release_all(got, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
        EXPECT_EQ(ERR_peek_oldest_code(), 0u) << ERR_reason_text(ERR_peek_oldest_code());
        ERR_empty_queue();
    });
    EXPECT_EQ(server.connections(), (std::vector<int>{0, 1}));
    EXPECT_EQ(sc.genms, 1);
    VARL_CMP_MSG_release(sc.pending);
}

// A server that answers one request with a reply of the test's making.
class CannedServer {
public:
    explicit CannedServer(std::string reply) {
        if ((fd_ = tamzel_test::listen_loopback(&port_)) < 0)
            return;
        thread_ = std::thread([this, reply] {
            if (!tamzel_test::wait_readable(fd_))
                return;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            size_t end;
            tamzel_test::read_request(c, &end);
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        });
    }
    ~CannedServer() {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

BIO* no_tls(BIO*, void*, int, int) { return nullptr; }

// Answers the transfer must not take: another content type, a body longer
// than a CMP response may be; and a connection whose TLS set-up fails,
// announced as one using TLS.
TEST_F(CmpHttp, RefusedResponses) {
    const std::string pkix = "HTTP/1.0 200 OK\r\nContent-Type: application/pkixcmp\r\n";
    // A DER SEQUENCE head announcing 102401 bytes of content.
    const std::string long_body = std::string("\x30\x83\x01\x90\x01", 5) + std::string(102401, '\0');
    const struct {
        const char* name;
        std::string reply;
        bool tls;
        int http_reason;  // 0: the HTTP client's own choice, if any
    } rows[] = {
        {"another content type", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n\x30\x00", false,
         HTTP_R_UNEXPECTED_CONTENT_TYPE},
        {"body beyond 102400 bytes", pkix + "Content-Length: " + std::to_string(long_body.size()) + "\r\n\r\n" + long_body,
         false, HTTP_R_MAX_RESP_LEN_EXCEEDED},
        {"TLS set-up fails", pkix + "Content-Length: 0\r\n\r\n", true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> lines;
        Ctx c(VARL_CMP_CTX_new(nullptr, nullptr));
        use_secret(c.get());
        CannedServer server(row.reply);
        ASSERT_GT(server.port(), 0);
        ASSERT_NO_FATAL_FAILURE(point_at(c.get(), server.port()));
        ASSERT_EQ(VARL_CMP_CTX_set_option(c.get(), VARL_CMP_CTX_OPTION_LOG_LEVEL, VARL_CMP_LOG_DEBUG), 1);
        ASSERT_NO_FATAL_FAILURE(gather_log_of(c.get(), &lines));
        int arg = 0;
        if (row.tls) {
            ASSERT_EQ(VARL_CMP_CTX_set_http_cb(c.get(), no_tls), 1);
            ASSERT_EQ(VARL_CMP_CTX_set_http_cb_arg(c.get(), &arg), 1);
        }
        Msg genm(varl_cmp_genm_make(c.get()));
        ASSERT_NE(genm, nullptr);
        tamzel_test::run_attached(net_.tags, [&] {
            ERR_empty_queue();
            EXPECT_EQ(VARL_CMP_MSG_http_perform(c.get(), genm.get()), nullptr);
            bool found = row.http_reason == 0;
            for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
                found = found || (ERR_LIBRARY_ID(code) == ERR_LIB_HTTP && ERR_REASON_ID(code) == row.http_reason);
            EXPECT_TRUE(found) << row.name;
        });
        EXPECT_EQ(c->http_ctx, nullptr);
        const std::string connecting = "connecting to CMP server 127.0.0.1:" + std::to_string(server.port());
        EXPECT_EQ(count_lines(lines, connecting + (row.tls ? " using TLS" : "")), 1);
        EXPECT_EQ(count_lines(lines, "finished reading response from CMP server"), 0);
    }
}

// Through a proxy the request names the server in full, so the port text
// shows: for port 0 none is given and the HTTP client takes the scheme's
// own, otherwise the digits.
TEST_F(CmpHttp, PortTextThroughAProxy) {
    for (const int port : {0, 8080}) {
        SCOPED_TRACE(port);
        Scenario sc;
        Pair p = make_pair(&sc);
        VARL_CMP_CTX* c = p.client.get();
        ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, nullptr), 1);
        CmpHttpServer proxy(p.srv.get(), 1);
        ASSERT_GT(proxy.port(), 0);
        ASSERT_NO_FATAL_FAILURE(point_at(c, port));
        ASSERT_EQ(VARL_CMP_CTX_set1_server(c, "cmp.example"), 1);
        ASSERT_EQ(VARL_CMP_CTX_set1_serverPath(c, "/pkix/"), 1);
        ASSERT_EQ(VARL_CMP_CTX_set1_proxy(c, ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str()), 1);
        ASSERT_EQ(VARL_CMP_CTX_push0_genm_ITAV(c, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr)),
                  1);
        tamzel_test::run_attached(net_.tags, [&] {
            VARNEL_PTR_STACK* got = VARL_CMP_exec_GENM_ses(c);
            EXPECT_NE(got, nullptr);
            VARNEL_sk_release_all(got, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
            ERR_empty_queue();
        });
        const std::vector<std::string>& heads = proxy.join();
        ASSERT_EQ(heads.size(), 1u);
        const std::string want = port == 0 ? "POST http://cmp.example:80/pkix/ HTTP/1.0\r\n"
                                           : "POST http://cmp.example:8080/pkix/ HTTP/1.0\r\n";
        EXPECT_EQ(heads[0].rfind(want, 0), 0u) << heads[0];
    }
}

TEST_F(CmpHttp, NoServerIsATransferError) {
    Scenario sc;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, nullptr), 1);
    int port = 0;
    const int fd = tamzel_test::listen_loopback(&port);
    ASSERT_GE(fd, 0);
    ::close(fd);  // nobody listens there now
    ASSERT_NO_FATAL_FAILURE(point_at(c, port));
    tamzel_test::run_attached(net_.tags, [&] {
        EXPECT_EQ(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
        EXPECT_EQ(newest_reason(), CMP_R_TRANSFER_ERROR);
        ERR_empty_queue();
    });
}

}  // namespace
