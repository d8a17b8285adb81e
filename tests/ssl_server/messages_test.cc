// The server's messages (their exact bodies and refusals) and its
// processing of the client's Certificate, ClientKeyExchange, NextProtocol
// and EndOfEarlyData.
#include <gtest/gtest.h>

#include "internal/dtls_impl.h"
#include "ssl_server/server_fixture.h"
#include "varnel/evp.h"

namespace {

struct ServerMessages : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

std::string len3(const std::string& s) {
    return bytes({static_cast<int>(s.size() >> 16), static_cast<int>((s.size() >> 8) & 0xFF),
                  static_cast<int>(s.size() & 0xFF)}) +
           s;
}

TEST_F(ServerMessages, Tls12ServerHelloAnnouncesTheSessionId) {
    for (bool cache : {true, false}) {
        for (bool resumed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "cache " << cache << " resumed " << resumed);
            Server srv(tls12_method());
            SSL_SESSION sess{};
            sess.session_id_length = 32;
            std::memset(sess.session_id, 0x11, 32);
            srv.s->session = &sess;
            srv.s->hit = resumed;
            srv.s->session_ctx->session_cache_mode = cache ? 0x2 : 0;
            srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
            srv.s->verify_mode = SSL_VERIFY_PEER_BIT;  // keeps the transcript buffer
            std::memset(srv.s->s3.server_random, 0x22, 32);
            int r = 0;
            const std::string out = run_constructor(srv.s, tls_construct_server_hello, &r);
            ASSERT_EQ(r, CONSTRUCT_DONE);
            const bool with_id = cache || resumed;
            const std::string sid = with_id ? std::string(32, '\x11') : std::string();
            EXPECT_EQ(out.substr(0, 2 + 32 + 1 + sid.size() + 3),
                      bytes({3, 3}) + std::string(32, '\x22') + bytes({static_cast<int>(sid.size())}) + sid +
                          bytes({0xC0, 0x2F, 0}));
            srv.s->session = nullptr;
        }
    }
}

TEST_F(ServerMessages, ServerHelloNeedsASuite) {
    Server srv(tls12_method());
    int r = 0;
    run_constructor(srv.s, tls_construct_server_hello, &r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
    EXPECT_EQ(srv.last_alert(), 80);
}

TEST_F(ServerMessages, EncryptedExtensionsCarryTheAnswers) {
    Server srv;
    srv.s->servername_done = 1;
    srv.s->s3.alpn_selected = static_cast<unsigned char*>(VARL_memdup("h2", 2));
    srv.s->s3.alpn_selected_len = 2;
    int r = 0;
    const std::string out = run_constructor(srv.s, tls_construct_server_encrypted_extensions, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE);
    EXPECT_EQ(out, bytes({0, 13, 0, 0, 0, 0, 0, 0x10, 0, 5, 0, 3, 2}) + "h2");
}

TEST_F(ServerMessages, CertificateNeedsTheChosenCertificate) {
    Server srv;
    int r = 0;
    run_constructor(srv.s, tls_construct_server_certificate, &r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
    EXPECT_EQ(srv.last_alert(), 80);
}

TEST_F(ServerMessages, CertificateStatusBody) {
    Server srv(tls12_method());
    srv.s->ext.status_type = 1;
    srv.s->ext.ocsp_resp = static_cast<unsigned char*>(VARL_memdup("resp", 4));
    srv.s->ext.ocsp_resp_len = 4;
    int r = 0;
    EXPECT_EQ(run_constructor(srv.s, tls_construct_cert_status_message, &r), bytes({1, 0, 0, 4}) + "resp");
    // In TLS 1.3 the same body goes into the first certificate's status_request.
    Server t13;
    t13.s->ext.status_expected = 1;
    t13.s->ext.status_type = 1;
    t13.s->ext.ocsp_resp = static_cast<unsigned char*>(VARL_memdup("resp", 4));
    t13.s->ext.ocsp_resp_len = 4;
    EXPECT_EQ(run_ext(t13.s, tls_construct_stoc_status_request, EXTCTX_TLS1_3_CERTIFICATE, &r),
              bytes({0, 5, 0, 8, 1, 0, 0, 4}) + "resp");
    EXPECT_EQ(run_ext(t13.s, tls_construct_stoc_status_request, EXTCTX_TLS1_3_CERTIFICATE, &r, 1), "");
    EXPECT_EQ(run_ext(t13.s, tls_construct_stoc_status_request, EXTCTX_TLS1_3_CERTIFICATE_REQUEST, &r), "");
}

TEST_F(ServerMessages, CertificateRequests) {
    // TLS 1.3 in the handshake: an empty context, then the schemes we take.
    Server t13;
    int r = 0;
    std::string out = run_constructor(t13.s, tls_construct_certificate_request, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
    ASSERT_GT(out.size(), 9u);
    EXPECT_EQ(out.substr(0, 1), bytes({0}));
    EXPECT_EQ(out.substr(3, 2), bytes({0, 0x0D}));  // signature_algorithms first
    EXPECT_EQ(t13.s->certreqs_sent, 1);
    EXPECT_EQ(t13.s->s3.cert_request, 1);

    // After the handshake: a fresh 32-byte context, kept for the answer.
    Server pha;
    pha.s->post_handshake_auth = PHA_REQUEST_PENDING;
    ASSERT_EQ(ssl3_init_finished_mac(pha.s), 1);
    pha.s->s3.new_cipher = ssl3_cipher_by_id(0x03001301);
    ASSERT_EQ(ssl3_finish_mac(pha.s, reinterpret_cast<const unsigned char*>("hello"), 5), 1);
    ASSERT_EQ(tls13_save_handshake_digest_for_pha(pha.s), 1);
    out = run_constructor(pha.s, tls_construct_certificate_request, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
    ASSERT_EQ(pha.s->pha_context_len, 32u);
    EXPECT_EQ(out.substr(0, 33), bytes({32}) + std::string(reinterpret_cast<char*>(pha.s->pha_context), 32));

    // TLS 1.2: certificate types, a non-empty scheme list, no CA names.
    Server t12(tls12_method());
    out = run_constructor(t12.s, tls_construct_certificate_request, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
    const size_t types = static_cast<unsigned char>(out[0]);
    ASSERT_GT(out.size(), 1 + types + 2);
    const size_t schemes = (static_cast<unsigned char>(out[1 + types]) << 8) | static_cast<unsigned char>(out[2 + types]);
    EXPECT_GT(schemes, 0u);
    EXPECT_EQ(schemes % 2, 0u);
    EXPECT_EQ(out.substr(3 + types + schemes), bytes({0, 0}));
}

TEST_F(ServerMessages, ServerHelloDoneReleasesTheRecordsUnlessACertificateIsAsked) {
    for (bool asked : {false, true}) {
        Server srv(tls12_method());
        ASSERT_EQ(ssl3_init_finished_mac(srv.s), 1);
        srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
        ASSERT_EQ(ssl3_finish_mac(srv.s, reinterpret_cast<const unsigned char*>("hello"), 5), 1);
        srv.s->s3.cert_request = asked;
        int r = 0;
        EXPECT_EQ(run_constructor(srv.s, tls_construct_server_hello_done, &r), "");
        ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
        EXPECT_EQ(srv.s->s3.handshake_buffer != nullptr, asked);
    }
}

TEST_F(ServerMessages, HelloVerifyRequestCookie) {
    struct Case {
        unsigned int len;
        int ok;
    };
    for (const Case c : {Case{20, 1}, Case{255, 1}, Case{256, 0}}) {
        Server srv(dtls12_method());
        static unsigned int len;
        len = c.len;
        srv.ctx->app_gen_cookie_cb = reinterpret_cast<void*>(+[](SSL*, unsigned char* out, unsigned int* n) {
            std::memset(out, 'c', len > 255 ? 255 : len);
            *n = len;
            return 1;
        });
        int r = 0;
        const std::string out = run_constructor(srv.s, dtls_construct_hello_verify_request, &r);
        EXPECT_EQ(r, c.ok);
        if (c.ok) {
            EXPECT_EQ(out, bytes({0xFE, 0xFF, static_cast<int>(c.len)}) + std::string(c.len, 'c'));
            EXPECT_EQ(srv.s->d1->cookie_len, c.len);
        } else {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_COOKIE_GEN_CALLBACK_FAILURE));
            EXPECT_EQ(srv.drain(), "");  // no alert
        }
    }
}

TEST_F(ServerMessages, EcdheKeyExchangeNeedsASharedGroupAndNoKeyYet) {
    Server srv(tls12_method());
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    give_server_groups(srv.ctx, {0x17});
    srv.set_peer_groups({0x18});
    int r = 0;
    run_constructor(srv.s, tls_construct_server_key_exchange, &r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNSUPPORTED_ELLIPTIC_CURVE));
    EXPECT_EQ(srv.last_alert(), 40);

    Server again(tls12_method());
    again.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    again.s->s3.tmp_pkey = EVP_PKEY_new();
    run_constructor(again.s, tls_construct_server_key_exchange, &r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
    EXPECT_EQ(again.last_alert(), 80);
}

// ---- the client's messages ----

TEST_F(ServerMessages, EmptyClientCertificate) {
    struct Case {
        const SSL_PROTOCOL_TABLE* (*method)();
        uint32_t verify;
        int alert;  // -1 accepted
    };
    const Case cases[] = {
        {tls12_method, SSL_VERIFY_PEER_BIT, -1},
        // certificate_required is a TLS 1.3 alert; older versions send
        // handshake_failure instead.
        {tls12_method, SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT, 40},
        {tls13_method, SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT, 116},
        {tls13_method, SSL_VERIFY_PEER_BIT, -1},
    };
    for (const Case& c : cases) {
        Server srv(c.method());
        SSL_SESSION sess{};
        srv.s->session = &sess;
        srv.s->verify_mode = c.verify;
        ASSERT_EQ(ssl3_init_finished_mac(srv.s), 1);
        srv.s->s3.new_cipher = ssl3_cipher_by_id(c.method == tls13_method ? 0x03001301 : 0x0300C02F);
        ASSERT_EQ(ssl3_finish_mac(srv.s, reinterpret_cast<const unsigned char*>("hello"), 5), 1);
        const std::string body = (c.method == tls13_method ? bytes({0}) : "") + len3("");
        const int r = run_processor(srv.s, tls_process_client_certificate, body);
        if (c.alert < 0) {
            EXPECT_EQ(r, PROCESS_CONTINUE_READING);
            EXPECT_EQ(sess.peer, nullptr);
        } else {
            EXPECT_EQ(r, PROCESS_FAILED);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE));
            EXPECT_EQ(srv.last_alert(), c.alert);
        }
        srv.s->session = nullptr;
    }
}

TEST_F(ServerMessages, MalformedClientCertificates) {
    struct Case {
        const char* what;
        const SSL_PROTOCOL_TABLE* (*method)();
        std::string body;
        int alert;
        uint32_t reason;
    };
    const Case cases[] = {
        {"SSLv3 sends no empty list", nullptr, len3(""), 40, SSL_R_NO_CERTIFICATES_RETURNED},
        {"list longer than the body", tls12_method, bytes({0, 0, 9}), 50, SSL_R_LENGTH_MISMATCH},
        {"entry longer than the list", tls12_method, len3(bytes({0, 0, 5, 0x30})), 50, SSL_R_CERT_LENGTH_MISMATCH},
        {"entry that is not DER", tls12_method, len3(len3("junk")), 50, ERR_R_ASN1_LIB},
        {"TLS 1.3 context where none was asked", tls13_method, bytes({1, 7}) + len3(""), 50, SSL_R_INVALID_CONTEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv(c.method != nullptr ? c.method() : tls12_method());
        if (c.method == nullptr) srv.s->version = SSL3_VERSION;
        SSL_SESSION sess{};
        srv.s->session = &sess;
        EXPECT_EQ(run_processor(srv.s, tls_process_client_certificate, c.body), PROCESS_FAILED);
        EXPECT_EQ(newest_reason(), c.reason);
        EXPECT_EQ(srv.last_alert(), c.alert);
        srv.s->session = nullptr;
        ERR_empty_queue();
    }
    // An answer to a post-handshake request repeats its context exactly.
    Server pha;
    pha.s->pha_context = static_cast<unsigned char*>(VARL_malloc(32));
    std::memset(pha.s->pha_context, 0x33, 32);
    pha.s->pha_context_len = 32;
    std::string ctx = std::string(31, '\x33') + "\x34";
    EXPECT_EQ(run_processor(pha.s, tls_process_client_certificate, bytes({32}) + ctx + len3("")), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INVALID_CONTEXT));
}

// ClientKeyExchange by suite: what each refuses.
TEST_F(ServerMessages, ClientKeyExchangeRefusals) {
    struct Case {
        const char* what;
        uint32_t suite;
        int version;
        bool ephemeral;  // an ephemeral key of ours exists
        bool rsa_key;
        std::string body;
        int alert;
        uint32_t reason;
    };
    const std::string id257 = bytes({1, 1}) + std::string(257, 'i');
    const Case cases[] = {
        {"empty ECDHE", 0x0300C02F, TLS1_2_VERSION, true, false, "", 40, SSL_R_MISSING_TMP_ECDH_KEY},
        {"ECDHE point past the body", 0x0300C02F, TLS1_2_VERSION, true, false, bytes({5, 4, 4}), 50,
         SSL_R_LENGTH_MISMATCH},
        {"ECDHE without our key", 0x0300C02F, TLS1_2_VERSION, false, false, bytes({1, 4}), 80,
         SSL_R_MISSING_TMP_ECDH_KEY},
        {"DHE value of length 0", 0x0300009E, TLS1_2_VERSION, true, false, bytes({0, 0}), 50,
         SSL_R_MISSING_TMP_DH_KEY},
        {"DHE length not filling the body", 0x0300009E, TLS1_2_VERSION, true, false, bytes({0, 1, 7, 7}), 50,
         SSL_R_DH_PUBLIC_VALUE_LENGTH_IS_WRONG},
        {"RSA without a key", 0x0300009C, TLS1_2_VERSION, false, false, bytes({0, 1, 7}), 80,
         SSL_R_MISSING_RSA_CERTIFICATE},
        {"RSA without its length", 0x0300009C, TLS1_2_VERSION, false, true, std::string(3, 'e'), 50,
         SSL_R_LENGTH_MISMATCH},
        // SSLv3 has no length: the bytes go on to the decryption, which
        // an empty key cannot start.
        {"SSLv3 RSA", 0x0300002F, SSL3_VERSION, false, true, std::string(3, 'e'), 80, ERR_R_MALLOC_FAILURE},
        {"PSK identity of 257 bytes", 0x030000AE, TLS1_2_VERSION, false, false, id257, 50,
         SSL_R_DATA_LENGTH_TOO_LONG},
        {"PSK without a server callback", 0x030000AE, TLS1_2_VERSION, false, false, bytes({0, 1, 'i'}), 80,
         SSL_R_PSK_NO_SERVER_CB},
        {"PSK identity cut short", 0x030000AE, TLS1_2_VERSION, false, false, bytes({0, 4, 'i'}), 50,
         SSL_R_LENGTH_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv(tls12_method());
        srv.s->version = c.version;
        SSL_SESSION sess{};
        srv.s->session = &sess;
        srv.s->s3.new_cipher = ssl3_cipher_by_id(c.suite);
        ASSERT_NE(srv.s->s3.new_cipher, nullptr);
        if (c.ephemeral) srv.s->s3.tmp_pkey = EVP_PKEY_new();
        // The certificate set owns (and releases) the RSA slot's key.
        if (c.rsa_key) ssl_cert_own(&srv.s->cert)->pkeys[SSL_PKEY_RSA].privatekey = EVP_PKEY_new();
        EXPECT_EQ(run_processor(srv.s, tls_process_client_key_exchange, c.body), PROCESS_FAILED);
        EXPECT_EQ(newest_reason(), c.reason);
        EXPECT_EQ(srv.last_alert(), c.alert);
        EXPECT_EQ(srv.s->s3.psk, nullptr);
        VARL_free(sess.psk_identity);
        srv.s->session = nullptr;
        ERR_empty_queue();
    }
}

TEST_F(ServerMessages, PskIdentityLookup) {
    struct Arg {
        std::string seen;
        unsigned int answer;
    };
    static Arg arg;
    auto cb = +[](SSL*, const char* identity, unsigned char* psk, unsigned int max) -> unsigned int {
        arg.seen = identity;
        if (arg.answer > max) return arg.answer;
        std::memset(psk, 0x42, arg.answer);
        return arg.answer;
    };
    struct Case {
        unsigned int answer;
        int alert;
    };
    for (const Case c : {Case{0, 115}, Case{513, 80}}) {
        Server srv(tls12_method());
        SSL_SESSION sess{};
        srv.s->session = &sess;
        srv.s->s3.new_cipher = ssl3_cipher_by_id(0x030000AE);
        srv.s->psk_server_callback = reinterpret_cast<void*>(cb);
        arg.answer = c.answer;
        EXPECT_EQ(run_processor(srv.s, tls_process_client_key_exchange, bytes({0, 5}) + "alice" + bytes({0, 0})),
                  PROCESS_FAILED);
        EXPECT_EQ(arg.seen, "alice");
        EXPECT_STREQ(sess.psk_identity, "alice");
        EXPECT_EQ(srv.last_alert(), c.alert);
        EXPECT_EQ(srv.s->s3.psk, nullptr);
        VARL_free(sess.psk_identity);
        srv.s->session = nullptr;
    }
}

TEST_F(ServerMessages, NextProtocol) {
    Server srv(tls12_method());
    EXPECT_EQ(run_processor(srv.s, tls_process_next_proto, bytes({2}) + "h2" + bytes({3}) + "pad"),
              PROCESS_CONTINUE_READING);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srv.s->ext.npn), srv.s->ext.npn_len), "h2");
    EXPECT_EQ(run_processor(srv.s, tls_process_next_proto, bytes({2}) + "h2" + bytes({3}) + "pa"), PROCESS_FAILED);
    EXPECT_EQ(srv.last_alert(), 50);
}

TEST_F(ServerMessages, EndOfEarlyData) {
    struct Case {
        const char* what;
        std::string body;
        int state;
        bool unread;
        int alert;
    };
    const Case cases[] = {
        {"with a body", "x", EARLY_READING, false, 50},
        {"not reading early data", "", EARLY_NONE, false, 80},
        {"sharing a record with what follows", "", EARLY_READING, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv;
        srv.s->early_data_state = c.state;
        if (c.unread) {
            srv.s->rlayer.numrpipes = 1;
            srv.s->rlayer.rrec[0].read = 0;
        }
        EXPECT_EQ(run_processor(srv.s, tls_process_end_of_early_data, c.body), PROCESS_FAILED);
        EXPECT_EQ(srv.last_alert(), c.alert);
        srv.s->rlayer.numrpipes = 0;
    }
}

TEST_F(ServerMessages, AfterKeyExchangeTheRecordsAreKeptOnlyForCertificateVerify) {
    for (bool peer : {false, true}) {
        Server srv(tls12_method());
        SSL_SESSION sess{};
        srv.s->session = &sess;
        if (peer) sess.peer = reinterpret_cast<X509*>(&sess);
        ASSERT_EQ(ssl3_init_finished_mac(srv.s), 1);
        srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
        ASSERT_EQ(ssl3_finish_mac(srv.s, reinterpret_cast<const unsigned char*>("hello"), 5), 1);
        EXPECT_EQ(tls_post_process_client_key_exchange(srv.s, WORK_PENDING_1), WORK_CONTINUE);
        EXPECT_EQ(srv.s->s3.handshake_buffer != nullptr, peer);
        EXPECT_NE(srv.s->s3.handshake_dgst, nullptr);
        sess.peer = nullptr;
        srv.s->session = nullptr;
    }
}

}  // namespace

namespace {

// An ECDHE ServerKeyExchange for x25519: named curve 3, a zero byte, the
// group id as one byte, the 32-byte point; then the scheme and signature.
TEST_F(ServerMessages, EcdheKeyExchangeForX25519) {
    Server srv(tls12_method());
    ASSERT_TRUE(load_server_chain(srv.s, "p256"));
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02B);
    srv.set_peer_groups({0x1D});
    int r = 0;
    // Without a chosen scheme: our fault, alert internal_error.
    run_constructor(srv.s, tls_construct_server_key_exchange, &r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(srv.last_alert(), 80);

    Server ok(tls12_method());
    ASSERT_TRUE(load_server_chain(ok.s, "p256"));
    ok.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02B);
    // The peer lists P-256 too: an ECDSA certificate must be on one of its curves.
    ok.set_peer_groups({0x1D, 0x17});
    ok.s->s3.peer_sigalgs = static_cast<uint16_t*>(VARL_malloc(sizeof(uint16_t)));
    ok.s->s3.peer_sigalgs[0] = 0x0403;  // ecdsa_secp256r1_sha256
    ok.s->s3.peer_sigalgslen = 1;
    ASSERT_EQ(tls1_set_server_sigalgs(ok.s), 1);
    ASSERT_NE(ssl3_choose_suite(ok.s, ok.s->ctx->cipher_list, ok.s->ctx->cipher_list), nullptr);
    ok.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02B);
    ASSERT_EQ(tls_choose_sigalg(ok.s, 1), 1) << newest_reason();
    const std::string out = run_constructor(ok.s, tls_construct_server_key_exchange, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
    ASSERT_GT(out.size(), 4u + 32 + 4);
    EXPECT_EQ(out.substr(0, 4), bytes({3, 0, 0x1D, 32}));
    EXPECT_EQ(ok.s->s3.group_id, 0x1D);
    ASSERT_NE(ok.s->s3.tmp_pkey, nullptr);
    // The client's scheme, then a 2-byte signature length filling the rest.
    const size_t at = 4 + 32;
    const size_t siglen = (static_cast<unsigned char>(out[at + 2]) << 8) | static_cast<unsigned char>(out[at + 3]);
    EXPECT_EQ(out.size(), at + 4 + siglen);
    EXPECT_EQ(out.substr(at, 2), bytes({4, 3}));
}

}  // namespace
