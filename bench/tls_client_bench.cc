// Full TLS 1.3 handshakes of our client against GnuTLS's gnutls-serv on
// 127.0.0.1 (X25519, certificates Ed25519, P-256 and RSA-2048 with PSS
// signatures), one new connection each; counters give handshakes per second
// and the client's CPU time per handshake. Skipped without gnutls-serv.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench_opener.h"
#include "tests/support/tls_peer.h"
#include "varnel/err.h"

namespace {

using namespace tamzel_test;

// Measures one client handshake per iteration against a running gnutls-serv, each over a fresh
// connection. BM_TlsClientHandshake starts the server and builds one context for the whole run,
// then makes a Link per connection and adds up the CPU time spent around it. cpu_seconds reads
// user plus system time of this process alone, so a server running as its own process adds nothing
// to the sum.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_TlsClientHandshake(benchmark::State& state, const char* alg, const char* priority) {
    InData in;
    Task task;
    const std::string why = peer_unavailable();
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string a = alg;
    GnutlsServer srv(a + "_chain.pem", a + "_leaf_key.pem", {priority, "--disable-client-cert", "--noticket"});
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    if (!srv.ready() || ctx == nullptr || !ssl_load_suite_algorithms(ctx) || !trust_file(ctx, a + "_root.pem")) {
        state.SkipWithError("no server or context");
        SSL_CTX_release(ctx);
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const int fd = srv.connect_once();
        // The clock starts after the connect, so the CPU figure covers building the Link and the
        // handshake, while the rate, taken from wall time, includes the connect as well.
        const double start = cpu_seconds();
        Link link(ctx, fd);
        SSL* s = link.ssl();
        s->verify_mode = 1;
        X509_VERIFY_PARAM_set1_host_name(s->param, "localhost", 9);
        const int r = link.run([](SSL* c) { return SSL_do_handshake(c); });
        cpu += cpu_seconds() - start;
        if (r != 1) {
            const char* text = ERR_reason_text(ERR_peek_newest_code());
            state.SkipWithError(text != nullptr ? text : "handshake failed");
            break;
        }
    }
    state.counters["handshakes_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    // Seconds become microseconds per handshake: 0.25 s over 500 iterations gives 500. With no
    // iterations the counter is 0 instead of a division by zero.
    state.counters["client_cpu_us"] =
        benchmark::Counter(state.iterations() > 0 ? cpu * 1e6 / static_cast<double>(state.iterations()) : 0);
    SSL_CTX_release(ctx);
    ERR_empty_queue();
}

// Removal comes before addition: all versions and groups are dropped, then one of each is put
// back, leaving no other choice to negotiate.
const char* const kX25519 = "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519";
const char* const kX25519Pss =
    "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:-SIGN-ALL:+SIGN-RSA-PSS-RSAE-SHA256";

BENCHMARK_CAPTURE(BM_TlsClientHandshake, ed25519, "ed25519", kX25519)->UseRealTime();
BENCHMARK_CAPTURE(BM_TlsClientHandshake, p256, "p256", kX25519)->UseRealTime();
BENCHMARK_CAPTURE(BM_TlsClientHandshake, rsa2048_pss, "rsa", kX25519Pss)->UseRealTime();

}  // namespace
