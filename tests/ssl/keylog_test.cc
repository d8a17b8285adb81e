// Key-log lines and the accessors for randoms, Finished data, master secrets,
// the transcript hash and the exporters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/ssl_impl.h"
#include "internal/ssl_cross_layer.h"
#include "support/tls_objects.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/x509_vfy.h"

namespace {

// Checks the lines passed to the key-log callback and the functions that copy out randoms,
// Finished values, secrets and session text. The callback has no argument for user data, so
// collect reaches the running fixture's vector through this global, which KeyLog sets in SetUp and
// clears in TearDown. The fixture also fills both randoms with fixed patterns, which makes whole
// lines comparable as text. Sessions are filled by hand, field by field, without a handshake.
std::vector<std::string>* g_lines = nullptr;

// Stores a copy of the text, so the caller's buffer may change afterwards. g_lines must be set,
// which holds while a KeyLog test runs.
void collect(const SSL*, const char* line) { g_lines->emplace_back(line); }

struct KeyLog : tamzel_test::TlsObjectsTest {
    void SetUp() override {
        TlsObjectsTest::SetUp();
        // A failed ASSERT in the base SetUp merely returns from that function, so this check keeps
        // the loop from using a connection that was not made.
        if (HasFatalFailure()) return;
        for (int i = 0; i < 32; i++) {
            s->s3.client_random[i] = static_cast<unsigned char>(i);
            s->s3.server_random[i] = static_cast<unsigned char>(0xa0 + i);
        }
        g_lines = &lines;
    }
    void TearDown() override {
        // ExportersRefuseWhatCannotExport points the session at an object on its own stack, gone
        // by this time, so the connection must not keep the pointer.
        if (s != nullptr) s->session = nullptr;
        g_lines = nullptr;
    }
    std::vector<std::string> lines;
};

// The client random from SetUp, bytes 0x00 to 0x1F, as 64 lower-case hex digits.
const char kRandomHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST_F(KeyLog, NothingIsLoggedWithoutACallback) {
    const unsigned char secret[4] = {1, 2, 3, 4};
    // A missing callback is no failure: the call returns 1 and logs nothing.
    EXPECT_EQ(ssl_log_traffic_secret(s, "EXPORTER_SECRET", secret, 4), 1);
    EXPECT_EQ(SSL_CTX_get_key_log_callback(ctx), nullptr);
    EXPECT_TRUE(lines.empty());
}

TEST_F(KeyLog, ClientRandomLineForAMasterSecret) {
    SSL_CTX_set_key_log_callback(ctx, collect);
    EXPECT_EQ(SSL_CTX_get_key_log_callback(ctx), collect);
    unsigned char master[48];
    for (int i = 0; i < 48; i++) master[i] = static_cast<unsigned char>(0xf0 ^ i);
    ASSERT_EQ(nss_keylog_int("CLIENT_RANDOM", s, s->s3.client_random, 32, master, 48), 1);
    ASSERT_EQ(lines.size(), 1u);
    // A 13-character label, a space, 32 random bytes as 64 digits, a space and 48 secret bytes as
    // 96 digits, with no line break. The secret therefore starts at offset 79, and its last byte
    // is 0xf0 ^ 47 = 0xdf.
    EXPECT_EQ(lines[0].size(), 13u + 1 + 64 + 1 + 96);
    EXPECT_EQ(lines[0].substr(0, 79), std::string("CLIENT_RANDOM ") + kRandomHex + " ");
    EXPECT_EQ(lines[0].substr(79, 6), "f0f1f2");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "df");
}

TEST_F(KeyLog, TrafficSecretsAndRsaLines) {
    SSL_CTX_set_key_log_callback(ctx, collect);
    const unsigned char secret[2] = {0xab, 0x09};
    ASSERT_EQ(ssl_log_traffic_secret(s, "SERVER_TRAFFIC_SECRET_0", secret, 2), 1);
    EXPECT_EQ(lines.back(), std::string("SERVER_TRAFFIC_SECRET_0 ") + kRandomHex + " ab09");
    ASSERT_EQ(nss_keylog_int("X", s, secret, 2, nullptr, 0), 1);
    EXPECT_EQ(lines.back(), "X ab09 ");  // an empty second value leaves the space

    // Nine bytes show the cut: the line holds the first 8 bytes of the encrypted value. Seven are
    // too few, so that call fails and the line count stays at 3.
    const unsigned char enc[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const unsigned char pms[3] = {0x03, 0x03, 0xee};
    ASSERT_EQ(ssl_log_rsa_client_key_exchange(s, enc, 9, pms, 3), 1);
    EXPECT_EQ(lines.back(), "RSA 0102030405060708 0303ee");
    EXPECT_EQ(ssl_log_rsa_client_key_exchange(s, enc, 7, pms, 3), 0);
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(KeyLog, RandomsAndFinishedCopies) {
    unsigned char buf[64] = {};
    // Size 0 copies nothing and returns the full length, 32; otherwise the result is the number of
    // bytes copied.
    EXPECT_EQ(SSL_copy_client_random(s, buf, 0), 32u);
    EXPECT_EQ(SSL_copy_client_random(s, buf, 16), 16u);
    EXPECT_EQ(buf[15], 15);
    EXPECT_EQ(buf[16], 0);
    EXPECT_EQ(SSL_copy_server_random(s, buf, sizeof buf), 32u);
    EXPECT_EQ(buf[31], 0xa0 + 31);

    s->s3.finish_md_len = 12;
    s->s3.finish_md[11] = 0x5a;
    s->s3.peer_finish_md_len = 12;
    s->s3.peer_finish_md[0] = 0x77;
    unsigned char fin[4] = {};
    // The result is the full length 12 even though the buffer takes just 4, so a caller must
    // compare it with the size passed in.
    EXPECT_EQ(SSL_get_own_finished(s, fin, 4), 12u);
    unsigned char whole[12] = {};
    EXPECT_EQ(SSL_get_own_finished(s, whole, 12), 12u);
    EXPECT_EQ(whole[11], 0x5a);
    EXPECT_EQ(SSL_get_peer_finished_bytes(s, fin, 4), 12u);
    EXPECT_EQ(fin[0], 0x77);
}

TEST_F(KeyLog, MasterSecretsAreBoundedByTheRecord) {
    SSL_SESSION sess{};
    std::vector<unsigned char> big(513, 0x11);
    EXPECT_EQ(SSL_SESSION_set_master_secret(&sess, big.data(), 513), 0);
    // A secret longer than the record holds is refused, not written past it.
    EXPECT_EQ(SSL_SESSION_set_master_secret(&sess, big.data(), SSL_MAX_MASTER_KEY_LENGTH + 1), 0);
    EXPECT_EQ(sess.master_key_length, 0u);
    ASSERT_EQ(SSL_SESSION_set_master_secret(&sess, big.data(), 48), 1);
    unsigned char out[64] = {};
    // Size 0 asks for the length. Otherwise the number of bytes copied is returned, 10 for a
    // buffer of 10, unlike the Finished getters.
    EXPECT_EQ(SSL_SESSION_copy_master_secret(&sess, out, 0), 48u);
    EXPECT_EQ(SSL_SESSION_copy_master_secret(&sess, out, 10), 10u);
    EXPECT_EQ(SSL_SESSION_copy_master_secret(&sess, out, sizeof out), 48u);
    EXPECT_EQ(out[47], 0x11);
}

TEST_F(KeyLog, ExportersRefuseWhatCannotExport) {
    unsigned char out[16];
    EXPECT_EQ(SSL_export_keying_bytes(s, out, sizeof out, "EXPERIMENTAL", 12, nullptr, 0, 0), -1);
    SSL_SESSION sess{};
    s->session = &sess;
    s->version = 0x0300;  // SSLv3 has no exporter
    EXPECT_EQ(SSL_export_keying_bytes(s, out, sizeof out, "EXPERIMENTAL", 12, nullptr, 0, 0), -1);
    s->version = TLS1_2_VERSION;
    // The early exporter reports this refusal as 0, where the calls above return -1.
    EXPECT_EQ(SSL_export_early_keying_bytes(s, out, sizeof out, "EXPERIMENTAL", 12, nullptr, 0), 0);
}

TEST_F(KeyLog, TranscriptHashNeedsARunningDigest) {
    unsigned char out[64];
    size_t len = 0;
    EXPECT_EQ(ssl_handshake_hash(s, out, sizeof out, &len), 0);
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
}

std::string text_of(const SSL_SESSION* sess, int (*write)(BIO*, const SSL_SESSION*), int* result) {
    BIO* mem = BIO_create(BIO_sink_memory());
    *result = write(mem, sess);
    char* data = nullptr;
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &data);
    // BIO_CTRL_INFO hands out a pointer into the memory BIO and the length, so the text must be
    // copied before the BIO is released. If nothing was written the result is an empty string.
    std::string out = n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
    BIO_release(mem);
    return out;
}

TEST(SessionText, Tls12AndTls13Sessions) {
    SSL_SESSION* sess = SSL_SESSION_new();
    ASSERT_NE(sess, nullptr);
    sess->ssl_version = TLS1_2_VERSION;
    sess->cipher = ssl3_cipher_by_id(0x0300C02F);
    sess->session_id_length = 2;
    sess->session_id[0] = 0xab;
    sess->session_id[1] = 0x01;
    sess->master_key_length = 3;
    sess->master_key[0] = 0x0f;
    sess->master_key[1] = 0x10;
    sess->master_key[2] = 0xff;
    sess->time = 1700000000u;
    sess->timeout = 7200;
    sess->verify_result = X509_V_OK;
    sess->flags |= SSL_SESS_FLAG_EXTMS;
    int r = 0;
    // Ids and keys print as upper-case hex, so 0xab 0x01 becomes AB01. The empty context id leaves
    // its label with a trailing space.
    EXPECT_EQ(text_of(sess, SSL_SESSION_write_text, &r),
              "SSL-Session:\n"
              "    Protocol  : TLSv1.2\n"
              "    Cipher    : ECDHE-RSA-AES128-GCM-SHA256\n"
              "    Session-ID: AB01\n"
              "    Session-ID-ctx: \n"
              "    Master-Key: 0F10FF\n"
              "    PSK identity: None\n"
              "    PSK identity hint: None\n"
              "    SRP username: None\n"
              "    Start Time: 1700000000\n"
              "    Timeout   : 7200 (sec)\n"
              "    Verify return code: 0 (ok)\n"
              "    Extended master secret: yes\n");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(text_of(sess, SSL_SESSION_write_keylog, &r), "RSA Session-ID:AB01 Master-Key:0F10FF\n");
    EXPECT_EQ(r, 1);

    // TLS 1.3: the secret is the resumption PSK; the early-data limit shows.
    sess->ssl_version = TLS1_3_VERSION;
    sess->cipher = nullptr;
    // With no cipher object set, the text falls back to this id and prints its low 16 bits, 1301.
    sess->cipher_id = 0x03001301;
    sess->flags = 0;
    sess->ext.max_early_data = 16384;
    // A time of 0 makes the Start Time line disappear.
    sess->time = 0;
    sess->timeout = 0;
    const std::string t13 = text_of(sess, SSL_SESSION_write_text, &r);
    EXPECT_NE(t13.find("    Cipher    : 1301\n"), std::string::npos) << t13;
    EXPECT_NE(t13.find("\n    Resumption PSK: 0F10FF\n"), std::string::npos) << t13;
    EXPECT_EQ(t13.find("Start Time"), std::string::npos);
    EXPECT_NE(t13.find("    Extended master secret: no\n    Max Early Data: 16384\n"), std::string::npos) << t13;

    // Without an id there is no key-log line.
    sess->session_id_length = 0;
    EXPECT_EQ(text_of(sess, SSL_SESSION_write_keylog, &r), "");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(SSL_SESSION_write_text(nullptr, nullptr), 0);
    SSL_SESSION_release(sess);
}

}  // namespace
