// SHA-256 and SHA-512 through the digest front end (a fetched provider
// method: init, one update, final per message) beside the raw core, both in
// the same opener, so the front end's cost per call shows as the
// difference.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_opener.h"
#include "digest_loop.h"
#include "varnel/evp.h"
#include "varnel/sha.h"

namespace {

// The opener's first fetch runs the library's start-up, which also sets
// the processor capability word the cores pick their forms by: both sides
// run after it.
void start_up() { EVP_MD_release(EVP_MD_obtain(nullptr, "SHA2-256", nullptr)); }

template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*)>
void BM_Core(benchmark::State& state) {
    InData in;
    start_up();
    digest_loop<S, Begin, Absorb, Finish>(state);
}

void BM_FrontEnd(benchmark::State& state, const char* name) {
    InData in;
    std::vector<unsigned char> msg(size_t(state.range(0)), 0x5a);
    EVP_MD* md = EVP_MD_obtain(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (!md || !ctx) {
        state.SkipWithError("no digest");
        return;
    }
    unsigned char out[64];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_DigestInitEngine(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
}

BENCHMARK(BM_Core<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>)
    ->Name("SHA256_core")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_FrontEnd, SHA256, "SHA2-256")->Name("SHA256_front_end")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Core<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>)
    ->Name("SHA512_core")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_FrontEnd, SHA512, "SHA2-512")->Name("SHA512_front_end")->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace
