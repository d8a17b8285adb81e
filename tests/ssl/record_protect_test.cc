// Record protection: the TLS 1.3 records of RFC 8448 section 3 opened and
// sealed with the traffic keys and IVs it prints, round trips through the
// reader and the writer, and the failures that must all look alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "support/hex.h"
#include "support/rfc8448_trace.h"
#include "support/tls_objects.h"
#include "support/vectors.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

namespace {

using tamzel_test::Bytes;

// The value labelled `label` after the `occurrence`-th line holding
// `marker` in the trace.
Bytes traced(const std::string& marker, int occurrence, const std::string& label) {
    return tamzel_test::rfc8448_value(0, marker, occurrence, label);
}

constexpr const char* kServerHs = "{server}  derive write traffic keys for handshake data:";
constexpr const char* kClientHs = "{server}  derive read traffic keys for handshake data:";
constexpr const char* kServerAp = "{server}  derive write traffic keys for application data:";
constexpr const char* kClientAp = "{client}  derive write traffic keys for application data:";

// The protected records of the trace, with the keys and sequence numbers
// that protect them.
struct TracedRecord {
    const char* marker;
    int occurrence;
    const char* keys;
    uint64_t seq;
    int inner_type;
};
constexpr TracedRecord kRecords[] = {
    {"{server}  send handshake record:", 1, kServerHs, 0, 22},
    {"{client}  send handshake record:", 1, kClientHs, 0, 22},
    {"{server}  send handshake record:", 2, kServerAp, 0, 22},
    {"{client}  send application_data record:", 0, kClientAp, 0, 23},
    {"{server}  send application_data record:", 0, kServerAp, 1, 23},
    {"{client}  send alert record:", 0, kClientAp, 1, 21},
    {"{server}  send alert record:", 0, kServerAp, 2, 21},
};

SSL_CIPHER suite_of(uint32_t enc) {
    SSL_CIPHER c{};
    c.enc_mask = enc;
    return c;
}
const SSL_CIPHER kAes128Gcm = suite_of(SSL_ENC_AESGCM128);
const SSL_CIPHER kAes256Gcm = suite_of(SSL_ENC_AESGCM256);
const SSL_CIPHER kChaCha = suite_of(SSL_ENC_CHACHA20);
const SSL_CIPHER kAes128Ccm = suite_of(SSL_ENC_AESCCM128);
const SSL_CIPHER kAes128Ccm8 = suite_of(SSL_ENC_AESCCM8_128);

// A connection over a BIO pair with AEAD keys installed. TLS 1.3 keeps the
// static IV in the connection; TLS 1.2 puts the fixed IV in the cipher's
// record mode: 4 bytes for GCM, whose 8-byte explicit nonce goes with each
// record (RFC 5288), or 12 for ChaCha20-Poly1305, XORed with the sequence
// number (RFC 7905).
struct Conn : tamzel_test::TlsObjects {
    explicit Conn(const SSL_CIPHER* suite = &kAes128Gcm, const char* cipher = "AES-128-GCM", bool tls13 = true)
        : TlsObjects(tls13 ? tls13_method() : tls12_method()), name(cipher) {
        BIO_new_pair(&near, 1 << 17, &far, 1 << 17);
        s->rbio = near;
        s->wbio = near;
        s->statem.in_init = 0;
        s->version = tls13 ? TLS1_3_VERSION : TLS1_2_VERSION;
        if (tls13) {
            s->s3.new_cipher = suite;
        } else {
            s->session = &session;
        }
        ERR_empty_queue();
    }
    ~Conn() {
        s->rbio = nullptr;
        s->wbio = nullptr;
        s->s3.new_cipher = nullptr;
        s->session = nullptr;
        BIO_release(near);
        BIO_release(far);
    }
    bool gcm() const { return std::strncmp(name, "AES", 3) == 0; }
    void install(bool sending, const Bytes& key, const Bytes& iv, uint64_t seq) {
        EVP_CIPHER* cipher = EVP_CIPHER_obtain(nullptr, name, nullptr);
        ASSERT_NE(cipher, nullptr);
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
        ASSERT_EQ(EVP_CipherInitEngine(c, cipher, nullptr, nullptr, nullptr, sending ? 1 : 0), 1);
        EVP_CIPHER_release(cipher);
        if (std::strstr(name, "CCM") != nullptr) {
            // The nonce is 12 bytes (RFC 8446 5.3); the tag 8 or 16 (RFC 8446 B.4).
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 9, 12, nullptr), 1);
            const int tag = s->s3.new_cipher->enc_mask == SSL_ENC_AESCCM8_128 ? 8 : 16;
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 17, tag, nullptr), 1);
        }
        ASSERT_EQ(EVP_CipherInitEngine(c, nullptr, nullptr, key.data(), nullptr, -1), 1);
        unsigned char* seqp = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
        for (int i = 0; i < 8; i++) seqp[i] = static_cast<unsigned char>(seq >> (56 - 8 * i));
        if (s->version == TLS1_3_VERSION) {
            ASSERT_EQ(iv.size(), 12u);
            std::memcpy(sending ? s->write_iv : s->read_iv, iv.data(), 12);
        } else {
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 18, static_cast<int>(iv.size()), const_cast<uint8_t*>(iv.data())), 1);
        }
        EVP_CIPHER_CTX** slot = sending ? &s->enc_write_ctx : &s->enc_read_ctx;
        EVP_CIPHER_CTX_dispose(*slot);
        *slot = c;
    }
    void feed(const Bytes& b) {
        ASSERT_EQ(BIO_write_bytes(far, b.data(), static_cast<int>(b.size())), static_cast<int>(b.size()));
    }
    Bytes drain() {
        Bytes out(1 << 17);
        const int n = BIO_read_bytes(far, out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    uint32_t reason() const { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
    const char* name;
    SSL_SESSION session{};
    BIO* near = nullptr;
    BIO* far = nullptr;
};

// Each record of the trace opens through the reader to its payload and
// inner type, and the writer seals the payload to the same bytes.
TEST(RecordProtectTls13, Rfc8448RecordsOpenAndSeal) {
    for (const TracedRecord& t : kRecords) {
        SCOPED_TRACE(testing::Message() << t.marker << " #" << t.occurrence);
        const Bytes wire = traced(t.marker, t.occurrence, "complete record");
        const Bytes payload = traced(t.marker, t.occurrence, "payload");
        const Bytes key = traced(t.keys, 0, "key expanded"), iv = traced(t.keys, 0, "iv expanded");
        Conn r, w;
        r.install(false, key, iv, t.seq);
        r.feed(wire);
        ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
        const TLS_RECORD& rec = r.s->rlayer.rrec[0];
        EXPECT_EQ(rec.type, t.inner_type);
        EXPECT_EQ(tamzel_test::to_hex(Bytes(rec.data, rec.data + rec.length)), tamzel_test::to_hex(payload));
        EXPECT_EQ(r.s->rlayer.read_sequence[7], static_cast<unsigned char>(t.seq + 1));

        w.install(true, key, iv, t.seq);
        size_t written = 0;
        ASSERT_EQ(ssl3_write_bytes(w.s, t.inner_type, payload.data(), payload.size(), &written), 1) << w.reason();
        EXPECT_EQ(tamzel_test::to_hex(w.drain()), tamzel_test::to_hex(wire));
    }
}

// Every way a protected record can be wrong ends in the one reader error.
TEST(RecordProtectTls13, EveryOpeningFailureIsBadRecordMac) {
    const TracedRecord& t = kRecords[3];
    const Bytes wire = traced(t.marker, t.occurrence, "complete record");
    const Bytes key = traced(t.keys, 0, "key expanded"), iv = traced(t.keys, 0, "iv expanded");
    auto with_body = [&](const Bytes& body) {
        Bytes r(wire.begin(), wire.begin() + 5);
        r[3] = static_cast<unsigned char>(body.size() >> 8);
        r[4] = static_cast<unsigned char>(body.size());
        r.insert(r.end(), body.begin(), body.end());
        return r;
    };
    const Bytes body(wire.begin() + 5, wire.end());
    struct Case {
        const char* what;
        Bytes record;
        uint64_t seq;
    };
    Bytes tag_flipped = wire, text_flipped = wire, iv_flipped = wire;
    tag_flipped.back() ^= 0x01;
    text_flipped[5] ^= 0x80;
    const Case cases[] = {
        {"tag", tag_flipped, t.seq},
        {"ciphertext", text_flipped, t.seq},
        {"sequence number", wire, t.seq + 1},
        {"ciphertext dropped", with_body(Bytes(body.end() - 16, body.end())), t.seq},
        {"empty body", with_body({}), t.seq},
        {"cut to tag + 1", with_body(Bytes(body.end() - 17, body.end())), t.seq},
        {"last byte cut", with_body(Bytes(body.begin(), body.end() - 1)), t.seq},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Conn c;
        c.install(false, key, iv, k.seq);
        c.feed(k.record);
        EXPECT_EQ(ssl3_get_record(c.s), -1);
        EXPECT_EQ(c.reason(), static_cast<uint32_t>(SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC));
    }
    // A record that fails its tag leaves no decrypted bytes behind.
    Conn c;
    c.install(false, key, iv, t.seq);
    c.feed(cases[0].record);
    ASSERT_EQ(ssl3_get_record(c.s), -1);
    const TLS_RECORD& r = c.s->rlayer.rrec[0];
    EXPECT_EQ(tamzel_test::to_hex(Bytes(r.data, r.data + wire.size() - 5 - 16)),
              tamzel_test::to_hex(Bytes(wire.size() - 5 - 16, 0)));
}

// Writer to reader for each AEAD, with lengths around the edges and record
// padding that the reader must strip back to the inner type.
TEST(RecordProtectTls13, RoundTripsForEachAead) {
    struct Aead {
        const SSL_CIPHER* suite;
        const char* name;
        size_t key;
    } aeads[] = {{&kAes128Gcm, "AES-128-GCM", 16},  {&kAes256Gcm, "AES-256-GCM", 32},
                 {&kChaCha, "ChaCha20-Poly1305", 32}, {&kAes128Ccm, "AES-128-CCM", 16},
                 {&kAes128Ccm8, "AES-128-CCM", 16}};
    for (const Aead& a : aeads) {
        for (size_t pad : {0, 64}) {
            for (size_t len : {1, 15, 16, 17, 1000, 16384}) {
                SCOPED_TRACE(testing::Message() << a.name << " pad " << pad << " len " << len);
                Conn w(a.suite, a.name), r(a.suite, a.name);
                Bytes key(a.key), iv(12);
                for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<unsigned char>(i * 7 + 1);
                for (size_t i = 0; i < iv.size(); i++) iv[i] = static_cast<unsigned char>(0xa0 + i);
                w.install(true, key, iv, 5);
                r.install(false, key, iv, 5);
                w.s->block_padding = pad;
                Bytes data(len);
                for (size_t i = 0; i < len; i++) data[i] = static_cast<unsigned char>(i * 13);
                size_t written = 0;
                ASSERT_EQ(ssl3_write_bytes(w.s, 22, data.data(), len, &written), 1);
                const Bytes wire = w.drain();
                const size_t tag = a.suite == &kAes128Ccm8 ? 8 : 16;
                ASSERT_GE(wire.size(), 5 + len + 1 + tag);
                if (pad != 0 && len < 16384) {  // a full record has no room to pad
                    EXPECT_EQ((wire.size() - 5 - tag) % pad, 0u);
                }
                r.feed(wire);
                ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
                const TLS_RECORD& rec = r.s->rlayer.rrec[0];
                EXPECT_EQ(rec.type, 22);
                EXPECT_EQ(tamzel_test::to_hex(Bytes(rec.data, rec.data + rec.length)), tamzel_test::to_hex(data));
            }
        }
    }
}

// Bytes the write callback saw leaving a BIO.
size_t g_seen_written = 0;
long count_writes(BIO*, int oper, const char*, size_t, int, long, int ret, size_t* processed) {
    if (oper == (BIO_CB_WRITE | BIO_CB_RETURN) && ret > 0 && processed != nullptr) g_seen_written += *processed;
    return ret;
}

// The writer seals TLS 1.3 records from the caller's bytes, straight into a
// BIO pair's free space when a record fits there in one piece and through
// the write buffer otherwise. Every way a write can go gives the records of
// a write into a roomy pair, byte for byte.
TEST(RecordProtectTls13, SealingRouteDoesNotChangeTheRecords) {
    struct Aead {
        const SSL_CIPHER* suite;
        const char* name;
    } aeads[] = {{&kAes128Gcm, "AES-128-GCM"}, {&kChaCha, "ChaCha20-Poly1305"}, {&kAes128Ccm, "AES-128-CCM"}};
    enum Route { kSmallRing, kMovingBuffer, kWrappedRing, kCallback, kClosedThenOpen };
    const Bytes key(16, 0x5c), iv(12, 0x3a);
    Bytes key32(32, 0x5c);
    for (const Aead& a : aeads) {
        for (size_t pad : {0, 100}) {
            const Bytes& k = a.suite == &kChaCha ? key32 : key;
            // Two records: one at the fragment limit, then the rest.
            Bytes data(17000);
            for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i * 31 + 7);
            Bytes expect;
            {
                Conn w(a.suite, a.name);
                w.install(true, k, iv, 9);
                w.s->block_padding = pad;
                size_t written = 0;
                ASSERT_EQ(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 1);
                EXPECT_EQ(written, data.size());
                for (Bytes part; !(part = w.drain()).empty();) expect.insert(expect.end(), part.begin(), part.end());
                // The records open to the data.
                Conn r(a.suite, a.name);
                r.install(false, k, iv, 9);
                r.feed(expect);
                Bytes got;
                while (got.size() < data.size()) {
                    ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
                    const TLS_RECORD& rec = r.s->rlayer.rrec[0];
                    ASSERT_EQ(rec.type, 23);
                    ASSERT_LE(rec.length, 16384u);
                    got.insert(got.end(), rec.data, rec.data + rec.length);
                }
                EXPECT_EQ(got, data);
            }
            for (Route route : {kSmallRing, kMovingBuffer, kWrappedRing, kCallback, kClosedThenOpen}) {
                SCOPED_TRACE(testing::Message() << a.name << " pad " << pad << " route " << route);
                Conn w(a.suite, a.name);
                w.install(true, k, iv, 9);
                w.s->block_padding = pad;
                // A small ring takes a record in many pieces over repeated
                // calls.
                const size_t room = route == kSmallRing || route == kMovingBuffer ? 61 : 40000;
                BIO_release(w.near);
                BIO_release(w.far);
                ASSERT_EQ(BIO_new_pair(&w.near, room, &w.far, room), 1);
                w.s->wbio = w.near;
                w.s->rbio = w.near;
                if (route == kMovingBuffer) w.s->mode |= SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER_BIT;
                if (route == kCallback) {
                    g_seen_written = 0;
                    BIO_put_extended_callback(w.near, &count_writes);
                }
                if (route == kWrappedRing) {
                    // 66 bytes wait at 30000: the first record does not fit
                    // before the end of the ring.
                    const Bytes filler(30066, 0xee);
                    ASSERT_EQ(BIO_write_bytes(w.near, filler.data(), 30066), 30066);
                    Bytes sink(30000);
                    ASSERT_EQ(BIO_read_bytes(w.far, sink.data(), 30000), 30000);
                }
                if (route == kClosedThenOpen) {
                    ASSERT_EQ(BIO_ctrl(w.near, BIO_CTRL_SHUTDOWN_WR, 0, nullptr), 1);
                }
                // The write buffer starts clean, whatever memory it reuses.
                ASSERT_EQ(ssl3_setup_write_buffer(w.s, 1, 0), 1);
                std::memset(w.s->rlayer.wbuf[0].buf, 0, w.s->rlayer.wbuf[0].len);
                Bytes wire;
                size_t written = 0;
                int ret;
                int calls = 0;
                while (true) {
                    Bytes copy = data;  // a moved buffer where the mode allows it
                    ret = ssl3_write_bytes(w.s, 23, route == kMovingBuffer ? copy.data() : data.data(), data.size(),
                                           &written);
                    if (ret > 0) break;
                    if (route == kClosedThenOpen && calls++ == 0) {
                        // The closed half refused the first record; once
                        // it is open again the retry sends it as encoded.
                        ASSERT_EQ(ret, -1);
                        ASSERT_EQ(w.s->rwstate, RW_WRITING);
                        ERR_empty_queue();
                        BIO_release(w.near);
                        BIO_release(w.far);
                        ASSERT_EQ(BIO_new_pair(&w.near, room, &w.far, room), 1);
                        w.s->wbio = w.near;
                        w.s->statem.flow = FLOW_UNINITIALISED;
                        w.s->statem.in_init = 0;
                        continue;
                    }
                    ASSERT_EQ(w.s->rwstate, RW_WRITING);
                    for (Bytes part; !(part = w.drain()).empty();) wire.insert(wire.end(), part.begin(), part.end());
                    ASSERT_LT(++calls, 50000);
                }
                for (Bytes part; !(part = w.drain()).empty();) wire.insert(wire.end(), part.begin(), part.end());
                EXPECT_EQ(written, data.size());
                if (route == kWrappedRing) {
                    ASSERT_GE(wire.size(), 66u);
                    wire.erase(wire.begin(), wire.begin() + 66);
                }
                EXPECT_EQ(wire, expect);
                if (route == kCallback) {
                    EXPECT_EQ(g_seen_written, expect.size());
                }
                // The plaintext never sat in the write buffer.
                const TLS_RECORD_BUFFER& b = w.s->rlayer.wbuf[0];
                if (b.buf != nullptr && a.suite != &kAes128Ccm) {
                    EXPECT_EQ(std::search(b.buf, b.buf + b.len, data.begin() + 100, data.begin() + 132), b.buf + b.len);
                }
            }
        }
    }
}

// SSL_MODE_PARTIAL_WRITE: the first record's bytes are reported at once,
// and the next call goes on with the sequence number after it.
TEST(RecordProtectTls13, PartialWriteSealsOneRecordAtATime) {
    const Bytes key(16, 0x21), iv(12, 0x43);
    Bytes data(20000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i);
    Conn w, r;
    w.install(true, key, iv, 0);
    r.install(false, key, iv, 0);
    w.s->mode |= SSL_MODE_PARTIAL_WRITE_BIT;
    size_t written = 0;
    ASSERT_EQ(ssl3_write_bytes(w.s, 23, data.data(), data.size(), &written), 1);
    ASSERT_EQ(written, 16384u);
    Bytes wire = w.drain();
    EXPECT_EQ(wire.size(), 5u + 16384 + 1 + 16);
    ASSERT_EQ(ssl3_write_bytes(w.s, 23, data.data() + written, data.size() - written, &written), 1);
    EXPECT_EQ(written, data.size() - 16384);
    const Bytes second = w.drain();
    wire.insert(wire.end(), second.begin(), second.end());
    r.feed(wire);
    Bytes got;
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
        const TLS_RECORD& rec = r.s->rlayer.rrec[0];
        got.insert(got.end(), rec.data, rec.data + rec.length);
    }
    EXPECT_EQ(got, data);
}

// The last sequence number of a direction is never used: the record that
// would wrap it fails, sealing and opening.
TEST(RecordProtectTls13, SequenceNumberDoesNotWrap) {
    const Bytes key(16, 0x11), iv(12, 0x22);
    Conn w, r;
    w.install(true, key, iv, ~uint64_t{0} - 1);
    r.install(false, key, iv, ~uint64_t{0} - 1);
    auto record = [](unsigned char* buf, size_t len) {
        TLS_RECORD rec{};
        rec.type = 23;
        rec.rec_version = TLS1_2_VERSION;
        rec.data = rec.input = buf;
        rec.length = len;
        return rec;
    };
    unsigned char buf[64] = {1, 2, 3, 22};
    TLS_RECORD out = record(buf, 4);
    ASSERT_EQ(tls13_enc(w.s, &out, 1, 1, nullptr, 0), 1);
    ASSERT_EQ(out.length, 20u);
    unsigned char sealed[64], resent[64];
    std::memcpy(sealed, buf, sizeof sealed);
    std::memcpy(resent, buf, sizeof resent);
    TLS_RECORD next = record(buf, 4);
    EXPECT_EQ(tls13_enc(w.s, &next, 1, 1, nullptr, 0), 0);

    TLS_RECORD in = record(sealed, 20);
    ASSERT_EQ(tls13_enc(r.s, &in, 1, 0, nullptr, 0), 1);
    EXPECT_EQ(in.length, 4u);
    // The same bytes would open under 2^64 - 2; under 2^64 - 1 nothing opens.
    TLS_RECORD again = record(resent, 20);
    EXPECT_EQ(tls13_enc(r.s, &again, 1, 0, nullptr, 0), 0);
}

// Ciphertext and 16-byte tag of `pt` under the plain AEAD interface.
Bytes aead_seal(const char* name, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& pt) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_alloc();
    Bytes ct(pt.size() + 16), tag(16);
    int len = 0, fin = 0;
    EXPECT_EQ(EVP_EncryptInitEngine(cc, c, nullptr, key.data(), nonce.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(cc, nullptr, &len, aad.data(), static_cast<int>(aad.size())), 1);
    EXPECT_EQ(EVP_EncryptUpdate(cc, ct.data(), &len, pt.data(), static_cast<int>(pt.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(cc, ct.data() + len, &fin), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cc, 16, 16, tag.data()), 1);
    EVP_CIPHER_CTX_dispose(cc);
    EVP_CIPHER_release(c);
    ct.resize(static_cast<size_t>(len + fin));
    ct.insert(ct.end(), tag.begin(), tag.end());
    return ct;
}

// One TLS 1.3 record (RFC 8446 5.2, 5.3): the nonce is the IV XOR the
// sequence number, the additional data the record header; `inner` is
// content, inner type and padding.
Bytes seal13(const Bytes& key, const Bytes& iv, uint64_t seq, const Bytes& inner) {
    Bytes nonce = iv;
    for (int i = 0; i < 8; i++) nonce[4 + i] ^= static_cast<uint8_t>(seq >> (56 - 8 * i));
    const size_t body = inner.size() + 16;
    Bytes rec = {23, 3, 3, static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body)};
    const Bytes sealed = aead_seal("AES-128-GCM", key, nonce, rec, inner);
    rec.insert(rec.end(), sealed.begin(), sealed.end());
    return rec;
}

// A record whole in a bare BIO pair is opened from the pair's ring; any
// other arrival goes through the read buffer. Both give the same records,
// the same errors, and take the same bytes off the BIO.
TEST(RecordProtectTls13, OpeningFromThePairMatchesReadingThroughTheBuffer) {
    const Bytes key(16, 0x6b), iv(12, 0x2d);
    struct Piece {
        int type;
        size_t len;
        size_t pad;
        bool bad_tag;
    };
    struct Stream {
        const char* what;
        std::vector<Piece> pieces;
        uint32_t reason;  // 0: every record opens
    };
    const Stream streams[] = {
        {"good",
         {{23, 1, 0, false},
          {22, 100, 0, false},
          {23, 1024, 0, false},
          {23, 0, 0, false},
          {21, 2, 0, false},
          {23, 16384, 0, false},
          {23, 16384, 239, false},  // 16,384 + 256 bytes on the wire: the limit
          {23, 5, 3000, false},
          {23, 700, 0, false}},
         0},
        {"bad tag", {{23, 100, 0, false}, {23, 1024, 0, true}, {23, 50, 0, false}},
         static_cast<uint32_t>(SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC)},
        {"one byte over the wire limit", {{23, 100, 0, false}, {23, 16384, 240, false}},
         static_cast<uint32_t>(SSL_R_ENCRYPTED_LENGTH_TOO_LONG)},
        {"too much plaintext", {{23, 30, 0, false}, {23, 16385, 0, false}},
         static_cast<uint32_t>(SSL_R_DATA_LENGTH_TOO_LONG)},
        {"no inner type", {{23, 30, 0, false}, {0, 0, 40, false}}, static_cast<uint32_t>(SSL_R_BAD_RECORD_TYPE)},
    };
    enum Mode { kWhole, kChunks4999, kChunks700, kReadAhead, kCallback, kWrappedRing };
    constexpr size_t kRing = 1 << 17, kFiller = kRing - 3000;
    for (const Stream& st : streams) {
        Bytes wire;
        std::vector<std::pair<int, Bytes>> expect;
        uint64_t seq = 0;
        bool failed = false;
        for (const Piece& p : st.pieces) {
            Bytes data(p.len);
            for (size_t i = 0; i < p.len; i++) data[i] = static_cast<uint8_t>(i * 7 + seq);
            Bytes inner = data;
            if (p.type != 0) inner.push_back(static_cast<uint8_t>(p.type));
            inner.resize(inner.size() + p.pad, 0);
            Bytes rec = seal13(key, iv, seq++, inner);
            if (p.bad_tag) rec.back() ^= 0x40;
            wire.insert(wire.end(), rec.begin(), rec.end());
            // Records open up to the first bad one.
            failed = failed || p.bad_tag || p.type == 0 || p.len > 16384 || inner.size() + 16 > 16640;
            if (!failed) expect.emplace_back(p.type, data);
        }
        size_t consumed_by_buffer = 0;
        for (Mode mode : {kCallback, kWhole, kChunks4999, kChunks700, kReadAhead, kWrappedRing}) {
            SCOPED_TRACE(testing::Message() << st.what << " mode " << mode);
            Conn c;
            c.install(false, key, iv, 0);
            ASSERT_EQ(ssl3_setup_read_buffer(c.s), 1);
            std::memset(c.s->rlayer.rbuf.buf, 0, c.s->rlayer.rbuf.len);
            if (mode == kReadAhead) c.s->rlayer.read_ahead = 1;
            if (mode == kCallback) BIO_put_extended_callback(c.near, &count_writes);
            size_t fed = 0;
            const size_t chunk = mode == kChunks4999 ? 4999 : mode == kChunks700 ? 700 : wire.size();
            if (mode == kWrappedRing) {
                // The stream starts 3000 bytes before the end of the ring, so
                // that one record wraps round it.
                Bytes filler(kFiller, 0xee);
                filler.insert(filler.end(), wire.begin(), wire.begin() + 100);
                c.feed(filler);
                ASSERT_EQ(BIO_read_bytes(c.near, filler.data(), static_cast<int>(kFiller)), static_cast<int>(kFiller));
                fed = 100;
            }
            auto feed_more = [&] {
                const size_t n = std::min(chunk, wire.size() - fed);
                c.feed(Bytes(wire.begin() + static_cast<long>(fed), wire.begin() + static_cast<long>(fed + n)));
                fed += n;
            };
            feed_more();
            std::vector<std::pair<int, Bytes>> got;
            uint32_t reason = 0;
            for (int calls = 0; got.size() < expect.size() || st.reason != 0; calls++) {
                ASSERT_LT(calls, 1000);
                const int ret = ssl3_get_record(c.s);
                if (ret == 1) {
                    const TLS_RECORD& rec = c.s->rlayer.rrec[0];
                    got.emplace_back(rec.type, Bytes(rec.data, rec.data + rec.length));
                    continue;
                }
                ASSERT_EQ(ret, -1);
                if (ERR_peek_newest_code() == 0 && c.s->rwstate == RW_READING && fed < wire.size()) {
                    feed_more();
                    continue;
                }
                reason = c.reason();
                break;
            }
            EXPECT_EQ(reason, st.reason);
            ASSERT_EQ(got.size(), expect.size());
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(got[i].first, expect[i].first) << i;
                EXPECT_EQ(tamzel_test::to_hex(got[i].second), tamzel_test::to_hex(expect[i].second)) << i;
            }
            const size_t consumed = fed - static_cast<size_t>(BIO_ctrl(c.near, BIO_CTRL_PENDING, 0, nullptr));
            EXPECT_EQ(BIO_bytes_read_total(c.near), consumed + (mode == kWrappedRing ? kFiller : 0));
            if (mode == kCallback) consumed_by_buffer = consumed;
            if (mode != kReadAhead) {
                EXPECT_EQ(consumed, consumed_by_buffer);
            }
            if (st.reason == static_cast<uint32_t>(SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC)) {
                // No unauthenticated plaintext is left in the read buffer.
                const TLS_RECORD& rec = c.s->rlayer.rrec[0];
                EXPECT_EQ(std::count(rec.data, rec.data + 1024, 0), 1024);
            }
            // Opened from the pair, no record header was copied into the
            // read buffer; read through it, the last one is there.
            if (mode == kWhole) {
                EXPECT_EQ(c.s->rlayer.packet[0], 0);
            }
            if (mode == kCallback) {
                EXPECT_EQ(c.s->rlayer.packet[0], 23);
            }
        }
    }
}

// A record whole in the pair may be opened straight into the caller's
// bytes when they hold it: application data stays there, any other content
// is moved to the read buffer, and the caller's bytes keep nothing of a
// record not handed over there (nor the inner type and padding of one that
// is), the same through ssl3_read_bytes.
TEST(RecordProtectTls13, OpeningIntoTheCallersBytesHandsOverOnlyApplicationData) {
    const Bytes key(16, 0x4e), iv(12, 0x13);
    constexpr uint8_t kUntouched = 0xaa;
    struct Case {
        const char* what;
        int type;  // 0: no inner type
        size_t len, pad, room;
        bool bad_tag;
        bool in_place;  // opened into the caller's bytes and left there
    };
    // 16,384 + 1 + 239 + 16 = 16,640 bytes on the wire.
    const Case cases[] = {
        {"largest record, room for it", 23, 16384, 239, 16640, false, true},
        {"largest record, one byte short", 23, 16384, 239, 16639, false, false},
        {"padded", 23, 5, 3000, 4000, false, true},
        {"handshake content", 22, 100, 7, 4000, false, false},
        {"close_notify", 21, 2, 0, 4000, false, false},
        {"bad tag", 23, 1024, 0, 4000, true, false},
        {"no inner type", 0, 0, 40, 4000, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes data(k.len);
        for (size_t i = 0; i < k.len; i++) data[i] = static_cast<uint8_t>(1 + (i * 7) % 127);
        if (k.type == 21) data = {1, 0};
        Bytes inner = data;
        if (k.type != 0) inner.push_back(static_cast<uint8_t>(k.type));
        inner.resize(inner.size() + k.pad, 0);
        Bytes wire = seal13(key, iv, 0, inner);
        if (k.bad_tag) wire.back() ^= 0x40;
        const bool opens = !k.bad_tag && k.type != 0;
        // The caller's bytes hold nothing of the record but what is handed
        // over in place.
        auto clean_past = [&](const Bytes& out, size_t from) {
            for (size_t i = from; i < out.size(); i++)
                if (out[i] != 0 && out[i] != kUntouched) return false;
            return true;
        };
        {
            Conn c;
            c.install(false, key, iv, 0);
            c.feed(wire);
            Bytes out(k.room, kUntouched);
            ASSERT_EQ(ssl3_get_record_into(c.s, out.data(), out.size()), opens ? 1 : -1);
            if (opens) {
                const TLS_RECORD& rec = c.s->rlayer.rrec[0];
                EXPECT_EQ(rec.type, k.type);
                EXPECT_EQ(rec.data == out.data(), k.in_place);
                EXPECT_EQ(tamzel_test::to_hex(Bytes(rec.data, rec.data + rec.length)), tamzel_test::to_hex(data));
            }
            EXPECT_TRUE(clean_past(out, k.in_place ? k.len : 0));
            if (k.in_place) {
                // The inner type and padding are wiped; nothing after them
                // is written.
                EXPECT_EQ(std::count(out.begin() + static_cast<long>(k.len),
                                     out.begin() + static_cast<long>(k.len + 1 + k.pad), 0),
                          static_cast<long>(1 + k.pad));
                EXPECT_EQ(std::count(out.begin() + static_cast<long>(k.len + 1 + k.pad), out.end(), kUntouched),
                          static_cast<long>(k.room - k.len - 1 - k.pad));
            }
            EXPECT_EQ(BIO_ctrl(c.near, BIO_CTRL_PENDING, 0, nullptr), 0);
        }
        {
            Conn c;
            c.install(false, key, iv, 0);
            c.feed(wire);
            Bytes buf(k.room, kUntouched);
            size_t n = 0;
            const int ret = ssl3_read_bytes(c.s, 23, nullptr, buf.data(), buf.size(), 0, &n);
            if (k.type == 23 && !k.bad_tag) {
                ASSERT_EQ(ret, 1) << c.reason();
                ASSERT_EQ(n, k.len);
                EXPECT_EQ(tamzel_test::to_hex(Bytes(buf.begin(), buf.begin() + static_cast<long>(n))),
                          tamzel_test::to_hex(data));
            } else {
                EXPECT_LE(ret, 0);
                n = 0;
            }
            EXPECT_TRUE(clean_past(buf, n));
        }
    }
}

// The caller reads opened records in pieces, peeking on the way, and with
// the wipe-plaintext option each piece read leaves zeros behind it; the
// same whether the records were opened from the pair or read through the
// buffer.
TEST(RecordProtectTls13, ReadsInPiecesWipeWhatTheyTake) {
    const Bytes key(16, 0x19), iv(12, 0x75);
    Bytes data(3005);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i % 251 + 1);
    Bytes wire;
    {
        Conn w;
        w.install(true, key, iv, 3);
        for (size_t len : {1000, 2000, 5}) {
            size_t written = 0;
            const size_t at = len == 1000 ? 0 : len == 2000 ? 1000 : 3000;
            ASSERT_EQ(ssl3_write_bytes(w.s, 23, data.data() + at, len, &written), 1);
            const Bytes part = w.drain();
            wire.insert(wire.end(), part.begin(), part.end());
        }
    }
    for (bool callback : {false, true}) {
        SCOPED_TRACE(callback ? "through the buffer" : "from the pair");
        Conn r;
        r.install(false, key, iv, 3);
        r.s->options |= SSL_OP_CLEANSE_PLAINTEXT;
        if (callback) BIO_put_extended_callback(r.near, &count_writes);
        r.feed(wire);
        Bytes got;
        unsigned char buf[300];
        for (int calls = 0; got.size() < data.size(); calls++) {
            ASSERT_LT(calls, 100);
            size_t n = 0;
            unsigned char peeked[300];
            ASSERT_EQ(ssl3_read_bytes(r.s, 23, nullptr, peeked, sizeof peeked, 1, &n), 1) << r.reason();
            const size_t seen = n;
            ASSERT_EQ(ssl3_read_bytes(r.s, 23, nullptr, buf, sizeof buf, 0, &n), 1) << r.reason();
            ASSERT_EQ(n, seen);
            EXPECT_EQ(std::memcmp(buf, peeked, n), 0);
            const TLS_RECORD& rec = r.s->rlayer.rrec[0];
            // What was taken is wiped; what is left is still there.
            EXPECT_EQ(std::count(rec.data, rec.data + rec.off, 0), static_cast<long>(rec.off));
            if (rec.length != 0) {
                EXPECT_EQ(rec.data[rec.off], data[got.size() + n]);
            }
            got.insert(got.end(), buf, buf + n);
        }
        EXPECT_EQ(got, data);
        size_t n = 0;
        EXPECT_EQ(ssl3_read_bytes(r.s, 23, nullptr, buf, sizeof buf, 0, &n), -1);
        EXPECT_EQ(r.s->rwstate, RW_READING);
    }
}

// The record the RFCs describe, built with the plain AEAD interface: nonce,
// additional data seq || type || version || plaintext length, and the
// ciphertext and tag.
Bytes expected_record(const char* name, const Bytes& key, const Bytes& fixed_iv, const Bytes& explicit_nonce,
                      uint64_t seq, int type, const Bytes& pt) {
    Bytes nonce = fixed_iv;
    if (explicit_nonce.empty()) {
        for (int i = 0; i < 8; i++) nonce[4 + i] ^= static_cast<uint8_t>(seq >> (56 - 8 * i));
    } else {
        nonce.insert(nonce.end(), explicit_nonce.begin(), explicit_nonce.end());
    }
    Bytes aad(13);
    for (int i = 0; i < 8; i++) aad[i] = static_cast<uint8_t>(seq >> (56 - 8 * i));
    aad[8] = static_cast<uint8_t>(type);
    aad[9] = 3;
    aad[10] = 3;
    aad[11] = static_cast<uint8_t>(pt.size() >> 8);
    aad[12] = static_cast<uint8_t>(pt.size());
    const Bytes sealed = aead_seal(name, key, nonce, aad, pt);
    const size_t body = explicit_nonce.size() + sealed.size();
    Bytes rec = {static_cast<uint8_t>(type), 3, 3, static_cast<uint8_t>(body >> 8), static_cast<uint8_t>(body)};
    rec.insert(rec.end(), explicit_nonce.begin(), explicit_nonce.end());
    rec.insert(rec.end(), sealed.begin(), sealed.end());
    return rec;
}

TEST(RecordProtectTls12, AeadRecordsAreFramedAsTheRfcsSayAndOpen) {
    for (const char* name : {"AES-128-GCM", "AES-256-GCM", "ChaCha20-Poly1305"}) {
        for (size_t len : {0, 1, 16, 1000, 16384}) {
            SCOPED_TRACE(testing::Message() << name << " len " << len);
            Conn w(nullptr, name, false), r(nullptr, name, false);
            const size_t klen = std::strcmp(name, "AES-128-GCM") == 0 ? 16 : 32;
            Bytes key(klen), fixed(w.gcm() ? 4 : 12);
            for (size_t i = 0; i < klen; i++) key[i] = static_cast<uint8_t>(0x40 + i);
            for (size_t i = 0; i < fixed.size(); i++) fixed[i] = static_cast<uint8_t>(0x90 + i);
            const uint64_t seq = 0x0102030405060708;
            w.install(true, key, fixed, seq);
            r.install(false, key, fixed, seq);
            Bytes pt(len);
            for (size_t i = 0; i < len; i++) pt[i] = static_cast<uint8_t>(i * 5 + 3);
            size_t written = 0;
            if (len == 0) {
                // No empty application record is written; seal an empty
                // handshake-typed record directly.
                unsigned char buf[64];
                TLS_RECORD rec{};
                rec.type = 22;
                rec.data = rec.input = buf;
                rec.length = w.gcm() ? 8 : 0;
                ASSERT_EQ(tls1_enc(w.s, &rec, 1, 1, nullptr, 0), 1);
                Bytes wire = {22, 3, 3, 0, static_cast<uint8_t>(rec.length)};
                wire.insert(wire.end(), buf, buf + rec.length);
                const Bytes eiv = w.gcm() ? Bytes(buf, buf + 8) : Bytes{};
                EXPECT_EQ(tamzel_test::to_hex(wire), tamzel_test::to_hex(expected_record(name, key, fixed, eiv, seq, 22, pt)));
                r.feed(wire);
            } else {
                ASSERT_EQ(ssl3_write_bytes(w.s, 23, pt.data(), len, &written), 1) << w.reason();
                const Bytes wire = w.drain();
                ASSERT_GE(wire.size(), 5u + 8u);
                const Bytes eiv = w.gcm() ? Bytes(wire.begin() + 5, wire.begin() + 13) : Bytes{};
                EXPECT_EQ(tamzel_test::to_hex(wire), tamzel_test::to_hex(expected_record(name, key, fixed, eiv, seq, 23, pt)));
                r.feed(wire);
            }
            ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
            const TLS_RECORD& got = r.s->rlayer.rrec[0];
            EXPECT_EQ(tamzel_test::to_hex(Bytes(got.data, got.data + got.length)), tamzel_test::to_hex(pt));
            EXPECT_EQ(r.s->rlayer.read_sequence[7], 9);
            EXPECT_EQ(w.s->rlayer.write_sequence[7], 9);
        }
    }
}

TEST(RecordProtectTls12, EveryOpeningFailureIsBadRecordMac) {
    for (const char* name : {"AES-128-GCM", "ChaCha20-Poly1305"}) {
        const Bytes key(name[0] == 'A' ? 16 : 32, 0x33), fixed(name[0] == 'A' ? 4 : 12, 0x44);
        Bytes wire;
        {
            Conn w(nullptr, name, false);
            w.install(true, key, fixed, 7);
            size_t written = 0;
            const Bytes pt(100, 0x5a);
            ASSERT_EQ(ssl3_write_bytes(w.s, 23, pt.data(), pt.size(), &written), 1);
            wire = w.drain();
        }
        const size_t overhead = name[0] == 'A' ? 24 : 16;
        auto cut = [&](size_t body) {
            Bytes r(wire.begin(), wire.begin() + 5 + static_cast<long>(body));
            r[3] = static_cast<uint8_t>(body >> 8);
            r[4] = static_cast<uint8_t>(body);
            return r;
        };
        Bytes tag = wire, text = wire, nonce = wire, type = wire;
        tag.back() ^= 1;
        text[5 + overhead - 16] ^= 0x40;
        nonce[5] ^= 1;  // the explicit nonce (GCM) or the first ciphertext byte
        type[0] = 22;   // the type is in the additional data
        struct Case {
            const char* what;
            Bytes record;
            uint64_t seq;
        } cases[] = {
            {"tag", tag, 7}, {"ciphertext", text, 7}, {"nonce", nonce, 7}, {"type", type, 7}, {"sequence", wire, 8},
            {"nonce and tag only", cut(overhead), 7}, {"shorter than nonce and tag", cut(overhead - 1), 7},
            {"empty", cut(0), 7},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << name << ": " << k.what);
            Conn r(nullptr, name, false);
            r.install(false, key, fixed, k.seq);
            r.feed(k.record);
            EXPECT_EQ(ssl3_get_record(r.s), -1);
            EXPECT_EQ(r.reason(), static_cast<uint32_t>(SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC));
        }
    }
}

}  // namespace

namespace {

// TLS 1.2 CBC keys on one direction: AES-128-CBC in the provider's record
// mode and an HMAC-SHA-256 record MAC, the MAC before encryption unless
// encrypt-then-MAC (RFC 7366) is on.
void install_cbc(Conn& c, bool sending, bool etm, unsigned int version = TLS1_2_VERSION) {
    const Bytes key(16, 0x11), iv(16, 0x22), mac_key(32, 0x33);
    EVP_CIPHER* cipher = EVP_CIPHER_obtain(nullptr, "AES-128-CBC", nullptr);
    ASSERT_NE(cipher, nullptr);
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_CipherInitEngine(cc, cipher, nullptr, key.data(), iv.data(), sending ? 1 : 0), 1);
    EVP_CIPHER_release(cipher);
    size_t mac_size = etm ? 0 : 32;
    const VARL_PARAM params[3] = {VARL_PARAM_make_uint("tls-version", &version),
                                  VARL_PARAM_make_size("tls-mac-size", &mac_size), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_CIPHER_CTX_apply_params(cc, params), 1);
    EVP_MD_CTX* mc = EVP_MD_CTX_alloc();
    EVP_PKEY* hmac = EVP_PKEY_make_raw_private_key_ex(nullptr, "HMAC", nullptr, mac_key.data(), mac_key.size());
    ASSERT_EQ(EVP_DigestSignStart_ex(mc, nullptr, "SHA256", nullptr, nullptr, hmac, nullptr), 1);
    EVP_PKEY_release(hmac);
    EVP_CIPHER_CTX*& slot = sending ? c.s->enc_write_ctx : c.s->enc_read_ctx;
    EVP_CIPHER_CTX_dispose(slot);
    slot = cc;
    EVP_MD_CTX*& hash = sending ? c.s->write_hash : c.s->read_hash;
    EVP_MD_CTX_dispose(hash);
    hash = mc;
    if (etm) c.s->s3.flags |= sending ? TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE : TLS1_FLAGS_ENCRYPT_THEN_MAC_READ;
}

// A CBC record round trips in both MAC orders; a broken padding byte and a
// broken MAC are refused with the one error and alert.
TEST(RecordProtectTls12, CbcRecordsRoundTripAndFailAlike) {
    for (bool etm : {false, true}) {
        SCOPED_TRACE(etm ? "encrypt-then-MAC" : "MAC-then-encrypt");
        // 15 bytes + 32 of MAC + 1 padding-length byte fill three blocks:
        // the padding is empty; IV and three blocks go on the wire (plus
        // the MAC after them with encrypt-then-MAC).
        const Bytes pt(15, 0x5A);
        Bytes wire;
        {
            Conn w(nullptr, "AES-128-CBC", false);
            install_cbc(w, true, etm);
            size_t written = 0;
            ASSERT_EQ(ssl3_write_bytes(w.s, 23, pt.data(), pt.size(), &written), 1) << w.reason();
            wire = w.drain();
        }
        const size_t body = etm ? 16 + 16 + 32 : 16 + 48;  // EtM pads 15 bytes to 16, MAC outside
        ASSERT_EQ(wire.size(), 5 + body);
        struct Case {
            const char* what;
            size_t at;  // byte of the body to flip, or SIZE_MAX for none
        };
        // The padding-length byte sits in the last cipher block: flipping the
        // block before it changes it after decryption.
        const size_t last_block = etm ? 16 : 16 + 32;
        const Case cases[] = {{"intact", SIZE_MAX}, {"padding", last_block - 1}, {"mac", last_block - 10},
                              {"iv", 3}};
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            Conn r(nullptr, "AES-128-CBC", false);
            install_cbc(r, false, etm);
            Bytes in = wire;
            if (k.at != SIZE_MAX) in[5 + k.at] ^= 0x01;
            r.feed(in);
            if (k.at == SIZE_MAX) {
                ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
                const TLS_RECORD& got = r.s->rlayer.rrec[0];
                EXPECT_EQ(Bytes(got.data, got.data + got.length), pt);
            } else {
                EXPECT_EQ(ssl3_get_record(r.s), -1);
                EXPECT_EQ(r.reason(), static_cast<uint32_t>(SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC));
            }
        }
    }
}

// TLS 1.0 chains its CBC IVs: each write's data goes after an empty record
// unless the option turns that off; the reader takes both.
TEST(RecordProtectTls12, ChainedIvWritesGoAfterAnEmptyRecord) {
    auto record_lengths = [](const Bytes& wire) {
        std::vector<size_t> lens;
        for (size_t at = 0; at + 5 <= wire.size(); at += 5 + (wire[at + 3] << 8 | wire[at + 4]))
            lens.push_back(static_cast<size_t>(wire[at + 3] << 8 | wire[at + 4]));
        return lens;
    };
    for (bool option_off : {false, true}) {
        SCOPED_TRACE(option_off ? "no empty records" : "empty records");
        Conn w(nullptr, "AES-128-CBC", false), r(nullptr, "AES-128-CBC", false);
        for (Conn* c : {&w, &r}) {
            c->s->method = tls10_method();
            c->s->version = TLS1_VERSION;
        }
        install_cbc(w, true, false, TLS1_VERSION);
        install_cbc(r, false, false, TLS1_VERSION);
        w.s->s3.need_empty_fragments = option_off ? 0 : 1;
        Bytes wire;
        for (int round = 0; round < 2; round++) {
            size_t written = 0;
            ASSERT_EQ(ssl3_write_bytes(w.s, 23, "ping", 4, &written), 1) << w.reason();
            EXPECT_EQ(written, 4u);
            const Bytes out = w.drain();
            wire.insert(wire.end(), out.begin(), out.end());
        }
        // An empty record is MAC (32) and padding to 48; "ping" also fills 48.
        const std::vector<size_t> expected = option_off ? std::vector<size_t>{48, 48}
                                                        : std::vector<size_t>{48, 48, 48, 48};
        EXPECT_EQ(record_lengths(wire), expected);
        r.feed(wire);
        std::string got;
        for (size_t k = 0; k < expected.size(); k++) {
            ASSERT_EQ(ssl3_get_record(r.s), 1) << r.reason();
            const TLS_RECORD& rec = r.s->rlayer.rrec[0];
            got.append(reinterpret_cast<const char*>(rec.data), rec.length);
            r.s->rlayer.rstate = SSL_RSTATE_HEADER;
        }
        EXPECT_EQ(got, "pingping");
    }
}

}  // namespace
