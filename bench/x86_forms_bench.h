// Shared pieces of the benchmarks of the forms picked on this processor:
// the capability word of the host and a cycles-per-byte counter at the
// reference machine's TSC rate.
#ifndef TAMZEL_BENCH_X86_FORMS_BENCH_H
#define TAMZEL_BENCH_X86_FORMS_BENCH_H

#include <benchmark/benchmark.h>

#include "internal/mem.h"
#include "internal/x86cap.h"

namespace {

constexpr double kTscHz = 2.596e9;

// The word the base initialisation would set on this host.
inline uint32_t host_word() { return VARNEL_PPC_FPU | varl_x86cap_probe(); }

inline void count_bytes(benchmark::State& state, size_t len) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
    state.counters["cpb"] = benchmark::Counter(static_cast<double>(len) / kTscHz,
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}

}  // namespace

#endif
