// The client's role hooks: next step on writing and on reading, the
// constructor and processor chosen, and the size limits.
#include "ssl_client/client_fixture.h"

namespace {

using namespace tamzel_test;

// The tests call these hooks directly, so a transition is checked without a message being read or
// written.
const TLS_ROLE_HOOKS& hooks() { return *varl_statem_client_hooks(); }

// The defaults describe a plain full handshake, and a case names just what differs. The designated
// initializers must follow the order of these fields, so moving a field breaks the tables.
struct State {
    // Both 1 and 2 lead to a Certificate message, but after 2 no CertificateVerify follows.
    int cert_request = 0;
    int hit = 0;
    int hrr = HRR_NONE;
    int early = EARLY_NONE;
    uint64_t options = 0;
    int npn = 0;
    int key_update = KEY_UPDATE_NONE;
};

void apply(SSL* s, const State& u) {
    s->s3.cert_request = u.cert_request;
    s->hit = u.hit;
    s->hello_retry_request = u.hrr;
    s->early_data_state = u.early;
    // The bit is cleared first, since a new connection may have it set; the other options stay as
    // they were. A case without options therefore runs with middlebox compatibility off.
    s->options = (s->options & ~SSL_OP_ENABLE_MIDDLEBOX_COMPAT) | u.options;
    s->s3.npn_seen = u.npn;
    s->key_update = u.key_update;
}

constexpr uint64_t kCompat = SSL_OP_ENABLE_MIDDLEBOX_COMPAT;

struct WriteCase {
    int step;
    State u;
    int result;
    // Equal to step where the hook must leave the state alone.
    int next;
};

// N comes from the array, so a row can be added without a count to keep in step.
template <size_t N>
void check_writes(const SSL_PROTOCOL_TABLE* (*method)(), const WriteCase (&cases)[N]) {
    for (const WriteCase& k : cases) {
        // The hook moves the state, so each row needs a connection of its own.
        Client c(method());
        apply(c.s, k.u);
        // Placed directly, without the steps that normally lead there; the hook sees this step and
        // the fields from apply.
        c.s->statem.step = k.step;
        EXPECT_EQ(hooks().write_transition(c.s), k.result) << k.step;
        EXPECT_EQ(c.s->statem.step, k.next) << k.step;
    }
}

TEST(ClientTransitions, WriteBelowTls13) {
    // TRANSITION_FINISHED means there is nothing more to write for now, as after a ClientHello.
    // Writing from the ServerHello step is the HelloRetryRequest path, which returns to a
    // ClientHello, by way of a ChangeCipherSpec in compatibility mode. Resumption turns the end
    // around: with hit set, the server Finished leads to the client's ChangeCipherSpec, and the
    // client Finished then ends the handshake. A step with no write rule fails and stays where it
    // is.
    const WriteCase cases[] = {
        {TLS_STEP_BEFORE, {}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO},
        {TLS_STEP_OK, {}, TRANSITION_FINISHED, TLS_STEP_OK},
        {TLS_STEP_CLIENT_WRITE_CLIENT_HELLO, {}, TRANSITION_FINISHED, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO},
        {TLS_STEP_CLIENT_WRITE_CLIENT_HELLO, {.early = EARLY_CONNECTING}, TRANSITION_CONTINUE, TLS_STEP_EARLY_DATA},
        {TLS_STEP_CLIENT_WRITE_CLIENT_HELLO,
         {.early = EARLY_CONNECTING, .options = kCompat},
         TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC},
        {TLS_STEP_CLIENT_READ_SERVER_HELLO, {}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO},
        {TLS_STEP_CLIENT_READ_SERVER_HELLO, {.options = kCompat}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC},
        // Early data written completely: no second ChangeCipherSpec.
        {TLS_STEP_CLIENT_READ_SERVER_HELLO,
         {.early = EARLY_FINISHED_WRITING, .options = kCompat},
         TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CLIENT_HELLO},
        {TLS_STEP_CLIENT_READ_SERVER_DONE, {}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE},
        {TLS_STEP_CLIENT_READ_SERVER_DONE, {.cert_request = 2}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CERTIFICATE},
        {TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE, {.cert_request = 1}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY},
        {TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE, {.cert_request = 2}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC},
        {TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC, {}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_FINISHED},
        {TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC, {.npn = 1}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_NEXT_PROTO},
        {TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC, {.hrr = HRR_PENDING}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CLIENT_HELLO},
        {TLS_STEP_CLIENT_WRITE_FINISHED, {}, TRANSITION_FINISHED, TLS_STEP_CLIENT_WRITE_FINISHED},
        {TLS_STEP_CLIENT_WRITE_FINISHED, {.hit = 1}, TRANSITION_CONTINUE, TLS_STEP_OK},
        {TLS_STEP_CLIENT_READ_FINISHED, {}, TRANSITION_CONTINUE, TLS_STEP_OK},
        {TLS_STEP_CLIENT_READ_FINISHED, {.hit = 1}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC},
        {TLS_STEP_CLIENT_READ_CERTIFICATE, {}, TRANSITION_FAILED, TLS_STEP_CLIENT_READ_CERTIFICATE},
    };
    check_writes(tls12_method, cases);
}

TEST(ClientTransitions, WriteTls13) {
    // From the server Finished the client may pass through a ChangeCipherSpec, the end of early
    // data, a Certificate and a CertificateVerify before its own Finished. With cert_request 2 the
    // path is Certificate and then Finished, as there is no key to prove. An idle connection moves
    // only when a key update is wanted.
    const WriteCase cases[] = {
        {TLS_STEP_OK, {}, TRANSITION_FINISHED, TLS_STEP_OK},
        {TLS_STEP_OK, {.key_update = KEY_UPDATE_REQUESTED}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_KEY_UPDATE},
        {TLS_STEP_CLIENT_READ_FINISHED, {}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_FINISHED},
        {TLS_STEP_CLIENT_READ_FINISHED, {.options = kCompat}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC},
        // After a HelloRetryRequest the ChangeCipherSpec went out already.
        {TLS_STEP_CLIENT_READ_FINISHED,
         {.cert_request = 1, .hrr = HRR_COMPLETE, .options = kCompat},
         TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CERTIFICATE},
        {TLS_STEP_CLIENT_READ_FINISHED, {.early = EARLY_FINISHED_WRITING}, TRANSITION_CONTINUE,
         TLS_STEP_PENDING_EARLY_DATA_END},
        {TLS_STEP_PENDING_EARLY_DATA_END, {}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_FINISHED},
        {TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC, {.cert_request = 2}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CERTIFICATE},
        {TLS_STEP_CLIENT_WRITE_CERTIFICATE, {.cert_request = 1}, TRANSITION_CONTINUE,
         TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY},
        {TLS_STEP_CLIENT_WRITE_CERTIFICATE, {.cert_request = 2}, TRANSITION_CONTINUE, TLS_STEP_CLIENT_WRITE_FINISHED},
        {TLS_STEP_CLIENT_WRITE_FINISHED, {}, TRANSITION_CONTINUE, TLS_STEP_OK},
        {TLS_STEP_CLIENT_READ_SESSION_TICKET, {}, TRANSITION_CONTINUE, TLS_STEP_OK},
        {TLS_STEP_CLIENT_WRITE_CLIENT_HELLO, {}, TRANSITION_FAILED, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO},
    };
    check_writes(tls13_method, cases);
    // The early-data end moves on by the server's answer.
    Client c(tls13_method());
    c.s->statem.step = TLS_STEP_PENDING_EARLY_DATA_END;
    // State has no field for this, so the case stands outside the table. An EndOfEarlyData message
    // is due only when the server accepted the data; in the row above, without that, the same step
    // goes straight to Finished.
    c.s->ext.early_data = EARLY_DATA_ACCEPTED;
    EXPECT_EQ(hooks().write_transition(c.s), TRANSITION_CONTINUE);
    EXPECT_EQ(c.s->statem.step, TLS_STEP_CLIENT_WRITE_END_OF_EARLY_DATA);
}

TEST(ClientTransitions, PostHandshakeCertificateRequest) {
    Client c(tls13_method());
    c.s->statem.step = TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST;
    // Marks the request as one made after the handshake, which the client answers starting with
    // its Certificate.
    c.s->post_handshake_auth = PHA_REQUESTED;
    EXPECT_EQ(hooks().write_transition(c.s), TRANSITION_CONTINUE);
    EXPECT_EQ(c.s->statem.step, TLS_STEP_CLIENT_WRITE_CERTIFICATE);
    // After close_notify went out the request is left unanswered.
    Client d(tls13_method());
    d.s->statem.step = TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST;
    // Nothing more may be written after close_notify, so the connection returns to the idle step.
    d.s->shutdown = SSL_SENT_SHUTDOWN;
    EXPECT_EQ(hooks().write_transition(d.s), TRANSITION_CONTINUE);
    EXPECT_EQ(d.s->statem.step, TLS_STEP_OK);
}

// A suite by its code, for the read rules that depend on it.
const SSL_CIPHER* suite(unsigned code) {
    // High byte first, as on the wire: 0xC02F becomes 0xC0, 0x2F.
    const unsigned char b[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    return ssl3_cipher_from_code(b);
}

TEST(ClientTransitions, ReadBelowTls13) {
    // Used as the next step of a message that must be turned away.
    constexpr int REFUSED = -1;
    struct Case {
        int step;
        unsigned suite;
        int mt;
        int next;
    };
    const int SH = TLS_STEP_CLIENT_READ_SERVER_HELLO;
    // The suite decides which messages may be left out. 0xC02F needs a Certificate (11) and then a
    // ServerKeyExchange (12), so a ServerHelloDone (14) right after the Certificate is refused.
    // 0x009C has no ServerKeyExchange, and 13 or 14 may follow at once. With 0x00A8 both
    // Certificate and hint may be missing. The ticket is refused because none was promised.
    const Case cases[] = {
        {TLS_STEP_OK, 0xC02F, 0, TLS_STEP_CLIENT_READ_HELLO_REQUEST},
        {TLS_STEP_OK, 0xC02F, SSL3_MT_SERVER_HELLO, REFUSED},
        {TLS_STEP_CLIENT_WRITE_CLIENT_HELLO, 0xC02F, SSL3_MT_SERVER_HELLO, SH},
        {TLS_STEP_CLIENT_WRITE_CLIENT_HELLO, 0xC02F, 3, REFUSED},  // HelloVerifyRequest: DTLS only
        {SH, 0xC02F, SSL3_MT_CERTIFICATE, TLS_STEP_CLIENT_READ_CERTIFICATE},
        {SH, 0xC02F, 12, REFUSED},                                      // a certificate suite needs one
        {SH, 0x00A8, 12, TLS_STEP_CLIENT_READ_KEY_EXCHANGE},            // PSK: optional hint
        {SH, 0x00A8, 14, TLS_STEP_CLIENT_READ_SERVER_DONE},
        {SH, 0x00A8, 13, REFUSED},                                      // no CertificateRequest with PSK
        {TLS_STEP_CLIENT_READ_CERTIFICATE, 0xC02F, 12, TLS_STEP_CLIENT_READ_KEY_EXCHANGE},
        {TLS_STEP_CLIENT_READ_CERTIFICATE, 0xC02F, 14, REFUSED},        // ECDHE needs its ServerKeyExchange
        {TLS_STEP_CLIENT_READ_CERTIFICATE, 0x009C, 13, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST},
        {TLS_STEP_CLIENT_READ_CERTIFICATE, 0x009C, 14, TLS_STEP_CLIENT_READ_SERVER_DONE},
        {TLS_STEP_CLIENT_READ_CERTIFICATE, 0x009C, 22, REFUSED},        // no status was promised
        {TLS_STEP_CLIENT_READ_KEY_EXCHANGE, 0xC02F, 13, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST},
        {TLS_STEP_CLIENT_READ_KEY_EXCHANGE, 0xC02F, 14, TLS_STEP_CLIENT_READ_SERVER_DONE},
        {TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST, 0xC02F, 14, TLS_STEP_CLIENT_READ_SERVER_DONE},
        {TLS_STEP_CLIENT_WRITE_FINISHED, 0xC02F, SSL3_MT_CHANGE_CIPHER_SPEC, TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC},
        {TLS_STEP_CLIENT_WRITE_FINISHED, 0xC02F, SSL3_MT_NEWSESSION_TICKET, REFUSED},
        {TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC, 0xC02F, SSL3_MT_FINISHED, TLS_STEP_CLIENT_READ_FINISHED},
    };
    for (const Case& k : cases) {
        Client c(tls12_method());
        c.s->statem.step = k.step;
        // Must be set before the hook runs, as the read rules look at the suite.
        c.s->s3.new_cipher = suite(k.suite);
        const int r = hooks().read_transition(c.s, k.mt);
        EXPECT_EQ(r, k.next == REFUSED ? 0 : 1) << k.step << " " << k.mt;
        if (k.next == REFUSED) {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNEXPECTED_MESSAGE));
            // Behind the five-byte record header come the level, 2 for fatal, and
            // unexpected_message, 10.
            EXPECT_EQ(c.drain().substr(5), bytes({2, 10}));
        } else {
            EXPECT_EQ(c.s->statem.step, k.next) << k.step << " " << k.mt;
        }
    }
    // A promised status may come, and a ticket after the client Finished.
    Client c(tls12_method());
    // One connection serves both checks, so its step is set again by hand before the second. The
    // flags used here are those that a ServerHello with the matching extensions sets.
    c.s->s3.new_cipher = suite(0xC02F);
    c.s->statem.step = TLS_STEP_CLIENT_READ_CERTIFICATE;
    c.s->ext.status_expected = 1;
    EXPECT_EQ(hooks().read_transition(c.s, 22), 1);
    EXPECT_EQ(c.s->statem.step, TLS_STEP_CLIENT_READ_CERTIFICATE_STATUS);
    c.s->statem.step = TLS_STEP_CLIENT_WRITE_FINISHED;
    c.s->ext.ticket_expected = 1;
    EXPECT_EQ(hooks().read_transition(c.s, SSL3_MT_NEWSESSION_TICKET), 1);
    EXPECT_EQ(c.s->statem.step, TLS_STEP_CLIENT_READ_SESSION_TICKET);
}

TEST(ClientTransitions, ReadTls13) {
    constexpr int REFUSED = -1;
    struct Case {
        int step;
        int hit;
        int mt;
        int next;
    };
    // Whether a certificate is due depends on hit here, not on the suite, so no suite is set.
    // After EncryptedExtensions a full handshake must bring a Certificate (11), perhaps after a
    // CertificateRequest (13), and refuses an early Finished (20). A resumed one is the reverse:
    // Finished is taken and a Certificate refused.
    const Case cases[] = {
        {TLS_STEP_CLIENT_READ_SERVER_HELLO, 0, 8, TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS},
        {TLS_STEP_CLIENT_READ_SERVER_HELLO, 0, SSL3_MT_CERTIFICATE, REFUSED},
        {TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS, 0, 13, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST},
        {TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS, 0, 11, TLS_STEP_CLIENT_READ_CERTIFICATE},
        {TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS, 0, 20, REFUSED},
        {TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS, 1, 20, TLS_STEP_CLIENT_READ_FINISHED},
        {TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS, 1, 11, REFUSED},
        {TLS_STEP_CLIENT_READ_CERTIFICATE, 0, 15, TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY},
        {TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY, 0, 20, TLS_STEP_CLIENT_READ_FINISHED},
        {TLS_STEP_OK, 0, 4, TLS_STEP_CLIENT_READ_SESSION_TICKET},
        {TLS_STEP_OK, 0, 24, TLS_STEP_CLIENT_READ_KEY_UPDATE},
        {TLS_STEP_OK, 0, 13, REFUSED},  // no post_handshake_auth offered
        {TLS_STEP_OK, 0, 0, REFUSED},   // no HelloRequest in TLS 1.3
    };
    for (const Case& k : cases) {
        Client c(tls13_method());
        c.s->statem.step = k.step;
        c.s->hit = k.hit;
        const int r = hooks().read_transition(c.s, k.mt);
        EXPECT_EQ(r, k.next == REFUSED ? 0 : 1) << k.step << " " << k.mt;
        if (k.next != REFUSED) {
            EXPECT_EQ(c.s->statem.step, k.next) << k.step << " " << k.mt;
        }
    }
}

TEST(ClientTransitions, SizeLimits) {
    struct Case {
        int step;
        size_t limit;
    };
    // Made before the table, which reads the certificate limit from it.
    Client c(tls12_method());
    // A ServerHello with its variable fields at their largest has 2 + 32 + 33 + 2 + 1 + 2 + 65535
    // = 65607 bytes, and a ticket message 4 + 2 + 65535 = 65541. A limit of zero belongs to
    // messages whose body must be empty.
    const Case cases[] = {
        {TLS_STEP_CLIENT_READ_SERVER_HELLO, 65607},
        {TLS_STEP_CLIENT_READ_CERTIFICATE, c.s->max_cert_list},
        {TLS_STEP_CLIENT_READ_KEY_EXCHANGE, 102400},
        {TLS_STEP_CLIENT_READ_SESSION_TICKET, 65541},
        {TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC, 1},
        {TLS_STEP_CLIENT_READ_FINISHED, 64},
        {TLS_STEP_CLIENT_READ_SERVER_DONE, 0},
        {TLS_STEP_CLIENT_READ_HELLO_REQUEST, 0},
    };
    for (const Case& k : cases) {
        c.s->statem.step = k.step;
        EXPECT_EQ(hooks().max_message_size(c.s), k.limit) << k.step;
    }
    // The TLS 1.3 ticket message also has an age value, a nonce and extensions, so the same step
    // gets a larger limit: 4 + 4 + 256 + 65537 + 65537 = 131338.
    Client d(tls13_method());
    d.s->statem.step = TLS_STEP_CLIENT_READ_SESSION_TICKET;
    EXPECT_EQ(hooks().max_message_size(d.s), 131338u);
}

TEST(ClientTransitions, ConstructorsByStep) {
    Client c(tls12_method());
    TLS_CONSTRUCT_FN fn = nullptr;
    int mt = 0;
    // The hook just picks a constructor, which is compared and not run, so nothing is written to
    // the packet.
    WPACKET pkt;
    c.s->statem.step = TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE;
    ASSERT_EQ(hooks().construct_message(c.s, &pkt, &fn, &mt), 1);
    EXPECT_EQ(mt, 16);
    EXPECT_EQ(fn, &tls_construct_client_key_exchange);
    c.s->statem.step = TLS_STEP_PENDING_EARLY_DATA_END;
    ASSERT_EQ(hooks().construct_message(c.s, &pkt, &fn, &mt), 1);
    // This step succeeds without a message to send, and -1 stands in place of a message type.
    EXPECT_EQ(mt, -1);
    c.s->statem.step = TLS_STEP_EARLY_DATA;
    // Early data is no handshake message, so asking for its constructor is an error and not an
    // empty success.
    EXPECT_EQ(hooks().construct_message(c.s, &pkt, &fn, &mt), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_HANDSHAKE_STATE));
}

TEST(ClientTransitions, StrayDtlsChangeCipherSpecIsDropped) {
    // Datagrams can arrive out of order, so a ChangeCipherSpec may come before its turn without
    // the peer being at fault.
    Client c(dtls12_method());
    c.s->statem.step = TLS_STEP_CLIENT_READ_CERTIFICATE;
    c.s->s3.new_cipher = suite(0xC02F);
    // Pretends that the one byte of the message was read; dropping the message has to set this
    // back to zero.
    c.s->init_num = 1;
    // A dropped message returns 0 just as a refused one does. The checks that follow tell them
    // apart: no failure, no queued error, and a connection that waits to read again.
    EXPECT_EQ(hooks().read_transition(c.s, SSL3_MT_CHANGE_CIPHER_SPEC), 0);
    EXPECT_FALSE(varl_statem_failed(c.s));
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(c.s->init_num, 0u);
    EXPECT_EQ(c.s->rwstate, RW_READING);
    EXPECT_NE(BIO_check_flags(c.s->rbio, 0x9), 0);
    // Over TLS the same message is refused with unexpected_message.
    Client d(tls12_method());
    d.s->statem.step = TLS_STEP_CLIENT_READ_CERTIFICATE;
    d.s->s3.new_cipher = suite(0xC02F);
    EXPECT_EQ(hooks().read_transition(d.s, SSL3_MT_CHANGE_CIPHER_SPEC), 0);
    EXPECT_TRUE(varl_statem_failed(d.s));
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNEXPECTED_MESSAGE));
}

}  // namespace
