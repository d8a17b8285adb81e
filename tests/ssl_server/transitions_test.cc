// Which step follows a received message or a written one on the server,
// and which messages each step builds, limits and reads.
#include <gtest/gtest.h>

#include "ssl_server/server_fixture.h"

namespace {

// Every test starts with an empty error queue because the previous one clears it on the way out.
// The DTLS test depends on this: it takes an empty queue as proof that a dropped message raised no
// error, and a leftover entry would make that check fail.
struct Transitions : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// A received message in a step: the next step, or the alert.
struct ReadCase {
    // Label put into the failure trace, the only thing that tells one table row from another when
    // a check fails inside the shared loop.
    const char* what;
    // Picks the method the row's connection is built with: the TLS 1.3 one when true, the TLS 1.2
    // one otherwise. The SSLv3 rows say false as well and lower the version in their setup.
    bool tls13;
    // Where the state machine is placed by hand before the message arrives; no earlier handshake
    // steps are run to get there.
    int step;
    // Adds whatever connection state the row depends on. It is called without a null check, so a
    // row with nothing to add names the empty helper.
    void (*setup)(SSL*);
    int mt;
    // A step to expect, or a negative value to say that the message must be refused. The sign
    // alone selects which half of the checks runs.
    int next;   // -1: refused
    // Compared only in refused rows; accepted rows carry 0 here and it is not looked at. In TLS,
    // 10 is unexpected_message and 40 is handshake_failure.
    int alert;  // when refused
};

// Lets a row say that step and version alone decide the outcome.
void nothing(SSL*) {}
void cert_requested(SSL* s) { s->s3.cert_request = 1; }
void hrr_pending(SSL* s) { s->hello_retry_request = HRR_PENDING; }
void early_accepted(SSL* s) { s->ext.early_data = EARLY_DATA_ACCEPTED; }
void reading_early(SSL* s) { s->early_data_state = EARLY_READING; }
void pha_requested(SSL* s) { s->post_handshake_auth = PHA_REQUESTED; }
// The version is overwritten after the connection was built with the TLS 1.2 method, so the same
// transition code runs but sees SSLv3. That is the difference between the two rows where the
// client skips a requested Certificate: TLS 1.2 refuses with alert 10, SSLv3 goes on to the key
// exchange.
void ssl3_cert_requested(SSL* s) {
    s->s3.cert_request = 1;
    s->version = SSL3_VERSION;
}
// Adds the demand for a certificate to the SSLv3 request. With both verify bits set, the
// ClientKeyExchange that the plain SSLv3 row accepts is refused, and with alert 40 instead of 10,
// since the message is in order but the certificate is missing.
void ssl3_cert_required(SSL* s) {
    ssl3_cert_requested(s);
    s->verify_mode = SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT;
}
void npn(SSL* s) { s->s3.npn_seen = 1; }

// ChangeCipherSpec is not a handshake message on the wire, yet the transition functions take it
// through the same message type argument as the others.
constexpr int kCCS = SSL3_MT_CHANGE_CIPHER_SPEC;

// Many rows come in pairs that differ in one thing, so that a failure points at the condition
// behind it. For example, a KeyUpdate in TLS_STEP_OK moves to the KeyUpdate read step, while the
// same message with early_data_state at EARLY_READING must give alert 10. When adding an accepting
// row, add the refusing neighbour too if a flag decides between them.
const ReadCase kReads[] = {
    {"1.3 KeyUpdate after the handshake", true, TLS_STEP_OK, nothing, SSL3_MT_KEY_UPDATE, TLS_STEP_SERVER_READ_KEY_UPDATE, 0},
    {"1.3 KeyUpdate while early data is read", true, TLS_STEP_OK, reading_early, SSL3_MT_KEY_UPDATE, -1, 10},
    {"1.3 Certificate answering a post-handshake request", true, TLS_STEP_OK, pha_requested, SSL3_MT_CERTIFICATE,
     TLS_STEP_SERVER_READ_CERTIFICATE, 0},
    {"1.3 unrequested Certificate after the handshake", true, TLS_STEP_OK, nothing, SSL3_MT_CERTIFICATE, -1, 10},
    {"1.3 second ClientHello after HRR", true, TLS_STEP_EARLY_DATA, hrr_pending, SSL3_MT_CLIENT_HELLO,
     TLS_STEP_SERVER_READ_CLIENT_HELLO, 0},
    {"1.3 Finished while HRR pending", true, TLS_STEP_EARLY_DATA, hrr_pending, SSL3_MT_FINISHED, -1, 10},
    {"1.3 EndOfEarlyData with early data accepted", true, TLS_STEP_EARLY_DATA, early_accepted,
     SSL3_MT_END_OF_EARLY_DATA, TLS_STEP_SERVER_READ_END_OF_EARLY_DATA, 0},
    {"1.3 Finished while early data accepted", true, TLS_STEP_EARLY_DATA, early_accepted, SSL3_MT_FINISHED, -1, 10},
    {"1.3 client Finished", true, TLS_STEP_EARLY_DATA, nothing, SSL3_MT_FINISHED, TLS_STEP_SERVER_READ_FINISHED, 0},
    {"1.3 Finished when a certificate was requested", true, TLS_STEP_SERVER_WRITE_FINISHED, cert_requested,
     SSL3_MT_FINISHED, -1, 10},
    {"1.3 client Certificate when requested", true, TLS_STEP_SERVER_READ_END_OF_EARLY_DATA, cert_requested,
     SSL3_MT_CERTIFICATE, TLS_STEP_SERVER_READ_CERTIFICATE, 0},
    {"1.3 empty client Certificate then Finished", true, TLS_STEP_SERVER_READ_CERTIFICATE, nothing, SSL3_MT_FINISHED,
     TLS_STEP_SERVER_READ_FINISHED, 0},
    {"1.3 CertificateVerify without a certificate", true, TLS_STEP_SERVER_READ_CERTIFICATE, nothing,
     SSL3_MT_CERTIFICATE_VERIFY, -1, 10},
    {"1.3 Finished after CertificateVerify", true, TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY, nothing,
     SSL3_MT_FINISHED, TLS_STEP_SERVER_READ_FINISHED, 0},
    {"1.2 first ClientHello", false, TLS_STEP_BEFORE, nothing, SSL3_MT_CLIENT_HELLO,
     TLS_STEP_SERVER_READ_CLIENT_HELLO, 0},
    {"1.2 renegotiating ClientHello", false, TLS_STEP_OK, nothing, SSL3_MT_CLIENT_HELLO,
     TLS_STEP_SERVER_READ_CLIENT_HELLO, 0},
    {"1.2 ClientKeyExchange", false, TLS_STEP_SERVER_WRITE_SERVER_DONE, nothing, SSL3_MT_CLIENT_KEY_EXCHANGE,
     TLS_STEP_SERVER_READ_KEY_EXCHANGE, 0},
    {"1.2 ClientKeyExchange skipping a requested Certificate", false, TLS_STEP_SERVER_WRITE_SERVER_DONE,
     cert_requested, SSL3_MT_CLIENT_KEY_EXCHANGE, -1, 10},
    {"SSLv3 ClientKeyExchange skipping a requested Certificate", false, TLS_STEP_SERVER_WRITE_SERVER_DONE,
     ssl3_cert_requested, SSL3_MT_CLIENT_KEY_EXCHANGE, TLS_STEP_SERVER_READ_KEY_EXCHANGE, 0},
    {"SSLv3 skipping a required Certificate", false, TLS_STEP_SERVER_WRITE_SERVER_DONE, ssl3_cert_required,
     SSL3_MT_CLIENT_KEY_EXCHANGE, -1, 40},
    {"1.2 Certificate when requested", false, TLS_STEP_SERVER_WRITE_SERVER_DONE, cert_requested, SSL3_MT_CERTIFICATE,
     TLS_STEP_SERVER_READ_CERTIFICATE, 0},
    {"1.2 Certificate unrequested", false, TLS_STEP_SERVER_WRITE_SERVER_DONE, nothing, SSL3_MT_CERTIFICATE, -1, 10},
    {"1.2 ChangeCipherSpec after ClientKeyExchange", false, TLS_STEP_SERVER_READ_KEY_EXCHANGE, nothing, kCCS,
     TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC, 0},
    {"1.2 Finished before ChangeCipherSpec", false, TLS_STEP_SERVER_READ_KEY_EXCHANGE, nothing, SSL3_MT_FINISHED, -1,
     10},
    {"1.2 NextProtocol after ChangeCipherSpec", false, TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC, npn,
     SSL3_MT_NEXT_PROTO, TLS_STEP_SERVER_READ_NEXT_PROTO, 0},
    {"1.2 Finished when NextProtocol is due", false, TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC, npn, SSL3_MT_FINISHED,
     -1, 10},
    {"1.2 Finished after ChangeCipherSpec", false, TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC, nothing, SSL3_MT_FINISHED,
     TLS_STEP_SERVER_READ_FINISHED, 0},
    {"1.2 ChangeCipherSpec of an abbreviated handshake", false, TLS_STEP_SERVER_WRITE_FINISHED, nothing, kCCS,
     TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC, 0},
};

// Drives the read side one message at a time. Only the message type is passed, never a body, so
// the table checks ordering rules and not parsing.
TEST_F(Transitions, ReadTable) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.what);
        // A new connection for each row keeps flags set by one setup, and any alert already
        // written, from reaching the next row.
        Server srv(c.tls13 ? tls13_method() : tls12_method());
        srv.s->statem.step = c.step;
        // Setup comes after the step is stored and before the transition, so a helper could still
        // adjust the step if a row needed it.
        c.setup(srv.s);
        const int r = varl_statem_server_read_transition(srv.s, c.mt);
        if (c.next >= 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(srv.s->statem.step, c.next);
        } else {
            // A refusal shows up twice: as a zero return and as an alert among the bytes written.
            // Checking both matters because a zero return alone can also mean that the message was
            // quietly dropped, as the DTLS test below shows.
            EXPECT_EQ(r, 0);
            EXPECT_EQ(srv.last_alert(), c.alert);
        }
        // Refused rows may leave errors behind; clearing inside the loop keeps them from piling up
        // across the table.
        ERR_empty_queue();
    }
}

// A client certificate decides whether CertificateVerify may follow.
TEST_F(Transitions, CertificateVerifyNeedsAPeerCertificate) {
    // Lives on the stack and outlasts each connection of the loop, which only borrows it. Both
    // pointers are taken back at the end of every pass.
    SSL_SESSION sess{};
    for (bool tls13 : {true, false}) {
        Server srv(tls13 ? tls13_method() : tls12_method());
        srv.s->session = &sess;
        // Only whether the pointer is null may matter to the code under test here. The address is
        // not a real certificate, so this test must not be extended to steps that read the
        // certificate's contents.
        sess.peer = reinterpret_cast<X509*>(&sess);  // any non-null certificate
        // CertificateVerify follows Certificate directly in TLS 1.3, but comes after
        // ClientKeyExchange in TLS 1.2, so the starting step depends on the version.
        srv.s->statem.step = tls13 ? TLS_STEP_SERVER_READ_CERTIFICATE : TLS_STEP_SERVER_READ_KEY_EXCHANGE;
        EXPECT_EQ(varl_statem_server_read_transition(srv.s, SSL3_MT_CERTIFICATE_VERIFY), 1);
        EXPECT_EQ(srv.s->statem.step, TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY);
        // TLS 1.3 has neither a ClientKeyExchange nor this exception, so the second half is for
        // 1.2 alone. The step has to be set back first, because the accepted CertificateVerify has
        // already moved it on.
        if (!tls13) {
            // A key exchange made with the certificate's key needs none.
            srv.s->statem.step = TLS_STEP_SERVER_READ_KEY_EXCHANGE;
            // With the flag set, ChangeCipherSpec is accepted straight after the key exchange even
            // though the peer certificate is still present.
            srv.s->statem.no_cert_verify = 1;
            EXPECT_EQ(varl_statem_server_read_transition(srv.s, SSL3_MT_CHANGE_CIPHER_SPEC), 1);
            EXPECT_EQ(srv.s->statem.step, TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC);
        }
        sess.peer = nullptr;
        // Detached before the connection goes out of scope, so that its destructor finds no
        // session and cannot reach the stack object.
        srv.s->session = nullptr;
    }
}

// Writes from a step to the next, given a setup.
struct WriteCase {
    const char* what;
    bool tls13;
    // Starting point of the write side. A read step here means the client's message has just been
    // handled and the server is about to answer.
    int step;
    void (*setup)(SSL*);
    // Equals the starting step in every row that ends or fails, since those outcomes must leave
    // the state machine where it was. A continuing row may stay put too: with another ticket due,
    // the ticket step follows itself.
    int next;
    // Continue means there is a step to carry out next, finished means the write side has nothing
    // more to do for now, and failed means the step has no successor on the write side.
    int result;
};

void middlebox(SSL* s) { s->options |= SSL_OP_ENABLE_MIDDLEBOX_COMPAT; }
// Clears the option explicitly, so these rows do not depend on whether a new connection has it
// switched on.
void no_middlebox(SSL* s) { s->options &= ~SSL_OP_ENABLE_MIDDLEBOX_COMPAT; }
void no_middlebox_hrr(SSL* s) {
    no_middlebox(s);
    hrr_pending(s);
}
void middlebox_hrr(SSL* s) {
    middlebox(s);
    hrr_pending(s);
}
// Describes the second ServerHello, after a completed retry. The compatibility ChangeCipherSpec
// belongs after the first one, so the row expects EncryptedExtensions even with the option on.
void middlebox_hrr_done(SSL* s) {
    middlebox(s);
    s->hello_retry_request = HRR_COMPLETE;
}
void resumed(SSL* s) { s->hit = 1; }
void wants_client_cert(SSL* s) { s->verify_mode = SSL_VERIFY_PEER_BIT; }
// Asks for a certificate, but only later on. During the handshake itself the server must go on to
// its own Certificate and leave CertificateRequest out.
void post_handshake_only(SSL* s) { s->verify_mode = SSL_VERIFY_PEER_BIT | SSL_VERIFY_POST_HANDSHAKE_BIT; }
void pha_pending(SSL* s) { s->post_handshake_auth = PHA_REQUEST_PENDING; }
void key_update(SSL* s) { s->key_update = KEY_UPDATE_REQUESTED; }
// One of two tickets is out, so from the ticket step the server has to write another. The variant
// below raises the sent count to 2 of 2, and the same step then leads to TLS_STEP_OK.
void tickets(SSL* s) {
    s->ext.ticket_expected = 1;
    s->num_tickets = 2;
    s->sent_tickets = 1;
}
void tickets_done(SSL* s) {
    tickets(s);
    s->sent_tickets = 2;
}
// Leaves ticket_expected alone on purpose of the row: the answered post-handshake request must be
// enough to lead to a ticket after the client's Finished.
void pha_answered(SSL* s) {
    s->post_handshake_auth = PHA_REQUESTED;
    s->num_tickets = 1;
}
// Non-zero Finished lengths on both sides mark a handshake as already completed; 12 is the length
// of TLS 1.2 Finished data. With renegotiate at 0 the new ClientHello gets no ServerHello, and the
// server returns to TLS_STEP_OK.
void refused_renegotiation(SSL* s) {
    s->s3.finish_md_len = s->s3.peer_finish_md_len = 12;
    s->renegotiate = 0;
}
// The TLS 1.2 rows after ServerHello need a chosen suite, since it decides whether a Certificate
// and a ServerKeyExchange are sent. This one needs both.
void ecdhe_suite(SSL* s) { s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F); }
void ecdhe_with_status(SSL* s) {
    ecdhe_suite(s);
    s->ext.status_expected = 1;
}
void ecdhe_cert_request(SSL* s) {
    ecdhe_suite(s);
    wants_client_cert(s);
}
// No certificate goes with an anonymous suite, so ServerHello is followed directly by
// ServerKeyExchange.
void anon_suite(SSL* s) { s->s3.new_cipher = ssl3_cipher_by_id(0x0300C018); }
// Neither a certificate nor, without an identity hint, a ServerKeyExchange is needed, so the
// flight goes from ServerHello straight to ServerHelloDone.
void psk_suite(SSL* s) { s->s3.new_cipher = ssl3_cipher_by_id(0x030000AE); }
// A resumed TLS 1.2 handshake normally goes from ServerHello to ChangeCipherSpec; an expected
// ticket puts the session ticket message in between.
void resumed_ticket(SSL* s) {
    resumed(s);
    s->ext.ticket_expected = 1;
}

constexpr int kCont = TRANSITION_CONTINUE, kDone = TRANSITION_FINISHED;

// Following the rows of one version from top to bottom roughly traces its flights. With the
// middlebox option on, ServerHello leads to ChangeCipherSpec; with a retry pending, that
// ChangeCipherSpec leads to the early data step, where the write side ends and the second
// ClientHello is awaited. The last row of each version starts from a step that belongs to the
// other version and must fail.
const WriteCase kWrites[] = {
    {"1.3 idle", true, TLS_STEP_OK, nothing, TLS_STEP_OK, kDone},
    {"1.3 KeyUpdate first", true, TLS_STEP_OK, key_update, TLS_STEP_SERVER_WRITE_KEY_UPDATE, kCont},
    {"1.3 post-handshake request", true, TLS_STEP_OK, pha_pending, TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST, kCont},
    {"1.3 ServerHello after ClientHello", true, TLS_STEP_SERVER_READ_CLIENT_HELLO, nothing,
     TLS_STEP_SERVER_WRITE_SERVER_HELLO, kCont},
    {"1.3 EncryptedExtensions after ServerHello", true, TLS_STEP_SERVER_WRITE_SERVER_HELLO, no_middlebox,
     TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, kCont},
    {"1.3 wait after HelloRetryRequest", true, TLS_STEP_SERVER_WRITE_SERVER_HELLO, no_middlebox_hrr, TLS_STEP_EARLY_DATA,
     kCont},
    {"1.3 middlebox ChangeCipherSpec", true, TLS_STEP_SERVER_WRITE_SERVER_HELLO, middlebox,
     TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC, kCont},
    {"1.3 no second middlebox ChangeCipherSpec", true, TLS_STEP_SERVER_WRITE_SERVER_HELLO, middlebox_hrr_done,
     TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, kCont},
    {"1.3 wait after middlebox ChangeCipherSpec of HRR", true, TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC,
     middlebox_hrr, TLS_STEP_EARLY_DATA, kCont},
    {"1.3 resumed: Finished", true, TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, resumed,
     TLS_STEP_SERVER_WRITE_FINISHED, kCont},
    {"1.3 Certificate", true, TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, nothing, TLS_STEP_SERVER_WRITE_CERTIFICATE,
     kCont},
    {"1.3 CertificateRequest", true, TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, wants_client_cert,
     TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST, kCont},
    {"1.3 no request when only post-handshake", true, TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS,
     post_handshake_only, TLS_STEP_SERVER_WRITE_CERTIFICATE, kCont},
    {"1.3 post-handshake request written", true, TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST, pha_pending,
     TLS_STEP_OK, kCont},
    {"1.3 CertificateVerify", true, TLS_STEP_SERVER_WRITE_CERTIFICATE, nothing,
     TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY, kCont},
    {"1.3 Finished", true, TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY, nothing, TLS_STEP_SERVER_WRITE_FINISHED, kCont},
    {"1.3 wait for the client", true, TLS_STEP_SERVER_WRITE_FINISHED, nothing, TLS_STEP_EARLY_DATA, kCont},
    {"1.3 waiting ends the write side", true, TLS_STEP_EARLY_DATA, nothing, TLS_STEP_EARLY_DATA, kDone},
    {"1.3 ticket after client Finished", true, TLS_STEP_SERVER_READ_FINISHED, tickets,
     TLS_STEP_SERVER_WRITE_SESSION_TICKET, kCont},
    {"1.3 no ticket expected", true, TLS_STEP_SERVER_READ_FINISHED, nothing, TLS_STEP_OK, kCont},
    {"1.3 tickets after post-handshake auth", true, TLS_STEP_SERVER_READ_FINISHED, pha_answered,
     TLS_STEP_SERVER_WRITE_SESSION_TICKET, kCont},
    {"1.3 another ticket", true, TLS_STEP_SERVER_WRITE_SESSION_TICKET, tickets, TLS_STEP_SERVER_WRITE_SESSION_TICKET,
     kCont},
    {"1.3 last ticket", true, TLS_STEP_SERVER_WRITE_SESSION_TICKET, tickets_done, TLS_STEP_OK, kCont},
    {"1.3 back from KeyUpdate", true, TLS_STEP_SERVER_WRITE_KEY_UPDATE, nothing, TLS_STEP_OK, kCont},
    {"1.3 unknown step", true, TLS_STEP_SERVER_WRITE_SERVER_DONE, nothing, TLS_STEP_SERVER_WRITE_SERVER_DONE,
     TRANSITION_FAILED},
    {"1.2 HelloRequest", false, TLS_STEP_SERVER_WRITE_HELLO_REQUEST, nothing, TLS_STEP_OK, kCont},
    {"1.2 ServerHello", false, TLS_STEP_SERVER_READ_CLIENT_HELLO, nothing, TLS_STEP_SERVER_WRITE_SERVER_HELLO, kCont},
    {"1.2 refused renegotiation", false, TLS_STEP_SERVER_READ_CLIENT_HELLO, refused_renegotiation, TLS_STEP_OK, kCont},
    {"1.2 Certificate after ServerHello", false, TLS_STEP_SERVER_WRITE_SERVER_HELLO, ecdhe_suite,
     TLS_STEP_SERVER_WRITE_CERTIFICATE, kCont},
    {"1.2 anonymous: ServerKeyExchange", false, TLS_STEP_SERVER_WRITE_SERVER_HELLO, anon_suite,
     TLS_STEP_SERVER_WRITE_KEY_EXCHANGE, kCont},
    {"1.2 PSK without hint: ServerHelloDone", false, TLS_STEP_SERVER_WRITE_SERVER_HELLO, psk_suite,
     TLS_STEP_SERVER_WRITE_SERVER_DONE, kCont},
    {"1.2 resumed: ChangeCipherSpec", false, TLS_STEP_SERVER_WRITE_SERVER_HELLO, resumed,
     TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC, kCont},
    {"1.2 resumed with a new ticket", false, TLS_STEP_SERVER_WRITE_SERVER_HELLO, resumed_ticket,
     TLS_STEP_SERVER_WRITE_SESSION_TICKET, kCont},
    {"1.2 CertificateStatus", false, TLS_STEP_SERVER_WRITE_CERTIFICATE, ecdhe_with_status,
     TLS_STEP_SERVER_WRITE_CERTIFICATE_STATUS, kCont},
    {"1.2 ECDHE ServerKeyExchange", false, TLS_STEP_SERVER_WRITE_CERTIFICATE, ecdhe_suite,
     TLS_STEP_SERVER_WRITE_KEY_EXCHANGE, kCont},
    {"1.2 CertificateRequest", false, TLS_STEP_SERVER_WRITE_KEY_EXCHANGE, ecdhe_cert_request,
     TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST, kCont},
    {"1.2 ServerHelloDone", false, TLS_STEP_SERVER_WRITE_KEY_EXCHANGE, ecdhe_suite, TLS_STEP_SERVER_WRITE_SERVER_DONE,
     kCont},
    {"1.2 ServerHelloDone ends the flight", false, TLS_STEP_SERVER_WRITE_SERVER_DONE, nothing,
     TLS_STEP_SERVER_WRITE_SERVER_DONE, kDone},
    {"1.2 ChangeCipherSpec after client Finished", false, TLS_STEP_SERVER_READ_FINISHED, nothing,
     TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC, kCont},
    {"1.2 resumed: done after client Finished", false, TLS_STEP_SERVER_READ_FINISHED, resumed, TLS_STEP_OK, kCont},
    {"1.2 Finished after ChangeCipherSpec", false, TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC, nothing,
     TLS_STEP_SERVER_WRITE_FINISHED, kCont},
    {"1.2 full handshake done", false, TLS_STEP_SERVER_WRITE_FINISHED, nothing, TLS_STEP_OK, kCont},
    {"1.2 resumed: wait for the client", false, TLS_STEP_SERVER_WRITE_FINISHED, resumed,
     TLS_STEP_SERVER_WRITE_FINISHED, kDone},
    {"1.2 unknown step", false, TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, nothing,
     TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, TRANSITION_FAILED},
};

// Calls the write transition once per row, so a row covers a single move and not a whole flight.
TEST_F(Transitions, WriteTable) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.what);
        Server srv(c.tls13 ? tls13_method() : tls12_method());
        srv.s->statem.step = c.step;
        c.setup(srv.s);
        EXPECT_EQ(varl_statem_server_write_transition(srv.s), c.result);
        EXPECT_EQ(srv.s->statem.step, c.next);
        // A step with no successor is an error of the server itself and not of the peer, hence
        // alert 80, internal_error.
        if (c.result == TRANSITION_FAILED) {
            EXPECT_EQ(srv.last_alert(), 80);
        }
        ERR_empty_queue();
    }
}

// Follows one connection through the request's life: pending becomes requested once the
// CertificateRequest has been written, and after the client's Finished the state falls back to
// extension received, from where a further request is possible.
TEST_F(Transitions, PostHandshakeRequestStateAdvances) {
    Server srv;
    srv.s->statem.step = TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST;
    srv.s->post_handshake_auth = PHA_REQUEST_PENDING;
    ASSERT_EQ(varl_statem_server_write_transition(srv.s), TRANSITION_CONTINUE);
    EXPECT_EQ(srv.s->post_handshake_auth, PHA_REQUESTED);
    // Jumps over the client's Certificate messages; only the state left by the first transition is
    // carried into the second.
    srv.s->statem.step = TLS_STEP_SERVER_READ_FINISHED;
    ASSERT_EQ(varl_statem_server_write_transition(srv.s), TRANSITION_CONTINUE);
    EXPECT_EQ(srv.s->post_handshake_auth, PHA_EXT_RECEIVED);
}

// Checks the predicate directly, apart from the transitions that rely on it, because it combines
// verify mode, version, suite and earlier requests.
TEST_F(Transitions, CertificateRequestWanted) {
    struct Case {
        uint32_t verify;
        bool tls13;
        int pha;
        // How many requests the connection has already sent. It matters together with the
        // client-once bit: with 1 sent, that bit turns the answer to 0, and without it the answer
        // stays 1.
        int sent;
        uint32_t suite;
        int want;
    };
    // An anonymous suite suppresses the request unless a certificate is mandatory, and a PSK suite
    // suppresses it too. Under TLS 1.3 the post-handshake bit holds the request back until one is
    // pending.
    const Case cases[] = {
        {0, false, PHA_NONE, 0, 0x0300C02F, 0},
        {SSL_VERIFY_PEER_BIT, false, PHA_NONE, 0, 0x0300C02F, 1},
        {SSL_VERIFY_PEER_BIT | SSL_VERIFY_CLIENT_ONCE_BIT, false, PHA_NONE, 1, 0x0300C02F, 0},
        {SSL_VERIFY_PEER_BIT, false, PHA_NONE, 1, 0x0300C02F, 1},
        {SSL_VERIFY_PEER_BIT, false, PHA_NONE, 0, 0x0300C018, 0},  // anonymous
        {SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT, false, PHA_NONE, 0, 0x0300C018, 1},
        {SSL_VERIFY_PEER_BIT, false, PHA_NONE, 0, 0x030000AE, 0},  // PSK
        {SSL_VERIFY_PEER_BIT | SSL_VERIFY_POST_HANDSHAKE_BIT, true, PHA_NONE, 0, 0x03001301, 0},
        {SSL_VERIFY_PEER_BIT | SSL_VERIFY_POST_HANDSHAKE_BIT, true, PHA_REQUEST_PENDING, 0, 0x03001301, 1},
        {SSL_VERIFY_PEER_BIT, true, PHA_NONE, 0, 0x03001301, 1},
    };
    for (const Case& c : cases) {
        Server srv(c.tls13 ? tls13_method() : tls12_method());
        srv.s->verify_mode = c.verify;
        srv.s->post_handshake_auth = c.pha;
        srv.s->certreqs_sent = c.sent;
        srv.s->s3.new_cipher = ssl3_cipher_by_id(c.suite);
        // Stops the test when the suite lookup finds nothing, so the predicate is not asked about
        // a connection without a suite.
        ASSERT_NE(srv.s->s3.new_cipher, nullptr) << std::hex << c.suite;
        EXPECT_EQ(want_certificate_request(srv.s), c.want) << std::hex << c.verify << " " << c.suite;
    }
}

// Covers three things for a step: the message type and constructor it yields, the failure for a
// step that writes nothing, and the largest body accepted when reading.
TEST_F(Transitions, ConstructorsAndLimitsPerStep) {
    struct Case {
        int step;
        int mt;
        // Whether a constructor function is expected. HelloRequest has a type but no function
        // because its body is empty, and the early data step has neither, with -1 as its type.
        bool constructor;
    };
    const Case cases[] = {
        {TLS_STEP_SERVER_WRITE_HELLO_REQUEST, SSL3_MT_HELLO_REQUEST, false},
        {TLS_STEP_SERVER_WRITE_SERVER_HELLO, SSL3_MT_SERVER_HELLO, true},
        {TLS_STEP_SERVER_WRITE_CERTIFICATE, SSL3_MT_CERTIFICATE, true},
        {TLS_STEP_SERVER_WRITE_KEY_EXCHANGE, SSL3_MT_SERVER_KEY_EXCHANGE, true},
        {TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST, SSL3_MT_CERTIFICATE_REQUEST, true},
        {TLS_STEP_SERVER_WRITE_SERVER_DONE, SSL3_MT_SERVER_DONE, true},
        {TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC, SSL3_MT_CHANGE_CIPHER_SPEC, true},
        {TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS, SSL3_MT_ENCRYPTED_EXTENSIONS, true},
        {TLS_STEP_SERVER_WRITE_FINISHED, SSL3_MT_FINISHED, true},
        {TLS_STEP_EARLY_DATA, -1, false},
    };
    Server srv;
    for (const Case& c : cases) {
        srv.s->statem.step = c.step;
        // Reset for each row, so a function pointer from the previous row cannot pass for this
        // row's answer.
        TLS_CONSTRUCT_FN fn = nullptr;
        int mt = 0;
        ASSERT_EQ(varl_statem_server_construct_message(srv.s, nullptr, &fn, &mt), 1) << c.step;
        EXPECT_EQ(mt, c.mt) << c.step;
        EXPECT_EQ(fn != nullptr, c.constructor) << c.step;
    }
    // A read step has no message to build. The call must report failure and leave the bad-state
    // reason as the newest error.
    srv.s->statem.step = TLS_STEP_SERVER_READ_FINISHED;
    TLS_CONSTRUCT_FN fn = nullptr;
    int mt = 0;
    EXPECT_EQ(varl_statem_server_construct_message(srv.s, nullptr, &fn, &mt), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_HANDSHAKE_STATE));

    // Body limits in bytes. EndOfEarlyData is empty by definition, so its limit is 0;
    // ChangeCipherSpec and KeyUpdate each carry a single byte.
    const std::pair<int, size_t> limits[] = {
        {TLS_STEP_SERVER_READ_CLIENT_HELLO, 131396},   {TLS_STEP_SERVER_READ_KEY_EXCHANGE, 2048},
        {TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY, 16384}, {TLS_STEP_SERVER_READ_NEXT_PROTO, 514},
        {TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC, 1}, {TLS_STEP_SERVER_READ_KEY_UPDATE, 1},
        {TLS_STEP_SERVER_READ_FINISHED, 64},          {TLS_STEP_SERVER_READ_END_OF_EARLY_DATA, 0},
    };
    for (const auto& [step, limit] : limits) {
        srv.s->statem.step = step;
        EXPECT_EQ(varl_statem_server_message_size_limit(srv.s), limit) << step;
    }
    // Certificate has no fixed limit: it follows the connection's max_cert_list, so an arbitrary
    // value set here must come back unchanged.
    srv.s->statem.step = TLS_STEP_SERVER_READ_CERTIFICATE;
    srv.s->max_cert_list = 1234;
    EXPECT_EQ(varl_statem_server_message_size_limit(srv.s), 1234u);
}

// A stray DTLS ChangeCipherSpec is dropped, not fatal.
TEST_F(Transitions, DtlsDropsAStrayChangeCipherSpec) {
    Server srv(dtls12_method());
    // ClientKeyExchange has not arrived yet, so a ChangeCipherSpec is too early here. Datagrams
    // can be reordered, which is why DTLS has to tolerate this.
    srv.s->statem.step = TLS_STEP_SERVER_WRITE_SERVER_DONE;
    // Any non-zero count would do; it makes the reset to 0 visible.
    srv.s->init_num = 9;
    // The return value is the same 0 as for a refusal. What sets a drop apart is checked below:
    // the buffered count is cleared, the connection waits for more input, no error is queued and
    // the flow is not in its error state.
    EXPECT_EQ(varl_statem_server_read_transition(srv.s, SSL3_MT_CHANGE_CIPHER_SPEC), 0);
    EXPECT_EQ(srv.s->init_num, 0u);
    EXPECT_EQ(srv.s->rwstate, RW_READING);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_NE(srv.s->statem.flow, FLOW_ERROR);
}

}  // namespace

namespace {

// The work before a TLS 1.2 ChangeCipherSpec fixes the session's suite.
TEST_F(Transitions, ChangeCipherSpecWorkFixesTheSuite) {
    Server srv(tls12_method());
    SSL_SESSION sess{};
    srv.s->session = &sess;
    srv.s->statem.step = TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC;
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    // The session already names a different suite from the one chosen, and changing it at this
    // point must fail with an internal error alert.
    sess.cipher = ssl3_cipher_by_id(0x0300C030);
    EXPECT_EQ(varl_statem_server_pre_work(srv.s, WORK_PENDING_1), WORK_FAILED);
    EXPECT_EQ(srv.last_alert(), 80);
    // Without one the chosen suite is taken (the key block then needs the
    // master secret, which this test does not make).
    Server fresh(tls12_method());
    SSL_SESSION empty{};
    fresh.s->session = &empty;
    fresh.s->statem.step = TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC;
    fresh.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    // The result is ignored deliberately, since only the suite stored in the session is of
    // interest here.
    varl_statem_server_pre_work(fresh.s, WORK_PENDING_1);
    EXPECT_EQ(empty.cipher, fresh.s->s3.new_cipher);
    // Locals are destroyed in reverse order, so both sessions are gone before the connection
    // declared ahead of them. The pointers have to be cleared while the sessions still exist.
    srv.s->session = nullptr;
    fresh.s->session = nullptr;
}

TEST_F(Transitions, HelloRequestRestartsTheTranscript) {
    Server srv(tls12_method());
    srv.s->statem.step = TLS_STEP_SERVER_WRITE_HELLO_REQUEST;
    // A sent close would otherwise still be marked when the new handshake starts; the work before
    // HelloRequest has to clear it.
    srv.s->shutdown = SSL_SENT_SHUTDOWN;
    ASSERT_EQ(varl_statem_server_pre_work(srv.s, WORK_PENDING_1), WORK_CONTINUE);
    EXPECT_EQ(srv.s->shutdown, 0);
    ASSERT_EQ(ssl3_init_finished_mac(srv.s), 1);
    // Puts bytes into the transcript after the first work step, so that the empty transcript at
    // the end can only come from the work done after the write. HelloRequest is not part of the
    // handshake hash.
    ASSERT_EQ(ssl3_finish_mac(srv.s, reinterpret_cast<const unsigned char*>("old"), 3), 1);
    EXPECT_EQ(varl_statem_server_post_write_work(srv.s, WORK_PENDING_1), WORK_CONTINUE);
    EXPECT_EQ(srv.transcript(), "");
}

// After a TLS 1.3 server's flight the write side is finished; a DTLS
// HelloVerifyRequest makes the next hello count as a first packet.
TEST_F(Transitions, WorkAroundTheFlights) {
    Server srv;
    // A step without special work before or after it: both calls simply let the state machine
    // continue.
    srv.s->statem.step = TLS_STEP_SERVER_WRITE_CERTIFICATE;
    EXPECT_EQ(varl_statem_server_pre_work(srv.s, WORK_PENDING_1), WORK_CONTINUE);
    EXPECT_EQ(varl_statem_server_post_write_work(srv.s, WORK_PENDING_1), WORK_CONTINUE);
    Server dtls(dtls12_method());
    dtls.s->statem.step = TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST;
    // Starts on, so that switching it off is visible. A server does not retransmit
    // HelloVerifyRequest, and the ServerHello step further down must turn the timer on again for
    // the flight that does need it.
    dtls.s->statem.use_timer = 1;
    EXPECT_EQ(varl_statem_server_pre_work(dtls.s, WORK_PENDING_1), WORK_CONTINUE);
    EXPECT_EQ(dtls.s->statem.use_timer, 0);
    EXPECT_EQ(varl_statem_server_post_write_work(dtls.s, WORK_PENDING_1), WORK_CONTINUE);
    EXPECT_EQ(dtls.s->first_packet, 1);
    dtls.s->statem.step = TLS_STEP_SERVER_WRITE_SERVER_HELLO;
    EXPECT_EQ(varl_statem_server_pre_work(dtls.s, WORK_PENDING_1), WORK_CONTINUE);
    EXPECT_EQ(dtls.s->statem.use_timer, 1);
}

}  // namespace
