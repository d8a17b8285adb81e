// The record layer's state: buffer sizes, write pipelines set-up and
// release, reset, the queries and the sequence numbers.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "support/alloc_watch.h"
#include "support/tls_objects.h"
#include "varnel/err.h"

namespace {

using Conn = tamzel_test::TlsObjects;

// Runs the set-up once per row on a fresh connection and reads the length it picked. That is the
// larger of the requested default and the computed length: for plain TLS the computed one is 5 +
// 16707 = 16712, so a default of 100 gives 16712 and a default of 20000 gives 20000.
TEST(RecordBuffers, ReadBufferLength) {
    struct Case {
        bool dtls;
        bool compression;
        size_t default_len;
        size_t want;
    };
    const Case cases[] = {
        {false, false, 0, 5 + 16707},
        {false, false, 100, 5 + 16707},   // smaller than computed: computed
        {false, false, 20000, 20000},     // larger: as is
        {false, true, 0, 5 + 16707 + 1024},
        {true, false, 0, 13 + 16707},
    };
    for (const Case& c : cases) {
        Conn conn(c.dtls ? DTLS_any_version_method() : TLS_any_version_method());
        ASSERT_NE(conn.s, nullptr);
        if (c.compression) conn.s->options &= ~SSL_OP_NO_COMPRESSION;
        SSL_set_initial_read_buffer_len(conn.s, c.default_len);
        ASSERT_EQ(ssl3_setup_read_buffer(conn.s), 1);
        EXPECT_EQ(conn.s->rlayer.rbuf.len, c.want) << c.dtls << c.compression << c.default_len;
        // A second set-up keeps the buffer.
        unsigned char* p = conn.s->rlayer.rbuf.buf;
        ASSERT_EQ(ssl3_setup_read_buffer(conn.s), 1);
        EXPECT_EQ(conn.s->rlayer.rbuf.buf, p);
    }
}

// SSL_new hands the context's read length on to the connection, so it is set on the context first.
// 30000 is above the computed 16712 and is taken as is.
TEST(RecordBuffers, ContextReadBufferLengthReachesConnection) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_set_initial_read_buffer_len(ctx, 30000);
    SSL* s = SSL_new(ctx);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ssl3_setup_read_buffer(s), 1);
    EXPECT_EQ(s->rlayer.rbuf.len, 30000u);
    SSL_release(s);
    SSL_CTX_release(ctx);
}

// A write buffer has room for the fragment limit plus 5 for the record header and 87 more: 16384 +
// 92 = 16476. Without SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS the 92 count twice, for an empty fragment
// ahead of the data: 16384 + 2 * 92 = 16568. The DTLS row has 14 in place of 5.
TEST(RecordBuffers, WriteBufferLength) {
    struct Case {
        bool dtls;
        uint64_t options;
        size_t max_send_fragment;
        size_t want;
    };
    const Case cases[] = {
        {false, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS, 16384, 16476},
        {false, 0, 16384, 16568},
        {false, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS, 512, 512 + 5 + 87},
        {true, 0, 16384, 16384 + 2 * (14 + 87)},
        {false, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS | 0, 16384, 16476},
    };
    for (const Case& c : cases) {
        Conn conn(c.dtls ? DTLS_any_version_method() : TLS_any_version_method());
        ASSERT_NE(conn.s, nullptr);
        conn.s->options |= c.options;
        conn.s->max_send_fragment = c.max_send_fragment;
        ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 1, 0), 1);
        EXPECT_EQ(conn.s->rlayer.numwpipes, 1u);
        EXPECT_EQ(conn.s->rlayer.wbuf[0].len, c.want) << c.dtls << ' ' << c.max_send_fragment;
    }
    // Compression room.
    Conn conn(TLS_any_version_method());
    conn.s->options &= ~SSL_OP_NO_COMPRESSION;
    conn.s->options |= SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS;
    ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 1, 0), 1);
    EXPECT_EQ(conn.s->rlayer.wbuf[0].len, 16476u + 1024);
}

// Follows one layer through growing, resizing, shrinking and freeing its write buffers. A set-up
// keeps a buffer whose length still fits, unsent bytes included, replaces one whose length
// differs, and releases those above the new count.
TEST(RecordBuffers, PipelinesKeepMatchingBuffers) {
    Conn conn(TLS_any_version_method());
    // Refers to the layer and not to wbuf, because wbuf moves from the single built-in entry to a
    // larger array when more pipelines are asked for.
    TLS_RECORD_LAYER& rl = conn.s->rlayer;
    ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 1, 0), 1);
    unsigned char* first = rl.wbuf[0].buf;
    rl.wbuf[0].left = 7;  // encoded and not yet sent
    ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 3, 0), 1);
    EXPECT_EQ(rl.numwpipes, 3u);
    // The entry is carried over into the larger array with the same memory and the same 7 unsent
    // bytes. Losing either would lose a record that is already encoded.
    EXPECT_EQ(rl.wbuf[0].buf, first);
    EXPECT_EQ(rl.wbuf[0].left, 7u);
    EXPECT_NE(rl.wbuf[1].buf, nullptr);
    EXPECT_NE(rl.wbuf[2].buf, nullptr);
    EXPECT_EQ(RECORD_LAYER_has_unsent_data(&rl), 0);  // the last buffer decides
    rl.wbuf[2].left = 1;
    EXPECT_EQ(RECORD_LAYER_has_unsent_data(&rl), 1);

    // A new fragment limit replaces every buffer whose length no longer fits.
    conn.s->max_send_fragment = 1024;
    // The buffers so far have 16384 + 184 = 16568 bytes and the new limit needs 1024 + 184 = 1208,
    // so all three are replaced. Their left counts drop to 0, including the 7 and the 1 set above,
    // so a new limit belongs at a point where nothing is waiting to be sent.
    ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 3, 0), 1);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(rl.wbuf[i].len, 1024u + 2 * (5 + 87));
        EXPECT_EQ(rl.wbuf[i].left, 0u);
    }

    // Fewer pipelines release the buffers above the count.
    ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 1, 0), 1);
    EXPECT_EQ(rl.numwpipes, 1u);
    // The array itself keeps its room for three, which is why entries 1 and 2 can still be read
    // here.
    EXPECT_EQ(rl.wbuf[1].buf, nullptr);
    EXPECT_EQ(rl.wbuf[2].buf, nullptr);

    ASSERT_EQ(ssl3_free_write_buffers(conn.s), 1);
    EXPECT_EQ(rl.numwpipes, 0u);
    EXPECT_EQ(rl.wbuf[0].buf, nullptr);
    EXPECT_EQ(RECORD_LAYER_has_unsent_data(&rl), 0);
}

// Every failing allocation of a three-pipeline set-up (buffer 0, the room
// for more pipelines, buffers 1 and 2): 0, a fatal error without an alert,
// no buffer outside the count, nothing left behind.
TEST(RecordBuffers, WriteSetUpFailures) {
    // Which allocation of the set-up fails, counted from 1, and how many buffers are finished by
    // then. Allocation 2 is the larger array and 3 is buffer 1, so both leave one buffer.
    struct Case {
        int fail_at;
        size_t made;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 2}}) {
        const int fail_at = c.fail_at;
        tamzel_test::AllocWatch w;
        // The connection lives inside the lambda, so it is destroyed before the count of live
        // allocations is compared with zero below.
        tamzel_test::in_watched_opener(w, [&] {
            Conn conn(TLS_any_version_method());
            ASSERT_NE(conn.s, nullptr);
            ERR_empty_queue();
            // Creating the connection has already made allocations, so the failing one is set
            // relative to the calls counted so far.
            w.fail_at = w.calls + fail_at;
            EXPECT_EQ(ssl3_setup_write_buffer(conn.s, 3, 0), 0);
            w.fail_at = 0;
            const size_t made = c.made;
            EXPECT_EQ(conn.s->rlayer.numwpipes, made);
            const TLS_RECORD_LAYER& rl = conn.s->rlayer;
            // When allocation 1 or 2 fails, wbuf still points at the built-in single entry, and
            // reading wbuf[1] would leave the object. Later failures find an array of three, where
            // the entries from made upwards must hold no buffer: 1 and 2 when allocation 3 fails,
            // 2 when allocation 4 does.
            const size_t room = rl.wbuf == &rl.wbuf_first ? 1 : 3;
            for (size_t i = made; i < room; i++) EXPECT_EQ(rl.wbuf[i].buf, nullptr);
            EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE));
            EXPECT_TRUE(varl_statem_failed(conn.s));
            ERR_empty_queue();
        });
        EXPECT_EQ(tamzel_test::live_outside_error_queue(w), 0u) << fail_at;
    }
}

TEST(RecordBuffers, ReadSetUpFailure) {
    tamzel_test::AllocWatch w;
    tamzel_test::in_watched_opener(w, [&] {
        Conn conn(TLS_any_version_method());
        ASSERT_NE(conn.s, nullptr);
        w.fail_at = w.calls + 1;
        EXPECT_EQ(ssl3_prepare_buffers(conn.s), 0);
        w.fail_at = 0;
        EXPECT_EQ(conn.s->rlayer.rbuf.buf, nullptr);
        EXPECT_EQ(conn.s->rlayer.numwpipes, 0u);  // the write buffer is not tried
        ERR_empty_queue();
    });
    EXPECT_EQ(tamzel_test::live_outside_error_queue(w), 0u);
}

TEST(RecordLayer, ResetKeepsWhatItShould) {
    Conn conn(TLS_any_version_method());
    TLS_RECORD_LAYER& rl = conn.s->rlayer;
    EXPECT_EQ(rl.is_first_record, 1u);
    EXPECT_EQ(rl.rstate, SSL_RSTATE_HEADER);
    ASSERT_EQ(ssl3_prepare_buffers(conn.s), 1);
    unsigned char* rbuf = rl.rbuf.buf;
    tls_buffer_load(&rl.rbuf, reinterpret_cast<const unsigned char*>("abc"), 3);
    rl.rstate = SSL_RSTATE_BODY;
    // packet points into the read buffer, so a reset that rewinds the buffer has to clear this
    // pointer too.
    rl.packet = rbuf;
    rl.packet_length = 5;
    rl.wnum = 9;
    rl.handshake_fragment_len = 2;
    rl.wpend_tot = 4;
    rl.wpend_type = 23;
    rl.numrpipes = 1;
    rl.rrec[0].length = 3;
    rl.rrec[0].comp = static_cast<unsigned char*>(VARL_malloc(16));
    unsigned char* comp = rl.rrec[0].comp;
    rl.read_sequence[7] = 1;
    rl.write_sequence[0] = 1;
    rl.read_ahead = 1;
    rl.is_first_record = 0;
    rl.empty_record_count = 3;
    rl.alert_count = 2;

    RECORD_LAYER_reset(&rl);
    EXPECT_EQ(rl.rstate, SSL_RSTATE_HEADER);
    EXPECT_EQ(rl.packet, nullptr);
    EXPECT_EQ(rl.packet_length + rl.wnum + rl.handshake_fragment_len + rl.wpend_tot, 0u);
    EXPECT_EQ(rl.wpend_type, 0);
    EXPECT_EQ(rl.rbuf.buf, rbuf);  // rewound, not freed
    EXPECT_EQ(rl.rbuf.left, 0u);
    // Unlike the read buffer, the write buffers are released by the reset, so a later write has to
    // set them up again.
    EXPECT_EQ(rl.numwpipes, 0u);
    EXPECT_EQ(rl.wbuf[0].buf, nullptr);
    EXPECT_EQ(rl.numrpipes, 0u);
    EXPECT_EQ(rl.rrec[0].length, 0u);
    EXPECT_EQ(rl.rrec[0].comp, comp);
    const unsigned char zero[8] = {};
    EXPECT_EQ(std::memcmp(rl.read_sequence, zero, 8), 0);
    EXPECT_EQ(std::memcmp(rl.write_sequence, zero, 8), 0);
    EXPECT_EQ(rl.read_ahead, 1);
    EXPECT_EQ(rl.is_first_record, 0u);
    EXPECT_EQ(rl.empty_record_count, 3u);
    EXPECT_EQ(rl.alert_count, 2u);
    // Freed with the connection, decompression buffer included.
}

TEST(RecordLayer, ClearResetsTheLayer) {
    Conn conn(TLS_any_version_method());
    ASSERT_EQ(ssl3_setup_write_buffer(conn.s, 2, 0), 1);
    conn.s->rlayer.write_sequence[7] = 5;
    ASSERT_EQ(SSL_clear(conn.s), 1);
    EXPECT_EQ(conn.s->rlayer.numwpipes, 0u);
    EXPECT_EQ(conn.s->rlayer.write_sequence[7], 0);
}

TEST(RecordLayer, ReleasedWithWipeOption) {
    Conn conn(TLS_any_version_method());
    conn.s->options |= SSL_OP_CLEANSE_PLAINTEXT;
    ASSERT_EQ(ssl3_prepare_buffers(conn.s), 1);
    RECORD_LAYER_free_buffers(&conn.s->rlayer);
    EXPECT_EQ(conn.s->rlayer.rbuf.buf, nullptr);
    EXPECT_EQ(conn.s->rlayer.numwpipes, 0u);
}

TEST(RecordLayer, Queries) {
    Conn conn(TLS_any_version_method());
    TLS_RECORD_LAYER& rl = conn.s->rlayer;
    EXPECT_EQ(RECORD_LAYER_has_buffered_input(&rl), 0);
    EXPECT_EQ(RECORD_LAYER_has_unread_records(&rl), 0);
    EXPECT_EQ(ssl3_pending_app_bytes(conn.s), 0u);

    rl.rbuf.left = 1;
    EXPECT_EQ(RECORD_LAYER_has_buffered_input(&rl), 1);

    const int types[] = {23, 23, 21, 23};
    ASSERT_EQ(tls_records_widen(conn.s), 1);  // room for the records of a pipelined read
    for (size_t i = 0; i < 4; i++) {
        rl.rrec[i].type = types[i];
        rl.rrec[i].length = 10 * (i + 1);
        rl.rrec[i].read = 1;
    }
    rl.numrpipes = 4;
    // Adds 10 + 20 for the two leading application data records (type 23); the 40 bytes of the
    // fourth lie behind the alert and are left out. The read flags, all 1 here, play no part in
    // the sum.
    EXPECT_EQ(ssl3_pending_app_bytes(conn.s), 30u);  // stops at the alert
    EXPECT_EQ(RECORD_LAYER_has_unread_records(&rl), 0);
    rl.rrec[3].read = 0;
    EXPECT_EQ(RECORD_LAYER_has_unread_records(&rl), 1);
    rl.numrpipes = 3;  // only the last read's records count
    EXPECT_EQ(RECORD_LAYER_has_unread_records(&rl), 0);
    EXPECT_EQ(RECORD_LAYER_first_record_length(&rl), 10u);
    EXPECT_EQ(RECORD_LAYER_first_is_sslv2(&rl), 0);
    rl.rrec[0].rec_version = 2;
    EXPECT_EQ(RECORD_LAYER_first_is_sslv2(&rl), 1);
    // While a record body is still being read, nothing counts as pending, even though the entries
    // hold lengths.
    rl.rstate = SSL_RSTATE_BODY;
    EXPECT_EQ(ssl3_pending_app_bytes(conn.s), 0u);
    rl.rbuf.left = 0;
}

TEST(RecordLayer, ReadStateTexts) {
    struct Case {
        int state;
        const char* text;
        const char* code;
    };
    const Case cases[] = {{240, "read header", "RH"},
                          {241, "read body", "RB"},
                          {242, "read done", "RD"},
                          {0, "unknown", "unknown"},
                          {243, "unknown", "unknown"}};
    Conn conn(TLS_any_version_method());
    for (const Case& c : cases) {
        conn.s->rlayer.rstate = c.state;
        EXPECT_STREQ(SSL_read_state_text(conn.s), c.text);
        EXPECT_STREQ(SSL_read_state_code(conn.s), c.code);
    }
}

// The sequence number is an 8-byte big-endian counter: a byte that goes from 0xff to 0 carries
// into the byte before it. Four low bytes of 0xff therefore become 0 and byte 3 becomes 1.
TEST(RecordLayer, SequenceNumbers) {
    struct Case {
        unsigned char before[8];
        unsigned char after[8];
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1}},
        {{0, 0, 0, 0, 0, 0, 0, 0xff}, {0, 0, 0, 0, 0, 0, 1, 0}},
        {{0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, {0, 0, 0, 1, 0, 0, 0, 0}},
        {{0x12, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}, {0x12, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0, 0, 0, 0, 0, 0, 0, 0}},  // wraps
    };
    for (const Case& c : cases) {
        unsigned char seq[8];
        std::memcpy(seq, c.before, 8);
        tls_seq_increment(seq);
        EXPECT_EQ(std::memcmp(seq, c.after, 8), 0);
    }

    Conn conn(TLS_any_version_method());
    TLS_RECORD_LAYER& rl = conn.s->rlayer;
    const unsigned char loaded[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    RECORD_LAYER_load_write_seq(&rl, loaded);
    EXPECT_EQ(std::memcmp(rl.write_sequence, loaded, 8), 0);
    TLS_RECORD rec{};
    tls_record_store_seq(&rec, rl.write_sequence);
    EXPECT_EQ(std::memcmp(rec.seq_num, loaded, 8), 0);
    rl.read_sequence[3] = 9;
    RECORD_LAYER_zero_write_seq(&rl);
    EXPECT_EQ(rl.write_sequence[7], 0);
    EXPECT_EQ(rl.read_sequence[3], 9);
    RECORD_LAYER_zero_read_seq(&rl);
    EXPECT_EQ(rl.read_sequence[3], 0);
}

// tls_records_zero clears a record's fields but keeps comp, so a decompression buffer stays with
// its record and can be used again instead of being lost.
TEST(RecordLayer, RecordsZeroKeepsDecompressionBuffers) {
    TLS_RECORD recs[2]{};
    recs[0].type = 22;
    recs[0].length = 4;
    recs[1].comp = static_cast<unsigned char*>(VARL_malloc(8));
    unsigned char* comp = recs[1].comp;
    recs[1].epoch = 3;
    tls_records_zero(recs, 2);
    EXPECT_EQ(recs[0].type, 0);
    EXPECT_EQ(recs[0].length, 0u);
    EXPECT_EQ(recs[1].epoch, 0u);
    EXPECT_EQ(recs[1].comp, comp);
    // Frees the buffers the records own and clears the pointers. The array is on the stack and is
    // not freed itself, and recs[0], which has no buffer, is accepted.
    tls_records_free(recs, 2);
    EXPECT_EQ(recs[1].comp, nullptr);
}

}  // namespace
