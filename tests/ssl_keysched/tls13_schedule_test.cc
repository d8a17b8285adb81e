// The TLS 1.3 key schedule against the RFC 8448 traces (sections 3, 4 and
// 5): the transcript messages go in, and the early, handshake and master
// secrets, every traffic secret, the static IVs, protected records,
// Finished values and the resumption secret must come out as printed.
// Then key updates, exporters, post-handshake Finished keys, the record
// keys of every suite, and the failures.
#include "ssl_keysched/keysched_util.h"

namespace {

using keysched_test::Bytes;
using keysched_test::Conn;
using keysched_test::traced;

struct Message {
    const char* marker;
    const char* label;
    int occurrence;
};

const Message kClientHello = {"{client}  construct a ClientHello handshake message:", "ClientHello", 0};
const Message kServerHello = {"{server}  construct a ServerHello handshake message:", "ServerHello", 0};
const Message kEncryptedExtensions = {"{server}  construct an EncryptedExtensions handshake message:",
                                      "EncryptedExtensions", 0};
const Message kCertificate = {"{server}  construct a Certificate handshake message:", "Certificate", 0};
const Message kCertificateVerify = {"{server}  construct a CertificateVerify handshake message:",
                                    "CertificateVerify", 0};
const Message kServerFinished = {"{server}  construct a Finished handshake message:", "Finished", 0};
const Message kEndOfEarlyData = {"{client}  construct an EndOfEarlyData handshake message:", "EndOfEarlyData", 0};
const Message kClientFinished = {"{client}  construct a Finished handshake message:", "Finished", 0};

constexpr const char* kServerHsKeys = "{server}  derive write traffic keys for handshake data:";
constexpr const char* kServerApKeys = "{server}  derive write traffic keys for application data:";

struct Trace {
    int section;
    std::vector<Message> hello;  // up to the ServerHello
    bool hello_retry;            // the first ClientHello goes in as its message_hash
    const char* early_marker;
    bool psk;
    std::vector<Message> server_flight;  // between ServerHello and server Finished
    std::vector<Message> client_flight;  // before the client Finished
    const char* client_hs_keys;
    const char* client_ap_keys;
};

const Trace kTraces[] = {
    {3, {kClientHello, kServerHello}, false, "{server}  extract secret \"early\":", false,
     {kEncryptedExtensions, kCertificate, kCertificateVerify}, {},
     "{server}  derive read traffic keys for handshake data:",
     "{client}  derive write traffic keys for application data:"},
    // The ClientHello printed in section 4 lacks its binders; the record
    // carries the whole message.
    {4, {{"{client}  send handshake record:", "payload", 0}, kServerHello}, false, "{client}  extract secret \"early\":", true, {kEncryptedExtensions},
     {kEndOfEarlyData}, "{client}  derive write traffic keys for handshake data:",
     "{client}  derive write traffic keys for application data:"},
    {5,
     {kClientHello, kServerHello, {kClientHello.marker, kClientHello.label, 1},
      {kServerHello.marker, kServerHello.label, 1}},
     true, "{server}  extract secret \"early\":", false, {kEncryptedExtensions, kCertificate, kCertificateVerify},
     {}, "{server}  derive read traffic keys for handshake data:", nullptr},
};

Bytes message(const Trace& t, const Message& m) { return traced(t.section, m.marker, m.label, m.occurrence); }

Bytes derived(const Trace& t, const char* who, const char* label) {
    return traced(t.section, std::string(who) + "  derive secret \"tls13 " + label + "\":", "expanded");
}

// The synthetic message_hash message that replaces the first ClientHello
// after a HelloRetryRequest (RFC 8446 4.4.1).
Bytes message_hash(const Bytes& ch) {
    Bytes m = {0xfe, 0, 0, 32};
    const Bytes h = keysched_test::digest("SHA256", ch);
    m.insert(m.end(), h.begin(), h.end());
    return m;
}

size_t position(Conn& k, const std::string& label) {
    for (size_t i = 0; i < k.log().size(); i++)
        if (k.log()[i].rfind(label + " ", 0) == 0) return i;
    return SIZE_MAX;
}

void check_iv(Conn& k, bool write, const Trace& t, const char* keys) {
    if (keys == nullptr) return;
    const Bytes iv = traced(t.section, keys, "iv expanded");
    const unsigned char* have = write ? k.s->write_iv : k.s->read_iv;
    EXPECT_EQ(Bytes(have, have + iv.size()), iv) << keys;
}

// The client's early traffic keys of section 4 and its 0-RTT record.
void early_keys(Conn& k, const Trace& t, bool server) {
    const int which = server ? SSL3_CHANGE_CIPHER_SERVER_READ | SSL3_CC_EARLY
                             : SSL3_CHANGE_CIPHER_CLIENT_WRITE | SSL3_CC_EARLY;
    ASSERT_EQ(tls13_change_cipher_state(k.s, which), 1) << k.reason();
    EXPECT_EQ(k.logged("CLIENT_EARLY_TRAFFIC_SECRET"), derived(t, "{client}", "c e traffic"));
    EXPECT_EQ(k.logged("EARLY_EXPORTER_SECRET"), derived(t, "{client}", "e exp master"));
    EXPECT_LT(position(k, "EARLY_EXPORTER_SECRET"), position(k, "CLIENT_EARLY_TRAFFIC_SECRET"));
    check_iv(k, !server, t, "{client}  derive write traffic keys for early application data:");
    if (!server) {
        EXPECT_EQ(k.s->statem.enc_write_state, ENC_WRITE_PLAIN_ALERTS);
        const char* rec = "{client}  send application_data record:";
        const Bytes wire = traced(t.section, rec, "complete record");
        EXPECT_EQ(keysched_test::seal13(k.s, traced(t.section, rec, "payload"), SSL3_RT_APPLICATION_DATA),
                  Bytes(wire.begin() + 5, wire.end()));
    }
}

// Runs one side of a trace through the schedule, checking every value the
// trace prints on the way.
void run_trace(const Trace& t, bool server, Conn& k) {
    const EVP_MD* md = ssl_current_handshake_digest(k.s);
    ASSERT_NE(md, nullptr);
    const Bytes psk = t.psk ? traced(t.section, t.early_marker, "IKM") : Bytes{};
    ASSERT_EQ(tls13_generate_secret(k.s, md, nullptr, t.psk ? psk.data() : nullptr, psk.size(),
                                    k.s->tls13_secrets[TLS13_EARLY_SECRET]),
              1);
    EXPECT_EQ(k.secret(TLS13_EARLY_SECRET), traced(t.section, t.early_marker, "secret"));

    for (size_t i = 0; i < t.hello.size(); i++) {
        const Bytes m = message(t, t.hello[i]);
        k.feed(t.hello_retry && i == 0 ? message_hash(m) : m);
        if (t.psk && i == 0) early_keys(k, t, server);
    }
    ASSERT_EQ(tls13_key_block_setup(k.s), 1);
    const Bytes shared = traced(t.section, "{server}  extract secret \"handshake\":", "IKM");
    ASSERT_EQ(tls13_handshake_secret_derive(k.s, shared.data(), shared.size()), 1);
    EXPECT_EQ(k.secret(TLS13_HANDSHAKE_SECRET), traced(t.section, "{server}  extract secret \"handshake\":", "secret"));

    // Server handshake keys: the server writes with them, the client reads.
    ASSERT_EQ(tls13_change_cipher_state(k.s, (server ? SSL3_CHANGE_CIPHER_SERVER_WRITE : SSL3_CHANGE_CIPHER_CLIENT_READ) |
                                                 SSL3_CC_HANDSHAKE),
              1)
        << k.reason();
    EXPECT_EQ(k.logged("SERVER_HANDSHAKE_TRAFFIC_SECRET"), derived(t, "{server}", "s hs traffic"));
    check_iv(k, server, t, kServerHsKeys);
    if (server && t.section == 3) {
        const char* rec = "{server}  send handshake record:";
        const Bytes wire = traced(t.section, rec, "complete record", 1);
        EXPECT_EQ(keysched_test::seal13(k.s, traced(t.section, rec, "payload", 1), SSL3_RT_HANDSHAKE),
                  Bytes(wire.begin() + 5, wire.end()));
    }
    if (server) {
        ASSERT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_READ | SSL3_CC_HANDSHAKE), 1);
        EXPECT_EQ(k.logged("CLIENT_HANDSHAKE_TRAFFIC_SECRET"), derived(t, "{server}", "c hs traffic"));
        check_iv(k, false, t, t.client_hs_keys);
    }

    for (const Message& m : t.server_flight) k.feed(message(t, m));
    unsigned char fin[128];
    const SSL_VERSION_OPS* ops = k.s->method->ops;
    ASSERT_EQ(tls13_final_finish_mac(k.s, ops->server_finished_label, ops->server_finished_label_len, fin), 32u);
    EXPECT_EQ(Bytes(fin, fin + 32), traced(t.section, "{server}  calculate finished \"tls13 finished\":", "finished"));
    k.feed(message(t, kServerFinished));

    size_t len = 0;
    ASSERT_EQ(tls13_master_secret_derive(k.s, k.s->tls13_secrets[TLS13_MASTER_SECRET],
                                         k.s->tls13_secrets[TLS13_HANDSHAKE_SECRET], 32, &len),
              1);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(k.secret(TLS13_MASTER_SECRET), traced(t.section, "{server}  extract secret \"master\":", "secret"));

    ASSERT_EQ(tls13_change_cipher_state(k.s, server ? SSL3_CHANGE_CIPHER_SERVER_WRITE : SSL3_CHANGE_CIPHER_CLIENT_READ),
              1);
    EXPECT_EQ(k.logged("SERVER_TRAFFIC_SECRET_0"), derived(t, "{server}", "s ap traffic"));
    EXPECT_EQ(k.logged("EXPORTER_SECRET"), derived(t, "{server}", "exp master"));
    EXPECT_EQ(k.secret(TLS13_EXPORTER_MASTER_SECRET), derived(t, "{server}", "exp master"));
    EXPECT_LT(position(k, "EXPORTER_SECRET"), position(k, "SERVER_TRAFFIC_SECRET_0"));
    check_iv(k, server, t, kServerApKeys);

    // The client's handshake keys, made late: the same transcript point.
    if (!server) {
        ASSERT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_WRITE | SSL3_CC_HANDSHAKE), 1);
        EXPECT_EQ(k.logged("CLIENT_HANDSHAKE_TRAFFIC_SECRET"), derived(t, "{server}", "c hs traffic"));
        check_iv(k, true, t, t.client_hs_keys);
    }
    for (const Message& m : t.client_flight) k.feed(message(t, m));
    ASSERT_EQ(tls13_final_finish_mac(k.s, ops->client_finished_label, ops->client_finished_label_len, fin), 32u);
    EXPECT_EQ(Bytes(fin, fin + 32), traced(t.section, "{client}  calculate finished \"tls13 finished\":", "finished"));
    k.feed(message(t, kClientFinished));

    ASSERT_EQ(tls13_change_cipher_state(k.s, server ? SSL3_CHANGE_CIPHER_SERVER_READ : SSL3_CHANGE_CIPHER_CLIENT_WRITE),
              1);
    EXPECT_EQ(k.logged("CLIENT_TRAFFIC_SECRET_0"), derived(t, "{server}", "c ap traffic"));
    EXPECT_EQ(k.secret(TLS13_RESUMPTION_MASTER_SECRET), derived(t, "{client}", "res master"));
    check_iv(k, !server, t, t.client_ap_keys);
    EXPECT_EQ(k.s->statem.enc_write_state, ENC_WRITE_VALID);
}

TEST(Tls13Schedule, Rfc8448TracesBothRoles) {
    for (const Trace& t : kTraces) {
        for (bool server : {true, false}) {
            SCOPED_TRACE(testing::Message() << "section " << t.section << (server ? " server" : " client"));
            Conn k(tls13_method(), server, "TLS_AES_128_GCM_SHA256");
            run_trace(t, server, k);
        }
    }
}

// A server and a client that ran the section 3 trace.
struct Pair {
    Pair() {
        keysched_test::trace();
        run_trace(kTraces[0], true, server);
        run_trace(kTraces[0], false, client);
    }
    Conn server{tls13_method(), true, "TLS_AES_128_GCM_SHA256"};
    Conn client{tls13_method(), false, "TLS_AES_128_GCM_SHA256"};
};

// Seals on one side and opens on the other.
void round_trip(SSL* from, SSL* to, const char* text) {
    const Bytes payload = keysched_test::text(text);
    Bytes wire = keysched_test::seal13(from, payload, SSL3_RT_APPLICATION_DATA);
    TLS_RECORD r{};
    r.type = SSL3_RT_APPLICATION_DATA;
    r.rec_version = 0x0303;
    r.length = wire.size();
    r.data = r.input = wire.data();
    ASSERT_EQ(tls13_enc(to, &r, 1, 0, nullptr, 0), 1);
    EXPECT_EQ(Bytes(r.data, r.data + r.length - 1), payload);
}

// A key update changes only the sending keys of the updating side; the
// peer's update of its receiving side reaches the same next secret
// (RFC 8446 7.2), and records flow again.
TEST(Tls13Schedule, KeyUpdateMatchesPeer) {
    Pair p;
    const Bytes old = p.server.secret(TLS13_SERVER_APP_TRAFFIC_SECRET);
    const Bytes read_iv(p.server.s->read_iv, p.server.s->read_iv + 12);
    ASSERT_EQ(tls13_update_key(p.server.s, 1), 1);
    ASSERT_EQ(tls13_update_key(p.client.s, 0), 1);
    const Bytes next = keysched_test::expand_label(old, "traffic upd", {}, 32);
    EXPECT_EQ(p.server.logged("SERVER_TRAFFIC_SECRET_N"), next);
    EXPECT_EQ(p.client.logged("SERVER_TRAFFIC_SECRET_N"), next);
    EXPECT_EQ(p.server.secret(TLS13_SERVER_APP_TRAFFIC_SECRET), next);
    EXPECT_EQ(p.client.secret(TLS13_SERVER_APP_TRAFFIC_SECRET), next);
    EXPECT_EQ(Bytes(p.server.s->read_iv, p.server.s->read_iv + 12), read_iv);
    EXPECT_EQ(p.server.secret(TLS13_CLIENT_APP_TRAFFIC_SECRET), p.client.secret(TLS13_CLIENT_APP_TRAFFIC_SECRET));
    round_trip(p.server.s, p.client.s, "after the update");
    round_trip(p.client.s, p.server.s, "the other way, unchanged");

    // The client's own update.
    ASSERT_EQ(tls13_update_key(p.client.s, 1), 1);
    ASSERT_EQ(tls13_update_key(p.server.s, 0), 1);
    EXPECT_EQ(p.client.logged("CLIENT_TRAFFIC_SECRET_N"), p.server.logged("CLIENT_TRAFFIC_SECRET_N"));
    round_trip(p.client.s, p.server.s, "client updated");
}

// Each key update resets the connection's KDF context (no replaced secret
// stays keyed in it): updates in a row, and the exporter after them, still
// derive what the independent HKDF gives.
TEST(Tls13Schedule, DerivationsAfterKeyUpdatesInARow) {
    Pair p;
    p.server.s->s3.previous_server_finished_len = 32;
    p.client.s->s3.previous_server_finished_len = 32;
    const Bytes ems = p.server.secret(TLS13_EXPORTER_MASTER_SECRET);
    const Bytes want = keysched_test::expand_label(
        keysched_test::expand_label(ems, "x", keysched_test::digest("SHA256", {}), 32), "exporter",
        keysched_test::digest("SHA256", {}), 16);
    Bytes secret = p.server.secret(TLS13_SERVER_APP_TRAFFIC_SECRET);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("update " + std::to_string(i));
        ASSERT_EQ(tls13_update_key(p.server.s, 1), 1);
        ASSERT_EQ(tls13_update_key(p.client.s, 0), 1);
        secret = keysched_test::expand_label(secret, "traffic upd", {}, 32);
        EXPECT_EQ(p.server.secret(TLS13_SERVER_APP_TRAFFIC_SECRET), secret);
        EXPECT_EQ(p.client.secret(TLS13_SERVER_APP_TRAFFIC_SECRET), secret);
        round_trip(p.server.s, p.client.s, "after the update");
        unsigned char out[16];
        ASSERT_EQ(tls13_export_keys(p.server.s, out, sizeof(out), "x", 1, nullptr, 0, 0), 1);
        EXPECT_EQ(Bytes(out, out + sizeof(out)), want);
    }
}

// RFC 8446 7.5 from the independent HKDF: both sides agree, an empty
// context with the flag is no context, the label limit is 249 bytes.
TEST(Tls13Schedule, Exporter) {
    Pair p;
    const Bytes ems = p.server.secret(TLS13_EXPORTER_MASTER_SECRET);
    const Bytes ctx = keysched_test::text("context value");
    const Bytes want = keysched_test::expand_label(
        keysched_test::expand_label(ems, "EXPERIMENTAL label", keysched_test::digest("SHA256", {}), 32), "exporter",
        keysched_test::digest("SHA256", ctx), 42);
    unsigned char a[42], b[42];
    const char* label = "EXPERIMENTAL label";
    // Exporting waits for the handshake's Finished messages.
    p.server.s->s3.previous_server_finished_len = 32;
    p.client.s->s3.previous_server_finished_len = 32;
    ASSERT_EQ(tls13_export_keys(p.server.s, a, sizeof(a), label, std::strlen(label), ctx.data(), ctx.size(), 1), 1);
    ASSERT_EQ(tls13_export_keys(p.client.s, b, sizeof(b), label, std::strlen(label), ctx.data(), ctx.size(), 1), 1);
    EXPECT_EQ(Bytes(a, a + 42), want);
    EXPECT_EQ(Bytes(b, b + 42), want);

    ASSERT_EQ(tls13_export_keys(p.server.s, a, 20, "x", 1, nullptr, 0, 0), 1);
    ASSERT_EQ(tls13_export_keys(p.server.s, b, 20, "x", 1, ctx.data(), 0, 1), 1);
    EXPECT_EQ(Bytes(a, a + 20), Bytes(b, b + 20));
    ASSERT_EQ(tls13_export_keys(p.server.s, b, 20, "x", 1, ctx.data(), ctx.size(), 1), 1);
    EXPECT_NE(Bytes(a, a + 20), Bytes(b, b + 20));

    const std::string ok(249, 'L'), too_long(250, 'L');
    EXPECT_EQ(tls13_export_keys(p.server.s, a, 16, ok.data(), ok.size(), nullptr, 0, 0), 1);
    ERR_empty_queue();
    EXPECT_EQ(tls13_export_keys(p.server.s, a, 16, too_long.data(), too_long.size(), nullptr, 0, 0), 0);
    EXPECT_EQ(p.server.reason(), static_cast<uint32_t>(SSL_R_TLS_ILLEGAL_EXPORTER_LABEL));
    EXPECT_NE(p.server.s->statem.flow, FLOW_ERROR);
}

// A Finished after post-handshake authentication is keyed from the current
// client application traffic secret (RFC 8446 4.4.4).
TEST(Tls13Schedule, PostHandshakeFinishedKey) {
    Pair p;
    p.client.s->s3.finish_md_len = 32;
    p.client.s->s3.peer_finish_md_len = 32;
    const Bytes cert_request = {13, 0, 0, 5, 1, 7, 0, 0, 0};
    p.client.feed(cert_request);
    unsigned char hash[64];
    size_t hashlen = 0;
    ASSERT_EQ(ssl_handshake_hash(p.client.s, hash, sizeof(hash), &hashlen), 1);
    const Bytes key =
        keysched_test::expand_label(p.client.secret(TLS13_CLIENT_APP_TRAFFIC_SECRET), "finished", {}, 32);
    unsigned char fin[128];
    const SSL_VERSION_OPS* ops = p.client.s->method->ops;
    ASSERT_EQ(tls13_final_finish_mac(p.client.s, ops->client_finished_label, ops->client_finished_label_len, fin),
              32u);
    EXPECT_EQ(Bytes(fin, fin + 32), keysched_test::hmac("SHA256", key, Bytes(hash, hash + hashlen)));
    const Bytes handshake_key = p.client.secret(TLS13_CLIENT_FINISHED_SECRET);
    EXPECT_NE(Bytes(fin, fin + 32), keysched_test::hmac("SHA256", handshake_key, Bytes(hash, hash + hashlen)));
}

// The record keys of each suite: both sides derive the same AEAD with
// the suite's tag (CCM_8: 8 bytes) and a 12-byte nonce.
TEST(Tls13Schedule, EverySuiteKeysItsRecords) {
    struct Row {
        const char* suite;
        size_t tag;
        size_t secret;
    };
    const Row rows[] = {{"TLS_AES_128_GCM_SHA256", 16, 32},
                        {"TLS_AES_256_GCM_SHA384", 16, 48},
                        {"TLS_CHACHA20_POLY1305_SHA256", 16, 32},
                        {"TLS_AES_128_CCM_SHA256", 16, 32},
                        {"TLS_AES_128_CCM_8_SHA256", 8, 32}};
    const Bytes hello = {1, 0, 0, 2, 3, 3, 2, 0, 0, 2, 3, 3};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.suite);
        Conn server(tls13_method(), true, r.suite), client(tls13_method(), false, r.suite);
        for (Conn* k : {&server, &client}) {
            k->feed(hello);
            ASSERT_EQ(tls13_key_block_setup(k->s), 1) << k->reason();
            std::memset(k->s->tls13_secrets[TLS13_MASTER_SECRET], 0x5a, SSL_TLS13_SECRET_BYTES);
        }
        ASSERT_EQ(tls13_change_cipher_state(server.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 1) << server.reason();
        ASSERT_EQ(tls13_change_cipher_state(client.s, SSL3_CHANGE_CIPHER_CLIENT_READ), 1) << client.reason();
        EXPECT_EQ(server.logged("SERVER_TRAFFIC_SECRET_0").size(), r.secret);
        EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(server.s->enc_write_ctx), 12);
        const Bytes wire = keysched_test::seal13(server.s, keysched_test::text("abc"), SSL3_RT_APPLICATION_DATA);
        EXPECT_EQ(wire.size(), 4 + r.tag);
        TLS_RECORD rec{};
        Bytes in(wire);
        rec.type = SSL3_RT_APPLICATION_DATA;
        rec.rec_version = 0x0303;
        rec.length = in.size();
        rec.data = rec.input = in.data();
        ASSERT_EQ(tls13_enc(client.s, &rec, 1, 0, nullptr, 0), 1);
        EXPECT_EQ(Bytes(rec.data, rec.data + 3), keysched_test::text("abc"));
    }
}

// Opens one sealed record with the connection's read keys.
bool opens(SSL* to, const Bytes& wire, const Bytes& payload) {
    Bytes in(wire);
    TLS_RECORD rec{};
    rec.type = SSL3_RT_APPLICATION_DATA;
    rec.rec_version = 0x0303;
    rec.length = in.size();
    rec.data = rec.input = in.data();
    return tls13_enc(to, &rec, 1, 0, nullptr, 0) == 1 && rec.length == payload.size() + 1 &&
           Bytes(rec.data, rec.data + payload.size()) == payload;
}

// A direction keyed twice (handshake keys, then application keys) on the
// context it already holds: for every suite the second keys replace the
// first (what they seal opens only under the application keys), and a
// change that fails leaves the context with no cipher and no key.
TEST(Tls13Schedule, SecondKeysOfADirectionReplaceTheFirst) {
    const char* suites[] = {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256",
                            "TLS_AES_128_CCM_SHA256", "TLS_AES_128_CCM_8_SHA256"};
    const Bytes hello = {1, 0, 0, 2, 3, 3, 2, 0, 0, 2, 3, 3};
    const Bytes text = keysched_test::text("application data");
    for (const char* suite : suites) {
        SCOPED_TRACE(suite);
        // The stale client keeps the handshake keys only.
        Conn server(tls13_method(), true, suite), client(tls13_method(), false, suite),
            stale(tls13_method(), false, suite);
        for (Conn* k : {&server, &client, &stale}) {
            k->feed(hello);
            ASSERT_EQ(tls13_key_block_setup(k->s), 1) << k->reason();
            std::memset(k->s->tls13_secrets[TLS13_HANDSHAKE_SECRET], 0x3c, SSL_TLS13_SECRET_BYTES);
            std::memset(k->s->tls13_secrets[TLS13_MASTER_SECRET], 0x5a, SSL_TLS13_SECRET_BYTES);
        }
        ASSERT_EQ(tls13_change_cipher_state(server.s, SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_SERVER_WRITE), 1);
        for (Conn* k : {&client, &stale})
            ASSERT_EQ(tls13_change_cipher_state(k->s, SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_CLIENT_READ), 1);
        const Bytes first = keysched_test::seal13(server.s, text, SSL3_RT_APPLICATION_DATA);
        EXPECT_TRUE(opens(client.s, first, text));

        ASSERT_EQ(tls13_change_cipher_state(server.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 1) << server.reason();
        ASSERT_EQ(tls13_change_cipher_state(client.s, SSL3_CHANGE_CIPHER_CLIENT_READ), 1) << client.reason();
        EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(server.s->enc_write_ctx), 12);
        const Bytes second = keysched_test::seal13(server.s, text, SSL3_RT_APPLICATION_DATA);
        EXPECT_NE(second, first);
        EXPECT_TRUE(opens(client.s, second, text));
        EXPECT_FALSE(opens(stale.s, second, text));
        ERR_empty_queue();

        // No cipher to key: the change fails and the old keys go.
        const EVP_CIPHER* cipher = server.s->s3.new_sym_enc;
        server.s->s3.new_sym_enc = nullptr;
        EXPECT_EQ(tls13_change_cipher_state(server.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 0);
        server.s->s3.new_sym_enc = cipher;
        ASSERT_NE(server.s->enc_write_ctx, nullptr);
        EXPECT_EQ(EVP_CIPHER_CTX_cipher_of(server.s->enc_write_ctx), nullptr);
        ERR_empty_queue();
    }
}

// The early exporter of a resumed connection runs over the early exporter
// master secret of the trace.
TEST(Tls13Schedule, EarlyExporter) {
    const Trace& t = kTraces[1];
    Conn k(tls13_method(), false, "TLS_AES_128_GCM_SHA256");
    run_trace(t, false, k);
    const Bytes eems = derived(t, "{client}", "e exp master");
    const Bytes ctx = keysched_test::text("early context");
    unsigned char out[24];
    k.s->ext.early_data = EARLY_DATA_ACCEPTED;  // what the handshake would have decided
    ASSERT_EQ(tls13_export_early_keys(k.s, out, sizeof(out), "early label", 11, ctx.data(), ctx.size()), 1);
    EXPECT_EQ(Bytes(out, out + sizeof(out)),
              keysched_test::expand_label(
                  keysched_test::expand_label(eems, "early label", keysched_test::digest("SHA256", {}), 32),
                  "exporter", keysched_test::digest("SHA256", ctx), sizeof(out)));
}

// Early data under an external PSK: the client's session carries no
// early-data limit, so the PSK session's suite keys the early traffic.
TEST(Tls13Schedule, EarlyKeysOfAnExternalPsk) {
    for (uint32_t psk_limit : {16384u, 0u}) {
        SCOPED_TRACE(psk_limit);
        Conn k(tls13_method(), false, "TLS_AES_128_GCM_SHA256");
        SSL_SESSION psk{};
        psk.cipher = ssl3_cipher_by_standard_name("TLS_AES_256_GCM_SHA384");
        psk.ext.max_early_data = psk_limit;
        k.s->psksession = &psk;
        k.s->early_data_state = EARLY_CONNECTING;
        k.s->max_early_data = 16384;
        k.feed({1, 0, 0, 2, 3, 3});
        std::memset(k.s->tls13_secrets[TLS13_EARLY_SECRET], 0x21, 48);
        const int ok = tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_WRITE | SSL3_CC_EARLY);
        if (psk_limit != 0) {
            ASSERT_EQ(ok, 1) << k.reason();
            EXPECT_EQ(k.logged("CLIENT_EARLY_TRAFFIC_SECRET").size(), 48u);
            EXPECT_EQ(EVP_CIPHER_key_length_of(EVP_CIPHER_CTX_cipher_of(k.s->enc_write_ctx)), 32);
        } else {
            // The PSK session must promise the same limit.
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(k.reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
        }
    }
}

// One connection's steps in any order of digests, data and salts give what
// a fresh connection (or the textbook HKDF-Expand-Label) gives.
TEST(Tls13Schedule, StepsOnOneConnectionDependOnlyOnTheirInputs) {
    EVP_MD* sha384 = EVP_MD_obtain(nullptr, "SHA2-384", nullptr);
    ASSERT_NE(sha384, nullptr);
    const EVP_MD* sha256 = nullptr;
    Bytes secret(48);
    for (size_t i = 0; i < secret.size(); i++) secret[i] = static_cast<uint8_t>(i * 5 + 3);
    const Bytes context = keysched_test::text("context hash of some transcript");
    auto expand = [&](Conn& k, const EVP_MD* md, const char* label, const Bytes* data, size_t n) {
        Bytes out(n);
        EXPECT_EQ(tls13_hkdf_expand(k.s, md, secret.data(), reinterpret_cast<const unsigned char*>(label),
                                    std::strlen(label), data ? data->data() : nullptr, data ? data->size() : 0,
                                    out.data(), n, 1),
                  1);
        return out;
    };
    Conn k(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    sha256 = ssl_current_handshake_digest(k.s);
    const Bytes secret32(secret.begin(), secret.begin() + 32);  // what a SHA-256 step reads
    // A salted extract first, then expands with and without data.
    unsigned char hs[64];
    ASSERT_EQ(tls13_generate_secret(k.s, sha384, secret.data(), context.data(), context.size(), hs), 1);
    EXPECT_EQ(expand(k, sha256, "key", &context, 16), keysched_test::expand_label(secret32, "key", context, 16));
    EXPECT_EQ(expand(k, sha256, "iv", nullptr, 12), keysched_test::expand_label(secret32, "iv", {}, 12));
    const Bytes with384 = expand(k, sha384, "c hs traffic", &context, 48);
    EXPECT_EQ(expand(k, sha256, "finished", nullptr, 32), keysched_test::expand_label(secret32, "finished", {}, 32));
    // The same steps on fresh connections.
    Conn fresh(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(expand(fresh, sha384, "c hs traffic", &context, 48), with384);
    Conn fresh2(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    unsigned char hs_fresh[64];
    ASSERT_EQ(tls13_generate_secret(fresh2.s, sha384, secret.data(), context.data(), context.size(), hs_fresh), 1);
    EXPECT_EQ(Bytes(hs, hs + 48), Bytes(hs_fresh, hs_fresh + 48));
    // An extract without input after one with input: the zero input, not
    // the previous key.
    unsigned char master[64], master_fresh[64];
    ASSERT_EQ(tls13_generate_secret(k.s, sha384, hs, nullptr, 0, master), 1);
    Conn fresh3(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    ASSERT_EQ(tls13_generate_secret(fresh3.s, sha384, hs, nullptr, 0, master_fresh), 1);
    EXPECT_EQ(Bytes(master, master + 48), Bytes(master_fresh, master_fresh + 48));
    // An extract without salt after salted ones: no salt.
    unsigned char early[64], early_fresh[64];
    ASSERT_EQ(tls13_generate_secret(k.s, sha256, nullptr, nullptr, 0, early), 1);
    Conn fresh4(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    ASSERT_EQ(tls13_generate_secret(fresh4.s, sha256, nullptr, nullptr, 0, early_fresh), 1);
    EXPECT_EQ(Bytes(early, early + 32), Bytes(early_fresh, early_fresh + 32));
    EVP_MD_release(sha384);
}

// The context keeps the early secret without a PSK per digest: later
// connections of the context, and later steps of one connection, read the
// same zero extract, and a PSK's early secret is never taken from it.
TEST(Tls13Schedule, EarlySecretWithoutPskKeptPerDigest) {
    struct Row {
        const char* suite;
        const char* hash;
        size_t len;
    };
    const Row rows[] = {{"TLS_AES_128_GCM_SHA256", "SHA256", 32}, {"TLS_AES_256_GCM_SHA384", "SHA384", 48}};
    // RFC 8448 section 3: the early secret of a handshake without a PSK.
    const Bytes rfc8448 = tamzel_test::hex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a");
    Conn k(tls13_method(), false, "TLS_AES_128_GCM_SHA256");
    for (int round = 0; round < 2; round++) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.hash) + (round ? " kept" : " first"));
            k.s->s3.new_cipher = ssl3_cipher_by_standard_name(r.suite);
            k.session.cipher = k.s->s3.new_cipher;
            const EVP_MD* md = ssl_current_handshake_digest(k.s);
            ASSERT_NE(md, nullptr);
            const Bytes zeros(r.len, 0);
            const Bytes want = keysched_test::hmac(r.hash, zeros, zeros);
            if (r.len == 32) {
                EXPECT_EQ(want, rfc8448);
            }
            // A second connection of the same context.
            SSL* other = SSL_new(k.ctx);
            ASSERT_NE(other, nullptr);
            unsigned char a[64], b[64], p[64];
            ASSERT_EQ(tls13_generate_secret(k.s, md, nullptr, nullptr, 0, a), 1);
            ASSERT_EQ(tls13_generate_secret(other, md, nullptr, nullptr, 0, b), 1);
            EXPECT_EQ(Bytes(a, a + r.len), want);
            EXPECT_EQ(Bytes(b, b + r.len), want);
            // With a PSK: HKDF-Extract(zero salt, PSK), not the kept value.
            const Bytes psk(r.len, 0x5a);
            ASSERT_EQ(tls13_generate_secret(other, md, nullptr, psk.data(), psk.size(), p), 1);
            EXPECT_EQ(Bytes(p, p + r.len), keysched_test::hmac(r.hash, zeros, psk));
            SSL_release(other);
        }
    }
    k.s->s3.new_cipher = nullptr;
    k.session.cipher = nullptr;
}

TEST(Tls13Schedule, Failures) {
    Conn k(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    // Early keys exist only for the client's direction.
    EXPECT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE | SSL3_CC_EARLY), 0);
    EXPECT_EQ(k.s->statem.enc_write_state, ENC_WRITE_INVALID);
    // Early keys need the ClientHello in the buffer.
    EXPECT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_READ | SSL3_CC_EARLY), 0);
    EXPECT_EQ(k.reason(), static_cast<uint32_t>(SSL_R_BAD_HANDSHAKE_LENGTH));
    EXPECT_EQ(k.s->statem.flow, FLOW_ERROR);

    // A fatal expand with an over-long label is an internal error.
    Conn f(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    unsigned char out[32];
    const std::string label(250, 'a');
    EXPECT_EQ(tls13_hkdf_expand(f.s, ssl_current_handshake_digest(f.s), f.s->tls13_secrets[0],
                                reinterpret_cast<const unsigned char*>(label.data()), label.size(), nullptr, 0, out,
                                sizeof(out), 1),
              0);
    EXPECT_EQ(f.reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(f.s->statem.flow, FLOW_ERROR);

    // A digest longer than a secret row (no TLS 1.3 suite has one) is
    // refused before anything is written.
    Conn big(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    EVP_MD* sha512 = EVP_MD_obtain(nullptr, "SHA2-512", nullptr);
    ASSERT_NE(sha512, nullptr);
    unsigned char wide[64];
    std::memset(wide, 0xa5, sizeof wide);
    EXPECT_EQ(tls13_generate_secret(big.s, sha512, nullptr, nullptr, 0, wide), 0);
    EXPECT_EQ(big.reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(wide[0], 0xa5);
    EVP_MD_release(sha512);

    // No keys to update before the application keys exist.
    Conn u(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(tls13_update_key(u.s, 1), 0);
    EXPECT_EQ(u.s->statem.enc_write_state, ENC_WRITE_INVALID);
    Conn w(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    w.s->enc_write_ctx = EVP_CIPHER_CTX_alloc();
    EXPECT_EQ(tls13_update_key(w.s, 1), 0);
    EXPECT_EQ(w.reason(), static_cast<uint32_t>(ERR_R_EVP_LIB));

    // No handshake digest: nothing to export.
    Conn n(tls13_method(), true, nullptr);
    EXPECT_EQ(tls13_export_keys(n.s, out, 16, "x", 1, nullptr, 0, 0), 0);
    EXPECT_EQ(tls13_final_finish_mac(n.s, "x", 1, out), 0u);
}

}  // namespace
