// ChaCha20 and Poly1305 throughput for every form, at 64, 1024 and 16384 bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "internal/chacha.h"
#include "internal/mem.h"
#include "internal/poly1305.h"
#include "internal/x86cap.h"

namespace {

constexpr uint32_t kKey[8] = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                              0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c};
constexpr uint32_t kCounter[4] = {1, 0x09000000, 0x4a000000, 0};

void BM_ChaCha20(benchmark::State& state, uint32_t cap) {
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(len, 0x42);
    chacha20_form_fn form = chacha20_choose(cap);
    for (auto _ : state) {
        form(buf.data(), buf.data(), len, kKey, kCounter);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

void BM_Poly1305(benchmark::State& state, uint32_t cap) {
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> msg(len, 0x42);
    unsigned char key[32], tag[16];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    POLY1305_STATE st;
    for (auto _ : state) {
        poly1305_setup_for(&st, key, cap);
        Poly1305_absorb(&st, msg.data(), len);
        Poly1305_emit_tag(&st, tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

BENCHMARK_CAPTURE(BM_ChaCha20, integer, 0u)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_ChaCha20, altivec, VARNEL_PPC_ALTIVEC)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_ChaCha20, power8, VARNEL_PPC_CRYPTO207)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_ChaCha20, avx2, VARNEL_X86_AVX2)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_ChaCha20, avx512, VARNEL_X86_AVX512)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Poly1305, limb64, VARNEL_X86_ADX)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Poly1305, avx2, VARNEL_X86_ADX | VARNEL_X86_AVX2)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Poly1305, ifma, VARNEL_X86_ADX | VARNEL_X86_IFMA)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Poly1305, integer, 0u)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Poly1305, fpu, VARNEL_PPC_FPU)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Poly1305, power8, VARNEL_PPC_CRYPTO207)->Arg(64)->Arg(1024)->Arg(16384);

}  // namespace
