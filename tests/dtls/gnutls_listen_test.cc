// GnuTLS's gnutls-cli, run as an independent black-box peer over UDP
// loopback, meets the stateless listener: its first ClientHello gets a
// HelloVerifyRequest, its second carries the cookie back and is accepted,
// for DTLS 1.2 and 1.0. Skipped where the program is not installed.
#include "dtls/dtls_fixture.h"
#include "sock/sock_fixture.h"
#include "support/tls_peer.h"

namespace dtls_test {
namespace {

// Each case binds a UDP socket, starts the client against its port and calls the listener until it
// accepts, fails or runs out of tries. The cookie callbacks run inside that call and count their
// uses in globals, which the test reads afterwards.
constexpr const char* kProgram = tamzel_test::kGnutlsCli;
const std::string kCookie = "listener-cookie";
int g_made = 0, g_checked = 0;

int make_cookie(SSL*, unsigned char* out, unsigned int* len) {
    g_made++;
    // Copies 15 bytes without a terminator, within the 255 a DTLS 1.2 cookie may have.
    std::memcpy(out, kCookie.data(), kCookie.size());
    *len = static_cast<unsigned int>(kCookie.size());
    return 1;
}
int check_cookie(SSL*, const unsigned char* c, unsigned int len) {
    g_checked++;
    // The length is compared first, so memcmp never reads past either buffer.
    return len == kCookie.size() && std::memcmp(c, kCookie.data(), len) == 0;
}

struct GnutlsListen : sock_test::Sockets {};

TEST_F(GnutlsListen, CookieExchangeWithGnutlsCli) {
    const std::string why = tamzel_test::peer_missing(kProgram);
    if (!why.empty()) GTEST_SKIP() << why;
    struct Case {
        const SSL_PROTOCOL_TABLE* (*method)();
        const char* priority;
        int version;
    };
    const Case cases[] = {
        {dtls12_server_method, "--priority=NORMAL:-VERS-ALL:+VERS-DTLS1.2", DTLS1_2_VERSION},
        {dtls10_server_method, "--priority=NORMAL:-VERS-ALL:+VERS-DTLS1.0", DTLS1_VERSION},
    };
    for (const Case& c : cases) {
        // A failed ASSERT returns from this lambda only, so the loop still goes on to the next
        // version.
        run([&] {
            // Without the reset, counts from the DTLS 1.2 case could satisfy the checks of the 1.0
            // case.
            g_made = g_checked = 0;
            const int sock = sock_test::udp_socket();
            ASSERT_GE(sock, 0);
            const std::string port = std::to_string(sock_test::port_of(sock_test::name_of(sock)));
            BIO* bio = BIO_wrap_datagram(sock, BIO_CLOSE);
            const struct {
                int32_t sec, usec;
            } wait{1, 0};
            // Limits each receive to one second, so a silent peer can't hold up the loop below.
            BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, const_cast<void*>(static_cast<const void*>(&wait)));
            SSL_CTX* ctx = SSL_CTX_create(c.method());
            SSL_CTX_set_cookie_make_callback(ctx, make_cookie);
            SSL_CTX_set_cookie_check_callback(ctx, check_cookie);
            SSL* s = SSL_new(ctx);
            SSL_attach_bios(s, bio, bio);  // the connection owns the BIO now

            tamzel_test::PeerProcess cli;
            tamzel_test::PeerProcess::Options o;
            o.input = false;
            o.output = false;
            ASSERT_TRUE(cli.start({kProgram, "--udp", "--insecure", c.priority, "--port", port, "127.0.0.1"}, o));

            int ret = 0;
            // Only 0 is tried again; 1 or a negative result ends the loop.
            for (int i = 0; i < 20 && ret == 0; i++) ret = DTLSv1_listen(s, nullptr);
            cli.stop();
            EXPECT_EQ(ret, 1) << c.priority;
            // A lower bound, since a retransmitted ClientHello may call the callback again.
            EXPECT_GE(g_made, 1) << c.priority;
            EXPECT_GE(g_checked, 1) << c.priority;
            // The accepted ClientHello waits for the handshake.
            if (ret == 1) {
                // The ClientHello with the cookie is the client's second message, numbered 1
                // because DTLS counts from 0.
                EXPECT_EQ(s->d1->handshake_read_seq, 1);
                EXPECT_EQ(pqueue_count(s->rlayer.d->processed_rcds.q), 1u);
                EXPECT_EQ(s->version, c.version);
            }
            // Frees the BIO too, and BIO_CLOSE makes that close the socket.
            SSL_release(s);
            SSL_CTX_release(ctx);
        });
    }
}

}  // namespace
}  // namespace dtls_test
