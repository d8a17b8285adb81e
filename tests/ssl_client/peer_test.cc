// Against GnuTLS's gnutls-serv on 127.0.0.1: TLS 1.3 and TLS 1.2 handshakes
// with each certificate type, data echoed back, clean shutdown,
// HelloRetryRequest, extended master secret, an empty client certificate,
// NewSessionTicket, and the failures a client must raise.
#include <limits.h>
#include <sys/stat.h>

#include <fstream>

#include "amiga/standin.h"
#include "internal/mem.h"
#include "ssl_client/client_fixture.h"
#include "support/on_exit.h"
#include "support/tls_peer.h"
#include "varnel/objects.h"
#include "varnel/pem.h"
#include "varnel/ssl_settings.h"
#include "varnel/ssl_srp.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace tamzel_test;

// Each string removes all protocol versions and adds back one, so a run cannot settle on another
// version and pass for the wrong reason.
const char* const kTls12 = "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2";
const char* const kTls13 = "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3";

// Shared fixture. A test starts a GnutlsServer, opens a Link on ctx_, sets the client up with
// configure() and drives the exchange with round_trip(). Both helpers use ASSERT macros, which
// only return from the helper itself, so callers wrap them in ASSERT_NO_FATAL_FAILURE; without it
// a test would go on after a failed handshake.
class GnutlsPeer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = peer_unavailable();
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with ctx_ at
        // its initial null.
        if (!why.empty()) GTEST_SKIP() << why;
        ctx_ = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(ssl_load_suite_algorithms(ctx_), 1);
        // One root for each certificate type, so one context can verify any of the server chains
        // the tests expect to be accepted.
        for (const char* root : {"rsa_root.pem", "p256_root.pem", "ed25519_root.pem"}) ASSERT_TRUE(trust_file(ctx_, root));
    }
    void TearDown() override {
        SSL_CTX_release(ctx_);
        // Errors left in the queue would otherwise be seen by the next test, where newest_reason()
        // and the failure messages read it.
        ERR_empty_queue();
    }
    // A client that verifies the server and expects the host `host`.
    void configure(SSL* s, const char* host = "localhost") {
        // These settings only count if they are in place before the handshake, so configure()
        // comes right after the Link is made.
        s->verify_mode = 1;
        ASSERT_EQ(X509_VERIFY_PARAM_set1_host_name(s->param, host, std::strlen(host)), 1);
        // The name sent to the server stays "localhost" whatever `host` is. The wrong-host case
        // therefore differs only in the name the certificate is checked against, not in what the
        // server is asked for.
        s->ext.hostname = VARL_strdup("localhost");
    }
    // Handshake, one echoed message, close_notify.
    void round_trip(Link& link) {
        // Some tests have already finished a handshake when they get here. SSL_do_handshake then
        // has nothing left to do and reports 1, so the same helper serves fresh and established
        // connections.
        SSL* s = link.ssl();
        const int hs = link.run([](SSL* c) { return SSL_do_handshake(c); });
        const char* file = "";
        int line = 0;
        std::string errors;
        // Drains the queue oldest first, so the root cause leads the message; a code of 0 means
        // the queue is empty and ends the loop. This runs before the assertion, since a failed
        // ASSERT returns at once.
        while (const uint32_t code = ERR_take_oldest_line(&file, &line))
            errors += std::string(ERR_reason_text(code)) + " at " + file + ":" + std::to_string(line) + "; ";
        ASSERT_EQ(hs, 1) << errors << "step " << s->statem.step;
        const std::string msg = "echo this back\n";
        ASSERT_EQ(link.run([&](SSL* c) { return SSL_write(c, msg.data(), static_cast<int>(msg.size())); }),
                  static_cast<int>(msg.size()));
        std::string got;
        // TLS carries a byte stream, so the echo may come back in several records. If the 15 bytes
        // arrive as 1 and then 14, the first pass leaves got at size 1 and the loop reads again.
        // Surplus bytes end the loop too and are caught by the comparison after it.
        while (got.size() < msg.size()) {
            char buf[256];
            const int n = link.run([&](SSL* c) { return SSL_read(c, buf, sizeof buf); });
            ASSERT_GT(n, 0) << ERR_reason_text(ERR_peek_newest_code());
            got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, msg);
        // 0 means our close_notify is sent but the peer's has not been seen, 1 that both have;
        // either is a good result here. After this the client can write no more, so anything a
        // test wants to do on a live connection has to come before round_trip().
        EXPECT_GE(SSL_shutdown(s), 0);
        link.flush_out();
    }
    SSL_CTX* ctx_ = nullptr;
};

// One row of the certificate matrix. `alg` is the prefix of the fixture names, so "p256" selects
// p256_chain.pem and p256_leaf_key.pem, and `version` is what the client must report afterwards.
struct PeerRun {
    const char* alg;
    const char* priority;
    int version;
};

TEST_F(GnutlsPeer, HandshakeEchoAndShutdownForEachCertificate) {
    const PeerRun runs[] = {{"rsa", kTls13, TLS1_3_VERSION},     {"p256", kTls13, TLS1_3_VERSION},
                        {"ed25519", kTls13, TLS1_3_VERSION}, {"rsa", kTls12, TLS1_2_VERSION},
                        {"p256", kTls12, TLS1_2_VERSION},    {"ed25519", kTls12, TLS1_2_VERSION}};
    for (const PeerRun& r : runs) {
        SCOPED_TRACE(std::string(r.alg) + " " + r.priority);
        const std::string a = r.alg;
        // gnutls-serv takes its certificate and priority at start, so each row gets a server of
        // its own, stopped when the row's scope ends.
        GnutlsServer srv(a + "_chain.pem", a + "_leaf_key.pem", {r.priority});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        EXPECT_EQ(link.ssl()->version, r.version);
        EXPECT_EQ(link.ssl()->verify_result, 0);
        // Both checks concern handshakes below TLS 1.3. TLS 1.3 has neither the extended master
        // secret extension nor renegotiation, so there is nothing to look for in those rows.
        if (r.version == TLS1_2_VERSION) {
            EXPECT_NE(link.ssl()->s3.flags & 0x200, 0u);  // extended master secret (RFC 7627)
            EXPECT_EQ(link.ssl()->s3.send_connection_binding, 1);
        }
    }
}

TEST_F(GnutlsPeer, HelloRetryRequestForTheServersGroup) {
    // The server accepts only secp384r1, while the client's first key share is for X25519. The
    // server cannot use that share and has to ask for another, so the handshake completes only if
    // the client answers the retry with a second ClientHello. 0x0018 is the code point of
    // secp384r1.
    GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem",
                     {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-SECP384R1"});
    ASSERT_TRUE(srv.ready());
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
    EXPECT_EQ(link.ssl()->hello_retry_request, HRR_PENDING);
    EXPECT_EQ(link.ssl()->s3.group_id, 0x0018);
}

TEST_F(GnutlsPeer, TicketArrivesAfterTheHandshake) {
    GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem", {kTls13});
    ASSERT_TRUE(srv.ready());
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
    // In TLS 1.3 the ticket is a message of its own after the handshake, and the client handles it
    // while round_trip() reads the echo. The session pointer is therefore fetched only now;
    // straight after the handshake the ticket might not have been read.
    SSL_SESSION* ss = link.ssl()->session;
    ASSERT_NE(ss->ticket, nullptr);
    EXPECT_EQ(ss->session_id_length, 32u);
    EXPECT_GT(ss->master_key_length, 0u);
}

TEST_F(GnutlsPeer, RequestedCertificateAnsweredEmpty) {
    for (const char* priority : {kTls13, kTls12}) {
        // The CA file and --verify-client-cert make the server ask for a client certificate. The
        // client has none configured, so it must answer with an empty Certificate message, and the
        // echoed line shows that the server carried on without one.
        GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem",
                         {priority, "--x509cafile=" + fixture_path("p256_root.pem"), "--verify-client-cert"});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        EXPECT_EQ(link.ssl()->s3.cert_request, 2) << priority;
    }
}

TEST_F(GnutlsPeer, FailuresAndTheirAlerts) {
    // An expired leaf with its intermediate.
    const std::string expired = ::testing::TempDir() + "client_expired_chain.pem";
    {
        // The inner scope closes the stream, so the whole chain is on disk before a server opens
        // it. The leaf goes first and its issuer second, the order in which a TLS chain is sent.
        std::ofstream out(expired, std::ios::binary);
        for (const char* f : {"p256_expired.pem", "p256_int.pem"}) {
            std::ifstream in(fixture_path(f), std::ios::binary);
            out << in.rdbuf();
        }
    }
    // `alert` is the description the client must send: 42 bad_certificate, 48 unknown_ca, 45
    // certificate_expired, 40 handshake_failure. Three rows share one reason code, so for them the
    // alert is what tells the causes apart.
    struct Case {
        const char* what;
        // Held as strings, not literals, because the expired chain's path is built at run time.
        std::string cert, key, priority;
        const char* host;
        int alert;
        int reason;
    };
    const Case cases[] = {
        {"wrong host", "p256_chain.pem", "p256_leaf_key.pem", kTls13, "example.com", 42,
         SSL_R_CERTIFICATE_VERIFY_FAILED},
        {"unknown root", "unknown_leaf.pem", "unknown_leaf_key.pem", kTls13, "localhost", 48,
         SSL_R_CERTIFICATE_VERIFY_FAILED},
        {"expired leaf", expired, "p256_expired_key.pem", kTls12, "localhost", 45, SSL_R_CERTIFICATE_VERIFY_FAILED},
        {"no renegotiation_info", "p256_chain.pem", "p256_leaf_key.pem",
         "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:%DISABLE_SAFE_RENEGOTIATION", "localhost", 40,
         SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GnutlsServer srv(k.cert, k.key, {k.priority});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl(), k.host));
        // With this option cleared, a server that sends no renegotiation_info must be refused.
        // Only the last row has such a server; the others fail on their certificate.
        link.ssl()->options &= ~uint64_t{0x4};  // legacy servers refused
        // The exact value does not matter: 0 and negative results both mean the handshake did not
        // complete. The checks that follow pin down why.
        EXPECT_LE(link.run([](SSL* c) { return SSL_do_handshake(c); }), 0);
        EXPECT_TRUE(varl_statem_failed(link.ssl()));
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
        // An alert is two bytes, level and then description, so index 1 is the description.
        EXPECT_EQ(link.ssl()->s3.send_alert[1], k.alert);
        // Each row has to start with an empty queue, or a row that raised nothing could match the
        // reason left by the row before.
        ERR_empty_queue();
    }
    std::remove(expired.c_str());
}


TEST_F(GnutlsPeer, FiniteFieldGroupsDheAndRsaKeyTransport) {
    // `group` has two uses. For a TLS 1.3 row it is the code point expected in group_id, 0x0100
    // being ffdhe2048. For a TLS 1.2 row it selects the key exchange bit to look for: the row with
    // 1 must find SSL_kRSA in the suite's kx_mask, the row with 0 SSL_kDHE.
    struct Case {
        const char* priority;
        int version;
        uint16_t group;  // below TLS 1.3: 0 DHE, 1 RSA key transport
    };
    const Case cases[] = {
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-FFDHE2048", TLS1_3_VERSION, 0x0100},
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA", TLS1_2_VERSION, 0},
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA", TLS1_2_VERSION, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.priority);
        // An RSA certificate serves all rows: DHE-RSA signs with the RSA key and RSA key transport
        // decrypts with it, so neither would work with a P-256 or Ed25519 leaf.
        GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem", {k.priority});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        EXPECT_EQ(link.ssl()->version, k.version);
        if (k.version == TLS1_3_VERSION) {
            EXPECT_EQ(link.ssl()->s3.group_id, k.group);
        } else {
            EXPECT_NE(link.ssl()->s3.new_cipher->kx_mask & (k.group == 0 ? SSL_kDHE : SSL_kRSA), 0u);
        }
    }
}

// CBC suites with the MAC before (RFC 5246 6.2.3.2) and after (RFC 7366)
// encryption, with the explicit IV of TLS 1.1 and 1.2 and the chained IV of
// TLS 1.0.
TEST_F(GnutlsPeer, CbcRecordsInBothMacOrders) {
    // `etm` is true when encrypt-then-MAC should be negotiated. GnuTLS agrees to it for CBC suites
    // unless %NO_ETM is given, so the flag is false in just the rows whose priority has that
    // keyword.
    struct Case {
        const char* priority;
        int version;
        bool etm;
    };
    const Case cases[] = {
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1", TLS1_2_VERSION, true},
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-CBC:-MAC-ALL:+SHA256:%NO_ETM",
         TLS1_2_VERSION, false},
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.1:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1:%NO_ETM", TLS1_1_VERSION,
         false},
        {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.0:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1:%NO_ETM", TLS1_VERSION,
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.priority);
        GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem", {k.priority});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        // The last two rows need TLS 1.1 and TLS 1.0, so the client's lower bound has to reach
        // down to TLS 1.0 before the handshake starts.
        ASSERT_EQ(SSL_control(link.ssl(), CTRL_SET_MIN_VERSION, TLS1_VERSION, nullptr), 1);
        ssl_cert_own(&link.ssl()->cert)->sec_level = 0;  // SHA-1 and TLS 1.0 are below level 1
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        EXPECT_EQ(link.ssl()->version, k.version);
        EXPECT_EQ((link.ssl()->s3.flags & 0x100) != 0, k.etm);  // encrypt-then-MAC on reading
    }
}

// SRP (RFC 5054) against gnutls-serv, its password files made by GnuTLS's
// srptool for user "alice"; without and with the server's RSA signature.
TEST_F(GnutlsPeer, SrpUserAndPassword) {
    const std::string dir = ::testing::TempDir() + "srp_peer";
    const std::string conf = dir + "/tpasswd.conf", file = dir + "/tpasswd";
    const std::string srptool = "/usr/bin/srptool";
    // SetUp has only looked for the server; this test also needs srptool, and is skipped on a host
    // without it.
    const std::string why = peer_unavailable(srptool.c_str());
    if (!why.empty()) GTEST_SKIP() << why;
    ::mkdir(dir.c_str(), 0700);
    // Files from an earlier run are removed so that srptool builds both from nothing. The
    // directory itself may already exist.
    std::remove(conf.c_str());
    std::remove(file.c_str());
    {
        // The parameter file comes first, because the second srptool run reads it through -v to
        // compute alice's verifier. finish() gives the exit status, so a failed step stops the
        // test with the tool's own output.
        PeerProcess tool;
        ASSERT_TRUE(tool.start({srptool, "--create-conf", conf}));
        int status = -1;
        const std::string out = tool.finish(&status);
        ASSERT_EQ(status, 0) << out;
    }
    {
        PeerProcess tool;
        ASSERT_TRUE(tool.start({srptool, "-p", file, "-v", conf, "-u", "alice", "-i", "2"}));
        // The password is sent twice, once as the entry and once as its repetition.
        tool.send("wonderland\nwonderland\n");
        int status = -1;
        const std::string out = tool.finish(&status);
        ASSERT_EQ(status, 0) << out;
    }
    // The login is set on the context before any Link is made from it, so both connections of the
    // loop carry it. The password must equal the one given to srptool.
    ASSERT_EQ(SSL_CTX_set_srp_login(ctx_, const_cast<char*>("alice")), 1);
    ASSERT_EQ(SSL_CTX_set_srp_pass(ctx_, const_cast<char*>("wonderland")), 1);
    for (const char* kx : {"+SRP", "+SRP-RSA"}) {
        SCOPED_TRACE(kx);
        GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem",
                         {"--srppasswd=" + file, "--srppasswdconf=" + conf,
                          std::string("--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:") + kx});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        // With plain SRP the server proves itself by knowing the verifier and sends no
        // certificate, so there is nothing for the client to check. SRP-RSA adds a signature from
        // the certificate's key, so that run verifies chain and host name.
        if (std::string(kx) == "+SRP-RSA") {
            ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        }
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        EXPECT_NE(link.ssl()->s3.new_cipher->kx_mask & SSL_kSRP, 0u);
    }
}

// Client side of the shared key. It ignores the server's hint, writes the identity with its
// terminator (6 characters plus a zero, hence 7) and returns the key length in bytes. The loop
// gives 0xA0, 0xA1 up to 0xAF, the same 16 bytes as the hex in the server's password file; the two
// must be changed together.
unsigned int peer_psk(SSL*, const char*, char* identity, unsigned int, unsigned char* psk, unsigned int) {
    std::memcpy(identity, "client", 7);
    for (unsigned i = 0; i < 16; i++) psk[i] = static_cast<unsigned char>(0xA0 + i);
    return 16;
}

TEST_F(GnutlsPeer, PskSuiteBelowTls13) {
    const std::string file = ::testing::TempDir() + "client_psk_passwd";
    {
        std::ofstream out(file);
        // One line for each user, the identity and then the key in hex. The identity has to match
        // what peer_psk supplies, as the server looks the key up by it.
        out << "client:a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n";
    }
    GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem",
                     {"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+PSK:+ECDHE-PSK", "--pskpasswd=" + file,
                      "--pskhint=hint"});
    ASSERT_TRUE(srv.ready());
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    // Limits the client's TLS 1.2 offer to PSK suites. The server in turn allows only plain PSK
    // and ECDHE-PSK, so no certificate-only suite can be chosen.
    ASSERT_EQ(SSL_set_cipher_list(link.ssl(), "PSK"), 1);
    link.ssl()->max_proto_version = TLS1_2_VERSION;  // no external PSK binders below
    // The field is an untyped pointer, so the cast hides any mismatch from the compiler. peer_psk
    // must keep exactly the signature the library calls it with.
    link.ssl()->psk_client_callback = reinterpret_cast<void*>(peer_psk);
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
    EXPECT_NE(link.ssl()->s3.new_cipher->kx_mask & SSL_PSK, 0u);
    ASSERT_NE(link.ssl()->session->psk_identity, nullptr);
    EXPECT_STREQ(link.ssl()->session->psk_identity, "client");
    std::remove(file.c_str());
}

TEST_F(GnutlsPeer, SecureRenegotiation) {
    GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem", {kTls12});
    ASSERT_TRUE(srv.ready());
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    SSL* s = link.ssl();
    ASSERT_EQ(link.run([](SSL* c) { return SSL_do_handshake(c); }), 1);
    // Copied with an explicit length, since a Finished value is binary and may contain zero bytes.
    // The copy is needed because the second handshake overwrites the buffer.
    const std::string first(reinterpret_cast<const char*>(ssl_tls12_view(s)->previous_client_finished),
                            s->s3.previous_client_finished_len);
    // This call only prepares the renegotiation; the SSL_do_handshake after it exchanges the
    // messages over the still encrypted connection.
    ASSERT_EQ(SSL_start_renegotiation(s), 1);
    ASSERT_EQ(link.run([](SSL* c) { return SSL_do_handshake(c); }), 1) << ERR_reason_text(ERR_peek_newest_code());
    // RFC 5746: the new handshake proved the old Finished values.
    EXPECT_EQ(s->s3.send_connection_binding, 1);
    // Finished depends on the handshake's keys and messages, so a changed value shows that a full
    // second handshake took place, not that the call returned early.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(ssl_tls12_view(s)->previous_client_finished),
                          s->s3.previous_client_finished_len),
              first);
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
}

TEST_F(GnutlsPeer, KeyUpdateBothWays) {
    GnutlsServer srv("ed25519_chain.pem", "ed25519_leaf_key.pem", {kTls13});
    ASSERT_TRUE(srv.ready());
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    ASSERT_EQ(link.run([](SSL* c) { return SSL_do_handshake(c); }), 1);
    // Called on an established connection and before round_trip(), so the message and its echo
    // travel after the update. If either side kept an old key where the other had moved on, a
    // record would fail to decrypt and the echo would not come back.
    ASSERT_EQ(SSL_key_update(link.ssl(), 1), 1);  // and ask the server to update
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
}

TEST_F(GnutlsPeer, AbbreviatedHandshakesBelowTls13) {
    // By ticket and, with tickets off, by session id.
    for (bool tickets : {true, false}) {
        SCOPED_TRACE(tickets ? "ticket" : "session id");
        // One server has to stay up for both connections of a pass, since it alone can open its
        // ticket or find the session id in its cache. The next pass starts a new one, so nothing
        // carries over between the two ways of resuming.
        GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem", {kTls12});
        ASSERT_TRUE(srv.ready());
        SSL_SESSION* first = nullptr;
        {
            Link link(ctx_, srv.connect_once());
            ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
            // Set on both connections. With the ticket extension absent the server can resume only
            // by session id.
            if (!tickets) link.ssl()->options |= SSL_OP_NO_TICKET;
            ASSERT_NO_FATAL_FAILURE(round_trip(link));
            first = link.ssl()->session;
            EXPECT_EQ(first->ticket != nullptr, tickets);
            ASSERT_EQ(first->session_id_length, 32u);
            // The Link drops its reference to the session when this scope ends. The extra one
            // keeps the session alive until the second connection takes it over, which is why the
            // test never releases it itself.
            first->references++;
        }
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        if (!tickets) link.ssl()->options |= SSL_OP_NO_TICKET;
        // Has to be in place before the handshake, because the ClientHello carries the ticket or
        // session id.
        link.ssl()->session = first;
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        // The echo alone would also succeed after a full handshake; `hit` is what shows that the
        // server accepted the old session.
        EXPECT_EQ(link.ssl()->hit, 1);
    }
}

TEST_F(GnutlsPeer, TicketResumesTheSession) {
    GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem", {kTls13});
    ASSERT_TRUE(srv.ready());
    SSL_SESSION* ticket = nullptr;
    {
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        ticket = link.ssl()->session;
        ASSERT_NE(ticket->ticket, nullptr);
        // Keeps the session past the end of this Link, whose release gives up the connection's own
        // reference.
        ticket->references++;
    }
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    link.ssl()->session = ticket;  // the connection takes the reference
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
    EXPECT_EQ(link.ssl()->hit, 1);
    // A resumed TLS 1.3 handshake sends no Certificate message, so a peer certificate can only
    // have come from the saved session.
    EXPECT_EQ(link.ssl()->session->peer != nullptr, true);  // the first handshake's certificate
}

TEST_F(GnutlsPeer, EarlyDataOnResumption) {
    GnutlsServer srv("ed25519_chain.pem", "ed25519_leaf_key.pem", {kTls13, "--earlydata", "--maxearlydata=16384"});
    ASSERT_TRUE(srv.ready());
    SSL_SESSION* ticket = nullptr;
    {
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        ticket = link.ssl()->session;
        // The ticket itself states how much early data the server will take. With a limit of 0 the
        // client could send none, so the test stops here and does not fail later for a less
        // obvious reason.
        ASSERT_GT(ticket->ext.max_early_data, 0u);
        ticket->references++;
    }
    Link link(ctx_, srv.connect_once());
    ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
    link.ssl()->session = ticket;
    const std::string early = "sent early\n";
    size_t written = 0;
    // This must be the first operation on the connection: it sends the ClientHello with the ticket
    // and then the data under keys from the old session. The 11 bytes are well within the server's
    // limit of 16384.
    ASSERT_EQ(link.run([&](SSL* c) { return SSL_write_early_data(c, early.data(), early.size(), &written); }), 1)
        << ERR_reason_text(ERR_peek_newest_code());
    ASSERT_EQ(link.run([](SSL* c) { return SSL_do_handshake(c); }), 1) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(link.ssl()->hit, 1);
    // Resumption and early data are decided separately: a server may accept the ticket and still
    // discard the data. So `hit` does not cover this check.
    EXPECT_EQ(link.ssl()->ext.early_data, EARLY_DATA_ACCEPTED);
    // EndOfEarlyData went out and the connection carries data on.
    ASSERT_NO_FATAL_FAILURE(round_trip(link));
}

TEST_F(GnutlsPeer, ServerNameAndAlpn) {
    for (const char* priority : {kTls13, kTls12}) {
        SCOPED_TRACE(priority);
        // The two fatal options make the server abort when the name or protocol does not fit, so a
        // finished round trip already proves that it received both extensions.
        GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem",
                         {priority, "--sni-hostname=localhost", "--sni-hostname-fatal", "--alpn=h2", "--alpn-fatal"});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        // ALPN lists each name behind a length byte, so the offer is 9 + 3 = 12 bytes. "h2" is
        // second on purpose of the check: a client that just reported its own first choice would
        // give "http/1.1".
        const std::string offer = vec1("http/1.1") + vec1("h2");
        // The field is written directly, so it gets a heap copy from the library's allocator and
        // not a pointer into the local string.
        link.ssl()->ext.alpn = static_cast<unsigned char*>(VARL_memdup(offer.data(), offer.size()));
        link.ssl()->ext.alpn_len = offer.size();
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        ASSERT_NE(link.ssl()->s3.alpn_selected, nullptr);
        // The selected protocol has a length and no terminator, so the string is built from both.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(link.ssl()->s3.alpn_selected), link.ssl()->s3.alpn_selected_len),
                  "h2");
    }
}

}  // namespace

namespace {

using namespace tamzel_test;

// gnutls-serv --alpn against our client when nothing fits: without
// --alpn-fatal the handshake goes on with no protocol; with it the server
// refuses with no_application_protocol (120).
TEST_F(GnutlsPeer, AlpnWithoutOverlap) {
    for (const char* priority : {kTls13, kTls12}) {
        for (bool fatal : {false, true}) {
            SCOPED_TRACE(::testing::Message() << priority << (fatal ? " --alpn-fatal" : ""));
            std::vector<std::string> extra = {priority, "--alpn=h2"};
            if (fatal) extra.push_back("--alpn-fatal");
            GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem", extra);
            ASSERT_TRUE(srv.ready());
            Link link(ctx_, srv.connect_once());
            ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
            // Neither name is "h2", the only protocol the server knows, so there is no overlap in
            // any of the four runs.
            const std::string offer = vec1("http/1.1") + vec1("spdy/3");
            // Unlike the other setters used here, this one reports success as 0.
            ASSERT_EQ(SSL_set_alpn_protos(link.ssl(), reinterpret_cast<const unsigned char*>(offer.data()),
                                          static_cast<unsigned int>(offer.size())),
                      0);
            if (!fatal) {
                ASSERT_NO_FATAL_FAILURE(round_trip(link));
                EXPECT_EQ(link.ssl()->s3.alpn_selected, nullptr);
                continue;
            }
            EXPECT_LE(link.run([](SSL* c) { return SSL_do_handshake(c); }), 0);
            // The refusal comes from the server, so the alert is looked up in the field for
            // received alerts, not in send_alert as for failures the client finds itself.
            EXPECT_EQ(link.ssl()->s3.fatal_alert, 120);
            ERR_empty_queue();
        }
    }
}

}  // namespace

namespace {

using namespace tamzel_test;

// gnutls-serv allowing a single group at TLS 1.2: our client reports the
// group the ServerKeyExchange named (RFC 8422 5.4; RFC 7919 for the
// finite-field one), not the group of the TLS 1.3 share it offered.
TEST_F(GnutlsPeer, Tls12GroupOfTheServerReported) {
    // `group` and `kx` go into the server's priority string, while `sn` finds the expected NID.
    // The names can differ: GnuTLS's SECP256R1 is the object prime256v1.
    struct Case {
        const char* group;  // GnuTLS's name
        const char* kx;
        const char* sn;  // the group's object
    };
    const Case cases[] = {
        {"SECP384R1", "ECDHE-RSA", "secp384r1"}, {"SECP521R1", "ECDHE-RSA", "secp521r1"},
        {"SECP256R1", "ECDHE-RSA", "prime256v1"}, {"X25519", "ECDHE-RSA", "X25519"},
        {"X448", "ECDHE-RSA", "X448"},           {"FFDHE2048", "DHE-RSA", "ffdhe2048"},
        {"FFDHE3072", "DHE-RSA", "ffdhe3072"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // For the FFDHE2048 row the string ends in "-KX-ALL:+DHE-RSA:-GROUP-ALL:+GROUP-FFDHE2048",
        // which leaves the server one key exchange and one group to choose from.
        const std::string priority = std::string("--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+") + c.kx +
                                     ":-GROUP-ALL:+GROUP-" + c.group;
        GnutlsServer srv("rsa_chain.pem", "rsa_leaf_key.pem", {priority});
        ASSERT_TRUE(srv.ready());
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        // Our client offers TLS 1.3 too, with an X25519 share.
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
        EXPECT_EQ(link.ssl()->version, TLS1_2_VERSION);
        // A client that reported its unused TLS 1.3 share would answer X25519 in every row and
        // pass only the one where the server chose that group.
        EXPECT_EQ(SSL_control(link.ssl(), CTRL_GET_NEGOTIATED_GROUP, 0, nullptr), OBJ_short_name_to_nid(c.sn));
    }
}

}  // namespace

namespace {

using namespace tamzel_test;

// TLS over the IPv6 loopback address, both ways: our client against
// gnutls-serv on ::1, and gnutls-cli against our server (over a link the
// test pumps from an IPv6 socket) with a line each way.
TEST_F(GnutlsPeer, Ipv6Loopback) {
    if (!ipv6_loopback_available()) GTEST_SKIP() << "this host has no IPv6 loopback address (::1)";
    const std::string why = peer_unavailable(kGnutlsCli);
    if (!why.empty()) GTEST_SKIP() << why;
    for (const char* priority : {kTls13, kTls12}) {
        SCOPED_TRACE(priority);
        GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem", {priority}, AF_INET6);
        ASSERT_TRUE(srv.ready()) << "gnutls-serv on ::1";
        Link link(ctx_, srv.connect_once());
        ASSERT_NO_FATAL_FAILURE(configure(link.ssl()));
        ASSERT_NO_FATAL_FAILURE(round_trip(link));
    }
    // gnutls-cli to our server on ::1.
    SSL_CTX* sctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(sctx, nullptr);
    int port = 0;
    const int lsock = loopback_listener(AF_INET6, &port);
    // Runs on each way out below, including the return inside a failed ASSERT. It is declared
    // before the client process and the Link, so these are destroyed first and the context
    // outlives the connection made from it.
    const OnExit release([&] {
        if (lsock >= 0) ::close(lsock);
        SSL_CTX_release(sctx);
    });
    // The library opens files through its own layer, which takes AmigaOS
    // paths: the fixtures through an assign.
    char dir[PATH_MAX];
    ASSERT_NE(::realpath(fixture_path("").c_str(), dir), nullptr);
    amiga::standin::set_assign("PEER6FX", dir);
    // The result is kept, not asserted at once, so that the assign is removed before any early
    // return and does not leak into other tests.
    const bool loaded = SSL_CTX_use_certificate_chain_file(sctx, "PEER6FX:p256_chain.pem") == 1 &&
                        SSL_CTX_use_PrivateKey_file(sctx, "PEER6FX:p256_leaf_key.pem", SSL_FILETYPE_PEM) == 1;
    amiga::standin::set_assign("PEER6FX", nullptr);
    ASSERT_TRUE(lsock >= 0 && loaded) << "no IPv6 listener or no server chain";
    PeerProcess cli;
    // The client connects by address, so it is told to check the certificate against "localhost".
    // The port is the one loopback_listener() reported, and the listener exists before the client
    // starts, so the connection attempt cannot come too early.
    ASSERT_TRUE(cli.start({kGnutlsCli, "--x509cafile=" + fixture_path("p256_root.pem"), "--verify-hostname=localhost",
                           "--port=" + std::to_string(port), "::1"}));
    // Sent before the server side has accepted anything; the line waits in the client's input
    // until its handshake is done.
    cli.send("ping over ipv6\n");
    std::string got;
    {
        Link link(sctx, accept_within(lsock), true);
        const int hs = link.run([](SSL* s) { return SSL_do_handshake(s); });
        // Only an EXPECT, and the steps after it depend on `hs`, so a failed handshake still
        // reaches cli.finish() and the client's output appears in the messages below.
        EXPECT_EQ(hs, 1) << ERR_reason_text(ERR_peek_newest_code());
        char buf[64];
        const int n = hs == 1 ? link.run([&](SSL* s) { return SSL_read(s, buf, sizeof buf); }) : 0;
        if (n > 0) got.assign(buf, static_cast<size_t>(n));
        const std::string pong = "pong over ipv6\n";
        if (hs == 1) link.run([&](SSL* s) { return SSL_write(s, pong.data(), static_cast<int>(pong.size())); });
        SSL_shutdown(link.ssl());
        // The reply and close_notify have to leave before the Link goes away at the end of this
        // scope. The client sees the connection end and can exit, so finish() comes after the
        // scope and not inside it.
        link.flush_out();
    }
    const std::string output = cli.finish();
    EXPECT_EQ(got, "ping over ipv6\n") << output;
    EXPECT_NE(output.find("pong over ipv6"), std::string::npos) << output;
}

}  // namespace
