// Resumption between our own client and server: TLS 1.2 by session id
// (the server's cache) and by ticket, TLS 1.3 by ticket with and without a
// fresh key exchange, and what makes a server fall back to a full handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "internal/ssl_sess_impl.h"
#include "tls_resume/resume_fixture.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/params.h"
#include "varnel/rand.h"

namespace {

using namespace resume_test;

struct Resumption {
    const char* what;
    int max_version;
    uint64_t server_options;
    uint64_t client_options;
};

constexpr uint64_t kNoTicket = SSL_OP_NO_TICKET, kNoDhe = SSL_OP_ALLOW_NO_DHE_KEX,
                   kNoEms = SSL_OP_NO_EXTENDED_MASTER_SECRET;

TEST(Resume, EachKindResumesTheSession) {
    const Resumption cases[] = {
        {"TLS 1.2 session id", TLS1_2_VERSION, kNoTicket, 0},
        {"TLS 1.2 ticket", TLS1_2_VERSION, 0, 0},
        // The client offers the extended master secret, the server does
        // not use it: sessions without it resume.
        {"TLS 1.2 ticket, server without extended master secret", TLS1_2_VERSION, kNoEms, 0},
        {"TLS 1.2 session id, neither end with extended master secret", TLS1_2_VERSION, kNoTicket | kNoEms, kNoEms},
        {"TLS 1.3 psk_dhe_ke", 0, 0, 0},
        // Our client offers psk_ke beside psk_dhe_ke; the server keeps the
        // fresh key exchange when both are offered.
        {"TLS 1.3 psk_ke allowed", 0, kNoDhe, kNoDhe},
    };
    for (const Resumption& c : cases) {
        SCOPED_TRACE(c.what);
        Contexts ctx(c.max_version);
        ASSERT_TRUE(ctx.ok);
        SSL_CTX_add_option_bits(ctx.server, c.server_options);
        SSL_CTX_add_option_bits(ctx.client, c.client_options);
        const bool tickets = !(c.server_options & kNoTicket);
        SSL_SESSION* sess = first_session(ctx);
        ASSERT_NE(sess, nullptr);
        EXPECT_EQ(SSL_SESSION_has_ticket_data(sess), tickets ? 1 : 0);
        EXPECT_EQ(SSL_SESSION_can_resume(sess), 1);
        const long hits = SSL_CTX_session_stat(ctx.server, 9);

        Pair p(ctx.client, ctx.server);
        ASSERT_EQ(SSL_use_session(p.client, sess), 1);
        ASSERT_TRUE(p.handshake()) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(SSL_resumed_session(p.client), 1);
        EXPECT_EQ(SSL_resumed_session(p.server), 1);
        EXPECT_TRUE(p.exchange());
        const int version = c.max_version != 0 ? c.max_version : TLS1_3_VERSION;
        EXPECT_EQ(SSL_get_protocol_version(p.client), version);
        // The first handshake's server certificate comes back with the session.
        EXPECT_NE(SSL_get0_peer_cert(p.client), nullptr);
        // No Certificate crossed: the server's flight is far smaller than a chain.
        EXPECT_LT(p.server_wrote.size(), 900u) << p.server_wrote.size();
        if (c.max_version == 0) {
            EXPECT_NE(p.server->s3.group_id, 0);
        }
        if (!tickets) {
            EXPECT_EQ(SSL_CTX_session_stat(ctx.server, 9), hits + 1);
        }
        SSL_SESSION_release(sess);
    }
}

}  // namespace

namespace {

using namespace resume_test;

// A copy of the session whose ticket has one byte changed at `at` (from
// the end when negative).
SSL_SESSION* with_changed_ticket(const SSL_SESSION* sess, long at) {
    SSL_SESSION* copy = SSL_SESSION_clone(sess);
    if (copy == nullptr || copy->ticket == nullptr || copy->ticket_len == 0) return copy;
    const size_t i = at >= 0 ? static_cast<size_t>(at) : copy->ticket_len - static_cast<size_t>(-at);
    copy->ticket[i] ^= 0x40;
    return copy;
}

void new_ticket_keys(SSL_CTX* ctx, unsigned char fill) {
    unsigned char keys[80];
    for (size_t i = 0; i < sizeof keys; i++) keys[i] = static_cast<unsigned char>(fill + i);
    ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_TLSEXT_TICKET_KEYS, sizeof keys, keys), 1);
}

// A ticket the server cannot use is ignored: a full handshake, and a new
// ticket that resumes.
TEST(Resume, UnusableTicketFallsBackToAFullHandshake) {
    struct Case {
        const char* what;
        int max_version;
        long changed_byte;  // 0: the ticket is intact
        bool rotate_keys;
    };
    const Case cases[] = {
        {"TLS 1.2 key name changed", TLS1_2_VERSION, 3, false},
        {"TLS 1.2 encrypted session changed", TLS1_2_VERSION, 40, false},
        {"TLS 1.2 MAC changed", TLS1_2_VERSION, -1, false},
        {"TLS 1.2 ticket keys replaced", TLS1_2_VERSION, 0, true},
        {"TLS 1.3 encrypted session changed", 0, 40, false},
        {"TLS 1.3 MAC changed", 0, -1, false},
        {"TLS 1.3 ticket keys replaced", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contexts ctx(c.max_version);
        ASSERT_TRUE(ctx.ok);
        SSL_SESSION* sess = first_session(ctx);
        ASSERT_NE(sess, nullptr);
        SSL_SESSION* offered = c.changed_byte != 0 ? with_changed_ticket(sess, c.changed_byte) : SSL_SESSION_clone(sess);
        if (c.rotate_keys) new_ticket_keys(ctx.server, 7);
        Pair p(ctx.client, ctx.server);
        ASSERT_EQ(SSL_use_session(p.client, offered), 1);
        ASSERT_TRUE(p.handshake()) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(SSL_resumed_session(p.client), 0);
        EXPECT_EQ(SSL_resumed_session(p.server), 0);
        SSL_SESSION* fresh = p.take_session();
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(SSL_SESSION_has_ticket_data(fresh), 1);
        EXPECT_FALSE(fresh->ticket_len == sess->ticket_len &&
                     std::memcmp(fresh->ticket, sess->ticket, sess->ticket_len) == 0);
        // The new ticket is sealed under the server's current keys.
        Pair again(ctx.client, ctx.server);
        ASSERT_EQ(SSL_use_session(again.client, fresh), 1);
        ASSERT_TRUE(again.handshake());
        EXPECT_EQ(SSL_resumed_session(again.server), 1);
        SSL_SESSION_release(fresh);
        SSL_SESSION_release(offered);
        SSL_SESSION_release(sess);
        ERR_empty_queue();
    }
}

// TLS 1.2 by session id: a session gone from the server's cache (flushed)
// gives a full handshake.
TEST(Resume, SessionIdNoLongerCached) {
    Contexts ctx(TLS1_2_VERSION);
    ASSERT_TRUE(ctx.ok);
    SSL_CTX_add_option_bits(ctx.server, SSL_OP_NO_TICKET);
    SSL_SESSION* sess = first_session(ctx);
    ASSERT_NE(sess, nullptr);
    EXPECT_EQ(SSL_CTX_session_count(ctx.server), 1u);
    SSL_CTX_flush_expired_sessions(ctx.server, 0);
    EXPECT_EQ(SSL_CTX_session_count(ctx.server), 0u);
    Pair p(ctx.client, ctx.server);
    ASSERT_EQ(SSL_use_session(p.client, sess), 1);
    ASSERT_TRUE(p.handshake());
    EXPECT_EQ(SSL_resumed_session(p.client), 0);
    EXPECT_EQ(SSL_resumed_session(p.server), 0);
    SSL_SESSION_release(sess);
}

// Ticket keys held by the application (the envelope callback): the current
// key seals, an older one still opens but asks for renewal, an unknown name
// is refused.
struct TicketKeys {
    unsigned char current = 1;
    unsigned char old = 0;  // 0: none
};
TicketKeys g_keys;

void key_material(unsigned char name, unsigned char* aes, unsigned char* mac) {
    for (int i = 0; i < 32; i++) {
        aes[i] = static_cast<unsigned char>(name * 31 + i);
        mac[i] = static_cast<unsigned char>(name * 17 + 3 * i);
    }
}

// The MAC key goes to an EVP_MAC_CTX (envelope form) or an HMAC_STATE
// (legacy form, over the digest in g_sha256).
const EVP_MD* g_sha256 = nullptr;

template <bool kLegacy>
int ticket_keys(SSL* s, unsigned char* key_name, unsigned char* iv, void* cipher_ctx, void* mac_ctx, int enc) {
    unsigned char aes[32], mac[32];
    unsigned char name = 0;
    if (enc) {
        name = g_keys.current;
        std::memset(key_name, name, 16);
        if (RAND_bytes_ex(SSL_get_context(s)->libctx, iv, 16, 0) != 1) return -1;
    } else {
        for (int i = 0; i < 16; i++)
            if (key_name[i] != key_name[0]) return 0;
        name = key_name[0];
        if (name != g_keys.current && (g_keys.old == 0 || name != g_keys.old)) return 0;
    }
    key_material(name, aes, mac);
    EVP_CIPHER* cbc = EVP_CIPHER_obtain(SSL_get_context(s)->libctx, "AES-256-CBC", nullptr);
    char digest[] = "SHA2-256";
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("digest", digest, 0), VARL_PARAM_make_terminator()};
    auto* cctx = static_cast<EVP_CIPHER_CTX*>(cipher_ctx);
    const bool mac_ok = kLegacy ? HMAC_begin(static_cast<HMAC_STATE*>(mac_ctx), mac, sizeof mac, g_sha256, nullptr) == 1
                                : EVP_MAC_start(static_cast<EVP_MAC_CTX*>(mac_ctx), mac, sizeof mac, params) == 1;
    const int ok = (enc ? EVP_EncryptInitFresh(cctx, cbc, aes, iv) : EVP_DecryptInitFresh(cctx, cbc, aes, iv)) == 1 &&
                   mac_ok;
    EVP_CIPHER_release(cbc);
    if (!ok) return -1;
    return enc || name == g_keys.current ? 1 : 2;
}

int envelope_keys(SSL* s, unsigned char* key_name, unsigned char* iv, void* cipher_ctx, void* mac_ctx, int enc) {
    return ticket_keys<false>(s, key_name, iv, cipher_ctx, mac_ctx, enc);
}
int legacy_keys(SSL* s, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* cipher_ctx, HMAC_STATE* hmac,
                int enc) {
    return ticket_keys<true>(s, key_name, iv, cipher_ctx, hmac, enc);
}

TEST(Resume, ApplicationTicketKeysRotateAndRenew) {
    g_sha256 = static_cast<const EVP_MD*>(EVP_MD_obtain(nullptr, "SHA2-256", nullptr));
    ASSERT_NE(g_sha256, nullptr);
    for (int form = 0; form < 4; form++) {
        const int max_version = form & 1 ? 0 : TLS1_2_VERSION;
        const bool legacy = form >= 2;
        SCOPED_TRACE(::testing::Message() << (max_version == 0 ? "TLS 1.3" : "TLS 1.2")
                                          << (legacy ? ", legacy key callback" : ", envelope key callback"));
        Contexts ctx(max_version);
        ASSERT_TRUE(ctx.ok);
        if (legacy) {
            ASSERT_EQ(SSL_CTX_callback_control(ctx.server, CB_CTRL_SET_TLSEXT_TICKET_KEY,
                                               reinterpret_cast<void (*)()>(legacy_keys)),
                      1);
        } else {
            ASSERT_EQ(SSL_CTX_set_ticket_key_envelope_cb(ctx.server, envelope_keys), 1);
        }
        g_keys = {1, 0};
        SSL_SESSION* under_1 = first_session(ctx);
        ASSERT_NE(under_1, nullptr);
        ASSERT_EQ(SSL_SESSION_has_ticket_data(under_1), 1);
        EXPECT_EQ(under_1->ticket[0], 1);

        // Key 2 takes over; key 1 still opens and the ticket is renewed.
        g_keys = {2, 1};
        SSL_SESSION* under_2 = nullptr;
        {
            Pair p(ctx.client, ctx.server);
            ASSERT_EQ(SSL_use_session(p.client, under_1), 1);
            ASSERT_TRUE(p.handshake());
            EXPECT_EQ(SSL_resumed_session(p.server), 1);
            under_2 = p.take_session();
            ASSERT_NE(under_2, nullptr);
            ASSERT_EQ(SSL_SESSION_has_ticket_data(under_2), 1);
            EXPECT_EQ(under_2->ticket[0], 2);
        }
        // Key 1 retired: its ticket gives a full handshake, key 2's resumes.
        g_keys = {2, 0};
        for (SSL_SESSION* sess : {under_1, under_2}) {
            Pair p(ctx.client, ctx.server);
            ASSERT_EQ(SSL_use_session(p.client, sess), 1);
            ASSERT_TRUE(p.handshake());
            EXPECT_EQ(SSL_resumed_session(p.server), sess == under_2 ? 1 : 0);
        }
        SSL_SESSION_release(under_1);
        SSL_SESSION_release(under_2);
    }
    EVP_MD_release(const_cast<EVP_MD*>(g_sha256));
}

// A binder that does not verify ends the handshake with decrypt_error.
TEST(Resume, BinderMismatchIsDecryptError) {
    Contexts ctx;
    ASSERT_TRUE(ctx.ok);
    SSL_SESSION* sess = first_session(ctx);
    ASSERT_NE(sess, nullptr);
    Pair p(ctx.client, ctx.server);
    ASSERT_EQ(SSL_use_session(p.client, sess), 1);
    bool first = true;
    p.to_server = [&](std::string& wire) {
        if (!first) return;
        first = false;
        // The ClientHello record ends with the binder list.
        const size_t len = static_cast<size_t>(static_cast<unsigned char>(wire[3])) << 8 |
                           static_cast<unsigned char>(wire[4]);
        wire[5 + len - 1] ^= 0x01;
    };
    EXPECT_FALSE(p.handshake());
    EXPECT_EQ(first_alert(p.server_wrote), 51);
    EXPECT_EQ(SSL_resumed_session(p.server), 0);
    SSL_SESSION_release(sess);
    ERR_empty_queue();
}

}  // namespace

namespace {

using namespace resume_test;

uint32_t g_server_now = 0;
uint32_t server_clock() { return g_server_now; }

// What the server checks before it resumes: the session id context and
// the session's lifetime (a server clock 7300 seconds on, past the
// default 7200).
TEST(Resume, OtherIdContextOrExpiredSessionGivesAFullHandshake) {
    struct Case {
        const char* what;
        int max_version;
        bool tickets;
        bool expire;  // else another id context
    };
    const Case cases[] = {
        {"TLS 1.2 session id, other id context", TLS1_2_VERSION, false, false},
        {"TLS 1.2 ticket, other id context", TLS1_2_VERSION, true, false},
        {"TLS 1.3 ticket, other id context", 0, true, false},
        {"TLS 1.2 session id, expired", TLS1_2_VERSION, false, true},
        {"TLS 1.2 ticket, expired", TLS1_2_VERSION, true, true},
        {"TLS 1.3 ticket, expired", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_server_now = static_cast<uint32_t>(std::time(nullptr));
        ssl_session_test_only_set_clock(server_clock);
        Contexts ctx(c.max_version);
        ASSERT_TRUE(ctx.ok);
        if (!c.tickets) SSL_CTX_add_option_bits(ctx.server, SSL_OP_NO_TICKET);
        SSL_SESSION* sess = first_session(ctx);
        ASSERT_NE(sess, nullptr);
        const long timeouts = SSL_CTX_session_stat(ctx.server, 7);
        if (c.expire) {
            g_server_now += 7300;
        } else {
            static const unsigned char kOther[] = "another application";
            ASSERT_EQ(SSL_CTX_set_session_id_context(ctx.server, kOther, sizeof kOther - 1), 1);
        }
        Pair p(ctx.client, ctx.server);
        ASSERT_EQ(SSL_use_session(p.client, sess), 1);
        ASSERT_TRUE(p.handshake()) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(SSL_resumed_session(p.server), 0);
        EXPECT_EQ(SSL_resumed_session(p.client), 0);
        if (c.expire) {
            // A stale session from the cache is counted and dropped.
            EXPECT_EQ(SSL_CTX_session_stat(ctx.server, 7), timeouts + 1);
        }
        EXPECT_TRUE(p.exchange());
        SSL_SESSION_release(sess);
        ssl_session_test_only_set_clock(nullptr);
    }
}

std::vector<SSL_SESSION*> g_new_sessions;
int keep_new_session(SSL*, SSL_SESSION* sess) {
    g_new_sessions.push_back(sess);
    return 1;  // the callback keeps the reference
}

// A client's new-session callback gets every ticket the server sends
// (TLS 1.3: the server's ticket count, here 3, after a full handshake, one
// after a resumption), each of which resumes; a count of 0 sends none.
TEST(Resume, ClientNewSessionCallbackAndTicketCount) {
    for (size_t count : {size_t{3}, size_t{0}}) {
        SCOPED_TRACE(count);
        Contexts ctx;
        ASSERT_TRUE(ctx.ok);
        SSL_CTX_control(ctx.client, CTRL_SET_CACHE_MODE, SSL_SESS_CACHE_CLIENT, nullptr);
        SSL_CTX_set_new_session_callback(ctx.client, keep_new_session);
        ASSERT_EQ(SSL_CTX_set_ticket_count(ctx.server, count), 1);
        g_new_sessions.clear();
        SSL_SESSION_release(first_session(ctx));
        ASSERT_EQ(g_new_sessions.size(), count);
        const std::vector<SSL_SESSION*> first(g_new_sessions);
        for (SSL_SESSION* sess : first) {
            EXPECT_EQ(SSL_SESSION_has_ticket_data(sess), 1);
            Pair p(ctx.client, ctx.server);
            ASSERT_EQ(SSL_use_session(p.client, sess), 1);
            ASSERT_TRUE(p.handshake());
            EXPECT_EQ(SSL_resumed_session(p.server), 1);
            EXPECT_TRUE(p.exchange());  // the client reads the new tickets
            p.close();
        }
        // Each resumption brought one new ticket through the callback.
        EXPECT_EQ(g_new_sessions.size(), 2 * count);
        for (SSL_SESSION* sess : g_new_sessions) SSL_SESSION_release(sess);
        g_new_sessions.clear();
    }
}

}  // namespace

namespace {

using namespace resume_test;

// A TLS 1.2 renegotiation started by either end: the client offers the
// connection's session unless it asked for a full one, the server resumes
// it unless its option forbids resumption on renegotiation; data the peer
// wrote before it saw the request still arrives.
TEST(Resume, RenegotiationResumesOrNot) {
    struct Case {
        const char* what;
        bool abbreviated;
        bool by_server;
        bool server_refuses_resumption;
        bool resumed;
    };
    const Case cases[] = {
        {"client, abbreviated", true, false, false, true},
        {"client, full", false, false, false, false},
        {"server, abbreviated", true, true, false, true},
        {"server, client offers the session", false, true, false, true},
        {"server, resumption refused", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contexts ctx(TLS1_2_VERSION);
        ASSERT_TRUE(ctx.ok);
        SSL_CTX_add_option_bits(ctx.server, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
        if (c.server_refuses_resumption)
            SSL_CTX_add_option_bits(ctx.server, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
        Pair p(ctx.client, ctx.server);
        ASSERT_TRUE(p.handshake());
        SSL* starter = c.by_server ? p.server : p.client;
        SSL* other = c.by_server ? p.client : p.server;
        ASSERT_EQ(c.abbreviated ? SSL_start_abbreviated_renegotiation(starter) : SSL_start_renegotiation(starter), 1);
        SSL_do_handshake(starter);
        // The other end wrote before the request reached it.
        const std::string before = "written before the request\n";
        size_t n = 0;
        ASSERT_EQ(SSL_write_sized(other, before.data(), before.size(), &n), 1);
        std::string got_by_starter, got_by_other;
        // Reads on both ends run the renegotiation to its end.
        for (int round = 0; round < 32 && (SSL_is_renegotiation_pending(starter) || got_by_starter.empty() ||
                                           SSL_is_handshaking(p.client) || SSL_is_handshaking(p.server));
             round++) {
            p.pump();
            char buf[256];
            size_t r = 0;
            if (SSL_read_sized(starter, buf, sizeof buf, &r) == 1) got_by_starter.append(buf, r);
            if (SSL_read_sized(other, buf, sizeof buf, &r) == 1) got_by_other.append(buf, r);
        }
        EXPECT_EQ(got_by_starter, before) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(SSL_is_renegotiation_pending(starter), 0);
        EXPECT_EQ(SSL_resumed_session(p.server), c.resumed ? 1 : 0);
        EXPECT_EQ(SSL_resumed_session(p.client), c.resumed ? 1 : 0);
        EXPECT_EQ(got_by_other, "");
        EXPECT_EQ(SSL_is_handshaking(p.client), 0);
        EXPECT_EQ(SSL_is_handshaking(p.server), 0);
        EXPECT_TRUE(p.exchange()) << ERR_reason_text(ERR_peek_newest_code());
        ERR_empty_queue();
    }
}

}  // namespace
