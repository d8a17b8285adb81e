// GnuTLS's gnutls-cli, run as an independent client, against our server on
// 127.0.0.1: each case sets the server up, starts the program with a time
// bound, serves one connection (one line each way) and checks what both
// ends saw. Skipped without the program or under the emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sock/sock_fixture.h"
#include "ssl_server/server_fixture.h"
#include "support/on_exit.h"
#include "support/tls_peer.h"
#include "support/vectors.h"
#include "varnel/objects.h"
#include "varnel/pem.h"
#include "varnel/ssl_settings.h"
#include "varnel/ssl_srp.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"


namespace {

constexpr const char* kPeer = tamzel_test::kGnutlsCli;



// What one connection showed.
struct Outcome {
    int accepted = 0;
    std::string from_peer;
    std::string peer_output;
    int peer_status = -1;
    int version = 0;
    std::string suite;
    int group = 0;
    int group_nid = 0;  // as the connection reports it
    int hrr = 0;
    std::string alpn;
    std::string peer_subject;
    uint32_t reason = 0;  // of the server's oldest error
    std::string where;
};

struct Peer : sock_test::Sockets {
    void SetUp() override {
        const std::string why = tamzel_test::peer_missing(kPeer);
        if (!why.empty()) GTEST_SKIP() << why;
        Sockets::SetUp();
    }
    void TearDown() override {
        if (iface_ != nullptr) Sockets::TearDown();
        ERR_empty_queue();
    }
    // Serves one connection to gnutls-cli started with `args` (the port and
    // host are added); setup prepares the server's context.
    template <class Setup>
    Outcome serve(std::vector<std::string> args, Setup setup) {
        return serve(std::move(args), setup, [](SSL*) {});
    }
    // The same; inspect sees the connection once its handshake is done.
    template <class Setup, class Inspect>
    Outcome serve(std::vector<std::string> args, Setup setup, Inspect inspect) {
        Outcome o;
        run([&] {
            uint16_t port = 0;
            const int lsock = sock_test::listener(&port);
            ASSERT_GE(lsock, 0);
            const tamzel_test::OnExit close_listener([&] { BIO_socket_close(lsock); });
            SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_server_method());
            ASSERT_NE(ctx, nullptr);
            const tamzel_test::OnExit release_ctx([&] { SSL_CTX_release(ctx); });
            setup(ctx);
            if (HasFatalFailure()) return;  // the case's own setup failed
            args.push_back("--port=" + std::to_string(port));
            args.push_back("127.0.0.1");
            tamzel_test::PeerProcess peer;
            std::vector<std::string> argv = {kPeer};
            argv.insert(argv.end(), args.begin(), args.end());
            ASSERT_TRUE(peer.start(argv));
            current_peer = &peer;
            peer.send("ping\n");
            const int fd = BIO_accept_ex(lsock, nullptr, 0);
            if (fd < 0) current_peer = nullptr;
            ASSERT_GE(fd, 0);
            SSL* s = SSL_new(ctx);
            SSL_set_fd(s, fd);
            o.accepted = SSL_server_handshake(s);
            const char* file = nullptr;
            int line = 0;
            o.reason = ERR_REASON_ID(ERR_peek_oldest_line(&file, &line));
            uint32_t code;
            while ((code = ERR_take_oldest_line(&file, &line)) != 0)
                o.where += std::to_string(ERR_REASON_ID(code)) + "@" + file + ":" + std::to_string(line) + " ";
            if (o.accepted == 1) {
                char buf[64];
                size_t got = 0;
                if (SSL_read_sized(s, buf, sizeof buf, &got) == 1) o.from_peer.assign(buf, got);
                size_t put = 0;
                SSL_write_sized(s, "pong\n", 5, &put);
                o.version = SSL_get_protocol_version(s);
                o.group = s->s3.group_id;
                o.group_nid = static_cast<int>(SSL_control(s, CTRL_GET_NEGOTIATED_GROUP, 0, nullptr));
                if (s->session != nullptr && s->session->peer != nullptr) {
                    char* name = X509_NAME_oneline(X509_get0_subject(s->session->peer), nullptr, 0);
                    if (name != nullptr) o.peer_subject = name;
                    VARL_free(name);
                }
                o.hrr = s->hello_retry_request;
                if (s->s3.alpn_selected != nullptr)
                    o.alpn.assign(reinterpret_cast<char*>(s->s3.alpn_selected), s->s3.alpn_selected_len);
                const SSL_CIPHER* c = SSL_get_session_cipher(s);
                if (c != nullptr) o.suite = c->standard_name;
                inspect(s);
                SSL_shutdown(s);
            }
            o.peer_output = peer.finish(&o.peer_status);
            current_peer = nullptr;
            SSL_release(s);
            BIO_socket_close(fd);
        });
        return o;
    }
    // The running gnutls-cli, for an inspect step that talks to it.
    tamzel_test::PeerProcess* current_peer = nullptr;
};

}  // namespace

namespace {

// A server without a certificate parses GnuTLS's ClientHello and refuses
// it with a fatal alert the peer reports.
TEST_F(Peer, ServerWithoutCertificateRefuses) {
    const Outcome o = serve({"--priority=NORMAL", "--insecure"}, [](SSL_CTX*) {});
    EXPECT_NE(o.accepted, 1);
    EXPECT_NE(o.peer_status, 0);
    EXPECT_NE(o.peer_output.find("Received alert"), std::string::npos) << o.peer_output;
}

}  // namespace

namespace {

void load_chain(SSL_CTX* ctx, const std::string& alg) { ASSERT_TRUE(load_server_chain(ctx, alg)) << alg; }

std::vector<std::string> verified(const std::string& alg, const std::string& priority) {
    return {"--priority=" + priority, "--x509cafile=" + tls_fixture(alg + "_root.pem"), "--verify-hostname=localhost"};
}

struct Negotiation {
    const char* alg;
    const char* priority;
    int version;
    const char* suite;
};

TEST_F(Peer, VersionsAndCertificates) {
    const Negotiation cases[] = {
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.3", TLS1_3_VERSION, nullptr},
        {"ed25519", "NORMAL:-VERS-ALL:+VERS-TLS1.3", TLS1_3_VERSION, nullptr},
        {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.3", TLS1_3_VERSION, nullptr},
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-CIPHER-ALL:+AES-128-GCM", TLS1_2_VERSION,
         "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"},
        {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM", TLS1_2_VERSION,
         "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"ed25519", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA", TLS1_2_VERSION, nullptr},
    };
    for (const Negotiation& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.alg << " " << c.priority);
        const std::string alg = c.alg;
        const Outcome o = serve(verified(alg, c.priority), [&](SSL_CTX* ctx) { load_chain(ctx, alg); });
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
        EXPECT_EQ(o.version, c.version);
        if (c.suite != nullptr) {
            EXPECT_EQ(o.suite, c.suite);
        }
        EXPECT_EQ(o.from_peer, "ping\n");
        EXPECT_NE(o.peer_output.find("pong"), std::string::npos) << o.peer_output;
    }
}

}  // namespace

namespace {

int choose_h2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
              void*) {
    for (unsigned int i = 0; i < inlen; i += 1u + in[i]) {
        if (in[i] == 2 && i + 3 <= inlen && std::memcmp(in + i + 1, "h2", 2) == 0) {
            *out = in + i + 1;
            *outlen = 2;
            return 0;
        }
    }
    return 3;
}

TEST_F(Peer, ApplicationProtocol) {
    std::vector<std::string> args = verified("p256", "NORMAL");
    args.push_back("--alpn=http/1.1");
    args.push_back("--alpn=h2");
    const Outcome o = serve(args, [](SSL_CTX* ctx) {
                                load_chain(ctx, "p256");
                                ctx->ext.alpn_select_cb = reinterpret_cast<void*>(choose_h2);
                            });
    ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
    EXPECT_EQ(o.alpn, "h2");
    EXPECT_NE(o.peer_output.find("h2"), std::string::npos) << o.peer_output;
}

// A server that only takes P-384 asks GnuTLS for another key share.
TEST_F(Peer, HelloRetryRequestForAnotherGroup) {
    const Outcome o = serve(verified("p256", "NORMAL:-VERS-ALL:+VERS-TLS1.3"), [](SSL_CTX* ctx) {
        load_chain(ctx, "p256");
        ASSERT_EQ(tls1_set_groups_text(ctx, &ctx->ext.supportedgroups, &ctx->ext.supportedgroups_len, "P-384"), 1);
    });
    ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
    EXPECT_EQ(o.version, TLS1_3_VERSION);
    EXPECT_EQ(o.group, 24);
    EXPECT_EQ(o.hrr, HRR_COMPLETE);
}

// A TLS 1.2 hello marked as a fallback reaches a server that speaks
// TLS 1.3: refused with inappropriate_fallback.
TEST_F(Peer, FallbackSignalRefused) {
    const Outcome o = serve(verified("p256", "NORMAL:-VERS-ALL:+VERS-TLS1.2:%FALLBACK_SCSV"),
                            [](SSL_CTX* ctx) { load_chain(ctx, "p256"); });
    EXPECT_NE(o.accepted, 1);
    EXPECT_EQ(o.reason, static_cast<uint32_t>(SSL_R_INAPPROPRIATE_FALLBACK));
    EXPECT_NE(o.peer_output.find("alert [86]"), std::string::npos) << o.peer_output;
}

TEST_F(Peer, ClientCertificateRequiredAndOptional) {
    struct Case {
        const char* priority;
        uint32_t verify;
        bool accepted;
        const char* alert;
    };
    const Case cases[] = {
        {"NORMAL:-VERS-ALL:+VERS-TLS1.3", SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT, false,
         "alert [116]"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT, false,
         "alert [40]"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.3", SSL_VERIFY_PEER_BIT, true, nullptr},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", SSL_VERIFY_PEER_BIT, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.priority << " verify " << c.verify);
        const uint32_t verify = c.verify;
        const Outcome o = serve(verified("p256", c.priority), [&](SSL_CTX* ctx) {
            load_chain(ctx, "p256");
            ctx->verify_mode = verify;
        });
        EXPECT_EQ(o.accepted == 1, c.accepted) << o.peer_output << " reason " << o.reason << " at " << o.where;
        if (c.alert != nullptr) {
            EXPECT_EQ(o.reason, static_cast<uint32_t>(SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE));
            EXPECT_NE(o.peer_output.find(c.alert), std::string::npos) << o.peer_output;
        }
    }
}

}  // namespace

namespace {

// A client-initiated renegotiation gets warning no_renegotiation; the
// connection stays usable.
TEST_F(Peer, RenegotiationRefused) {
    std::vector<std::string> args = verified("p256", "NORMAL:-VERS-ALL:+VERS-TLS1.2");
    args.push_back("--rehandshake");
    const Outcome o = serve(args, [](SSL_CTX* ctx) { load_chain(ctx, "p256"); });
    ASSERT_EQ(o.accepted, 1) << o.peer_output;
    // Every attempt GnuTLS makes is answered with the warning, never with a
    // fatal alert.
    EXPECT_NE(o.peer_output.find("Received alert [100]"), std::string::npos) << o.peer_output;
    EXPECT_EQ(o.peer_output.find("fatal alert has been received"), std::string::npos) << o.peer_output;
}

}  // namespace

namespace {

// Adds a certificate of the fixtures to the context's store.
void store_cert(SSL_CTX* ctx, const std::string& name) {
    std::ifstream in(tls_fixture(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = PEM_read_bio_cert(b, nullptr, nullptr, nullptr);
    BIO_release(b);
    ASSERT_NE(x, nullptr) << name;
    ASSERT_EQ(X509_STORE_add_cert(ctx->cert_store, x), 1);
    X509_release(x);
}

// The P-256 root, and its intermediate (GnuTLS sends the client leaf alone).
void trust_p256_root(SSL_CTX* ctx) {
    store_cert(ctx, "p256_root.pem");
    store_cert(ctx, "p256_int.pem");
}

// GnuTLS presents a client certificate under the P-256 intermediate: the
// server verifies its chain and its CertificateVerify.
TEST_F(Peer, ClientCertificatePresented) {
    for (const char* priority : {"NORMAL:-VERS-ALL:+VERS-TLS1.3", "NORMAL:-VERS-ALL:+VERS-TLS1.2"}) {
        SCOPED_TRACE(priority);
        std::vector<std::string> args = verified("p256", priority);
        args.push_back("--x509certfile=" + tls_fixture("p256_client.pem"));
        args.push_back("--x509keyfile=" + tls_fixture("p256_client_key.pem"));
        const Outcome o = serve(args, [](SSL_CTX* ctx) {
            load_chain(ctx, "p256");
            trust_p256_root(ctx);
            ctx->verify_mode = SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT;
        });
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
        EXPECT_EQ(o.peer_subject, "/O=Tamzel Test/CN=client.localhost");
        EXPECT_EQ(o.from_peer, "ping\n");
    }
}

}  // namespace

namespace {

// Each AEAD suite both ends enable, one connection each.
TEST_F(Peer, AeadSuites) {
    struct Suite {
        const char* alg;
        const char* priority;
        const char* name;
    };
    const Suite suites[] = {
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM", "TLS_AES_128_GCM_SHA256"},
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-256-GCM", "TLS_AES_256_GCM_SHA384"},
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+CHACHA20-POLY1305", "TLS_CHACHA20_POLY1305_SHA256"},
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-CIPHER-ALL:+AES-256-GCM",
         "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
        {"p256", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-CIPHER-ALL:+CHACHA20-POLY1305",
         "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-256-GCM",
         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"rsa", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+CHACHA20-POLY1305",
         "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    };
    for (const Suite& c : suites) {
        SCOPED_TRACE(c.name);
        const std::string alg = c.alg;
        const Outcome o = serve(verified(alg, c.priority), [&](SSL_CTX* ctx) { load_chain(ctx, alg); });
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
        EXPECT_EQ(o.suite, c.name);
        EXPECT_NE(o.peer_output.find("pong"), std::string::npos);
    }
}

}  // namespace

namespace {

// gnutls-cli over the suite kinds beside AEAD: CBC with the MAC before
// encryption (%NO_ETM) and after it (RFC 7366) at every version that has
// them, DHE with automatic parameters, and SRP users (RFC 5054).
TEST_F(Peer, CbcDheAndSrpSuites) {
    struct Case {
        const char* priority;
        const char* name;
        int version;
    };
    const Case cases[] = {
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1",
         "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", TLS1_2_VERSION},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-256-CBC:-MAC-ALL:+SHA384:%NO_ETM",
         "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.1:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1:%NO_ETM",
         "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", TLS1_1_VERSION},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.0:-KX-ALL:+RSA:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1:%NO_ETM",
         "TLS_RSA_WITH_AES_128_CBC_SHA", TLS1_VERSION},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA:-CIPHER-ALL:+AES-128-GCM",
         "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        const Outcome o = serve(verified("rsa", c.priority), [](SSL_CTX* ctx) {
            load_chain(ctx, "rsa");
            ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_MIN_VERSION, TLS1_VERSION, nullptr), 1);
            ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_DH_AUTO, 1, nullptr), 1);
            ssl_cert_own(&ctx->cert)->sec_level = 0;  // SHA-1 MACs and TLS 1.0 are below level 1
        });
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
        EXPECT_EQ(o.suite, c.name);
        EXPECT_EQ(o.version, c.version);
        EXPECT_NE(o.peer_output.find("pong"), std::string::npos);
    }
    // SRP: the user comes from the server's callback, the password from
    // gnutls-cli's command line.
    const Outcome o = serve({"--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+SRP", "--srpusername=alice",
                             "--srppasswd=wonderland"},
                            [](SSL_CTX* ctx) {
                                ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "SRP"), 1);
                                ASSERT_EQ(SSL_CTX_set_srp_login_callback(ctx, [](SSL* s, int*, void*) {
                                              return SSL_set_srp_server_param_password(s, "alice", "wonderland",
                                                                                       "2048") == 1
                                                         ? 0
                                                         : 2;
                                          }),
                                          1);
                            });
    ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
    EXPECT_EQ(o.suite.rfind("TLS_SRP_SHA_WITH_", 0), 0u) << o.suite;
    EXPECT_NE(o.peer_output.find("pong"), std::string::npos);
}

}  // namespace

namespace {

std::string g_keylog;  // the lines our server's key-log callback wrote

// The same connection seen from both ends: the key-log lines GnuTLS writes
// (SSLKEYLOGFILE) equal ours, and the keying material it exports (RFC 5705,
// RFC 8446 7.5) equals what we export, for TLS 1.3 and TLS 1.2.
TEST_F(Peer, KeyLogAndExporterAgreeWithGnutls) {
    const std::string logfile = ::testing::TempDir() + "gnutls_keylog.txt";
    for (const char* version : {"+VERS-TLS1.3", "+VERS-TLS1.2"}) {
        SCOPED_TRACE(version);
        std::remove(logfile.c_str());
        g_keylog.clear();
        setenv("SSLKEYLOGFILE", logfile.c_str(), 1);
        std::string ours;
        const Outcome o = serve({"--priority=NORMAL:-VERS-ALL:" + std::string(version), "--insecure",
                                 "--keymatexport=EXPERIMENTAL label", "--keymatexportsize=20"},
                                [](SSL_CTX* ctx) {
                                    load_chain(ctx, "p256");
                                    SSL_CTX_set_key_log_callback(ctx, [](const SSL*, const char* line) {
                                        g_keylog += std::string(line) + "\n";
                                    });
                                },
                                [&](SSL* s) {
                                    unsigned char out[20];
                                    const char label[] = "EXPERIMENTAL label";
                                    ASSERT_EQ(SSL_export_keying_bytes(s, out, sizeof out, label,
                                                                         sizeof label - 1, nullptr, 0, 0),
                                              1);
                                    static const char kHex[] = "0123456789ABCDEF";
                                    for (unsigned char b : out) {
                                        ours += kHex[b >> 4];
                                        ours += kHex[b & 15];
                                    }
                                });
        unsetenv("SSLKEYLOGFILE");
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason;
        // Every line GnuTLS logged is one of ours.
        std::ifstream f(logfile);
        std::string line;
        int lines = 0;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            lines++;
            EXPECT_NE(g_keylog.find(line), std::string::npos) << line << "\nours:\n" << g_keylog;
        }
        EXPECT_GT(lines, 0) << "GnuTLS wrote no key log";
        // gnutls-cli prints the exported bytes in hex.
        std::string peer_upper = o.peer_output;
        for (char& ch : peer_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_NE(peer_upper.find(ours), std::string::npos) << ours << "\n" << o.peer_output;
    }
}

}  // namespace

namespace {

int choose_h2_or_refuse(SSL* s, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                        unsigned int inlen, void* arg) {
    return choose_h2(s, out, outlen, in, inlen, arg) == SSL_TLSEXT_ERR_OK ? SSL_TLSEXT_ERR_OK
                                                                           : SSL_TLSEXT_ERR_ALERT_FATAL;
}

// gnutls-cli --alpn against our server at TLS 1.3 and 1.2: a protocol in
// common is chosen; without one the server goes on without ALPN or, when
// its callback says so, refuses with no_application_protocol.
TEST_F(Peer, ApplicationProtocolEachVersionAndNoOverlap) {
    struct Case {
        const char* priority;
        const char* offer;
        bool refuse;
        const char* chosen;  // nullptr: the handshake fails with alert 120
    };
    const Case cases[] = {
        {"NORMAL:-VERS-ALL:+VERS-TLS1.3", "h2", false, "h2"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", "h2", false, "h2"},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.3", "spdy/3", false, ""},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", "spdy/3", false, ""},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.3", "spdy/3", true, nullptr},
        {"NORMAL:-VERS-ALL:+VERS-TLS1.2", "spdy/3", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.priority << " offer " << c.offer << (c.refuse ? " refused" : ""));
        std::vector<std::string> args = verified("p256", c.priority);
        args.push_back("--alpn=http/1.1");
        args.push_back(std::string("--alpn=") + c.offer);
        const bool refuse = c.refuse;
        const Outcome o = serve(args, [&](SSL_CTX* ctx) {
            load_chain(ctx, "p256");
            SSL_CTX_set_alpn_choose_callback(ctx, refuse ? choose_h2_or_refuse : choose_h2, nullptr);
        });
        if (c.chosen == nullptr) {
            EXPECT_NE(o.accepted, 1);
            EXPECT_NE(o.peer_output.find("alert [120]"), std::string::npos) << o.peer_output;
            continue;
        }
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
        EXPECT_EQ(o.alpn, c.chosen);
        EXPECT_EQ(o.from_peer, "ping\n");
    }
}

}  // namespace

namespace {

struct KeyUpdates {
    std::vector<int> sent, received;  // the request_update value of each
};

void note_key_update(int write_p, int, int type, const void* buf, size_t len, SSL*, void* arg) {
    const auto* b = static_cast<const unsigned char*>(buf);
    if (type != 22 || len != 5 || b[0] != 24) return;
    auto* k = static_cast<KeyUpdates*>(arg);
    (write_p ? k->sent : k->received).push_back(b[4]);
}

// gnutls-cli asks for a key update (its ^rekey^ inline command) between
// lines: our server answers each request with exactly one KeyUpdate that
// does not ask back, before its next record, and data flows on both ways
// under the new keys (RFC 8446 4.6.3).
TEST_F(Peer, KeyUpdateFromGnutlsIsAnswered) {
    KeyUpdates k;
    std::string got;
    std::vector<std::string> args = verified("p256", "NORMAL:-VERS-ALL:+VERS-TLS1.3");
    args.insert(args.begin(), "--inline-commands");
    const Outcome o = serve(
        args, [](SSL_CTX* ctx) { load_chain(ctx, "p256"); },
        [&](SSL* s) {
            SSL_set_message_callback(s, note_key_update);
            s->msg_callback_arg = &k;
            // After ping and pong: a rekey before each of two more lines,
            // each read whole and echoed.
            for (const char* next : {"^rekey^\nline two\n", "^rekey^\nline three\n"}) {
                current_peer->send(next);
                std::string line;
                while (line.empty() || line.back() != '\n') {
                    char buf[64];
                    size_t n = 0;
                    if (SSL_read_sized(s, buf, sizeof buf, &n) != 1) return;
                    line.append(buf, n);
                }
                got += line;
                const std::string answer = "echo " + line;
                size_t put = 0;
                if (SSL_write_sized(s, answer.data(), answer.size(), &put) != 1) return;
            }
        });
    ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
    EXPECT_EQ(o.from_peer, "ping\n");
    EXPECT_EQ(got, "line two\nline three\n") << o.peer_output;
    for (const char* line : {"pong", "echo line two", "echo line three"})
        EXPECT_NE(o.peer_output.find(line), std::string::npos) << line << "\n" << o.peer_output;
    EXPECT_EQ(k.received, (std::vector<int>{1, 1})) << o.peer_output;
    EXPECT_EQ(k.sent, (std::vector<int>{0, 0})) << o.peer_output;
}

}  // namespace

namespace {

// Our server allowing a single group at TLS 1.2, gnutls-cli offering every
// group it has: the connection reports that group and GnuTLS names it in
// its description of the session (RFC 8422 5.4, RFC 7919).
TEST_F(Peer, Tls12SingleGroupReported) {
    struct Case {
        const char* ours;       // our server's only group
        const char* kx;         // the key exchange GnuTLS may use
        const char* sn;         // the group's object
        const char* described;  // what gnutls-cli prints of it
    };
    const Case cases[] = {
        {"P-384", "ECDHE-RSA", "secp384r1", "ECDHE-SECP384R1"},
        {"P-521", "ECDHE-RSA", "secp521r1", "ECDHE-SECP521R1"},
        {"X25519", "ECDHE-RSA", "X25519", "ECDHE-X25519"},
        {"X448", "ECDHE-RSA", "X448", "ECDHE-X448"},
        {"ffdhe2048", "DHE-RSA", "ffdhe2048", "DHE-FFDHE2048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        const std::string priority = std::string("NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+") + c.kx;
        const std::string ours = c.ours;
        const bool ffdhe = ours.rfind("ffdhe", 0) == 0;
        const Outcome o = serve(verified("rsa", priority), [&](SSL_CTX* ctx) {
            load_chain(ctx, "rsa");
            if (ffdhe) {
                // Automatic parameters take the first of the client's
                // finite-field groups (GnuTLS lists ffdhe2048 first).
                ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_DH_AUTO, 1, nullptr), 1);
            } else {
                ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(c.ours)), 1);
            }
        });
        ASSERT_EQ(o.accepted, 1) << o.peer_output << " reason " << o.reason << " at " << o.where;
        EXPECT_EQ(o.version, TLS1_2_VERSION);
        EXPECT_EQ(o.group_nid, OBJ_short_name_to_nid(c.sn));
        EXPECT_NE(o.peer_output.find(c.described), std::string::npos) << o.peer_output;
    }
}

}  // namespace
