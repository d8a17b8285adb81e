// A client connection and helpers to build its ClientHello, to take an
// extension block apart and to feed it server messages as byte strings.
#ifndef TAMZEL_TESTS_SSL_CLIENT_CLIENT_FIXTURE_H
#define TAMZEL_TESTS_SSL_CLIENT_CLIENT_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/statem_client.h"
#include "ssl_statem/statem_fixture.h"

namespace tamzel_test {

inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}
inline std::string u16(unsigned v) { return bytes({static_cast<int>(v >> 8) & 0xFF, static_cast<int>(v) & 0xFF}); }
inline std::string u24(size_t v) {
    return bytes({static_cast<int>(v >> 16) & 0xFF, static_cast<int>(v >> 8) & 0xFF, static_cast<int>(v) & 0xFF});
}
inline std::string vec1(const std::string& s) { return static_cast<char>(s.size()) + s; }
inline std::string vec2(const std::string& s) { return u16(static_cast<unsigned>(s.size())) + s; }
inline std::string ext(unsigned type, const std::string& data) { return u16(type) + vec2(data); }
inline std::string hex_of(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

// A client over one end of a BIO pair, its handshake buffer ready.
struct Client : Conn {
    explicit Client(const SSL_PROTOCOL_TABLE* m = TLS_any_version_method()) : Conn(m) {
        s->server = 0;
        EXPECT_EQ(ssl_load_suite_algorithms(ctx), 1);
        s->init_buf = BUF_MEM_new();
        BUF_MEM_grow(s->init_buf, SSL3_HANDSHAKE_BUFFER_SIZE);
    }
    // ClientHello body as the constructor writes it ("" when it fails).
    std::string hello(int* ok = nullptr) {
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init_grow(&pkt, s->init_buf), 1);
        EXPECT_EQ(ssl3_open_handshake_message(s, &pkt, SSL3_MT_CLIENT_HELLO), 1);
        const int r = tls_construct_client_hello(s, &pkt);
        if (ok != nullptr) *ok = r;
        size_t n = 0;
        if (!r || !WPACKET_end_sub(&pkt) || !WPACKET_bytes_written(&pkt, &n) || !WPACKET_complete(&pkt)) {
            WPACKET_release(&pkt);
            return {};
        }
        return std::string(s->init_buf->data + SSL3_HM_HEADER_LENGTH, n - SSL3_HM_HEADER_LENGTH);
    }
    // What a message constructor writes ("" and *ok 0 when it fails).
    std::string build(TLS_CONSTRUCT_FN fn, int* ok = nullptr) {
        WPACKET pkt;
        EXPECT_EQ(WPACKET_init_grow(&pkt, s->init_buf), 1);
        const int r = fn(s, &pkt);
        if (ok != nullptr) *ok = r;
        size_t n = 0;
        std::string out;
        if (r && WPACKET_bytes_written(&pkt, &n)) out.assign(s->init_buf->data, n);
        WPACKET_release(&pkt);
        return out;
    }
    // Runs a processor over a message body kept in the handshake buffer
    // (as the driver leaves it: header first).
    template <class F>
    int process(int mt, const std::string& body, F f) {
        const std::string msg = handshake(mt, body);
        BUF_MEM_grow(s->init_buf, msg.size());
        std::memcpy(s->init_buf->data, msg.data(), msg.size());
        s->init_msg = s->init_buf->data + SSL3_HM_HEADER_LENGTH;
        s->init_num = body.size();
        s->s3.message_size = body.size();
        TLS_READ_CURSOR pkt;
        rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(s->init_msg), body.size());
        return f(s, &pkt);
    }
};

// The parts of a ClientHello body.
struct Hello {
    int version = 0;
    std::string random, session_id, suites, compression;
    std::map<unsigned, std::string> exts;
    std::vector<unsigned> order;
    bool ok = false;
};

// Whether a suite list (2-byte codes) holds code.
inline bool has_suite(const std::string& suites, unsigned code) {
    for (size_t i = 0; i + 1 < suites.size(); i += 2)
        if (u16(code) == suites.substr(i, 2)) return true;
    return false;
}

inline Hello parse_hello(const std::string& body) {
    Hello h;
    size_t p = 0;
    auto take = [&](size_t n) {
        std::string r = p + n <= body.size() ? body.substr(p, n) : std::string();
        p += n;
        return r;
    };
    auto len = [&](size_t n) {
        size_t v = 0;
        for (size_t i = 0; i < n && p < body.size(); i++) v = v << 8 | static_cast<unsigned char>(body[p++]);
        return v;
    };
    h.version = static_cast<int>(len(2));
    h.random = take(32);
    h.session_id = take(len(1));
    h.suites = take(len(2));
    h.compression = take(len(1));
    if (p == body.size()) {
        h.ok = true;
        return h;
    }
    const size_t block = len(2);
    const size_t end = p + block;
    while (p + 4 <= end && p + 4 <= body.size()) {
        const unsigned type = static_cast<unsigned>(len(2));
        h.exts[type] = take(len(2));
        h.order.push_back(type);
    }
    h.ok = p == end && end == body.size();
    return h;
}

}  // namespace tamzel_test

#endif
