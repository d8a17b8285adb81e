// DTLS connections over an in-memory datagram link: each end is a BIO that
// sends and receives whole datagrams and answers the datagram controls
// (MTU query, overhead, fallback MTU, exceeded MTU, deadline). A link
// direction may lose, duplicate or reorder datagrams. Helpers build DTLS
// records and handshake fragments; a fake clock drives the timers.
#ifndef TAMZEL_TESTS_DTLS_DTLS_FIXTURE_H
#define TAMZEL_TESTS_DTLS_DTLS_FIXTURE_H

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "internal/dtls_impl.h"
#include "internal/ssl_record_layer.h"
#include "internal/statem_impl.h"
#include "support/tls_objects.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace dtls_test {

// One direction of the link. Every datagram written passes the filter:
// one in `lose_every` is lost and one in `dup_every` is sent twice, chosen
// by a fixed pseudo-random sequence (so a retransmitted flight does not
// lose the same datagrams again), and with `reorder` a datagram is held
// back and sent after the next one.
struct Wire {
    std::deque<std::string> q;
    unsigned lose_every = 0, dup_every = 0;
    bool reorder = false;
    uint32_t rng = 12345;
    std::string held;
    bool holding = false;
    std::vector<std::string> sent;  // everything offered, before the filter

    bool one_in(unsigned n) {
        rng = rng * 1103515245u + 12345u;
        return n != 0 && (rng >> 16) % n == 0;
    }
    void offer(const std::string& d) {
        sent.push_back(d);
        if (one_in(lose_every)) return;
        const bool dup = one_in(dup_every);
        if (reorder && !holding) {
            held = d;
            holding = true;
            return;
        }
        q.push_back(d);
        if (dup) q.push_back(d);
        if (holding) {
            q.push_back(held);
            holding = false;
        }
    }
    // Delivers a datagram still held back.
    void release() {
        if (holding) q.push_back(held);
        holding = false;
    }
};

struct End {
    Wire* rx = nullptr;
    Wire* tx = nullptr;
    long query_mtu = 1500, overhead = 28, fallback = 548;
    int fail_next_writes = 0;  // writes that fail as too large for the path
    bool exceeded = false;
    long last_set_mtu = 0;
    tamzel::rt::timeval deadline{0, 0};
};

inline int end_write(BIO* b, const char* data, int len) {
    auto* e = static_cast<End*>(BIO_get_impl_data(b));
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    if (e->fail_next_writes > 0) {
        e->fail_next_writes--;
        e->exceeded = true;
        return -1;
    }
    e->tx->offer(std::string(data, static_cast<size_t>(len)));
    return len;
}

inline int end_read(BIO* b, char* out, int len) {
    auto* e = static_cast<End*>(BIO_get_impl_data(b));
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    if (e->rx->q.empty()) {
        BIO_add_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    const std::string d = e->rx->q.front();
    e->rx->q.pop_front();
    const size_t n = d.size() < static_cast<size_t>(len) ? d.size() : static_cast<size_t>(len);
    std::memcpy(out, d.data(), n);
    return static_cast<int>(n);
}

inline long end_ctrl(BIO* b, int cmd, long num, void* ptr) {
    auto* e = static_cast<End*>(BIO_get_impl_data(b));
    switch (cmd) {
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU: return e->query_mtu;
    case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD: return e->overhead;
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU: return e->fallback;
    case BIO_CTRL_DGRAM_SET_MTU: e->last_set_mtu = num; return num;
    case BIO_CTRL_DGRAM_MTU_EXCEEDED: {
        const bool was = e->exceeded;
        e->exceeded = false;
        return was ? 1 : 0;
    }
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT: std::memcpy(&e->deadline, ptr, sizeof e->deadline); return 1;
    default: return 0;
    }
}

inline const BIO_meth* end_meth() {
    static BIO_meth* m = [] {
        BIO_meth* mm = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x6D, "datagram test end");
        BIO_meth_put_write(mm, end_write);
        BIO_meth_put_read(mm, end_read);
        BIO_meth_put_ctrl(mm, end_ctrl);
        return mm;
    }();
    return m;
}

// The fake clock of every connection made here, in microseconds.
inline uint64_t g_now_us = 1000000;
inline uint64_t fake_clock() { return g_now_us; }

// A DTLS connection on one end of a link.
struct Peer : tamzel_test::TlsObjects {
    explicit Peer(const SSL_PROTOCOL_TABLE* m, Wire* rx, Wire* tx) : TlsObjects(m) {
        end.rx = rx;
        end.tx = tx;
        bio = BIO_create(end_meth());
        BIO_set_impl_data(bio, &end);
        BIO_set_ready(bio, 1);
        SSL_attach_bios(s, bio, bio);
        dtls1_test_only_set_clock(s, fake_clock);
        ERR_empty_queue();
    }
    // The connection goes while the end its BIO points at is still here.
    ~Peer() {
        SSL_release(s);
        s = nullptr;
    }

    // The connection as the handshake driver leaves it mid-handshake: the
    // handshake buffer and transcript exist, reads do not re-enter it.
    void in_handshake(bool server = false) {
        if (server)
            SSL_become_server(s);
        else
            SSL_become_client(s);
        if (s->init_buf == nullptr) s->init_buf = BUF_MEM_new();
        ssl3_init_finished_mac(s);
        s->statem.in_init = 1;
        s->statem.in_handshake = 1;
        s->statem.step = server ? TLS_STEP_SERVER_READ_CLIENT_HELLO : TLS_STEP_CLIENT_READ_SERVER_HELLO;
    }
    // A finished handshake without keys: records in the clear.
    void established() {
        SSL_become_client(s);
        s->statem.flow = FLOW_FINISHED;
        s->statem.step = TLS_STEP_OK;
        s->statem.in_init = 0;
        s->statem.in_handshake = 0;
    }
    std::string transcript() const {
        char* data = nullptr;
        if (s->s3.handshake_buffer == nullptr) return {};
        const long n = BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &data);
        return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
    }

    End end;
    BIO* bio = nullptr;
};

inline std::string be(uint64_t v, int n) {
    std::string r;
    for (int i = n - 1; i >= 0; i--) r += static_cast<char>(v >> (8 * i));
    return r;
}

inline std::string dtls_record(int type, uint64_t seq, const std::string& body, int epoch = 0,
                               int version = DTLS1_2_VERSION) {
    return static_cast<char>(type) + be(static_cast<uint64_t>(version), 2) + be(static_cast<uint64_t>(epoch), 2) +
           be(seq, 6) + be(body.size(), 2) + body;
}

// One handshake fragment: header and the bytes [off, off + len) of body.
inline std::string fragment(int mt, uint16_t seq, const std::string& body, size_t off, size_t len) {
    return static_cast<char>(mt) + be(body.size(), 3) + be(seq, 2) + be(off, 3) + be(len, 3) + body.substr(off, len);
}
inline std::string whole(int mt, uint16_t seq, const std::string& body) {
    return fragment(mt, seq, body, 0, body.size());
}

inline std::string pattern(size_t n, unsigned char salt = 0) {
    std::string r(n, '\0');
    for (size_t i = 0; i < n; i++) r[i] = static_cast<char>((i * 7 + salt) & 0xFF);
    return r;
}

inline uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

// The parsed headers of the records of one datagram.
struct WireRecord {
    int type;
    int epoch;
    uint64_t seq;
    std::string body;
};
inline std::vector<WireRecord> records_of(const std::string& d) {
    std::vector<WireRecord> out;
    size_t p = 0;
    auto u = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) v = v << 8 | static_cast<unsigned char>(d[at + static_cast<size_t>(i)]);
        return v;
    };
    while (p + 13 <= d.size()) {
        const size_t len = u(p + 11, 2);
        out.push_back({static_cast<unsigned char>(d[p]), static_cast<int>(u(p + 3, 2)), u(p + 5, 6),
                       d.substr(p + 13, len)});
        p += 13 + len;
    }
    return out;
}

inline uint64_t field(const std::string& s, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace dtls_test

#endif
