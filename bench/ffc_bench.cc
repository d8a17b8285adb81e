// Finite-field cryptography: DH key generation and shared secrets in the
// ffdhe groups, the Jacobi symbol of their public-key check, DSA signing and
// verification at 2048/256 and 3072/256 (also once per new key object), and
// FIPS 186-4 2048/256 parameter generation (median of 20 seeded runs).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_opener.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "varnel/crypto.h"
#include "tests/bn/bn_test_rand.h"

namespace {

// The opener's data, the capability word set by the base start-up step, and
// a deterministic stream behind the random draws.
struct Setup {
    InData in;
    bn_test::SeededRandom rnd;
    explicit Setup(uint64_t seed) : rnd(seed) { VARNEL_init_crypto(0, nullptr); }
};

int ffdhe_id(int bits) { return bits == 2048 ? FFC_ID_FFDHE2048 : FFC_ID_FFDHE3072; }

void BM_DhKeygen(benchmark::State& state) {
    Setup in(static_cast<uint64_t>(state.range(0)));
    const int id = ffdhe_id(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DH* dh = DH_create_by_group_id(id);
        if (!DH_make_key(dh)) state.SkipWithError("key generation failed");
        DH_release(dh);
    }
}
BENCHMARK(BM_DhKeygen)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

void BM_DhDerive(benchmark::State& state) {
    Setup in(static_cast<uint64_t>(state.range(0)));
    const int id = ffdhe_id(static_cast<int>(state.range(0)));
    DH* a = DH_create_by_group_id(id);
    DH* b = DH_create_by_group_id(id);
    DH_make_key(a);
    DH_make_key(b);
    std::vector<unsigned char> z(static_cast<size_t>(DH_query_size(a)));
    for (auto _ : state)
        if (DH_derive_secret_padded(z.data(), DH_peek_pub(b), a) <= 0) state.SkipWithError("derive failed");
    state.counters["derive/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    DH_release(a);
    DH_release(b);
}
BENCHMARK(BM_DhDerive)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

// The peer value's subgroup test in a safe-prime group: (y/p) for a key's y.
void BM_FfcJacobi(benchmark::State& state) {
    Setup in(static_cast<uint64_t>(state.range(0)));
    DH* a = DH_create_by_group_id(ffdhe_id(static_cast<int>(state.range(0))));
    DH_make_key(a);
    BN_CTX* ctx = BN_CTX_create();
    for (auto _ : state)
        if (varl_ffc_jacobi(DH_peek_pub(a), DH_peek_p(a), ctx) != 1) state.SkipWithError("not a square");
    BN_CTX_destroy(ctx);
    DH_release(a);
}
BENCHMARK(BM_FfcJacobi)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

// One parameter set per size for the whole run, made from a fixed stream.
DSA* dsa_key(int bits) {
    static DSA* keys[2] = {};
    DSA*& k = keys[bits == 2048 ? 0 : 1];
    if (k == nullptr) {
        k = DSA_create();
        if (!varl_dsa_make_ffc_parameters(k, 2, bits, 256, nullptr) || !DSA_make_key(k)) {
            DSA_release(k);
            k = nullptr;
        }
    }
    return k;
}

void BM_DsaSign(benchmark::State& state) {
    Setup in(static_cast<uint64_t>(state.range(0)));
    DSA* k = dsa_key(static_cast<int>(state.range(0)));
    if (k == nullptr) {
        state.SkipWithError("parameters failed");
        return;
    }
    unsigned char digest[32] = {1, 2, 3};
    for (auto _ : state) {
        DSA_SIG* sig = DSA_sign_digest(digest, 32, k);
        if (sig == nullptr) state.SkipWithError("sign failed");
        DSA_SIG_release(sig);
        ++digest[31];
    }
    state.counters["sign/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DsaSign)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

// new_object: one verification per key object, as a certificate chain
// meets its keys (a new object with the domain parameters and y each
// time; the copy counts).
void dsa_verify(benchmark::State& state, bool new_object) {
    Setup in(static_cast<uint64_t>(state.range(0)));
    DSA* k = dsa_key(static_cast<int>(state.range(0)));
    if (k == nullptr) {
        state.SkipWithError("parameters failed");
        return;
    }
    const unsigned char digest[32] = {4, 5, 6};
    DSA_SIG* sig = DSA_sign_digest(digest, 32, k);
    for (auto _ : state) {
        DSA* v = new_object ? varl_dsa_duplicate(k, 0x6) : k;
        if (DSA_verify_digest(digest, 32, sig, v) != 1) state.SkipWithError("verify failed");
        if (new_object) DSA_release(v);
    }
    state.counters["verify/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    DSA_SIG_release(sig);
}

void BM_DsaVerify(benchmark::State& state) { dsa_verify(state, false); }
BENCHMARK(BM_DsaVerify)->Arg(2048)->Arg(3072)->Unit(benchmark::kMicrosecond);

void BM_DsaVerifyNewObject(benchmark::State& state) { dsa_verify(state, true); }
BENCHMARK(BM_DsaVerifyNewObject)->Arg(2048)->Unit(benchmark::kMicrosecond);

int paramgen_repetition = 0;

void BM_Fips186_4ParamGen(benchmark::State& state) {
    Setup in(1);
    for (auto _ : state) {
        bn_test::SeededRandom rnd(static_cast<uint64_t>(1000 + ++paramgen_repetition));
        DSA* d = DSA_create();
        if (!varl_dsa_make_ffc_parameters(d, 2, 2048, 256, nullptr)) state.SkipWithError("generation failed");
        DSA_release(d);
    }
}
BENCHMARK(BM_Fips186_4ParamGen)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
