// Handshake framing: fragmentation to the MTU with the transcript seeing
// each message once, retransmission of the kept flight, and reassembly of
// fragments that arrive out of order, twice, early or stale.
#include <gtest/gtest.h>

#include "dtls/dtls_fixture.h"

namespace dtls_test {
namespace {

// Message types as they stand in the first byte of the handshake header. The tests write two more
// as plain numbers: 0 for HelloRequest and 3 for HelloVerifyRequest.
constexpr int kCertificate = 11, kServerHello = 2, kFinished = 20, kClientHello = 1, kServerDone = 14;

// Builds a message the way the handshake driver does and sends it.
int send_message(SSL* s, int mt, const std::string& body) {
    WPACKET pkt;
    // The message is built in init_buf, the buffer the send functions take it from. A failure to
    // build gives -9, so a test expecting -1 from the writer cannot mistake one for the other.
    if (!WPACKET_init_grow(&pkt, s->init_buf)) return -9;
    if (!dtls1_open_handshake_message(s, &pkt, mt) ||
        !WPACKET_append_bytes(&pkt, body.data(), body.size()) || !dtls1_seal_handshake_message(s, &pkt, mt) ||
        !WPACKET_complete(&pkt)) {
        WPACKET_release(&pkt);
        return -9;
    }
    // A ChangeCipherSpec is not a handshake message on the wire: it has its own record type and no
    // handshake header, so it takes the other way out.
    return mt == SSL3_MT_CHANGE_CIPHER_SPEC ? dtls1_send_fragmented(s, SSL3_RT_CHANGE_CIPHER_SPEC)
                                            : dtls1_emit_handshake(s);
}

// One real connection whose peer is played by the test: what it writes lands in to_peer, what it
// reads is put into to_us. The wires are declared before the connection, so they are destroyed
// after it.
struct Framing : ::testing::Test {
    Wire to_peer, to_us;
    Peer us{dtls12_method(), &to_us, &to_peer};
    void SetUp() override { us.in_handshake(); }
    // Reads the queue and not the wire's full log, so clearing the queue lets a test look at later
    // datagrams alone.
    std::vector<WireRecord> sent_records() const {
        std::vector<WireRecord> all;
        for (const std::string& d : to_peer.q)
            for (const WireRecord& r : records_of(d)) all.push_back(r);
        return all;
    }
    // Feeds handshake fragments, each in its own record and datagram.
    uint64_t seq = 0;
    // Each call takes a new record number. A fragment fed twice therefore is not a replayed record
    // and gets as far as the reassembly code.
    void feed(const std::string& frag, int type = SSL3_RT_HANDSHAKE) {
        to_us.q.push_back(dtls_record(type, seq++, frag));
    }
    // The next complete message: its type, or -1 when none is ready.
    int next(std::string* body = nullptr) {
        int mt = -1;
        // A fatal error also ends up as -1 here, so tests of bad input call the function directly
        // and check for 0.
        if (dtls_get_reassembled_message(us.s, &mt) != 1) return -1;
        size_t len = 0;
        if (dtls_read_message_body(us.s, &len) != 1) return -2;
        if (body != nullptr) *body = std::string(static_cast<const char*>(us.s->init_msg), len);
        return mt;
    }
};

TEST_F(Framing, LargeMessageIsCutToTheMtuAndHashedOnce) {
    ASSERT_EQ(SSL_control(us.s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
    const std::string body = pattern(3000);
    ASSERT_EQ(send_message(us.s, kCertificate, body), 1);
    const std::vector<WireRecord> recs = sent_records();
    ASSERT_EQ(recs.size(), 4u);
    // An MTU of 1000 less 13 bytes of record header and 12 of handshake header leaves 975 for the
    // body. 3000 bytes make three full fragments and one of 75.
    const uint64_t offs[] = {0, 975, 1950, 2925}, lens[] = {975, 975, 975, 75};
    std::string rebuilt;
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(to_peer.q[i].size(), i < 3 ? 1000u : 13u + 12u + 75u);
        EXPECT_EQ(recs[i].seq, i);
        const std::string& f = recs[i].body;
        EXPECT_EQ(field(f, 0, 1), static_cast<uint64_t>(kCertificate));
        EXPECT_EQ(field(f, 1, 3), 3000u);
        // The message sequence stays 0 in all four fragments, while the record number above goes
        // up with each.
        EXPECT_EQ(field(f, 4, 2), 0u);
        EXPECT_EQ(field(f, 6, 3), offs[i]);
        EXPECT_EQ(field(f, 9, 3), lens[i]);
        rebuilt += f.substr(12);
    }
    EXPECT_EQ(rebuilt, body);
    // The transcript holds one header, with offset 0 and length 3000, as if the message had never
    // been cut.
    EXPECT_EQ(us.transcript(), whole(kCertificate, 0, body));
}

TEST_F(Framing, RetransmissionResendsTheFlightWithoutHashingItAgain) {
    ASSERT_EQ(SSL_control(us.s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
    ASSERT_EQ(send_message(us.s, kServerHello, pattern(70, 1)), 1);
    // 1500 bytes go out as 975 + 525, so the flight is four datagrams: one, two and one.
    ASSERT_EQ(send_message(us.s, kCertificate, pattern(1500, 2)), 1);
    ASSERT_EQ(send_message(us.s, kServerDone, ""), 1);
    const std::deque<std::string> first = to_peer.q;
    const std::string hashed = us.transcript();
    to_peer.q.clear();
    ASSERT_EQ(dtls1_retransmit_all(us.s), 1);
    // The same fragments again, in new records.
    ASSERT_EQ(to_peer.q.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(records_of(to_peer.q[i])[0].body, records_of(first[i])[0].body);
        // The first sending used record numbers 0 to 3, so the second uses 4 to 7. Reused numbers
        // would look like replays to the peer.
        EXPECT_EQ(records_of(to_peer.q[i])[0].seq, first.size() + i);
    }
    EXPECT_EQ(us.transcript(), hashed);
    // The messages keep their own numbers 0, 1 and 2 when resent; the next new message is still
    // number 3.
    EXPECT_EQ(us.s->d1->next_handshake_write_seq, 3);
    // Stopping the timer forgets the flight.
    dtls1_disarm_timer(us.s);
    EXPECT_EQ(pqueue_count(us.s->d1->sent_messages), 0u);
}

TEST_F(Framing, ChangeCipherSpecSortsBeforeTheMessageAfterIt) {
    ASSERT_EQ(send_message(us.s, kServerHello, "hi"), 1);
    ASSERT_EQ(send_message(us.s, SSL3_MT_CHANGE_CIPHER_SPEC, ""), 1);
    ASSERT_EQ(send_message(us.s, kFinished, pattern(12)), 1);
    std::vector<int> prios;
    piterator it = pqueue_begin(us.s->d1->sent_messages);
    // The priority is an eight-byte big-endian number, so for these small values the last byte is
    // the whole of it. Stepping through the queue removes nothing.
    for (pitem* i; (i = pqueue_step(&it)) != nullptr;) prios.push_back(i->priority[7]);
    EXPECT_EQ(prios, (std::vector<int>{0, 1, 2}));  // hello 0, CCS 2*1-1, Finished 2*1
    const std::vector<WireRecord> recs = sent_records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[1].type, SSL3_RT_CHANGE_CIPHER_SPEC);
    EXPECT_EQ(recs[1].body, std::string(1, '\1'));
    EXPECT_EQ(field(recs[2].body, 4, 2), 1u);  // Finished carries sequence 1
}

TEST_F(Framing, PreStandardChangeCipherSpecIsThreeBytes) {
    us.s->version = DTLS1_BAD_VER;
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init_grow(&pkt, us.s->init_buf));
    ASSERT_TRUE(dtls1_open_handshake_message(us.s, &pkt, SSL3_MT_CHANGE_CIPHER_SPEC));
    // send_message cannot be used here, as the extra two bytes come from this construct function
    // and not from a body the test supplies.
    ASSERT_EQ(dtls_construct_change_cipher_spec(us.s, &pkt), CONSTRUCT_DONE);
    ASSERT_TRUE(dtls1_seal_handshake_message(us.s, &pkt, SSL3_MT_CHANGE_CIPHER_SPEC));
    ASSERT_TRUE(WPACKET_complete(&pkt));
    EXPECT_EQ(us.s->init_num, 3u);
    ASSERT_EQ(dtls1_send_fragmented(us.s, SSL3_RT_CHANGE_CIPHER_SPEC), 1);
    to_peer.q.clear();
    // All three bytes go out again on retransmission.
    ASSERT_EQ(dtls1_retransmit_all(us.s), 1);
    ASSERT_EQ(to_peer.q.size(), 1u);
    // The length is given because a string built from the literal alone would end at the first
    // zero byte.
    EXPECT_EQ(records_of(to_peer.q[0])[0].body, std::string("\1\0\0", 3));
}

TEST_F(Framing, PreStandardTranscriptHasNoHandshakeHeaders) {
    us.s->version = DTLS1_BAD_VER;
    ASSERT_EQ(SSL_control(us.s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
    const std::string out = pattern(1500, 5), in = pattern(40, 6);
    ASSERT_EQ(send_message(us.s, kCertificate, out), 1);
    EXPECT_EQ(to_peer.q.size(), 2u);
    // Built by hand because feed labels its records DTLS 1.2, and this connection now runs the
    // older version.
    to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, 0, whole(kServerHello, 0, in), 0, DTLS1_BAD_VER));
    ASSERT_EQ(next(), kServerHello);
    // Both directions leave out the 12-byte header, so the transcript is just the 1500 bytes sent
    // followed by the 40 received.
    EXPECT_EQ(us.transcript(), out + in);
}

TEST_F(Framing, HelloVerifyRequestIsNotKept) {
    ASSERT_EQ(send_message(us.s, 3, "\xfe\xff\x01\x07"), 1);
    // Nothing is queued for this message type, so a retransmission would have nothing to send.
    EXPECT_EQ(pqueue_count(us.s->d1->sent_messages), 0u);
}

TEST_F(Framing, ExceededMtuIsQueriedAgainOnce) {
    us.end.query_mtu = 600;
    // The refused write reaches no wire but marks the MTU as exceeded. The writer then asks the
    // link again, gets 600 and sends 575 + 225 body bytes in two datagrams.
    us.end.fail_next_writes = 1;
    ASSERT_EQ(send_message(us.s, kCertificate, pattern(800)), 1);
    EXPECT_EQ(us.s->d1->mtu, 600u);
    ASSERT_EQ(to_peer.q.size(), 2u);
    EXPECT_EQ(to_peer.q[0].size(), 600u);
    // A second refusal fails the write.
    us.end.fail_next_writes = 2;
    // Both the first try and the one after the new query are refused, and the writer does not try
    // a third time.
    EXPECT_EQ(send_message(us.s, kCertificate, pattern(100)), -1);
}

TEST_F(Framing, NoUsableMtuFailsTheWriter) {
    // The link would answer 1500, but the option forbids asking and no MTU was set. The message is
    // still built, so the failure is the writer's -1 and not -9.
    us.s->options |= SSL_OP_NO_QUERY_MTU;
    EXPECT_EQ(send_message(us.s, kServerHello, "x"), -1);
}

TEST_F(Framing, ReverseOrderFragmentsCompleteIntoOneSingleFragmentMessage) {
    const std::string body = pattern(2500, 3);
    // Offset and length of each piece, the end of the message first. The message stays incomplete
    // until the piece at offset 0 arrives.
    const size_t cuts[][2] = {{2000, 500}, {1000, 1000}, {0, 1000}};
    for (int i = 0; i < 2; i++) {
        feed(fragment(kServerHello, 0, body, cuts[i][0], cuts[i][1]));
        EXPECT_EQ(next(), -1);
    }
    feed(fragment(kServerHello, 0, body, cuts[2][0], cuts[2][1]));
    std::string got;
    ASSERT_EQ(next(&got), kServerHello);
    EXPECT_EQ(got, body);
    const std::string header(us.s->init_buf->data, 12);
    // The header is rewritten to offset 0 and fragment length 2500. Both ends hash the same bytes
    // this way, however the message was cut on the road.
    EXPECT_EQ(header, whole(kServerHello, 0, "").substr(0, 1) + be(2500, 3) + be(0, 2) + be(0, 3) + be(2500, 3));
    EXPECT_EQ(us.transcript(), whole(kServerHello, 0, body));
    EXPECT_EQ(us.s->d1->handshake_read_seq, 1);
    // Handing the message over gives its bytes back to the buffer account; otherwise later
    // messages would run into the bound.
    EXPECT_EQ(us.s->d1->buffered_bytes, 0u);
}

TEST_F(Framing, OverlappingAndRepeatedFragmentsMergeOnce) {
    const std::string body = pattern(40, 4);
    // Unaligned pieces: bit-by-bit marking and the start and end masks.
    feed(fragment(kServerHello, 0, body, 3, 5));
    feed(fragment(kServerHello, 0, body, 3, 5));
    feed(fragment(kServerHello, 0, body, 6, 20));
    feed(fragment(kServerHello, 0, body, 26, 14));
    EXPECT_EQ(next(), -1);
    // So far bytes 3 to 7 came twice, 6 to 25 overlapped them and 26 to 39 followed. Bytes 0 to 2
    // are the last gap.
    feed(fragment(kServerHello, 0, body, 0, 3));
    std::string got;
    ASSERT_EQ(next(&got), kServerHello);
    EXPECT_EQ(got, body);
}

TEST_F(Framing, AWholeMessageReceivedTwiceIsDroppedTheSecondTime) {
    feed(whole(kServerHello, 0, "first"));
    feed(whole(kServerHello, 0, "first"));
    feed(whole(kCertificate, 1, "second"));
    std::string got;
    ASSERT_EQ(next(&got), kServerHello);
    // The second copy still carries number 0 while 1 is expected, so this call passes over it and
    // returns the certificate.
    ASSERT_EQ(next(&got), kCertificate);
    EXPECT_EQ(got, "second");
    EXPECT_EQ(next(), -1);
}

TEST_F(Framing, FutureMessagesAreBufferedUpToTenAhead) {
    feed(whole(kServerDone, 11, ""));    // 11 ahead: dropped
    feed(whole(kCertificate, 10, "c"));  // 10 ahead: kept
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(pqueue_count(us.s->d1->buffered_messages), 1u);
    // Reading messages 0 to 9 moves the expected number up to 10, that of the certificate waiting
    // in the queue.
    for (uint16_t i = 0; i < 10; i++) {
        feed(whole(kServerHello, i, std::to_string(i)));
        ASSERT_EQ(next(), kServerHello);
    }
    std::string got;
    ASSERT_EQ(next(&got), kCertificate);  // from the queue, no read needed
    EXPECT_EQ(got, "c");
}

TEST_F(Framing, BufferedBytesAreBounded) {
    // Large early fragments beyond the per-connection bound are dropped.
    us.s->max_cert_list = 200000;
    // Each fragment carries 100 bytes but announces a message of 100000. The third is dropped
    // although just 300 bytes arrived, so it is the announced length that counts against the
    // bound.
    for (uint16_t i = 1; i <= 3; i++) feed(fragment(kCertificate, i, pattern(100000), 0, 100));
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(pqueue_count(us.s->d1->buffered_messages), 2u);
    EXPECT_LE(us.s->d1->buffered_bytes, DTLS_BUFFERED_MESSAGE_BYTES_MAX);
}

TEST_F(Framing, StaleFinishedWhileWaitingForANewHandshakeIsDropped) {
    // Number 3 is well inside the window of ten, so a message of another type would be kept. A
    // Finished cannot belong ahead of the hello awaited here and is taken as left over from an
    // earlier handshake.
    feed(whole(kFinished, 3, pattern(12)));
    EXPECT_EQ(next(), -1);
    EXPECT_EQ(pqueue_count(us.s->d1->buffered_messages), 0u);
}

TEST_F(Framing, EmptyPieceOfANonEmptyMessageIsIgnored) {
    const std::string body = pattern(30);
    // Zero bytes at offset 10 of a 30-byte message. The piece neither completes message 0 nor uses
    // up its number, so the whole message is still accepted afterwards.
    feed(fragment(kServerHello, 0, body, 10, 0));
    EXPECT_EQ(next(), -1);
    feed(whole(kServerHello, 0, body));
    std::string got;
    ASSERT_EQ(next(&got), kServerHello);
    EXPECT_EQ(got, body);
}

TEST_F(Framing, EmptyMessageIsWhole) {
    // Message length and fragment length are both 0, which makes this a complete message, unlike
    // an empty piece of a longer one.
    feed(whole(kServerDone, 0, ""));
    // Starts non-empty so that the check below proves the body was really replaced by an empty
    // one.
    std::string got = "x";
    ASSERT_EQ(next(&got), kServerDone);
    EXPECT_EQ(got, "");
}

TEST_F(Framing, ChangeCipherSpecRecordIsHandedBack) {
    feed(std::string(1, '\1'), SSL3_RT_CHANGE_CIPHER_SPEC);
    int mt = 0;
    // Called directly because next would go on to read a body, and a ChangeCipherSpec has none.
    ASSERT_EQ(dtls_get_reassembled_message(us.s, &mt), 1);
    EXPECT_EQ(mt, SSL3_MT_CHANGE_CIPHER_SPEC);
    EXPECT_EQ(us.s->init_num, 0u);
}

TEST_F(Framing, BadInputIsFatal) {
    struct Case {
        const char* name;
        int type;
        std::string body;
        uint32_t reason;
    };
    const std::string big = pattern(20);
    // The third case cuts a 32-byte fragment to 25: the header promises 20 bytes and 13 follow.
    // The fourth puts 8 bytes into a message of 4. The fifth is consistent in itself, but its
    // announced total of 0xFFFFFF is beyond the size allowed.
    const Case cases[] = {
        {"ccs byte", SSL3_RT_CHANGE_CIPHER_SPEC, "\2", SSL_R_BAD_CHANGE_CIPHER_SPEC},
        {"short header", SSL3_RT_HANDSHAKE, "\2\0\0", SSL_R_UNEXPECTED_MESSAGE},
        {"fragment past record", SSL3_RT_HANDSHAKE, fragment(kServerHello, 0, big, 0, 20).substr(0, 25),
         SSL_R_BAD_LENGTH},
        {"fragment outside message", SSL3_RT_HANDSHAKE,
         static_cast<char>(kServerHello) + be(4, 3) + be(0, 2) + be(0, 3) + be(8, 3) + pattern(8),
         SSL_R_EXCESSIVE_MESSAGE_SIZE},
        {"message too large", SSL3_RT_HANDSHAKE,
         static_cast<char>(kServerHello) + be(0xFFFFFF, 3) + be(0, 2) + be(0, 3) + be(4, 3) + pattern(4),
         SSL_R_EXCESSIVE_MESSAGE_SIZE},
        {"hello request with body", SSL3_RT_HANDSHAKE, whole(0, 0, "x"), SSL_R_UNEXPECTED_MESSAGE},
    };
    for (const Case& c : cases) {
        Wire in, out;
        // A fresh connection for each case, since a fatal error leaves the state machine in
        // FLOW_ERROR for good.
        Peer p(dtls12_method(), &in, &out);
        p.in_handshake();
        in.q.push_back(dtls_record(c.type, 0, c.body));
        int mt = 0;
        EXPECT_EQ(dtls_get_reassembled_message(p.s, &mt), 0) << c.name;
        EXPECT_EQ(newest_reason(), c.reason) << c.name;
        EXPECT_EQ(p.s->statem.flow, FLOW_ERROR) << c.name;
    }
}

TEST_F(Framing, EmptyHelloRequestIsSkippedDuringAHandshake) {
    feed(whole(0, 0, ""));
    feed(whole(kServerHello, 0, "sh"));
    // The HelloRequest used up no message number: the ServerHello behind it also carries 0 and is
    // accepted.
    ASSERT_EQ(next(), kServerHello);
}

// A server that has read the first ClientHello and answered with a HelloVerifyRequest, so both
// sequence numbers stand at 1. SetUp replaces the one in Framing, which would make the connection
// a client.
struct Restart : Framing {
    void SetUp() override {
        us.in_handshake(true);
        us.s->statem.step = TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST;
        us.s->d1->handshake_read_seq = 1;
        us.s->d1->next_handshake_write_seq = 1;
    }
};

TEST_F(Restart, RetransmittedFirstClientHelloRestartsTheExchange) {
    feed(whole(kClientHello, 0, "again"));
    std::string got;
    ASSERT_EQ(next(&got), kClientHello);
    EXPECT_EQ(got, "again");
    EXPECT_EQ(us.s->d1->handshake_read_seq, 1);
    // Number 0 is behind the expected 1 and would normally be stale. In this state it resets both
    // counters: reading the message takes the read side to 1 again, and the next answer goes out
    // as number 0.
    EXPECT_EQ(us.s->d1->next_handshake_write_seq, 0);
}

TEST_F(Restart, ClientHelloWithCookieWinsOverTheFirstOne) {
    // Part of a repeated first ClientHello waits in the queue when the
    // ClientHello with the cookie completes behind it.
    const std::string first = pattern(20, 1), second = pattern(20, 2);
    feed(fragment(kClientHello, 0, first, 0, 10));
    feed(fragment(kClientHello, 1, second, 0, 10));
    feed(fragment(kClientHello, 1, second, 10, 10));
    std::string got;
    ASSERT_EQ(next(&got), kClientHello);
    EXPECT_EQ(got, second);
    // Message 1 was accepted as the expected one, taking the read side from 1 to 2. The write side
    // stays at 1, which shows that no restart took place.
    EXPECT_EQ(us.s->d1->handshake_read_seq, 2);
    EXPECT_EQ(us.s->d1->next_handshake_write_seq, 1);
    // The ten bytes of the first ClientHello are thrown away as well, so they cannot trigger a
    // restart later.
    EXPECT_EQ(pqueue_count(us.s->d1->buffered_messages), 0u);
}

TEST_F(Restart, IncompleteFirstClientHelloInTheQueueDoesNotRestart) {
    const std::string first = pattern(20, 1);
    feed(fragment(kClientHello, 0, first, 0, 10));
    // Here the ClientHello with the cookie arrives in one piece and not through the queue, as it
    // did in the test before. The half message 0 must not win on this path either.
    feed(whole(kClientHello, 1, "with cookie"));
    std::string got;
    ASSERT_EQ(next(&got), kClientHello);
    EXPECT_EQ(got, "with cookie");
    EXPECT_EQ(us.s->d1->handshake_read_seq, 2);
    EXPECT_EQ(us.s->d1->next_handshake_write_seq, 1);
}

}  // namespace
}  // namespace dtls_test
