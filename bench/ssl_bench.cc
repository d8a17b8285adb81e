// A TLS context with the default provider, a connection on it (which
// obtains nothing), and the default rule string built again.
#include <benchmark/benchmark.h>

#include "amiga/exec.h"
#include "bench_opener.h"
#include "tamzel/tamzel.h"
#include "varnel/err.h"
#include "varnel/ssl.h"

namespace {

// Times creating and releasing a context, creating and releasing a connection, and setting the
// cipher list. The last two get their one context from new_ctx(), which on failure marks the run
// as skipped with the library's reason and returns null; the caller must then leave before its
// loop.
SSL_CTX* new_ctx(benchmark::State& state) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    if (ctx == nullptr) {
        const char* why = ERR_reason_text(ERR_peek_newest_code());
        state.SkipWithError(why != nullptr ? why : "no context");
    }
    return ctx;
}

void BM_SslCtxNew(benchmark::State& state) {
    InData in;
    Task task;
    for (auto _ : state) {
        SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
        benchmark::DoNotOptimize(ctx);
        SSL_CTX_release(ctx);
    }
}
BENCHMARK(BM_SslCtxNew);

void BM_SslNew(benchmark::State& state) {
    InData in;
    Task task;
    SSL_CTX* ctx = new_ctx(state);
    if (ctx == nullptr) return;
    for (auto _ : state) {
        SSL* s = SSL_new(ctx);
        benchmark::DoNotOptimize(s);
        SSL_release(s);
    }
    // Comes after the last connection is released, since each was made from this context.
    SSL_CTX_release(ctx);
}
BENCHMARK(BM_SslNew);

void BM_CipherListDefault(benchmark::State& state) {
    InData in;
    Task task;
    SSL_CTX* ctx = new_ctx(state);
    if (ctx == nullptr) return;
    // The same context is used throughout, so from the second iteration on each call replaces a
    // list already set.
    for (auto _ : state) benchmark::DoNotOptimize(SSL_CTX_set_cipher_list(ctx, "DEFAULT"));
    SSL_CTX_release(ctx);
}
BENCHMARK(BM_CipherListDefault);

}  // namespace
