// Resumed handshakes of our client against our server in one process (a
// BIO pair each, bytes moved by the loop): TLS 1.3 psk_dhe_ke over X25519
// and TLS 1.2 by ticket, beside a full TLS 1.3 handshake (X25519, P-256
// certificate verified by the client) for the ratio. A new connection pair
// per iteration; the counter is handshakes per second. Needs the TLS test
// chains (TAMZEL_TEST_VECTORS, as for the tests).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "amiga/standin.h"
#include "bench_opener.h"
#include "tests/support/tls_peer.h"
#include "tests/tls_resume/pair.h"
#include "varnel/err.h"
#include "varnel/ssl_settings.h"

namespace {

using resume_test::Pair;

// tests/fixtures/tls beside the vector folder, reached through an assign
// (the file layer takes no "..").
std::string fixture_dir() {
    const char* env = std::getenv("TAMZEL_TEST_VECTORS");
    std::string dir = env != nullptr && *env ? env : "tests/vectors";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/fixtures/tls/";
}

// The key share is X25519; TLS 1.2 also needs the certificate's curve listed.
char kGroups[] = "X25519:P-256";

// Each BIO pair's ring: one whole record of the largest size and its
// header, as a connection's own transport would hold, not the tests' rings.
constexpr size_t kRing = size_t{1} << 15;

struct Ends {
    SSL_CTX* client = nullptr;
    SSL_CTX* server = nullptr;
    bool ok = false;
    explicit Ends(int max_version) {
        amiga::standin::set_assign("RESBENCH", fixture_dir().c_str());
        client = SSL_CTX_create(TLS_any_version_method());
        server = SSL_CTX_create(TLS_any_version_method());
        ok = client != nullptr && server != nullptr &&
             SSL_CTX_use_certificate_chain_file(server, "RESBENCH:p256_chain.pem") == 1 &&
             SSL_CTX_use_PrivateKey_file(server, "RESBENCH:p256_leaf_key.pem", SSL_FILETYPE_PEM) == 1 &&
             tamzel_test::trust_file(client, "p256_root.pem") &&
             SSL_CTX_control(client, CTRL_SET_GROUPS_LIST, 0, kGroups) == 1 &&
             SSL_CTX_control(server, CTRL_SET_GROUPS_LIST, 0, kGroups) == 1;
        if (ok && max_version != 0)
            ok = SSL_CTX_control(client, CTRL_SET_MAX_VERSION, max_version, nullptr) == 1;
    }
    ~Ends() {
        SSL_CTX_release(client);
        SSL_CTX_release(server);
    }
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;
};

// One handshake; with `session`, offered for resumption. Whether it
// completed (and resumed when a session was offered).
bool one_handshake(Ends& e, SSL_SESSION* session, SSL_SESSION** keep = nullptr) {
    Pair p(e.client, e.server, kRing);
    if (session != nullptr) SSL_use_session(p.client, session);
    if (!p.handshake()) return false;
    if (keep != nullptr) *keep = p.take_session();
    // Released without close_notify the connections would mark the session
    // unresumable: count them as shut down.
    SSL_set_shutdown_bits(p.client, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_set_shutdown_bits(p.server, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    return session == nullptr || SSL_resumed_session(p.server) == 1;
}

// kind: 0 full TLS 1.3, 1 TLS 1.3 psk_dhe_ke, 2 TLS 1.2 ticket.
void BM_TlsResume(benchmark::State& state, int kind) {
    InData in;
    Task task;
    Ends e(kind == 2 ? TLS1_2_VERSION : 0);
    SSL_SESSION* sess = nullptr;
    if (!e.ok || (kind != 0 && (!one_handshake(e, nullptr, &sess) || sess == nullptr))) {
        state.SkipWithError("no contexts or first session (set TAMZEL_TEST_VECTORS)");
        SSL_SESSION_release(sess);
        return;
    }
    for (auto _ : state) {
        if (!one_handshake(e, sess)) {
            const char* text = ERR_reason_text(ERR_peek_newest_code());
            state.SkipWithError(text != nullptr ? text : "handshake failed");
            break;
        }
    }
    state.counters["handshakes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    SSL_SESSION_release(sess);
    ERR_empty_queue();
}

BENCHMARK_CAPTURE(BM_TlsResume, full_tls13_x25519_p256, 0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TlsResume, resumed_tls13_psk_dhe_ke_x25519, 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TlsResume, resumed_tls12_ticket, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
