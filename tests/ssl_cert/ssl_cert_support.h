// A TLS context and connection for the certificate-layer tests, with the
// shared chains loaded by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amiga/standin.h"
#include "internal/ssl_impl.h"
#include "internal/statem_impl.h"
#include "support/tls_objects.h"
#include "tests/ssl_cert/tls_fixtures.h"
#include "varnel/err.h"

namespace ssl_cert_test {

using namespace tls_fixtures;

// The library opens files by volume: "TLSFX:" is tests/fixtures/tls and
// "TLSTMP:" the test scratch folder.
inline std::string lib_path(const std::string& name) {
    static const bool assigned = [] {
        const std::string dir = path("");
        amiga::standin::set_assign("TLSFX", dir.c_str());
        amiga::standin::set_assign("TLSTMP", ::testing::TempDir().c_str());
        return true;
    }();
    (void)assigned;
    return "TLSFX:" + name;
}
inline std::string tmp_lib_path(const std::string& name) {
    lib_path("");
    return "TLSTMP:" + name;
}

inline uint32_t newest_reason() {
    const uint32_t c = ERR_peek_newest_code();
    return c == 0 ? 0 : static_cast<uint32_t>(ERR_REASON_ID(c));
}

// Whether the queue held a record of the TLS reason (a fatal error also
// records the failed alert write when there is no BIO); empties it.
inline bool queued(uint32_t reason) {
    bool found = false;
    while (uint32_t c = ERR_take_oldest_code())
        if (ERR_LIBRARY_ID(c) == ERR_LIB_SSL && static_cast<uint32_t>(ERR_REASON_ID(c)) == reason) found = true;
    return found;
}

inline const SSL_CIPHER* suite(const char* standard_name) {
    const SSL_CIPHER* c = ssl3_cipher_by_standard_name(standard_name);
    EXPECT_NE(c, nullptr) << standard_name;
    return c;
}

// What write(&pkt) puts into a fresh growing packet; its result in *rc.
template <class F>
std::string written_by(F write, int* rc = nullptr) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    WPACKET_init_grow(&pkt, buf);
    const int r = write(&pkt);
    if (rc != nullptr) *rc = r;
    size_t n = 0;
    WPACKET_bytes_written(&pkt, &n);
    WPACKET_complete(&pkt);
    std::string out(buf->data, n);
    BUF_MEM_destroy(buf);
    return out;
}

struct Tls : tamzel_test::TlsObjects {
    explicit Tls(const SSL_PROTOCOL_TABLE* m = TLS_any_version_method()) : TlsObjects(m) { ERR_empty_queue(); }

    // Certificate and key of `name` (e.g. "rsa_leaf") into the context.
    bool load_ctx(const std::string& name) {
        Cert x = cert(name + ".pem");
        Key k = key(name + "_key.pem");
        return SSL_CTX_use_certificate(ctx, x.get()) == 1 && SSL_CTX_use_PrivateKey(ctx, k.get()) == 1;
    }
    bool load_conn(const std::string& name) {
        Cert x = cert(name + ".pem");
        Key k = key(name + "_key.pem");
        return SSL_use_certificate(s, x.get()) == 1 && SSL_use_PrivateKey(s, k.get()) == 1;
    }
    size_t current(const SSL_CERT_SET* c) const { return static_cast<size_t>(c->key - c->pkeys); }
};

}  // namespace ssl_cert_test
