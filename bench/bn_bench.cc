// Products, squares and division of big numbers, 256 to 8192 bits, and the
// Montgomery set-up; each on the 32-bit limb forms (limb32) and on the forms
// this processor picks (host: the 64-bit word loops with MULX/ADX).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "amiga/exec.h"
#include "internal/bn.h"
#include "internal/cells.h"
#include "internal/services.h"
#include "tamzel/tamzel.h"
#include "x86_forms_bench.h"

namespace {

// Runs the benchmark with an opened library's data installed, so the
// allocation hubs reach that opener's pool.
class Opened {
public:
    explicit Opened(bool host)
        : exec_(amiga::exec_interface()),
          base_(exec_->OpenLibrary(TAMZEL_LIBRARY_NAME, 5)),
          scope_(amiga::extended(base_)->IMain->Data.EnvironmentVector),
          ctx_(BN_CTX_create()) {
        varl_ppccap_set(host ? host_word() : VARNEL_PPC_FPU);
    }
    ~Opened() {
        for (BIGNUM* b : nums_) BN_destroy(b);
        BN_CTX_destroy(ctx_);
        exec_->CloseLibrary(base_);
    }
    BN_CTX* ctx() { return ctx_; }
    BIGNUM* random(int bits, uint32_t seed) {
        std::mt19937 gen(seed);
        std::vector<unsigned char> b(static_cast<size_t>(bits / 8));
        for (auto& x : b) x = static_cast<unsigned char>(gen());
        b[0] |= 0x80;
        BIGNUM* n = BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr);
        nums_.push_back(n);
        return n;
    }
    BIGNUM* fresh() {
        nums_.push_back(BN_new());
        return nums_.back();
    }

private:
    amiga::ExecIFace* exec_;
    amiga::Library* base_;
    tamzel::DataScope scope_;
    BN_CTX* ctx_;
    std::vector<BIGNUM*> nums_;
};

void BM_Multiply(benchmark::State& state, bool host) {
    Opened lib(host);
    const int bits = static_cast<int>(state.range(0));
    BIGNUM *a = lib.random(bits, 1), *b = lib.random(bits, 2), *r = lib.fresh();
    for (auto _ : state) benchmark::DoNotOptimize(BN_multiply(r, a, b, lib.ctx()));
}
BENCHMARK_CAPTURE(BM_Multiply, limb32, false)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK_CAPTURE(BM_Multiply, host, true)->RangeMultiplier(2)->Range(256, 8192);

void BM_Square(benchmark::State& state, bool host) {
    Opened lib(host);
    const int bits = static_cast<int>(state.range(0));
    BIGNUM *a = lib.random(bits, 3), *r = lib.fresh();
    for (auto _ : state) benchmark::DoNotOptimize(BN_square(r, a, lib.ctx()));
}
BENCHMARK_CAPTURE(BM_Square, limb32, false)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK_CAPTURE(BM_Square, host, true)->RangeMultiplier(2)->Range(256, 8192);

// A numerator of twice the divisor's length, as a modular reduction has.
void BM_Divide(benchmark::State& state, bool host) {
    Opened lib(host);
    const int bits = static_cast<int>(state.range(0));
    BIGNUM *n = lib.random(2 * bits, 4), *d = lib.random(bits, 5), *q = lib.fresh(), *r = lib.fresh();
    for (auto _ : state) benchmark::DoNotOptimize(BN_div(q, r, n, d, lib.ctx()));
}
BENCHMARK_CAPTURE(BM_Divide, limb32, false)->RangeMultiplier(2)->Range(256, 8192);
BENCHMARK_CAPTURE(BM_Divide, host, true)->RangeMultiplier(2)->Range(256, 8192);

// n0 and R^2 mod N of an odd modulus, as each new prime candidate needs.
void BM_MontSetup(benchmark::State& state, bool host) {
    Opened lib(host);
    const int bits = static_cast<int>(state.range(0));
    BIGNUM* n = lib.random(bits, 6);
    BN_enable_bit(n, 0);
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_MONT_CTX_setup(mont, n, lib.ctx()));
    BN_MONT_CTX_destroy(mont);
}
BENCHMARK_CAPTURE(BM_MontSetup, limb32, false)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK_CAPTURE(BM_MontSetup, host, true)->Arg(1024)->Arg(2048)->Arg(4096);

}  // namespace
