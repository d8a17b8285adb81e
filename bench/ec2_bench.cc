// Characteristic-two products: k G and k Q by the fixed-width ladder in the
// portable form and with PCLMULQDQ, and the verification sum a G + b Q, on
// sect233k1, sect283k1, sect409r1 and sect571r1.
#include <benchmark/benchmark.h>

#include "bench/bench_opener.h"
#include "bench/x86_forms_bench.h"
#include "internal/services.h"
#include "tests/bn/bn_test_rand.h"
#include "varnel/ec.h"
#include "varnel/objects.h"

namespace {

// Times EC_POINT_mul on binary curves in three shapes: k G, k Q and a G + b Q. Each benchmark
// builds one Ec2Setup, which installs a capability word, makes the group, points and scalars, and
// puts the old word back on destruction, so it must outlive the timed loop. The first argument
// indexes this table; a second, where the benchmark reads one, picks word 0 (portable) or the
// host's word.
constexpr const char* kCurves[] = {"sect233k1", "sect283k1", "sect409r1", "sect571r1"};

class Ec2Setup {
public:
    Ec2Setup(int which, uint32_t word) : saved_(varl_ppccap()), ctx_(BN_CTX_create()) {
        // Set before the group exists, so that set-up and timed products run under one word.
        varl_ppccap_set(word);
        group = EC_GROUP_new_by_curve_nid(OBJ_short_name_to_nid(kCurves[which]));
        // 230 bits, below the order of sect233k1 (232 bits), the smallest here, so one scalar
        // serves all four curves.
        BN_hex2bn(&k1, "3A1F0C5B7E9D2468ACE13579BDF02468ACE13579BDF02468ACE13579BD");
        BN_hex2bn(&k2, "1234567890ABCDEF1234567890ABCDEF1234567890ABCDEF12345678");
        q = EC_POINT_new(group);
        r = EC_POINT_new(group);
        EC_POINT_mul(group, q, k2, nullptr, nullptr, ctx_);
    }
    ~Ec2Setup() {
        EC_POINT_release(q);
        EC_POINT_release(r);
        BN_destroy(k1);
        BN_destroy(k2);
        EC_GROUP_release(group);
        BN_CTX_destroy(ctx_);
        varl_ppccap_set(saved_);
    }
    BN_CTX* ctx() { return ctx_; }

    EC_GROUP* group;
    EC_POINT *q, *r;
    BIGNUM *k1 = nullptr, *k2 = nullptr;

private:
    // Declared ahead of ctx_, so it is built before the context and destroyed after the destructor
    // body has released everything.
    InData in_;
    bn_test::SeededRandom rng_{1};  // the ladder's random Z: the benchmark attaches no task
    uint32_t saved_;
    BN_CTX* ctx_;
};

void BM_Ec2MulBase(benchmark::State& state) {
    Ec2Setup s(static_cast<int>(state.range(0)), state.range(1) ? host_word() : 0);
    // One checked product first, because the timed loop ignores the return value.
    if (!EC_POINT_mul(s.group, s.r, s.k1, nullptr, nullptr, s.ctx())) state.SkipWithError("product failed");
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, s.k1, nullptr, nullptr, s.ctx()));
}
BENCHMARK(BM_Ec2MulBase)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_Ec2MulPoint(benchmark::State& state) {
    Ec2Setup s(static_cast<int>(state.range(0)), state.range(1) ? host_word() : 0);
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, nullptr, s.q, s.k1, s.ctx()));
}
BENCHMARK(BM_Ec2MulPoint)->ArgsProduct({{0, 1, 2, 3}, {1}})->Unit(benchmark::kMicrosecond);

void BM_Ec2MulDouble(benchmark::State& state) {
    Ec2Setup s(static_cast<int>(state.range(0)), host_word());
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, s.k1, s.q, s.k2, s.ctx()));
}
BENCHMARK(BM_Ec2MulDouble)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
