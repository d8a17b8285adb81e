// Fetching a method by name and query: answered by the query cache, and
// with the cache cleared before each fetch (parse, score and select).
#include <benchmark/benchmark.h>

#include "amiga/exec.h"
#include "bench_opener.h"
#include "internal/core.h"
#include "tamzel/tamzel.h"

namespace {

// Builds a fixture with its own library context and one built-in provider, then times fetching
// "BA" from it. A fetch reaches query through the dispatch table that bench_init hands out, and
// gets kRows as the candidates. The method is only a reference count, so building it adds little
// to the measured time.
struct Method {
    int refs;
};

void* new_method(int, const VARL_ALGORITHM_ROW*, VARL_PROVIDER*) { return new Method{1}; }
int up_ref(void* m) {
    static_cast<Method*>(m)->refs++;
    return 1;
}
void free_method(void* m) {
    // A method starts with one reference and is deleted when the last goes: after one up_ref it
    // takes two calls to free it.
    if (--static_cast<Method*>(m)->refs == 0) delete static_cast<Method*>(m);
}

const VARL_DISPATCH_ENTRY kNone[] = {{0, nullptr}};
// Both "BENCH-A:BA" rows match the name, so only the fips property in the fetch's query tells them
// apart. The null row ends the table.
const VARL_ALGORITHM_ROW kRows[] = {
    {"BENCH-A:BA", "provider=bench,fips=no", kNone, ""},
    {"BENCH-A:BA", "provider=bench,fips=yes", kNone, ""},
    {"BENCH-B", "provider=bench", kNone, ""},
    {nullptr, nullptr, nullptr, nullptr},
};

const VARL_ALGORITHM_ROW* query(void*, int op, int* no_store) {
    *no_store = 0;
    return op == VARL_OP_DIGEST ? kRows : nullptr;
}

const VARL_DISPATCH_ENTRY kDispatch[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&query)},
    {0, nullptr},
};

int bench_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** ctx) {
    *out = kDispatch;
    *ctx = nullptr;
    return 1;
}

struct Fixture {
    InData in;
    VARL_LIBRARY_CONTEXT* ctx = nullptr;
    VARL_PROVIDER* prov = nullptr;
    Fixture() {
        ctx = VARL_LIBRARY_CONTEXT_create();
        VARL_PROVIDER_add_builtin(ctx, "bench", &bench_init);
        prov = VARL_PROVIDER_open(ctx, "bench");
    }
    ~Fixture() {
        VARL_PROVIDER_close(prov);
        VARL_LIBRARY_CONTEXT_destroy(ctx);
    }
    void fetch() {
        void* m = evp_fetch_method(ctx, VARL_OP_DIGEST, "BA", "?fips=yes", &new_method, &up_ref, &free_method);
        benchmark::DoNotOptimize(m);
        // Gives back the reference this fetch received; without it the count would grow with each
        // pass.
        free_method(m);
    }
};

void BM_FetchCached(benchmark::State& state) {
    Fixture f;
    // The first fetch runs before the loop, so its set-up cost is not timed.
    f.fetch();
    for (auto _ : state) f.fetch();
}
BENCHMARK(BM_FetchCached);

void BM_FetchUncached(benchmark::State& state) {
    Fixture f;
    f.fetch();
    for (auto _ : state) {
        // The clear sits inside the timed loop, so its own cost is part of the result.
        evp_fetch_cache_clear(f.ctx);
        f.fetch();
    }
}
BENCHMARK(BM_FetchUncached);

}  // namespace
