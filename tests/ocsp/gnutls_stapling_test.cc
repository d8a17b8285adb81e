// GnuTLS's gnutls-cli, an independent client, asks our server for the
// status of its certificate: the server staples what our responder answered
// over HTTP on 127.0.0.1, and the client checks the stapled response
// against its root. Skipped without the program or under the emulator.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_server.h"
#include "sock/sock_fixture.h"
#include "ssl_cert/tls_fixtures.h"
#include "ssl_server/server_fixture.h"
#include "support/peer_process.h"
#include "support/tls_peer.h"
#include "varnel/ssl_settings.h"
#include "internal/ocsp_http.h"

namespace {

using namespace ocsp_der;

// Shared between the test and the status callback. The test fills in the certificates, which it
// goes on owning, and the port; the callback writes sent, which the test reads once the connection
// is over.
struct Staple {
    X509* leaf;
    X509* issuer;
    int port;
    Der sent;  // what the server stapled
};

// Runs inside the server's handshake: it builds a request for the leaf, fetches the answer from
// the responder over HTTP and hands it to the connection. On failure it returns 3 and leaves sent
// empty, which the test checks for.
int staple_from_responder(SSL* s, void* arg) {
    auto* st = static_cast<Staple*>(arg);
    Request req(OCSP_REQUEST_create());
    OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, st->leaf, st->issuer));
    BIO* b = BIO_open_connect(("127.0.0.1:" + std::to_string(st->port)).c_str());
    // The control call completes the connection before the exchange begins. A failed open or
    // connect gives a null response and takes the same path as a failed exchange.
    Response rsp(b != nullptr && BIO_ctrl(b, BIO_CTRL_DO_STATE_MACHINE, 0, nullptr) > 0
                     ? varl_ocsp_http_exchange_within(b, "/", req.get(), 10)
                     : nullptr);
    BIO_release(b);
    if (rsp == nullptr) return 3;
    st->sent = encode(OCSP_RESPONSE_encode, rsp.get());
    // The connection takes over the buffer it is given, so it gets a separate heap copy, not the
    // bytes that st->sent owns.
    auto* copy = static_cast<unsigned char*>(CRYPTO_memdup(st->sent.data(), st->sent.size(), __FILE__, __LINE__));
    SSL_control(s, CTRL_SET_TLSEXT_STATUS_RESP, static_cast<long>(st->sent.size()), copy);
    return 0;
}

struct GnutlsStapling : sock_test::Sockets {
    void SetUp() override {
        const std::string why = tamzel_test::peer_missing(tamzel_test::kGnutlsCli);
        // Skipping before the base SetUp leaves iface_ null. TearDown still runs after a skip and
        // uses that to avoid undoing a setup that did not happen.
        if (!why.empty()) GTEST_SKIP() << why;
        Sockets::SetUp();
    }
    void TearDown() override {
        if (iface_ != nullptr) Sockets::TearDown();
        ERR_empty_queue();
    }
};

TEST_F(GnutlsStapling, ItChecksTheResponseOurServerStapled) {
    auto leaf = tls_fixtures::cert("p256_leaf.pem");
    auto issuer = tls_fixtures::cert("p256_int.pem");
    auto issuer_key = tls_fixtures::key("p256_int_key.pem");
    ASSERT_TRUE(leaf && issuer && issuer_key);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/tamzel-staple-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string saved = std::string(dir) + "/ocsp.der";
    const struct {
        // Appended to a priority string that first removes all versions, so the client offers just
        // this one.
        const char* versions;
        int status;
        bool accepted;
    } cases[] = {
        {"+VERS-TLS1.2", V_OCSP_CERTSTATUS_GOOD, true},
        {"+VERS-TLS1.3", V_OCSP_CERTSTATUS_GOOD, true},
        {"+VERS-TLS1.3", V_OCSP_CERTSTATUS_REVOKED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.versions << " " << c.status);
        ocsp_server::Responder responder(issuer.get(), issuer_key.get(), {}, {{leaf.get(), issuer.get(), c.status}}, 1);
        ASSERT_GT(responder.port(), 0);
        Staple st{leaf.get(), issuer.get(), responder.port(), {}};
        std::string output;
        // Both start at -1, so a run that breaks off early cannot pass for a successful one.
        int peer_status = -1, accepted = -1;
        ::unlink(saved.c_str());
        // An ASSERT in here leaves only the lambda, so the checks after run still execute.
        run([&] {
            uint16_t port = 0;
            const int lsock = sock_test::listener(&port);
            ASSERT_GE(lsock, 0);
            SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_server_method());
            ASSERT_NE(ctx, nullptr);
            ASSERT_TRUE(load_server_chain(ctx, "p256"));
            make_tls13_capable(ctx);
            SSL_CTX_callback_control(ctx, CB_CTRL_SET_TLSEXT_STATUS,
                                     reinterpret_cast<void (*)()>(staple_from_responder));
            SSL_CTX_control(ctx, CTRL_SET_TLSEXT_STATUS_ARG, 0, &st);
            tamzel_test::PeerProcess peer;
            // The socket is already listening, so the client may connect before the accept below
            // is reached.
            ASSERT_TRUE(peer.start({tamzel_test::kGnutlsCli, "--priority=NORMAL:-VERS-ALL:" + std::string(c.versions),
                                    "--x509cafile=" + tls_fixture("p256_root.pem"), "--verify-hostname=localhost",
                                    "--save-ocsp=" + saved, "--port=" + std::to_string(port), "127.0.0.1"}));
            peer.send("ping\n");
            const int fd = BIO_accept_ex(lsock, nullptr, 0);
            ASSERT_GE(fd, 0);
            SSL* s = SSL_new(ctx);
            SSL_set_fd(s, fd);
            accepted = SSL_server_handshake(s);
            if (accepted == 1) {
                // Takes in the "ping" line queued for the client earlier, then closes in order, so
                // that the client can end with status 0.
                char buf[64];
                size_t got = 0;
                SSL_read_sized(s, buf, sizeof buf, &got);
                SSL_shutdown(s);
            }
            output = peer.finish(&peer_status);
            SSL_release(s);
            BIO_socket_close(fd);
            BIO_socket_close(lsock);
            SSL_CTX_release(ctx);
        });
        EXPECT_EQ(responder.join().size(), 1u);
        // Must stop the test: if nothing was stapled and no file was saved, both sides of the
        // comparison below would be empty and it would pass.
        ASSERT_FALSE(st.sent.empty());
        std::ifstream f(saved, std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration. If the client
        // saved no file, the result is empty.
        const Der got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ::unlink(saved.c_str());
        EXPECT_EQ(got, st.sent) << output;  // the client received what was stapled
        if (c.accepted) {
            EXPECT_EQ(accepted, 1) << output;
            EXPECT_EQ(peer_status, 0) << output;
            EXPECT_NE(output.find("The certificate is trusted."), std::string::npos) << output;
            EXPECT_NE(output.find("OCSP status request,"), std::string::npos) << output;  // a status came
        } else {
            // The server's own handshake result is not checked here, only that the client fails
            // and names revocation as the reason.
            EXPECT_NE(peer_status, 0) << output;
            EXPECT_NE(output.find("revoked"), std::string::npos) << output;
        }
    }
    ::rmdir(dir);
}

}  // namespace
