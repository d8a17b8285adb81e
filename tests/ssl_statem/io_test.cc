// The connection entry points: error classification, shutdown, the state
// checks of read, write, key update, renegotiation and ticket requests, and
// the BIO wiring.
#include <gtest/gtest.h>

#include <string>

#include "ssl_statem/statem_fixture.h"

namespace {

// Calls the connection's entry points with its state set by hand and compares return values, error
// kinds, queued reasons and the bytes on the wire. No keys are installed, so records travel in the
// clear: feed supplies the peer's records and drain returns what was sent. Tests of a running
// connection start from established; the others pick the role, step or early-data state they need.
// The error queue influences how a failed call is classified, so it is emptied after each test.
struct Io : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// A connection whose handshake has finished (no keys: records in the clear).
void established(Conn& c, const SSL_PROTOCOL_TABLE* m = tls12_method()) {
    // The role comes first, because choosing it readies the connection for a new handshake; the
    // finished state is then laid over that.
    SSL_become_client(c.s);
    c.s->method = m;
    // The version is set along with the method, since calls such as the key update depend on TLS
    // 1.3 being in use.
    c.s->version = m->version;
    c.s->statem.flow = FLOW_FINISHED;
    c.s->statem.step = TLS_STEP_OK;
    c.s->statem.in_init = 0;
}

// Shows the order of the checks: a positive return wins, then the error queue, then what the
// connection was waiting for together with the BIO flags, and last the shutdown state.
TEST_F(Io, ErrorKinds) {
    struct Case {
        const char* name;
        // The "success" case has an error queued and a read retry flagged, and still gives no
        // error, because a positive return is looked at first.
        int ret;
        int queue_lib;  // 0: empty queue
        int rwstate;
        int rbio_flags;
        int wbio_flags;
        // Counts only with the special-I/O flag: 2 is a pending connect, 3 a pending accept, and
        // the value 1 falls through to a system error.
        int retry_reason;
        int shutdown;
        // A received shutdown alone reads as a proper close. With alert 40 recorded next to it,
        // the same return value is an error.
        int warn_alert;
        int want;
    };
    const int rd = BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY, wr = BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY,
              sp = BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
    const Case cases[] = {
        {"success", 1, ERR_LIB_SSL, RW_READING, rd, 0, 0, 0, 0, TLS_ERR_NONE},
        {"want read", -1, 0, RW_READING, rd, 0, 0, 0, 0, TLS_ERR_WANT_READ},
        {"system record first", -1, ERR_LIB_SYS, RW_READING, rd, 0, 0, 0, 0, TLS_ERR_SYSTEM},
        {"protocol record", -1, ERR_LIB_SSL, RW_READING, rd, 0, 0, 0, 0, TLS_ERR_PROTOCOL},
        {"reading, read BIO wants a write", -1, 0, RW_READING, wr, 0, 0, 0, 0, TLS_ERR_WANT_WRITE},
        {"want write", -1, 0, RW_WRITING, 0, wr, 0, 0, 0, TLS_ERR_WANT_WRITE},
        {"writing, both flags: write first", -1, 0, RW_WRITING, 0, wr | rd, 0, 0, 0, TLS_ERR_WANT_WRITE},
        {"want connect", -1, 0, RW_WRITING, 0, sp, 2, 0, 0, TLS_ERR_WANT_CONNECT},
        {"want accept", -1, 0, RW_READING, sp, 0, 3, 0, 0, TLS_ERR_WANT_ACCEPT},
        {"other special", -1, 0, RW_READING, sp, 0, 1, 0, 0, TLS_ERR_SYSTEM},
        {"certificate lookup", -1, 0, RW_CERT_LOOKUP, 0, 0, 0, 0, 0, TLS_ERR_WANT_CERT_LOOKUP},
        {"async job", -1, 0, RW_ASYNC_NO_JOBS, 0, 0, 0, 0, 0, TLS_ERR_WANT_ASYNC_JOB},
        {"async paused", -1, 0, RW_ASYNC_PAUSED, 0, 0, 0, 0, 0, TLS_ERR_WANT_ASYNC},
        {"hello callback", -1, 0, RW_HELLO_CB, 0, 0, 0, 0, 0, TLS_ERR_WANT_HELLO_CB},
        {"retry verify", -1, 0, RW_RETRY_VERIFY, 0, 0, 0, 0, 0, TLS_ERR_WANT_RETRY_VERIFY},
        {"closed", 0, 0, RW_NOTHING, 0, 0, 0, SSL_RECEIVED_SHUTDOWN, 0, TLS_ERR_CLOSED},
        {"fatal alert received", 0, 0, RW_NOTHING, 0, 0, 0, SSL_RECEIVED_SHUTDOWN, 40, TLS_ERR_SYSTEM},
        {"reading without flags", -1, 0, RW_READING, 0, 0, 0, 0, 0, TLS_ERR_SYSTEM},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        BIO* w = BIO_create(BIO_sink_memory());
        SSL_set0_write_bio(c.s, w);  // separate BIOs for the two sides
        c.s->rwstate = k.rwstate;
        BIO_add_flags(c.s->rbio, k.rbio_flags);
        BIO_add_flags(w, k.wbio_flags);
        // The reason goes to the side that has flags, the read BIO if both could be meant, because
        // that is where the classification looks for it.
        BIO_set_retry_code(k.rbio_flags ? c.s->rbio : w, k.retry_reason);
        c.s->shutdown = k.shutdown;
        c.s->s3.warn_alert = k.warn_alert;
        // Only the library matters: a system record gives a system error, any other a protocol
        // error. The reason 5 is arbitrary.
        if (k.queue_lib != 0) VARL_RAISE(k.queue_lib, 5);
        EXPECT_EQ(SSL_get_error_kind(c.s, k.ret), k.want);
        ERR_empty_queue();
    }
}

TEST_F(Io, ShutdownOfAnUnstartedConnectionSendsNothing) {
    Conn c;
    SSL_become_client(c.s);
    EXPECT_EQ(SSL_shutdown(c.s), 1);
    // Both directions count as closed at once, since no peer has to be told or waited for.
    EXPECT_EQ(c.s->shutdown, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    EXPECT_EQ(c.drain(), "");
}

TEST_F(Io, ShutdownSendsThenWaitsForThePeer) {
    Conn c;
    established(c);
    // 0 means half done: this side's close alert is out, the peer's has not been seen. Another
    // call is needed to wait for it.
    EXPECT_EQ(SSL_shutdown(c.s), 0);
    EXPECT_EQ(c.drain(), record(21, TLS1_2_VERSION, std::string("\x01\x00", 2)));
    // Nothing from the peer yet: retry.
    EXPECT_EQ(SSL_shutdown(c.s), -1);
    EXPECT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_WANT_READ);
    c.feed(record(21, TLS1_2_VERSION, std::string("\x01\x00", 2)));
    EXPECT_EQ(SSL_shutdown(c.s), 1);
    // Nothing new was written, so the repeated calls did not send the close alert again.
    EXPECT_EQ(c.drain(), "");
    // Afterwards reads give 0 and the connection reads as closed.
    char buf[4];
    EXPECT_EQ(SSL_read(c.s, buf, sizeof buf), 0);
    EXPECT_EQ(SSL_get_error_kind(c.s, 0), TLS_ERR_CLOSED);
    EXPECT_EQ(SSL_write(c.s, "x", 1), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_PROTOCOL_IS_SHUTDOWN));
}

TEST_F(Io, ShutdownDuringAHandshakeIsRefused) {
    Conn c;
    SSL_become_client(c.s);
    // The role alone leaves the connection unstarted, where shutdown succeeds. A step inside the
    // handshake is what makes it refuse.
    c.s->statem.step = TLS_STEP_CLIENT_WRITE_CLIENT_HELLO;
    EXPECT_EQ(SSL_shutdown(c.s), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_SHUTDOWN_WHILE_IN_INIT));
}

TEST_F(Io, CallsBeforeARoleIsChosen) {
    Conn c;
    c.s->handshake_func = nullptr;
    char buf[4];
    // Entries of a braced list are evaluated from left to right, so the errors are queued in the
    // order of the rows and can be matched by index below.
    const struct {
        int ret;
        int reason;
    } results[] = {
        {SSL_read(c.s, buf, 4), SSL_R_UNINITIALIZED},
        {SSL_peek(c.s, buf, 4), SSL_R_UNINITIALIZED},
        {SSL_write(c.s, "x", 1), SSL_R_UNINITIALIZED},
        {SSL_shutdown(c.s), SSL_R_UNINITIALIZED},
        {SSL_do_handshake(c.s), SSL_R_CONNECTION_TYPE_NOT_SET},
    };
    for (const auto& r : results) EXPECT_EQ(r.ret, -1);
    int i = 0;
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0; i++)
        EXPECT_EQ(static_cast<uint32_t>(ERR_REASON_ID(code)), static_cast<uint32_t>(results[i].reason)) << i;
    // Five records for five calls: each failing call leaves exactly one.
    EXPECT_EQ(i, 5);
}

TEST_F(Io, NegativeLengthsAreRefused) {
    Conn c;
    established(c);
    char buf[4];
    // The sign has to be checked before the length becomes a size_t, where -1 would turn into the
    // largest size.
    EXPECT_EQ(SSL_read(c.s, buf, -1), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_LENGTH));
    EXPECT_EQ(SSL_write(c.s, buf, -1), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_LENGTH));
}

TEST_F(Io, ApplicationDataInTheClear) {
    Conn c;
    established(c);
    EXPECT_EQ(SSL_write(c.s, "ping", 4), 4);
    EXPECT_EQ(c.drain(), record(23, TLS1_2_VERSION, "ping"));
    c.feed(record(23, TLS1_2_VERSION, "pong"));
    char buf[8] = {};
    // Peeking takes nothing out: after "po" the next read still returns the whole "pong".
    EXPECT_EQ(SSL_peek(c.s, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "po");
    size_t n = 0;
    // The sized variant returns 1 for success and puts the length in n, unlike SSL_read, which
    // returns the length itself.
    EXPECT_EQ(SSL_read_sized(c.s, buf, sizeof buf, &n), 1);
    EXPECT_EQ(std::string(buf, n), "pong");
    EXPECT_EQ(SSL_read(c.s, buf, sizeof buf), -1);
    EXPECT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_WANT_READ);
}

TEST_F(Io, KeyUpdateChecks) {
    Conn a;
    established(a);
    EXPECT_EQ(SSL_key_update(a.s, 0), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_WRONG_SSL_VERSION));

    Conn b;
    established(b, tls13_method());
    EXPECT_EQ(SSL_key_update(b.s, 2), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INVALID_KEY_UPDATE_TYPE));
    b.s->statem.in_init = 1;
    EXPECT_EQ(SSL_key_update(b.s, 1), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_STILL_IN_INIT));
    b.s->statem.in_init = 0;
    // Only schedules the update. The type stays pending and the connection counts as handshaking
    // until later I/O sends the message.
    EXPECT_EQ(SSL_key_update(b.s, 1), 1);
    EXPECT_EQ(SSL_get_pending_key_update(b.s), 1);
    EXPECT_TRUE(SSL_is_handshaking(b.s));
}

TEST_F(Io, RenegotiationAndTicketRequests) {
    Conn a;
    established(a, tls13_method());
    EXPECT_EQ(SSL_start_renegotiation(a.s), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_WRONG_SSL_VERSION));
    EXPECT_EQ(SSL_request_session_ticket(a.s), 0);  // a client

    Conn b;
    established(b);
    b.s->options |= 0x40000000;  // no renegotiation
    EXPECT_EQ(SSL_start_renegotiation(b.s), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_RENEGOTIATION));

    Conn c;
    established(c);
    // Abbreviated means that the session is to be resumed, so new_session stays 0. The call just
    // marks the renegotiation as pending; the handshake itself comes later.
    EXPECT_EQ(SSL_start_abbreviated_renegotiation(c.s), 1);
    EXPECT_TRUE(SSL_is_renegotiation_pending(c.s));
    EXPECT_EQ(c.s->new_session, 0);
    EXPECT_EQ(c.s->s3.renegotiate, 1);

    Conn d;
    established(d, tls13_method());
    d.s->server = 1;
    // Finished values of nonzero length on both sides show that a handshake was completed, which a
    // ticket request requires; established does not set them.
    d.s->s3.finish_md_len = d.s->s3.peer_finish_md_len = 32;
    EXPECT_EQ(SSL_request_session_ticket(d.s), 1);
    EXPECT_EQ(d.s->ext.extra_tickets_expected, 1u);
    EXPECT_TRUE(SSL_is_handshaking(d.s));
}

TEST_F(Io, PostHandshakeAuthenticationStates) {
    struct Case {
        int pha;
        int ret;
        int reason;
    };
    const Case cases[] = {
        {PHA_NONE, 0, SSL_R_EXTENSION_NOT_RECEIVED},
        // The server would send no CertificateRequest under its settings.
        {PHA_EXT_RECEIVED, 0, SSL_R_INVALID_CONFIG},
        {PHA_REQUEST_PENDING, 0, SSL_R_REQUEST_PENDING},
        {PHA_REQUESTED, 0, SSL_R_REQUEST_SENT},
    };
    for (const Case& k : cases) {
        Conn c;
        established(c, tls13_method());
        c.s->server = 1;
        c.s->post_handshake_auth = k.pha;
        EXPECT_EQ(SSL_verify_client_post_handshake(c.s), k.ret);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
        // A refused request must leave the state as it was, or a later attempt would be judged
        // from the wrong one. PHA_EXT_RECEIVED matters most, as a request could otherwise go ahead
        // from there.
        EXPECT_EQ(c.s->post_handshake_auth, k.pha);
        ERR_empty_queue();
    }
    Conn c;
    established(c, tls13_method());
    EXPECT_EQ(SSL_verify_client_post_handshake(c.s), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NOT_SERVER));
}

TEST_F(Io, EarlyDataNeedsASessionThatAllowsIt) {
    Conn c;
    SSL_become_client(c.s);
    size_t n = 0;
    EXPECT_EQ(SSL_write_early_data(c.s, "x", 1, &n), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));
    // The refusal comes before anything starts: the state has not moved and nothing was sent, so
    // an ordinary handshake is still possible.
    EXPECT_EQ(c.s->early_data_state, EARLY_NONE);
    EXPECT_EQ(c.drain(), "");
    char buf[4];
    EXPECT_EQ(SSL_read_early_data(c.s, buf, sizeof buf, &n), 0);  // a client
    // Normal reads wait while an early-data handshake is to be retried.
    c.s->early_data_state = EARLY_CONNECT_RETRY;
    EXPECT_EQ(SSL_read(c.s, buf, sizeof buf), 0);
    EXPECT_EQ(SSL_write(c.s, "x", 1), 0);
}

TEST_F(Io, ServerWithoutEarlyDataFinishesAtOnce) {
    Conn c;
    SSL_become_server(c.s);
    c.s->statem.flow = FLOW_FINISHED;
    c.s->statem.step = TLS_STEP_OK;
    c.s->statem.in_init = 0;
    c.s->early_data_state = EARLY_READ_RETRY;
    char buf[4];
    // Starts at 9 to show that the call overwrites it with 0.
    size_t n = 9;
    // 2 tells the server that no more early data will come, so it can go on with normal reads. The
    // handshake is already finished here, which settles that on the first call.
    EXPECT_EQ(SSL_read_early_data(c.s, buf, sizeof buf, &n), 2);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(c.s->early_data_state, EARLY_FINISHED_READING);
    EXPECT_EQ(SSL_get_early_data_result(c.s), EARLY_DATA_NOT_SENT);
}

TEST_F(Io, AsynchronousModeRunsTheCallsAsJobs) {
    Conn c;
    established(c);
    c.s->mode |= 0x100;
    // The job runs to its end within the call, so the result is the same as without the mode; only
    // a paused job would make the caller come back.
    EXPECT_EQ(SSL_write(c.s, "ping", 4), 4);
    EXPECT_EQ(c.drain(), record(23, TLS1_2_VERSION, "ping"));
    c.feed(record(23, TLS1_2_VERSION, "pong"));
    char buf[8];
    EXPECT_EQ(SSL_read(c.s, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "pong");
    EXPECT_FALSE(SSL_is_waiting_for_async(c.s));
    int status = -1;
    EXPECT_EQ(SSL_get_async_wait_status(c.s, &status), 1);
    EXPECT_EQ(SSL_do_handshake(c.s), 1);  // nothing to do
}

TEST_F(Io, AttachingOneBioTwiceTakesOneReference) {
    Conn c;
    BIO* b = BIO_create(BIO_sink_memory());
    SSL_attach_bios(c.s, b, b);
    // Attaching the pair that is already in place changes nothing and must not use up another
    // reference.
    SSL_attach_bios(c.s, b, b);
    EXPECT_EQ(SSL_get_read_bio(c.s), b);
    EXPECT_EQ(SSL_get_write_bio(c.s), b);
    // The write side seen behind the buffering BIO.
    ASSERT_EQ(ssl_init_wbio_buffer(c.s), 1);
    // While the handshake buffers its output, wbio is the buffering BIO, and the getter has to
    // look behind it to find the caller's own.
    EXPECT_NE(c.s->wbio, b);
    EXPECT_EQ(SSL_get_write_bio(c.s), b);
    SSL_attach_bios(c.s, b, b);
    EXPECT_EQ(SSL_get_write_bio(c.s), b);
    // Releasing the connection drops both references; a third would leak.
}

TEST_F(Io, SocketDescriptors) {
    Conn c;
    EXPECT_EQ(SSL_get_read_fd(c.s), -1);  // a BIO pair has none
    // No I/O takes place, so 7 and 9 are mere numbers and need not be open descriptors.
    ASSERT_EQ(SSL_set_fd(c.s, 7), 1);
    EXPECT_EQ(SSL_get_socket_fd(c.s), 7);
    EXPECT_EQ(SSL_get_write_fd(c.s), 7);
    EXPECT_EQ(SSL_get_read_bio(c.s), SSL_get_write_bio(c.s));
    // The write side is reused for the same descriptor, not for another.
    ASSERT_EQ(SSL_set_rfd(c.s, 7), 1);
    EXPECT_EQ(SSL_get_read_bio(c.s), SSL_get_write_bio(c.s));
    ASSERT_EQ(SSL_set_rfd(c.s, 9), 1);
    EXPECT_NE(SSL_get_read_bio(c.s), SSL_get_write_bio(c.s));
    EXPECT_EQ(SSL_get_read_fd(c.s), 9);
    EXPECT_EQ(SSL_get_write_fd(c.s), 7);
    // Reading already uses 9, so the write side joins that BIO and both share one again.
    ASSERT_EQ(SSL_set_wfd(c.s, 9), 1);
    EXPECT_EQ(SSL_get_read_bio(c.s), SSL_get_write_bio(c.s));
}

TEST_F(Io, IoBuffersStayWhileInputWaits) {
    Conn c;
    established(c);
    // With nothing read yet the buffers are empty, so they can be released at once.
    ASSERT_EQ(SSL_prepare_io_buffers(c.s), 1);
    EXPECT_EQ(SSL_release_io_buffers(c.s), 1);
    EXPECT_EQ(c.s->rlayer.rbuf.buf, nullptr);
    c.s->rlayer.read_ahead = 1;  // both records land in the buffer at once
    c.feed(record(23, TLS1_2_VERSION, "ab") + record(23, TLS1_2_VERSION, "cd"));
    char buf[2];
    ASSERT_EQ(SSL_read(c.s, buf, 2), 2);
    EXPECT_EQ(SSL_has_pending_data(c.s), 1);
    // "cd" is still in the buffer after the first read, and freeing it now would lose the record.
    // The release is refused until the second read has taken it.
    EXPECT_EQ(SSL_release_io_buffers(c.s), 0);
    EXPECT_NE(c.s->rlayer.rbuf.buf, nullptr);
    ASSERT_EQ(SSL_read(c.s, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "cd");
    EXPECT_EQ(SSL_has_pending_data(c.s), 0);
    EXPECT_EQ(SSL_release_io_buffers(c.s), 1);
}

TEST_F(Io, ReplacingTheWriteSideKeepsTheBufferingBio) {
    Conn c;
    ASSERT_EQ(ssl_init_wbio_buffer(c.s), 1);
    BIO* bbio = c.s->bbio;
    BIO* w = BIO_create(BIO_sink_memory());
    SSL_set0_write_bio(c.s, w);
    // The new BIO goes behind the buffering one instead of replacing it, so handshake output that
    // is being collected keeps its path.
    EXPECT_EQ(c.s->wbio, bbio);
    EXPECT_EQ(BIO_following(bbio), w);
    EXPECT_EQ(SSL_get_write_bio(c.s), w);
    EXPECT_EQ(ssl_remove_handshake_buffer_bio(c.s), 1);
    // Taking the buffering BIO away makes the one behind it the write side, which is now w and not
    // the BIO from the start.
    EXPECT_EQ(c.s->wbio, w);
}

}  // namespace
