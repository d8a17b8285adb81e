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
        ASSERT_EQ(VARL_CMP_CTX_set1_server(c, "127.0.0.1"), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_serverPort(c, server.port()), 1);
        ASSERT_EQ(VARL_CMP_CTX_set1_serverPath(c, "/pkix/"), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, 10), 1);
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

TEST_F(CmpHttp, NoServerIsATransferError) {
    Scenario sc;
    Pair p = make_pair(&sc);
    VARL_CMP_CTX* c = p.client.get();
    ASSERT_EQ(VARL_CMP_CTX_set_transfer_cb(c, nullptr), 1);
    int port = 0;
    const int fd = tamzel_test::listen_loopback(&port);
    ASSERT_GE(fd, 0);
    ::close(fd);  // nobody listens there now
    ASSERT_EQ(VARL_CMP_CTX_set1_server(c, "127.0.0.1"), 1);
    ASSERT_EQ(VARL_CMP_CTX_set_serverPort(c, port), 1);
    ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, 5), 1);
    tamzel_test::run_attached(net_.tags, [&] {
        EXPECT_EQ(VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr), nullptr);
        EXPECT_EQ(newest_reason(), CMP_R_TRANSFER_ERROR);
        ERR_empty_queue();
    });
}

}  // namespace
