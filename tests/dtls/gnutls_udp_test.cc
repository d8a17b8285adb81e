// GnuTLS as an independent black-box peer over UDP on 127.0.0.1, both ways:
// gnutls-serv --udp --echo against our DTLS client (its cookie exchange
// included) and gnutls-cli --udp against our DTLS server behind the
// stateless listener, with a line echoed and close_notify at the end. The
// timers run on the real clock here. Skipped where the programs are missing,
// under sanitizers and in cross builds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "dtls/udp_fixture.h"
#include "dtls/udp_relay.h"
#include "support/on_exit.h"
#include "varnel/ssl_session.h"
#include "varnel/ssl_settings.h"


namespace dtls_test {
namespace {

using tamzel_test::kGnutlsCli;

// A host UDP port nobody uses (just released), and whether a program holds it.
int free_udp_port() { return tamzel_test::free_loopback_port(SOCK_DGRAM); }
bool udp_port_taken(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
}


// Waits at most ms milliseconds for a datagram on the socket.
void wait_readable(int sock, long ms) {
    amiga::bsd_fd_set r;
    amiga::bsd_fd_zero(&r);
    amiga::bsd_fd_add(sock, &r);
    amiga::bsd_timeval tv{static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000 * 1000)};
    tamzel::rt::select(sock + 1, &r, nullptr, nullptr, &tv);
}

// Runs op until it succeeds, fails for good or 15 seconds pass, letting
// the connection retransmit when its timer expires.
template <class Op>
int drive(UdpEnd& e, Op op) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        const int r = op(e.s);
        if (r > 0 || SSL_get_error_kind(e.s, r) != TLS_ERR_WANT_READ || std::chrono::steady_clock::now() > until)
            return r;
        lossy_release(&e.lossy, e.filter);
        wait_readable(e.sock, 50);
        if (SSL_control(e.s, DTLS_CTRL_HANDLE_TIMEOUT, 0, nullptr) < 0) return -1;
    }
}

// Reads until n bytes arrived or the connection fails.
std::string read_bytes(UdpEnd& e, size_t n) {
    std::string got;
    while (got.size() < n) {
        char buf[512];
        size_t k = 0;
        if (drive(e, [&](SSL* s) { return SSL_read_sized(s, buf, sizeof buf, &k); }) != 1) break;
        got.append(buf, k);
    }
    return got;
}

// The suite a priority string that names one cipher leads to (the P-256
// chain: ECDHE-ECDSA), else NULL.
const char* suite_in(const std::string& priority) {
    if (priority.find("+CHACHA20-POLY1305") != std::string::npos) return "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256";
    if (priority.find("+AES-128-GCM") != std::string::npos) return "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256";
    return nullptr;
}

struct PeerRun {
    const char* name;
    const SSL_PROTOCOL_TABLE* (*method)();
    const char* priority;
    int version;
    unsigned lose_every = 0;  // our writes through the lossy filter: one in n lost,
    unsigned dup_every = 0;   // one in n sent twice, and held back behind the next
    long mtu = 0;             // set by the application; 0: the BIO's answer
};

struct GnutlsUdp : sock_test::Sockets {
    int sec_level = -1;  // our end's security level; -1 the default
    void SetUp() override {
        for (const char* program : {tamzel_test::kGnutlsServ, kGnutlsCli}) {
            const std::string why = tamzel_test::peer_unavailable(program);
            if (!why.empty()) GTEST_SKIP() << why;
        }
        Sockets::SetUp();
    }
    void TearDown() override {
        if (iface_ != nullptr) Sockets::TearDown();
        ERR_empty_queue();
    }

    // Our end's link, MTU and security level for the run.
    bool set_up(UdpEnd& e, const PeerRun& c) const {
        e.lossy.wire.lose_every = c.lose_every;
        e.lossy.wire.dup_every = c.dup_every;
        e.lossy.wire.reorder = c.lose_every != 0;
        e.lossy.on = c.lose_every != 0;
        if (c.mtu != 0) {
            e.s->options |= SSL_OP_NO_QUERY_MTU;
            if (SSL_control(e.s, DTLS_CTRL_SET_MTU, c.mtu, nullptr) != c.mtu) return false;
        }
        if (sec_level >= 0) SSL_set_sec_level(e.s, sec_level);
        return true;
    }

    // gnutls-serv --udp --echo with the P-256 chain; our client sends a line
    // and reads it back, then closes.
    void client_run(const PeerRun& c) {
        SCOPED_TRACE(c.name);
        const int port = free_udp_port();
        tamzel_test::PeerProcess serv;
        ASSERT_TRUE(serv.start({tamzel_test::kGnutlsServ, "--udp", "--echo", "-q", "--port=" + std::to_string(port),
                                "--priority=" + std::string(c.priority),
                                "--x509certfile=" + tamzel_test::fixture_path("p256_chain.pem"),
                                "--x509keyfile=" + tamzel_test::fixture_path("p256_leaf_key.pem")}));
        for (int i = 0; i < 250 && !udp_port_taken(port); i++) ::usleep(20000);
        ASSERT_TRUE(udp_port_taken(port)) << "gnutls-serv did not start";
        run([&] {
            UdpEnd client;
            ASSERT_TRUE(client.open(c.method(), false));
            ASSERT_TRUE(set_up(client, c));
            ASSERT_TRUE(tamzel_test::trust_file(client.ctx, "p256_root.pem"));
            verify_server(client.s);
            SSL_become_client(client.s);
            ASSERT_TRUE(connect_udp(client.sock, client.dgram, sock_test::loopback(static_cast<uint16_t>(port))));
            ASSERT_EQ(drive(client, SSL_do_handshake), 1) << error_text();
            // Data is not sent again: the rest runs over a clean link.
            lossy_release(&client.lossy, client.filter);
            client.lossy.on = false;
            EXPECT_EQ(SSL_get_protocol_version(client.s), c.version);
            if (const char* want = suite_in(c.priority)) {
                EXPECT_STREQ(SSL_get_session_cipher(client.s)->standard_name, want);
            }
            EXPECT_EQ(client.s->verify_result, 0);
            const std::string line = "datagram echo " + std::string(c.name) + "\n";
            size_t put = 0;
            ASSERT_EQ(SSL_write_sized(client.s, line.data(), line.size(), &put), 1) << error_text();
            EXPECT_EQ(read_bytes(client, line.size()), line) << error_text();
            EXPECT_GE(SSL_shutdown(client.s), 0);
        });
    }

    // gnutls-cli --udp against our server with the P-256 chain behind the
    // listener; it sends a line, our server echoes it and closes.
    void server_run(const PeerRun& c) {
        SCOPED_TRACE(c.name);
        std::string output;
        run([&] {
            UdpEnd server;
            ASSERT_TRUE(server.open(c.method(), false));
            ASSERT_TRUE(set_up(server, c));
            use_fixed_cookie(server.ctx);
            ASSERT_TRUE(load_chain(server.s, "p256"));
            tamzel_test::PeerProcess cli;
            ASSERT_TRUE(cli.start({kGnutlsCli, "--udp", "--priority=" + std::string(c.priority),
                                   "--x509cafile=" + tamzel_test::fixture_path("p256_root.pem"),
                                   "--verify-hostname=localhost", "--port=" + std::to_string(server.port),
                                   "127.0.0.1"}));
            const std::string line = "ping over datagrams\n";
            cli.send(line);
            BIO_ADDR peer;
            BIO_ADDR_reset(&peer);
            int listened = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (listened == 0 && std::chrono::steady_clock::now() < until) {
                listened = DTLSv1_listen(server.s, &peer);
                ERR_empty_queue();  // a dropped datagram leaves its reason
                if (listened != 0) break;
                lossy_release(&server.lossy, server.filter);
                wait_readable(server.sock, 50);
            }
            ASSERT_EQ(listened, 1);
            ASSERT_TRUE(connect_udp(server.sock, server.dgram, peer));
            ASSERT_EQ(drive(server, SSL_do_handshake), 1) << error_text();
            lossy_release(&server.lossy, server.filter);
            server.lossy.on = false;
            EXPECT_EQ(SSL_get_protocol_version(server.s), c.version);
            if (const char* want = suite_in(c.priority)) {
                EXPECT_STREQ(SSL_get_session_cipher(server.s)->standard_name, want);
            }
            const std::string got = read_bytes(server, line.size());
            EXPECT_EQ(got, line) << error_text();
            size_t put = 0;
            EXPECT_EQ(SSL_write_sized(server.s, got.data(), got.size(), &put), 1) << error_text();
            EXPECT_GE(SSL_shutdown(server.s), 0);
            output = cli.finish();
        });
        EXPECT_NE(output.find("Handshake was completed"), std::string::npos) << output;
        EXPECT_NE(output.find("ping over datagrams"), std::string::npos) << output;
    }
};

const PeerRun kDtls12[] = {
    {"DTLS 1.2", dtls12_client_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.2", DTLS1_2_VERSION},
    {"any DTLS version", DTLS_any_version_client_method, "NORMAL", DTLS1_2_VERSION},
    {"DTLS 1.2, our writes lossy", dtls12_client_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.2", DTLS1_2_VERSION, 4, 3},
    {"DTLS 1.2 ChaCha20-Poly1305", dtls12_client_method,
     "NORMAL:-VERS-ALL:+VERS-DTLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305", DTLS1_2_VERSION},
    {"DTLS 1.2 AES-128-GCM", dtls12_client_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.2:-CIPHER-ALL:+AES-128-GCM",
     DTLS1_2_VERSION},
};
const PeerRun kDtls12Servers[] = {
    {"DTLS 1.2", dtls12_server_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.2", DTLS1_2_VERSION},
    {"any DTLS version", DTLS_any_version_server_method, "NORMAL", DTLS1_2_VERSION},
    // Each lost flight costs a real timeout: few datagrams a flight keep
    // the run short.
    {"DTLS 1.2, our writes lossy, MTU 1200", dtls12_server_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.2", DTLS1_2_VERSION,
     4, 3, 1200},
    {"DTLS 1.2 ChaCha20-Poly1305", dtls12_server_method,
     "NORMAL:-VERS-ALL:+VERS-DTLS1.2:-CIPHER-ALL:+CHACHA20-POLY1305", DTLS1_2_VERSION},
    {"DTLS 1.2 AES-128-GCM", dtls12_server_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.2:-CIPHER-ALL:+AES-128-GCM",
     DTLS1_2_VERSION},
};

TEST_F(GnutlsUdp, OurClientAgainstGnutlsServ) {
    for (const PeerRun& c : kDtls12) client_run(c);
}

TEST_F(GnutlsUdp, GnutlsCliAgainstOurServer) {
    for (const PeerRun& c : kDtls12Servers) server_run(c);
}

TEST_F(GnutlsUdp, Dtls10BothWays) {
    sec_level = 0;  // its signatures are SHA-1 ones
    client_run({"DTLS 1.0", dtls10_client_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.0", DTLS1_VERSION});
    server_run({"DTLS 1.0", dtls10_server_method, "NORMAL:-VERS-ALL:+VERS-DTLS1.0", DTLS1_VERSION});
}

// ---- resumption across a lost flight ----

// Our client against gnutls-serv --udp through a relay that loses the
// first datagram of the server's flight after its first answer: our
// client's timer brings the handshake through; then a second connection
// resumes the session, and a line is echoed each time.
TEST_F(GnutlsUdp, OurClientResumesAcrossALostFlight) {
    const int port = free_udp_port();
    tamzel_test::PeerProcess serv;
    tamzel_test::PeerProcess::Options o;
    o.input = false;
    o.output = false;
    o.seconds = 120;
    ASSERT_TRUE(serv.start({tamzel_test::kGnutlsServ, "--udp", "--echo", "-q", "--port=" + std::to_string(port),
                            "--priority=NORMAL:-VERS-ALL:+VERS-DTLS1.2",
                            "--x509certfile=" + tamzel_test::fixture_path("p256_chain.pem"),
                            "--x509keyfile=" + tamzel_test::fixture_path("p256_leaf_key.pem")},
                           o));
    for (int i = 0; i < 250 && !udp_port_taken(port); i++) ::usleep(20000);
    ASSERT_TRUE(udp_port_taken(port)) << "gnutls-serv did not start";
    UdpRelay relay(static_cast<uint16_t>(port), [](bool to_client, int n) { return to_client && n == 1; });
    ASSERT_TRUE(relay.ready());
    SSL_SESSION* first = nullptr;
    run([&] {
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round == 0 ? "full handshake" : "resumed");
            UdpEnd client;
            ASSERT_TRUE(client.open(dtls12_client_method(), false));
            client.lossy.on = false;
            ASSERT_TRUE(tamzel_test::trust_file(client.ctx, "p256_root.pem"));
            verify_server(client.s);
            SSL_become_client(client.s);
            if (first != nullptr) {
                ASSERT_EQ(SSL_use_session(client.s, first), 1);
            }
            ASSERT_TRUE(connect_udp(client.sock, client.dgram, sock_test::loopback(relay.port())));
            ASSERT_EQ(drive(client, SSL_do_handshake), 1) << error_text();
            EXPECT_EQ(SSL_resumed_session(client.s), round);
            const std::string line = "datagram echo, round " + std::to_string(round) + "\n";
            size_t put = 0;
            ASSERT_EQ(SSL_write_sized(client.s, line.data(), line.size(), &put), 1) << error_text();
            EXPECT_EQ(read_bytes(client, line.size()), line) << error_text();
            if (round == 0) first = SSL_get1_current_session(client.s);
            ASSERT_NE(first, nullptr);
            EXPECT_GE(SSL_shutdown(client.s), 0);
        }
    });
    SSL_SESSION_release(first);
    EXPECT_EQ(relay.dropped(), 1);
}

// gnutls-cli --udp --resume against our server behind the listener and a
// relay that loses the first datagram of our server's flight: our server
// sends it again, the handshake ends, and gnutls-cli's second connection
// resumes the session.
TEST_F(GnutlsUdp, GnutlsCliResumesAcrossALostFlight) {
    run([&] {
        const int sock = sock_test::udp_socket();
        ASSERT_GE(sock, 0);
        const tamzel_test::OnExit close_sock([&] { BIO_socket_close(sock); });
        ASSERT_EQ(BIO_socket_set_nonblocking(sock, 1), 1);
        const uint16_t port = sock_test::port_of(sock_test::name_of(sock));
        // Two connections from the relay's one socket: the same peer each time.
        UdpRelay relay(port, [](bool to_client, int n) { return to_client && n == 1; });
        ASSERT_TRUE(relay.ready());
        SSL_CTX* ctx = SSL_CTX_create(dtls12_server_method());
        ASSERT_NE(ctx, nullptr);
        const tamzel_test::OnExit release_ctx([&] { SSL_CTX_release(ctx); });
        use_fixed_cookie(ctx);
        tamzel_test::PeerProcess cli;
        tamzel_test::PeerProcess::Options o;
        o.input = false;  // at the end of its input it closes, then resumes
        o.seconds = 60;
        ASSERT_TRUE(cli.start({kGnutlsCli, "--udp", "--resume", "--priority=NORMAL:-VERS-ALL:+VERS-DTLS1.2",
                               "--x509cafile=" + tamzel_test::fixture_path("p256_root.pem"),
                               "--verify-hostname=localhost", "--port=" + std::to_string(relay.port()), "127.0.0.1"},
                              o));
        std::vector<int> resumed;
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            BIO* dgram = BIO_wrap_datagram(sock, BIO_NOCLOSE);
            UdpEnd server;
            server.ctx = ctx;
            SSL_CTX_retain(ctx);
            server.s = SSL_new(ctx);
            server.sock = sock;
            server.dgram = dgram;
            server.filter = dgram;
            server.lossy.on = false;
            SSL_attach_bios(server.s, dgram, dgram);
            ASSERT_TRUE(load_chain(server.s, "p256"));
            BIO_ADDR peer;
            BIO_ADDR_reset(&peer);
            int listened = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (listened == 0 && std::chrono::steady_clock::now() < until) {
                listened = DTLSv1_listen(server.s, &peer);
                ERR_empty_queue();  // a dropped datagram leaves its reason
                if (listened == 0) wait_readable(sock, 50);
            }
            ASSERT_EQ(listened, 1);
            ASSERT_TRUE(connect_udp(sock, dgram, peer));
            ASSERT_EQ(drive(server, SSL_do_handshake), 1) << error_text();
            resumed.push_back(SSL_resumed_session(server.s));
            // gnutls-cli closes at once: its close_notify ends the connection.
            char buf[64];
            size_t n = 0;
            EXPECT_NE(drive(server, [&](SSL* s) { return SSL_read_sized(s, buf, sizeof buf, &n); }), 1);
            EXPECT_GE(SSL_shutdown(server.s), 0);
            ERR_empty_queue();
        }
        const std::string output = cli.finish();
        EXPECT_EQ(resumed, (std::vector<int>{0, 1})) << output;
        EXPECT_NE(output.find("resumed"), std::string::npos) << output;
        EXPECT_EQ(relay.dropped(), 1);
    });
}

}  // namespace
}  // namespace dtls_test
