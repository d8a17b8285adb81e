// Random prime generation at 2048 and 3072 bits. Repetition i draws from a
// deterministic stream seeded with i, so every run of the benchmark makes
// the same primes; the mean over the repetitions is the figure to watch.
#include <benchmark/benchmark.h>

#include "amiga/exec.h"
#include "internal/bn.h"
#include "internal/cells.h"
#include "tamzel/tamzel.h"
#include "tests/bn/bn_test_rand.h"

namespace {

// An opened library's data installed for the benchmark.
class PrimeSetup {
public:
    PrimeSetup()
        : exec_(amiga::exec_interface()),
          base_(exec_->OpenLibrary(TAMZEL_LIBRARY_NAME, 5)),
          scope_(amiga::extended(base_)->IMain->Data.EnvironmentVector),
          ctx_(BN_CTX_create()),
          prime_(BN_new()) {}
    ~PrimeSetup() {
        BN_destroy(prime_);
        BN_CTX_destroy(ctx_);
        exec_->CloseLibrary(base_);
    }
    BN_CTX* ctx() { return ctx_; }
    BIGNUM* prime() { return prime_; }

private:
    amiga::ExecIFace* exec_;
    amiga::Library* base_;
    tamzel::DataScope scope_;
    BN_CTX* ctx_;
    BIGNUM* prime_;
};

// Counts the repetitions of one size across the benchmark's runs.
int repetition[2] = {0, 0};

void BM_GeneratePrime(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    PrimeSetup s;
    int& rep = repetition[bits == 2048 ? 0 : 1];
    for (auto _ : state) {
        bn_test::SeededRandom rng(static_cast<uint64_t>(++rep));
        if (!BN_generate_prime_ex2(s.prime(), bits, 0, nullptr, nullptr, nullptr, s.ctx())) {
            state.SkipWithError("prime generation failed");
            break;
        }
    }
}
BENCHMARK(BM_GeneratePrime)
    ->Arg(2048)
    ->Iterations(1)
    ->Repetitions(8)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratePrime)
    ->Arg(3072)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
