// Resumption against GnuTLS on 127.0.0.1: gnutls-cli resumes (its resume
// option) against our server, TLS 1.2 by session id and by ticket and
// TLS 1.3 by ticket; gnutls-cli and gnutls-serv with an external TLS 1.3
// PSK, with and without a fresh key exchange. (Our client resuming against
// gnutls-serv is in tests/ssl_client.) Native lane only; skipped without
// the programs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "support/tls_peer.h"
#include "ssl_server/server_fixture.h"
#include "varnel/ssl_settings.h"

namespace {

using tamzel_test::GnutlsServer;
using tamzel_test::Link;

constexpr const char* kCli = tamzel_test::kGnutlsCli;
constexpr const char* kPskHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// The TLS 1.3 PSK key exchange modes GnuTLS takes: with (EC)DHE, or the
// PSK alone (no_dhe: our end must allow that).
struct PskMode {
    const char* what;
    const char* priority;
    bool no_dhe;
};
const PskMode kPskModes[] = {
    {"psk_dhe_ke", "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-KX-ALL:+ECDHE-PSK", false},
    {"psk_ke", "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-KX-ALL:+PSK", true},
};

std::string cli_unavailable() { return tamzel_test::peer_unavailable(kCli); }

// gnutls-cli with its input at its end (it closes after its connections);
// its combined output.
class Cli {
public:
    explicit Cli(std::vector<std::string> args) {
        args.insert(args.begin(), kCli);
        tamzel_test::PeerProcess::Options o;
        o.input = false;
        started_ = proc_.start(args, o);
    }
    bool started() const { return started_; }
    std::string finish() { return proc_.finish(); }

private:
    tamzel_test::PeerProcess proc_;
    bool started_ = false;
};

// A listening socket on 127.0.0.1.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    // The next connection within ten seconds, or -1.
    int accept_one() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return -1;
        return ::accept(fd, nullptr, nullptr);
    }
    int fd = -1;
    int port = 0;
};

// What our server saw of one connection.
struct Served {
    int handshake = 0;
    int resumed = 0;
    int version = 0;
    bool key_share = false;  // TLS 1.3: the client's share was taken
    std::string early;       // early data read
    int early_result = 0;
};

class GnutlsResume : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = cli_unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        ctx_ = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx_, nullptr);
        ASSERT_TRUE(load_server_chain(ctx_, "p256"));
    }
    void TearDown() override {
        SSL_CTX_release(ctx_);
        ERR_empty_queue();
    }
    // Serves `connections` connections of gnutls-cli started with `args`
    // (port and host added): handshake, then reading until the peer closes.
    // early: early data is read first.
    std::vector<Served> serve(std::vector<std::string> args, int connections, std::string* output,
                              bool early = false) {
        Listener l;
        args.push_back("--port=" + std::to_string(l.port));
        args.push_back("127.0.0.1");
        Cli cli(args);
        std::vector<Served> seen;
        if (!cli.started()) {
            ADD_FAILURE() << "gnutls-cli did not start";
            return seen;
        }
        for (int i = 0; i < connections; i++) {
            const int fd = l.accept_one();
            if (fd < 0) break;
            Link link(ctx_, fd, true);
            Served s;
            char buf[256];
            while (early) {
                size_t n = 0;
                const int r = link.run([&](SSL* c) { return SSL_read_early_data(c, buf, sizeof buf, &n); });
                if (r != 1) break;
                s.early.append(buf, n);
            }
            s.handshake = link.run([](SSL* c) { return SSL_do_handshake(c); });
            s.resumed = SSL_resumed_session(link.ssl());
            s.version = SSL_get_protocol_version(link.ssl());
            s.key_share = link.ssl()->s3.peer_tmp != nullptr;
            s.early_result = SSL_get_early_data_result(link.ssl());
            if (s.handshake == 1) {
                while (link.run([&](SSL* c) { return SSL_read(c, buf, sizeof buf); }) > 0) {
                }
                SSL_shutdown(link.ssl());
                link.flush_out();
            }
            seen.push_back(s);
        }
        *output = cli.finish();
        return seen;
    }
    std::vector<std::string> verified(const std::string& priority) const {
        return {"--priority=" + priority, "--x509cafile=" + tls_fixture("p256_root.pem"),
                "--verify-hostname=localhost"};
    }
    SSL_CTX* ctx_ = nullptr;
};

TEST_F(GnutlsResume, CliResumesAgainstOurServer) {
    struct Case {
        const char* what;
        const char* priority;
        bool tickets;
        int version;
    };
    const Case cases[] = {
        {"TLS 1.2 session id", "NORMAL:-VERS-ALL:+VERS-TLS1.2", false, TLS1_2_VERSION},
        {"TLS 1.2 ticket", "NORMAL:-VERS-ALL:+VERS-TLS1.2", true, TLS1_2_VERSION},
        {"TLS 1.3 ticket", "NORMAL:-VERS-ALL:+VERS-TLS1.3", true, TLS1_3_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = verified(c.priority);
        args.push_back("--resume");
        if (!c.tickets) args.push_back("--noticket");
        if (c.version == TLS1_3_VERSION) args.push_back("--waitresumption");
        std::string output;
        const std::vector<Served> seen = serve(args, 2, &output);
        ASSERT_EQ(seen.size(), 2u) << output;
        EXPECT_EQ(seen[0].handshake, 1) << output;
        EXPECT_EQ(seen[0].resumed, 0);
        EXPECT_EQ(seen[1].handshake, 1) << output;
        EXPECT_EQ(seen[1].resumed, 1) << output;
        EXPECT_EQ(seen[1].version, c.version);
        EXPECT_NE(output.find("resumed"), std::string::npos) << output;
    }
}

// gnutls-cli sends early data when it resumes; the server reads it before
// the handshake ends.
TEST_F(GnutlsResume, CliEarlyDataAgainstOurServer) {
    const std::string file = ::testing::TempDir() + "resume_early_data";
    {
        std::ofstream out(file);
        out << "early from gnutls\n";
    }
    ASSERT_EQ(SSL_CTX_set_early_data_limit(ctx_, 16384), 1);
    std::vector<std::string> args = verified("NORMAL:-VERS-ALL:+VERS-TLS1.3");
    args.insert(args.end(), {"--resume", "--waitresumption", "--earlydata=" + file});
    std::string output;
    const std::vector<Served> seen = serve(args, 2, &output, true);
    ASSERT_EQ(seen.size(), 2u) << output;
    EXPECT_EQ(seen[0].early, "");
    EXPECT_EQ(seen[1].handshake, 1) << output;
    EXPECT_EQ(seen[1].resumed, 1);
    EXPECT_EQ(seen[1].early_result, 2);
    EXPECT_EQ(seen[1].early, "early from gnutls\n") << output;
    std::remove(file.c_str());
}

unsigned int server_psk(SSL*, const char* identity, unsigned char* psk, unsigned int max_psk) {
    if (std::strcmp(identity, "client") != 0 || max_psk < 16) return 0;
    for (unsigned i = 0; i < 16; i++) psk[i] = static_cast<unsigned char>(0xA0 + i);
    return 16;
}

// An external PSK from gnutls-cli: psk_dhe_ke, and psk_ke once both ends
// allow it (GnuTLS then offers no key exchange of its own).
TEST_F(GnutlsResume, CliExternalPskAgainstOurServer) {
    for (const PskMode& c : kPskModes) {
        SCOPED_TRACE(c.what);
        // A server with only the PSK (no certificate) prefers the SHA-256
        // suites the PSK is for.
        SSL_CTX_release(ctx_);
        ctx_ = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx_, nullptr);
        SSL_CTX_set_psk_server_callback(ctx_, server_psk);
        if (c.no_dhe) SSL_CTX_add_option_bits(ctx_, SSL_OP_ALLOW_NO_DHE_KEX);
        std::string output;
        const std::vector<Served> seen =
            serve({c.priority, "--pskusername=client", std::string("--pskkey=") + kPskHex},
                  1, &output);
        ASSERT_EQ(seen.size(), 1u) << output;
        EXPECT_EQ(seen[0].handshake, 1) << output << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(seen[0].resumed, 1);
        EXPECT_EQ(seen[0].version, TLS1_3_VERSION);
        EXPECT_EQ(seen[0].key_share, !c.no_dhe);
    }
}

}  // namespace

namespace {

using tamzel_test::GnutlsServer;
using tamzel_test::Link;

unsigned int client_psk(SSL*, const char*, char* identity, unsigned int, unsigned char* psk, unsigned int) {
    std::memcpy(identity, "client", 7);
    for (unsigned i = 0; i < 16; i++) psk[i] = static_cast<unsigned char>(0xA0 + i);
    return 16;
}

// Our client with an external PSK against gnutls-serv: psk_dhe_ke, and
// psk_ke when GnuTLS takes only that (our client offers it once allowed).
TEST(GnutlsServPsk, ExternalPskFromOurClient) {
    const std::string why = tamzel_test::peer_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::string file = ::testing::TempDir() + "resume_psk_passwd";
    {
        std::ofstream out(file);
        out << "client:" << kPskHex << "\n";
    }
    for (const PskMode& c : kPskModes) {
        SCOPED_TRACE(c.what);
        GnutlsServer srv("p256_chain.pem", "p256_leaf_key.pem", {c.priority, "--pskpasswd=" + file});
        ASSERT_TRUE(srv.ready());
        SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx, nullptr);
        SSL_CTX_set_psk_client_callback(ctx, client_psk);
        if (c.no_dhe) SSL_CTX_add_option_bits(ctx, SSL_OP_ALLOW_NO_DHE_KEX);
        {
            Link link(ctx, srv.connect_once());
            const int hs = link.run([](SSL* s) { return SSL_do_handshake(s); });
            EXPECT_EQ(hs, 1) << ERR_reason_text(ERR_peek_newest_code());
            EXPECT_EQ(SSL_resumed_session(link.ssl()), 1);
            EXPECT_EQ(SSL_get_protocol_version(link.ssl()), TLS1_3_VERSION);
            // psk_ke: no key share came back.
            EXPECT_EQ(link.ssl()->s3.peer_tmp == nullptr, c.no_dhe);
            const std::string msg = "echo this\n";
            EXPECT_EQ(link.run([&](SSL* s) { return SSL_write(s, msg.data(), static_cast<int>(msg.size())); }),
                      static_cast<int>(msg.size()));
            char buf[64];
            EXPECT_EQ(link.run([&](SSL* s) { return SSL_read(s, buf, sizeof buf); }), static_cast<int>(msg.size()));
        }
        SSL_CTX_release(ctx);
    }
    std::remove(file.c_str());
}

}  // namespace
