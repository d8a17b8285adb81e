// The stateless listener: a ClientHello without a valid cookie gets one
// HelloVerifyRequest and leaves no state; one with a valid cookie is kept
// for the handshake; malformed datagrams are dropped with their reason.
#include <gtest/gtest.h>

#include "dtls/dtls_fixture.h"

namespace dtls_test {
namespace {

// The one cookie value that both callbacks and the tests share. It is 11 bytes long, and being a
// std::string its size leaves out the terminating NUL.
const std::string kCookie = "cookie-0123";

// Writes the fixed cookie with no look at the room behind out, so kCookie has to stay short enough
// for the library's buffer. The length goes back through len, and 1 means success.
int make_cookie(SSL*, unsigned char* out, unsigned int* len) {
    std::memcpy(out, kCookie.data(), kCookie.size());
    *len = static_cast<unsigned int>(kCookie.size());
    return 1;
}
// The length is compared first, so memcmp stays within both buffers and a mere prefix of the
// cookie is refused. "wrong" fails on its length, 5 against 11.
int check_cookie(SSL*, const unsigned char* c, unsigned int len) {
    return len == kCookie.size() && std::memcmp(c, kCookie.data(), len) == 0;
}
// Reports success but a length of 256, one more than the one-byte cookie length on the wire can
// express. Nothing is written to the buffer, so the listener has to fail on the length alone.
int too_long_cookie(SSL*, unsigned char*, unsigned int* len) {
    *len = 256;
    return 1;
}

// Builds the body without its handshake header: version, 32 bytes of random, an empty session id,
// the cookie behind its length byte, one cipher suite and the null compression method. With an
// empty cookie that is 2+32+1+1+2+2+2 = 42 bytes, with kCookie 53.
std::string client_hello_body(const std::string& cookie, int version = DTLS1_2_VERSION) {
    // The explicit length 2 at the end of this expression keeps the zero byte; built from the bare
    // literal, the string would stop after the first byte.
    return be(static_cast<uint64_t>(version), 2) + pattern(32) + std::string(1, '\0') +
           static_cast<char>(cookie.size()) + cookie + be(2, 2) + be(0xC02B, 2) + std::string("\1\0", 2);
}

// The server under test reads datagrams from to_us and writes to to_peer. The wires are declared
// before the Peer that holds their addresses, so they are built before it and destroyed after it.
struct Listen : ::testing::Test {
    Wire to_peer, to_us;
    Peer us{dtls12_server_method(), &to_us, &to_peer};
    void SetUp() override {
        SSL_CTX_set_cookie_make_callback(us.ctx, make_cookie);
        SSL_CTX_set_cookie_check_callback(us.ctx, check_cookie);
    }
    // Queues one ClientHello for the server. seq is the record's sequence number, msg_seq the
    // handshake message's own; the two are checked separately below.
    void hello(const std::string& cookie, uint64_t seq, uint16_t msg_seq = 0) {
        to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, seq, whole(1, msg_seq, client_hello_body(cookie))));
    }
};

TEST_F(Listen, HelloWithoutCookieGetsOneHelloVerifyRequest) {
    // A sequence other than 0 shows that the reply echoes the number instead of starting a count
    // of its own.
    hello("", 5);
    EXPECT_EQ(DTLSv1_listen(us.s, nullptr), 0);  // then the read would block
    ASSERT_EQ(to_peer.q.size(), 1u);
    const std::vector<WireRecord> recs = records_of(to_peer.q[0]);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, SSL3_RT_HANDSHAKE);
    EXPECT_EQ(recs[0].seq, 5u);  // the ClientHello's record sequence
    EXPECT_EQ(field(to_peer.q[0], 1, 2), static_cast<uint64_t>(DTLS1_2_VERSION));
    // The message body names DTLS 1.0 although the record header around it carries DTLS 1.2. The
    // length byte 11 and the cookie follow.
    const std::string body = be(DTLS1_VERSION, 2) + static_cast<char>(kCookie.size()) + kCookie;
    // Message type 3 is HelloVerifyRequest, and its message sequence is 0.
    EXPECT_EQ(recs[0].body, whole(3, 0, body));
    // A missing cookie is an ordinary case and leaves nothing in the error queue, unlike the
    // malformed datagrams further down.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST_F(Listen, ValidCookieHandsTheHelloToTheHandshake) {
    hello("", 1);
    hello("wrong", 2);
    // The client's second ClientHello has message sequence 1, since number 0 went to the one
    // without a cookie. The two handshake counters checked below are expected to follow this
    // number.
    hello(kCookie, 3, 1);
    // One call answers datagrams until a valid cookie arrives.
    BIO_ADDR* peer = BIO_ADDR_new();
    ASSERT_EQ(DTLSv1_listen(us.s, peer), 1);
    BIO_ADDR_destroy(peer);
    EXPECT_EQ(to_peer.q.size(), 2u);  // the wrong cookie counts as none
    // All three datagrams were consumed, so the reassembly below can only get the message from
    // what the listener kept.
    EXPECT_TRUE(to_us.q.empty());
    EXPECT_EQ(us.s->d1->handshake_read_seq, 1);
    EXPECT_EQ(us.s->d1->next_handshake_write_seq, 1);
    EXPECT_NE(us.s->options & SSL_OP_COOKIE_EXCHANGE, 0u);
    EXPECT_EQ(us.s->statem.step, TLS_STEP_SERVER_READ_CLIENT_HELLO);
    // Our records continue from the ClientHello's sequence.
    EXPECT_EQ(field(std::string(reinterpret_cast<char*>(us.s->rlayer.write_sequence), 8), 0, 8), 3u);
    // The handshake reads the kept ClientHello without the network.
    if (us.s->init_buf == nullptr) us.s->init_buf = BUF_MEM_new();
    // The reassembly function is called directly instead of through the state machine, so the test
    // itself provides the buffer, the finished MAC and the in_handshake flag beforehand.
    ssl3_init_finished_mac(us.s);
    us.s->statem.in_handshake = 1;
    int mt = 0;
    ASSERT_EQ(dtls_get_reassembled_message(us.s, &mt), 1);
    EXPECT_EQ(mt, 1);
    // init_num counts the body alone, 53 bytes here, without the 12-byte handshake header.
    EXPECT_EQ(us.s->init_num, client_hello_body(kCookie).size());
    EXPECT_EQ(std::string(static_cast<char*>(us.s->init_msg), us.s->init_num), client_hello_body(kCookie));
}

TEST_F(Listen, MalformedDatagramsAreDroppedWithTheirReason) {
    struct Case {
        const char* name;
        std::string datagram;
        uint32_t reason;
    };
    const std::string ch = whole(1, 0, client_hello_body(""));
    std::string long_len = dtls_record(SSL3_RT_HANDSHAKE, 0, ch);
    // Byte 12 is the low byte of the record length, the last of the 13 header bytes. The message
    // is 12+42 = 54 bytes, so the header now claims 55 and the datagram ends one byte short.
    long_len[12] = static_cast<char>(long_len[12] + 1);
    // Apart from the first, each case spoils one property of a good record. Twelve bytes are one
    // less than a record header; the fragment holds 20 of the 42 body bytes; cutting the body to
    // 34 leaves just the version and the random, so the fields before the cookie are gone too.
    const Case cases[] = {
        {"too small", std::string(12, '\x16'), SSL_R_RECORD_TOO_SMALL},
        {"not handshake", dtls_record(SSL3_RT_APPLICATION_DATA, 0, ch), SSL_R_UNEXPECTED_MESSAGE},
        {"TLS version", dtls_record(SSL3_RT_HANDSHAKE, 0, ch, 0, 0x0303), SSL_R_BAD_PROTOCOL_VERSION_NUMBER},
        {"record longer than datagram", long_len, SSL_R_LENGTH_MISMATCH},
        {"epoch 1", dtls_record(SSL3_RT_HANDSHAKE, 0, ch, 1), SSL_R_UNEXPECTED_MESSAGE},
        {"trailing bytes in record", dtls_record(SSL3_RT_HANDSHAKE, 0, ch + "x"), SSL_R_LENGTH_MISMATCH},
        {"not a ClientHello", dtls_record(SSL3_RT_HANDSHAKE, 0, whole(2, 0, client_hello_body(""))),
         SSL_R_UNEXPECTED_MESSAGE},
        {"sequence 3", dtls_record(SSL3_RT_HANDSHAKE, 0, whole(1, 3, client_hello_body(""))),
         SSL_R_INVALID_SEQUENCE_NUMBER},
        {"two fragments",
         dtls_record(SSL3_RT_HANDSHAKE, 0, fragment(1, 0, client_hello_body(""), 0, 20)),
         SSL_R_FRAGMENTED_CLIENT_HELLO},
        {"older version", dtls_record(SSL3_RT_HANDSHAKE, 0, whole(1, 0, client_hello_body("", DTLS1_VERSION))),
         SSL_R_WRONG_VERSION_NUMBER},
        {"cookie past the end", dtls_record(SSL3_RT_HANDSHAKE, 0, whole(1, 0, client_hello_body("").substr(0, 34))),
         SSL_R_LENGTH_MISMATCH},
    };
    for (const Case& c : cases) {
        to_us.q.push_back(c.datagram);
        // The return value is 0, as for a hello that was answered; only the queued reason tells
        // the two apart.
        EXPECT_EQ(DTLSv1_listen(us.s, nullptr), 0) << c.name;
        EXPECT_EQ(newest_reason(), c.reason) << c.name;
        EXPECT_TRUE(to_peer.q.empty()) << c.name;
        // Emptied after each case, so that a case which queues no reason cannot pass on the one
        // left by its predecessor.
        ERR_empty_queue();
    }
}

// Failures on our own side give -1, in contrast to the 0 for a bad datagram, so a caller can tell
// a broken setup from noise on the network.
TEST_F(Listen, LocalFailuresAreErrors) {
    hello("", 0);
    SSL_CTX_set_cookie_make_callback(us.ctx, too_long_cookie);
    EXPECT_EQ(DTLSv1_listen(us.s, nullptr), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_COOKIE_GEN_CALLBACK_FAILURE));
    // The cookie must not be empty here: an empty one would lead to the make callback again and
    // the missing check callback would go unnoticed.
    hello("abc", 1);
    SSL_CTX_set_cookie_check_callback(us.ctx, nullptr);
    EXPECT_EQ(DTLSv1_listen(us.s, nullptr), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_VERIFY_COOKIE_CALLBACK));

    Wire a, b;
    Peer old(dtls_legacy_client_method(), &a, &b);
    EXPECT_EQ(DTLSv1_listen(old.s, nullptr), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNSUPPORTED_SSL_VERSION));
    // The method is still the unsupported one, yet the reason changes to the missing BIO, so that
    // check comes before the version check.
    SSL_attach_bios(old.s, nullptr, nullptr);
    EXPECT_EQ(DTLSv1_listen(old.s, nullptr), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BIO_NOT_SET));
}

}  // namespace
}  // namespace dtls_test
