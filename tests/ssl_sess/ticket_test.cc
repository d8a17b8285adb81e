// Session tickets: sealed with the context's keys and opened again, every
// tampered or foreign ticket refused, renewal, the application's key and
// decrypt callbacks, and the NewSessionTicket message.
#include <algorithm>

#include "internal/packet.h"
#include "internal/statem_impl.h"
#include "ssl_sess/sess_fixture.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/ssl_settings.h"

namespace {

using sess_test::Bytes;
using sess_test::Clock;
using sess_test::Tls;

// A server with a TLS 1.2 (or TLS 1.3) session of its own.
struct Server : Tls {
    explicit Server(const SSL_PROTOCOL_TABLE* m = tls12_method()) : Tls(m, true) {
        SSL_SESSION* ss = SSL_SESSION_new();
        ss->ssl_version = s->version;
        ss->cipher = ssl3_cipher_by_id(s->version == TLS1_3_VERSION ? 0x03001301 : 0x0300C02F);
        const Bytes mk(48, 0x33);
        SSL_SESSION_set1_master_key(ss, mk.data(), mk.size());
        SSL_SESSION_set_host_name(ss, "ticket.example");
        SSL_SESSION_set_lifetime(ss, 7200);
        s->session = ss;
        s->s3.new_cipher = ss->cipher;
    }
    ~Server() { s->s3.new_cipher = nullptr; }

    // The sealed ticket, or empty when sealing did not write one.
    Bytes seal(int* result = nullptr) {
        BUF_MEM* buf = BUF_MEM_new();
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init_grow(&pkt, buf), 1);
        const int r = tls_seal_ticket(s, &pkt);
        if (result != nullptr) *result = r;
        size_t n = 0;
        WPACKET_bytes_written(&pkt, &n);
        EXPECT_EQ(WPACKET_complete(&pkt), 1);
        Bytes out(buf->data, buf->data + (r == 1 ? n : 0));
        BUF_MEM_destroy(buf);
        return out;
    }
    int open(const Bytes& t, SSL_SESSION** out, const Bytes& sid = {}) {
        return tls_open_ticket(s, t.data(), t.size(), sid.data(), sid.size(), out);
    }
};

size_t padded(size_t n) { return (n / 16 + 1) * 16; }

TEST(Ticket, SealAndOpen) {
    Server srv;
    const int der_len = i2d_SSL_SESSION(srv.s->session, nullptr);
    const Bytes t = srv.seal();
    ASSERT_EQ(t.size(), 16 + 16 + padded(static_cast<size_t>(der_len)) + 32);
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 16), Bytes(srv.ctx->ext.tick_key_name, srv.ctx->ext.tick_key_name + 16));
    // A fresh IV each time.
    const Bytes again = srv.seal();
    EXPECT_NE(Bytes(t.begin() + 16, t.begin() + 32), Bytes(again.begin() + 16, again.begin() + 32));

    SSL_SESSION* got = nullptr;
    const Bytes sid = {9, 8, 7};
    EXPECT_EQ(srv.open(t, &got, sid), TICKET_SUCCESS);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(srv.s->ext.ticket_expected, 0);
    EXPECT_STREQ(got->hostname, "ticket.example");
    EXPECT_EQ(got->master_key_length, 48u);
    EXPECT_EQ(got->cipher, srv.s->session->cipher);
    EXPECT_EQ(Bytes(got->session_id, got->session_id + got->session_id_length), sid);
    SSL_SESSION_release(got);
    // The algorithms were fetched once for the context.
    EXPECT_NE(srv.ctx->ticket_cipher, nullptr);
    const EVP_CIPHER* first = srv.ctx->ticket_cipher;
    srv.seal();
    EXPECT_EQ(srv.ctx->ticket_cipher, first);
}

// The session encoding a ticket carries, decrypted with the context's keys.
Bytes ticket_plaintext(SSL_CTX* ctx, const Bytes& t) {
    EXPECT_GT(t.size(), size_t{64});
    if (t.size() <= 64) return {};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
    Bytes out(t.size());
    int n = 0, fin = 0;
    const bool ok = EVP_DecryptInitFresh(c, ctx->ticket_cipher, ctx->ext.secure + 32, t.data() + 16) == 1 &&
                    EVP_DecryptUpdate(c, out.data(), &n, t.data() + 32, static_cast<int>(t.size() - 64)) == 1 &&
                    EVP_DecryptFinal_ex(c, out.data() + n, &fin) == 1;
    EVP_CIPHER_CTX_dispose(c);
    EXPECT_TRUE(ok);
    out.resize(ok ? static_cast<size_t>(n + fin) : 0);
    return out;
}

Bytes der_of(const SSL_SESSION* ss) {
    Bytes der(static_cast<size_t>(i2d_SSL_SESSION(ss, nullptr)));
    unsigned char* p = der.data();
    EXPECT_EQ(i2d_SSL_SESSION(ss, &p), static_cast<int>(der.size()));
    return der;
}

// What a ticket carries is always the encoding of a copy decoded from the
// session's encoding, whether the copy is made or the first encoding
// already is that: sessions whose fields the decoder reads back otherwise
// (a zero time or lifetime, empty byte strings, a compression id of 256)
// still get the copy's bytes, or fail when the copy encodes longer.
TEST(Ticket, CarriesTheEncodingOfADecodedCopy) {
    Clock clock(5000);
    struct Case {
        const char* what;
        void (*edit)(SSL_SESSION*);
        int copy_same;  // the copy encodes as the session does: 1, 0, or -1 when not claimed
    } cases[] = {
        {"plain", [](SSL_SESSION*) {}, 1},
        {"every optional field",
         [](SSL_SESSION* ss) {
             ss->kex_group = 0x001D;
             ss->ext.max_early_data = 16384;
             ss->ticket_age_add = 0x80000001u;
             ss->ticket_lifetime_hint = 7;
             ss->compress_meth = 1;
             ss->ext.max_fragment_len_mode = 2;
             ss->psk_identity = VARL_strdup("");
             SSL_SESSION_set_alpn(ss, reinterpret_cast<const unsigned char*>("h2"), 2);
             SSL_SESSION_set_ticket_appdata(ss, "app", 3);
         },
         1},
        {"time 0", [](SSL_SESSION* ss) { ss->time = 0; }, 0},
        {"lifetime 0", [](SSL_SESSION* ss) { ss->timeout = 0; }, 0},
        {"compression id 256", [](SSL_SESSION* ss) { ss->compress_meth = 256; }, 0},
        {"empty ALPN", [](SSL_SESSION* ss) {
             ss->ext.alpn_selected = static_cast<unsigned char*>(VARL_malloc(1));
             ss->ext.alpn_selected_len = 0;
         },
         -1},
    };
    for (const Case& c : cases) {
        Server srv;
        c.edit(srv.s->session);
        const Bytes once = der_of(srv.s->session);
        const unsigned char* p = once.data();
        SSL_SESSION* copy = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(once.size()));
        ASSERT_NE(copy, nullptr) << c.what;
        const Bytes twice = der_of(copy);
        SSL_SESSION_release(copy);
        if (c.copy_same >= 0) {
            EXPECT_EQ(twice == once, c.copy_same == 1) << c.what;
        }
        // The shortcut is taken only where it changes nothing.
        if (ssl_session_encoding_is_stable(srv.s->session)) {
            EXPECT_EQ(twice, once) << c.what;
        }
        // A copy that encodes longer than the session fails the ticket.
        int sealed = 0;
        const Bytes t = srv.seal(&sealed);
        if (twice.size() > once.size()) {
            EXPECT_EQ(sealed, -1) << c.what;
            continue;
        }
        ASSERT_EQ(sealed, 1) << c.what;
        EXPECT_EQ(ticket_plaintext(srv.ctx, t), twice) << c.what;
    }
}

// The context keys its ticket cipher and MAC once; new keys set through the
// control are taken up by the next ticket, and tickets of the old keys no
// longer open, even under the same key name.
TEST(Ticket, NewKeysAreTakenUp) {
    Server srv;
    const Bytes before = srv.seal();
    SSL_SESSION* got = nullptr;
    ASSERT_EQ(srv.open(before, &got), TICKET_SUCCESS);
    SSL_SESSION_release(got);
    unsigned char keys[80];
    ASSERT_EQ(SSL_CTX_control(srv.ctx, CTRL_GET_TLSEXT_TICKET_KEYS, 80, keys), 1);
    for (int i = 16; i < 80; i++) keys[i] ^= 0x5A;  // same name, other HMAC and cipher keys
    ASSERT_EQ(SSL_CTX_control(srv.ctx, CTRL_SET_TLSEXT_TICKET_KEYS, 80, keys), 1);
    EXPECT_EQ(srv.open(before, &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(got, nullptr);
    const Bytes after = srv.seal();
    EXPECT_EQ(srv.open(after, &got), TICKET_SUCCESS);
    SSL_SESSION_release(got);
    EXPECT_EQ(ticket_plaintext(srv.ctx, after), der_of(srv.s->session));
    // Only the HMAC key changed back: the MAC of the newest ticket fails.
    for (int i = 16; i < 48; i++) keys[i] ^= 0x5A;
    ASSERT_EQ(SSL_CTX_control(srv.ctx, CTRL_SET_TLSEXT_TICKET_KEYS, 80, keys), 1);
    EXPECT_EQ(srv.open(after, &got), TICKET_NO_DECRYPT);
    const Bytes last = srv.seal();
    EXPECT_EQ(srv.open(last, &got), TICKET_SUCCESS);
    SSL_SESSION_release(got);
    EXPECT_EQ(ticket_plaintext(srv.ctx, last), der_of(srv.s->session));
}

TEST(Ticket, Tls13RenewsWithTheBuiltInKeys) {
    Server srv(tls13_method());
    const Bytes t = srv.seal();
    ASSERT_FALSE(t.empty());
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(srv.open(t, &got), TICKET_SUCCESS_RENEW);
    EXPECT_NE(got, nullptr);
    EXPECT_EQ(srv.s->ext.ticket_expected, 1);
    SSL_SESSION_release(got);
}

TEST(Ticket, RefusedTickets) {
    Server srv;
    const Bytes good = srv.seal();
    const size_t n = good.size();
    struct Case {
        const char* what;
        Bytes ticket;
        int status;
    } cases[] = {
        {"empty", {}, TICKET_EMPTY},
        {"31 bytes", Bytes(good.begin(), good.begin() + 31), TICKET_NO_DECRYPT},
        {"name, IV and MAC only", Bytes(good.begin(), good.begin() + 64), TICKET_NO_DECRYPT},
        {"truncated MAC", Bytes(good.begin(), good.end() - 1), TICKET_NO_DECRYPT},
        {"extra byte", [&] { Bytes b = good; b.push_back(0); return b; }(), TICKET_NO_DECRYPT},
    };
    for (auto& c : cases) {
        srv.s->ext.ticket_expected = 0;
        SSL_SESSION* got = reinterpret_cast<SSL_SESSION*>(1);
        EXPECT_EQ(srv.open(c.ticket, &got), c.status) << c.what;
        EXPECT_EQ(got, nullptr) << c.what;
        EXPECT_EQ(srv.s->ext.ticket_expected, 1) << c.what;  // a new one will be sent
    }
    // One flipped bit anywhere: key name, IV, ciphertext, MAC.
    for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, n / 2, n - 33, n - 32, n - 1}) {
        Bytes bad = good;
        bad[at] ^= 0x01;
        SSL_SESSION* got = nullptr;
        EXPECT_EQ(srv.open(bad, &got), TICKET_NO_DECRYPT) << at;
        EXPECT_EQ(got, nullptr);
    }
    // Another context's keys.
    Server other;
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(other.open(good, &got), TICKET_NO_DECRYPT);
    std::memcpy(other.ctx->ext.tick_key_name, srv.ctx->ext.tick_key_name, 16);  // same name, other keys
    EXPECT_EQ(other.open(good, &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(got, nullptr);
    // With a session-secret callback a TLS 1.2 server does not open tickets.
    srv.s->ext.session_secret_cb = reinterpret_cast<void*>(&padded);
    EXPECT_EQ(srv.open(good, &got), TICKET_NO_DECRYPT);
    srv.s->ext.session_secret_cb = nullptr;
    EXPECT_EQ(srv.open(good, &got), TICKET_SUCCESS);
    SSL_SESSION_release(got);
    EXPECT_EQ(tls_tickets_allowed(srv.s), 1);
    srv.s->options |= SSL_OP_NO_TICKET;
    EXPECT_EQ(tls_tickets_allowed(srv.s), 0);
}

// A ticket whose plaintext is no session, or a session with bytes after it,
// opens to nothing (sealed under the context's keys by hand).
TEST(Ticket, PlaintextMustBeOneSession) {
    Server srv;
    const int der_len = i2d_SSL_SESSION(srv.s->session, nullptr);
    Bytes der(static_cast<size_t>(der_len));
    unsigned char* p = der.data();
    i2d_SSL_SESSION(srv.s->session, &p);
    auto seal_plain = [&](const Bytes& plain) {
        EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr);
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
        const Bytes iv(16, 0x49);
        EXPECT_EQ(EVP_EncryptInitFresh(c, aes, srv.ctx->ext.secure + 32, iv.data()), 1);
        Bytes out(srv.ctx->ext.tick_key_name, srv.ctx->ext.tick_key_name + 16);
        out.insert(out.end(), iv.begin(), iv.end());
        Bytes enc(plain.size() + 16);
        int l1 = 0, l2 = 0;
        EXPECT_EQ(EVP_EncryptUpdate(c, enc.data(), &l1, plain.data(), static_cast<int>(plain.size())), 1);
        EXPECT_EQ(EVP_EncryptFinal_ex(c, enc.data() + l1, &l2), 1);
        out.insert(out.end(), enc.begin(), enc.begin() + l1 + l2);
        SSL_TICKET_HMAC* h = ssl_ticket_hmac_new(srv.ctx);
        EXPECT_EQ(ssl_ticket_hmac_init(h, srv.ctx->ext.secure, 32, "SHA256"), 1);
        EXPECT_EQ(ssl_ticket_hmac_update(h, out.data(), out.size()), 1);
        unsigned char mac[64];
        size_t ml = 0;
        EXPECT_EQ(ssl_ticket_hmac_final(h, mac, &ml, sizeof(mac)), 1);
        EXPECT_EQ(ml, 32u);
        out.insert(out.end(), mac, mac + ml);
        ssl_ticket_hmac_free(h);
        EVP_CIPHER_CTX_dispose(c);
        EVP_CIPHER_release(aes);
        return out;
    };
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(srv.open(seal_plain(der), &got), TICKET_SUCCESS);
    SSL_SESSION_release(got);
    got = nullptr;
    Bytes trailing = der;
    trailing.push_back(0);
    EXPECT_EQ(srv.open(seal_plain(trailing), &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(srv.open(seal_plain(Bytes(40, 0x30)), &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // the decoder's errors are cleared
}

struct DecryptLog {
    int answer = TICKET_RETURN_USE;
    int calls = 0;
    int status_seen = -1;
    size_t keyname_len = 0;
    bool had_session = false;
};
DecryptLog& dlog() {
    static DecryptLog d;
    return d;
}
int on_decrypt(SSL*, SSL_SESSION* ss, const unsigned char*, size_t keyname_len, int status, void* arg) {
    EXPECT_EQ(arg, &dlog());
    dlog().calls++;
    dlog().status_seen = status;
    dlog().keyname_len = keyname_len;
    dlog().had_session = ss != nullptr;
    return dlog().answer;
}

TEST(Ticket, DecryptCallbackAnswers) {
    Server srv;
    const Bytes good = srv.seal();
    Bytes bad = good;
    bad[40] ^= 1;
    srv.ctx->decrypt_ticket_cb = reinterpret_cast<void*>(&on_decrypt);
    srv.ctx->ticket_cb_data = &dlog();
    struct Case {
        bool valid;
        int answer;
        int status;
        bool session;
    } cases[] = {
        {true, TICKET_RETURN_USE, TICKET_SUCCESS, true},
        {true, TICKET_RETURN_USE_RENEW, TICKET_SUCCESS_RENEW, true},
        {true, TICKET_RETURN_IGNORE, TICKET_NONE, false},
        {true, TICKET_RETURN_IGNORE_RENEW, TICKET_NO_DECRYPT, false},
        {true, TICKET_RETURN_ABORT, TICKET_FATAL_ERR_OTHER, false},
        {true, 9, TICKET_FATAL_ERR_OTHER, false},
        {false, TICKET_RETURN_USE, TICKET_FATAL_ERR_OTHER, false},
        {false, TICKET_RETURN_IGNORE_RENEW, TICKET_NO_DECRYPT, false},
        {false, TICKET_RETURN_IGNORE, TICKET_NONE, false},
    };
    for (const auto& c : cases) {
        dlog() = {};
        dlog().answer = c.answer;
        SSL_SESSION* got = nullptr;
        EXPECT_EQ(srv.open(c.valid ? good : bad, &got), c.status) << c.answer;
        EXPECT_EQ(got != nullptr, c.session) << c.answer;
        EXPECT_EQ(dlog().calls, 1);
        EXPECT_EQ(dlog().status_seen, c.valid ? TICKET_SUCCESS : TICKET_NO_DECRYPT);
        EXPECT_EQ(dlog().had_session, c.valid);
        EXPECT_EQ(dlog().keyname_len, 16u);
        SSL_SESSION_release(got);
    }
    // An empty ticket is shown too; a short key name counts what there is.
    dlog() = {};
    dlog().answer = TICKET_RETURN_IGNORE_RENEW;
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(srv.open({}, &got), TICKET_EMPTY);
    EXPECT_EQ(dlog().status_seen, TICKET_EMPTY);
    EXPECT_EQ(srv.open(Bytes(good.begin(), good.begin() + 10), &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(dlog().keyname_len, 10u);
}

// The application's key callback: its own key name, AES-128-CBC and
// HMAC-SHA-256 key; its answer decides opening.
struct KeyCb {
    int decrypt_answer = 1;
    int encrypt_answer = 1;
    int calls = 0;
};
KeyCb& keycb() {
    static KeyCb k;
    return k;
}
int envelope_keys(SSL*, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* ctx, EVP_MAC_CTX* hctx, int enc) {
    keycb().calls++;
    static const unsigned char name[16] = {'a', 'p', 'p', '-', 'k', 'e', 'y', '-', 'n', 'a', 'm', 'e', '-', '0', '0', '1'};
    static const unsigned char aes_key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const unsigned char mac_key[32] = {0x55};
    if (enc) {
        if (keycb().encrypt_answer <= 0) return keycb().encrypt_answer;
        std::memcpy(key_name, name, 16);
        std::memset(iv, 0x17, 16);
    } else if (std::memcmp(key_name, name, 16) != 0 || keycb().decrypt_answer <= 0) {
        return keycb().decrypt_answer <= 0 ? keycb().decrypt_answer : 0;
    }
    EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-128-CBC", nullptr);
    const int ok = EVP_CipherInitFresh(ctx, aes, aes_key, iv, enc);
    EVP_CIPHER_release(aes);
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>("SHA2-256"), 0),
                            VARL_PARAM_make_terminator()};
    if (!ok || !EVP_MAC_start(hctx, mac_key, sizeof(mac_key), params)) return -1;
    return enc ? 1 : keycb().decrypt_answer;
}

TEST(Ticket, EnvelopeKeyCallback) {
    Server srv;
    srv.ctx->ext.ticket_key_evp_cb = reinterpret_cast<void*>(&envelope_keys);
    keycb() = {};
    const Bytes t = srv.seal();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(std::memcmp(t.data(), "app-key-name-001", 16), 0);
    EXPECT_EQ(Bytes(t.begin() + 16, t.begin() + 32), Bytes(16, 0x17));
    struct Case {
        int answer;
        int status;
    } cases[] = {{1, TICKET_SUCCESS}, {2, TICKET_SUCCESS_RENEW}, {0, TICKET_NO_DECRYPT}, {-1, TICKET_FATAL_ERR_OTHER}};
    for (const auto& c : cases) {
        keycb().decrypt_answer = c.answer;
        SSL_SESSION* got = nullptr;
        EXPECT_EQ(srv.open(t, &got), c.status) << c.answer;
        EXPECT_EQ(got != nullptr, c.status >= TICKET_SUCCESS);
        if (got != nullptr) {
            EXPECT_STREQ(got->hostname, "ticket.example");
        }
        SSL_SESSION_release(got);
    }
    // A ticket under the context's own keys is not the callback's.
    srv.ctx->ext.ticket_key_evp_cb = nullptr;
    const Bytes builtin = srv.seal();
    srv.ctx->ext.ticket_key_evp_cb = reinterpret_cast<void*>(&envelope_keys);
    keycb().decrypt_answer = 1;
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(srv.open(builtin, &got), TICKET_NO_DECRYPT);
    // A 31-byte ticket never reaches the callback.
    keycb().calls = 0;
    EXPECT_EQ(srv.open(Bytes(t.begin(), t.begin() + 31), &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(keycb().calls, 0);
}

int legacy_keys(SSL*, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* ctx, HMAC_STATE* hctx, int enc) {
    static const unsigned char aes_key[32] = {7};
    static const unsigned char mac_key[16] = {9};
    if (enc) {
        std::memset(key_name, 'L', 16);
        std::memset(iv, 0x21, 16);
    } else if (key_name[0] != 'L') {
        return 0;
    }
    EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr);
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    const int ok = EVP_CipherInitFresh(ctx, aes, aes_key, iv, enc) &&
                   HMAC_begin(hctx, mac_key, sizeof(mac_key), md, nullptr);
    EVP_CIPHER_release(aes);
    EVP_MD_release(md);
    return ok ? 1 : -1;
}

TEST(Ticket, LegacyKeyCallback) {
    Server srv;
    srv.ctx->ext.ticket_key_cb = reinterpret_cast<void*>(&legacy_keys);
    const Bytes t = srv.seal();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], 'L');
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(srv.open(t, &got), TICKET_SUCCESS);
    ASSERT_NE(got, nullptr);
    SSL_SESSION_release(got);
    Bytes bad = t;
    bad.back() ^= 0x80;
    got = nullptr;
    EXPECT_EQ(srv.open(bad, &got), TICKET_NO_DECRYPT);
    EXPECT_EQ(got, nullptr);
}

// NewSessionTicket under TLS 1.2: the lifetime hint, 0 when resumed, and
// six zero bytes when the key callback declines.
TEST(NewSessionTicket, Tls12Message) {
    Server srv;
    auto build = [&](int* result) {
        BUF_MEM* buf = BUF_MEM_new();
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init_grow(&pkt, buf), 1);
        *result = tls_construct_new_session_ticket(srv.s, &pkt);
        size_t n = 0;
        WPACKET_bytes_written(&pkt, &n);
        EXPECT_EQ(WPACKET_complete(&pkt), 1);
        Bytes out(buf->data, buf->data + n);
        BUF_MEM_destroy(buf);
        return out;
    };
    int r = 0;
    Bytes msg = build(&r);
    ASSERT_EQ(r, CONSTRUCT_DONE);
    ASSERT_GT(msg.size(), 6u);
    EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 4), (Bytes{0, 0, 0x1C, 0x20}));  // 7200
    const size_t tlen = static_cast<size_t>(msg[4]) << 8 | msg[5];
    EXPECT_EQ(tlen, msg.size() - 6);
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(tls_open_ticket(srv.s, msg.data() + 6, tlen, nullptr, 0, &got), TICKET_SUCCESS);
    SSL_SESSION_release(got);
    srv.s->hit = 1;
    msg = build(&r);
    EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 4), (Bytes{0, 0, 0, 0}));
    srv.s->hit = 0;

    srv.ctx->ext.ticket_key_evp_cb = reinterpret_cast<void*>(&envelope_keys);
    keycb() = {};
    keycb().encrypt_answer = 0;
    msg = build(&r);
    EXPECT_EQ(r, CONSTRUCT_DONE);
    EXPECT_EQ(msg, Bytes(6, 0));
    keycb().encrypt_answer = -1;
    build(&r);
    EXPECT_EQ(r, CONSTRUCT_FAILED);
}

}  // namespace

namespace {

// A TLS 1.3 server after its handshake: the resumption master secret set.
struct Server13 : Server {
    Server13() : Server(tls13_method()) {
        std::memset(s->tls13_secrets[TLS13_RESUMPTION_MASTER_SECRET], 0x52, 32);
        ssl_get_new_session(s, 0);
        s->session->cipher = s->s3.new_cipher;
        SSL_SESSION_set_lifetime(s->session, 10 * 86400);  // ten days
    }
    // The body of one NewSessionTicket.
    Bytes build(int* result) {
        BUF_MEM* buf = BUF_MEM_new();
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init_grow(&pkt, buf), 1);
        *result = tls_construct_new_session_ticket(s, &pkt);
        size_t n = 0;
        WPACKET_bytes_written(&pkt, &n);
        EXPECT_EQ(WPACKET_complete(&pkt), 1);
        Bytes out(buf->data, buf->data + n);
        BUF_MEM_destroy(buf);
        return out;
    }
};

uint32_t be32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

TEST(NewSessionTicket, Tls13TicketsOfOneHandshake) {
    Clock clock(777000);
    Server13 srv;
    int r = 0;
    const Bytes first = srv.build(&r);
    ASSERT_EQ(r, CONSTRUCT_DONE);
    SSL_SESSION* first_session = srv.s->session;
    SSL_SESSION_add_ref(first_session);
    const Bytes second = srv.build(&r);
    ASSERT_EQ(r, CONSTRUCT_DONE);
    EXPECT_EQ(srv.s->sent_tickets, 2u);
    EXPECT_EQ(srv.s->next_ticket_nonce, 2u);
    for (const Bytes* m : {&first, &second}) {
        EXPECT_EQ(be32(*m, 0), 604800u);  // a week at most
        EXPECT_EQ((*m)[8], 8);            // nonce length
    }
    EXPECT_EQ(Bytes(first.begin() + 9, first.begin() + 17), Bytes(8, 0));
    EXPECT_EQ(Bytes(second.begin() + 9, second.begin() + 17), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    // The second ticket is of a copy: new id, age add and resumption key.
    ASSERT_NE(srv.s->session, first_session);
    EXPECT_EQ(be32(first, 4), first_session->ticket_age_add);
    EXPECT_EQ(be32(second, 4), srv.s->session->ticket_age_add);
    EXPECT_NE(Bytes(first_session->master_key.data(), first_session->master_key.data() + 32),
              Bytes(srv.s->session->master_key.data(), srv.s->session->master_key.data() + 32));
    EXPECT_EQ(srv.s->session->master_key_length, 32u);
    EXPECT_EQ(srv.s->session->time, 777000u);
    // Each ticket opens to its own session; the extension block follows.
    const size_t tlen = static_cast<size_t>(first[17]) << 8 | first[18];
    EXPECT_EQ(first.size(), 19 + tlen + 2);
    SSL_SESSION* got = nullptr;
    EXPECT_EQ(srv.open(Bytes(first.begin() + 19, first.begin() + 19 + static_cast<long>(tlen)), &got),
              TICKET_SUCCESS_RENEW);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(Bytes(got->master_key.data(), got->master_key.data() + 32),
              Bytes(first_session->master_key.data(), first_session->master_key.data() + 32));
    SSL_SESSION_release(got);
    SSL_SESSION_release(first_session);
}

// Whether any 4 bytes in a row of a appear in b.
bool shares_a_run(const Bytes& a, const Bytes& b) {
    for (size_t i = 0; i + 4 <= a.size(); i++)
        if (std::search(b.begin(), b.end(), a.begin() + static_cast<long>(i), a.begin() + static_cast<long>(i) + 4) !=
            b.end())
            return true;
    return false;
}

int fixed_id(SSL*, unsigned char* id, unsigned int* len) {
    static unsigned int calls = 0;
    std::memset(id, 0x49, *len);
    id[0] = static_cast<unsigned char>(++calls);
    return 1;
}

// The session id, the age offset and the ticket's IV of a TLS 1.3 ticket
// come from one draw with the default id generator, and apart with an
// application's: in both, each has bytes of its own and the next ticket
// new ones.
TEST(NewSessionTicket, Tls13IdAgeAndIvAreApart) {
    for (const bool own_ids : {false, true}) {
        SCOPED_TRACE(own_ids ? "the application's ids" : "random ids");
        Server13 srv;
        if (own_ids) {
            ASSERT_EQ(SSL_CTX_set_session_id_generator(srv.ctx, &fixed_id), 1);
        }
        std::vector<Bytes> seen;
        for (int i = 0; i < 3; i++) {
            int r = 0;
            const Bytes m = srv.build(&r);
            ASSERT_EQ(r, CONSTRUCT_DONE);
            ASSERT_GE(m.size(), 19u + 32u);
            const Bytes age(m.begin() + 4, m.begin() + 8);
            const Bytes iv(m.begin() + 19 + 16, m.begin() + 19 + 32);
            const Bytes id(srv.s->session->session_id, srv.s->session->session_id + srv.s->session->session_id_length);
            ASSERT_EQ(id.size(), 32u);
            if (own_ids) {
                EXPECT_EQ(id[1], 0x49);
            }
            EXPECT_NE(iv, Bytes(16, 0));
            EXPECT_FALSE(shares_a_run(iv, id));
            EXPECT_FALSE(shares_a_run(age, id));
            EXPECT_FALSE(shares_a_run(age, iv));
            for (const Bytes& old : seen) {
                EXPECT_FALSE(shares_a_run(iv, old));
                EXPECT_FALSE(shares_a_run(age, old));
            }
            seen.push_back(iv);
            seen.push_back(age);
        }
    }
}

// With early data allowed and anti-replay on the ticket is the 32-byte id
// of a session in the server's cache.
TEST(NewSessionTicket, Tls13StatefulUnderAntiReplay) {
    Server13 srv;
    srv.s->max_early_data = 1024;
    int r = 0;
    const Bytes m = srv.build(&r);
    ASSERT_EQ(r, CONSTRUCT_DONE);
    const size_t tlen = static_cast<size_t>(m[17]) << 8 | m[18];
    ASSERT_EQ(tlen, 32u);
    EXPECT_EQ(Bytes(m.begin() + 19, m.begin() + 51),
              Bytes(srv.s->session->session_id, srv.s->session->session_id + 32));
    EXPECT_EQ(srv.s->session->ext.max_early_data, 1024u);
    EXPECT_EQ(SSL_CTX_session_count(srv.ctx), 1u);
    SSL_SESSION* found = nullptr;
    EXPECT_EQ(tls_find_stateful_ticket(srv.s, m.data() + 19, 32, &found), TICKET_SUCCESS);
    EXPECT_EQ(found, srv.s->session);
    SSL_SESSION_release(found);
}

// A key callback declining in TLS 1.3: no message, the ticket still counts.
TEST(NewSessionTicket, Tls13DeclinedTicketCounts) {
    Server13 srv;
    srv.ctx->ext.ticket_key_evp_cb = reinterpret_cast<void*>(&envelope_keys);
    keycb() = {};
    keycb().encrypt_answer = 0;
    int r = 0;
    const Bytes m = srv.build(&r);
    EXPECT_EQ(r, CONSTRUCT_SKIPPED);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(srv.s->sent_tickets, 1u);
    EXPECT_EQ(srv.s->next_ticket_nonce, 1u);
}

}  // namespace
