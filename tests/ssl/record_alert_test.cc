// Sending alerts: the per-version description maps, the shutdown rule,
// queueing behind unsent records, and the callbacks of a written alert.
#include <gtest/gtest.h>

#include <string>

#include "internal/ssl_record_layer.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "ssl/record_wire.h"

namespace {

// A connection made ready to raise alerts: the in_init flag is cleared and the version follows the
// method table. A small room makes writes stall partway, which the queueing test uses with 8.
struct AlertWire : RecordWire {
    explicit AlertWire(const SSL_PROTOCOL_TABLE* m = tls12_method(), size_t room = 1 << 16) : RecordWire(room, m) {
        s->statem.in_init = 0;
        s->version = m->version;
    }
};

// The plaintext record expected on the wire: type 21 (0x15), version 3.3, a two-byte length of 2,
// then level and description. Level 2 with description 40 gives 15 03 03 00 02 02 28.
std::string alert_record(int level, int desc) {
    return std::string{'\x15', '\x03', '\x03', '\x00', '\x02', static_cast<char>(level), static_cast<char>(desc)};
}

TEST(RecordAlert, DescriptionMaps) {
    struct Case {
        int in, tls, tls13, ssl3;
    };
    // Columns are the input, then the TLS, TLS 1.3 and SSLv3 results; -1 means that version has no
    // alert to send for it. For example, 109 stays 109 in TLS 1.3 but becomes 40 in the other two.
    const Case cases[] = {{0, 0, 0, 0},        {21, 21, 21, 20},    {41, -1, -1, 41},   {48, 48, 48, 42},
                          {70, 70, 70, 40},    {100, 100, 100, -1}, {109, 40, 109, 40}, {116, 40, 116, 40},
                          {120, 120, 120, 120}, {1, -1, -1, -1},    {255, -1, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(tls1_alert_value_map(c.in), c.tls) << c.in;
        EXPECT_EQ(tls13_alert_value_map(c.in), c.tls13) << c.in;
        EXPECT_EQ(ssl3_alert_value_map(c.in), c.ssl3) << c.in;
    }
}

int last_where = 0, last_value = 0;
void info(const SSL*, int where, int value) {
    last_where = where;
    last_value = value;
}

TEST(RecordAlert, SentAtOnceWithCallbacks) {
    AlertWire w;
    w.s->info_callback = reinterpret_cast<void*>(&info);
    last_where = last_value = 0;
    EXPECT_EQ(ssl3_raise_alert(w.s, 2, 40), 1);
    EXPECT_EQ(w.drain(), alert_record(2, 40));
    EXPECT_EQ(w.s->s3.alert_dispatch, 0);
    EXPECT_EQ(last_where, 0x4008);
    // The level is in the high byte and the description in the low one: 2 << 8 | 40 = 0x0228.
    EXPECT_EQ(last_value, 0x0228);
}

TEST(RecordAlert, VersionMapping) {
    {
        AlertWire w(tls12_method());
        EXPECT_EQ(ssl3_raise_alert(w.s, 2, 109), 1);
        EXPECT_EQ(w.drain(), alert_record(2, 40));
    }
    {
        AlertWire w(tls13_method());
        w.s->version = TLS1_3_VERSION;
        // The call that gave 40 under TLS 1.2 keeps 109 here, while the record header still says
        // 3.3.
        EXPECT_EQ(ssl3_raise_alert(w.s, 2, 109), 1);
        EXPECT_EQ(w.drain(), alert_record(2, 109));
    }
    {
        AlertWire w(tls12_method());
        EXPECT_EQ(ssl3_raise_alert(w.s, 2, 41), -1);  // no_certificate is SSLv3 only
        EXPECT_EQ(w.s->s3.alert_dispatch, 0);
        EXPECT_EQ(w.drain(), "");
    }
}

TEST(RecordAlert, OnlyCloseNotifyAfterShutdownSent) {
    AlertWire w;
    w.s->shutdown |= SSL_SENT_SHUTDOWN;
    EXPECT_EQ(ssl3_raise_alert(w.s, 2, 80), -1);
    // Refused, not queued: the same -1 with alert_dispatch at 1 would mean that the alert is still
    // waiting.
    EXPECT_EQ(w.s->s3.alert_dispatch, 0);
    EXPECT_EQ(w.drain(), "");
    EXPECT_EQ(ssl3_raise_alert(w.s, 1, 0), 1);
    EXPECT_EQ(w.drain(), alert_record(1, 0));
}

TEST(RecordAlert, QueuedBehindUnsentRecordsThenFirst) {
    AlertWire w(tls12_method(), 8);  // the transport takes 8 bytes at a time
    const std::string data(20, 'a');
    size_t written = 0;
    // The record is 5 + 20 = 25 bytes, more than the transport takes at once, so it stays pending.
    ASSERT_LE(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 0);
    EXPECT_EQ(ssl3_raise_alert(w.s, 2, 80), -1);
    EXPECT_EQ(w.s->s3.alert_dispatch, 1);
    // The application write finishes, then the next write sends the alert
    // ahead of its record.
    std::string wire;
    int ret;
    int calls = 0;
    // Each retry repeats the type, buffer and length of the pending write; draining makes room for
    // more of it.
    while ((ret = ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written)) <= 0) {
        wire += w.drain();
        ASSERT_LT(++calls, 100);
    }
    wire += w.drain();
    // The alert takes 7 bytes and this record 6, so 8 bytes of room cannot hold both. The call
    // count carries on from the first loop.
    while ((ret = ssl3_write_bytes(w.s, 23, "b", 1, &written)) <= 0) {
        wire += w.drain();
        ASSERT_LT(++calls, 200);
    }
    wire += w.drain();
    const std::string want = std::string{'\x17', '\x03', '\x03', '\x00', '\x14'} + data + alert_record(2, 80) +
                             std::string{'\x17', '\x03', '\x03', '\x00', '\x01', 'b'};
    EXPECT_EQ(wire, want);
    EXPECT_EQ(w.s->s3.alert_dispatch, 0);
}

TEST(RecordAlert, FailedWriteKeepsTheAlertQueued) {
    AlertWire w;
    // With no BIO the write fails after the alert has been queued.
    w.s->wbio = nullptr;
    EXPECT_EQ(ssl3_raise_alert(w.s, 2, 80), -1);
    EXPECT_EQ(w.s->s3.alert_dispatch, 1);
}

}  // namespace

namespace {

int setups = 0, last_which = 0, change_result = 1;
// Makes no keys: it only counts the call and sets a nonzero length, which marks the key block as
// made.
int count_setup(SSL* s) {
    setups++;
    s->s3.key_block_length = 1;
    return 1;
}
int record_change(SSL*, int which) {
    last_which = which;
    return change_result;
}

// A private copy of the TLS 1.2 tables with two hooks replaced. The table points at this object's
// own ops, so a copied CcsTable would still refer to the original's, and the object must outlive
// connections that use it.
struct CcsTable {
    CcsTable() : ops(*tls12_method()->ops), table(*tls12_method()) {
        ops.setup_key_block = count_setup;
        ops.change_cipher_state = record_change;
        table.ops = &ops;
    }
    SSL_VERSION_OPS ops;
    SSL_PROTOCOL_TABLE table;
};

TEST(ChangeCipherSpec, ActivatesThePendingReadKeys) {
    CcsTable t;
    AlertWire w(&t.table);
    w.s->method = &t.table;
    setups = 0;
    change_result = 1;

    // No session, or no master secret yet: too early, nothing changes.
    EXPECT_EQ(ssl3_do_change_cipher_spec(w.s), 0);
    EXPECT_EQ(ERR_peek_oldest_code() & ERR_REASON_MASK, static_cast<uint32_t>(SSL_R_CCS_RECEIVED_EARLY));
    ERR_empty_queue();
    SSL_SESSION sess{};
    sess.cipher = ssl3_cipher_by_id(0x0300C02F);
    w.s->session = &sess;
    EXPECT_EQ(ssl3_do_change_cipher_spec(w.s), 0);
    // Both early calls were refused before the key block hook ran.
    EXPECT_EQ(setups, 0);

    sess.master_key_length = 48;
    w.s->server = 1;
    EXPECT_EQ(ssl3_do_change_cipher_spec(w.s), 1);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(w.s->s3.new_cipher, sess.cipher);
    EXPECT_EQ(last_which, SSL3_CHANGE_CIPHER_SERVER_READ);

    // A key block already made is used as it is; a failed change is 0.
    w.s->server = 0;
    change_result = 0;
    EXPECT_EQ(ssl3_do_change_cipher_spec(w.s), 0);
    // The length of 1 left by the first setup keeps the hook from running again.
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(last_which, SSL3_CHANGE_CIPHER_CLIENT_READ);
    // No key block stands behind that length, and sess is a local destroyed before w, so both are
    // detached before the connection is torn down.
    w.s->s3.key_block_length = 0;
    w.s->session = nullptr;
    ERR_empty_queue();
}

}  // namespace
