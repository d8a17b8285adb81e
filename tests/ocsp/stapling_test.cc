// A whole handshake between our client and our server: the client's
// responder ids reach the server's status callback, and the SCTs of the
// response the server staples reach the client's CT list.
#include "ocsp/ocsp_der.h"
#include "tls_loopback/loopback.h"
#include "ct_log/sct_fixtures.h"
#include "varnel/ct.h"

namespace {

using namespace ocsp_der;

struct Seen {
    int ids = -1;
    Der response;
};

// The server's status callback: notes the ids the client sent and staples
// the response.
int staple(SSL* s, void* arg) {
    auto* seen = static_cast<Seen*>(arg);
    VARNEL_PTR_STACK* ids = nullptr;
    SSL_control(s, SSL_CTRL_GET_TLSEXT_STATUS_IDS, 0, &ids);
    seen->ids = VARNEL_sk_count(ids);
    auto* copy =
        static_cast<unsigned char*>(CRYPTO_memdup(seen->response.data(), seen->response.size(), __FILE__, __LINE__));
    SSL_control(s, SSL_CTRL_SET_TLSEXT_STATUS_RESP, static_cast<long>(seen->response.size()), copy);
    return 0;
}

TEST(OcspStapling, SctsOfTheStapledResponseReachTheClient) {
    std::vector<tamzel_test::Bytes> items = {ct_test::v1_sct(31, {}, {1}), ct_test::v1_sct(32, {}, {2})};
    const tamzel_test::Bytes tls = ct_test::tls_list(items);
    const Der ext = extension(kCtSctsOid, octets(Der(tls.begin(), tls.end())));
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        Seen seen;
        seen.response = response(0, kBasicOid, basic(respid_key("k"), single(cert_id(1, 5), kGood, ext)));
        SSL_CTX* cctx = loopback::client_context();
        SSL_CTX* sctx = loopback::server_context("p256");
        ASSERT_TRUE(cctx && sctx);
        ASSERT_EQ(SSL_CTX_callback_control(sctx, SSL_CTRL_CB_SET_TLSEXT_STATUS, reinterpret_cast<void (*)()>(staple)),
                  1);
        ASSERT_EQ(SSL_CTX_control(sctx, SSL_CTRL_SET_TLSEXT_STATUS_ARG, 0, &seen), 1);
        {
            loopback::Pair p(cctx, sctx);
            ASSERT_EQ(SSL_control(p.client(), SSL_CTRL_SET_MAX_PROTO_VERSION, version, nullptr), 1);
            ASSERT_EQ(SSL_enable_ct(p.client(), 0), 1);  // asks for the status too
            VARNEL_PTR_STACK* ids = VARNEL_sk_create(nullptr);
            VARNEL_sk_append(ids, decode_all(OCSP_RESPID_decode, respid_key(raw({7, 7, 7}))));
            ASSERT_EQ(SSL_control(p.client(), SSL_CTRL_SET_TLSEXT_STATUS_IDS, 0, ids), 1);
            ASSERT_EQ(p.handshake(), 1) << p.failure_reason;
            EXPECT_EQ(seen.ids, 1);
            unsigned char* got = nullptr;
            const long n = SSL_control(p.client(), SSL_CTRL_GET_TLSEXT_STATUS_RESP, 0, &got);
            ASSERT_EQ(n, static_cast<long>(seen.response.size()));
            EXPECT_EQ(Der(reinterpret_cast<char*>(got), static_cast<size_t>(n)), seen.response);
            const VARNEL_PTR_STACK* scts = SSL_get0_peer_sct_list(p.client());
            ASSERT_EQ(VARNEL_sk_count(scts), 2);
            for (int i = 0; i < 2; i++) {
                const auto* sct = static_cast<const SCT*>(VARNEL_sk_value(scts, i));
                EXPECT_EQ(SCT_source_of(sct), SCT_SOURCE_OCSP_STAPLED_RESPONSE);
                EXPECT_EQ(SCT_timestamp_of(sct), i == 0 ? 32u : 31u);
            }
        }
        SSL_CTX_release(cctx);
        SSL_CTX_release(sctx);
        ERR_empty_queue();
    }
}

// A stapled response without SCTs, or one that does not decode, leaves the
// handshake alone: the client just finds no SCTs in it.
TEST(OcspStapling, ResponsesWithoutSctsDoNotBreakTheHandshake) {
    for (const Der& der : {seq(enumerated(3)), response(0, kNonceOid, ""), Der("\x30\x03\x0a\x01", 4)}) {
        for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
            SCOPED_TRACE(version);
            Seen seen;
            seen.response = der;
            SSL_CTX* cctx = loopback::client_context();
            SSL_CTX* sctx = loopback::server_context("p256");
            ASSERT_TRUE(cctx && sctx);
            SSL_CTX_callback_control(sctx, SSL_CTRL_CB_SET_TLSEXT_STATUS, reinterpret_cast<void (*)()>(staple));
            SSL_CTX_control(sctx, SSL_CTRL_SET_TLSEXT_STATUS_ARG, 0, &seen);
            {
                loopback::Pair p(cctx, sctx);
                SSL_control(p.client(), SSL_CTRL_SET_MAX_PROTO_VERSION, version, nullptr);
                ASSERT_EQ(SSL_enable_ct(p.client(), 0), 1);
                EXPECT_EQ(p.handshake(), 1) << p.failure_reason;
                EXPECT_EQ(seen.ids, -1);  // the callback ran; no ids were sent
                EXPECT_EQ(VARNEL_sk_count(SSL_get0_peer_sct_list(p.client())), 0);
            }
            SSL_CTX_release(cctx);
            SSL_CTX_release(sctx);
            ERR_empty_queue();
        }
    }
}

}  // namespace
