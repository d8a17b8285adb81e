// Digest throughput: begin, one absorb and finish over 64, 1024 and 16384
// bytes (direct calls outside any opener, so the image's capability word
// picks the forms).
#include <benchmark/benchmark.h>

#include "digest_loop.h"
#include "internal/keccak.h"
#include "internal/services.h"
#include "internal/sha_x86.h"
#include "varnel/sha.h"
#include "x86_forms_bench.h"

namespace {

template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*)>
void BM_Digest(benchmark::State& state) {
    digest_loop<S, Begin, Absorb, Finish>(state);
}

int sha3_256_begin(KECCAK_SPONGE_CTX* s) { return varl_keccak_setup(s, 0x06, 256); }

// The same under the host's capability word, which picks the x86 forms per
// call; with cycles per byte.
template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*)>
void BM_DigestHost(benchmark::State& state) {
    const uint32_t saved = varl_ppccap();
    varl_ppccap_set(host_word());
    BM_Digest<S, Begin, Absorb, Finish>(state);
    varl_ppccap_set(saved);
    count_bytes(state, static_cast<size_t>(state.range(0)));
}

#if TAMZEL_X86
// One SHA-512 block function over range(0) blocks, where the processor has
// the bits the form needs.
template <void (*Blocks)(SHA512_STATE*, const void*, size_t), uint32_t Need>
void BM_Sha512Form(benchmark::State& state) {
    if ((varl_x86cap_probe() & Need) != Need) {
        state.SkipWithError("not on this processor");
        return;
    }
    std::vector<unsigned char> msg(128 * size_t(state.range(0)), 0x5a);
    SHA512_STATE s;
    SHA512_begin(&s);
    for (auto _ : state) {
        Blocks(&s, msg.data(), size_t(state.range(0)));
        benchmark::DoNotOptimize(s.h);
    }
    count_bytes(state, msg.size());
}
BENCHMARK(BM_Sha512Form<sha512_blocks_avx2, VARNEL_X86_AVX2>)->Name("SHA512_blocks_avx2")->Arg(1)->Arg(16);
BENCHMARK(BM_Sha512Form<sha512_blocks_avx512, VARNEL_X86_AVX2 | VARNEL_X86_AVX512>)
    ->Name("SHA512_blocks_avx512")->Arg(1)->Arg(16);
#endif

BENCHMARK(BM_DigestHost<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>)->Name("SHA1_host")->Arg(16384);
BENCHMARK(BM_DigestHost<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>)->Name("SHA256_host")->Arg(16384);
BENCHMARK(BM_DigestHost<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>)->Name("SHA512_host")->Arg(16384);
BENCHMARK(BM_Digest<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>)->Name("SHA1")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Digest<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>)
    ->Name("SHA256")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Digest<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>)
    ->Name("SHA512")->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Digest<KECCAK_SPONGE_CTX, sha3_256_begin, varl_keccak_absorb, varl_keccak_finish>)
    ->Name("SHA3_256")->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace
