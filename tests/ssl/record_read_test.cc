// Reading records: round trips with the writer, the header checks and
// limits, resuming a record that arrives a byte at a time, EOF, and the
// TLS 1.3 compatibility ChangeCipherSpec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "support/tls_objects.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

// Builds one plaintext record: type byte, two-byte version, two-byte body length, both high byte
// first, then the body. record(23, 0x0303, "abc") gives 17 03 03 00 03 61 62 63. The length field
// has 16 bits, so a body over 65535 bytes would get a header that disagrees with its size.
std::string record(int type, int version, const std::string& body) {
    std::string r;
    r += static_cast<char>(type);
    r += static_cast<char>(version >> 8);
    r += static_cast<char>(version);
    r += static_cast<char>(body.size() >> 8);
    r += static_cast<char>(body.size());
    return r + body;
}

// A connection reading from one end of a BIO pair; the test writes the
// peer's bytes into the other.
struct Reader : tamzel_test::TlsObjects {
    explicit Reader(const SSL_PROTOCOL_TABLE* m = tls12_method(), bool server = false) : TlsObjects(m) {
        BIO_new_pair(&near, 1 << 16, &far, 1 << 16);
        s->rbio = near;
        s->wbio = BIO_create(BIO_sink_memory());  // takes the fatal alerts
        s->server = server ? 1 : 0;
        // With in_init at 0 the tests start as if the handshake were over, so application data can
        // be read without running one.
        s->statem.in_init = 0;
        // The version is capped at TLS 1.2, whose value 0x0303 is what most tests put in their
        // headers. Even tls13_method() starts with 0x0303 here.
        s->version = m->version == TLS_ANY_VERSION ? TLS1_2_VERSION : (m->version > TLS1_2_VERSION ? TLS1_2_VERSION : m->version);
        // reason() looks at the newest queued error, so one left by setup or by an earlier test
        // must not remain to be mistaken for the reader's.
        ERR_empty_queue();
    }
    ~Reader() {
        // Both BIO pointers are cleared before the base class destructor runs, so the connection
        // no longer refers to BIOs that this destructor releases itself.
        s->rbio = nullptr;
        BIO_release(s->wbio);
        s->wbio = nullptr;
        BIO_release(near);
        BIO_release(far);
    }
    void feed(const std::string& bytes) {
        // A failed ASSERT leaves feed() but not the calling test. Each end of the pair holds 65536
        // bytes, so everything a test feeds before reading must fit in that.
        ASSERT_EQ(BIO_write_bytes(far, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }
    // Copies the payload out of the record layer, so the result stays usable after a later read
    // reuses the record slot.
    std::string body(size_t i = 0) const {
        return std::string(reinterpret_cast<const char*>(s->rlayer.rrec[i].data), s->rlayer.rrec[i].length);
    }
    // Peeking leaves the error in the queue, so a test can ask for the reason more than once.
    uint32_t reason() const { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
    BIO* near = nullptr;
    BIO* far = nullptr;
};

TEST(RecordRead, RoundTripWithTheWriter) {
    // The writer's records, read back one by one.
    SSL_CTX* wctx = SSL_CTX_create(tls12_method());
    SSL* w = SSL_new(wctx);
    BIO *wa = nullptr, *wb = nullptr;
    BIO_new_pair(&wa, 1 << 17, &wb, 1 << 17);
    w->wbio = wa;
    w->statem.in_init = 0;
    w->version = TLS1_2_VERSION;
    std::string data(40000, 0);
    // The bytes run 7, 38, 69 and so on, wrapping at 256, so a lost or repeated byte shifts the
    // pattern and fails the comparison.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31 + 7);
    size_t written = 0;
    ASSERT_EQ(ssl3_write_bytes(w, 23, data.data(), data.size(), &written), 1);
    ASSERT_EQ(ssl3_write_bytes(w, 22, "hs", 2, &written), 1);
    std::string wire(1 << 17, 0);
    const int got = BIO_read_bytes(wb, wire.data(), static_cast<int>(wire.size()));
    ASSERT_GT(got, 0);
    wire.resize(static_cast<size_t>(got));
    // The connection gives up its pointer to wa first, because the test releases both ends of this
    // pair itself further down.
    w->wbio = nullptr;
    SSL_release(w);
    SSL_CTX_release(wctx);
    BIO_release(wa);
    BIO_release(wb);

    Reader r;
    r.feed(wire);
    std::string back;
    // 40000 bytes need three records at 16384 bytes of plaintext each: 16384, 16384 and 7232. With
    // 5-byte headers and the 2-byte handshake record the wire holds 40022 bytes, which fits the
    // reader's pair.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ssl3_get_record(r.s), 1);
        ASSERT_EQ(r.s->rlayer.numrpipes, 1u);
        EXPECT_EQ(r.s->rlayer.rrec[0].type, 23);
        // Each call puts its record in slot 0 again, so the payload has to be collected before the
        // next call.
        back += r.body();
    }
    EXPECT_EQ(back, data);
    ASSERT_EQ(ssl3_get_record(r.s), 1);
    EXPECT_EQ(r.s->rlayer.rrec[0].type, 22);
    EXPECT_EQ(r.body(), "hs");
    // A return of -1 covers both a retry and a fatal error. The retry is recognised by rwstate
    // being RW_READING while the state machine has not failed.
    EXPECT_EQ(ssl3_get_record(r.s), -1);  // nothing more: retry
    EXPECT_EQ(r.s->rwstate, RW_READING);
    EXPECT_FALSE(varl_statem_failed(r.s));
}

TEST(RecordRead, HeaderChecks) {
    struct Case {
        const char* what;
        std::string bytes;
        bool first_packet;  // the handshake waits for the peer's first message
        int reason;         // 0: accepted
    };
    const std::string big(16385, 'x');
    // The two length limits fail with different reasons: 16705 is refused as ciphertext, while
    // 16385 passes that check and is refused as plaintext, one byte above the accepted 16384. The
    // SSLv2 row gives its size explicitly because the bytes contain zeros; its header 0x8008
    // announces 8 bytes, and 2 + 8 makes 10.
    const Case cases[] = {
        {"GET", "GET / HTTP/1.1\r\n", true, SSL_R_HTTP_REQUEST},
        {"POST", "POST /x HTTP/1.1\r\n", true, SSL_R_HTTP_REQUEST},
        {"HEAD", "HEAD / HTTP/1.1\r\n", true, SSL_R_HTTP_REQUEST},
        {"PUT", "PUT /x HTTP/1.1\r\n", true, SSL_R_HTTP_REQUEST},
        {"CONNECT", "CONNECT host:443 HTTP/1.1\r\n", true, SSL_R_HTTPS_PROXY_REQUEST},
        {"other major", record(23, 0x0403, "abc"), true, SSL_R_WRONG_VERSION_NUMBER},
        {"other minor", record(23, 0x0302, "abc"), false, SSL_R_WRONG_VERSION_NUMBER},
        {"ciphertext limit", record(23, 0x0303, std::string(16705, 'x')), false, SSL_R_ENCRYPTED_LENGTH_TOO_LONG},
        {"plaintext limit", record(23, 0x0303, big), false, SSL_R_DATA_LENGTH_TOO_LONG},
        {"largest plaintext", record(23, 0x0303, std::string(16384, 'x')), false, 0},
        {"empty", record(23, 0x0303, ""), false, 0},
        {"sslv2 too short", std::string("\x80\x08\x01\x03\x03\x00\x00\x00\x00\x00", 10), true, SSL_R_LENGTH_TOO_SHORT},
    };
    for (const Case& c : cases) {
        // The row starting with 0x80 is an SSLv2-style ClientHello, which a server receives; the
        // other rows run as a client.
        Reader r(tls12_method(), c.bytes[0] == '\x80');
        // Must be set before reading, since the HTTP rows depend on the reader still waiting for
        // the peer's first message.
        r.s->first_packet = c.first_packet ? 1 : 0;
        r.feed(c.bytes);
        const int ret = ssl3_get_record(r.s);
        if (c.reason == 0) {
            EXPECT_EQ(ret, 1) << c.what;
            EXPECT_FALSE(varl_statem_failed(r.s)) << c.what;
        } else {
            EXPECT_EQ(ret, -1) << c.what;
            EXPECT_EQ(r.reason(), static_cast<uint32_t>(c.reason)) << c.what;
            EXPECT_TRUE(varl_statem_failed(r.s)) << c.what;
        }
    }
}

TEST(RecordRead, Sslv2ClientHelloOnServer) {
    Reader r(tls12_method(), true);
    // 2-byte header 0x8031, type 1 (ClientHello), then 0x31 - 1 more bytes.
    std::string hello = "\x80\x31\x01";
    // The filler value matters: the two bytes after the type are the client's version, and here
    // they read as 0x0303.
    hello += std::string(0x31 - 1, '\x03');
    r.feed(hello);
    ASSERT_EQ(ssl3_get_record(r.s), 1);
    EXPECT_EQ(RECORD_LAYER_first_is_sslv2(&r.s->rlayer), 1);
    // An SSLv2 header carries no TLS content type, so the reader reports the message as handshake.
    // The recorded length, 0x31 or 49, leaves out the 2-byte header.
    EXPECT_EQ(r.s->rlayer.rrec[0].type, 22);
    EXPECT_EQ(RECORD_LAYER_first_record_length(&r.s->rlayer), 0x31u);
}

TEST(RecordRead, VersionChangeAfterFirstRecord) {
    Reader r;
    // Both records are available at once, yet the first call returns just the first. The bad
    // version of the second shows up on the second call.
    r.feed(record(22, 0x0303, "a") + record(23, 0x0402, "b"));
    ASSERT_EQ(ssl3_get_record(r.s), 1);
    EXPECT_EQ(ssl3_get_record(r.s), -1);
    EXPECT_EQ(r.reason(), static_cast<uint32_t>(SSL_R_WRONG_VERSION_NUMBER));
}

TEST(RecordRead, EmptyRecordLimit) {
    Reader r;
    std::string wire;
    for (int i = 0; i < 32; i++) wire += record(23, 0x0303, "");
    wire += record(23, 0x0303, "x");  // resets the count
    for (int i = 0; i < 33; i++) wire += record(23, 0x0303, "");
    r.feed(wire);
    // 32 empty records pass, the "x" resets the count, and 32 more pass, making 65 successful
    // calls. The next record is the 33rd empty one in a row and is refused.
    for (int i = 0; i < 32 + 1 + 32; i++) ASSERT_EQ(ssl3_get_record(r.s), 1) << i;
    EXPECT_EQ(ssl3_get_record(r.s), -1);
    EXPECT_EQ(r.reason(), static_cast<uint32_t>(SSL_R_RECORD_TOO_SMALL));
}

TEST(RecordRead, OneByteAtATime) {
    Reader r;
    const std::string rec = record(22, 0x0303, "handshake bytes");
    // Stops before the last byte of the 20-byte record, so no call in the loop can complete it.
    for (size_t i = 0; i + 1 < rec.size(); i++) {
        r.feed(rec.substr(i, 1));
        ASSERT_EQ(ssl3_get_record(r.s), -1) << i;
        ASSERT_FALSE(varl_statem_failed(r.s));
        // The state code shows which part is being waited for. After byte index 4 the 5-byte
        // header is complete and the code moves from RH to RB, and the bytes already taken are
        // kept between calls.
        EXPECT_STREQ(SSL_read_state_code(r.s), i + 1 >= 5 ? "RB" : "RH") << i;
    }
    r.feed(rec.substr(rec.size() - 1));
    ASSERT_EQ(ssl3_get_record(r.s), 1);
    EXPECT_EQ(r.body(), "handshake bytes");
    EXPECT_STREQ(SSL_read_state_code(r.s), "RH");
}

TEST(RecordRead, EndOfFile) {
    for (const bool ignore_eof : {false, true}) {
        Reader r;
        // Four bytes end inside the 5-byte header, so the input stops in the middle of a record.
        const std::string part = record(23, 0x0303, "abc").substr(0, 4);
        BIO* mem = BIO_new_mem_buf(part.data(), static_cast<int>(part.size()));
        // An empty BIO pair asks for a retry, so a memory BIO stands in for it here to give a real
        // end of input.
        r.s->rbio = mem;
        if (ignore_eof) r.s->options |= SSL_OP_IGNORE_UNEXPECTED_EOF;
        // The return value is not pinned down beyond being no success. The two modes differ in
        // what they leave behind: a failed state machine with an error, or a received shutdown
        // with no failure.
        EXPECT_LE(ssl3_get_record(r.s), 0);
        if (ignore_eof) {
            EXPECT_FALSE(varl_statem_failed(r.s));
            EXPECT_NE(r.s->shutdown & SSL_RECEIVED_SHUTDOWN, 0);
        } else {
            EXPECT_TRUE(varl_statem_failed(r.s));
            EXPECT_EQ(r.reason(), static_cast<uint32_t>(SSL_R_UNEXPECTED_EOF_WHILE_READING));
        }
        // Put back before mem is released, so the connection is not left pointing at a released
        // BIO.
        r.s->rbio = r.near;
        BIO_release(mem);
    }
}

TEST(RecordRead, Tls13CompatibilityChangeCipherSpec) {
    struct Case {
        std::string body;
        int want;
        int reason;
    };
    const Case cases[] = {{"\x01", 1, 0}, {"\x02", -1, SSL_R_INVALID_CCS_MESSAGE}, {"\x01\x01", -1, SSL_R_INVALID_CCS_MESSAGE}};
    for (const Case& c : cases) {
        Reader r(tls13_method());
        r.feed(record(20, 0x0303, c.body));
        EXPECT_EQ(ssl3_get_record(r.s), c.want);
        if (c.want == 1) {
            // An accepted ChangeCipherSpec is not passed on as type 20. It becomes an empty
            // handshake record already marked as read, so a caller finds nothing in it to process.
            EXPECT_EQ(r.s->rlayer.rrec[0].type, 22);
            EXPECT_EQ(r.s->rlayer.rrec[0].length, 0u);
            EXPECT_EQ(r.s->rlayer.rrec[0].read, 1u);
        } else {
            EXPECT_EQ(r.reason(), static_cast<uint32_t>(c.reason));
        }
    }
}

}  // namespace

namespace {

// Asks for application data and returns the raw result of ssl3_read_bytes. out holds the bytes
// actually delivered, and is emptied on any result other than 1 so that no old text survives a
// failed read.
int read_app(Reader& r, std::string& out, size_t len, int peek = 0) {
    std::string buf(len, '\0');
    size_t n = 0;
    const int ret = ssl3_read_bytes(r.s, 23, nullptr, reinterpret_cast<unsigned char*>(buf.data()), len, peek, &n);
    out = ret == 1 ? buf.substr(0, n) : "";
    return ret;
}

TEST(RecordReadBytes, ReadAndPeek) {
    Reader r;
    r.feed(record(23, 0x0303, "hello") + record(23, 0x0303, "world"));
    std::string got;
    ASSERT_EQ(read_app(r, got, 3), 1);
    EXPECT_EQ(got, "hel");
    std::string p1, p2;
    ASSERT_EQ(read_app(r, p1, 10, 1), 1);
    ASSERT_EQ(read_app(r, p2, 10, 1), 1);
    EXPECT_EQ(p1, "lo");
    EXPECT_EQ(p2, p1);
    // Ten bytes are requested but only "lo" comes back: a read stops at the end of the current
    // record even though "world" is waiting. Pending then drops to 0, since "world" has not yet
    // been read from the BIO.
    ASSERT_EQ(read_app(r, got, 10), 1);
    EXPECT_EQ(got, p1);
    EXPECT_EQ(ssl3_pending_app_bytes(r.s), 0u);
    ASSERT_EQ(read_app(r, got, 10), 1);
    EXPECT_EQ(got, "world");
    size_t n = 99;
    // Even a request for zero bytes has to fetch a record when none is buffered, so here it ends
    // in a retry. With a record available it returns 0, as ZeroLengthRequest shows.
    EXPECT_EQ(ssl3_read_bytes(r.s, 23, nullptr, nullptr, 0, 0, &n), -1);  // nothing more: retry
    EXPECT_EQ(r.s->rwstate, RW_READING);
}

TEST(RecordReadBytes, ZeroLengthRequest) {
    Reader r;
    r.feed(record(23, 0x0303, "abc"));
    // Starts at 99 so that the check for 0 proves the call wrote the count.
    size_t n = 99;
    unsigned char b[1];
    EXPECT_EQ(ssl3_read_bytes(r.s, 23, nullptr, b, 0, 0, &n), 0);
    EXPECT_EQ(n, 0u);
    std::string got;
    // The zero-length read consumed nothing, so the whole record is still there.
    ASSERT_EQ(read_app(r, got, 8), 1);
    EXPECT_EQ(got, "abc");
}

TEST(RecordReadBytes, WarningAlertCount) {
    const std::string warn = record(21, 0x0303, std::string("\x01\x70", 2));  // unrecognized_name
    {
        Reader r;
        // Eight warnings pass because the data record "x" splits them into two runs of four. The
        // second block sends five in a row, which is refused.
        r.feed(warn + warn + warn + warn + record(23, 0x0303, "x") + warn + warn + warn + warn + record(23, 0x0303, "y"));
        std::string got;
        ASSERT_EQ(read_app(r, got, 4), 1);
        EXPECT_EQ(got, "x");
        ASSERT_EQ(read_app(r, got, 4), 1);
        EXPECT_EQ(got, "y");
        EXPECT_EQ(r.s->s3.warn_alert, 0x70);
    }
    {
        Reader r;
        r.feed(warn + warn + warn + warn + warn);
        std::string got;
        EXPECT_EQ(read_app(r, got, 4), -1);
        EXPECT_EQ(r.reason(), static_cast<uint32_t>(SSL_R_TOO_MANY_WARN_ALERTS));
    }
}

TEST(RecordReadBytes, Alerts) {
    struct Case {
        std::string body;
        int ret;
        uint32_t reason;  // 0: none recorded
        bool received_shutdown;
    };
    // A peer's fatal alert returns 0 with its number added to the offset, so 0x28 gives offset +
    // 40, and it marks the connection as shut down. Malformed alerts return -1 without that mark,
    // and so does no_renegotiation although its level is warning. An alert body must be exactly
    // two bytes: one and three both fail.
    const Case cases[] = {
        {std::string("\x01\x00", 2), 0, 0, true},                                     // close_notify
        {std::string("\x02\x28", 2), 0, SSL_AD_REASON_OFFSET + 40, true},             // fatal handshake_failure
        {std::string("\x01\x64", 2), -1, SSL_R_NO_RENEGOTIATION, false},              // no_renegotiation
        {std::string("\x03\x28", 2), -1, SSL_R_UNKNOWN_ALERT_TYPE, false},            // no such level
        {std::string("\x02", 1), -1, SSL_R_INVALID_ALERT, false},
        {std::string("\x02\x28\x00", 3), -1, SSL_R_INVALID_ALERT, false},
    };
    for (const Case& c : cases) {
        Reader r;
        r.feed(record(21, 0x0303, c.body));
        std::string got;
        EXPECT_EQ(read_app(r, got, 4), c.ret);
        if (c.reason != 0) {
            EXPECT_EQ(r.reason(), c.reason);
        }
        EXPECT_EQ((r.s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0, c.received_shutdown);
    }
}

// A TLS 1.3 server that switched to the client's handshake keys may still
// get the client's alert in the clear (the client sends it before its own
// switch, RFC 8446 A.1): it is taken only in that state, and nothing else
// travels in the clear.
TEST(RecordReadBytes, Tls13PlaintextAlertOnlyWhileAllowed) {
    struct Case {
        int type;
        int enc_read_state;
        uint32_t reason;
    };
    const Case cases[] = {
        {21, ENC_READ_ALLOW_PLAIN_ALERTS, SSL_AD_REASON_OFFSET + 42},  // the peer's bad_certificate
        {21, ENC_READ_VALID, SSL_R_BAD_RECORD_TYPE},
        {22, ENC_READ_ALLOW_PLAIN_ALERTS, SSL_R_BAD_RECORD_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " state " << c.enc_read_state);
        Reader r(tls13_method(), true);
        // The context gets no cipher here, so the rows differ just in record type and
        // enc_read_state. The first two send the same alert bytes, and the state alone decides
        // whether they are taken.
        r.s->enc_read_ctx = EVP_CIPHER_CTX_alloc();
        r.s->statem.enc_read_state = c.enc_read_state;
        r.feed(record(c.type, 0x0303, std::string("\x02\x2a", 2)));
        std::string got;
        // Allows both 0 and -1, because a fatal alert from the peer and a refused record return
        // different values in the Alerts test. The reason tells them apart.
        EXPECT_LE(read_app(r, got, 4), 0);
        EXPECT_EQ(r.reason(), c.reason);
    }
}

TEST(RecordReadBytes, UnexpectedRecords) {
    struct Case {
        std::string rec;
        uint32_t reason;
    };
    // The one-byte ChangeCipherSpec is well formed, and the TLS 1.3 reader accepts the same bytes.
    // Under TLS 1.2 outside a handshake it is fatal, as is a record of the unknown type 99.
    const Case cases[] = {
        {record(20, 0x0303, "\x01"), SSL_R_CCS_RECEIVED_EARLY},
        {record(99, 0x0303, "z"), SSL_R_UNEXPECTED_RECORD},
    };
    for (const Case& c : cases) {
        Reader r;
        r.feed(c.rec);
        std::string got;
        EXPECT_EQ(read_app(r, got, 4), -1);
        EXPECT_EQ(r.reason(), c.reason);
        EXPECT_TRUE(varl_statem_failed(r.s));
    }
}

TEST(RecordReadBytes, HandshakeBytesAcrossRecords) {
    Reader r;
    // The handshake message 01 00 00 02 "ab" is split in the middle of its 4-byte header.
    r.feed(record(22, 0x0303, std::string("\x01\x00", 2)) + record(22, 0x0303, std::string("\x00\x02", 2) + "ab"));
    unsigned char b[8];
    size_t n = 0;
    int rt = 0;
    // Eight bytes are requested, but each call returns at most one record's worth: 2 bytes, then
    // 4. Joining the pieces into a message is left to the caller, and rt reports the type that was
    // read.
    ASSERT_EQ(ssl3_read_bytes(r.s, 22, &rt, b, 8, 0, &n), 1);
    EXPECT_EQ(rt, 22);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n), std::string("\x01\x00", 2));
    ASSERT_EQ(ssl3_read_bytes(r.s, 22, &rt, b, 8, 0, &n), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n), std::string("\x00\x02", 2) + "ab");
}

}  // namespace
