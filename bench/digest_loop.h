// The raw-core loop the digest benchmarks share: begin, one absorb and
// finish over a message of state.range(0) bytes.
#ifndef TAMZEL_BENCH_DIGEST_LOOP_H
#define TAMZEL_BENCH_DIGEST_LOOP_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*)>
void digest_loop(benchmark::State& state) {
    std::vector<unsigned char> msg(size_t(state.range(0)), 0x5a);
    unsigned char out[64];
    for (auto _ : state) {
        S s;
        Begin(&s);
        Absorb(&s, msg.data(), msg.size());
        Finish(out, &s);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

#endif
