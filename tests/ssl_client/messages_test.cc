// The client's other messages: NewSessionTicket, CertificateStatus,
// HelloRequest, HelloVerifyRequest, ServerHelloDone, CertificateRequest,
// Certificate, the PSK parts of ServerKeyExchange and ClientKeyExchange,
// NextProtocol and EndOfEarlyData.
#include "internal/dtls_impl.h"
#include "internal/mem.h"
#include "ssl_client/client_fixture.h"

namespace {

using namespace tamzel_test;

// A TLS 1.2 client with a new session but no suite and no certificate. Tests that depend on the
// suite set new_cipher themselves.
struct Tls12Client : Client {
    Tls12Client() : Client(tls12_method()) {
        EXPECT_EQ(ssl_get_new_session(s, 0), 1);
        s->version = TLS1_2_VERSION;
    }
};

// An alert record is 5 header bytes, the level and the description, 7 in all, so the last byte
// written is the description. Gives -1 when there is too little output for an alert.
int last_alert(const Client& c) {
    const std::string out = c.drain();
    return out.size() >= 7 ? static_cast<unsigned char>(out.back()) : -1;
}

// Returns level and description, the last two bytes, and hands the whole output to the caller. A
// total of 7 bytes then shows that just one alert was sent.
std::string alert_level_of_last(const Client& c, std::string* out) {
    *out = c.drain();
    return out->size() >= 2 ? out->substr(out->size() - 2) : std::string();
}

// ---- NewSessionTicket ----

TEST(NewSessionTicket, Tls12TicketBecomesTheSession) {
    Tls12Client c;
    // Without an id the ticket goes into this session; KnownSessionIsCopiedNotChanged covers a
    // session that has one.
    c.s->session->session_id_length = 0;
    // Lifetime 0x00001C20 is 7200 seconds, followed by the ticket behind a two-byte length.
    const std::string body = bytes({0, 0, 0x1C, 0x20}) + vec2("abc");
    ASSERT_EQ(c.process(4, body, tls_process_new_session_ticket), PROCESS_CONTINUE_READING);
    // Read after processing, because a ticket can replace the connection's session object.
    SSL_SESSION* ss = c.s->session;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ss->ticket), ss->ticket_len), "abc");
    EXPECT_EQ(ss->ticket_lifetime_hint, 7200u);
    // A TLS 1.2 ticket message has no such field, so the value must be zero.
    EXPECT_EQ(ss->ticket_age_add, 0u);
    // The id is the SHA-256 of the ticket (FIPS 180-2 B.1 for "abc").
    EXPECT_EQ(hex_of(std::string(reinterpret_cast<const char*>(ss->session_id), ss->session_id_length)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(NewSessionTicket, EmptyTls12TicketChangesNothing) {
    Tls12Client c;
    SSL_SESSION* before = c.s->session;
    // A server may send an empty ticket when it has none to give (RFC 5077 3.3). That is no error,
    // and the session must stay the same object.
    ASSERT_EQ(c.process(4, bytes({0, 0, 0, 1}) + u16(0), tls_process_new_session_ticket), PROCESS_CONTINUE_READING);
    EXPECT_EQ(c.s->session, before);
    EXPECT_EQ(before->ticket, nullptr);
}

TEST(NewSessionTicket, KnownSessionIsCopiedNotChanged) {
    Tls12Client c;
    c.s->session->session_id_length = 8;
    SSL_SESSION* before = c.s->session;
    // The extra reference keeps the old session alive after the connection has swapped it out. It
    // can then still be read, and its address cannot be reused by the new one. The release at the
    // end gives the reference back.
    before->references++;
    ASSERT_EQ(c.process(4, bytes({0, 0, 0, 1}) + vec2("t"), tls_process_new_session_ticket), PROCESS_CONTINUE_READING);
    EXPECT_NE(c.s->session, before);
    EXPECT_EQ(before->ticket, nullptr);
    SSL_SESSION_release(before);
}

TEST(NewSessionTicket, Faults) {
    struct Case {
        const SSL_PROTOCOL_TABLE* (*method)();
        std::string body;
        int reason;
    };
    // Four bytes of lifetime. The TLS 1.3 bodies use them twice, the second time as the age_add
    // field.
    const std::string life = bytes({0, 0, 0, 1});
    // The first ticket claims 4 bytes and has 3. The third body ends inside the lifetime. The last
    // one is framed correctly, but its early_data extension holds 3 bytes where a four-byte limit
    // is needed.
    const Case cases[] = {
        {tls12_method, life + u16(4) + "abc", SSL_R_LENGTH_MISMATCH},       // short ticket
        {tls12_method, life + vec2("abc") + "x", SSL_R_LENGTH_MISMATCH},     // bytes after it
        {tls12_method, bytes({0, 0}), SSL_R_LENGTH_MISMATCH},
        {tls13_method, life + life + vec1("n") + u16(0) + u16(0), SSL_R_LENGTH_MISMATCH},  // empty in TLS 1.3
        {tls13_method, life + life + vec1("n") + vec2("tk"), SSL_R_LENGTH_MISMATCH},     // no extension block
        {tls13_method, life + life + vec1("n") + vec2("tk") + vec2(ext(0x002A, "xyz")), SSL_R_INVALID_MAX_EARLY_DATA},
    };
    for (const Case& k : cases) {
        Client c(k.method());
        ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
        EXPECT_EQ(c.process(4, k.body, tls_process_new_session_ticket), PROCESS_FAILED) << hex_of(k.body);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << hex_of(k.body);
        // 50 is decode_error, sent in all of these cases.
        EXPECT_EQ(last_alert(c), 50);
    }
}

TEST(NewSessionTicket, Tls13KeepsTheEarlyDataLimit) {
    Client c(tls13_method());
    ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
    // The suite's hash sets the length of the resumption secret, so the connection and the session
    // both need a suite before the ticket is processed.
    c.s->s3.new_cipher = ssl3_cipher_by_id(0x03001301);
    c.s->session->cipher = c.s->s3.new_cipher;
    // Lifetime 9, age_add 01 02 03 04, a one-byte nonce, the ticket, and an early_data extension
    // allowing 0x4000 (16384) bytes.
    const std::string body = bytes({0, 0, 0, 9, 1, 2, 3, 4}) + vec1("n") + vec2("tk") +
                             vec2(ext(0x002A, bytes({0, 0, 0x40, 0})));
    ASSERT_EQ(c.process(4, body, tls_process_new_session_ticket), PROCESS_DONE_READING)
        << ERR_reason_text(ERR_peek_newest_code());
    SSL_SESSION* ss = c.s->session;
    EXPECT_EQ(ss->ext.max_early_data, 0x4000u);
    EXPECT_EQ(ss->ticket_age_add, 0x01020304u);
    EXPECT_EQ(ss->session_id_length, 32u);
    EXPECT_EQ(ss->master_key_length, 32u);  // SHA-256 suite
}

// ---- CertificateStatus, HelloRequest, HelloVerifyRequest, ServerHelloDone ----

TEST(CertificateStatus, Body) {
    struct Case {
        std::string body;
        int reason;  // 0: accepted
    };
    // Type 1 is OCSP, and the three-byte length must match the rest exactly: 4 runs past the end
    // and 2 leaves a byte over. An empty body has no type byte and is reported as an unsupported
    // type.
    const Case cases[] = {
        {bytes({1}) + u24(3) + "ocs", 0},
        {bytes({2}) + u24(3) + "ocs", SSL_R_UNSUPPORTED_STATUS_TYPE},
        {bytes({1}) + u24(4) + "ocs", SSL_R_LENGTH_MISMATCH},
        {bytes({1}) + u24(2) + "ocs", SSL_R_LENGTH_MISMATCH},
        {"", SSL_R_UNSUPPORTED_STATUS_TYPE},
    };
    for (const Case& k : cases) {
        Tls12Client c;
        const int r = c.process(22, k.body, tls_process_cert_status_message);
        if (k.reason == 0) {
            EXPECT_EQ(r, PROCESS_CONTINUE_READING);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->ext.ocsp_resp), c.s->ext.ocsp_resp_len), "ocs");
        } else {
            EXPECT_EQ(r, PROCESS_FAILED);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
            EXPECT_EQ(last_alert(c), 50);
        }
    }
}

TEST(HelloRequest, StartsARenegotiationOrDeclinesIt) {
    Tls12Client c;
    // A HelloRequest has no body, so a single byte is already a length error.
    EXPECT_EQ(c.process(0, "x", tls_process_hello_req), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));

    Tls12Client d;
    d.s->options |= 0x40000000;  // no renegotiation
    EXPECT_EQ(d.process(0, "", tls_process_hello_req), PROCESS_DONE_READING);
    std::string out;
    EXPECT_EQ(alert_level_of_last(d, &out), bytes({1, 100}));  // one warning no_renegotiation
    // Five header bytes and two alert bytes: a single record, with no second alert after the
    // warning.
    EXPECT_EQ(out.size(), 7u);
    EXPECT_FALSE(varl_statem_failed(d.s));
    // Declining must leave no trace of a renegotiation, or the next hello would be written as one.
    EXPECT_EQ(d.s->renegotiate, 0);
}

TEST(HelloVerifyRequest, CookieIsKeptForTheNextHello) {
    Client c(dtls12_method());
    // The DTLS 1.0 version number is accepted although the client speaks DTLS 1.2, and bytes after
    // the cookie do not make the message fail.
    ASSERT_EQ(c.process(3, u16(0xFEFF) + vec1("cookie") + "ignored", dtls_process_hello_verify), PROCESS_DONE_READING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->d1->cookie), c.s->d1->cookie_len), "cookie");
    Client d(dtls12_method());
    // The length byte says 7 but 5 bytes follow.
    EXPECT_EQ(d.process(3, u16(0xFEFF) + bytes({7}) + "short", dtls_process_hello_verify), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
}

TEST(ServerHelloDone, MustBeEmpty) {
    Tls12Client c;
    c.s->s3.new_cipher = ssl3_cipher_by_id(0x030000A8);  // PSK: no certificate to check
    EXPECT_EQ(c.process(14, "", tls_process_server_done), PROCESS_DONE_READING);
    Tls12Client d;
    d.s->s3.new_cipher = ssl3_cipher_by_id(0x030000A8);
    EXPECT_EQ(d.process(14, "x", tls_process_server_done), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
    EXPECT_EQ(last_alert(d), 50);
}

TEST(ServerHelloDone, CertificateSuiteWithoutCertificateFails) {
    Tls12Client c;
    // 0xC02F authenticates the server by certificate, and this session holds none. The end of the
    // server's messages is where that must be noticed, with handshake_failure (40).
    c.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    EXPECT_EQ(c.process(14, "", tls_process_server_done), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_MISSING_SIGNING_CERT));
    EXPECT_EQ(last_alert(c), 40);
}

// ---- CertificateRequest ----

TEST(CertificateRequest, Tls12Request) {
    Tls12Client c;
    // Certificate types 1 (RSA) and 64 (ECDSA), two signature schemes, and an empty list of
    // authorities, each list with its own length in front.
    const std::string body = vec1(bytes({1, 64})) + vec2(u16(0x0403) + u16(0x0804)) + vec2("");
    ASSERT_EQ(c.process(13, body, tls_process_certificate_request), PROCESS_NEEDS_POST_PROCESS);
    EXPECT_EQ(c.s->s3.cert_request, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->s3.ctype), c.s->s3.ctype_len), bytes({1, 64}));
    // The length counts schemes, not bytes: four bytes on the wire make two entries, kept in the
    // server's order.
    ASSERT_EQ(c.s->s3.peer_sigalgslen, 2u);
    EXPECT_EQ(c.s->s3.peer_sigalgs[1], 0x0804);
    // No certificate can be chosen: an empty Certificate follows.
    c.s->statem.step = TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST;
    c.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    ASSERT_EQ(ssl3_init_finished_mac(c.s), 1);
    ASSERT_EQ(ssl3_finish_mac(c.s, reinterpret_cast<const unsigned char*>("hs"), 2), 1);
    EXPECT_EQ(tls_prepare_client_certificate(c.s, WORK_PENDING_1), WORK_CONTINUE);
    // The request moves from 1 (asked) to 2 (answer with no certificate), the value that
    // EmptyAnswerIsAnEmptyList starts from.
    EXPECT_EQ(c.s->s3.cert_request, 2);

    Tls12Client d;
    EXPECT_EQ(d.process(13, body + "x", tls_process_certificate_request), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
    Tls12Client e;
    // The scheme list claims 4 bytes and has 2.
    EXPECT_EQ(e.process(13, vec1(bytes({1})) + u16(4) + "ab", tls_process_certificate_request), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
}

TEST(CertificateRequest, Tls13RequestKeepsItsContext) {
    Client c(tls13_method());
    ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
    // In TLS 1.3 the context comes first and the schemes arrive in a signature_algorithms
    // extension (0x000D), here with 0x0807 alone.
    const std::string body = vec1("ctx") + vec2(ext(0x000D, vec2(u16(0x0807))));
    ASSERT_EQ(c.process(13, body, tls_process_certificate_request), PROCESS_CONTINUE_READING)
        << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(c.s->s3.cert_request, 1);
    // The context has to be kept because the client's Certificate message must repeat it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.s->pha_context), c.s->pha_context_len), "ctx");
    // After close_notify went out the request is ignored.
    Client d(tls13_method());
    d.s->shutdown = SSL_SENT_SHUTDOWN;
    // The body would not parse, so a result without failure shows that it is not read at all.
    EXPECT_EQ(d.process(13, "garbage", tls_process_certificate_request), PROCESS_DONE_READING);
    EXPECT_EQ(d.s->s3.cert_request, 0);
}

TEST(ClientCertificate, EmptyAnswerIsAnEmptyList) {
    Tls12Client c;
    c.s->s3.cert_request = 2;
    int ok = 0;
    // Three zero bytes are the whole message: a list length of 0 and no entries.
    EXPECT_EQ(c.build(tls_construct_client_certificate, &ok), u24(0));
    EXPECT_EQ(ok, 1);
}

// ---- server Certificate ----

TEST(ServerCertificate, Faults) {
    struct Case {
        std::string body;
        int alert;
        int reason;
    };
    // An empty list, a list longer than the body, an entry longer than the list, and an entry
    // whose lengths fit but whose content, an empty SEQUENCE, is no certificate. The first three
    // are decode errors (50), the last bad_certificate (42).
    const Case cases[] = {
        {u24(0), 50, SSL_R_LENGTH_MISMATCH},
        {u24(5) + "abcd", 50, SSL_R_LENGTH_MISMATCH},
        {u24(4) + u24(2) + "x", 50, SSL_R_CERT_LENGTH_MISMATCH},
        {u24(5) + u24(2) + bytes({0x30, 0x00}), 42, ERR_R_ASN1_LIB},
    };
    for (const Case& k : cases) {
        Tls12Client c;
        EXPECT_EQ(c.process(11, k.body, tls_process_server_certificate), PROCESS_FAILED) << hex_of(k.body);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << hex_of(k.body);
        EXPECT_EQ(last_alert(c), k.alert);
        // A refused message must not leave a partial chain in the session.
        EXPECT_EQ(c.s->session->peer_chain, nullptr);
    }
    // TLS 1.3: a request context must be empty.
    Client c(tls13_method());
    ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
    // The context is one byte long. During the handshake a server's Certificate answers no
    // request, so the field has to have length 0.
    EXPECT_EQ(c.process(11, vec1("x") + u24(0), tls_process_server_certificate), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
}

// ---- PSK ----

const SSL_CIPHER* psk_suite() { return ssl3_cipher_by_id(0x030000A8); }  // TLS_PSK_WITH_AES_128_GCM_SHA256

TEST(ServerKeyExchange, PskIdentityHint) {
    struct Case {
        std::string body;
        int reason;  // 0: accepted
        int alert;
    };
    // A hint may have up to 256 bytes. 257 is correctly framed but too long and gets
    // handshake_failure (40), while framing errors get decode_error (50).
    const Case cases[] = {
        {vec2(std::string(256, 'h')), 0, 0},
        {vec2(""), 0, 0},
        {vec2(std::string(257, 'h')), SSL_R_DATA_LENGTH_TOO_LONG, 40},
        {vec2("hint") + "x", SSL_R_EXTRA_DATA_IN_MESSAGE, 50},
        {u16(5) + "hint", SSL_R_LENGTH_MISMATCH, 50},
    };
    for (const Case& k : cases) {
        Tls12Client c;
        c.s->s3.new_cipher = psk_suite();
        const int r = c.process(12, k.body, tls_process_key_exchange);
        if (k.reason == 0) {
            EXPECT_EQ(r, PROCESS_CONTINUE_READING);
            // Takes off the two-byte length to get the size of the hint.
            const size_t n = k.body.size() - 2;
            if (n == 0) {
                // An empty hint is stored as null, not as an empty string, so both no hint and an
                // empty one look the same to a reader of the session.
                EXPECT_EQ(c.s->session->psk_identity_hint, nullptr);
            } else {
                ASSERT_NE(c.s->session->psk_identity_hint, nullptr);
                EXPECT_EQ(std::string(c.s->session->psk_identity_hint), k.body.substr(2));
            }
        } else {
            EXPECT_EQ(r, PROCESS_FAILED);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
            EXPECT_EQ(last_alert(c), k.alert);
        }
    }
}

// Answers with what the test's argument (the connection's app data) says.
struct PskAnswer {
    // How many bytes of 'i' the callback writes as the identity.
    size_t identity_len;
    // What the callback returns: the key length it claims, where 0 means no key was found.
    unsigned int result;
};

unsigned int psk_cb(SSL* s, const char*, char* identity, unsigned int max_identity, unsigned char* psk,
                    unsigned int max_psk) {
    // The test puts a pointer to its PskAnswer in msg_callback_arg before building; without it
    // this would dereference null.
    const PskAnswer& a = *static_cast<PskAnswer*>(s->msg_callback_arg);
    EXPECT_EQ(max_identity, 256u);
    EXPECT_EQ(max_psk, 512u);
    // Writes no terminating zero. The identity ends after these bytes only if the caller's buffer
    // is zero beyond them.
    std::memset(identity, 'i', a.identity_len);
    // For 513 nothing is written, which would overrun the buffer, but the length is still returned
    // so that the caller's own bound is tested.
    if (a.result <= max_psk) std::memset(psk, 0x5A, a.result);
    return a.result;
}

TEST(ClientKeyExchange, PskIdentity) {
    struct Case {
        size_t identity_len;
        unsigned int result;
        int reason;  // 0: written
        int alert;
    };
    // Both limits are hit exactly, a 256-byte identity and a 512-byte key. One byte more of key is
    // an internal error, as the callback broke its contract.
    const Case cases[] = {
        {256, 16, 0, 0},
        {4, 512, 0, 0},
        {4, 513, ERR_R_INTERNAL_ERROR, 40},
        {4, 0, SSL_R_PSK_IDENTITY_NOT_FOUND, 40},
    };
    for (const Case& k : cases) {
        Tls12Client c;
        c.s->s3.new_cipher = psk_suite();
        PskAnswer answer{k.identity_len, k.result};
        c.s->msg_callback_arg = &answer;
        c.s->psk_client_callback = reinterpret_cast<void*>(psk_cb);
        int r = 0;
        const std::string out = c.build(tls_construct_client_key_exchange, &r);
        // answer is destroyed before c, so the pointer is cleared here and the connection is not
        // torn down with a dangling one.
        c.s->msg_callback_arg = nullptr;
        if (k.reason == 0) {
            ASSERT_EQ(r, 1);
            // In a plain PSK suite the message is just the identity behind a two-byte length; the
            // key itself never goes on the wire.
            EXPECT_EQ(out, vec2(std::string(k.identity_len, 'i')));
            EXPECT_EQ(c.s->s3.psklen, k.result);
            EXPECT_EQ(std::string(c.s->session->psk_identity), std::string(k.identity_len, 'i'));
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
            EXPECT_EQ(last_alert(c), k.alert);
            // A failed exchange must not keep a key.
            EXPECT_EQ(c.s->s3.psk, nullptr);
        }
    }
    // With no callback set there is nobody to ask for a key, and the build fails with its own
    // reason.
    Tls12Client c;
    c.s->s3.new_cipher = psk_suite();
    int ok = 1;
    c.build(tls_construct_client_key_exchange, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_PSK_NO_CLIENT_CB));
}

// ---- NextProtocol, EndOfEarlyData ----

TEST(NextProtocol, PaddedToA32ByteMultiple) {
    for (size_t len : {1u, 29u, 30u, 62u}) {
        Tls12Client c;
        c.s->ext.npn = static_cast<unsigned char*>(VARL_memdup(std::string(len, 'p').data(), len));
        c.s->ext.npn_len = len;
        int ok = 0;
        const std::string out = c.build(tls_construct_next_proto, &ok);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(out.size() % 32, 0u) << len;
        // The two length bytes count towards the multiple. 29 gives 32 - 31 = 1 byte of padding
        // and 32 in all; 30 gives 32 - 0 = 32 bytes and 64 in all. The padding is thus between 1
        // and 32 bytes, never empty.
        const size_t pad = 32 - (len + 2) % 32;
        EXPECT_EQ(out, vec1(std::string(len, 'p')) + vec1(std::string(pad, '\0'))) << len;
    }
}

TEST(EndOfEarlyData, OnlyAfterEarlyDataWasWritten) {
    struct Case {
        int state;
        int ok;
    };
    for (const Case k : {Case{EARLY_WRITE_RETRY, 1}, Case{EARLY_FINISHED_WRITING, 1}, Case{EARLY_WRITING, 0}}) {
        Client c(tls13_method());
        c.s->early_data_state = k.state;
        WPACKET pkt;
        // The packet is passed uninitialised. The message has no body, so the builder has nothing
        // to write into it.
        EXPECT_EQ(tls_construct_end_of_early_data(c.s, &pkt), k.ok) << k.state;
        // Success ends in EARLY_FINISHED_WRITING from either starting state; a refusal leaves the
        // state as it was.
        EXPECT_EQ(c.s->early_data_state, k.ok ? EARLY_FINISHED_WRITING : EARLY_WRITING);
    }
}

}  // namespace

namespace {

using namespace tamzel_test;

// A HelloRequest after the handshake reaches the client's state machine
// through the record layer; declined, it leaves the connection usable.
TEST(HelloRequest, AfterTheHandshakeThroughTheRecordLayer) {
    Client c(tls12_method());
    SSL_become_client(c.s);
    ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
    c.s->version = TLS1_2_VERSION;
    // Puts the state machine where a finished handshake leaves it, so SSL_read treats the
    // connection as open and does not start a handshake first.
    c.s->statem.flow = FLOW_FINISHED;
    c.s->statem.step = TLS_STEP_OK;
    c.s->statem.in_init = 0;
    c.s->s3.finish_md_len = c.s->s3.peer_finish_md_len = 12;
    c.s->options |= 0x40000000;  // no renegotiation
    // With auto-retry off, SSL_read gives control back after handling a record that carries no
    // application data.
    c.s->mode &= ~SSL_MODE_AUTO_RETRY;
    ASSERT_EQ(ssl3_init_finished_mac(c.s), 1);  // the finished handshake's transcript
    c.feed(record(22, 0x0303, handshake(SSL3_MT_HELLO_REQUEST, "")));
    char buf[8];
    EXPECT_EQ(SSL_read(c.s, buf, sizeof buf), -1);
    // The -1 must mean that more input is needed, not that the connection broke.
    EXPECT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_WANT_READ) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_FALSE(varl_statem_failed(c.s));
    // Comparing the whole output shows that the warning is the only record sent. It is readable as
    // it stands because no keys were installed.
    EXPECT_EQ(c.drain(), record(21, 0x0303, bytes({1, 100})));
    EXPECT_EQ(c.s->statem.step, TLS_STEP_OK);
}


// Accepted, the request starts a renegotiation: a ClientHello proving the
// previous client Finished (RFC 5746 3.5) and without the signalling suite.
TEST(HelloRequest, AcceptedStartsARenegotiation) {
    Client c(tls12_method());
    SSL_become_client(c.s);
    ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
    c.s->version = TLS1_2_VERSION;
    c.s->client_version = TLS1_2_VERSION;
    c.s->statem.flow = FLOW_FINISHED;
    c.s->statem.step = TLS_STEP_OK;
    c.s->statem.in_init = 0;
    // Client and server get the same 12 bytes. The hello must carry them once; sending both
    // values, as a server does, would give 24 bytes.
    const std::string fin(12, 'F');
    std::memcpy(ssl_tls12_state(c.s)->previous_client_finished, fin.data(), 12);
    std::memcpy(ssl_tls12_state(c.s)->previous_server_finished, fin.data(), 12);
    c.s->s3.previous_client_finished_len = c.s->s3.previous_server_finished_len = 12;
    c.s->s3.finish_md_len = c.s->s3.peer_finish_md_len = 12;
    c.s->mode &= ~SSL_MODE_AUTO_RETRY;
    ASSERT_EQ(ssl3_init_finished_mac(c.s), 1);
    c.feed(record(22, 0x0303, handshake(SSL3_MT_HELLO_REQUEST, "")));
    char buf[8];
    EXPECT_EQ(SSL_read(c.s, buf, sizeof buf), -1);
    EXPECT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_WANT_READ) << ERR_reason_text(ERR_peek_newest_code());
    // The hello has been written and the client now waits for the server's answer, which is why
    // the read above wanted more input.
    EXPECT_EQ(c.s->statem.step, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);
    const std::string out = c.drain();
    ASSERT_GT(out.size(), 9u);
    ASSERT_EQ(out[0], 22);
    ASSERT_EQ(out[5], SSL3_MT_CLIENT_HELLO);
    // Drops the 5-byte record header and the 4-byte handshake header, since parse_hello takes the
    // body alone.
    const Hello h = parse_hello(out.substr(9));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.exts.at(0xFF01), vec1(fin));
    EXPECT_FALSE(has_suite(h.suites, 0x00FF));
}

}  // namespace

namespace {

// The first ClientHello travels in a TLS 1.0 record whatever the client
// offers (RFC 8446 5.1, appendix D); a TLS 1.0-only client's too.
TEST(ClientRecords, FirstClientHelloGoesInATls10Record) {
    // Covers a client that allows several versions, one fixed to TLS 1.2 and one fixed to TLS 1.0.
    for (const SSL_PROTOCOL_TABLE* m : {TLS_any_version_method(), tls12_method(), tls10_method()}) {
        Client c(m);
        SSL_become_client(c.s);
        EXPECT_EQ(SSL_do_handshake(c.s), -1);  // waits for the ServerHello
        const std::string out = c.drain();
        ASSERT_GE(out.size(), 5u);
        // Type 22 (handshake), then record version 3.1, which is TLS 1.0. This is the record
        // header's version, separate from the one inside the hello.
        EXPECT_EQ(out.substr(0, 3), bytes({22, 3, 1}));
    }
}

}  // namespace
