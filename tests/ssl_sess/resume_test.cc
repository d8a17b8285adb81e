// A server's resumption decision from a ClientHello's session ticket: the
// session it resumes, and each reason for a full handshake or a fatal
// error (version, id context, expiry, extended master secret).
#include "internal/packet.h"
#include "internal/statem_impl.h"
#include "ssl_sess/sess_fixture.h"

namespace {

using sess_test::Bytes;
using sess_test::Clock;
using sess_test::newest_reason;
using sess_test::Tls;

// Slots in the hello's raw extension array. They must match the library's own numbering of its
// built-in extensions, since a wrong index would mark a different extension as present.
constexpr size_t kTicketIdx = 6, kExtmsIdx = 13;

// A ClientHello carrying a ticket (and the extended-master-secret
// extension when asked).
struct Hello {
    // Info points at this object's own exts array, so a copied Hello would still refer to the
    // original's array. The tests build each one in place.
    Hello(const Bytes& t, bool extms) : ticket(t) {
        info.pre_proc_exts = exts;
        exts[kTicketIdx].present = 1;
        // The packet is set over the member rather than the argument, because callers pass
        // temporaries that are gone once construction ends.
        rpacket_init(&exts[kTicketIdx].data, ticket.data(), ticket.size());
        exts[kExtmsIdx].present = extms ? 1 : 0;
    }
    Bytes ticket;
    TLS_RAW_EXTENSION exts[TLSEXT_IDX_NUM_BUILTINS] = {};
    tls_hello_info_st info{};
};

// A TLS 1.2 server whose earlier session (id context "app", the extended
// master secret used) was put into a ticket.
struct Resumer : Tls {
    Resumer() : Tls(tls12_method(), true) {
        SSL_set_session_id_context(s, reinterpret_cast<const unsigned char*>("app"), 3);
        SSL_SESSION* ss = SSL_SESSION_new();
        ss->ssl_version = TLS1_2_VERSION;
        ss->cipher = ssl3_cipher_by_id(0x0300C02F);
        SSL_SESSION_set1_id_context(ss, reinterpret_cast<const unsigned char*>("app"), 3);
        ss->flags = SSL_SESS_FLAG_EXTMS;
        // A marker value: seeing 21 on the connection after resumption shows that the verify
        // result came across from the session.
        ss->verify_result = 21;
        s->session = ss;
    }
    // tls_seal_ticket takes its session from the connection, so ss is swapped in for the call and
    // the connection's own session put back afterwards. The caller keeps its reference to ss.
    Bytes ticket_of(SSL_SESSION* ss) {
        SSL_SESSION* mine = s->session;
        s->session = ss;
        BUF_MEM* buf = BUF_MEM_new();
        WPACKET pkt;
        WPACKET_init_grow(&pkt, buf);
        EXPECT_EQ(tls_seal_ticket(s, &pkt), 1);
        size_t n = 0;
        WPACKET_bytes_written(&pkt, &n);
        WPACKET_complete(&pkt);
        // The bytes must be copied out before the buffer that holds them is destroyed.
        Bytes out(buf->data, buf->data + n);
        BUF_MEM_destroy(buf);
        s->session = mine;
        return out;
    }
};

TEST(Resumption, FromATicket) {
    Clock clock(5000);
    struct Case {
        const char* what;
        // Runs before sealing, so edits to the session end up inside the ticket, while edits to
        // the connection set what the ticket is judged against.
        void (*change)(SSL_SESSION* ticket_session, SSL* s);
        bool extms_offered;
        int result;
        uint32_t reason;
    } cases[] = {
        {"resumed", [](SSL_SESSION*, SSL*) {}, true, 1, 0},
        {"other version", [](SSL_SESSION* ss, SSL*) { ss->ssl_version = TLS1_1_VERSION; }, true, 0, 0},
        {"other id context",
         [](SSL_SESSION* ss, SSL*) { SSL_SESSION_set1_id_context(ss, reinterpret_cast<const unsigned char*>("ap"), 2); },
         true, 0, 0},
        {"expired", [](SSL_SESSION* ss, SSL*) { SSL_SESSION_set_created(ss, 4000); }, true, 0, 0},
        {"extms used, not offered", [](SSL_SESSION*, SSL*) {}, false, -1, SSL_R_INCONSISTENT_EXTMS},
        {"extms not used, offered", [](SSL_SESSION* ss, SSL*) { ss->flags = 0; }, true, 0, 0},
        {"extms neither", [](SSL_SESSION* ss, SSL*) { ss->flags = 0; }, false, 1, 0},
        {"verifying without an id context",
         [](SSL_SESSION* ss, SSL* s) {
             // With both id contexts empty the two still match, which leaves verify_mode without a
             // context as the cause of the fatal result.
             SSL_SESSION_set1_id_context(ss, nullptr, 0);
             SSL_set_session_id_context(s, nullptr, 0);
             s->verify_mode = 1;
         },
         true, -1, SSL_R_SESSION_ID_CONTEXT_UNINITIALIZED},
    };
    for (const auto& c : cases) {
        Resumer r;
        // A duplicate is edited so that the connection's own session stays as it was.
        SSL_SESSION* old = ssl_session_dup(r.s->session, 0);
        // Valid until 4900 + 300 = 5200, so 200 seconds remain at clock 5000. The expired case
        // moves creation to 4000, which ends it at 4300.
        SSL_SESSION_set_created(old, 4900);
        SSL_SESSION_set_lifetime(old, 300);
        c.change(old, r.s);
        Hello hello(r.ticket_of(old), c.extms_offered);
        if (c.extms_offered) r.s->s3.flags |= 0x200;  // what the extension's parser records
        SSL_SESSION_release(old);
        // Kept only to compare addresses; it is not dereferenced, as resuming replaces the
        // connection's session.
        SSL_SESSION* before = r.s->session;
        EXPECT_EQ(ssl_get_prev_session(r.s, &hello.info), c.result) << c.what;
        if (c.result == 1) {
            EXPECT_NE(r.s->session, before) << c.what;
            EXPECT_EQ(r.s->verify_result, 21) << c.what;
            EXPECT_EQ(SSL_CTX_session_stat(r.ctx, SESS_STAT_HITS), 1) << c.what;
            EXPECT_EQ(r.s->ext.ticket_expected, 0) << c.what;
        } else {
            EXPECT_EQ(r.s->session, before) << c.what;
            EXPECT_EQ(r.s->ext.ticket_expected, 1) << c.what;  // a new ticket replaces the unusable one
        }
        if (c.reason != 0) {
            EXPECT_EQ(newest_reason(), c.reason) << c.what;
        }
        if (std::string(c.what) == "expired") {
            EXPECT_EQ(SSL_CTX_session_stat(r.ctx, SESS_STAT_TIMEOUTS), 1);
        }
    }
}

TEST(Resumption, NoOrBadTicket) {
    Resumer r;
    SSL_SESSION* before = r.s->session;
    Hello none({}, true);
    // The constructor marks the ticket present, so absence has to be set by hand. An absent ticket
    // leaves ticket_expected at 0, while an empty one, below, asks for a new ticket.
    none.exts[kTicketIdx].present = 0;
    EXPECT_EQ(ssl_get_prev_session(r.s, &none.info), 0);
    EXPECT_EQ(r.s->ext.ticket_expected, 0);
    Hello empty({}, true);
    EXPECT_EQ(ssl_get_prev_session(r.s, &empty.info), 0);
    EXPECT_EQ(r.s->ext.ticket_expected, 1);
    Bytes t = r.ticket_of(r.s->session);
    // Bytes 0 to 15 are the key name and 16 to 31 the IV, so this alters the IV: the name still
    // matches and the MAC check refuses the ticket.
    t[20] ^= 1;
    Hello bad(t, true);
    EXPECT_EQ(ssl_get_prev_session(r.s, &bad.info), 0);
    EXPECT_EQ(r.s->ext.ticket_expected, 1);
    EXPECT_EQ(r.s->session, before);
    // Tickets turned off: the extension is not looked at.
    r.s->options |= SSL_OP_NO_TICKET;
    Hello good(r.ticket_of(r.s->session), true);
    EXPECT_EQ(ssl_get_prev_session(r.s, &good.info), 0);
    // The previous lookup left this at 1, so the call itself must have cleared it.
    EXPECT_EQ(r.s->ext.ticket_expected, 0);
}

TEST(Resumption, FromTheCacheByTheHellosSessionId) {
    Resumer r;
    SSL_SESSION* cached = ssl_session_dup(r.s->session, 0);
    const unsigned char id[32] = {7, 7, 7};
    ASSERT_EQ(SSL_SESSION_set1_id(cached, id, sizeof id), 1);
    ASSERT_EQ(SSL_CTX_cache_session(r.ctx, cached), 1);
    // The cache holds a reference of its own, so the session outlives this release and can be
    // found below.
    SSL_SESSION_release(cached);
    SSL_SESSION* before = r.s->session;
    Hello hello({}, true);
    // Without a ticket extension the lookup falls to the hello's session id.
    hello.exts[kTicketIdx].present = 0;
    std::memcpy(hello.info.session_id, id, sizeof id);
    hello.info.session_id_len = sizeof id;
    // The cached session used the extended master secret, so without this flag the result would be
    // -1, as in the "extms used, not offered" case.
    r.s->s3.flags |= 0x200;  // the extended master secret offered, as its parser records
    EXPECT_EQ(ssl_get_prev_session(r.s, &hello.info), 1);
    EXPECT_NE(r.s->session, before);
    EXPECT_EQ(SSL_CTX_session_stat(r.ctx, SESS_STAT_HITS), 1);
    // Another id misses.
    Resumer other;
    Hello miss({}, true);
    miss.exts[kTicketIdx].present = 0;
    miss.info.session_id_len = sizeof id;
    EXPECT_EQ(ssl_get_prev_session(other.s, &miss.info), 0);
}

}  // namespace
