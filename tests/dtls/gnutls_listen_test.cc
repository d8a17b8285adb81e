// GnuTLS's gnutls-cli, run as an independent black-box peer over UDP
// loopback, meets the stateless listener: its first ClientHello gets a
// HelloVerifyRequest, its second carries the cookie back and is accepted,
// for DTLS 1.2 and 1.0. Skipped where the program is not installed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dtls/dtls_fixture.h"
#include "sock/sock_fixture.h"

extern char** environ;

namespace dtls_test {
namespace {

const char kProgram[] = "/usr/bin/gnutls-cli";
const std::string kCookie = "listener-cookie";
int g_made = 0, g_checked = 0;

int make_cookie(SSL*, unsigned char* out, unsigned int* len) {
    g_made++;
    std::memcpy(out, kCookie.data(), kCookie.size());
    *len = static_cast<unsigned int>(kCookie.size());
    return 1;
}
int check_cookie(SSL*, const unsigned char* c, unsigned int len) {
    g_checked++;
    return len == kCookie.size() && std::memcmp(c, kCookie.data(), len) == 0;
}

struct GnutlsListen : sock_test::Sockets {};

TEST_F(GnutlsListen, CookieExchangeWithGnutlsCli) {
#if defined(__powerpc__)
    GTEST_SKIP() << "the peer is a host program";
#endif
    if (access(kProgram, X_OK) != 0) GTEST_SKIP() << "gnutls-cli is not installed";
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
        run([&] {
            g_made = g_checked = 0;
            const int sock = sock_test::udp_socket();
            ASSERT_GE(sock, 0);
            const std::string port = std::to_string(sock_test::port_of(sock_test::name_of(sock)));
            BIO* bio = BIO_wrap_datagram(sock, BIO_CLOSE);
            const struct {
                int32_t sec, usec;
            } wait{1, 0};
            BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, const_cast<void*>(static_cast<const void*>(&wait)));
            SSL_CTX* ctx = SSL_CTX_create(c.method());
            SSL_CTX_set_cookie_make_callback(ctx, make_cookie);
            SSL_CTX_set_cookie_check_callback(ctx, check_cookie);
            SSL* s = SSL_new(ctx);
            SSL_attach_bios(s, bio, bio);  // the connection owns the BIO now

            const char* argv[] = {kProgram, "--udp", "--insecure", c.priority, "--port", port.c_str(), "127.0.0.1",
                                  nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", 0, 0);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 1, 0);
            pid_t pid = 0;
            ASSERT_EQ(posix_spawn(&pid, kProgram, &fa, nullptr, const_cast<char**>(argv), environ), 0);
            posix_spawn_file_actions_destroy(&fa);

            int ret = 0;
            for (int i = 0; i < 20 && ret == 0; i++) ret = DTLSv1_listen(s, nullptr);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            EXPECT_EQ(ret, 1) << c.priority;
            EXPECT_GE(g_made, 1) << c.priority;
            EXPECT_GE(g_checked, 1) << c.priority;
            // The accepted ClientHello waits for the handshake.
            if (ret == 1) {
                EXPECT_EQ(s->d1->handshake_read_seq, 1);
                EXPECT_EQ(pqueue_count(s->rlayer.d->processed_rcds.q), 1u);
                EXPECT_EQ(s->version, c.version);
            }
            SSL_release(s);
            SSL_CTX_release(ctx);
        });
    }
}

}  // namespace
}  // namespace dtls_test
