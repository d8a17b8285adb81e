// Our DTLS client against our DTLS server over UDP on 127.0.0.1: the server
// answers the first ClientHello through the stateless listener, both ends
// write through a filter that loses, duplicates and reorders datagrams, and
// the fake clock of dtls_fixture.h drives the retransmission timers, so a
// lost flight costs no real time. The handshake completes, application data
// arrives once (and in order where the link keeps order), and close_notify
// closes both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "dtls/udp_fixture.h"
#include "internal/statem_client.h"
#include "internal/statem_server.h"
#include "varnel/dtls.h"
#include "varnel/ssl_settings.h"

namespace dtls_test {
namespace {

struct Link {
    unsigned lose_every, dup_every;
    bool reorder;
};

// Two ends over loopback.
struct Pair {
    UdpEnd client, server;
    bool listened = false;
    int timeouts = 0;  // times the clock moved to a deadline
    std::string failure;
    std::function<void()> on_server_done;  // run once, as the server finishes
    std::vector<std::string> read_early;   // data a finished end read meanwhile

    // Connections of the two methods; the server holds the chain of alg.
    bool open(const SSL_PROTOCOL_TABLE* cm, const SSL_PROTOCOL_TABLE* sm, const std::string& alg) {
        if (!client.open(cm) || !server.open(sm)) return false;
        use_fixed_cookie(server.ctx);
        if (!load_chain(server.s, alg) || !tamzel_test::trust_file(client.ctx, alg + "_root.pem"))
            return false;
        verify_server(client.s);
        SSL_become_client(client.s);
        return connect_udp(client.sock, client.dgram, sock_test::loopback(server.port));
    }
    void set_link(const Link& l) {
        for (UdpEnd* e : {&client, &server}) {
            e->lossy.wire.lose_every = l.lose_every;
            e->lossy.wire.dup_every = l.dup_every;
            e->lossy.wire.reorder = l.reorder;
            e->lossy.wire.rng = 12345;  // the same choices whatever came before
        }
    }

    // Nothing is in flight: delivers held-back datagrams, else moves the
    // clock to the earlier deadline and lets both ends retransmit. False
    // when neither end has a timer running.
    bool idle_step() {
        bool held = false;
        for (UdpEnd* e : {&client, &server}) {
            if (e->lossy.wire.holding) {
                lossy_release(&e->lossy, e->filter);
                held = true;
            }
        }
        if (held) return true;
        uint64_t wait = 0;
        for (UdpEnd* e : {&client, &server}) {
            tamzel::rt::timeval left{0, 0};
            if (SSL_control(e->s, DTLS_CTRL_GET_TIMEOUT, 0, &left) != 1) continue;
            const uint64_t us = static_cast<uint64_t>(left.tv_sec) * 1000000 + static_cast<uint64_t>(left.tv_usec);
            if (wait == 0 || us < wait) wait = us == 0 ? 1 : us;
        }
        if (wait == 0) return false;
        g_now_us += wait;
        timeouts++;
        for (UdpEnd* e : {&client, &server})
            if (SSL_control(e->s, DTLS_CTRL_HANDLE_TIMEOUT, 0, nullptr) < 0) return false;
        return true;
    }

    // One step of a handshake end: 1 done, 0 waiting, -1 failed.
    int step(UdpEnd& e, bool* done) {
        if (*done) {
            // A finished end still answers a repeated last flight.
            char buf[2048];
            size_t got = 0;
            const int r = SSL_read_sized(e.s, buf, sizeof buf, &got);
            if (r == 1) {
                read_early.emplace_back(buf, got);
                return 1;
            }
            if (SSL_get_error_kind(e.s, r) != TLS_ERR_WANT_READ) {
                failure = "failure after the handshake: " + error_text();
                return -1;
            }
            return 1;
        }
        if (&e == &server && !listened) {
            BIO_ADDR peer;
            BIO_ADDR_reset(&peer);
            const int r = DTLSv1_listen(e.s, &peer);
            if (r < 0) {
                failure = "listen: " + error_text();
                return -1;
            }
            ERR_empty_queue();  // a dropped datagram leaves its reason
            if (r == 0) return 0;
            listened = true;
            if (sock_test::port_of(peer) != client.port || !connect_udp(e.sock, e.dgram, peer)) {
                failure = "listener's peer";
                return -1;
            }
        }
        const int r = SSL_do_handshake(e.s);
        if (r == 1) {
            *done = true;
            if (&e == &server && on_server_done) on_server_done();
            return 1;
        }
        if (SSL_get_error_kind(e.s, r) != TLS_ERR_WANT_READ) {
            failure = std::string(&e == &client ? "client" : "server") + " at step " +
                      std::to_string(e.s->statem.step) + ": " + error_text();
            return -1;
        }
        return 0;
    }

    // Runs both ends until both finish; false on failure or when stuck.
    bool handshake() {
        bool cdone = false, sdone = false;
        for (int i = 0; i < 2000; i++) {
            if (step(client, &cdone) < 0 || step(server, &sdone) < 0) return false;
            if (cdone && sdone && !client.readable() && !server.readable()) return true;
            if (!client.readable() && !server.readable() && !idle_step()) {
                failure = "stuck: client step " + std::to_string(client.s->statem.step) + ", server step " +
                          std::to_string(server.s->statem.step);
                return false;
            }
        }
        failure = "no end after 2000 steps";
        return false;
    }

    // Writes the messages one record each from `from`, then reads at `to`
    // until nothing is left on the wire.
    std::vector<std::string> send_all(UdpEnd& from, UdpEnd& to, const std::vector<std::string>& msgs) {
        for (const std::string& m : msgs) {
            size_t put = 0;
            EXPECT_EQ(SSL_write_sized(from.s, m.data(), m.size(), &put), 1) << error_text();
        }
        lossy_release(&from.lossy, from.filter);
        std::vector<std::string> got;
        for (;;) {
            char buf[2048];
            size_t n = 0;
            const int r = SSL_read_sized(to.s, buf, sizeof buf, &n);
            if (r == 1) {
                got.emplace_back(buf, n);
                continue;
            }
            EXPECT_EQ(SSL_get_error_kind(to.s, r), TLS_ERR_WANT_READ) << error_text();
            if (!to.readable()) break;
        }
        return got;
    }
};

struct Udp : sock_test::Sockets {
    using sock_test::Sockets::run;
};

std::vector<std::string> numbered(const char* who, int n, size_t len) {
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
        std::string m = std::string(who) + "-" + std::to_string(i) + ":";
        m += pattern(len - m.size() % len, static_cast<unsigned char>(i));
        v.push_back(m);
    }
    return v;
}

struct Case {
    const char* name;
    const SSL_PROTOCOL_TABLE* (*client)();
    const SSL_PROTOCOL_TABLE* (*server)();
    const char* alg;
    Link link;
    int version;
    long mtu;  // set by the application with queries off; 0: the BIO's answer
};

const Case kCases[] = {
    {"DTLS 1.2 clean link", dtls12_client_method, dtls12_server_method, "p256", {0, 0, false}, DTLS1_2_VERSION, 0},
    {"DTLS 1.2 lossy link", dtls12_client_method, dtls12_server_method, "p256", {4, 3, true}, DTLS1_2_VERSION, 0},
    // Its losses make the client's ChangeCipherSpec overtake its key exchange.
    {"DTLS 1.2 lossy link, MTU 1000", dtls12_client_method, dtls12_server_method, "p256", {4, 3, true},
     DTLS1_2_VERSION, 1000},
    {"any version, RSA, lossy link", DTLS_any_version_client_method, DTLS_any_version_server_method, "rsa",
     {5, 4, true}, DTLS1_2_VERSION, 0},
};

// One case: handshake, data both ways, close_notify. sec_level: both
// ends' security level, -1 the default.
void run_case(Udp& t, const Case& c, int sec_level = -1) {
    SCOPED_TRACE(c.name);
    t.run([&] {
        Pair p;
        UdpEnd& client = p.client;
        UdpEnd& server = p.server;
        ASSERT_TRUE(p.open(c.client(), c.server(), c.alg)) << error_text();
        if (sec_level >= 0) {
            SSL_set_sec_level(client.s, sec_level);
            SSL_set_sec_level(server.s, sec_level);
        }
        p.set_link(c.link);
        for (UdpEnd* e : {&client, &server}) {
            if (c.mtu == 0) continue;
            e->s->options |= SSL_OP_NO_QUERY_MTU;
            ASSERT_EQ(SSL_control(e->s, DTLS_CTRL_SET_MTU, c.mtu, nullptr), c.mtu);
        }
        ASSERT_TRUE(p.handshake()) << c.name << ": " << p.failure;
        // The datagram BIO answers no MTU query: the smallest MTU, 256
        // less its 28 bytes of overhead, unless the application set one.
        // The certificate flight is cut to it.
        const size_t mtu = c.mtu != 0 ? static_cast<size_t>(c.mtu) : 228;
        size_t largest = 0;
        for (const std::string& d : server.lossy.wire.sent) largest = std::max(largest, d.size());
        EXPECT_LE(largest, mtu);
        EXPECT_GT(largest, mtu - 40);
        // Each end's ChangeCipherSpec is the byte 1 at epoch 0, and the
        // record after it (Finished) opens epoch 1 at sequence 0.
        for (UdpEnd* e : {&client, &server}) {
            std::vector<WireRecord> recs;
            for (const std::string& d : e->lossy.wire.sent)
                for (const WireRecord& r : records_of(d)) recs.push_back(r);
            auto ccs = std::find_if(recs.begin(), recs.end(), [](const WireRecord& r) { return r.type == 20; });
            ASSERT_NE(ccs, recs.end());
            EXPECT_EQ(ccs->body, "\x01");
            EXPECT_EQ(ccs->epoch, 0);
            ASSERT_NE(ccs + 1, recs.end());
            EXPECT_EQ((ccs + 1)->type, SSL3_RT_HANDSHAKE);
            EXPECT_EQ((ccs + 1)->epoch, 1);
            EXPECT_EQ((ccs + 1)->seq, 0u);
        }
        EXPECT_EQ(SSL_get_protocol_version(client.s), c.version);
        EXPECT_EQ(SSL_get_protocol_version(server.s), c.version);
        EXPECT_NE(SSL_get_options(server.s) & SSL_OP_COOKIE_EXCHANGE, 0u);
        EXPECT_EQ(client.s->verify_result, 0);
        EXPECT_TRUE(p.read_early.empty());
        // A lossy link costs retransmissions on the timer.
        if (c.link.lose_every != 0) {
            EXPECT_GT(p.timeouts, 0);
            EXPECT_LT(p.timeouts, 24);
        } else {
            EXPECT_EQ(p.timeouts, 0);
        }

        // Duplicated datagrams: every message arrives once, in order.
        p.set_link({0, 2, false});
        const std::vector<std::string> up = numbered("client", 12, 200);
        EXPECT_EQ(p.send_all(client, server, up), up);
        const std::vector<std::string> down = numbered("server", 12, 900);
        EXPECT_EQ(p.send_all(server, client, down), down);

        // Lost, duplicated and reordered datagrams: what arrives, arrives
        // once and was sent.
        p.set_link({3, 2, true});
        const std::vector<std::string> more = numbered("again", 20, 100);
        const std::vector<std::string> got = p.send_all(client, server, more);
        const std::set<std::string> sent(more.begin(), more.end());
        const std::set<std::string> unique(got.begin(), got.end());
        EXPECT_EQ(unique.size(), got.size());
        for (const std::string& g : got) EXPECT_EQ(sent.count(g), 1u);
        EXPECT_LT(got.size(), more.size());

        // close_notify both ways over a clean link.
        p.set_link({0, 0, false});
        EXPECT_EQ(SSL_shutdown(client.s), 0);
        char buf[16];
        size_t n = 0;
        const int r = SSL_read_sized(server.s, buf, sizeof buf, &n);
        EXPECT_EQ(SSL_get_error_kind(server.s, r), TLS_ERR_CLOSED) << error_text();
        EXPECT_EQ(SSL_shutdown(server.s), 1);
        EXPECT_EQ(SSL_shutdown(client.s), 1);
    });
    ERR_empty_queue();
}

TEST_F(Udp, HandshakeDataAndShutdownOverLossyLink) {
    for (const Case& c : kCases) run_case(*this, c);
}

TEST_F(Udp, Dtls10OverLossyLink) {
    // Its signatures are SHA-1 ones.
    run_case(*this, {"DTLS 1.0", dtls10_client_method, dtls10_server_method, "p256", {4, 3, true}, DTLS1_VERSION, 0},
             0);
}

// The server writes as soon as it has sent its Finished, and that record
// reaches the client ahead of the Finished: the client holds it until its
// handshake ends and then reads it once.
TEST_F(Udp, DataOvertakingTheServersFinishedArrivesAfterTheHandshake) {
    run([&] {
        Pair p;
        ASSERT_TRUE(p.open(dtls12_client_method(), dtls12_server_method(), "p256"));
        p.set_link({0, 0, false});
        Lossy& out = p.server.lossy;
        // The server's epoch 1 datagrams: its Finished, then the data.
        out.keep = [](const std::string& d) { return records_of(d)[0].epoch == 1; };
        const std::string early = "written right after Finished";
        p.on_server_done = [&] {
            size_t put = 0;
            EXPECT_EQ(SSL_write_sized(p.server.s, early.data(), early.size(), &put), 1) << error_text();
            out.keep = nullptr;
            ASSERT_EQ(out.kept.size(), 2u);
            EXPECT_EQ(records_of(out.kept[1])[0].type, SSL3_RT_APPLICATION_DATA);
            for (const size_t i : {1, 0, 1})  // the data, the Finished, the data again
                BIO_write_bytes(BIO_following(p.server.filter), out.kept[i].data(), static_cast<int>(out.kept[i].size()));
        };
        ASSERT_TRUE(p.handshake()) << p.failure;
        std::vector<std::string> got = p.read_early;
        for (;;) {
            char buf[128];
            size_t n = 0;
            if (SSL_read_sized(p.client.s, buf, sizeof buf, &n) != 1) break;
            got.emplace_back(buf, n);
        }
        EXPECT_EQ(got, std::vector<std::string>{early});
    });
}

// A server that never answers: the ClientHello goes out again after 1, 2,
// 4, ... 60 s of the fake clock, and the thirteenth timeout fails the
// handshake.
TEST_F(Udp, SilentServerBacksOffThenTimesOut) {
    run([&] {
        UdpEnd client;
        ASSERT_TRUE(client.open(dtls12_client_method()));
        uint16_t port = 0;
        const int silent = open_udp(&port);
        ASSERT_GE(silent, 0);
        SSL_become_client(client.s);
        ASSERT_TRUE(connect_udp(client.sock, client.dgram, sock_test::loopback(port)));
        std::vector<uint64_t> gaps;
        uint64_t last = g_now_us;
        int r = SSL_do_handshake(client.s);
        for (int i = 0; i < 20 && SSL_get_error_kind(client.s, r) == TLS_ERR_WANT_READ; i++) {
            tamzel::rt::timeval left{0, 0};
            ASSERT_EQ(SSL_control(client.s, DTLS_CTRL_GET_TIMEOUT, 0, &left), 1);
            g_now_us += static_cast<uint64_t>(left.tv_sec) * 1000000 + static_cast<uint64_t>(left.tv_usec);
            const size_t before = client.lossy.wire.sent.size();
            r = SSL_do_handshake(client.s);
            if (client.lossy.wire.sent.size() > before) {
                gaps.push_back((g_now_us - last) / 1000000);
                last = g_now_us;
            }
        }
        EXPECT_EQ(gaps, (std::vector<uint64_t>{1, 2, 4, 8, 16, 32, 60, 60, 60, 60, 60, 60}));
        EXPECT_EQ(SSL_get_error_kind(client.s, r), TLS_ERR_PROTOCOL);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_READ_TIMEOUT_EXPIRED));
        // Every attempt is the same ClientHello record, numbered on.
        ASSERT_EQ(client.lossy.wire.sent.size(), 13u);
        for (size_t i = 0; i < 13; i++) {
            const std::vector<WireRecord> recs = records_of(client.lossy.wire.sent[i]);
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(recs[0].seq, i);
            EXPECT_EQ(recs[0].body, records_of(client.lossy.wire.sent[0])[0].body);
        }
        BIO_socket_close(silent);
        ERR_empty_queue();
    });
}

// The use_srtp extension over a real handshake: the server picks, of the
// profiles both ends have, the one that stands first in its own list, and
// both ends report it; without a common profile, or without a list at one
// end, the handshake completes with none.
TEST_F(Udp, SrtpProfileNegotiated) {
    struct SrtpCase {
        const char* client;  // nullptr: no list
        const char* server;
        const char* chosen;  // nullptr: none
    };
    const SrtpCase cases[] = {
        {"SRTP_AES128_CM_SHA1_80:SRTP_AEAD_AES_128_GCM", "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80",
         "SRTP_AEAD_AES_128_GCM"},
        {"SRTP_AES128_CM_SHA1_80:SRTP_AEAD_AES_128_GCM", "SRTP_AES128_CM_SHA1_32:SRTP_AES128_CM_SHA1_80",
         "SRTP_AES128_CM_SHA1_80"},
        {"SRTP_AES128_CM_SHA1_32", "SRTP_AES128_CM_SHA1_80", nullptr},
        {"SRTP_AES128_CM_SHA1_80", nullptr, nullptr},
        {nullptr, "SRTP_AES128_CM_SHA1_80", nullptr},
    };
    for (const SrtpCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.client ? c.client : "-") << " / " << (c.server ? c.server : "-"));
        run([&] {
            Pair p;
            ASSERT_TRUE(p.open(dtls12_client_method(), dtls12_server_method(), "p256")) << error_text();
            p.set_link({0, 0, false});
            if (c.client != nullptr) {
                ASSERT_EQ(SSL_set_srtp_profile_string(p.client.s, c.client), 0);
            }
            if (c.server != nullptr) {
                ASSERT_EQ(SSL_set_srtp_profile_string(p.server.s, c.server), 0);
            }
            // The ClientHello with its profiles must fit one datagram for
            // the listener.
            for (UdpEnd* e : {&p.client, &p.server}) {
                e->s->options |= SSL_OP_NO_QUERY_MTU;
                ASSERT_EQ(SSL_control(e->s, DTLS_CTRL_SET_MTU, 1000, nullptr), 1000);
            }
            ASSERT_TRUE(p.handshake()) << p.failure;
            for (SSL* s : {p.client.s, p.server.s}) {
                const SRTP_PROFILE* got = SSL_get_negotiated_srtp_profile(s);
                if (c.chosen == nullptr) {
                    EXPECT_EQ(got, nullptr) << (s == p.client.s ? "client" : "server");
                } else {
                    ASSERT_NE(got, nullptr) << (s == p.client.s ? "client" : "server");
                    EXPECT_STREQ(got->name, c.chosen);
                }
            }
        });
    }
    ERR_empty_queue();
}

// The client's parser takes exactly one profile of its own list and an
// empty MKI; the server's takes an even list and a MKI that fills the rest.
TEST(SrtpParsers, ClientAndServerRefuseMalformedData) {
    constexpr unsigned kDecodeError = 50, kIllegalParameter = 47;
    struct ParseCase {
        bool server;
        const char* list;  // the parsing end's profiles, nullptr: none
        std::string data;
        int ok;
        unsigned alert;
        uint32_t reason;
        uint32_t chosen;  // with ok: the id selected, 0 none
    };
    const std::string one80 = std::string("\x00\x02\x00\x01", 4);
    const ParseCase cases[] = {
        {false, "SRTP_AES128_CM_SHA1_80", one80 + std::string(1, '\0'), 1, 0, 0, 1},
        {false, "SRTP_AES128_CM_SHA1_80", std::string("\x00\x04\x00\x01\x00\x02\x00", 7), 0, kDecodeError,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {false, "SRTP_AES128_CM_SHA1_80", one80, 0, kDecodeError, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {false, "SRTP_AES128_CM_SHA1_80", one80 + std::string("\x01\x07", 2), 0, kDecodeError,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {false, "SRTP_AES128_CM_SHA1_80", one80 + std::string("\x01", 1), 0, kIllegalParameter,
         SSL_R_BAD_SRTP_MKI_VALUE, 0},
        {false, nullptr, one80 + std::string(1, '\0'), 0, kDecodeError, SSL_R_NO_SRTP_PROFILES, 0},
        {false, "SRTP_AES128_CM_SHA1_32", one80 + std::string(1, '\0'), 0, kDecodeError,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {true, "SRTP_AES128_CM_SHA1_32:SRTP_AES128_CM_SHA1_80",
         std::string("\x00\x04\x00\x01\x00\x02\x01\x07", 8), 1, 0, 0, 2},
        {true, "SRTP_AES128_CM_SHA1_32", one80 + std::string(1, '\0'), 1, 0, 0, 0},
        {true, nullptr, std::string("\xFF", 1), 1, 0, 0, 0},  // no list: not looked at
        {true, "SRTP_AES128_CM_SHA1_80", std::string("\x00\x03\x00\x01\x00\x00", 6), 0, kDecodeError,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {true, "SRTP_AES128_CM_SHA1_80", std::string("\x00\x04\x00\x01", 4), 0, kDecodeError,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {true, "SRTP_AES128_CM_SHA1_80", one80, 0, kDecodeError, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, 0},
        {true, "SRTP_AES128_CM_SHA1_80", one80 + std::string("\x02\x07", 2), 0, kDecodeError,
         SSL_R_BAD_SRTP_MKI_VALUE, 0},
        {true, "SRTP_AES128_CM_SHA1_80", one80 + std::string("\x00\x07", 2), 0, kDecodeError,
         SSL_R_BAD_SRTP_MKI_VALUE, 0},
    };
    constexpr size_t kUseSrtp = 10;  // its row of the extension table
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.server ? "server " : "client ") << (c.list ? c.list : "-") << ", "
                                          << c.data.size() << " bytes");
        Wire a, b;
        Peer p(dtls12_method(), &a, &b);
        if (c.server) SSL_become_server(p.s);
        if (c.list != nullptr) {
            ASSERT_EQ(SSL_set_srtp_profile_string(p.s, c.list), 0);
        }
        TLS_READ_CURSOR pkt;
        ASSERT_EQ(rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()), 1);
        ERR_empty_queue();
        const int r = c.server ? tls_parse_ctos_use_srtp(p.s, &pkt, EXTCTX_CLIENT_HELLO, nullptr, 0)
                               : tls_client_ext_parser(kUseSrtp)(p.s, &pkt, EXTCTX_TLS1_2_SERVER_HELLO, nullptr, 0);
        EXPECT_EQ(r, c.ok);
        if (c.ok) {
            const SRTP_PROFILE* got = SSL_get_negotiated_srtp_profile(p.s);
            EXPECT_EQ(got != nullptr ? got->id : 0u, c.chosen);
        } else {
            EXPECT_EQ(static_cast<unsigned>(p.s->s3.send_alert[1]), c.alert);
            EXPECT_EQ(newest_reason(), c.reason);
        }
    }
    ERR_empty_queue();
}

}  // namespace
}  // namespace dtls_test
