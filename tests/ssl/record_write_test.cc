// Handing encoded records to the transport: a one-byte-at-a-time BIO pair
// drains the buffers over repeated calls, and a repeated write must be the
// same write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "ssl/record_wire.h"

namespace {

// Builds the state of a write in progress by hand: encode() puts bytes into a write buffer and
// pend() records the caller's write they stand for, so ssl3_write_pending can be tested without
// ssl3_write_bytes.
struct Wire : RecordWire {
    explicit Wire(size_t room, const SSL_PROTOCOL_TABLE* m = TLS_any_version_method()) : RecordWire(room, m) {}
    // Encodes `bytes` into write buffer i as if records had been built
    // there, and remembers the pending write.
    void encode(size_t i, const std::string& bytes) {
        // The count passed is never below the current one, because a set-up with fewer pipelines
        // releases the buffers above it: encode(0, ...) after encode(2, ...) must not drop buffer
        // 2.
        ASSERT_EQ(ssl3_setup_write_buffer(s, i + 1 > s->rlayer.numwpipes ? i + 1 : s->rlayer.numwpipes, 0), 1);
        std::memcpy(s->rlayer.wbuf[i].buf + 3, bytes.data(), bytes.size());
        s->rlayer.wbuf[i].offset = 3;
        s->rlayer.wbuf[i].left = bytes.size();
    }
    // A repeated write is compared with the address, total and type stored here. wpend_ret is the
    // amount reported to the caller once the buffers are empty, counted in application bytes and
    // not in bytes sent.
    void pend(const unsigned char* buf, size_t tot, int type = 23) {
        s->rlayer.wpend_buf = buf;
        s->rlayer.wpend_tot = tot;
        s->rlayer.wpend_ret = tot;
        s->rlayer.wpend_type = type;
    }
};

TEST(RecordWritePending, OneByteAtATimeAcrossPipelines) {
    Wire w(1);
    const unsigned char app[4] = {1, 2, 3, 4};
    w.encode(0, "first-record");
    w.encode(1, "");  // an empty pipeline is skipped
    w.encode(2, "second");
    w.pend(app, 4);
    std::string seen;
    size_t written = 0;
    int ret;
    int calls = 0;
    // The pair holds one byte, so the 12 + 6 = 18 bytes need at least 18 calls with a drain in
    // between, and 17 or more of them return without finishing.
    while ((ret = ssl3_write_pending(w.s, 23, app, 4, &written)) <= 0) {
        ASSERT_EQ(w.s->rwstate, RW_WRITING);
        ASSERT_NE(BIO_check_flags(w.near, BIO_FLAGS_SHOULD_RETRY), 0);
        seen += w.drain();
        ASSERT_LT(++calls, 100);
    }
    seen += w.drain();
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(seen, "first-recordsecond");
    EXPECT_EQ(w.s->rwstate, RW_NOTHING);
    EXPECT_EQ(RECORD_LAYER_has_unsent_data(&w.s->rlayer), 0);
    EXPECT_GE(calls, 17);  // one byte per call after the first
}

TEST(RecordWritePending, RepeatedWriteMustMatch) {
    // Both arrays hold zeros: what differs is the address, and that is what the check compares
    // unless the moving-buffer mode is set.
    const unsigned char app[8] = {};
    const unsigned char other[8] = {};
    struct Case {
        const unsigned char* buf;
        size_t len;
        int type;
        uint32_t mode;
        bool ok;
    };
    const Case cases[] = {
        {app, 8, 23, 0, true},
        {app, 12, 23, 0, true},  // longer is fine
        {app, 7, 23, 0, false},  // shorter than the pending total
        {other, 8, 23, 0, false},
        {other, 8, 23, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER_BIT, true},
        {app, 8, 22, 0, false},
    };
    for (const Case& c : cases) {
        Wire w(256);
        w.s->mode |= c.mode;
        w.encode(0, "record");
        w.pend(app, 8);
        ERR_empty_queue();
        size_t written = 0;
        // The bytes sent come from the write buffer and not from c.buf. The length of 12 in the
        // second row is therefore compared but not read from the 8-byte array, and written is the
        // pending total of 8.
        const int ret = ssl3_write_pending(w.s, c.type, c.buf, c.len, &written);
        if (c.ok) {
            EXPECT_EQ(ret, 1);
            EXPECT_EQ(written, 8u);
            EXPECT_EQ(w.drain(), "record");
        } else {
            EXPECT_EQ(ret, -1);
            EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_BAD_WRITE_RETRY));
            EXPECT_TRUE(varl_statem_failed(w.s));
            EXPECT_EQ(w.drain(), "");  // nothing sent
        }
    }
    ERR_empty_queue();
}

TEST(RecordWritePending, NoBio) {
    Wire w(16);
    const unsigned char app[1] = {};
    w.encode(0, "x");
    w.pend(app, 1);
    w.s->wbio = nullptr;
    size_t written = 0;
    ERR_empty_queue();
    EXPECT_EQ(ssl3_write_pending(w.s, 23, app, 1, &written), -1);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_BIO_NOT_SET));
    ERR_empty_queue();
}

}  // namespace

namespace {

// Splits what reached the far end into records: (type, version, body length).
struct Seen {
    int type;
    int version;
    size_t length;
};
// Walks the stream header by header: one type byte, two version bytes, then two length bytes with
// the high one first. Length bytes 0x1C and 0x40 give 28 * 256 + 64 = 7232.
std::vector<Seen> records_of(const std::string& wire) {
    std::vector<Seen> out;
    size_t i = 0;
    while (i + 5 <= wire.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(wire.data() + i);
        const size_t n = size_t{p[3]} << 8 | p[4];
        out.push_back({p[0], p[1] << 8 | p[2], n});
        i += 5 + n;
    }
    // Holds only when the stream ends exactly at a record boundary: a cut header leaves i below
    // the size, and a cut body takes it past.
    EXPECT_EQ(i, wire.size());
    return out;
}

// A TLS 1.2 connection out of its handshake, writing in the clear.
struct PlainWire : Wire {
    // No handshake is run. Leaving init keeps a write from starting one, and the version, which a
    // handshake would negotiate, is taken from the method.
    explicit PlainWire(size_t room, const SSL_PROTOCOL_TABLE* m = tls12_method()) : Wire(room, m) {
        s->statem.in_init = 0;
        s->version = m->version;
    }
};

// One call writes the whole input, cut at the send limit: 40000 = 2 * 16384 + 7232. An exact
// multiple ends without an empty record, as the 16384 and 1024 rows show.
TEST(RecordWrite, FragmentsAtTheSendLimit) {
    struct Case {
        size_t len;
        size_t max_send;
        std::vector<size_t> want;
    };
    const Case cases[] = {
        {40000, 16384, {16384, 16384, 7232}},
        {1, 16384, {1}},
        {1024, 512, {512, 512}},
        {16384, 16384, {16384}},
    };
    for (const Case& c : cases) {
        PlainWire w(1 << 17);
        w.s->max_send_fragment = c.max_send;
        w.s->split_send_fragment = c.max_send;
        std::string data(c.len, 'x');
        for (size_t i = 0; i < c.len; i++) data[i] = static_cast<char>(i * 7);
        size_t written = 0;
        ASSERT_EQ(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 1);
        EXPECT_EQ(written, c.len);
        const std::string wire = w.drain();
        const std::vector<Seen> recs = records_of(wire);
        ASSERT_EQ(recs.size(), c.want.size());
        std::string body;
        size_t at = 0;
        for (size_t i = 0; i < recs.size(); i++) {
            EXPECT_EQ(recs[i].type, 23);
            EXPECT_EQ(recs[i].version, 0x0303);
            EXPECT_EQ(recs[i].length, c.want[i]);
            body += wire.substr(at + 5, recs[i].length);
            at += 5 + recs[i].length;
        }
        EXPECT_EQ(body, data);
    }
}

TEST(RecordWrite, Tls13ConnectionCarriesLegacyVersion) {
    PlainWire w(4096);
    w.s->version = TLS1_3_VERSION;
    size_t written = 0;
    ASSERT_EQ(ssl3_write_bytes(w.s, 22, "hello", 5, &written), 1);
    const std::vector<Seen> recs = records_of(w.drain());
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, 22);
    EXPECT_EQ(recs[0].version, 0x0303);
}

// A transport taking one byte at a time: the caller repeats the write and
// the records go out as first encoded, byte for byte.
TEST(RecordWrite, RetriesResumeWithoutReencoding) {
    // 20000 bytes make two records, of 16384 and 3616, so the retries also cross from one record
    // to the next.
    std::string data(20000, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + 1);
    std::string expect;
    {
        PlainWire once(1 << 16);
        size_t written = 0;
        ASSERT_EQ(ssl3_write_bytes(once.s, 23, data.data(), data.size(), &written), 1);
        expect = once.drain();
    }
    PlainWire w(1);
    std::string wire;
    size_t written = 0;
    int ret;
    int calls = 0;
    // Each repeat passes the same address and the full length, not the rest. The wire carries
    // 20010 bytes, one per call, which fits the limit of 30000.
    while ((ret = ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written)) <= 0) {
        ASSERT_EQ(w.s->rwstate, RW_WRITING);
        wire += w.drain();
        ASSERT_LT(++calls, 30000);
    }
    wire += w.drain();
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(wire, expect);
}

TEST(RecordWrite, RetryErrors) {
    std::string data(3000, 'a');
    PlainWire w(1);
    size_t written = 0;
    ASSERT_LE(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 0);
    ERR_empty_queue();
    // Shorter than what is pending.
    EXPECT_EQ(ssl3_write_bytes(w.s, 23, data.data(), 10, &written), -1);
    // ssl3_write_bytes checks the length itself before the pending write is compared, hence this
    // reason and not the SSL_R_BAD_WRITE_RETRY that ssl3_write_pending gives for a short length.
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_BAD_LENGTH));
    ERR_empty_queue();
    // The failure ended the connection; look at the next check on its own.
    w.s->statem.flow = FLOW_UNINITIALISED;
    w.s->statem.in_init = 0;
    // Another buffer with the same bytes.
    std::string copy = data;
    EXPECT_EQ(ssl3_write_bytes(w.s, 23, copy.data(), copy.size(), &written), -1);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_BAD_WRITE_RETRY));
    ERR_empty_queue();
}

TEST(RecordWrite, MovedBufferAcceptedWithMode) {
    std::string data(3000, 'b');
    PlainWire w(1);
    w.s->mode |= SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER_BIT;
    size_t written = 0;
    ASSERT_LE(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 0);
    std::string wire = w.drain();
    int ret;
    int calls = 0;
    while (true) {
        std::string copy = data;  // a new buffer each time
        ret = ssl3_write_bytes(w.s, 23, copy.data(), copy.size(), &written);
        wire += w.drain();
        if (ret > 0) break;
        ASSERT_LT(++calls, 5000);
    }
    EXPECT_EQ(written, data.size());
    // There is one 5-byte header for the whole run: the record was encoded once, and each repeat,
    // with a copy of the data, went on sending it.
    EXPECT_EQ(wire.size(), data.size() + 5);
}

TEST(RecordWrite, PartialWritesReportTheFirstBatch) {
    PlainWire w(1 << 17);
    w.s->mode |= SSL_MODE_PARTIAL_WRITE_BIT;
    std::string data(40000, 'c');
    size_t written = 0;
    ASSERT_EQ(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 1);
    // Success covers the first record alone; the remaining 23616 bytes are left for the caller to
    // write with another call.
    EXPECT_EQ(written, 16384u);
}

TEST(RecordWrite, ReleaseBuffersMode) {
    PlainWire w(1 << 16);
    w.s->mode |= SSL_MODE_RELEASE_BUFFERS_BIT;
    size_t written = 0;
    ASSERT_EQ(ssl3_write_bytes(w.s, 23, "abc", 3, &written), 1);
    // Once the record has left completely the write buffers are freed, and a later write has to
    // set them up again.
    EXPECT_EQ(w.s->rlayer.numwpipes, 0u);
    EXPECT_EQ(w.drain().size(), 8u);
}

}  // namespace

namespace {

// A TLS 1.3 connection with a write cipher context whose encryption step
// leaves the inner plaintext as it is, so the framing can be read.
int keep_plaintext(SSL*, TLS_RECORD*, size_t, int, TLS_RECORD_MAC_REF*, size_t) { return 1; }

// The method table is shared and constant, so the wire works on its own copies of the table and
// its ops and swaps the encryption step there. That step reports success without touching the
// record.
struct Tls13Wire : PlainWire {
    Tls13Wire() : PlainWire(1 << 16, tls13_method()) {
        table = *tls13_method();
        ops = *table.ops;
        ops.enc = keep_plaintext;
        table.ops = &ops;
        s->method = &table;
        // Having a write cipher context is what makes the record layer take the protected path,
        // with the inner type byte and the padding, even though no cipher is set in it.
        s->enc_write_ctx = EVP_CIPHER_CTX_alloc();
    }
    // Runs before the base class tears the connection down. By then table and ops are gone, so
    // s->method must point back at the shared table. The context is freed and cleared here so that
    // it is not released twice.
    ~Tls13Wire() {
        EVP_CIPHER_CTX_dispose(s->enc_write_ctx);
        s->enc_write_ctx = nullptr;
        s->method = tls13_method();
    }
    SSL_PROTOCOL_TABLE table;
    SSL_VERSION_OPS ops;
};

size_t pad_a_lot(SSL*, int, size_t, void*) { return 1 << 20; }

// The inner plaintext is the 100 data bytes, the type byte and zeros. With a block of 16, 101
// leaves 5 over and 11 zeros make 112; with a block of 100 it leaves 1 over and 99 zeros make 200.
// The callback row gets 512 - 101 = 411 zeros.
TEST(RecordWrite, Tls13InnerTypeAndPadding) {
    struct Case {
        size_t block_padding;
        bool callback;
        size_t max_send;
        size_t want_inner;
    };
    const Case cases[] = {
        {0, false, 16384, 101},    // the type byte only
        {16, false, 16384, 112},   // 101 padded to a multiple of 16
        {100, false, 16384, 200},  // not a power of two
        {101, false, 16384, 101},  // already a multiple
        {0, true, 512, 512},       // the callback's padding stops at the fragment limit
    };
    for (const Case& c : cases) {
        Tls13Wire w;
        w.s->block_padding = c.block_padding;
        w.s->max_send_fragment = c.max_send;
        w.s->split_send_fragment = c.max_send;
        if (c.callback) w.s->record_padding_cb = reinterpret_cast<void*>(&pad_a_lot);
        const std::string data(100, 'd');
        size_t written = 0;
        ASSERT_EQ(ssl3_write_bytes(w.s, 22, data.data(), data.size(), &written), 1);
        const std::string wire = w.drain();
        const std::vector<Seen> recs = records_of(wire);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].type, 23);  // the outer type hides the real one
        EXPECT_EQ(recs[0].version, 0x0303);
        ASSERT_EQ(recs[0].length, c.want_inner) << c.block_padding;
        EXPECT_EQ(wire.substr(5, 100), data);
        EXPECT_EQ(wire[105], 22);
        EXPECT_EQ(wire.find_first_not_of('\0', 106), std::string::npos);
    }
}

}  // namespace
