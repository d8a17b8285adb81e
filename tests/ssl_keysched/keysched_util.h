// Helpers of the key-schedule tests: connections with their suite
// algorithms loaded and a captured key log, RFC 8448 values by section, and
// an HMAC, P_hash and HKDF-Expand-Label built here from the library's
// digests only, as an independent reference.
#ifndef TAMZEL_TESTS_SSL_KEYSCHED_UTIL_H
#define TAMZEL_TESTS_SSL_KEYSCHED_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "support/hex.h"
#include "support/rfc8448_trace.h"
#include "support/tls_objects.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace keysched_test {

using tamzel_test::Bytes;

// ---- independent references ----

inline Bytes digest(const char* name, const Bytes& data) {
    const EVP_MD* md = EVP_find_digest_by_name(name);
    EXPECT_NE(md, nullptr) << name;
    unsigned char out[64];
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestOneShot(data.data(), data.size(), out, &n, md, nullptr), 1);
    return Bytes(out, out + n);
}

// RFC 2104 over a digest with a 64-byte block (SHA-256, SHA-1, MD5) or a
// 128-byte block (SHA-384).
inline Bytes hmac(const char* name, Bytes key, const Bytes& data) {
    const size_t block = std::strcmp(name, "SHA384") == 0 ? 128 : 64;
    if (key.size() > block) key = digest(name, key);
    key.resize(block, 0);
    Bytes inner(key), outer(key);
    for (auto& b : inner) b ^= 0x36;
    for (auto& b : outer) b ^= 0x5c;
    inner.insert(inner.end(), data.begin(), data.end());
    const Bytes ih = digest(name, inner);
    outer.insert(outer.end(), ih.begin(), ih.end());
    return digest(name, outer);
}

// P_hash of RFC 5246 section 5.
inline Bytes p_hash(const char* name, const Bytes& secret, const Bytes& seed, size_t n) {
    Bytes out, a = seed;
    while (out.size() < n) {
        a = hmac(name, secret, a);
        Bytes in(a);
        in.insert(in.end(), seed.begin(), seed.end());
        const Bytes block = hmac(name, secret, in);
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(n);
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// HKDF-Expand-Label of RFC 8446 7.1 with SHA-256.
inline Bytes expand_label(const Bytes& secret, const char* label, const Bytes& context, size_t n) {
    const Bytes full = cat({text("tls13 "), text(label)});
    Bytes info = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), static_cast<uint8_t>(full.size())};
    info = cat({info, full, Bytes{static_cast<uint8_t>(context.size())}, context});
    Bytes out, t;
    for (uint8_t i = 1; out.size() < n; i++) {
        t = hmac("SHA256", secret, cat({t, info, Bytes{i}}));
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(n);
    return out;
}

// ---- RFC 8448 trace ----

inline const std::vector<std::string>& trace() { return tamzel_test::rfc8448_lines(); }

// The value labelled `label` after the `occurrence`-th line holding
// `marker` in section `section` (3, 4 or 5).
inline Bytes traced(int section, const std::string& marker, const std::string& label, int occurrence = 0) {
    const auto& lines = trace();
    const std::string heading = std::to_string(section) + ".  ";
    size_t from = 0;
    while (from < lines.size() && lines[from].rfind(heading, 0) != 0) from++;
    return tamzel_test::rfc8448_value(from, marker, occurrence, label);
}

// ---- connections ----

// Key-log lines by connection.
inline std::map<const SSL*, std::vector<std::string>>& keylog_lines() {
    static std::map<const SSL*, std::vector<std::string>> m;
    return m;
}
inline void keylog(const SSL* s, const char* line) { keylog_lines()[s].push_back(line); }

// A connection of one role with a session of its own, the suite's
// algorithms loaded and a fresh transcript; randoms may be set afterwards.
struct Conn : tamzel_test::TlsObjects {
    Conn(const SSL_PROTOCOL_TABLE* method, bool server, const char* suite) : TlsObjects(method) {
        EXPECT_EQ(ssl_load_suite_algorithms(ctx), 1);
        ctx->keylog_callback = reinterpret_cast<void*>(&keylog);
        s->server = server ? 1 : 0;
        s->session = &session;
        s->s3.new_cipher = suite != nullptr ? ssl3_cipher_by_standard_name(suite) : nullptr;
        EXPECT_TRUE(suite == nullptr || s->s3.new_cipher != nullptr) << suite;
        session.cipher = s->s3.new_cipher;
        EXPECT_EQ(ssl3_init_finished_mac(s), 1);
        // Somewhere for the alert of a failure to go.
        SSL_set0_write_bio(s, BIO_create(BIO_sink_memory()));
        ERR_empty_queue();
    }
    ~Conn() {
        keylog_lines().erase(s);
        s->session = nullptr;
        s->psksession = nullptr;
        s->s3.new_cipher = nullptr;
    }

    void feed(const Bytes& m) { ASSERT_EQ(ssl3_finish_mac(s, m.data(), m.size()), 1); }
    const std::vector<std::string>& log() { return keylog_lines()[s]; }
    // The secret of the last key-log line with this label, as bytes.
    Bytes logged(const std::string& label) {
        for (auto it = log().rbegin(); it != log().rend(); ++it)
            if (it->rfind(label + " ", 0) == 0) return tamzel_test::hex(it->substr(it->rfind(' ') + 1));
        ADD_FAILURE() << "no key-log line " << label;
        return {};
    }
    Bytes secret(int row, size_t n = 32) const { return Bytes(s->tls13_secrets[row], s->tls13_secrets[row] + n); }
    uint32_t reason() const { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

    SSL_SESSION session{};
};

// Seals one TLS 1.3 record with the connection's write keys: the wire
// bytes after the header.
inline Bytes seal13(SSL* s, const Bytes& payload, int inner_type) {
    Bytes buf(payload);
    buf.push_back(static_cast<uint8_t>(inner_type));
    const size_t len = buf.size();
    buf.resize(len + 32);
    TLS_RECORD r{};
    r.type = SSL3_RT_APPLICATION_DATA;
    r.rec_version = 0x0303;
    r.length = len;
    r.data = r.input = buf.data();
    EXPECT_EQ(tls13_enc(s, &r, 1, 1, nullptr, 0), 1);
    buf.resize(r.length);
    return buf;
}

}  // namespace keysched_test

#endif
