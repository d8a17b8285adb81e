// The server's pre_shared_key parser over hand-made extension bodies: the
// framing refusals, an identity nobody knows, and a binder made by the
// library for the bytes before it.
#include <gtest/gtest.h>

#include "internal/ssl_sess_impl.h"
#include "ssl_server/server_fixture.h"

namespace {

const unsigned char kPsk[32] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

int lookup(SSL* s, const unsigned char* id, size_t idlen, SSL_SESSION** sess) {
    *sess = nullptr;
    if (idlen != 3 || std::memcmp(id, "app", 3) != 0) return 1;
    static constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
    *sess = SSL_SESSION_new();
    SSL_SESSION_set1_master_key(*sess, kPsk, sizeof kPsk);
    SSL_SESSION_set_cipher_suite(*sess, SSL_CIPHER_find_by_code(s, kAes128GcmSha256));
    SSL_SESSION_set_protocol(*sess, TLS1_3_VERSION);
    return 1;
}

std::string u16(size_t v) { return bytes({static_cast<int>(v >> 8) & 0xFF, static_cast<int>(v) & 0xFF}); }
std::string identity(const std::string& id) { return u16(id.size()) + id + bytes({0, 0, 0, 0}); }

// A TLS 1.3 server that has chosen TLS_AES_128_GCM_SHA256 and knows the
// external PSK "app".
struct PskServer : Server {
    PskServer() {
        static constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
        s->s3.new_cipher = SSL_CIPHER_find_by_code(s, kAes128GcmSha256);
        s->ext.psk_kex_mode = 2;  // psk_dhe_ke offered
        SSL_set_psk_lookup_session_callback(s, lookup);
        s->init_buf = BUF_MEM_new();
    }
    // Runs the parser over `body` as the end of a ClientHello message that
    // starts with `prefix` (the message bytes kept in the handshake buffer).
    int parse(const std::string& prefix, const std::string& body) {
        const std::string msg = prefix + body;
        BUF_MEM_grow(s->init_buf, msg.size());
        std::memcpy(s->init_buf->data, msg.data(), msg.size());
        TLS_READ_CURSOR pkt;
        rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(s->init_buf->data) + prefix.size(), body.size());
        return tls_parse_ctos_psk(s, &pkt, EXTCTX_CLIENT_HELLO, nullptr, 0);
    }
};

const std::string kPrefix = bytes({1, 0, 1, 0}) + std::string(40, '\x11');

TEST(PskParser, FramingRefusals) {
    const std::string ids = identity("app");
    const std::string good_ids = u16(ids.size()) + ids;
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"identity list cut", u16(20) + ids},
        {"identity without its age", u16(5) + u16(3) + "app"},
        {"no binder list", good_ids},
        {"binder list cut", good_ids + u16(33) + bytes({32}) + std::string(16, 'b')},
        {"binder of 31 bytes", good_ids + u16(32) + bytes({31}) + std::string(31, 'b')},
        {"empty ticket identity", u16(6) + identity("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PskServer srv;
        EXPECT_EQ(srv.parse(kPrefix, c.body), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_EXTENSION));
        EXPECT_EQ(srv.last_alert(), 50);
        EXPECT_EQ(srv.s->session, nullptr);
    }
}

TEST(PskParser, UnknownIdentityIsIgnored) {
    PskServer srv;
    const std::string ids = identity("not the app");
    // Not the lookup's, and no ticket of this server: a full handshake.
    EXPECT_EQ(srv.parse(kPrefix, u16(ids.size()) + ids + u16(33) + bytes({32}) + std::string(32, 'b')), 1);
    EXPECT_EQ(srv.s->session, nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

// The second identity is the known one: its binder (the second) is checked
// and one changed bit fails with decrypt_error.
TEST(PskParser, BinderOfTheChosenIdentity) {
    const std::string ids = identity("unknown") + identity("app");
    const std::string head = u16(ids.size()) + ids;
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "binder changed" : "binder intact");
        PskServer srv;
        // The binder covers the message up to the binder list.
        SSL_SESSION* sess = nullptr;
        lookup(srv.s, reinterpret_cast<const unsigned char*>("app"), 3, &sess);
        const std::string covered = kPrefix + head;
        unsigned char binder[32];
        const EVP_MD* md = ssl_digest_by_index(srv.ctx, static_cast<int>(sess->cipher->digest_pair & 0xFF));
        ASSERT_EQ(tls_psk_do_binder(srv.s, md, reinterpret_cast<const unsigned char*>(covered.data()),
                                    covered.size(), nullptr, binder, sess, 1, 1),
                  1);
        SSL_SESSION_release(sess);
        if (flip) binder[9] ^= 0x10;
        const std::string binders = bytes({32}) + std::string(32, 'x') + bytes({32}) +
                                    std::string(reinterpret_cast<char*>(binder), sizeof binder);
        const int r = srv.parse(kPrefix, head + u16(binders.size()) + binders);
        if (flip) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BINDER_DOES_NOT_VERIFY));
            EXPECT_EQ(srv.last_alert(), 51);
            EXPECT_EQ(srv.s->session, nullptr);
        } else {
            EXPECT_EQ(r, 1) << ERR_reason_text(ERR_peek_newest_code());
            ASSERT_NE(srv.s->session, nullptr);
            EXPECT_EQ(srv.s->ext.tick_identity, 1);
            EXPECT_EQ(srv.s->ext.early_data_ok, 0);  // only identity 0 may carry early data
        }
    }
}

}  // namespace
