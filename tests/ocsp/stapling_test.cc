// Whole handshakes between our client and our server: the client's
// responder ids reach the server's status callback, the SCTs of the
// response the server staples reach the client's CT list, and a response
// from our responder travels from it through the server to the client.
#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_server.h"
#include "sock/sock_fixture.h"
#include "ssl_cert/tls_fixtures.h"
#include "tls_loopback/loopback.h"
#include "ct_log/sct_fixtures.h"
#include "varnel/ct.h"
#include "internal/ocsp_http.h"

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
    SSL_control(s, CTRL_GET_TLSEXT_STATUS_IDS, 0, &ids);
    seen->ids = VARNEL_sk_count(ids);
    auto* copy =
        static_cast<unsigned char*>(CRYPTO_memdup(seen->response.data(), seen->response.size(), __FILE__, __LINE__));
    SSL_control(s, CTRL_SET_TLSEXT_STATUS_RESP, static_cast<long>(seen->response.size()), copy);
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
        ASSERT_EQ(SSL_CTX_callback_control(sctx, CB_CTRL_SET_TLSEXT_STATUS, reinterpret_cast<void (*)()>(staple)),
                  1);
        ASSERT_EQ(SSL_CTX_control(sctx, CTRL_SET_TLSEXT_STATUS_ARG, 0, &seen), 1);
        {
            loopback::Pair p(cctx, sctx);
            ASSERT_EQ(SSL_control(p.client(), CTRL_SET_MAX_VERSION, version, nullptr), 1);
            ASSERT_EQ(SSL_enable_ct(p.client(), 0), 1);  // asks for the status too
            VARNEL_PTR_STACK* ids = VARNEL_sk_create(nullptr);
            VARNEL_sk_append(ids, decode_all(OCSP_RESPID_decode, respid_key(raw({7, 7, 7}))));
            ASSERT_EQ(SSL_control(p.client(), CTRL_SET_TLSEXT_STATUS_IDS, 0, ids), 1);
            ASSERT_EQ(p.handshake(), 1) << p.failure_reason;
            EXPECT_EQ(seen.ids, 1);
            unsigned char* got = nullptr;
            const long n = SSL_control(p.client(), CTRL_GET_TLSEXT_STATUS_RESP, 0, &got);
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
            SSL_CTX_callback_control(sctx, CB_CTRL_SET_TLSEXT_STATUS, reinterpret_cast<void (*)()>(staple));
            SSL_CTX_control(sctx, CTRL_SET_TLSEXT_STATUS_ARG, 0, &seen);
            {
                loopback::Pair p(cctx, sctx);
                SSL_control(p.client(), CTRL_SET_MAX_VERSION, version, nullptr);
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

// The whole chain of parts: the server's status callback asks our responder
// over HTTP on 127.0.0.1 for the status of its own certificate and staples
// the answer; the client's status callback verifies the stapled response
// against its own root and accepts the handshake only for a good status.
namespace {

struct Stapled {
    X509* leaf = nullptr;
    X509* issuer = nullptr;
    int port = 0;
    // What the client saw.
    int verified = -2;
    int status = -1;
    int fresh = -1;
    int nonce = -2;
    std::string reasons;
};

// The server asks the responder for its certificate's status, with a nonce.
int fetch_and_staple(SSL* s, void* arg) {
    auto* st = static_cast<Stapled*>(arg);
    Request req(OCSP_REQUEST_create());
    OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, st->leaf, st->issuer));
    OCSP_request_add_nonce(req.get(), nullptr, 0);
    BIO* b = BIO_open_connect(("127.0.0.1:" + std::to_string(st->port)).c_str());
    if (b == nullptr || BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr) <= 0) {
        BIO_release(b);
        return 3;  // no status to staple
    }
    Response rsp(varl_ocsp_http_exchange_within(b, "/", req.get(), 10));
    BIO_release(b);
    if (rsp == nullptr) return 3;
    unsigned char* der = nullptr;
    const int n = OCSP_RESPONSE_encode(rsp.get(), &der);
    if (n <= 0) return 3;
    SSL_control(s, CTRL_SET_TLSEXT_STATUS_RESP, n, der);
    return 0;
}

std::string take_reasons() {
    std::string out;
    const char* file = nullptr;
    int line = 0;
    uint32_t code;
    while ((code = ERR_take_oldest_line(&file, &line)) != 0) out += std::to_string(ERR_REASON_ID(code)) + " ";
    return out;
}

// The client checks what was stapled: 1 accepts, 0 refuses the handshake.
int check_stapled(SSL* s, void* arg) {
    auto* st = static_cast<Stapled*>(arg);
    unsigned char* got = nullptr;
    const long n = SSL_control(s, CTRL_GET_TLSEXT_STATUS_RESP, 0, &got);
    if (n <= 0) return 0;
    const Der der(reinterpret_cast<char*>(got), static_cast<size_t>(n));
    Response rsp(decode_all(OCSP_RESPONSE_decode, der));
    Basic bs(rsp != nullptr ? OCSP_response_get1_basic(rsp.get()) : nullptr);
    if (bs == nullptr) return 0;
    X509_STORE* roots = X509_STORE_new();
    auto root = tls_fixtures::cert("p256_root.pem");
    X509_STORE_add_cert(roots, root.get());
    st->verified = OCSP_basic_verify(bs.get(), SSL_get0_peer_chain(s), roots, 0);
    X509_STORE_release(roots);
    CertId id(OCSP_certid_for_cert(nullptr, SSL_get0_peer_cert(s), st->issuer));
    const ASN1_GENERALIZEDTIME *thisupd = nullptr, *nextupd = nullptr;
    if (OCSP_basic_find_status(bs.get(), id.get(), &st->status, nullptr, nullptr, &thisupd, &nextupd) == 1)
        st->fresh = OCSP_check_validity(thisupd, nextupd, 300, -1);
    st->nonce = OCSP_BASICRESP_ext_find_nid(bs.get(), NID_id_pkix_OCSP_Nonce, -1) >= 0;
    st->reasons = take_reasons();
    return st->verified == 1 && st->status == V_OCSP_CERTSTATUS_GOOD && st->fresh == 1 ? 1 : 0;
}

using StaplingEndToEnd = sock_test::Sockets;

TEST_F(StaplingEndToEnd, OurResponderThroughOurServerToOurClient) {
    auto leaf = tls_fixtures::cert("p256_leaf.pem");
    auto issuer = tls_fixtures::cert("p256_int.pem");
    auto issuer_key = tls_fixtures::key("p256_int_key.pem");
    ASSERT_TRUE(leaf && issuer && issuer_key);
    const struct {
        int version;
        int status;  // what the responder says
        int handshake;
    } cases[] = {
        {TLS1_2_VERSION, V_OCSP_CERTSTATUS_GOOD, 1},
        {TLS1_3_VERSION, V_OCSP_CERTSTATUS_GOOD, 1},
        {TLS1_2_VERSION, V_OCSP_CERTSTATUS_REVOKED, 0},
        {TLS1_3_VERSION, V_OCSP_CERTSTATUS_REVOKED, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.version << " " << c.status);
        // The issuer answers for its own certificate.
        ocsp_server::Responder responder(issuer.get(), issuer_key.get(), {}, {{leaf.get(), issuer.get(), c.status}}, 1);
        ASSERT_GT(responder.port(), 0);
        Stapled st;
        st.leaf = leaf.get();
        st.issuer = issuer.get();
        st.port = responder.port();
        run([&] {
            SSL_CTX* cctx = loopback::client_context();
            SSL_CTX* sctx = loopback::server_context("p256");
            ASSERT_TRUE(cctx && sctx);
            SSL_CTX_callback_control(sctx, CB_CTRL_SET_TLSEXT_STATUS, reinterpret_cast<void (*)()>(fetch_and_staple));
            SSL_CTX_control(sctx, CTRL_SET_TLSEXT_STATUS_ARG, 0, &st);
            SSL_CTX_callback_control(cctx, CB_CTRL_SET_TLSEXT_STATUS, reinterpret_cast<void (*)()>(check_stapled));
            SSL_CTX_control(cctx, CTRL_SET_TLSEXT_STATUS_ARG, 0, &st);
            {
                loopback::Pair p(cctx, sctx);
                ASSERT_EQ(SSL_control(p.client(), CTRL_SET_MAX_VERSION, c.version, nullptr), 1);
                ASSERT_EQ(SSL_control(p.client(), CTRL_SET_TLSEXT_STATUS_TYPE, 1, nullptr), 1);
                EXPECT_EQ(p.handshake(), c.handshake) << p.failure_reason;
                if (c.handshake == 1) {
                    EXPECT_EQ(SSL_get_protocol_version(p.client()), c.version);
                    EXPECT_TRUE(p.carry(p.client(), p.server(), "ping"));
                }
            }
            SSL_CTX_release(cctx);
            SSL_CTX_release(sctx);
            ERR_empty_queue();
        });
        EXPECT_EQ(responder.join().size(), 1u);
        EXPECT_EQ(st.verified, 1) << st.reasons;
        EXPECT_EQ(st.status, c.status);
        EXPECT_EQ(st.fresh, 1) << st.reasons;
        EXPECT_EQ(st.nonce, 1);
    }
}

}  // namespace
