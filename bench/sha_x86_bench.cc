// SHA-1, SHA-256 and SHA-512 at 16384 bytes with the host's capability word
// (the forms it picks per call) and with word 0 (the integer forms).
#include <benchmark/benchmark.h>

#include <vector>

#include "internal/services.h"
#include "internal/sha.h"
#include "varnel/sha.h"
#include "x86_forms_bench.h"

namespace {

// Sets the image's word for the run; benchmarks run outside any opener.
struct Word {
    uint32_t saved = varl_ppccap();
    explicit Word(uint32_t w) { varl_ppccap_set(w); }
    ~Word() { varl_ppccap_set(saved); }
};

template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*)>
void BM_ShaForm(benchmark::State& state, bool host) {
    Word w(host ? host_word() : 0);
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> msg(n, 0x5a);
    unsigned char out[64];
    for (auto _ : state) {
        S s;
        Begin(&s);
        Absorb(&s, msg.data(), msg.size());
        Finish(out, &s);
        benchmark::DoNotOptimize(out);
    }
    count_bytes(state, n);
}

void BM_Sha1(benchmark::State& state, bool host) {
    BM_ShaForm<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>(state, host);
}
void BM_Sha256(benchmark::State& state, bool host) {
    BM_ShaForm<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>(state, host);
}
void BM_Sha512(benchmark::State& state, bool host) {
    BM_ShaForm<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>(state, host);
}
BENCHMARK_CAPTURE(BM_Sha1, host, true)->Arg(16384);
BENCHMARK_CAPTURE(BM_Sha1, integer, false)->Arg(16384);
BENCHMARK_CAPTURE(BM_Sha256, host, true)->Arg(16384);
BENCHMARK_CAPTURE(BM_Sha256, integer, false)->Arg(16384);
BENCHMARK_CAPTURE(BM_Sha512, host, true)->Arg(16384);
BENCHMARK_CAPTURE(BM_Sha512, integer, false)->Arg(16384);

}  // namespace
