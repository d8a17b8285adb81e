// ChaCha20-Poly1305 seal (RFC 8439 2.8) at 1350 and 16384 bytes, built from
// the two primitives with the forms the host's word picks, and with word 0.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "internal/chacha.h"
#include "internal/poly1305.h"
#include "x86_forms_bench.h"

namespace {

void BM_ChaCha20Poly1305Seal(benchmark::State& state, bool host) {
    const uint32_t word = host ? host_word() : 0;
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x44);
    const uint32_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t counter[4] = {0, 0x11, 0x22, 0x33};
    unsigned char aad[13] = {7}, pad[16] = {}, tag[16], lengths[16] = {};
    lengths[0] = sizeof aad;
    for (int i = 0; i < 8; ++i) lengths[8 + i] = static_cast<unsigned char>(uint64_t{n} >> (8 * i));
    const chacha20_form_fn form = chacha20_choose(word);
    POLY1305_STATE st;
    for (auto _ : state) {
        unsigned char otk[32] = {};
        counter[0] = 0;
        form(otk, otk, 32, key, counter);
        counter[0] = 1;
        form(buf.data(), buf.data(), n, key, counter);
        poly1305_setup_for(&st, otk, word);
        Poly1305_absorb(&st, aad, sizeof aad);
        Poly1305_absorb(&st, pad, 16 - sizeof aad);
        Poly1305_absorb(&st, buf.data(), n);
        if (n % 16) Poly1305_absorb(&st, pad, 16 - n % 16);
        Poly1305_absorb(&st, lengths, 16);
        Poly1305_emit_tag(&st, tag);
        benchmark::DoNotOptimize(tag);
    }
    count_bytes(state, n);
}
BENCHMARK_CAPTURE(BM_ChaCha20Poly1305Seal, host, true)->Arg(1350)->Arg(16384);
BENCHMARK_CAPTURE(BM_ChaCha20Poly1305Seal, portable, false)->Arg(16384);

}  // namespace
