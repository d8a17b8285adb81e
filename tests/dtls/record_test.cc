// The DTLS record layer: the replay window, silent dropping of bad
// datagrams, records of the next epoch held until the keys change, data
// that overtakes Finished, a repeated Finished after the handshake, and
// the write path (one record per datagram, epoch and sequence, limits).
#include <gtest/gtest.h>

#include "dtls/dtls_fixture.h"

namespace dtls_test {
namespace {

// The connection under test reads from to_us and writes to to_peer. No cipher is installed in this
// file, so record bodies travel as they are and whole datagrams can be compared.
struct Records : ::testing::Test {
    Wire to_peer, to_us;
    Peer us{dtls12_method(), &to_us, &to_peer};
    void SetUp() override { us.established(); }
    // Reads application data until nothing more is ready.
    std::vector<std::string> read_all(int type = SSL3_RT_APPLICATION_DATA) {
        std::vector<std::string> got;
        for (;;) {
            // Larger than the 16384 bytes of plaintext a record may hold, so one call takes a
            // whole record and each list element stands for one record.
            char buf[20000];
            size_t n = 0;
            int rt = 0;
            const int r = dtls1_read_bytes(us.s, type, &rt, reinterpret_cast<unsigned char*>(buf), sizeof buf, 0, &n);
            // Both an empty wire and a failure end the loop, so tests that care about the
            // difference look at the error queue or the flow state afterwards.
            if (r <= 0) break;
            got.emplace_back(buf, n);
        }
        return got;
    }
};

// Each record carries its own sequence number as decimal text, so the list of delivered bodies
// shows directly which numbers the window let through.
TEST_F(Records, ReplayWindow) {
    struct Case {
        const char* name;
        std::vector<uint64_t> seqs;
        std::vector<uint64_t> delivered;
    };
    // The window covers the highest number and the 31 below it. After 40, number 9 is 31 below and
    // passes, while 8 is 32 below and is refused. After 41, number 10 still fits, but 1 is 40
    // below and stays out although its own mark has gone.
    const Case cases[] = {
        {"repeat", {10, 10}, {10}},
        {"31 below the highest", {40, 9}, {40, 9}},
        {"32 below the highest", {40, 8}, {40}},
        {"older ones once each", {5, 3, 4, 3, 5, 4}, {5, 3, 4}},
        {"40 ahead marks only the new highest", {1, 41, 10, 1}, {1, 41, 10}},
        {"already seen inside the window", {1, 11, 1}, {1, 11}},
        {"far apart", {0, 0xFFFFFFFFFFFF, 0}, {0, 0xFFFFFFFFFFFF}},
    };
    for (const Case& c : cases) {
        Wire in, out;
        // A fresh connection per case, so that the window starts out empty.
        Peer p(dtls12_method(), &in, &out);
        p.established();
        for (uint64_t s : c.seqs) in.q.push_back(dtls_record(SSL3_RT_APPLICATION_DATA, s, std::to_string(s)));
        std::vector<uint64_t> got;
        for (;;) {
            unsigned char buf[64];
            size_t n = 0;
            if (dtls1_read_bytes(p.s, SSL3_RT_APPLICATION_DATA, nullptr, buf, sizeof buf, 0, &n) <= 0) break;
            got.push_back(std::stoull(std::string(reinterpret_cast<char*>(buf), n)));
        }
        EXPECT_EQ(got, c.delivered) << c.name;
        EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.name;
    }
}

// Works on a window of its own. The two functions take the number to test from the connection's
// read_sequence, so at() has to run before each new check. The check changes nothing; only the
// mark records a number as seen.
TEST_F(Records, WindowCheckAndMarkDirectly) {
    DTLS_REPLAY_WINDOW w{};
    unsigned char* seq = us.s->rlayer.read_sequence;
    auto at = [&](uint64_t v) {
        // Stores v big-endian, from byte 7 down to byte 0.
        for (int i = 7; i >= 0; i--, v >>= 8) seq[i] = static_cast<unsigned char>(v);
    };
    at(100);
    ASSERT_EQ(dtls1_window_check(us.s, &w), 1);
    dtls1_window_mark(us.s, &w);
    // Bit 0 stands for the highest number seen, bit n for the number n below it.
    EXPECT_EQ(w.map, 1u);
    at(69);  // 31 below
    ASSERT_EQ(dtls1_window_check(us.s, &w), 1);
    dtls1_window_mark(us.s, &w);
    // 100 - 69 = 31 sets the top bit; bit 0 is still the mark of 100.
    EXPECT_EQ(w.map, 0x80000001u);
    EXPECT_EQ(dtls1_window_check(us.s, &w), 0);
    // 32 below the highest has no bit left in the map, so it is refused although it was never
    // seen.
    at(68);
    EXPECT_EQ(dtls1_window_check(us.s, &w), 0);
    // The new highest number moves the map up by 2: the bit for 100 goes from 0 to 2, the bit for
    // 69 is pushed out, and bit 0 is set for 102, which gives binary 101.
    at(102);
    ASSERT_EQ(dtls1_window_check(us.s, &w), 1);
    dtls1_window_mark(us.s, &w);
    EXPECT_EQ(w.map, 0x00000005u);  // 69 fell out of the window
}

TEST_F(Records, BadDatagramsAreDroppedSilently) {
    struct Case {
        const char* name;
        std::string datagram;
    };
    // 20000 is 0x4E20, so the two length bytes become 4E and 20, more than a record may hold. Only
    // 200 bytes of body follow.
    std::string huge = dtls_record(SSL3_RT_APPLICATION_DATA, 1, "");
    huge[11] = static_cast<char>(20000 >> 8);
    huge[12] = static_cast<char>(20000 & 0xFF);
    huge += pattern(200);
    std::string truncated = dtls_record(SSL3_RT_APPLICATION_DATA, 2, pattern(50));
    // 13 header bytes and 50 of body are cut to 40, which leaves 27 bytes where the header
    // promises 50.
    truncated.resize(40);
    // The last case is dropped only because no handshake is running; during one, such a record is
    // held back, as the tests further down show.
    const Case cases[] = {
        {"10 bytes", std::string(10, '\x17')},
        {"claims 20000 bytes", huge},
        {"body shorter than its length", truncated},
        {"other version", dtls_record(SSL3_RT_APPLICATION_DATA, 3, "v", 0, DTLS1_VERSION)},
        {"TLS major version", dtls_record(SSL3_RT_APPLICATION_DATA, 4, "v", 0, 0x0303)},
        {"unknown epoch", dtls_record(SSL3_RT_APPLICATION_DATA, 5, "e", 7)},
        {"next epoch outside a handshake", dtls_record(SSL3_RT_HANDSHAKE, 6, pattern(12), 1)},
    };
    for (const Case& c : cases) {
        to_us.q.push_back(c.datagram);
        // A good record follows each bad one. Getting exactly this one back proves that the bad
        // one was neither delivered nor ended the reading.
        to_us.q.push_back(dtls_record(SSL3_RT_APPLICATION_DATA, 100, "after"));
        EXPECT_EQ(read_all(), (std::vector<std::string>{"after"})) << c.name;
        EXPECT_EQ(ERR_peek_newest_code(), 0u) << c.name;
        EXPECT_NE(us.s->statem.flow, FLOW_ERROR) << c.name;
        // The window moved on: the same sequence is a replay now.
        to_us.q.push_back(dtls_record(SSL3_RT_APPLICATION_DATA, 100, "again"));
        EXPECT_TRUE(read_all().empty()) << c.name;
        // All cases share one connection and reuse number 100, so the window has to be cleared or
        // the next case would lose its good record.
        us.s->rlayer.d->bitmap = {};
    }
}

// Only the length in the first header tells where the second record begins, so the reader must
// keep the rest of the datagram for the next call.
TEST_F(Records, SeveralRecordsInOneDatagramAreReadInTurn) {
    to_us.q.push_back(dtls_record(SSL3_RT_APPLICATION_DATA, 1, "one") +
                      dtls_record(SSL3_RT_APPLICATION_DATA, 2, "two"));
    EXPECT_EQ(read_all(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(Records, NextEpochHandshakeRecordsWaitForTheKeyChange) {
    // Needed for the holding: outside a handshake records of the next epoch are dropped.
    us.in_handshake();
    for (uint64_t s = 0; s < 3; s++)
        to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, s, "epoch1-" + std::to_string(s), 1));
    EXPECT_TRUE(read_all(SSL3_RT_HANDSHAKE).empty());
    // Nothing was delivered, but all three records were set aside rather than lost.
    EXPECT_EQ(pqueue_count(us.s->rlayer.d->unprocessed_rcds.q), 3u);
    // The epoch change alone makes the held records readable. No datagram arrives in between, so
    // they must come from the queue, and in the order of their numbers.
    dtls1_advance_epoch(us.s, SSL3_CC_READ);
    EXPECT_EQ(read_all(SSL3_RT_HANDSHAKE), (std::vector<std::string>{"epoch1-0", "epoch1-1", "epoch1-2"}));
    // Their sequence numbers are in the new window.
    to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, 1, "replayed", 1));
    EXPECT_TRUE(read_all(SSL3_RT_HANDSHAKE).empty());
}

TEST_F(Records, AtMostOneHundredNextEpochRecordsAreKept) {
    us.in_handshake();
    // The loop includes 100 and so sends 101 records, one more than the queue takes.
    for (uint64_t s = 0; s <= 100; s++) to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, s, "r", 1));
    EXPECT_TRUE(read_all(SSL3_RT_HANDSHAKE).empty());
    EXPECT_EQ(pqueue_count(us.s->rlayer.d->unprocessed_rcds.q), DTLS_RECORD_QUEUE_MAX);
    dtls1_advance_epoch(us.s, SSL3_CC_READ);
    EXPECT_EQ(read_all(SSL3_RT_HANDSHAKE).size(), 100u);
}

TEST_F(Records, HeldRecordsAreBoundedInBytesToo) {
    // Each held record keeps its read buffer: with 64 KiB buffers the byte
    // bound is reached before the count.
    SSL_set_initial_read_buffer_len(us.s, 65536);
    us.in_handshake();
    // The 40 records must be more than the byte bound has room for at 64 KiB each, or the division
    // below would not describe what was kept.
    for (uint64_t s = 0; s < 40; s++) to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, s, "r", 1));
    EXPECT_TRUE(read_all(SSL3_RT_HANDSHAKE).empty());
    const size_t kept = pqueue_count(us.s->rlayer.d->unprocessed_rcds.q);
    // The division rounds down: a buffer that would only partly fit under the bound is not kept.
    EXPECT_EQ(kept, DTLS_BUFFERED_RECORD_BYTES_MAX / 65536);
    EXPECT_LE(us.s->rlayer.d->buffered_bytes, DTLS_BUFFERED_RECORD_BYTES_MAX);
    dtls1_advance_epoch(us.s, SSL3_CC_READ);
    // What was counted as kept is also delivered, so the bound drops new records without harming
    // the held ones.
    EXPECT_EQ(read_all(SSL3_RT_HANDSHAKE).size(), kept);
}

TEST_F(Records, DataBetweenChangeCipherSpecAndFinishedIsDeliveredAfterTheHandshake) {
    us.in_handshake();
    // Set by hand, this flag puts the connection between the peer's ChangeCipherSpec and its
    // Finished, the one stretch where application data may overtake the handshake.
    us.s->s3.change_cipher_spec = 1;
    to_us.q.push_back(dtls_record(SSL3_RT_APPLICATION_DATA, 1, "early data"));
    to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, 2, "finished"));
    // The application data comes first on the wire, yet a read for handshake records passes over
    // it and returns the Finished without an error.
    EXPECT_EQ(read_all(SSL3_RT_HANDSHAKE), (std::vector<std::string>{"finished"}));
    us.s->s3.change_cipher_spec = 0;
    us.established();
    // The wire is empty by now, so this data can only come from where the earlier read stored it.
    EXPECT_EQ(read_all(), (std::vector<std::string>{"early data"}));
}

TEST_F(Records, RepeatedFinishedAfterTheHandshakeResendsOurLastFlight) {
    // Our last flight, kept as the handshake left it.
    us.in_handshake();
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init_grow(&pkt, us.s->init_buf));
    // Open, append, seal and complete have to run in this order, since the message length is known
    // only once the body is in. Emitting then sends the message and keeps a copy for later
    // resending.
    ASSERT_TRUE(dtls1_open_handshake_message(us.s, &pkt, SSL3_MT_FINISHED));
    ASSERT_TRUE(WPACKET_append_bytes(&pkt, "our-finished", 12));
    ASSERT_TRUE(dtls1_seal_handshake_message(us.s, &pkt, SSL3_MT_FINISHED));
    ASSERT_TRUE(WPACKET_complete(&pkt));
    ASSERT_EQ(dtls1_emit_handshake(us.s), 1);
    // Discards the first transmission, so that the datagram counted below is the resent one.
    to_peer.q.clear();
    us.established();
    // The body is filler and no real verify value, so the resend cannot depend on checking it.
    to_us.q.push_back(dtls_record(SSL3_RT_HANDSHAKE, 9, whole(SSL3_MT_FINISHED, 4, pattern(12))));
    EXPECT_TRUE(read_all().empty());
    ASSERT_EQ(to_peer.q.size(), 1u);
    // Skips the 12-byte handshake header to get at the body.
    EXPECT_EQ(records_of(to_peer.q[0])[0].body.substr(12), "our-finished");
    // The repeated Finished is counted like an expired timer, so it also uses up part of the limit
    // on timeouts.
    EXPECT_EQ(us.s->d1->timeout_num, 1u);
}

TEST_F(Records, FatalAlertIsReportedWithItsNumber) {
    // Level 2 is fatal, and 0x28 is alert number 40, which is added to the offset to form the
    // reason below.
    to_us.q.push_back(dtls_record(SSL3_RT_ALERT, 1, std::string("\x02\x28", 2)));
    EXPECT_TRUE(read_all().empty());
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_AD_REASON_OFFSET + 40));
    EXPECT_NE(us.s->shutdown & SSL_RECEIVED_SHUTDOWN, 0);
}

TEST_F(Records, WritesCarryEpochAndSequenceOneRecordPerDatagram) {
    size_t w = 0;
    ASSERT_EQ(dtls1_write_bytes(us.s, SSL3_RT_APPLICATION_DATA, "a", 1, &w), 1);
    ASSERT_EQ(dtls1_write_bytes(us.s, SSL3_RT_APPLICATION_DATA, "bc", 2, &w), 1);
    // The count is that of the latest call, 2, and not the sum of 3.
    EXPECT_EQ(w, 2u);
    dtls1_advance_epoch(us.s, SSL3_CC_WRITE | SSL3_CC_CLIENT);
    ASSERT_EQ(dtls1_write_bytes(us.s, SSL3_RT_APPLICATION_DATA, "d", 1, &w), 1);
    ASSERT_EQ(to_peer.q.size(), 3u);
    EXPECT_EQ(to_peer.q[0], dtls_record(SSL3_RT_APPLICATION_DATA, 0, "a"));
    EXPECT_EQ(to_peer.q[1], dtls_record(SSL3_RT_APPLICATION_DATA, 1, "bc"));
    // The new epoch starts again at sequence 0.
    EXPECT_EQ(to_peer.q[2], dtls_record(SSL3_RT_APPLICATION_DATA, 0, "d", 1));
    // Retransmitting in the old epoch continues its sequence, then returns.
    DTLS_RECORD_LAYER_switch_write_epoch(&us.s->rlayer, 0);
    ASSERT_EQ(dtls1_write_bytes(us.s, SSL3_RT_HANDSHAKE, "e", 1, &w), 1);
    DTLS_RECORD_LAYER_switch_write_epoch(&us.s->rlayer, 1);
    ASSERT_EQ(dtls1_write_bytes(us.s, SSL3_RT_APPLICATION_DATA, "f", 1, &w), 1);
    // Each epoch keeps its own counter. Epoch 0 had used 0 and 1 and goes on with 2; back in epoch
    // 1, which had used 0, the next record gets 1. Mixing them up would reuse a number or leave a
    // gap.
    EXPECT_EQ(to_peer.q[3], dtls_record(SSL3_RT_HANDSHAKE, 2, "e", 0));
    EXPECT_EQ(to_peer.q[4], dtls_record(SSL3_RT_APPLICATION_DATA, 1, "f", 1));
}

TEST_F(Records, AnyVersionTableWritesTheLowestVersionBeforeNegotiation) {
    Wire in, out;
    Peer p(DTLS_any_version_method(), &in, &out);
    p.established();
    size_t w = 0;
    ASSERT_EQ(dtls1_write_bytes(p.s, SSL3_RT_HANDSHAKE, "x", 1, &w), 1);
    // Bytes 1 and 2 of the record header hold the version. Until one is agreed the record carries
    // DTLS 1.0, the lowest.
    EXPECT_EQ(field(out.q[0], 1, 2), static_cast<uint64_t>(DTLS1_VERSION));
}

TEST_F(Records, OversizedWritesFail) {
    // One byte more than the 16384 a record may carry.
    const std::string big(16385, 'x');
    size_t w = 0;
    EXPECT_EQ(dtls1_write_bytes(us.s, SSL3_RT_APPLICATION_DATA, big.data(), big.size(), &w), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_INTERNAL_ERROR)));
    Wire in, out;
    Peer p(dtls12_method(), &in, &out);
    p.established();
    // The same size through the application data call gives a reason meant for the caller, where
    // the lower function reports an internal error. DTLS does not split the data over several
    // records.
    EXPECT_EQ(dtls1_write_app_data_bytes(p.s, SSL3_RT_APPLICATION_DATA, big.data(), big.size(), &w), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_DTLS_MESSAGE_TOO_BIG));
    EXPECT_TRUE(out.q.empty());
}

}  // namespace
}  // namespace dtls_test
