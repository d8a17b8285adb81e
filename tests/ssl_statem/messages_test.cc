// The shared handshake messages: Finished both ways, ChangeCipherSpec,
// KeyUpdate, the CertificateVerify signed data, certificate lists, CA
// names, the key-exchange signed data, framing with partial writes and the
// verification-error alerts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "ssl_statem/statem_fixture.h"
#include "support/vectors.h"
#include "varnel/asn1.h"
#include "varnel/x509.h"

namespace {

// A Finished "MAC" that only depends on the label: 12 bytes of it.
size_t label_mac(SSL*, const char* label, size_t label_len, unsigned char* out) {
    // Longer labels are cut and shorter ones wrap around, so "client finished" gives "client
    // finis" and "server finished" gives "server finis". The two ends therefore get different but
    // predictable values without any keys or transcript.
    for (size_t i = 0; i < 12; i++) out[i] = static_cast<unsigned char>(label[i % label_len]);
    return 12;
}
// A length of 0 is how a MAC routine reports failure; FinishedWithoutAMacFails checks that both
// the writer and the reader side notice it.
size_t failing_mac(SSL*, const char*, size_t, unsigned char*) { return 0; }

// A TLS 1.2 (or 1.3) table whose Finished MAC is label_mac.
struct LabelTable {
    // Copies the base table and its ops, so that swapping the MAC never touches the shared static
    // tables. table.ops points into this same object, so a copied LabelTable would still refer to
    // the original's ops. Tests declare it before the Conn that uses it, because s->method keeps
    // pointing here until the Conn is destroyed.
    explicit LabelTable(const SSL_PROTOCOL_TABLE* base, size_t (*mac)(SSL*, const char*, size_t, unsigned char*) = label_mac)
        : ops(*base->ops), table(*base) {
        ops.final_finish_mac = mac;
        table.ops = &ops;
    }
    SSL_VERSION_OPS ops;
    SSL_PROTOCOL_TABLE table;
};

// Runs one construct function on a fresh growing buffer and returns the bytes it wrote. The
// function's own return code goes to *result, since an empty string alone cannot tell a failure
// from an empty message.
std::string wpacket_run(SSL* s, int (*fn)(SSL*, WPACKET*), int* result = nullptr) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    std::string out;
    EXPECT_EQ(WPACKET_init_grow(&pkt, buf), 1);
    const int r = fn(s, &pkt);
    if (result != nullptr) *result = r;
    size_t n = 0;
    // The bytes count only if the function succeeded and the packet closes properly; otherwise the
    // packet is released and the result stays empty. Assigning with an explicit length keeps zero
    // bytes, which the KeyUpdate test depends on.
    if (r > 0 && WPACKET_complete(&pkt) && WPACKET_bytes_written(&pkt, &n))
        out.assign(buf->data, n);
    else
        WPACKET_release(&pkt);
    BUF_MEM_destroy(buf);
    return out;
}

// Feeds a message body, without its handshake header, to a process function. The cursor only
// points into body, so the string has to live until fn returns.
int process(SSL* s, int (*fn)(SSL*, TLS_READ_CURSOR*), const std::string& body) {
    TLS_READ_CURSOR pkt;
    rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    return fn(s, &pkt);
}

struct Messages : ::testing::Test {
    // Errors left in the queue would otherwise show up in the next test's newest_reason().
    void TearDown() override { ERR_empty_queue(); }
};

// The client's output is passed directly to the server, so the test shows that both ends agree on
// the bytes and on what they remember of them.
TEST_F(Messages, FinishedRoundTrip) {
    LabelTable t(tls12_method());
    Conn client, server;
    client.s->method = &t.table;
    client.s->server = 0;
    server.s->method = &t.table;
    server.s->server = 1;
    int r = 0;
    const std::string fin = wpacket_run(client.s, tls_construct_finished, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE);
    EXPECT_EQ(fin, "client finis");
    EXPECT_EQ(client.s->statem.cleanuphand, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ssl_tls12_view(client.s)->previous_client_finished),
                          client.s->s3.previous_client_finished_len),
              fin);

    // The expected MAC has to be computed before the message is processed, because
    // tls_process_finished compares the body with this stored value.
    ASSERT_EQ(ssl3_expected_peer_finished(server.s), 1);
    // Without this flag the Finished is refused as arriving before ChangeCipherSpec. Accepting the
    // message clears it again, so each Finished needs a ChangeCipherSpec of its own.
    server.s->s3.change_cipher_spec = 1;
    server.s->statem.enc_read_state = ENC_READ_ALLOW_PLAIN_ALERTS;
    EXPECT_EQ(process(server.s, tls_process_finished, fin), PROCESS_DONE_READING);
    EXPECT_EQ(server.s->s3.change_cipher_spec, 0);
    EXPECT_EQ(server.s->statem.enc_read_state, ENC_READ_VALID);
    EXPECT_EQ(server.s->statem.cleanuphand, 1);
    // The sender and the receiver file the same 12 bytes under the client's name: the field
    // follows who sent the Finished, not which end holds it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ssl_tls12_view(server.s)->previous_client_finished),
                          server.s->s3.previous_client_finished_len),
              fin);
    EXPECT_FALSE(varl_statem_failed(server.s));
}

// The key log callback is a plain function pointer and cannot capture, so it reaches the test's
// local string through this global. It is set only while that test runs.
std::string* g_keylog_line = nullptr;

TEST_F(Messages, FinishedLogsTheMasterSecretBelowTls13) {
    LabelTable t(tls12_method());
    Conn client;
    client.s->method = &t.table;
    client.s->server = 0;
    // A session on the stack with a two-byte secret, which keeps the expected log line short.
    SSL_SESSION sess{};
    sess.master_key_length = 2;
    sess.master_key[0] = 0xc0;
    sess.master_key[1] = 0x01;
    client.s->session = &sess;
    for (int i = 0; i < 32; i++) client.s->s3.client_random[i] = 0x11;
    std::string line;
    g_keylog_line = &line;
    SSL_CTX_set_key_log_callback(client.s->ctx, [](const SSL*, const char* l) { *g_keylog_line = l; });
    int r = 0;
    wpacket_run(client.s, tls_construct_finished, &r);
    // sess is declared after client and so is destroyed first. Detaching it here keeps the Conn
    // from holding a pointer to a dead object when it is torn down.
    client.s->session = nullptr;
    g_keylog_line = nullptr;
    ASSERT_EQ(r, CONSTRUCT_DONE);
    // The line is the label, the client random and the secret, both in lower-case hex: 32 bytes of
    // 0x11 become 64 digits '1', and the bytes c0 01 become "c001".
    EXPECT_EQ(line, "CLIENT_RANDOM " + std::string(64, '1') + " c001");
}

TEST_F(Messages, FinishedFailures) {
    struct Case {
        const char* name;
        std::string body;
        bool ccs_seen;
        int alert;
        int reason;
    };
    std::string flipped = "client finis";
    // Flips the lowest bit of the last byte, 's' (0x73) to 'r' (0x72), so a comparison that
    // stopped one byte early would miss it.
    flipped[11] ^= 0x01;
    // A wrong length and a wrong value are told apart by both reason and alert. The last case has
    // a correct body, so only the missing ChangeCipherSpec can make it fail.
    const Case cases[] = {
        {"one bit changed", flipped, true, 51, SSL_R_DIGEST_CHECK_FAILED},
        {"short", "client fini", true, 50, SSL_R_BAD_DIGEST_LENGTH},
        {"long", "client finis!", true, 50, SSL_R_BAD_DIGEST_LENGTH},
        {"before ChangeCipherSpec", "client finis", false, 10, SSL_R_GOT_A_FIN_BEFORE_A_CCS},
    };
    LabelTable t(tls12_method());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case needs a new connection, since the previous one has already failed and sent its
        // fatal alert.
        Conn server;
        server.s->method = &t.table;
        server.s->server = 1;
        ASSERT_EQ(ssl3_expected_peer_finished(server.s), 1);
        server.s->s3.change_cipher_spec = k.ccs_seen ? 1 : 0;
        EXPECT_EQ(process(server.s, tls_process_finished, k.body), PROCESS_FAILED);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
        EXPECT_EQ(server.drain(), fatal_alert(TLS1_2_VERSION, k.alert));
        // A rejected Finished must not be remembered as the peer's.
        EXPECT_EQ(server.s->s3.previous_client_finished_len, 0u);
        ERR_empty_queue();
    }
}

TEST_F(Messages, Tls13FinishedMustEndItsRecord) {
    LabelTable t(tls13_method());
    // A Finished followed by more handshake data in the same record.
    for (bool more : {true, false}) {
        SCOPED_TRACE(more);
        Conn client(tls13_method());
        client.s->method = &t.table;
        client.s->server = 0;
        client.s->version = TLS1_3_VERSION;
        ASSERT_EQ(ssl3_expected_peer_finished(client.s), 1);
        client.s->rlayer.numrpipes = 1;
        // A record whose read flag is 0 still has unread bytes, which means the Finished did not
        // end it. With the flag at 1 the record is used up and the check passes.
        client.s->rlayer.rrec[0].read = more ? 0 : 1;
        const int r = process(client.s, tls_process_finished, "server finis");
        if (more) {
            EXPECT_EQ(r, PROCESS_FAILED);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NOT_ON_RECORD_BOUNDARY));
            EXPECT_EQ(client.s->s3.previous_server_finished_len, 0u);
        } else {
            // Accepted (the keys that follow come with the key schedule).
            EXPECT_EQ(client.s->s3.previous_server_finished_len, 12u);
        }
        // The record was only faked for the check, so it is withdrawn before the Conn is
        // destroyed.
        client.s->rlayer.numrpipes = 0;
    }
}

TEST_F(Messages, FinishedWithoutAMacFails) {
    LabelTable t(tls12_method(), failing_mac);
    Conn c;
    c.s->method = &t.table;
    int r = 1;
    wpacket_run(c.s, tls_construct_finished, &r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
    // The reader's failure would look like a retry: it is made fatal.
    EXPECT_EQ(ssl3_expected_peer_finished(c.s), 0);
    EXPECT_TRUE(varl_statem_failed(c.s));
}

TEST_F(Messages, ChangeCipherSpecChecks) {
    Conn c;
    // The body given here excludes the message's single byte of value 1, so any byte left over in
    // TLS is an error.
    EXPECT_EQ(process(c.s, tls_process_change_cipher_spec, "\x01"), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_CHANGE_CIPHER_SPEC));
    EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, 50));

    Conn d;
    // An empty body passes the length check and gets as far as the next one, which fails because
    // this fresh connection is not ready for a cipher change.
    EXPECT_EQ(process(d.s, tls_process_change_cipher_spec, ""), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CCS_RECEIVED_EARLY));
    EXPECT_EQ(d.drain(), fatal_alert(TLS1_2_VERSION, 10));

    Conn e;
    EXPECT_EQ(wpacket_run(e.s, tls_construct_change_cipher_spec), "\x01");

    // DTLS: two body bytes only for the pre-standard version 0x0100.
    for (int version : {DTLS1_2_VERSION, DTLS1_BAD_VER}) {
        SCOPED_TRACE(version);
        Conn f(DTLS_any_version_method());
        f.s->version = version;
        // The length is given because the literal starts with a zero byte and would otherwise
        // become an empty string. With the pre-standard version the two bytes pass the length
        // check and the failure moves on to "received early"; with DTLS 1.2 the length check
        // itself fails.
        EXPECT_EQ(process(f.s, tls_process_change_cipher_spec, std::string("\x00\x01", 2)), PROCESS_FAILED);
        EXPECT_EQ(newest_reason(),
                  static_cast<uint32_t>(version == DTLS1_BAD_VER ? SSL_R_CCS_RECEIVED_EARLY : SSL_R_BAD_CHANGE_CIPHER_SPEC));
        ERR_empty_queue();
    }
}

TEST_F(Messages, KeyUpdateParsing) {
    struct Case {
        const char* name;
        std::string body;
        int alert;
    };
    // The body has to be exactly one byte with value 0 or 1. A wrong length and a wrong value
    // share a reason code but differ in the alert, 50 against 47.
    const Case cases[] = {
        {"empty", "", 50},
        {"two bytes", std::string("\x00\x00", 2), 50},
        {"value 2", "\x02", 47},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(tls13_method());
        c.s->version = TLS1_3_VERSION;
        EXPECT_EQ(process(c.s, tls_process_key_update, k.body), PROCESS_FAILED);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_KEY_UPDATE));
        const std::string wire = c.drain();
        ASSERT_GE(wire.size(), 2u);
        // An alert ends with its description byte, so looking at the last byte is enough and the
        // framing before it does not matter.
        EXPECT_EQ(static_cast<unsigned char>(wire.back()), k.alert);
        ERR_empty_queue();
    }
}

TEST_F(Messages, KeyUpdateRequestIsAnsweredWithoutAskingBack) {
    Conn c(tls13_method());
    c.s->version = TLS1_3_VERSION;
    c.s->key_update = KEY_UPDATE_NONE;
    // The read keys cannot move on yet (no key schedule), but the answer is set.
    (void)process(c.s, tls_process_key_update, "\x01");
    // The peer asked for an update, and the reply must not ask for one in turn, or the two ends
    // would keep answering each other forever.
    EXPECT_EQ(c.s->key_update, KEY_UPDATE_NOT_REQUESTED);
    // Writing the message also resets the pending state to KEY_UPDATE_NONE, so the answer goes out
    // once.
    EXPECT_EQ(wpacket_run(c.s, tls_construct_key_update), std::string("\x00", 1));
    EXPECT_EQ(c.s->key_update, KEY_UPDATE_NONE);
}

TEST_F(Messages, KeyUpdateMustEndItsRecord) {
    Conn c(tls13_method());
    c.s->rlayer.numrpipes = 1;
    // The record still has unread bytes. A KeyUpdate changes the read keys, so nothing protected
    // under the old keys may follow it in the same record.
    c.s->rlayer.rrec[0].read = 0;
    EXPECT_EQ(process(c.s, tls_process_key_update, "\x00"), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NOT_ON_RECORD_BOUNDARY));
    c.s->rlayer.numrpipes = 0;
}

TEST_F(Messages, Tls13CertificateVerifySignedData) {
    struct Case {
        int step;
        const char* context;
    };
    // The context names the signer, not the reader: a client reading a CertificateVerify checks
    // the server's string, and the other way round. This stops a signature made in one role from
    // being accepted in the other.
    const Case cases[] = {
        {TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY, "TLS 1.3, server CertificateVerify"},
        {TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY, "TLS 1.3, client CertificateVerify"},
    };
    for (const Case& k : cases) {
        Conn c(tls13_method());
        c.s->statem.step = k.step;
        // Every byte of the hash is different, so a shifted or truncated copy would be noticed.
        for (size_t i = 0; i < 48; i++) c.s->cert_verify_hash[i] = static_cast<unsigned char>(i);
        c.s->cert_verify_hash_len = 48;
        // Room for 64 spaces, 33 characters of context, one zero byte and a hash of up to 64
        // bytes: 64 + 33 + 1 + 64 = 162.
        unsigned char work[162];
        const void* data = nullptr;
        size_t len = 0;
        ASSERT_EQ(get_cert_verify_tbs_data(c.s, work, &data, &len), 1);
        ASSERT_EQ(len, 98u + 48u);
        const auto* p = static_cast<const unsigned char*>(data);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 64), std::string(64, ' '));
        // The context has 33 characters; taking 34 includes the literal's terminating zero, which
        // matches the separator byte at offset 64 + 33 = 97.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p) + 64, 34), std::string(k.context, 34));
        EXPECT_EQ(p[97], 0);
        EXPECT_EQ(std::memcmp(p + 98, c.s->cert_verify_hash, 48), 0);
    }
}

TEST_F(Messages, EarlierCertificateVerifySignsTheBufferedTranscript) {
    Conn c;
    unsigned char work[162];
    const void* data = nullptr;
    size_t len = 0;
    EXPECT_EQ(get_cert_verify_tbs_data(c.s, work, &data, &len), 0);  // nothing buffered
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_INTERNAL_ERROR)));
    Conn d;
    // Starting the transcript gives ssl3_finish_mac somewhere to collect messages; the first
    // connection skipped this step and so had nothing to sign.
    ASSERT_EQ(ssl3_init_finished_mac(d.s), 1);
    ASSERT_EQ(ssl3_finish_mac(d.s, reinterpret_cast<const unsigned char*>("abc"), 3), 1);
    ASSERT_EQ(get_cert_verify_tbs_data(d.s, work, &data, &len), 1);
    // Below TLS 1.3 the result is the raw handshake bytes, not a hash of them and without a
    // context string.
    EXPECT_EQ(std::string(static_cast<const char*>(data), len), "abc");
}

TEST_F(Messages, EmptyCertificateListIsThreeZeroBytes) {
    Conn c;
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    ASSERT_EQ(WPACKET_init_grow(&pkt, buf), 1);
    // With no certificate slot only the three-byte list length is written, with the value 0, and
    // the call still succeeds.
    ASSERT_EQ(ssl3_output_cert_chain(c.s, &pkt, nullptr), 1);
    size_t n = 0;
    ASSERT_EQ(WPACKET_complete(&pkt), 1);
    ASSERT_EQ(WPACKET_bytes_written(&pkt, &n), 1);
    EXPECT_EQ(std::string(buf->data, n), std::string(3, '\0'));
    BUF_MEM_destroy(buf);
}

// A file that cannot be opened gives an empty string, not an error, so callers have to check for
// that.
std::string pkits_der(const char* name) {
    std::ifstream in(tamzel_test::vectors_dir() + "/pkits/certs/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Three-byte big-endian length as used in certificate lists; 300 becomes 00 01 2c.
std::string u24(size_t n) {
    return std::string{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

TEST_F(Messages, CertificateListsOfBothForms) {
    const std::string ee = pkits_der("GoodCACert.crt"), ca = pkits_der("TrustAnchorRootCertificate.crt");
    ASSERT_FALSE(ee.empty());
    ASSERT_FALSE(ca.empty());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ee.data());
    X509* x = X509_from_der(nullptr, &p, static_cast<long>(ee.size()));
    // Parsing moves p past what it has read, so it is set again for each certificate.
    p = reinterpret_cast<const unsigned char*>(ca.data());
    X509* y = X509_from_der(nullptr, &p, static_cast<long>(ca.size()));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    VARNEL_PTR_STACK* extra = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(extra, y);
    for (const SSL_PROTOCOL_TABLE* m : {tls12_method(), tls13_method()}) {
        Conn c(m);
        BUF_MEM* buf = BUF_MEM_new();
        WPACKET pkt;
        ASSERT_EQ(WPACKET_init_grow(&pkt, buf), 1);
        // A slot with the certificate and its chain (the slot borrows both).
        SSL_CERT_SLOT slot{};
        slot.x509 = x;
        slot.chain = extra;
        ASSERT_EQ(ssl3_output_cert_chain(c.s, &pkt, &slot), 1);
        size_t n = 0;
        ASSERT_EQ(WPACKET_complete(&pkt), 1);
        ASSERT_EQ(WPACKET_bytes_written(&pkt, &n), 1);
        // TLS 1.3 entries carry an (empty) extension block each.
        const std::string tail = m == tls13_method() ? std::string(2, '\0') : "";
        // Every entry is its length, the DER and the version's tail. The outer length covers all
        // of that but not its own three bytes, so two TLS 1.3 entries add 2 * (3 + 2) = 10 bytes
        // to the two certificates.
        const std::string entries = u24(ee.size()) + ee + tail + u24(ca.size()) + ca + tail;
        EXPECT_EQ(std::string(buf->data, n), u24(entries.size()) + entries);
        BUF_MEM_destroy(buf);
    }
    // Frees only the stack; y is still owned by this test and is released on its own below.
    VARNEL_sk_release(extra);
    X509_release(x);
    X509_release(y);
}

// Builds a name with a single common name. The caller owns it, directly or through a stack given
// to release_names.
X509_NAME* name_with_cn(const char* cn) {
    X509_NAME* n = X509_NAME_create();
    X509_NAME_append_by_txt(n, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return n;
}

std::string der_of(const X509_NAME* n) {
    // Starting from a null pointer makes the encoder allocate the output, which is copied into the
    // string and then freed here.
    unsigned char* p = nullptr;
    const int len = X509_NAME_to_der(n, &p);
    std::string s(reinterpret_cast<char*>(p), static_cast<size_t>(len));
    VARL_free(p);
    return s;
}

std::string u16(size_t n) { return std::string{static_cast<char>(n >> 8), static_cast<char>(n)}; }

// The CA-name list as construct_ca_names writes it ("" on failure).
std::string ca_list(SSL* s, VARNEL_PTR_STACK* names) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    std::string out;
    size_t n = 0;
    // The steps stop at the first failure, before anything is assigned, so a failure always reads
    // as "". A list that was written has at least its two length bytes and cannot be confused with
    // that.
    if (WPACKET_init_grow(&pkt, buf) && construct_ca_names(s, names, &pkt) && WPACKET_complete(&pkt) &&
        WPACKET_bytes_written(&pkt, &n))
        out.assign(buf->data, n);
    BUF_MEM_destroy(buf);
    return out;
}

void release_names(VARNEL_PTR_STACK* names) {
    // Unlike VARNEL_sk_release, this frees the names along with the stack, so the callers must not
    // release them separately.
    VARNEL_sk_release_all(names, [](void* x) { X509_NAME_release(static_cast<X509_NAME*>(x)); });
}

TEST_F(Messages, CaNamesRoundTrip) {
    Conn c;
    VARNEL_PTR_STACK* names = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(names, name_with_cn("First CA"));
    VARNEL_sk_append(names, name_with_cn("Second CA"));
    const std::string a = der_of(static_cast<X509_NAME*>(VARNEL_sk_value(names, 0)));
    const std::string b = der_of(static_cast<X509_NAME*>(VARNEL_sk_value(names, 1)));
    const std::string wire = ca_list(c.s, names);
    // The 4 stands for the two entry length fields. "First CA" encodes to 21 bytes and "Second CA"
    // to 22, so the list length is 21 + 22 + 4 = 47 (00 2f).
    EXPECT_EQ(wire, u16(a.size() + b.size() + 4) + u16(a.size()) + a + u16(b.size()) + b);

    Conn d;
    TLS_READ_CURSOR cur;
    rpacket_init(&cur, reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
    ASSERT_EQ(parse_ca_names(d.s, &cur), 1);
    ASSERT_EQ(VARNEL_sk_count(d.s->s3.peer_ca_names), 2);
    // Comparing the second entry shows that the parser moves on correctly after the first and
    // keeps the order.
    EXPECT_EQ(X509_NAME_compare(static_cast<X509_NAME*>(VARNEL_sk_value(d.s->s3.peer_ca_names, 1)),
                                static_cast<X509_NAME*>(VARNEL_sk_value(names, 1))),
              0);
    release_names(names);
}

TEST_F(Messages, CaNamesSwitchedOffWriteAnEmptyList) {
    Conn c;
    c.s->options |= SSL_OP_DISABLE_TLSEXT_CA_NAMES;
    VARNEL_PTR_STACK* names = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(names, name_with_cn("CA"));
    // The length field stays even though a name was supplied, so the message keeps its form and a
    // parser still finds a list.
    EXPECT_EQ(ca_list(c.s, names), std::string(2, '\0'));
    release_names(names);
}

TEST_F(Messages, MalformedCaNames) {
    X509_NAME* ca = name_with_cn("CA");
    const std::string a = der_of(ca);
    X509_NAME_release(ca);
    struct Case {
        const char* name;
        std::string wire;
        int reason;
    };
    // The name "CA" encodes to 15 bytes. Case one claims a list of 18 when 17 bytes follow. Case
    // two has a list of 16, whose entry claims 16 with only 14 left after its length field. In
    // case three the lengths agree (5 = 2 + 3) but "abc" is not DER. In case four the entry is 16
    // bytes and the name inside it ends after 15, leaving the "x".
    const Case cases[] = {
        {"list longer than the data", u16(a.size() + 3) + u16(a.size()) + a, SSL_R_LENGTH_MISMATCH},
        {"entry longer than the list", u16(a.size() + 1) + u16(a.size() + 1) + a, SSL_R_LENGTH_MISMATCH},
        {"not a name", u16(5) + u16(3) + "abc", static_cast<int>(ERR_REASON_ID(ERR_R_ASN1_LIB))},
        {"name shorter than its entry", u16(a.size() + 3) + u16(a.size() + 1) + a + "x", SSL_R_CA_DN_LENGTH_MISMATCH},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        TLS_READ_CURSOR cur;
        rpacket_init(&cur, reinterpret_cast<const unsigned char*>(k.wire.data()), k.wire.size());
        EXPECT_EQ(parse_ca_names(c.s, &cur), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
        EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, 50));
        // A failed parse stores nothing on the connection, not even a partial list.
        EXPECT_EQ(c.s->s3.peer_ca_names, nullptr);
        ERR_empty_queue();
    }
}

TEST_F(Messages, KeyExchangeSignedData) {
    Conn c;
    std::memset(c.s->s3.client_random, 'c', 32);
    std::memset(c.s->s3.server_random, 's', 32);
    unsigned char* tbs = nullptr;
    // Returns the total length, 32 + 32 + 6 = 70, and allocates the buffer, which the caller
    // frees. Including both randoms binds the signed parameters to this one handshake.
    ASSERT_EQ(construct_key_exchange_tbs(c.s, &tbs, "params", 6), 70);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tbs), 70), std::string(32, 'c') + std::string(32, 's') + "params");
    VARL_free(tbs);
}

TEST_F(Messages, PartialWritesResumeFromTheOffset) {
    Conn c(tls12_method(), 7);
    c.s->statem.in_init = 0;
    ASSERT_EQ(ssl3_init_finished_mac(c.s), 1);
    c.s->init_buf = BUF_MEM_new();
    WPACKET pkt;
    ASSERT_EQ(WPACKET_init_grow(&pkt, c.s->init_buf), 1);
    ASSERT_EQ(ssl3_open_handshake_message(c.s, &pkt, SSL3_MT_FINISHED), 1);
    ASSERT_EQ(WPACKET_append_bytes(&pkt, "0123456789", 10), 1);
    ASSERT_EQ(tls_seal_handshake_message(c.s, &pkt, SSL3_MT_FINISHED), 1);
    ASSERT_EQ(WPACKET_complete(&pkt), 1);
    // The four-byte handshake header plus the ten body bytes.
    EXPECT_EQ(c.s->init_num, 14u);
    std::string wire;
    int r;
    int rounds = 0;
    // Both 0 and -1 mean the message is not fully sent yet and the same call has to be repeated.
    // The output is collected after every round, and the limit of 20 turns a send that makes no
    // progress into a failure instead of an endless loop.
    while ((r = ssl3_send_handshake_bytes(c.s, SSL3_RT_HANDSHAKE)) == 0 || r == -1) {
        wire += c.drain();
        ASSERT_LT(++rounds, 20);
    }
    wire += c.drain();
    EXPECT_EQ(r, 1);
    // The transcript holds the message once, whatever the number of writes.
    EXPECT_EQ(c.transcript(), handshake(SSL3_MT_FINISHED, "0123456789"));
    // Skips the five-byte record header. The message must then appear in one piece, with no byte
    // lost or repeated where a write was resumed.
    EXPECT_EQ(wire.substr(5), handshake(SSL3_MT_FINISHED, "0123456789"));
}

TEST_F(Messages, TranscriptRestartAfterARetryRequest) {
    Conn c(tls13_method());
    ASSERT_EQ(ssl3_init_finished_mac(c.s), 1);
    // These 11 bytes must be gone from the transcript after the restart, with only the supplied
    // hash standing in for the first hello.
    ASSERT_EQ(ssl3_finish_mac(c.s, reinterpret_cast<const unsigned char*>("first hello"), 11), 1);
    // The retry request being read sits at the start of the message buffer.
    const std::string hrr = handshake(SSL3_MT_SERVER_HELLO, "retry");
    c.s->init_buf = BUF_MEM_new();
    ASSERT_EQ(BUF_MEM_grow(c.s->init_buf, hrr.size()), hrr.size());
    std::memcpy(c.s->init_buf->data, hrr.data(), hrr.size());
    // message_size counts the body without the four-byte header, yet the header must still reach
    // the transcript, as the expected value below shows.
    c.s->s3.message_size = hrr.size() - 4;
    const std::string hash(32, 'h');
    const std::string first = handshake(SSL3_MT_CLIENT_HELLO, "one");
    ASSERT_EQ(tls13_restart_transcript_with_hash(c.s, reinterpret_cast<const unsigned char*>(hash.data()), 32,
                                                 reinterpret_cast<const unsigned char*>(first.data()), first.size()),
              1);
    // message_hash (RFC 8446 4.4.1), then the given messages and the current one.
    EXPECT_EQ(c.transcript(), std::string("\xfe\x00\x00\x20", 4) + hash + first + hrr);
}

TEST_F(Messages, VerificationErrorsToAlerts) {
    // Each pair is a verification error and the alert expected for it. Several errors can share
    // one alert, as 10 and 12 both give 45, so the mapping cannot be reversed.
    const int cases[][2] = {{50, 40}, {4, 42},  {94, 42}, {26, 43}, {23, 44}, {10, 45}, {12, 45}, {2, 48},
                            {79, 48}, {7, 51},  {8, 51},  {1, 80},  {17, 80}, {70, 80}, {0, 46},  {24, 46}};
    for (const auto& k : cases) EXPECT_EQ(ssl_verify_error_to_alert(k[0]), k[1]) << k[0];
}

}  // namespace
