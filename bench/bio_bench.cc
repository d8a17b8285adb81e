// Throughput of memory BIOs and BIO pairs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "amiga/exec.h"
#include "bench_opener.h"
#include "tamzel/tamzel.h"
#include "varnel/bio.h"

namespace {

// Write a chunk, read it back: the queue stays short.
void BM_MemoryWriteRead(benchmark::State& state) {
    InData in;
    const int n = static_cast<int>(state.range(0));
    std::string chunk(static_cast<size_t>(n), 'm'), out(static_cast<size_t>(n), '\0');
    BIO* b = BIO_create(BIO_sink_memory());
    for (auto _ : state) {
        BIO_write_bytes(b, chunk.data(), n);
        benchmark::DoNotOptimize(BIO_read_bytes(b, out.data(), n));
    }
    BIO_release(b);
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_MemoryWriteRead)->Arg(16)->Arg(1024)->Arg(16384);

// Reads of a read-only memory BIO over 1 MB, rewound when exhausted.
void BM_MemoryReadOnly(benchmark::State& state) {
    InData in;
    const int n = static_cast<int>(state.range(0));
    std::string data(1 << 20, 'r'), out(static_cast<size_t>(n), '\0');
    BIO* b = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    for (auto _ : state)
        if (BIO_read_bytes(b, out.data(), n) <= 0) BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr);
    BIO_release(b);
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_MemoryReadOnly)->Arg(64)->Arg(4096);

// Copying writes and reads through a pair with the default rings.
void BM_PairWriteRead(benchmark::State& state) {
    InData in;
    const int n = static_cast<int>(state.range(0));
    std::string chunk(static_cast<size_t>(n), 'p'), out(static_cast<size_t>(n), '\0');
    BIO* a;
    BIO* b;
    BIO_new_pair(&a, 0, &b, 0);
    for (auto _ : state) {
        BIO_write_bytes(a, chunk.data(), n);
        benchmark::DoNotOptimize(BIO_read_bytes(b, out.data(), n));
    }
    BIO_release(a);
    BIO_release(b);
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_PairWriteRead)->Arg(16)->Arg(1024)->Arg(16384);

// The zero-copy interface: place bytes in the ring, take them on the other side.
void BM_PairZeroCopy(benchmark::State& state) {
    InData in;
    const int n = static_cast<int>(state.range(0));
    BIO* a;
    BIO* b;
    BIO_new_pair(&a, 0, &b, 0);
    int64_t moved = 0;
    for (auto _ : state) {
        char* p;
        int w = BIO_nwrite0(a, &p);
        if (w > n) w = n;
        __builtin_memset(p, 'z', static_cast<size_t>(w));
        BIO_nwrite(a, &p, w);
        int r;
        while ((r = BIO_nread(b, &p, n)) > 0) moved += r;
    }
    BIO_release(a);
    BIO_release(b);
    state.SetBytesProcessed(moved);
}
BENCHMARK(BM_PairZeroCopy)->Arg(1024)->Arg(16384);

}  // namespace
