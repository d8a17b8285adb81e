// Full handshakes of our client against our server in one process, both
// ends on the calling task, over memory BIO pairs: TLS 1.3 with X25519 and
// Ed25519, P-256 and RSA-2048 (PSS signatures) certificates; TLS 1.2
// ECDHE-ECDSA-AES128-GCM-SHA256 and ECDHE-RSA-AES128-GCM-SHA256 (X25519).
// The server chain is verified with the host name expected. Counters:
// handshakes per second (all threads, and per thread: per core while the
// threads have a core each) and the p50 and p99 latency of one handshake.
// Set TAMZEL_TEST_VECTORS (the chains are in tests/fixtures/tls beside it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "amiga/standin.h"
#include "bench_opener.h"
#include "tests/support/tls_peer.h"
#include "varnel/err.h"
#include "varnel/ssl_settings.h"

namespace {

using tamzel_test::trust_file;

// tests/fixtures/tls as the library's file layer names it (an assign; the
// layer takes no "..").
bool fixture_assign() {
    static const bool ok = [] {
        const char* env = std::getenv("TAMZEL_TEST_VECTORS");
        if (env == nullptr || *env == 0) return false;
        std::string dir = env;
        while (!dir.empty() && dir.back() == '/') dir.pop_back();
        const size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
        amiga::standin::set_assign("TLSBENCH", (dir + "/fixtures/tls/").c_str());
        return true;
    }();
    return ok;
}

struct Ends {
    SSL_CTX* client = nullptr;
    SSL_CTX* server = nullptr;
    ~Ends() {
        SSL_CTX_release(client);
        SSL_CTX_release(server);
    }
};

bool make_ends(Ends* e, const std::string& alg, int version, const char* suite) {
    if (!fixture_assign()) return false;
    e->client = SSL_CTX_create(TLS_any_version_client_method());
    e->server = SSL_CTX_create(TLS_any_version_server_method());
    if (e->client == nullptr || e->server == nullptr) return false;
    const std::string chain = "TLSBENCH:" + alg + "_chain.pem", key = "TLSBENCH:" + alg + "_leaf_key.pem";
    if (SSL_CTX_use_certificate_chain_file(e->server, chain.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(e->server, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        !trust_file(e->client, alg + "_root.pem"))
        return false;
    SSL_CTX_set_verify_mode_and_callback(e->client, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_control(e->client, CTRL_SET_GROUPS_LIST, 0, const_cast<char*>("X25519:P-256")) != 1 ||
        SSL_CTX_control(e->client, CTRL_SET_MIN_VERSION, version, nullptr) != 1 ||
        SSL_CTX_control(e->client, CTRL_SET_MAX_VERSION, version, nullptr) != 1)
        return false;
    if (suite != nullptr && SSL_CTX_set_cipher_list(e->client, suite) != 1) return false;
    // Only the handshake is measured: no tickets.
    SSL_CTX_add_option_bits(e->server, SSL_OP_NO_TICKET);
    SSL_CTX_set_ticket_count(e->server, 0);
    return true;
}

void move_bytes(BIO* from, BIO* to) {
    char buf[8192];
    int n;
    while ((n = BIO_read_bytes(from, buf, sizeof buf)) > 0) BIO_write_bytes(to, buf, n);
}

// One full handshake; true when both ends finished and the chain verified.
bool handshake(const Ends& e) {
    SSL* c = SSL_new(e.client);
    SSL* s = SSL_new(e.server);
    BIO *cn = nullptr, *cf = nullptr, *sn = nullptr, *sf = nullptr;
    BIO_new_pair(&cn, 1 << 15, &cf, 1 << 15);
    BIO_new_pair(&sn, 1 << 15, &sf, 1 << 15);
    SSL_attach_bios(c, cn, cn);
    SSL_attach_bios(s, sn, sn);
    SSL_become_client(c);
    SSL_become_server(s);
    SSL_set1_expected_host(c, "localhost");
    SSL_control(c, CTRL_SET_TLSEXT_HOSTNAME, 0, const_cast<char*>("localhost"));
    bool cdone = false, sdone = false, failed = false;
    for (int turn = 0; turn < 16 && !failed && !(cdone && sdone); turn++) {
        for (SSL* end : {c, s}) {
            bool& done = end == c ? cdone : sdone;
            if (done) continue;
            const int r = SSL_do_handshake(end);
            if (r == 1)
                done = true;
            else if (SSL_get_error_kind(end, r) != TLS_ERR_WANT_READ)
                failed = true;
            move_bytes(cf, sf);
            move_bytes(sf, cf);
        }
    }
    const bool ok = cdone && sdone && SSL_get_verify_outcome(c) == 0;
    SSL_release(c);
    SSL_release(s);
    BIO_release(cf);
    BIO_release(sf);
    return ok;
}

void BM_TlsLoopbackHandshake(benchmark::State& state, const char* alg, int version, const char* suite) {
    InData in;
    Task task;
    Ends ends;
    if (!make_ends(&ends, alg, version, suite)) {
        state.SkipWithError("no contexts (set TAMZEL_TEST_VECTORS)");
        return;
    }
    std::vector<double> us;
    us.reserve(4096);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = handshake(ends);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            const char* text = ERR_reason_text(ERR_peek_newest_code());
            state.SkipWithError(text != nullptr ? text : "handshake failed");
            break;
        }
    }
    ERR_empty_queue();
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))]; };
    const auto n = static_cast<double>(state.iterations());
    state.counters["handshakes_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["per_thread_per_s"] =
        benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
    state.counters["p50_us"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_us"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
}

#define TLS_LOOPBACK(name, alg, version, suite)                                                    \
    BENCHMARK_CAPTURE(BM_TlsLoopbackHandshake, name, alg, version, suite)                         \
        ->UseRealTime()                                                                           \
        ->ThreadRange(1, 8)

TLS_LOOPBACK(tls13_x25519_ed25519, "ed25519", TLS1_3_VERSION, nullptr);
TLS_LOOPBACK(tls13_x25519_p256, "p256", TLS1_3_VERSION, nullptr);
TLS_LOOPBACK(tls13_x25519_rsa2048_pss, "rsa", TLS1_3_VERSION, nullptr);
TLS_LOOPBACK(tls12_ecdhe_ecdsa_aes128_gcm, "p256", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256");
TLS_LOOPBACK(tls12_ecdhe_rsa_aes128_gcm, "rsa", TLS1_2_VERSION, "ECDHE-RSA-AES128-GCM-SHA256");

}  // namespace
