// Chains of certificates carrying one RFC 3779 extension built from text,
// checked by a chain walk with every error the callback sees recorded.
#ifndef TAMZEL_TESTS_X509V3_RFC3779_FIXTURES_H
#define TAMZEL_TESTS_X509V3_RFC3779_FIXTURES_H

#include <string>
#include <utility>
#include <vector>

#include "internal/x509_store.h"
#include "tests/x509v3/v3_fixtures.h"

namespace v3_test {

struct ChainCase {
    std::vector<const char*> certs;  // leaf first; nullptr: no extension
    int result;
    std::vector<std::pair<int, int>> errors;  // (code, depth)
    int answer = 0;                            // the callback's answer to an error
};

struct ChainSeen {
    std::vector<std::pair<int, int>> errors;
    int answer = 0;
};
inline thread_local ChainSeen* g_chain_seen = nullptr;

inline int chain_record_cb(int ok, X509_STORE_CTX* ctx) {
    if (!ok && g_chain_seen != nullptr) {
        g_chain_seen->errors.emplace_back(ctx->error, ctx->error_depth);
        return g_chain_seen->answer;
    }
    return ok;
}

// A certificate with the extension of nid built from value (nullptr: none).
inline Cert cert_with_ext(const char* ext_name, int nid, const char* value) {
    Cert x = cert({{"CN", "x"}});
    if (value != nullptr) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
        Ext e(X509V3_EXT_from_conf(nullptr, &ctx, ext_name, value));
        EXPECT_NE(e, nullptr) << value;
        if (e != nullptr)
            add_ext(x.get(), nid, e->value.data, e->value.length);
    }
    return x;
}

inline void run_chain_case(const char* ext_name, int nid, int (*check)(X509_STORE_CTX*), const ChainCase& c) {
    std::vector<Cert> certs;
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    for (const char* v : c.certs) {
        certs.push_back(cert_with_ext(ext_name, nid, v));
        VARNEL_sk_append(chain, certs.back().get());
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    ctx->chain = chain;
    ctx->verify_cb = chain_record_cb;
    ChainSeen seen;
    seen.answer = c.answer;
    g_chain_seen = &seen;
    EXPECT_EQ(check(ctx), c.result) << c.certs.size() << " " << (c.certs[0] != nullptr ? c.certs[0] : "-");
    g_chain_seen = nullptr;
    EXPECT_EQ(seen.errors, c.errors) << (c.certs[0] != nullptr ? c.certs[0] : "-");
    ctx->chain = nullptr;
    X509_STORE_CTX_release(ctx);
    VARNEL_sk_release(chain);
}

}  // namespace v3_test

#endif
