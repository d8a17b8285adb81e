// ServerHello and HelloRetryRequest processing: what a good answer sets,
// and the alert and reason of each fault.
#include "internal/mem.h"
#include "ssl_client/client_fixture.h"

namespace {

using namespace tamzel_test;

// The HelloRetryRequest random (RFC 8446 4.1.3).
const std::string kHrrRandom = bytes({0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                      0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                      0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C});

// A null exts leaves the extension block out, while a pointer to an empty string writes a block of
// length zero. With a 32-byte random, an empty session id and no block, the body has 2 + 32 + 1 +
// 2 + 1 = 38 bytes. The random carries no length of its own, so one of another size shifts the
// fields after it.
std::string server_hello(unsigned version, const std::string& random, const std::string& sid, unsigned suite,
                         int compression, const std::string* exts) {
    std::string b = u16(version) + random + vec1(sid) + u16(suite) + static_cast<char>(compression);
    if (exts != nullptr) b += vec2(*exts);
    return b;
}

// The last record the connection wrote must be an alert: its description.
int sent_alert(const Client& c) {
    // An unencrypted alert record is a five-byte header, a level and a description, so its type
    // byte stands seven from the end. The record 21, 3, 3, 0, 2, 2, 47 gives 47. Shorter output,
    // or another byte at that place, gives -1, which matches no expected alert.
    const std::string out = c.drain();
    if (out.size() < 7 || static_cast<unsigned char>(out[out.size() - 7]) != 21) return -1;
    return static_cast<unsigned char>(out.back());
}

// Leaves a TLS 1.2 client waiting for its answer. The ClientHello is made first because the answer
// is judged against what was offered. Output and error queue are emptied after it, so what a test
// then finds in them comes from the answer.
struct Tls12 : Client {
    Tls12() : Client(tls12_method()) {
        s->options &= ~uint64_t{0x4};  // a server must prove secure renegotiation
        EXPECT_FALSE(hello().empty());
        drain();
        ERR_empty_queue();
    }
    int answer(const std::string& body) { return process(SSL3_MT_SERVER_HELLO, body, tls_process_server_hello); }
};

// Thirty-two equal bytes cannot be taken for the HelloRetryRequest value.
const std::string kRandom(32, 'R');
// A first handshake has no earlier Finished data to prove, so the right content is an empty
// vector, a single zero length byte.
const std::string kRenegotiationInfo = ext(0xFF01, vec1(""));

TEST(ServerHello, Tls12AnswerSetsSuiteSessionAndExtensions) {
    Tls12 c;
    const std::string exts = kRenegotiationInfo + ext(0x0017, "") + ext(0x0023, "");
    const std::string sid(32, 'S');
    ASSERT_EQ(c.answer(server_hello(0x0303, kRandom, sid, 0xC02F, 0, &exts)), PROCESS_CONTINUE_READING)
        << ERR_reason_text(ERR_peek_newest_code());
    // Stops the test on null, as the next line reads through the pointer.
    ASSERT_NE(c.s->s3.new_cipher, nullptr);
    EXPECT_EQ(c.s->s3.new_cipher->id, 0x0300C02Fu);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->s3.server_random), 32), kRandom);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->session->session_id), c.s->session->session_id_length),
              sid);
    // The server's id names a new session, not one the client asked to resume, so it is recorded
    // and the handshake stays a full one.
    EXPECT_EQ(c.s->hit, 0);
    EXPECT_EQ(c.s->s3.send_connection_binding, 1);
    EXPECT_NE(c.s->s3.flags & 0x200, 0u);  // extended master secret received
    EXPECT_NE(c.s->session->flags & SSL_SESS_FLAG_EXTMS, 0u);
    // The ticket itself comes in a later message. This flag lets the read transition accept it
    // after the client Finished.
    EXPECT_EQ(c.s->ext.ticket_expected, 1);
}

// The special value has a meaning for TLS 1.3 alone. Here it is stored as the server random and
// reading goes on, while the TLS 1.3 client further down stops reading to send a second
// ClientHello.
TEST(ServerHello, HelloRetryRandomWithoutTls13IsAPlainRandom) {
    Tls12 c;
    ASSERT_EQ(c.answer(server_hello(0x0303, kHrrRandom, "", 0xC02F, 0, &kRenegotiationInfo)),
              PROCESS_CONTINUE_READING);
    EXPECT_EQ(c.s->hello_retry_request, HRR_NONE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->s3.server_random), 32), kHrrRandom);
}

TEST(ServerHello, Tls12Faults) {
    const std::string rb = kRenegotiationInfo;
    // The ALPN body is well formed and renegotiation_info is present, so the missing offer is the
    // one fault left to find.
    const std::string unsolicited = rb + ext(0x0010, vec2(vec1("h2")));
    // This vector decodes correctly but holds a byte where none is expected, hence
    // illegal_parameter (47). The next one promises five bytes and has none, hence decode_error
    // (50).
    const std::string bad_reneg_len = ext(0xFF01, vec1("x"));
    const std::string bad_reneg_encoding = ext(0xFF01, bytes({5}));
    const std::string ok_exts = rb;
    struct Case {
        const char* what;
        std::string body;
        int alert;
        int reason;
    };
    // Each body is good up to its one fault, so an earlier check cannot hide the one meant. A
    // session id of 33 bytes still fits its length byte, so it parses and fails on the limit of 32
    // with 47, not 50. The block length promises nine bytes and two follow. The zero compression
    // byte is added as the character '\0', since a string literal of it would append nothing.
    const Case cases[] = {
        {"empty", "", 50, SSL_R_LENGTH_MISMATCH},
        {"short random", u16(0x0303) + std::string(31, 'R'), 50, SSL_R_LENGTH_MISMATCH},
        {"session id of 33", u16(0x0303) + kRandom + vec1(std::string(33, 'S')) + u16(0xC02F) + '\0', 47,
         SSL_R_SSL3_SESSION_ID_TOO_LONG},
        {"no compression", u16(0x0303) + kRandom + vec1("") + u16(0xC02F), 50, SSL_R_LENGTH_MISMATCH},
        {"block length", server_hello(0x0303, kRandom, "", 0xC02F, 0, nullptr) + u16(9) + "ab", 50, SSL_R_BAD_LENGTH},
        {"unknown suite", server_hello(0x0303, kRandom, "", 0xFEFE, 0, &ok_exts), 47, SSL_R_UNKNOWN_CIPHER_RETURNED},
        {"compression", server_hello(0x0303, kRandom, "", 0xC02F, 1, &ok_exts), 47, SSL_R_COMPRESSION_DISABLED},
        {"unsolicited ALPN", server_hello(0x0303, kRandom, "", 0xC02F, 0, &unsolicited), 110,
         SSL_R_UNSOLICITED_EXTENSION},
        {"renegotiation_info length", server_hello(0x0303, kRandom, "", 0xC02F, 0, &bad_reneg_len), 47,
         SSL_R_RENEGOTIATION_MISMATCH},
        {"renegotiation_info encoding", server_hello(0x0303, kRandom, "", 0xC02F, 0, &bad_reneg_encoding), 50,
         SSL_R_RENEGOTIATION_ENCODING_ERR},
        // RFC 5746 4.1: a server that does not prove secure renegotiation.
        {"no renegotiation_info", server_hello(0x0303, kRandom, "", 0xC02F, 0, nullptr), 40,
         SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED},
    };
    // A failed connection keeps its error state, so each case gets a new one. Its constructor also
    // empties the error queue, which keeps the reason of the previous case out.
    for (const Case& k : cases) {
        Tls12 c;
        EXPECT_EQ(c.answer(k.body), PROCESS_FAILED) << k.what;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << k.what;
        EXPECT_EQ(sent_alert(c), k.alert) << k.what;
    }
}

TEST(ServerHello, SuiteNotOfferedIsRefused) {
    Tls12 c;
    // The list is narrowed after the ClientHello was made, so the suite is compared with the list
    // the connection holds now. The suite is a known one, which is why the reason differs from
    // that for 0xFEFE above.
    ASSERT_EQ(SSL_set_cipher_list(c.s, "AES128-SHA"), 1);
    EXPECT_EQ(c.answer(server_hello(0x0303, kRandom, "", 0xC02F, 0, &kRenegotiationInfo)), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_WRONG_CIPHER_RETURNED));
    EXPECT_EQ(sent_alert(c), 47);
}

TEST(ServerHello, ResumptionNeedsTheSameSuite) {
    Tls12 c;
    const std::string sid(32, 'S');
    // Planting the id that the server will echo makes the answer look like a resumption. The
    // session's suite is then set to differ from the 0xC02F in the answer.
    std::memcpy(c.s->session->session_id, sid.data(), sid.size());
    c.s->session->session_id_length = sid.size();
    c.s->session->cipher = ssl3_cipher_by_id(0x0300C030);
    const std::string exts = kRenegotiationInfo;
    EXPECT_EQ(c.answer(server_hello(0x0303, kRandom, sid, 0xC02F, 0, &exts)), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_OLD_SESSION_CIPHER_NOT_RETURNED));
}

TEST(ServerHello, ResumptionInAnotherContextIsRefused) {
    Tls12 c;
    const std::string sid(32, 'S');
    std::memcpy(c.s->session->session_id, sid.data(), sid.size());
    c.s->session->session_id_length = sid.size();
    // Changing the context on the connection alone makes it differ from the one kept in the
    // session, though the ids match.
    c.s->sid_ctx_length = 1;
    c.s->sid_ctx[0] = 'x';
    EXPECT_EQ(c.answer(server_hello(0x0303, kRandom, sid, 0xC02F, 0, &kRenegotiationInfo)), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_ATTEMPT_TO_REUSE_SESSION_IN_DIFFERENT_CONTEXT));
}

TEST(ServerHello, MissedResumptionStartsANewSession) {
    Tls12 c;
    const std::string old(32, 'O');
    std::memcpy(c.s->session->session_id, old.data(), old.size());
    c.s->session->session_id_length = old.size();
    SSL_SESSION* before = c.s->session;
    // The extra reference also keeps the old object allocated. Without it a new session could get
    // the same address and the comparison below would mean nothing.
    before->references++;  // kept to compare
    // Another length as well as other bytes, so a stale length of 32 would show.
    const std::string sid(16, 'N');
    ASSERT_EQ(c.answer(server_hello(0x0303, kRandom, sid, 0xC02F, 0, &kRenegotiationInfo)), PROCESS_CONTINUE_READING);
    EXPECT_NE(c.s->session, before);
    EXPECT_EQ(c.s->hit, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->session->session_id), c.s->session->session_id_length),
              sid);
    EXPECT_EQ(c.s->session_ctx->stats[6], 1);  // one miss
    SSL_SESSION_release(before);
}

// ---- TLS 1.3 answers ----

// A client that sent a TLS 1.3 ClientHello with an X25519 share and a
// 32-byte session id, as far as the ServerHello processors look.
struct Tls13 : Client {
    // No ClientHello is written; the state it would leave is set by hand. The key, its group id,
    // the session id and the sent flags must agree with each other, because the answers are
    // checked against them.
    Tls13() : Client(TLS_any_version_method()) {
        EXPECT_EQ(ssl_set_hello_version(s), 0);
        EXPECT_EQ(ssl_set_client_disabled(s), 1);  // as the ClientHello writer does
        EXPECT_EQ(ssl_get_new_session(s, 0), 1);
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_create_for_name(ctx->libctx, "X25519", nullptr);
        EXPECT_EQ(EVP_PKEY_keygen_start(kctx), 1);
        EXPECT_EQ(EVP_PKEY_keygen(kctx, &s->s3.tmp_pkey), 1);
        EVP_PKEY_CTX_release(kctx);
        s->s3.group_id = 0x001D;
        // Must stay equal to the sid member below, which the tests echo.
        std::memset(s->tmp_session_id, 'T', 32);
        s->tmp_session_id_len = 32;
        // An extension in the answer that was not marked as sent would be refused as unsolicited.
        for (size_t idx : {17u, 19u, 18u}) s->ext.extflags[idx] = EXTFLAG_SENT;
        EXPECT_EQ(ssl3_init_finished_mac(s), 1);
        // The transcript needs a first message before the answer is added. It is only hashed, so
        // its text need not parse.
        const std::string ch = handshake(SSL3_MT_CLIENT_HELLO, "client hello");
        EXPECT_EQ(ssl3_finish_mac(s, reinterpret_cast<const unsigned char*>(ch.data()), ch.size()), 1);
        ERR_empty_queue();
    }
    int answer(const std::string& body) { return process(SSL3_MT_SERVER_HELLO, body, tls_process_server_hello); }
    const std::string sid = std::string(32, 'T');
};

// A HelloRetryRequest is a ServerHello with the fixed random. The block is always written here,
// even when empty.
std::string hrr(const std::string& sid, unsigned suite, const std::string& exts) {
    return server_hello(0x0303, kHrrRandom, sid, suite, 0, &exts);
}

TEST(HelloRetryRequest, NewGroupDropsTheShare) {
    Tls13 c;
    // In a HelloRetryRequest the key share holds just the group wanted, two bytes with no key.
    const std::string exts = ext(0x002B, u16(0x0304)) + ext(0x0033, u16(0x0017));
    ASSERT_EQ(c.answer(hrr(c.sid, 0x1301, exts)), PROCESS_DONE_READING) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(c.s->hello_retry_request, HRR_PENDING);
    EXPECT_EQ(c.s->s3.group_id, 0x0017);
    // The old key belongs to the refused group, so a new one has to be made for the second
    // ClientHello.
    EXPECT_EQ(c.s->s3.tmp_pkey, nullptr);
    ASSERT_NE(c.s->s3.new_cipher, nullptr);
    EXPECT_EQ(c.s->s3.new_cipher->id, 0x03001301u);
    // A second HelloRetryRequest is refused.
    EXPECT_EQ(c.answer(hrr(c.sid, 0x1301, exts)), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNEXPECTED_MESSAGE));
    EXPECT_EQ(sent_alert(c), 10);
}

TEST(HelloRetryRequest, CookieAloneIsAChange) {
    Tls13 c;
    // The cookie is kept without its two-byte length, six bytes in all.
    const std::string exts = ext(0x002B, u16(0x0304)) + ext(0x002C, vec2("cookie"));
    ASSERT_EQ(c.answer(hrr(c.sid, 0x1301, exts)), PROCESS_DONE_READING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->ext.tls13_cookie), c.s->ext.tls13_cookie_len), "cookie");
    EXPECT_NE(c.s->s3.tmp_pkey, nullptr);  // the same share goes again
}

TEST(HelloRetryRequest, Faults) {
    const std::string sv = ext(0x002B, u16(0x0304));
    struct Case {
        const char* what;
        std::string exts;
        bool echo;
        int alert;
        int reason;
    };
    // The valid supported_versions alone asks for nothing new, and a retry must change something.
    // Group 0x001D is the one the fixture already sent, so naming it is refused too. A body of
    // three bytes for the group fails as a length error.
    const Case cases[] = {
        {"nothing changes", sv, true, 47, SSL_R_NO_CHANGE_FOLLOWING_HRR},
        {"the group already sent", sv + ext(0x0033, u16(0x001D)), true, 47, SSL_R_BAD_KEY_SHARE},
        {"an unconfigured group", sv + ext(0x0033, u16(0x0999)), true, 47, SSL_R_BAD_KEY_SHARE},
        {"more after the group", sv + ext(0x0033, u16(0x0017) + "x"), true, 50, SSL_R_LENGTH_MISMATCH},
        {"no session id echo", sv + ext(0x0033, u16(0x0017)), false, 47, SSL_R_INVALID_SESSION_ID},
        {"supported_versions 0x0303", ext(0x002B, u16(0x0303)) + ext(0x0033, u16(0x0017)), true, 47,
         SSL_R_BAD_PROTOCOL_VERSION_NUMBER},
    };
    for (const Case& k : cases) {
        Tls13 c;
        EXPECT_EQ(c.answer(hrr(k.echo ? c.sid : "", 0x1301, k.exts)), PROCESS_FAILED) << k.what;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << k.what;
        EXPECT_EQ(sent_alert(c), k.alert) << k.what;
    }
    Tls13 c;
    // Built by hand because hrr() cannot leave the block out.
    EXPECT_EQ(c.answer(u16(0x0303) + kHrrRandom + vec1(c.sid) + u16(0x1301) + '\0'), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_LENGTH));  // no extension block
}

TEST(ServerHello, Tls13Faults) {
    struct Case {
        const char* what;
        std::string exts;
        bool echo;
        int compression;
        int alert;
        int reason;
    };
    const std::string sv = ext(0x002B, u16(0x0304));
    // Compression 1 gives another reason here than in the TLS 1.2 table, though the alert is the
    // same. The shares carry a group and a key, unlike those of a HelloRetryRequest.
    const Case cases[] = {
        {"supported_versions 0x0303", ext(0x002B, u16(0x0303)), true, 0, 47, SSL_R_BAD_PROTOCOL_VERSION_NUMBER},
        {"supported_versions length", ext(0x002B, u16(0x0304) + "x"), true, 0, 50, SSL_R_LENGTH_MISMATCH},
        {"no session id echo", sv, false, 0, 47, SSL_R_INVALID_SESSION_ID},
        {"compression", sv, true, 1, 47, SSL_R_INVALID_COMPRESSION_ALGORITHM},
        {"another group", sv + ext(0x0033, u16(0x0017) + vec2("k")), true, 0, 47, SSL_R_BAD_KEY_SHARE},
        {"empty share", sv + ext(0x0033, u16(0x001D) + vec2("")), true, 0, 50, SSL_R_LENGTH_MISMATCH},
        {"psk identity not offered", sv + ext(0x0029, u16(0)), true, 0, 47, SSL_R_BAD_PSK_IDENTITY},
    };
    for (const Case& k : cases) {
        Tls13 c;
        // Lets the pre-shared key answer pass the check for unsolicited extensions and reach the
        // identity check.
        c.s->ext.extflags[25] = EXTFLAG_SENT;
        EXPECT_EQ(c.answer(server_hello(0x0303, kRandom, k.echo ? c.sid : "", 0x1301, k.compression, &k.exts)),
                  PROCESS_FAILED)
            << k.what;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << k.what;
        EXPECT_EQ(sent_alert(c), k.alert) << k.what;
    }
}

}  // namespace
