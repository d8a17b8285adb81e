// TLS 1.3 PSK binders against the resumed handshake of RFC 8448 section 4:
// the client's binder over the truncated ClientHello, the server's check of
// it, the early secret each side keeps, and the refusals.
#include "ssl_sess/sess_fixture.h"
#include "support/rfc8448_trace.h"
#include "varnel/evp.h"

namespace {

using sess_test::Bytes;
using sess_test::newest_reason;
using sess_test::Tls;

// A line counts only when the heading stands at its very start, so an indented or mid-sentence
// mention is passed over. If nothing matches, the test is marked failed but keeps running with
// index 0, and the values are then searched from the top of the trace.
size_t resumed_section() {
    const auto& lines = tamzel_test::rfc8448_lines();
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].rfind("4.  Resumed 0-RTT Handshake", 0) == 0) return i;
    ADD_FAILURE() << "no resumed handshake section";
    return 0;
}

// Holds the trace values the binder tests compare against, each looked up from the resumed section
// onwards. The PSK is the input keying material of the early extract, and the binder is the
// trace's "finished" value, since a binder is computed like a Finished MAC.
struct Rfc8448Resumption {
    Rfc8448Resumption() {
        const size_t at = resumed_section();
        psk = tamzel_test::rfc8448_value(at, "extract secret \"early\"", 0, "IKM");
        early = tamzel_test::rfc8448_value(at, "extract secret \"early\"", 0, "secret");
        prefix = tamzel_test::rfc8448_value(at, "calculate PSK binder", 0, "ClientHello prefix");
        binder = tamzel_test::rfc8448_value(at, "calculate PSK binder", 0, "finished");
        full = tamzel_test::rfc8448_value(at, "send handshake record", 0, "payload");
    }
    Bytes psk, early, prefix, binder, full;
};

// One endpoint with its own session and digest, both passed to the binder function explicitly and
// neither attached to the connection here. The destructor body runs before the base class is torn
// down, so both are released while the connection still exists.
struct Side : Tls {
    explicit Side(bool server) : Tls(tls13_method(), server) {
        sess = SSL_SESSION_new();
        sess->ssl_version = TLS1_3_VERSION;
        sess->cipher = ssl3_cipher_by_id(0x03001301);
        md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    }
    ~Side() {
        SSL_SESSION_release(sess);
        EVP_MD_release(md);
    }
    SSL_SESSION* sess;
    EVP_MD* md;
};

TEST(PskBinder, Rfc8448ClientSigns) {
    Rfc8448Resumption v;
    ASSERT_EQ(v.psk.size(), 32u);
    ASSERT_EQ(v.prefix.size(), 477u);
    // The ClientHello carries exactly that binder after the prefix.
    ASSERT_EQ(v.full.size(), 477u + 2 + 1 + 32);
    // After the 477-byte prefix come two bytes of list length (477 and 478), one byte of entry
    // length (479) and the 32-byte binder (480 to 511), 512 bytes in all. These checks tie the
    // three trace values together before any of them is used.
    EXPECT_EQ(Bytes(v.full.begin(), v.full.begin() + 477), v.prefix);
    EXPECT_EQ(Bytes(v.full.end() - 32, v.full.end()), v.binder);
    Side c(false);
    // The PSK travels in the session's master key field; the binder function gets no other key
    // argument.
    SSL_SESSION_set1_master_key(c.sess, v.psk.data(), v.psk.size());
    unsigned char out[64] = {0};
    // Signing mode: the expected binder is null, the result goes to the output buffer, and the
    // last two arguments mean sign and not external.
    ASSERT_EQ(tls_psk_do_binder(c.s, c.md, v.full.data(), v.prefix.size(), nullptr, out, c.sess, 1, 0), 1);
    EXPECT_EQ(Bytes(out, out + 32), v.binder);
    // A resumption PSK keeps its early secret on the connection.
    EXPECT_EQ(Bytes(c.s->tls13_secrets[TLS13_EARLY_SECRET], c.s->tls13_secrets[TLS13_EARLY_SECRET] + 32), v.early);

    // The external label gives another binder; a client keeps that early
    // secret with the PSK's session.
    unsigned char ext[64] = {0};
    // The first call left the right early secret here. Clearing it lets the last check prove that
    // the external call did not write to the connection.
    std::memset(c.s->tls13_secrets[TLS13_EARLY_SECRET], 0, SSL_TLS13_SECRET_BYTES);
    ASSERT_EQ(tls_psk_do_binder(c.s, c.md, v.full.data(), v.prefix.size(), nullptr, ext, c.sess, 1, 1), 1);
    EXPECT_NE(Bytes(ext, ext + 32), v.binder);
    // The early secret equals the resumption one because it is extracted from the PSK alone; the
    // label only enters in the later step that derives the binder key.
    EXPECT_EQ(Bytes(c.sess->early_secret, c.sess->early_secret + 32), v.early);
    EXPECT_EQ(Bytes(c.s->tls13_secrets[TLS13_EARLY_SECRET], c.s->tls13_secrets[TLS13_EARLY_SECRET] + 32),
              Bytes(32, 0));
}

TEST(PskBinder, Rfc8448ServerVerifies) {
    Rfc8448Resumption v;
    Side srv(true);
    SSL_SESSION_set1_master_key(srv.sess, v.psk.data(), v.psk.size());
    // Verifying mode swaps the two pointers: the received binder goes in and no output buffer is
    // given. Success must also leave the early secret on the connection.
    EXPECT_EQ(tls_psk_do_binder(srv.s, srv.md, v.full.data(), v.prefix.size(), v.binder.data(), nullptr, srv.sess, 0,
                                0),
              1);
    EXPECT_EQ(Bytes(srv.s->tls13_secrets[TLS13_EARLY_SECRET], srv.s->tls13_secrets[TLS13_EARLY_SECRET] + 32),
              v.early);
}

TEST(PskBinder, MismatchesAreRefused) {
    Rfc8448Resumption v;
    // Each row changes one thing. Bit 255 is the top bit of byte 31 (255 / 8 = 31, 255 % 8 = 7,
    // mask 0x80). Hello byte 10 lies in the random, which follows four header bytes and two
    // version bytes, and 476 is the last byte the hash covers.
    struct Case {
        const char* what;
        size_t flip_binder_bit;  // bit index, or ~0 for none
        size_t flip_hello_byte;  // or ~0
        bool external;
    } cases[] = {
        {"binder bit 0", 0, ~size_t{0}, false},
        {"binder bit 255", 255, ~size_t{0}, false},
        {"ClientHello random", ~size_t{0}, 10, false},
        {"last byte before the binders", ~size_t{0}, 476, false},
        {"external label", ~size_t{0}, ~size_t{0}, true},
    };
    for (const auto& c : cases) {
        // A refusal puts the connection into the failed state, so each case needs a fresh one;
        // otherwise the state check could pass because of an earlier row.
        Side srv(true);
        SSL_SESSION_set1_master_key(srv.sess, v.psk.data(), v.psk.size());
        Bytes binder = v.binder, hello = v.full;
        if (c.flip_binder_bit != ~size_t{0}) binder[c.flip_binder_bit / 8] ^= static_cast<unsigned char>(1u << (c.flip_binder_bit % 8));
        if (c.flip_hello_byte != ~size_t{0}) hello[c.flip_hello_byte] ^= 0x01;
        // A mismatch gives 0, unlike the -1 that an unusable transcript gives in the
        // HelloRetryRequest test.
        EXPECT_EQ(tls_psk_do_binder(srv.s, srv.md, hello.data(), v.prefix.size(), binder.data(), nullptr, srv.sess, 0,
                                    c.external ? 1 : 0),
                  0)
            << c.what;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BINDER_DOES_NOT_VERIFY)) << c.what;
        EXPECT_TRUE(varl_statem_failed(srv.s)) << c.what;
    }
    // Bytes after the binder offset are not covered.
    Side srv(true);
    SSL_SESSION_set1_master_key(srv.sess, v.psk.data(), v.psk.size());
    Bytes hello = v.full;
    // Byte 480 is the first binder byte inside the message. The binder to check is passed
    // separately, so damaging this copy changes neither the hashed prefix nor the comparison.
    hello[480] ^= 0xFF;
    EXPECT_EQ(tls_psk_do_binder(srv.s, srv.md, hello.data(), v.prefix.size(), v.binder.data(), nullptr, srv.sess, 0,
                                0),
              1);
}

// After a HelloRetryRequest a server hashes the first ClientHello and the
// HelloRetryRequest first, and refuses a transcript without both.
TEST(PskBinder, AfterHelloRetryRequest) {
    Rfc8448Resumption v;
    Side c(false), srv(true);
    for (Side* side : {&c, &srv}) {
        SSL_SESSION_set1_master_key(side->sess, v.psk.data(), v.psk.size());
        side->s->hello_retry_request = HRR_PENDING;
    }
    // Minimal handshake messages: a type byte, a three-byte length and the body, 6 and 5 bytes
    // long. A HelloRetryRequest uses the ServerHello type, 2.
    const Bytes ch1 = {1, 0, 0, 2, 0xAA, 0xBB}, hrr = {2, 0, 0, 1, 0xCC};
    // The client's buffer holds just those two; the server's has more after.
    c.s->s3.handshake_buffer = BIO_create(BIO_sink_memory());
    srv.s->s3.handshake_buffer = BIO_create(BIO_sink_memory());
    BIO_write_bytes(c.s->s3.handshake_buffer, ch1.data(), static_cast<int>(ch1.size()));
    BIO_write_bytes(c.s->s3.handshake_buffer, hrr.data(), static_cast<int>(hrr.size()));
    BIO_write_bytes(srv.s->s3.handshake_buffer, ch1.data(), static_cast<int>(ch1.size()));
    BIO_write_bytes(srv.s->s3.handshake_buffer, hrr.data(), static_cast<int>(hrr.size()));
    BIO_write_bytes(srv.s->s3.handshake_buffer, "tail", 4);
    unsigned char out[64];
    ASSERT_EQ(tls_psk_do_binder(c.s, c.md, v.full.data(), v.prefix.size(), nullptr, out, c.sess, 1, 0), 1);
    EXPECT_NE(Bytes(out, out + 32), v.binder);
    // The server accepts the client's binder only if it hashes the same 11 bytes and leaves out
    // the four of "tail", so this one call checks that both sides cut the transcript alike.
    EXPECT_EQ(tls_psk_do_binder(srv.s, srv.md, v.full.data(), v.prefix.size(), out, nullptr, srv.sess, 0, 0), 1);

    // A server transcript holding only part of the HelloRetryRequest.
    Side short_srv(true);
    SSL_SESSION_set1_master_key(short_srv.sess, v.psk.data(), v.psk.size());
    short_srv.s->hello_retry_request = HRR_PENDING;
    short_srv.s->s3.handshake_buffer = BIO_create(BIO_sink_memory());
    BIO_write_bytes(short_srv.s->s3.handshake_buffer, ch1.data(), static_cast<int>(ch1.size()));
    // Three bytes are fewer than the four-byte message header, so not even the length of the
    // second message can be read.
    BIO_write_bytes(short_srv.s->s3.handshake_buffer, hrr.data(), 3);
    EXPECT_EQ(tls_psk_do_binder(short_srv.s, short_srv.md, v.full.data(), v.prefix.size(), out, nullptr,
                                short_srv.sess, 0, 0),
              -1);
    // An empty transcript.
    Side empty(true);
    empty.s->hello_retry_request = HRR_PENDING;
    EXPECT_EQ(tls_psk_do_binder(empty.s, empty.md, v.full.data(), v.prefix.size(), out, nullptr, empty.sess, 0, 0),
              -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_HANDSHAKE_LENGTH));
}

}  // namespace
