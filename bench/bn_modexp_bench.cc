// Modular exponentiation at 1024 to 4096 bits: the public exponent 65537
// and a full-size exponent through the constant-time method, alone and as
// the pair of an RSA private operation; the
// constant-time inverse (blinding refreshes, key generation) and the
// conversion out of Montgomery form at the same sizes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "amiga/exec.h"
#include "internal/bn.h"
#include "internal/cells.h"
#include "varnel/crypto.h"
#include "tamzel/tamzel.h"

namespace {

// An opened library's data installed for the benchmark, an odd modulus with
// its Montgomery context, a base below it and a full-size exponent.
class ModExpSetup {
public:
    explicit ModExpSetup(int bits)
        : exec_(amiga::exec_interface()),
          base_(exec_->OpenLibrary(TAMZEL_LIBRARY_NAME, 5)),
          scope_(amiga::extended(base_)->IMain->Data.EnvironmentVector),
          ctx_(BN_CTX_create()) {
        VARNEL_init_crypto(0, nullptr);  // the base step sets the capability word
        std::mt19937 gen(static_cast<uint32_t>(bits));
        auto random = [&](bool odd) {
            std::vector<unsigned char> b(static_cast<size_t>(bits / 8));
            for (auto& x : b) x = static_cast<unsigned char>(gen());
            b[0] |= 0x80;
            if (odd) b.back() |= 1;
            return BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr);
        };
        m = random(true);
        a = random(false);
        BN_div(nullptr, a, a, m, ctx_);
        d = random(false);
        e = BN_new();
        BN_assign_word(e, 65537);
        r = BN_new();
        mont = BN_MONT_CTX_new();
        BN_MONT_CTX_setup(mont, m, ctx_);
    }
    ~ModExpSetup() {
        for (BIGNUM* x : {m, a, d, e, r}) BN_destroy(x);
        BN_MONT_CTX_destroy(mont);
        BN_CTX_destroy(ctx_);
        exec_->CloseLibrary(base_);
    }
    BN_CTX* ctx() { return ctx_; }

    BIGNUM *m, *a, *d, *e, *r;
    BN_MONT_CTX* mont;

private:
    amiga::ExecIFace* exec_;
    amiga::Library* base_;
    tamzel::DataScope scope_;
    BN_CTX* ctx_;
};

void BM_ModExpPublic65537(benchmark::State& state) {
    ModExpSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp_mont(s.r, s.a, s.e, s.m, s.ctx(), s.mont));
}
BENCHMARK(BM_ModExpPublic65537)->Arg(1024)->Arg(2048)->Arg(3072)->Arg(4096);

void BM_ModExpPrivateConstTime(benchmark::State& state) {
    ModExpSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mod_exp_mont_consttime(s.r, s.a, s.d, s.m, s.ctx(), s.mont));
}
BENCHMARK(BM_ModExpPrivateConstTime)->Arg(1024)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMillisecond);

// The pair as the CRT of an RSA key of twice the size takes it: two
// constant-time exponentiations of one size (here over the same modulus).
void BM_ModExpPairConstTime(benchmark::State& state) {
    ModExpSetup s(static_cast<int>(state.range(0)));
    BIGNUM* r2 = BN_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(BN_mod_exp_mont_consttime_pair(s.r, s.a, s.d, s.m, s.mont, r2, s.a, s.d, s.m,
                                                                s.mont, s.ctx()));
    BN_destroy(r2);
}
BENCHMARK(BM_ModExpPairConstTime)->Arg(1024)->Arg(1536)->Arg(2048)->Unit(benchmark::kMillisecond);

void BM_ModInverseConstTime(benchmark::State& state) {
    ModExpSetup s(static_cast<int>(state.range(0)));
    BN_add_flags(s.a, BN_FLAG_CONSTANT_TIME);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_inverse(s.r, s.a, s.m, s.ctx()));
}
BENCHMARK(BM_ModInverseConstTime)->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_FromMontForm(benchmark::State& state) {
    ModExpSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(BN_from_mont_form(s.r, s.a, s.mont, s.ctx()));
}
BENCHMARK(BM_FromMontForm)->Arg(1024)->Arg(2048)->Arg(4096);

}  // namespace
