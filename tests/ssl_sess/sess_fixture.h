// What the session tests share: a context and a connection, sessions with
// chosen ids and times, and a clock the tests set.
#ifndef TAMZEL_TESTS_SSL_SESS_FIXTURE_H
#define TAMZEL_TESTS_SSL_SESS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/ssl_sess_impl.h"
#include "support/hex.h"
#include "support/tls_objects.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace sess_test {

using Bytes = std::vector<unsigned char>;

inline uint32_t& clock_now() {
    static uint32_t now = 1000;
    return now;
}
inline uint32_t test_clock() { return clock_now(); }

// Installs the test clock for a scope.
struct Clock {
    explicit Clock(uint32_t start) {
        clock_now() = start;
        ssl_session_test_only_set_clock(&test_clock);
    }
    ~Clock() { ssl_session_test_only_set_clock(nullptr); }
    void set(uint32_t t) { clock_now() = t; }
};

inline uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

// A context with a connection of it; the connection's alerts go nowhere.
struct Tls : tamzel_test::TlsObjects {
    explicit Tls(const SSL_PROTOCOL_TABLE* m = tls12_method(), bool server = true) : TlsObjects(m) {
        EXPECT_EQ(ssl_load_suite_algorithms(ctx), 1);
        s->server = server ? 1 : 0;
        s->version = m->version == TLS_ANY_VERSION ? TLS1_2_VERSION : m->version;
        SSL_set0_write_bio(s, BIO_create(BIO_sink_memory()));
        ERR_empty_queue();
    }
};

// A session of `version` with the id bytes, created at `created` with
// `lifetime` seconds; the caller owns the reference.
inline SSL_SESSION* make_session(const Bytes& id, uint32_t created = 1000, uint32_t lifetime = 300,
                                 int version = TLS1_2_VERSION) {
    SSL_SESSION* ss = SSL_SESSION_new();
    EXPECT_NE(ss, nullptr);
    ss->ssl_version = version;
    EXPECT_EQ(SSL_SESSION_set1_id(ss, id.data(), static_cast<unsigned int>(id.size())), 1);
    SSL_SESSION_set_created(ss, created);
    SSL_SESSION_set_lifetime(ss, lifetime);
    return ss;
}

// The cache's list from head (expires last) to tail, as first id bytes.
inline Bytes list_order(SSL_CTX* ctx) {
    Bytes out;
    for (SSL_SESSION* p = ctx->session_cache_head; p != nullptr && p->owner == ctx; p = p->next) {
        out.push_back(p->session_id[0]);
        if (p == ctx->session_cache_tail) break;
    }
    return out;
}

}  // namespace sess_test

#endif
