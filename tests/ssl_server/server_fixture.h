// A server connection over a BIO pair with helpers to run one server
// constructor or processor over bytes and to read the alert it sent.
#ifndef TAMZEL_TESTS_SSL_SERVER_SERVER_FIXTURE_H
#define TAMZEL_TESTS_SSL_SERVER_SERVER_FIXTURE_H

#include <cstring>
#include <initializer_list>
#include <string>

#include "amiga/standin.h"
#include "internal/mem.h"
#include "internal/statem_server.h"
#include "ssl_statem/statem_fixture.h"
#include "support/vectors.h"

struct Server : Conn {
    explicit Server(const SSL_PROTOCOL_TABLE* m = tls13_method()) : Conn(m) {
        s->server = 1;
        if (m->version != TLS_ANY_VERSION && m->version != DTLS_ANY_VERSION) s->version = m->version;
    }
    // The description of the last alert the connection wrote, -1 for none.
    int last_alert() const {
        const std::string w = drain();
        if (w.size() < 7 || w[w.size() - 7] != 21) return -1;
        return static_cast<unsigned char>(w.back());
    }
    void set_peer_groups(std::initializer_list<uint16_t> ids) const {
        VARL_free(s->ext.peer_supportedgroups);
        s->ext.peer_supportedgroups = static_cast<uint16_t*>(VARL_malloc(ids.size() * sizeof(uint16_t)));
        size_t i = 0;
        for (uint16_t id : ids) s->ext.peer_supportedgroups[i++] = id;
        s->ext.peer_supportedgroups_len = ids.size();
    }
};

// A file of the shared TLS test chains.
// tests/fixtures/tls beside tests/vectors (the file layer takes no "..").
inline std::string tls_fixture(const std::string& name) {
    std::string dir = tamzel_test::vectors_dir();
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "/fixtures/tls/" + name;
}

// The same file as the library names it: through an assign.
inline std::string lib_fixture(const std::string& name) {
    static const bool assigned = [] {
        amiga::standin::set_assign("SRVFX", tls_fixture("").c_str());
        return true;
    }();
    (void)assigned;
    return "SRVFX:" + name;
}

// Loads <alg>_chain.pem and <alg>_leaf_key.pem (alg "rsa", "p256", "ed25519").
inline bool load_server_chain(SSL_CTX* ctx, const std::string& alg) {
    return SSL_CTX_use_certificate_chain_file(ctx, lib_fixture(alg + "_chain.pem").c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(ctx, lib_fixture(alg + "_leaf_key.pem").c_str(), SSL_FILETYPE_PEM) == 1;
}
inline bool load_server_chain(SSL* s, const std::string& alg) {
    return SSL_use_certificate_chain_file(s, lib_fixture(alg + "_chain.pem").c_str()) == 1 &&
           SSL_use_PrivateKey_file(s, lib_fixture(alg + "_leaf_key.pem").c_str(), SSL_FILETYPE_PEM) == 1;
}

// A server takes TLS 1.3 only when it could pick a certificate by name: a
// server-name callback that acknowledges.
inline void make_tls13_capable(SSL_CTX* ctx) {
    ctx->ext.servername_cb = reinterpret_cast<void*>(+[](SSL*, int*, void*) { return 0; });
}

// The context's group list, in this order.
inline void give_server_groups(SSL_CTX* ctx, std::initializer_list<uint16_t> ids) {
    auto* list = static_cast<tls_group_entry_st*>(VARL_zalloc(ids.size() * sizeof(tls_group_entry_st)));
    size_t i = 0;
    for (uint16_t id : ids) {
        list[i].group_id = id;
        list[i].secbits = 128;
        list[i].mintls = TLS1_VERSION;
        list[i].maxtls = 0;
        i++;
    }
    for (size_t j = 0; j < ctx->group_list_len; j++) {
        VARL_free(ctx->group_list[j].tlsname);
        VARL_free(ctx->group_list[j].realname);
        VARL_free(ctx->group_list[j].algorithm);
    }
    VARL_free(ctx->group_list);
    ctx->group_list = list;
    ctx->group_list_len = ctx->group_list_max_len = ids.size();
}

// Runs a message constructor; the body it wrote, or "" when it failed.
inline std::string run_constructor(SSL* s, int (*fn)(SSL*, WPACKET*), int* result = nullptr) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    std::string out;
    WPACKET_init_grow(&pkt, buf);
    const int r = fn(s, &pkt);
    if (result != nullptr) *result = r;
    size_t n = 0;
    if (r == CONSTRUCT_DONE && WPACKET_complete(&pkt) && WPACKET_bytes_written(&pkt, &n))
        out.assign(buf->data, n);
    else
        WPACKET_release(&pkt);
    BUF_MEM_destroy(buf);
    return out;
}

using ExtConstructor = int (*)(SSL*, WPACKET*, unsigned int, X509*, size_t);
// Runs an extension constructor; *result gets its answer.
inline std::string run_ext(SSL* s, ExtConstructor fn, unsigned int context, int* result, size_t chainidx = 0) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    std::string out;
    WPACKET_init_grow(&pkt, buf);
    *result = fn(s, &pkt, context, nullptr, chainidx);
    size_t n = 0;
    if (*result != EXTCONS_FAILED && WPACKET_complete(&pkt) && WPACKET_bytes_written(&pkt, &n))
        out.assign(buf->data, n);
    else
        WPACKET_release(&pkt);
    BUF_MEM_destroy(buf);
    return out;
}

inline int run_processor(SSL* s, int (*fn)(SSL*, TLS_READ_CURSOR*), const std::string& body) {
    TLS_READ_CURSOR pkt;
    rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    return fn(s, &pkt);
}

using ExtParser = int (*)(SSL*, TLS_READ_CURSOR*, unsigned int, X509*, size_t);
inline int run_parser(SSL* s, ExtParser fn, const std::string& data, X509* x = nullptr) {
    TLS_READ_CURSOR pkt;
    rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return fn(s, &pkt, EXTCTX_CLIENT_HELLO, x, 0);
}

inline std::string bytes(std::initializer_list<int> v) {
    std::string out;
    for (int b : v) out += static_cast<char>(b);
    return out;
}

#endif
