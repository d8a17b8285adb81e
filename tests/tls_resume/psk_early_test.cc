// External TLS 1.3 PSKs (session callbacks and the legacy identity
// callbacks) and 0-RTT between our own client and server: early data
// accepted, refused by the server, and a replayed first flight with and
// without anti-replay.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "internal/ssl_sess_impl.h"
#include "tls_resume/resume_fixture.h"

namespace {

using namespace resume_test;

const unsigned char kIdentity[] = "resume-tests";
const unsigned char kKey[32] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA,
                                0xCB, 0xDC, 0xED, 0xFE, 0x0F, 1,    2,    3,    4,    5,    6,
                                7,    8,    9,    10,   11,   12,   13,   14,   15,   16};
unsigned char g_server_key[32];

SSL_SESSION* psk_session(SSL* s, const unsigned char* key) {
    static constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
    SSL_SESSION* sess = SSL_SESSION_new();
    SSL_SESSION_set1_master_key(sess, key, 32);
    SSL_SESSION_set_cipher_suite(sess, SSL_CIPHER_find_by_code(s, kAes128GcmSha256));
    SSL_SESSION_set_protocol(sess, TLS1_3_VERSION);
    return sess;
}

int offer_psk(SSL* s, const EVP_MD*, const unsigned char** id, size_t* idlen, SSL_SESSION** sess) {
    *id = kIdentity;
    *idlen = sizeof kIdentity - 1;
    *sess = psk_session(s, kKey);
    return 1;
}

int find_psk(SSL* s, const unsigned char* id, size_t idlen, SSL_SESSION** sess) {
    *sess = idlen == sizeof kIdentity - 1 && std::memcmp(id, kIdentity, idlen) == 0 ? psk_session(s, g_server_key)
                                                                                    : nullptr;
    return 1;
}

unsigned int client_identity(SSL*, const char*, char* identity, unsigned int max_identity, unsigned char* psk,
                             unsigned int max_psk) {
    if (max_identity < sizeof kIdentity || max_psk < sizeof kKey) return 0;
    std::memcpy(identity, kIdentity, sizeof kIdentity);
    std::memcpy(psk, kKey, sizeof kKey);
    return sizeof kKey;
}

unsigned int server_identity(SSL*, const char* identity, unsigned char* psk, unsigned int max_psk) {
    if (std::strcmp(identity, reinterpret_cast<const char*>(kIdentity)) != 0 || max_psk < sizeof kKey) return 0;
    std::memcpy(psk, g_server_key, sizeof kKey);
    return sizeof kKey;
}

// An external PSK is used with a suite of its digest (SHA-256 here): the
// client lists TLS_AES_128_GCM_SHA256 first, or the server, holding no
// certificate and a PSK identity callback, prefers the SHA-256 suites.
TEST(ExternalPsk, SessionAndIdentityCallbacks) {
    struct Case {
        const char* what;
        bool legacy;  // the identity callbacks, else the session callbacks
        bool same_key;  // else the server holds another key for the identity
        bool server_has_it;
    };
    const Case cases[] = {
        {"session callbacks", false, true, true},
        {"identity callbacks", true, true, true},
        {"session callbacks, other key", false, false, true},
        {"identity callbacks, other key", true, false, true},
        {"identity unknown to the server", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        std::memcpy(g_server_key, kKey, sizeof kKey);
        if (!c.same_key) g_server_key[5] ^= 1;
        if (c.legacy) {
            SSL_CTX_release(ctx.server);
            ctx.server = SSL_CTX_create(TLS_any_version_method());
            ASSERT_NE(ctx.server, nullptr);
            SSL_CTX_set_psk_client_callback(ctx.client, client_identity);
            SSL_CTX_set_psk_server_callback(ctx.server, server_identity);
        } else {
            ASSERT_EQ(SSL_CTX_set_tls13_suites(ctx.client, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384"), 1);
            SSL_CTX_set_psk_offer_session_callback(ctx.client, offer_psk);
            if (c.server_has_it) SSL_CTX_set_psk_lookup_session_callback(ctx.server, find_psk);
        }
        Pair p(ctx.client, ctx.server);
        const bool done = p.handshake();
        if (!c.same_key) {
            // The identity is known, its binder does not verify.
            EXPECT_FALSE(done);
            EXPECT_EQ(first_alert(p.server_wrote), 51);
            ERR_empty_queue();
            continue;
        }
        ASSERT_TRUE(done) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(SSL_resumed_session(p.server), c.server_has_it ? 1 : 0);
        EXPECT_EQ(SSL_resumed_session(p.client), c.server_has_it ? 1 : 0);
        // With the PSK no certificate is sent; without it the server's chain is.
        EXPECT_EQ(SSL_get0_peer_cert(p.client) != nullptr, !c.server_has_it);
        EXPECT_TRUE(p.exchange());
        if (c.server_has_it) {
            const std::string suite = SSL_CIPHER_name_of(SSL_get_session_cipher(p.client));
            EXPECT_EQ(suite.substr(suite.size() - 7), "_SHA256") << suite;
        }
    }
}

}  // namespace

namespace {

using namespace resume_test;

// The early data the server read, and how its read ended (2: no more).
struct EarlyRead {
    std::string data;
    int end = 0;
};

// drive_client: the client's handshake goes on meanwhile (its
// EndOfEarlyData ends the early data).
EarlyRead read_early(Pair& p, bool drive_client = true) {
    EarlyRead r;
    for (int round = 0; round < 16; round++) {
        if (drive_client && !SSL_is_handshake_complete(p.client)) SSL_do_handshake(p.client);
        char buf[256];
        size_t n = 0;
        const int rv = SSL_read_early_data(p.server, buf, sizeof buf, &n);
        if (rv == 1) r.data.append(buf, n);
        if (rv == 2 || (rv == 0 && SSL_get_error_kind(p.server, 0) != TLS_ERR_WANT_READ)) {
            r.end = rv;
            break;
        }
        p.pump();
    }
    return r;
}

int refuse_early(SSL*, void*) { return 0; }

const std::string kEarly = "sent before the handshake\n";

// A session whose ticket allows early data.
SSL_SESSION* early_ticket(Contexts& ctx) {
    EXPECT_EQ(SSL_CTX_set_early_data_limit(ctx.server, 16384), 1);
    SSL_SESSION* sess = first_session(ctx);
    EXPECT_NE(sess, nullptr);
    if (sess != nullptr) {
        EXPECT_EQ(SSL_SESSION_early_data_limit(sess), 16384u);
    }
    return sess;
}

// The client offers the session and writes kEarly before its handshake;
// what the server read of it (the client's first flight in *flight).
EarlyRead offer_early(Pair& p, SSL_SESSION* sess, std::string* flight = nullptr) {
    EarlyRead r;
    size_t written = 0;
    if (SSL_use_session(p.client, sess) != 1 ||
        SSL_write_early_data(p.client, kEarly.data(), kEarly.size(), &written) != 1 || written != kEarly.size()) {
        ADD_FAILURE() << "early data not written: " << ERR_reason_text(ERR_peek_newest_code());
        return r;
    }
    p.pump();
    if (flight != nullptr) *flight = p.client_wrote;
    return read_early(p);
}

// Early data accepted, refused by the server's gate callback, refused
// because the server no longer takes early data (its stateless ticket
// mode cannot open the ticket: a full handshake), and refused by a server
// that never reads early data.
TEST(EarlyData, AcceptedOrRefusedByTheServer) {
    struct Case {
        const char* what;
        bool gate_refuses;
        bool limit_dropped;
        bool server_reads_early;
        bool accepted;
        bool resumed;
    };
    const Case cases[] = {
        {"accepted", false, false, true, true, true},
        {"refused by the gate callback", true, false, true, false, true},
        {"server limit now 0", false, true, true, false, false},
        {"server never reads early data", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        SSL_SESSION* sess = early_ticket(ctx);
        ASSERT_NE(sess, nullptr);
        if (c.gate_refuses) SSL_CTX_set_early_data_gate_callback(ctx.server, refuse_early, nullptr);
        if (c.limit_dropped) {
            ASSERT_EQ(SSL_CTX_set_early_data_limit(ctx.server, 0), 1);
        }
        Pair p(ctx.client, ctx.server);
        if (c.server_reads_early) {
            const EarlyRead r = offer_early(p, sess);
            EXPECT_EQ(r.end, 2);
            EXPECT_EQ(r.data, c.accepted ? kEarly : "");
        } else {
            size_t written = 0;
            ASSERT_EQ(SSL_use_session(p.client, sess), 1);
            ASSERT_EQ(SSL_write_early_data(p.client, kEarly.data(), kEarly.size(), &written), 1);
        }
        ASSERT_TRUE(p.handshake()) << ERR_reason_text(ERR_peek_oldest_code()) << " "
                                   << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(SSL_get_early_data_result(p.client), c.accepted ? 2 : 1);
        EXPECT_EQ(SSL_get_early_data_result(p.server), c.accepted ? 2 : 1);
        EXPECT_EQ(SSL_resumed_session(p.server), c.resumed ? 1 : 0);
        // Refused early data is the application's to send again; the server
        // never hands it out, and the connection carries data on.
        EXPECT_TRUE(p.exchange());
        SSL_SESSION_release(sess);
        ERR_empty_queue();
    }
}

// The client's first flight (ClientHello and early data) sent again to a
// new server connection: with anti-replay the ticket was used up, so the
// early data is not delivered and the session is not resumed; without it
// the replay is accepted, which is why anti-replay is on by default.
TEST(EarlyData, ReplayedClientHello) {
    for (bool anti_replay : {true, false}) {
        SCOPED_TRACE(anti_replay ? "anti-replay" : "no anti-replay");
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        if (!anti_replay) SSL_CTX_add_option_bits(ctx.server, SSL_OP_NO_ANTI_REPLAY);
        SSL_SESSION* sess = early_ticket(ctx);
        ASSERT_NE(sess, nullptr);
        std::string first_flight;
        {
            Pair p(ctx.client, ctx.server);
            EXPECT_EQ(offer_early(p, sess, &first_flight).data, kEarly);
            ASSERT_TRUE(p.handshake());
        }
        Pair replay(ctx.client, ctx.server);
        replay.inject_to_server(first_flight);
        const EarlyRead r = read_early(replay, false);
        EXPECT_EQ(r.data, anti_replay ? "" : kEarly);
        EXPECT_EQ(SSL_resumed_session(replay.server), anti_replay ? 0 : 1);
        SSL_SESSION_release(sess);
        ERR_empty_queue();
    }
}

}  // namespace

namespace {

using namespace resume_test;

uint32_t g_now = 0;
uint32_t fake_clock() { return g_now; }

struct FakeClock {
    FakeClock() {
        g_now = static_cast<uint32_t>(std::time(nullptr));
        ssl_session_test_only_set_clock(fake_clock);
    }
    ~FakeClock() { ssl_session_test_only_set_clock(nullptr); }
};

// The server accepts early data only while the client's ticket age agrees
// with its own within ten seconds (RFC 8446 8.3): the client's clock has
// not moved, the server's has moved on by 9 or by 11 seconds.
TEST(EarlyData, TicketAgeWindow) {
    for (uint32_t ahead : {9u, 11u}) {
        SCOPED_TRACE(ahead);
        FakeClock clock;
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        SSL_SESSION* sess = early_ticket(ctx);
        ASSERT_NE(sess, nullptr);
        g_now += ahead;
        Pair p(ctx.client, ctx.server);
        const EarlyRead r = offer_early(p, sess);
        ASSERT_TRUE(p.handshake());
        EXPECT_EQ(SSL_resumed_session(p.server), 1);  // the ticket is fine, only 0-RTT is not
        EXPECT_EQ(r.data, ahead < 10 ? kEarly : "");
        EXPECT_EQ(SSL_get_early_data_result(p.client), ahead < 10 ? 2 : 1);
        SSL_SESSION_release(sess);
    }
}

// The client offers a ticket the server can no longer open and an external
// PSK: the server takes identity 1, and refuses the early data written
// under identity 0.
TEST(ExternalPsk, SecondIdentityAfterAnUnusableTicket) {
    Contexts ctx;
    ASSERT_TRUE(ctx.ok);
    ASSERT_EQ(SSL_CTX_set_tls13_suites(ctx.client, "TLS_AES_128_GCM_SHA256"), 1);
    SSL_SESSION* sess = early_ticket(ctx);
    ASSERT_NE(sess, nullptr);
    // With anti-replay the ticket names a cached session: gone once flushed.
    SSL_CTX_flush_expired_sessions(ctx.server, 0);
    std::memcpy(g_server_key, kKey, sizeof kKey);
    SSL_CTX_set_psk_offer_session_callback(ctx.client, offer_psk);
    SSL_CTX_set_psk_lookup_session_callback(ctx.server, find_psk);
    Pair p(ctx.client, ctx.server);
    const EarlyRead r = offer_early(p, sess);
    ASSERT_TRUE(p.handshake()) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(r.data, "");
    EXPECT_EQ(SSL_resumed_session(p.server), 1);
    EXPECT_EQ(p.server->ext.tick_identity, 1);
    EXPECT_EQ(SSL_get_early_data_result(p.client), 1);
    EXPECT_EQ(SSL_get0_peer_cert(p.client), nullptr);  // the external PSK's session, not the ticket's
    EXPECT_TRUE(p.exchange());
    SSL_SESSION_release(sess);
}

}  // namespace

namespace {

using namespace resume_test;

// A server that takes only P-256 asks our client (X25519 share first) for
// another key share: the second ClientHello's binder covers the first
// ClientHello and the HelloRetryRequest. Early data sent with the first
// ClientHello is refused and skipped by the server; with anti-replay the
// first ClientHello used the ticket up, so the handshake is a full one.
TEST(Resume, HelloRetryRequestDuringResumption) {
    struct Case {
        const char* what;
        bool early;
        bool anti_replay;
    };
    const Case cases[] = {
        {"without early data", false, true},
        {"early data, anti-replay", true, true},
        {"early data, no anti-replay", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool early = c.early;
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        if (!c.anti_replay) SSL_CTX_add_option_bits(ctx.server, SSL_OP_NO_ANTI_REPLAY);
        char p256[] = "P-256";
        ASSERT_EQ(SSL_CTX_control(ctx.server, CTRL_SET_GROUPS_LIST, 0, p256), 1);
        SSL_SESSION* sess = early ? early_ticket(ctx) : first_session(ctx);
        ASSERT_NE(sess, nullptr);
        Pair p(ctx.client, ctx.server);
        if (early) {
            const EarlyRead r = offer_early(p, sess);
            EXPECT_EQ(r.data, "");
        } else {
            ASSERT_EQ(SSL_use_session(p.client, sess), 1);
        }
        const bool done = p.handshake();
        std::string errors;
        const char* file = "";
        int line = 0;
        while (const uint32_t code = ERR_take_oldest_line(&file, &line))
            errors += std::string(ERR_reason_text(code)) + " at " + file + ":" + std::to_string(line) + "; ";
        ASSERT_TRUE(done) << errors;
        EXPECT_EQ(p.server->hello_retry_request, HRR_COMPLETE);
        const int resumed = early && c.anti_replay ? 0 : 1;
        EXPECT_EQ(SSL_resumed_session(p.server), resumed);
        EXPECT_EQ(SSL_resumed_session(p.client), resumed);
        if (early) {
            EXPECT_EQ(SSL_get_early_data_result(p.client), 1);
        }
        EXPECT_TRUE(p.exchange());
        SSL_SESSION_release(sess);
        ERR_empty_queue();
    }
}

}  // namespace

namespace {

using namespace resume_test;

const char* g_alpn_choice = "h2";

int choose_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
                void*) {
    const size_t want = std::strlen(g_alpn_choice);
    for (unsigned int i = 0; i < inlen; i += 1u + in[i]) {
        if (in[i] == want && i + 1 + want <= inlen && std::memcmp(in + i + 1, g_alpn_choice, want) == 0) {
            *out = in + i + 1;
            *outlen = static_cast<unsigned char>(want);
            return 0;
        }
    }
    return 3;  // no acknowledgement
}

// Early data belongs to the protocol the session negotiated: when the
// server now selects another one the early data is refused, the session
// still resumes (RFC 8446 4.2.10).
TEST(EarlyData, OtherApplicationProtocolRefusesIt) {
    for (const char* second : {"h2", "http/1.1"}) {
        SCOPED_TRACE(second);
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        static const unsigned char kOffer[] = "\x02h2\x08http/1.1";
        ASSERT_EQ(SSL_CTX_set_alpn_protos(ctx.client, kOffer, sizeof kOffer - 1), 0);
        SSL_CTX_set_alpn_choose_callback(ctx.server, choose_alpn, nullptr);
        g_alpn_choice = "h2";
        SSL_SESSION* sess = early_ticket(ctx);
        ASSERT_NE(sess, nullptr);
        g_alpn_choice = second;
        Pair p(ctx.client, ctx.server);
        const EarlyRead r = offer_early(p, sess);
        ASSERT_TRUE(p.handshake()) << ERR_reason_text(ERR_peek_newest_code());
        const bool same = std::strcmp(second, "h2") == 0;
        EXPECT_EQ(r.data, same ? kEarly : "");
        EXPECT_EQ(SSL_get_early_data_result(p.client), same ? 2 : 1);
        EXPECT_EQ(SSL_resumed_session(p.server), 1);
        EXPECT_TRUE(p.exchange());
        SSL_SESSION_release(sess);
    }
}

}  // namespace
