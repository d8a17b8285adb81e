// The handshake driver run by a scripted client role: every suspend point
// with one-byte I/O, header and body reading, the size limit, ChangeCipherSpec
// records on the handshake path, HelloRequest skipping, the transcript rules,
// the missing-fatal rule and the one-alert-per-failure rule.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ssl_statem/statem_fixture.h"

namespace {

// The scripted role's hooks and callbacks are plain functions with no argument for test data, so
// settings and logs alike live here, reached through g_script. A test sets the upper fields before
// it runs the handshake and reads the counters and vectors afterwards; several clear a log between
// two calls so that only the later call's entries are compared.
struct Script {
    size_t max_size = 1000;
    int constructs = 0;
    int process_result = PROCESS_DONE_READING;
    bool fail_quietly_in_process = false;
    int pre_work_pending = 0;      // pending answers before the hello is built
    int post_process_pending = 0;  // pending answers after the ServerHello
    std::vector<int> work_states;  // states the work hooks were called with
    std::vector<std::pair<int, std::string>> received;  // type, body
    std::vector<std::pair<int, int>> events;            // info callback
    std::vector<std::string> messages;                  // message callback, read side
};
// Set by the Driver fixture for the length of one test. The hooks use it without a null check, so
// the scripted role must not run outside that fixture.
Script* g_script = nullptr;

// Appends the six body bytes only. The count shows whether a suspended send was resumed or the
// message was built again.
int construct_hello(SSL*, WPACKET* pkt) {
    g_script->constructs++;
    return WPACKET_append_bytes(pkt, "hello!", 6) ? CONSTRUCT_DONE : CONSTRUCT_FAILED;
}

// The script's whole path: BEFORE goes to the ClientHello; once that is sent, FINISHED hands over
// to reading; after the ServerHello the step becomes OK and the pre-work for OK ends the
// handshake. A step outside this path fails.
int client_write_transition(SSL* s) {
    switch (s->statem.step) {
    case TLS_STEP_BEFORE: s->statem.step = TLS_STEP_CLIENT_WRITE_CLIENT_HELLO; return TRANSITION_CONTINUE;
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO: return TRANSITION_FINISHED;
    case TLS_STEP_CLIENT_READ_SERVER_HELLO: s->statem.step = TLS_STEP_OK; return TRANSITION_CONTINUE;
    case TLS_STEP_OK: return TRANSITION_CONTINUE;  // a post-handshake exchange ends at once
    default: return TRANSITION_FAILED;
    }
}
// Each pending answer names the state in which the driver must call again. With pre_work_pending =
// 2 the calls see PENDING_1, PENDING_2 and PENDING_3, and the third one lets the message be built.
int client_pre_work(SSL* s, int wst) {
    // This returns before the log below, so work_states holds no entry for the finishing step.
    if (s->statem.step == TLS_STEP_OK) return tls_finish_handshake(s, wst, 1, 1);
    g_script->work_states.push_back(wst);
    if (g_script->pre_work_pending > 0) {
        g_script->pre_work_pending--;
        return wst == WORK_PENDING_1 ? WORK_PENDING_2 : WORK_PENDING_3;
    }
    return WORK_CONTINUE;
}
// The driver calls the function handed back through confunc to write the body, and uses mt as the
// type in the message header.
int client_construct(SSL*, WPACKET*, TLS_CONSTRUCT_FN* confunc, int* mt) {
    *confunc = construct_hello;
    *mt = SSL3_MT_CLIENT_HELLO;
    return 1;
}
// As the role post-work does: the message is out, its byte count goes.
int client_post_work(SSL* s, int) {
    s->init_num = 0;
    // A flush that the transport cannot take in full answers pending, so the driver comes back to
    // this hook and not to the construction.
    return varl_statem_flush_write_bio(s) ? WORK_CONTINUE : WORK_PENDING_1;
}
// Runs once a header is complete, before the body is read. The three accepted types share one
// step, which lets a test send a ChangeCipherSpec or a HelloRequest in place of the ServerHello
// and still finish.
int client_read_transition(SSL* s, int mt) {
    if (mt == SSL3_MT_SERVER_HELLO || mt == SSL3_MT_CHANGE_CIPHER_SPEC || mt == SSL3_MT_HELLO_REQUEST) {
        s->statem.step = TLS_STEP_CLIENT_READ_SERVER_HELLO;
        return 1;
    }
    // A hook that refuses must report the failure itself before it returns 0; otherwise the driver
    // adds its own missing-fatal report.
    SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    return 0;
}
size_t client_max_size(SSL*) { return g_script->max_size; }
// The message is logged before the result is chosen, so received also counts a message whose
// processing then fails. The body is copied because the cursor only points into the connection's
// buffer.
int client_process(SSL* s, TLS_READ_CURSOR* pkt) {
    g_script->received.emplace_back(s->s3.message_type,
                                    std::string(reinterpret_cast<const char*>(rpacket_data(pkt)), rpacket_remaining(pkt)));
    // Fails without calling SSLfatal, which is the very breach that the missing-fatal rule has to
    // catch.
    if (g_script->fail_quietly_in_process) return PROCESS_FAILED;
    return g_script->process_result;
}
// Reached only when process_result is PROCESS_NEEDS_POST_PROCESS. WORK_STOP ends the reading side,
// so the write transition can move the step to OK.
int client_post_process(SSL*, int wst) {
    g_script->work_states.push_back(wst);
    if (g_script->post_process_pending > 0) {
        g_script->post_process_pending--;
        return WORK_PENDING_2;
    }
    return WORK_STOP;
}

// Filled by position. Four of the hooks have the same signature, int(SSL*, int), so swapping two
// of them would still compile and run the wrong hook.
constexpr TLS_ROLE_HOOKS kClient = {client_write_transition, client_pre_work,        client_construct,
                                    client_post_work,        client_read_transition, client_max_size,
                                    client_process,          client_post_process};

void info_cb(const SSL*, int where, int ret) { g_script->events.emplace_back(where, ret); }
// Keeps messages read and drops those written, so the client's own hello never appears in the log.
void msg_cb(int write_p, int, int, const void* buf, size_t len, SSL*, void*) {
    if (!write_p) g_script->messages.emplace_back(static_cast<const char*>(buf), len);
}

// Splits a wire capture into its records.
std::vector<std::pair<int, std::string>> records_of(const std::string& wire) {
    // A record is one type byte, two version bytes, a big-endian length and the body. The bytes
    // 21, 3, 3, 0, 2, 2, 47 give one entry of type 21 with the body 2, 47, and i moves from 0 to
    // 7. Fewer than five bytes at the end are ignored, and a body cut short is returned as far as
    // it goes.
    std::vector<std::pair<int, std::string>> out;
    size_t i = 0;
    while (i + 5 <= wire.size()) {
        const size_t len = static_cast<size_t>(static_cast<unsigned char>(wire[i + 3]) << 8 |
                                               static_cast<unsigned char>(wire[i + 4]));
        out.emplace_back(static_cast<unsigned char>(wire[i]), wire.substr(i + 5, len));
        i += 5 + len;
    }
    return out;
}

// Connections are locals of the test body, so they are destroyed before TearDown clears g_script,
// and a callback made during their release still finds the script.
struct Driver : ::testing::Test {
    void SetUp() override { g_script = &script; }
    void TearDown() override { g_script = nullptr; }
    // A client over the scripted role.
    void start(Conn& c) {
        SSL_become_client(c.s);
        // Stored after SSL_become_client, so that the scripted table is the last one set for the
        // role.
        c.s->statem.hooks = &kClient;
        c.ctx->info_callback = reinterpret_cast<void*>(info_cb);
        c.s->msg_callback = reinterpret_cast<void*>(msg_cb);
    }
    // Runs the client until it waits to read the ServerHello.
    void send_hello(Conn& c) {
        start(c);
        ASSERT_EQ(SSL_do_handshake(c.s), -1);
        ASSERT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_WANT_READ);
        // Discards the hello's bytes, so a later drain shows only what the client sent in answer
        // to the test's input, usually an alert.
        c.drain();
    }
    Script script;
};

// Ten bytes: a four-byte header and the six-byte body "server". The size limit tests rely on that
// body length of 6.
const std::string kServerHello = handshake(SSL3_MT_SERVER_HELLO, "server");

// The hello takes 15 bytes on the wire: 5 of record header, 4 of message header and 6 of body.
// Taking out one byte for each call therefore needs well over ten calls, while the message must be
// built once and leave as a single record.
TEST_F(Driver, OneByteTransportBuildsTheMessageOnce) {
    Conn c(tls12_method(), 1);
    start(c);
    std::string wire;
    int calls = 0;
    int r;
    while ((r = SSL_do_handshake(c.s)) == -1 && SSL_get_error_kind(c.s, r) == TLS_ERR_WANT_WRITE) {
        ASSERT_EQ(SSL_get_rw_state(c.s), RW_WRITING);
        wire += c.drain(1);
        // Bounds the loop, so a driver that makes no progress fails the test instead of hanging
        // it.
        ASSERT_LT(++calls, 100);
    }
    // Sent in full; now the client waits for the server.
    wire += c.drain();
    EXPECT_EQ(SSL_get_error_kind(c.s, r), TLS_ERR_WANT_READ);
    EXPECT_EQ(script.constructs, 1);
    EXPECT_GT(calls, 10);
    const auto recs = records_of(wire);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].first, 22);
    EXPECT_EQ(recs[0].second, handshake(SSL3_MT_CLIENT_HELLO, "hello!"));
    EXPECT_EQ(c.s->statem.step, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);

    // The ServerHello arrives one byte at a time, each byte in its own record:
    // the step changes only when all four header bytes are in.
    for (size_t i = 0; i < kServerHello.size(); i++) {
        c.feed(record(22, TLS1_2_VERSION, kServerHello.substr(i, 1)));
        r = SSL_do_handshake(c.s);
        // With ten bytes, i = 0 to 8 must each suspend. The read transition runs at i = 3, and the
        // byte at i = 9 completes the body and lets the handshake return 1.
        if (i + 1 < kServerHello.size()) {
            ASSERT_EQ(r, -1) << i;
            EXPECT_EQ(SSL_get_error_kind(c.s, r), TLS_ERR_WANT_READ);
            EXPECT_EQ(c.s->statem.step,
                      i < 3 ? TLS_STEP_CLIENT_WRITE_CLIENT_HELLO : TLS_STEP_CLIENT_READ_SERVER_HELLO)
                << i;
        }
    }
    EXPECT_EQ(r, 1);
    ASSERT_EQ(script.received.size(), 1u);
    EXPECT_EQ(script.received[0].second, "server");
    EXPECT_EQ(c.s->statem.step, TLS_STEP_OK);
    EXPECT_EQ(c.s->statem.flow, FLOW_FINISHED);
    EXPECT_FALSE(SSL_is_handshaking(c.s));
    EXPECT_TRUE(SSL_is_handshake_complete(c.s));
    EXPECT_EQ(c.s->init_buf, nullptr);  // the handshake buffer is freed at the end
    EXPECT_EQ(c.s->bbio, nullptr);
    EXPECT_EQ(c.s->statem.in_handshake, 0);
    // The transcript holds whole messages with their four-byte headers but no record headers, so
    // the split into ten records leaves no trace in it.
    EXPECT_EQ(c.transcript(), handshake(SSL3_MT_CLIENT_HELLO, "hello!") + kServerHello);
    // A finished handshake is not run again.
    EXPECT_EQ(SSL_do_handshake(c.s), 1);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// A suspended work hook must be called again with the state it last returned, not from the
// beginning, and the steps before it must not be repeated.
TEST_F(Driver, PendingWorkResumesWithItsStoredState) {
    Conn c;
    script.pre_work_pending = 2;
    script.post_process_pending = 1;
    script.process_result = PROCESS_NEEDS_POST_PROCESS;
    start(c);
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_EQ(script.constructs, 0);  // not built while the pre-work waits
    // The third call finishes the pre-work and sends the hello; its -1 now means waiting for the
    // ServerHello.
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_EQ(script.constructs, 1);
    EXPECT_EQ(script.work_states, (std::vector<int>{WORK_PENDING_1, WORK_PENDING_2, WORK_PENDING_3}));
    script.work_states.clear();
    c.feed(record(22, TLS1_2_VERSION, kServerHello));
    EXPECT_EQ(SSL_do_handshake(c.s), -1);  // the post-processing waits
    EXPECT_EQ(SSL_do_handshake(c.s), 1);
    EXPECT_EQ(script.received.size(), 1u);  // the message was processed once
    EXPECT_EQ(script.work_states, (std::vector<int>{WORK_PENDING_1, WORK_PENDING_2}));
}

TEST_F(Driver, StartEventOfLaterExchanges) {
    // A TLS 1.2 renegotiation is a new handshake; a TLS 1.3 exchange after
    // the handshake (a KeyUpdate, a ticket) is not.
    for (const SSL_PROTOCOL_TABLE* m : {tls12_method(), tls13_method()}) {
        Conn c(m);
        // Assigning to the same object resets the settings and logs while g_script stays valid.
        script = Script();
        start(c);
        // No hello is exchanged here to settle a version, so the state of a finished connection is
        // set by hand. Setting in_init then makes SSL_do_handshake run the machine again, and the
        // script ends it at once from TLS_STEP_OK.
        c.s->version = m->version;
        c.s->statem.flow = FLOW_FINISHED;
        c.s->statem.step = TLS_STEP_OK;
        c.s->statem.in_init = 1;
        c.s->s3.finish_md_len = c.s->s3.peer_finish_md_len = 12;
        ASSERT_EQ(SSL_do_handshake(c.s), 1);
        const bool started = !script.events.empty() && script.events.front().first == SSL_CB_HANDSHAKE_START;
        EXPECT_EQ(started, m == tls12_method());
    }
}

TEST_F(Driver, InfoEventsOfAHandshake) {
    Conn c;
    send_hello(c);
    // Drops the start event and everything else from the first call, so the exact list below
    // covers the second call alone.
    script.events.clear();
    c.feed(record(22, TLS1_2_VERSION, kServerHello));
    ASSERT_EQ(SSL_do_handshake(c.s), 1);
    const std::vector<std::pair<int, int>> want = {
        {SSL_CB_CONNECT_LOOP, 1},  // header read
        {SSL_CB_CONNECT_LOOP, 1},  // write transition to OK
        {SSL_CB_HANDSHAKE_DONE, 1},
        {SSL_CB_CONNECT_EXIT, 1},
    };
    EXPECT_EQ(script.events, want);
}

TEST_F(Driver, FirstCallReportsTheStart) {
    Conn c;
    start(c);
    ASSERT_EQ(SSL_do_handshake(c.s), -1);
    ASSERT_GE(script.events.size(), 3u);
    EXPECT_EQ(script.events.front(), std::make_pair(SSL_CB_HANDSHAKE_START, 1));
    // The exit event carries the value the call returns: -1 for this suspended call, 1 for a
    // completed one.
    EXPECT_EQ(script.events.back(), std::make_pair(SSL_CB_CONNECT_EXIT, -1));
}

TEST_F(Driver, DeclaredSizeAboveTheLimitFailsBeforeTheBody) {
    Conn c;
    script.max_size = 6;
    send_hello(c);
    // Seven declared body bytes, none sent.
    c.feed(record(22, TLS1_2_VERSION, handshake(SSL3_MT_SERVER_HELLO, "1234567").substr(0, 4)));
    // Waiting for the body would return -1 too, so the reason, the alert and the error kind are
    // what tell a refusal from a suspended read.
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_EXCESSIVE_MESSAGE_SIZE));
    EXPECT_TRUE(script.received.empty());
    EXPECT_EQ(records_of(c.drain()), (std::vector<std::pair<int, std::string>>{{21, std::string("\x02\x2f", 2)}}));
    EXPECT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_PROTOCOL);
}

// The limit is inclusive: the six-byte body passes with max_size = 6, where seven declared bytes
// are refused.
TEST_F(Driver, SizeAtTheLimitIsRead) {
    Conn c;
    script.max_size = 6;
    send_hello(c);
    c.feed(record(22, TLS1_2_VERSION, kServerHello));
    EXPECT_EQ(SSL_do_handshake(c.s), 1);
}

TEST_F(Driver, ChangeCipherSpecRecordsOnTheHandshakePath) {
    struct Case {
        const char* name;
        std::string wire;
        int alert;  // -1: accepted
        int reason;
    };
    const Case cases[] = {
        {"one byte 1", record(20, TLS1_2_VERSION, "\x01"), -1, 0},
        {"two bytes", record(20, TLS1_2_VERSION, "\x01\x01"), 10, SSL_R_BAD_CHANGE_CIPHER_SPEC},
        {"byte 2", record(20, TLS1_2_VERSION, "\x02"), 10, SSL_R_BAD_CHANGE_CIPHER_SPEC},
        {"inside a header", record(22, TLS1_2_VERSION, "\x02\x00") + record(20, TLS1_2_VERSION, "\x01"), 10,
         SSL_R_BAD_CHANGE_CIPHER_SPEC},
    };
    // An accepted ChangeCipherSpec reaches the role as a message of its own type with an empty
    // body, its single byte being consumed. The refused ones never reach the role and send one
    // fatal alert, for alert 10 the bytes 2 and 10.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        script = Script();
        send_hello(c);
        c.feed(k.wire);
        const int r = SSL_do_handshake(c.s);
        if (k.alert < 0) {
            EXPECT_EQ(r, 1);
            ASSERT_EQ(script.received.size(), 1u);
            EXPECT_EQ(script.received[0].first, SSL3_MT_CHANGE_CIPHER_SPEC);
            EXPECT_EQ(script.received[0].second, "");
            continue;
        }
        EXPECT_EQ(r, -1);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
        const auto recs = records_of(c.drain());
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].second, std::string("\x02") + static_cast<char>(k.alert));
    }
}

// Both messages share one record, so skipping the first must leave the second readable. The
// skipped one is seen by the message callback but stays out of the role's log and the transcript.
TEST_F(Driver, ClientSkipsAnEmptyHelloRequestDuringAHandshake) {
    Conn c;
    send_hello(c);
    c.feed(record(22, TLS1_2_VERSION, handshake(SSL3_MT_HELLO_REQUEST, "") + kServerHello));
    ASSERT_EQ(SSL_do_handshake(c.s), 1);
    ASSERT_EQ(script.received.size(), 1u);
    EXPECT_EQ(script.received[0].first, SSL3_MT_SERVER_HELLO);
    // The message callback still saw it.
    ASSERT_GE(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0], handshake(SSL3_MT_HELLO_REQUEST, ""));
    EXPECT_EQ(c.transcript(), handshake(SSL3_MT_CLIENT_HELLO, "hello!") + kServerHello);
}

// Only an empty HelloRequest is skipped. One body byte is enough to send it through the read
// transition, which this script accepts as if it were the ServerHello.
TEST_F(Driver, HelloRequestWithABodyReachesTheTransition) {
    Conn c;
    send_hello(c);
    c.feed(record(22, TLS1_2_VERSION, handshake(SSL3_MT_HELLO_REQUEST, "x")));
    ASSERT_EQ(SSL_do_handshake(c.s), 1);
    ASSERT_EQ(script.received.size(), 1u);
    EXPECT_EQ(script.received[0].first, SSL3_MT_HELLO_REQUEST);
}

TEST_F(Driver, UnexpectedRecordTypeWhileReadingAHeader) {
    Conn c;
    send_hello(c);
    c.feed(record(23, TLS1_2_VERSION, "data"));
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_TRUE(varl_statem_failed(c.s));
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
}

TEST_F(Driver, HookFailingWithoutAReportIsCaughtOnce) {
    Conn c;
    script.fail_quietly_in_process = true;
    send_hello(c);
    c.feed(record(22, TLS1_2_VERSION, kServerHello));
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_EQ(oldest_reason(), static_cast<uint32_t>(SSL_R_MISSING_FATAL));
    // A single record in the queue shows that the driver's own report is the only one made.
    EXPECT_EQ(drain_error_records(), 1);
    EXPECT_EQ(records_of(c.drain()), (std::vector<std::pair<int, std::string>>{{21, std::string("\x02\x50", 2)}}));
    // A failed connection stays failed: no new record, no second alert.
    c.feed(record(22, TLS1_2_VERSION, kServerHello));
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    size_t n = 0;
    // The count n doubles as the read buffer, since nothing can be read here. The two calls signal
    // failure differently: the sized read returns 0 and the write returns -1.
    EXPECT_EQ(SSL_read_sized(c.s, &n, sizeof n, &n), 0);
    EXPECT_EQ(SSL_write(c.s, "x", 1), -1);
    EXPECT_EQ(c.drain(), "");
}

// The counterpart of the quiet failure: the hook has called SSLfatal, so the driver must add
// neither a missing-fatal record nor a second alert.
TEST_F(Driver, ReportedFailureIsNotReportedAgain) {
    Conn c;
    send_hello(c);
    // The read transition rejects a Certificate with alert 10.
    c.feed(record(22, TLS1_2_VERSION, handshake(SSL3_MT_CERTIFICATE, "")));
    EXPECT_EQ(SSL_do_handshake(c.s), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNEXPECTED_MESSAGE));
    EXPECT_EQ(drain_error_records(), 1);
    EXPECT_EQ(records_of(c.drain()).size(), 1u);
}

TEST_F(Driver, FatalReporterSendsOneAlertAndNoneWhileKeysChange) {
    Conn c;
    send_hello(c);
    varl_statem_abort_with_alert(c.s, TLS_AD_DECODE_ERROR, SSL_R_BAD_PACKET, nullptr);
    // The connection has already failed, so this second report sends nothing. The one alert on the
    // wire is the first call's decode error, 0x32.
    varl_statem_abort_with_alert(c.s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PACKET, nullptr);
    EXPECT_EQ(records_of(c.drain()), (std::vector<std::pair<int, std::string>>{{21, std::string("\x02\x32", 2)}}));

    Conn d;
    send_hello(d);
    // While the write keys are in this state no alert can be sent, yet the connection must still
    // be marked as failed.
    d.s->statem.enc_write_state = ENC_WRITE_INVALID;
    varl_statem_abort_with_alert(d.s, TLS_AD_DECODE_ERROR, SSL_R_BAD_PACKET, nullptr);
    EXPECT_TRUE(varl_statem_failed(d.s));
    EXPECT_EQ(d.drain(), "");
}

TEST_F(Driver, FatalReporterAddsItsTextToTheRecord) {
    Conn c;
    send_hello(c);
    // The error record is raised first because the reporter attaches its formatted text to a
    // record already in the queue.
    VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_PACKET);
    varl_statem_abort_with_alert(c.s, -1, SSL_R_BAD_PACKET, "length %d", 7);
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_oldest_with_data(&data, &flags);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "length 7");
}

TEST_F(Driver, FailedClearAtEntryLeavesTheDepth) {
    Conn c;
    start(c);
    // With in_init at 0 the driver clears the connection on entry, and the pending renegotiation
    // set next makes that clear fail.
    c.s->statem.in_init = 0;
    c.s->renegotiate = 1;  // SSL_clear refuses a connection with a renegotiation pending
    EXPECT_EQ(varl_statem_run_client(c.s), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_INTERNAL_ERROR)));
    // The nesting count must return to 0 on this early exit as well, or the connection would go on
    // looking as if a handshake call were active.
    EXPECT_EQ(c.s->statem.in_handshake, 0);
    EXPECT_EQ(script.events.back(), std::make_pair(SSL_CB_CONNECT_EXIT, -1));
    // Reset before c goes out of scope, so no renegotiation is pending when the connection is
    // released.
    c.s->renegotiate = 0;
}

TEST_F(Driver, TranscriptLeavesOutHelloRetryRequestUntilProcessed) {
    // HelloRetryRequest random of RFC 8446 4.1.3 at body offset 2.
    const std::string hrr_random =
        "\xCF\x21\xAD\x74\xE5\x9A\x61\x11\xBE\x1D\x8C\x02\x1E\x65\xB8\x91"
        "\xC2\xA2\x11\x16\x7A\xBB\x8C\x5E\x07\x9E\x09\xE2\xC8\xA8\x33\x9C";
    struct Case {
        const char* name;
        std::string body;
        bool in_transcript;
    };
    // The first body is 2 + 32 + 4 = 38 bytes and counts as a retry request. With one byte fewer
    // the same random is treated as an ordinary ServerHello, so both the random and the length
    // decide. The scripted process hook adds nothing to the transcript, so the held-back message
    // stays out.
    const Case cases[] = {
        {"retry request", std::string("\x03\x03", 2) + hrr_random + std::string(4, '\0'), false},
        {"retry random, 37 bytes", std::string("\x03\x03", 2) + hrr_random + std::string(3, '\0'), true},
        {"other random", std::string("\x03\x03", 2) + std::string(32, 'r') + std::string(4, '\0'), true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        script = Script();
        send_hello(c);
        const std::string before = c.transcript();
        const std::string msg = handshake(SSL3_MT_SERVER_HELLO, k.body);
        c.feed(record(22, TLS1_2_VERSION, msg));
        ASSERT_EQ(SSL_do_handshake(c.s), 1);
        EXPECT_EQ(c.transcript(), k.in_transcript ? before + msg : before);
    }
}

// Calls the header and body readers directly, without the driver, so the transcript, the message
// buffer and the version are prepared by hand. The ServerHello is the control case: read the same
// way, it does enter the transcript.
TEST_F(Driver, Tls13KeepsKeyUpdateAndTicketsOutOfTheTranscript) {
    for (int mt : {SSL3_MT_KEY_UPDATE, SSL3_MT_NEWSESSION_TICKET, SSL3_MT_SERVER_HELLO}) {
        SCOPED_TRACE(mt);
        Conn c(tls13_method());
        script = Script();
        ASSERT_EQ(ssl3_init_finished_mac(c.s), 1);
        c.s->init_buf = BUF_MEM_new();
        ASSERT_EQ(BUF_MEM_grow(c.s->init_buf, 64), 64u);
        c.s->statem.in_init = 0;
        c.s->version = TLS1_3_VERSION;
        const std::string msg = handshake(mt, "\x01");
        c.feed(record(22, TLS1_2_VERSION, msg));
        int got = 0;
        ASSERT_EQ(tls_get_message_header(c.s, &got), 1);
        EXPECT_EQ(got, mt);
        size_t len = 0;
        ASSERT_EQ(tls_read_message_body(c.s, &len), 1);
        // The length covers the body alone; the four header bytes are not counted.
        EXPECT_EQ(len, 1u);
        EXPECT_EQ(c.transcript(), mt == SSL3_MT_SERVER_HELLO ? msg : "");
    }
}

TEST_F(Driver, StatelessServerIgnoresAChangeCipherSpecBeforeItsStart) {
    Conn c;
    c.s->server = 1;
    c.s->s3.flags |= TLS1_FLAGS_STATELESS;
    c.s->init_buf = BUF_MEM_new();
    ASSERT_EQ(BUF_MEM_grow(c.s->init_buf, 64), 64u);
    c.s->statem.in_init = 0;
    c.feed(record(20, TLS1_2_VERSION, "\x01"));
    int mt = 0;
    // Here 0 means that no message is available yet, not that the read failed; the empty error
    // queue and the unfailed state below tell the two apart.
    EXPECT_EQ(tls_get_message_header(c.s, &mt), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_FALSE(varl_statem_failed(c.s));
}

}  // namespace
