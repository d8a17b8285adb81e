// The port runtime's allocator and the system semaphores on their common
// paths: a block taken and given back in each size band, a resize inside and
// across a block's class, and a semaphore taken and given back exclusively,
// shared and nested by its owner.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "amiga/exec.h"
#include "bench_opener.h"
#include "internal/runtime.h"

namespace {

namespace rt = tamzel::rt;

// One block of the size in the loop: a run block up to 256 bytes, a block
// with a header above.
void BM_RtMallocFree(benchmark::State& state) {
    InData in;
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = rt::malloc(n);
        benchmark::DoNotOptimize(p);
        rt::free(p);
    }
}
BENCHMARK(BM_RtMallocFree)->Arg(16)->Arg(48)->Arg(200)->Arg(600)->Arg(3000)->Arg(8000);

// Many live blocks of mixed sizes given back in another order, as a
// handshake's objects are.
void BM_RtMallocFreeMixed(benchmark::State& state) {
    InData in;
    constexpr size_t kSizes[] = {24, 72, 16, 136, 40, 320, 8, 96, 56, 904, 32, 208};
    constexpr size_t kLive = 96;
    std::vector<void*> live(kLive, nullptr);
    for (auto _ : state) {
        for (size_t i = 0; i < kLive; ++i) live[i] = rt::malloc(kSizes[i % std::size(kSizes)]);
        for (size_t i = 0; i < kLive; ++i) rt::free(live[(i * 37) % kLive]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLive));
}
BENCHMARK(BM_RtMallocFreeMixed);

// A block grown by a few bytes: inside its class, then into the next one.
void BM_RtRealloc(benchmark::State& state) {
    InData in;
    const auto from = static_cast<size_t>(state.range(0));
    const auto to = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        void* p = rt::malloc(from);
        p = rt::realloc(p, to);
        benchmark::DoNotOptimize(p);
        rt::free(p);
    }
}
BENCHMARK(BM_RtRealloc)->Args({17, 20})->Args({40, 100})->Args({200, 400});

amiga::SignalSemaphore* new_semaphore() {
    static const amiga::TagItem tags[] = {{amiga::TAG_DONE, 0}};
    return static_cast<amiga::SignalSemaphore*>(amiga::exec_interface()->AllocSysObjectTags(amiga::ASOT_SEMAPHORE, tags));
}

// kind: 0 exclusive, 1 shared, 2 exclusive again by its holder (nested).
void BM_SemaphoreObtainRelease(benchmark::State& state) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    amiga::SignalSemaphore* sem = new_semaphore();
    if (sem == nullptr) {
        state.SkipWithError("no semaphore");
        return;
    }
    const auto kind = state.range(0);
    if (kind == 2) exec->ObtainSemaphore(sem);
    for (auto _ : state) {
        if (kind == 1)
            exec->ObtainSemaphoreShared(sem);
        else
            exec->ObtainSemaphore(sem);
        benchmark::ClobberMemory();
        exec->ReleaseSemaphore(sem);
    }
    if (kind == 2) exec->ReleaseSemaphore(sem);
    exec->FreeSysObject(amiga::ASOT_SEMAPHORE, sem);
}
BENCHMARK(BM_SemaphoreObtainRelease)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

void BM_FindTaskSelf(benchmark::State& state) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    for (auto _ : state) benchmark::DoNotOptimize(exec->FindTask(nullptr));
}
BENCHMARK(BM_FindTaskSelf);

}  // namespace
