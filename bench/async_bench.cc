// Asynchronous jobs: starting and finishing an empty job from a warm pool,
// and one pause with its resume inside a running job.
#include <benchmark/benchmark.h>

#include "bench_opener.h"
#include "varnel/async.h"

namespace {

// Two benchmarks time the job machinery on a pool of one job: one starts a job that finishes at
// once, the other keeps a single job alive and resumes it on each pass. Both install the opener's
// data first and clean up the thread's pool at the end.
int empty_job(void*) { return 1; }

void BM_AsyncEmptyJob(benchmark::State& state) {
    InData in;
    if (ASYNC_init_thread(1, 1) != 1) {
        state.SkipWithError("no pool");
        return;
    }
    for (auto _ : state) {
        // A null handle asks for a new job; a non-null one would resume an existing job.
        ASYNC_JOB* job = nullptr;
        int ret = 0;
        if (ASYNC_start_job(&job, nullptr, &ret, &empty_job, nullptr, 0) != ASYNC_FINISH) {
            state.SkipWithError("job failed");
            break;
        }
        benchmark::DoNotOptimize(ret);
    }
    ASYNC_thread_cleanup();
}
BENCHMARK(BM_AsyncEmptyJob);

// Pauses until the starter stops resuming it.
int pausing_job(void* arg) {
    // The argument holds a pointer to the flag rather than its value, so the job sees the
    // starter's later change to stop.
    const bool* stop = *static_cast<bool**>(arg);
    while (!*stop) ASYNC_pause_job();
    return 1;
}

void BM_AsyncPauseResume(benchmark::State& state) {
    InData in;
    bool stop = false;
    bool* p = &stop;
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    if (ASYNC_init_thread(1, 1) != 1 || ASYNC_start_job(&job, nullptr, &ret, &pausing_job, &p, sizeof p) != ASYNC_PAUSE) {
        state.SkipWithError("no job");
        return;
    }
    for (auto _ : state) {
        // The job is already paused inside its loop, so one pass is exactly one resume and the
        // next pause.
        if (ASYNC_start_job(&job, nullptr, &ret, &pausing_job, &p, sizeof p) != ASYNC_PAUSE) {
            state.SkipWithError("resume failed");
            break;
        }
    }
    // Set before the final resume so the job leaves its loop and finishes before the pool is
    // cleaned up and stop goes out of scope.
    stop = true;
    while (job && ASYNC_start_job(&job, nullptr, &ret, &pausing_job, &p, sizeof p) == ASYNC_PAUSE) {
    }
    ASYNC_thread_cleanup();
}
BENCHMARK(BM_AsyncPauseResume);

}  // namespace
