// Hash table operations and allocation through the hubs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "amiga/exec.h"
#include "bench_opener.h"
#include "internal/mem.h"
#include "tamzel/tamzel.h"
#include "varnel/lhash.h"

namespace {

// Times storing, removing and fetching in the hash table, and allocation through the hub, with an
// InData held for the whole of each benchmark. The tables hold pointers into a key vector, so that
// vector is sized before the first store and outlives the table.
uint32_t key_hash(const void* p) { return *static_cast<const uint32_t*>(p) * 2654435761u; }
int key_cmp(const void* a, const void* b) {
    return *static_cast<const uint32_t*>(a) == *static_cast<const uint32_t*>(b) ? 0 : 1;
}

void BM_LhashStoreRemove(benchmark::State& state) {
    InData in;
    std::vector<uint32_t> keys(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<uint32_t>(i);
    for (auto _ : state) {
        // Creation and destruction are timed too, so their fixed cost weighs more per item at 64
        // keys than at 4096.
        LHASH_TABLE* t = lhash_create(&key_hash, &key_cmp);
        for (auto& k : keys) lhash_store(t, &k);
        for (auto& k : keys) lhash_remove(t, &k);
        lhash_destroy(t);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LhashStoreRemove)->Arg(64)->Arg(4096);

void BM_LhashFetch(benchmark::State& state) {
    InData in;
    std::vector<uint32_t> keys(4096);
    LHASH_TABLE* t = lhash_create(&key_hash, &key_cmp);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = static_cast<uint32_t>(i);
        lhash_store(t, &keys[i]);
    }
    uint32_t probe = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lhash_fetch(t, &probe));
        // Since 7 and 8192 share no factor, the probe visits all 8192 values before repeating; 0
        // to 4095 are stored, the rest miss.
        probe = (probe + 7) & 8191;  // half hits, half misses
    }
    lhash_destroy(t);
}
BENCHMARK(BM_LhashFetch);

void BM_HubAllocFree(benchmark::State& state) {
    InData in;
    size_t size = 16;
    for (auto _ : state) {
        void* p = VARL_malloc(size);
        benchmark::DoNotOptimize(p);
        VARL_free(p);
        // Cycles through six sizes: 16, 32, 64, 128, 256, 512, then 16 again.
        size = size == 512 ? 16 : size * 2;
    }
}
BENCHMARK(BM_HubAllocFree)->Threads(1)->Threads(4)->Threads(8);

}  // namespace
