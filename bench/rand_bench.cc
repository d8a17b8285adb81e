// Small draws from the public generator, the common road of every caller,
// from one and from eight tasks at once.
#include <benchmark/benchmark.h>

#include "bench_opener.h"
#include "varnel/rand.h"

namespace {

const amiga::TagItem kNoTags[] = {{amiga::TAG_DONE, 0}};

uint32_t task_slot(unsigned slot) {
    auto fn = reinterpret_cast<uint32_t (*)(amiga::Interface*, const amiga::TagItem*)>(opener()->Vectors[slot]);
    return fn(opener(), kNoTags);
}

void BM_PublicBytes(benchmark::State& state) {
    InData in;
    task_slot(TAMZEL_SLOT_TASK_ATTACH);
    unsigned char buf[32];
    auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        if (RAND_bytes_ex(nullptr, buf, n, 0) != 1) {
            state.SkipWithError("no random bytes");
            break;
        }
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
    task_slot(TAMZEL_SLOT_TASK_DETACH);
}
BENCHMARK(BM_PublicBytes)->Arg(16)->Arg(32)->Threads(1)->Threads(8);

}  // namespace
