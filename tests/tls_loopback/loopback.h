// Our client against our server in one process: two contexts, one
// connection each, joined through memory BIO pairs; the handshake is pumped
// by turns until both ends finish or one fails.
#ifndef TAMZEL_TESTS_TLS_LOOPBACK_LOOPBACK_H
#define TAMZEL_TESTS_TLS_LOOPBACK_LOOPBACK_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "internal/ssl_impl.h"
#include "support/tls_peer.h"
#include "ssl_server/server_fixture.h"
#include "varnel/err.h"
#include "varnel/ssl_settings.h"

namespace loopback {

// The client side of a pair: verifies the server against every fixture root
// and expects the host "localhost".
inline SSL_CTX* client_context() {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_client_method());
    if (ctx == nullptr) return nullptr;
    for (const char* root : {"rsa_root.pem", "p256_root.pem", "ed25519_root.pem"})
        if (!tamzel_test::trust_file(ctx, root)) {
            SSL_CTX_release(ctx);
            return nullptr;
        }
    SSL_CTX_set_verify_mode_and_callback(ctx, SSL_VERIFY_PEER, nullptr);
    return ctx;
}

// The server side: the chain and key of `alg` ("rsa", "p256", "ed25519"),
// finite-field parameters matched to the key.
inline SSL_CTX* server_context(const std::string& alg) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_server_method());
    if (ctx != nullptr) SSL_CTX_control(ctx, CTRL_SET_DH_AUTO, 1, nullptr);  // for the DHE suites
    if (ctx != nullptr && !load_server_chain(ctx, alg)) {
        SSL_CTX_release(ctx);
        return nullptr;
    }
    return ctx;
}

// A client and a server connection, each on a BIO pair of its own; the
// test relays the bytes between the far ends, so a tap can rewrite what
// the server sends.
class Pair {
public:
    Pair(SSL_CTX* client_ctx, SSL_CTX* server_ctx, const char* host = "localhost")
        : c_(SSL_new(client_ctx)), s_(SSL_new(server_ctx)) {
        BIO* near = nullptr;
        BIO_new_pair(&near, 1 << 17, &cfar_, 1 << 17);
        SSL_attach_bios(c_, near, near);
        BIO_new_pair(&near, 1 << 17, &sfar_, 1 << 17);
        SSL_attach_bios(s_, near, near);
        SSL_become_client(c_);
        SSL_become_server(s_);
        if (host != nullptr) {
            SSL_set1_expected_host(c_, host);
            SSL_control(c_, CTRL_SET_TLSEXT_HOSTNAME, 0, const_cast<char*>(host));
        }
    }
    ~Pair() {
        SSL_release(c_);
        SSL_release(s_);
        BIO_release(cfar_);
        BIO_release(sfar_);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    SSL* client() const { return c_; }
    SSL* server() const { return s_; }

    // Rewrite each batch of bytes the server (the client) wrote before the
    // other end sees it.
    std::function<void(std::string&)> server_tap;
    std::function<void(std::string&)> client_tap;

    // Pumps both handshakes: 1 when both finished, 0 when one failed (the
    // other has then read its alert) or the turns ran out; client_kind and
    // server_kind keep the last error kinds.
    // A server step that waits for its ClientHello callback is repeated.
    int handshake(int max_turns = 64) {
        bool cdone = false, sdone = false;
        for (int turn = 0; turn < max_turns && !(cdone && sdone); turn++) {
            const bool cok = cdone || step(c_, &cdone, &client_kind);
            relay();
            if (!cok) return hear_alert(s_, sdone, &server_kind);
            const bool sok = sdone || step(s_, &sdone, &server_kind);
            relay();
            if (!sok) return hear_alert(c_, cdone, &client_kind);
        }
        return cdone && sdone ? 1 : 0;
    }
    // Sends msg from one end and reads it at the other.
    bool carry(SSL* from, SSL* to, const std::string& msg) {
        size_t put = 0;
        if (SSL_write_sized(from, msg.data(), msg.size(), &put) != 1 || put != msg.size()) return false;
        relay();
        std::string got;
        for (int turn = 0; turn < 8 && got.size() < msg.size(); turn++) {
            char buf[512];
            size_t n = 0;
            if (SSL_read_sized(to, buf, sizeof buf, &n) == 1)
                got.append(buf, n);
            else if (SSL_get_error_kind(to, 0) != TLS_ERR_WANT_READ)
                return false;
            relay();
        }
        return got == msg;
    }
    // close_notify both ways; true when each end saw the other's.
    bool shutdown() {
        int rc = 0, rs = 0;
        for (int turn = 0; turn < 4 && (rc != 1 || rs != 1); turn++) {
            if (rc != 1) rc = SSL_shutdown(c_);
            relay();
            if (rs != 1) rs = SSL_shutdown(s_);
            relay();
            if (rc < 0 || rs < 0) return false;
        }
        return rc == 1 && rs == 1;
    }
    // Moves what each end wrote to the other.
    void relay() {
        move(cfar_, sfar_, &client_tap);
        move(sfar_, cfar_, &server_tap);
    }

    int client_kind = TLS_ERR_NONE;
    int server_kind = TLS_ERR_NONE;
    uint32_t failure_reason = 0;  // the oldest error when an end failed

private:
    // After one end failed: the other takes one more step, which reads the
    // alert (a finished end reads it with its next read).
    int hear_alert(SSL* other, bool done, int* kind) {
        failure_reason = static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_oldest_code()));
        if (!done) {
            bool ignored = false;
            step(other, &ignored, kind);
            relay();
        }
        return 0;
    }
    static bool step(SSL* s, bool* done, int* kind) {
        const int r = SSL_do_handshake(s);
        if (r == 1) {
            *done = true;
            *kind = TLS_ERR_NONE;
            return true;
        }
        *kind = SSL_get_error_kind(s, r);
        return *kind == TLS_ERR_WANT_READ || *kind == TLS_ERR_WANT_WRITE || *kind == TLS_ERR_WANT_HELLO_CB;
    }
    static void move(BIO* from, BIO* to, const std::function<void(std::string&)>* tap) {
        std::string bytes;
        char buf[4096];
        int n;
        while ((n = BIO_read_bytes(from, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        if (bytes.empty()) return;
        if (tap != nullptr && *tap) (*tap)(bytes);
        BIO_write_bytes(to, bytes.data(), static_cast<int>(bytes.size()));
    }
    SSL* c_;
    SSL* s_;
    BIO* cfar_ = nullptr;
    BIO* sfar_ = nullptr;
};

// A test with a client context and a server context holding the P-256
// chain, released afterwards with the error queue.
class PairTest : public ::testing::Test {
protected:
    void SetUp() override {
        cctx_ = client_context();
        sctx_ = server_context("p256");
        ASSERT_NE(cctx_, nullptr);
        ASSERT_NE(sctx_, nullptr);
    }
    void TearDown() override {
        SSL_CTX_release(cctx_);
        SSL_CTX_release(sctx_);
        ERR_empty_queue();
    }
    // The connection's version bounds.
    static void versions(SSL* s, int min, int max) {
        ASSERT_EQ(SSL_control(s, CTRL_SET_MIN_VERSION, min, nullptr), 1);
        ASSERT_EQ(SSL_control(s, CTRL_SET_MAX_VERSION, max, nullptr), 1);
    }
    static void only_version(SSL* s, int version) { versions(s, version, version); }
    SSL_CTX* cctx_ = nullptr;
    SSL_CTX* sctx_ = nullptr;
};

// The oldest error of the queue's reasons, as text, and the queue emptied.
inline std::string take_errors() {
    std::string out;
    const char* file = "";
    int line = 0;
    while (const uint32_t code = ERR_take_oldest_line(&file, &line)) {
        const char* text = ERR_reason_text(code);
        out += std::string(text != nullptr ? text : "?") + " (" + std::to_string(ERR_REASON_ID(code)) + ") at " +
               file + ":" + std::to_string(line) + "; ";
    }
    return out;
}

// The description of the alert an end sent last (0 when none was).
inline int sent_alert(const SSL* s) { return s->s3.send_alert[1]; }

}  // namespace loopback

#endif
