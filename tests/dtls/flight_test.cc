// Two connections run a four-flight handshake through the real handshake
// driver with scripted roles, over a link that loses, reorders and
// duplicates datagrams: retransmission on the timer and on a repeated
// Finished completes it, every message arrives whole and once, and
// application data then arrives once and in order.
#include <gtest/gtest.h>

#include <map>

#include "dtls/dtls_fixture.h"
#include "varnel/evp.h"

namespace dtls_test {
namespace {

constexpr int kClientHello = 1, kServerHello = 2, kServerDone = 14, kFinished = 20;

struct Message {
    int type;
    std::string body;
};
// Flight i is written by the client when i is even.
const std::vector<std::vector<Message>>& flights() {
    static const std::vector<std::vector<Message>> f = {
        {{kClientHello, pattern(3000, 1)}},
        {{kServerHello, pattern(2000, 2)}, {kServerDone, ""}},
        {{kFinished, pattern(12, 3)}},
        {{kFinished, pattern(12, 4)}},
    };
    return f;
}

struct Role {
    size_t next = 0;  // the flight to write or read
    size_t msg = 0;   // its next message
    std::vector<Message> received;
    const std::string* body = nullptr;
};
std::map<const SSL*, Role>* g_roles = nullptr;
const std::string* g_body = nullptr;

Role& role(const SSL* s) { return (*g_roles)[s]; }
bool mine(const SSL* s, size_t flight) { return (flight % 2 == 0) != (s->server != 0); }

int construct_body(SSL*, WPACKET* pkt) {
    return WPACKET_append_bytes(pkt, g_body->data(), g_body->size()) ? CONSTRUCT_DONE : CONSTRUCT_FAILED;
}

int write_transition(SSL* s) {
    Role& r = role(s);
    for (;;) {
        if (r.next >= flights().size()) {
            s->statem.step = TLS_STEP_OK;
            return TRANSITION_CONTINUE;
        }
        if (!mine(s, r.next)) return TRANSITION_FINISHED;
        if (r.msg < flights()[r.next].size()) {
            s->statem.step = s->server ? TLS_STEP_SERVER_WRITE_SERVER_HELLO : TLS_STEP_CLIENT_WRITE_CLIENT_HELLO;
            return TRANSITION_CONTINUE;
        }
        r.next++;
        r.msg = 0;
    }
}
int pre_work(SSL* s, int wst) {
    if (s->statem.step == TLS_STEP_OK) return tls_finish_handshake(s, wst, 1, 1);
    s->statem.use_timer = 1;
    return WORK_CONTINUE;
}
int construct(SSL* s, WPACKET*, TLS_CONSTRUCT_FN* confunc, int* mt) {
    const Role& r = role(s);
    const Message& m = flights()[r.next][r.msg];
    g_body = &m.body;
    *confunc = construct_body;
    *mt = m.type;
    return 1;
}
int post_work(SSL* s, int) {
    role(s).msg++;
    return varl_statem_flush_write_bio(s) ? WORK_CONTINUE : WORK_PENDING_1;
}
int read_transition(SSL* s, int mt) {
    const Role& r = role(s);
    if (r.next < flights().size() && !mine(s, r.next) && flights()[r.next][r.msg].type == mt) {
        s->statem.step = s->server ? TLS_STEP_SERVER_READ_CLIENT_HELLO : TLS_STEP_CLIENT_READ_SERVER_HELLO;
        return 1;
    }
    SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    return 0;
}
size_t max_size(SSL*) { return 100000; }
int process(SSL* s, TLS_READ_CURSOR* pkt) {
    Role& r = role(s);
    r.received.push_back({s->s3.message_type, std::string(reinterpret_cast<const char*>(rpacket_data(pkt)),
                                                          rpacket_remaining(pkt))});
    if (++r.msg < flights()[r.next].size()) return PROCESS_CONTINUE_READING;
    r.next++;
    r.msg = 0;
    return PROCESS_DONE_READING;
}
int post_process(SSL*, int) { return WORK_CONTINUE; }

// DTLS 1.2 whose Finished value is a constant: the scripted roles have no
// key schedule, and the record layer needs a Finished to recognise a
// repeated last flight.
size_t fixed_finished(SSL*, const char*, size_t, unsigned char* out) {
    std::memset(out, 0xF1, 12);
    return 12;
}
template <const SSL_PROTOCOL_TABLE* (*Base)()>
const SSL_PROTOCOL_TABLE* scripted() {
    static SSL_VERSION_OPS ops = *Base()->ops;
    static SSL_PROTOCOL_TABLE table = *Base();
    ops.final_finish_mac = fixed_finished;
    table.ops = &ops;
    return &table;
}
const SSL_PROTOCOL_TABLE* scripted_method() { return scripted<dtls12_method>(); }

constexpr TLS_ROLE_HOOKS kScripted = {write_transition, pre_work, construct,    post_work,
                                      read_transition,  max_size, process,      post_process};

bool done(SSL* s) { return SSL_is_handshake_complete(s) != 0; }

// Runs both sides until both have finished and the link is quiet; moves
// the clock to the earliest deadline whenever nothing is in flight. False
// when a side fails or the exchange stalls.
bool run_handshake(SSL* cl, SSL* sv, Wire& a, Wire& b, int max_rounds) {
    for (int round = 0; round < max_rounds; round++) {
        for (SSL* s : {cl, sv}) {
            if (!done(s)) {
                SSL_do_handshake(s);
            } else {
                char buf[64];
                SSL_read(s, buf, sizeof buf);  // serves the peer's repeated flight
            }
            if (s->statem.flow == FLOW_ERROR) return false;
        }
        if (!a.q.empty() || !b.q.empty()) continue;
        a.release();
        b.release();
        if (!a.q.empty() || !b.q.empty()) continue;
        if (done(cl) && done(sv)) return true;
        uint64_t best = 0;
        for (SSL* s : {cl, sv}) {
            const tamzel::rt::timeval& t = s->d1->next_timeout;
            const uint64_t at = static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_usec);
            if (at != 0 && (best == 0 || at < best)) best = at;
        }
        if (best == 0) return false;
        g_now_us = best;
    }
    return false;
}

// Datagrams of the handshake over a clean link at an MTU of 600 (575 body
// bytes a fragment, each message flushed): the ClientHello in 6, the
// ServerHello in 4, ServerHelloDone and each Finished in 1.
constexpr size_t kCleanDatagrams = 13;

struct Flights : ::testing::Test {
    std::map<const SSL*, Role> roles;
    Wire c2s, s2c;
    Peer client{scripted_method(), &s2c, &c2s};
    Peer server{scripted_method(), &c2s, &s2c};
    void SetUp() override {
        g_roles = &roles;
        g_now_us = 1000000;
        SSL_become_client(client.s);
        SSL_become_server(server.s);
        client.s->statem.hooks = &kScripted;
        server.s->statem.hooks = &kScripted;
        client.end.query_mtu = server.end.query_mtu = 600;
    }
    void TearDown() override { g_roles = nullptr; }

    bool handshake(int max_rounds) { return run_handshake(client.s, server.s, c2s, s2c, max_rounds); }
    void expect_all_messages() {
        std::vector<Message> to_server, to_client;
        for (size_t i = 0; i < flights().size(); i++)
            for (const Message& m : flights()[i]) (i % 2 == 0 ? to_server : to_client).push_back(m);
        const std::vector<Message>& a = roles[server.s].received;
        const std::vector<Message>& b = roles[client.s].received;
        ASSERT_EQ(a.size(), to_server.size());
        ASSERT_EQ(b.size(), to_client.size());
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(a[i].type, to_server[i].type);
            EXPECT_EQ(a[i].body, to_server[i].body);
        }
        for (size_t i = 0; i < b.size(); i++) {
            EXPECT_EQ(b[i].type, to_client[i].type);
            EXPECT_EQ(b[i].body, to_client[i].body);
        }
    }
    void exchange_data() {
        for (Wire* w : {&c2s, &s2c}) {
            w->lose_every = 0;
            w->reorder = false;
            w->dup_every = 2;
        }
        for (int i = 0; i < 20; i++) {
            const std::string m = "message " + std::to_string(i);
            ASSERT_EQ(SSL_write(client.s, m.data(), static_cast<int>(m.size())), static_cast<int>(m.size()));
        }
        std::vector<std::string> got;
        char buf[100];
        int n;
        while ((n = SSL_read(server.s, buf, sizeof buf)) > 0) got.emplace_back(buf, static_cast<size_t>(n));
        ASSERT_EQ(got.size(), 20u);
        for (int i = 0; i < 20; i++) EXPECT_EQ(got[static_cast<size_t>(i)], "message " + std::to_string(i));
    }
};

TEST_F(Flights, CleanLink) {
    ASSERT_TRUE(handshake(50));
    expect_all_messages();
    EXPECT_EQ(c2s.sent.size() + s2c.sent.size(), kCleanDatagrams);  // nothing sent twice
    exchange_data();
}

TEST_F(Flights, LossyReorderingDuplicatingLink) {
    struct Case {
        const char* name;
        unsigned lose, dup;
        bool reorder;
    };
    const Case cases[] = {
        {"every third lost", 3, 0, false},
        {"every second duplicated", 0, 2, false},
        {"reordered", 0, 0, true},
        {"all three", 4, 3, true},
    };
    for (const Case& c : cases) {
        std::map<const SSL*, Role> r;
        g_roles = &r;
        Wire a, b;
        Peer cl(scripted_method(), &b, &a), sv(scripted_method(), &a, &b);
        for (Wire* w : {&a, &b}) {
            w->lose_every = c.lose;
            w->dup_every = c.dup;
            w->reorder = c.reorder;
        }
        SSL_become_client(cl.s);
        SSL_become_server(sv.s);
        cl.s->statem.hooks = &kScripted;
        sv.s->statem.hooks = &kScripted;
        cl.end.query_mtu = sv.end.query_mtu = 600;
        const bool ok = run_handshake(cl.s, sv.s, a, b, 400);
        ASSERT_TRUE(ok) << c.name;
        if (c.lose != 0) {
            EXPECT_GT(a.sent.size() + b.sent.size(), kCleanDatagrams) << c.name;
        }
        // Every message arrived whole and once.
        ASSERT_EQ(r[sv.s].received.size(), 2u) << c.name;
        ASSERT_EQ(r[cl.s].received.size(), 3u) << c.name;
        EXPECT_EQ(r[sv.s].received[0].body, flights()[0][0].body) << c.name;
        EXPECT_EQ(r[cl.s].received[0].body, flights()[1][0].body) << c.name;
        g_roles = &roles;
    }
}

TEST_F(Flights, DtlsOneZeroOverALossyLink) {
    std::map<const SSL*, Role> r;
    g_roles = &r;
    Wire a, b;
    a.lose_every = b.lose_every = 4;
    a.reorder = b.reorder = true;
    Peer cl(scripted<dtls10_method>(), &b, &a), sv(scripted<dtls10_method>(), &a, &b);
    // DTLS 1.0 needs the MD5-SHA1 digest, which suite loading fills in.
    ASSERT_NE(cl.ctx->ssl_digest_methods[SSL_MD_MD5_SHA1_IDX], nullptr);
    SSL_become_client(cl.s);
    SSL_become_server(sv.s);
    cl.s->statem.hooks = &kScripted;
    sv.s->statem.hooks = &kScripted;
    cl.end.query_mtu = sv.end.query_mtu = 600;
    ASSERT_TRUE(run_handshake(cl.s, sv.s, a, b, 400)) << std::hex << ERR_peek_newest_code();
    ASSERT_EQ(r[sv.s].received.size(), 2u);
    ASSERT_EQ(r[cl.s].received.size(), 3u);
    EXPECT_EQ(r[cl.s].received[0].body, flights()[1][0].body);
    for (const std::string& d : a.sent) EXPECT_EQ(field(d, 1, 2), static_cast<uint64_t>(DTLS1_VERSION));
    g_roles = &roles;
}

TEST_F(Flights, LostLastFlightIsResentWhenThePeerRepeatsItsFinished) {
    // Everything flows until the server's last flight, which is lost.
    for (int round = 0; round < 20 && !done(server.s); round++) {
        SSL_do_handshake(client.s);
        SSL_do_handshake(server.s);
    }
    ASSERT_TRUE(done(server.s));
    ASSERT_FALSE(s2c.q.empty());
    s2c.q.clear();
    // Only the client's timer runs out: the server resends because the
    // client's Finished arrives again.
    server.s->d1->next_timeout = {2000000000, 0};
    ASSERT_TRUE(handshake(50));
    expect_all_messages();
    exchange_data();
}

}  // namespace
}  // namespace dtls_test
