// Scalar multiplication on P-256, P-384, P-521 and secp256k1 (Montgomery
// method): k G by the ladder, k G through the generator table (public
// scalar), k Q by the ladder, and the double product a G + b Q of
// signature verification.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_opener.h"
#include "internal/ec.h"
#include "internal/ec_nist_curves.h"
#include "tests/bn/bn_test_rand.h"
#include "varnel/crypto.h"

namespace {

// NIST curves: p from the fast-reduction primes, a = p - 3; secp256k1 from
// SEC 2 2.4.1.
struct Curve {
    const BIGNUM* (*prime)();
    const tamzel::ec::NistCurveHex* hex;
};
// Indices 0 to 2 are the benchmark arguments for the NIST curves; 3 means secp256k1, which has no
// entry here.
const Curve kNist[] = {{BN_nist_prime_256, &tamzel::ec::kP256Hex},
                       {BN_nist_prime_384, &tamzel::ec::kP384Hex},
                       {BN_nist_prime_521, &tamzel::ec::kP521Hex}};
constexpr const char* kK1P = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F";
// Field order is b, generator x, generator y, order n; b is 7, and a is 0 for this curve.
constexpr tamzel::ec::NistCurveHex kK1 = {"07", "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
                                          "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8",
                                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"};

// The caller owns the result; BN_hex2bn allocates it because r starts out null.
BIGNUM* hex(const char* s) {
    BIGNUM* r = nullptr;
    BN_hex2bn(&r, s);
    return r;
}

// A group with its generator, a point Q = 7 G and two scalars below n; the
// blinding draws come from a seeded stream (the benchmark attaches no task).
class EcSetup {
public:
    explicit EcSetup(int which) : ctx_(BN_CTX_create()) {
        const tamzel::ec::NistCurveHex& c = which < 3 ? *kNist[which].hex : kK1;
        // The prime is duplicated because the shared constant must not be destroyed with the other
        // temporaries below. a starts as 0 and keeps that value for secp256k1.
        BIGNUM *p = which < 3 ? BN_duplicate(kNist[which].prime()) : hex(kK1P), *a = BN_new();
        if (which < 3) {
            BN_assign_word(a, 3);
            BN_difference(a, p, a);
        }
        BIGNUM *b = hex(c.b), *x = hex(c.gx), *y = hex(c.gy);
        n_ = hex(c.n);
        group = EC_GROUP_create(EC_ARITH_prime_mont());
        EC_GROUP_set_curve(group, p, a, b, ctx_);
        EC_POINT* g = EC_POINT_new(group);
        EC_POINT_set_affine_coordinates(group, g, x, y, ctx_);
        // Cofactor 1: all four curves have prime order.
        EC_GROUP_set_generator(group, g, n_, BN_const_one());
        EC_POINT_release(g);
        for (BIGNUM* v : {p, a, b, x, y}) BN_destroy(v);
        // A fixed seed per curve gives the same k1 and k2 on each run, which keeps timings
        // comparable.
        std::mt19937 gen(static_cast<uint32_t>(which + 1));
        auto below_n = [&] {
            // Rounds up to whole bytes: the 521-bit order of P-521 takes 66 bytes, a draw of up to
            // 528 bits that the division below brings under n.
            std::vector<unsigned char> bytes(static_cast<size_t>((BN_bit_length(n_) + 7) / 8));
            for (auto& v : bytes) v = static_cast<unsigned char>(gen());
            BIGNUM* k = BN_from_bytes_be(bytes.data(), static_cast<int>(bytes.size()), nullptr);
            // With no quotient wanted, the remainder replaces k, leaving 0 <= k < n.
            BN_div(nullptr, k, k, n_, ctx_);
            return k;
        };
        k1 = below_n();
        k2 = below_n();
        q = EC_POINT_new(group);
        r = EC_POINT_new(group);
        BIGNUM* seven = BN_new();
        BN_assign_word(seven, 7);
        EC_POINT_mul(group, q, seven, nullptr, nullptr, ctx_);
        BN_destroy(seven);
        // Brings Q to Z = 1, so the timed products start from an affine point, as with a decoded
        // public key.
        EC_POINT_make_affine(group, q, ctx_);
    }
    ~EcSetup() {
        EC_POINT_release(q);
        EC_POINT_release(r);
        for (BIGNUM* v : {k1, k2, n_}) BN_destroy(v);
        EC_GROUP_release(group);
        BN_CTX_destroy(ctx_);
    }
    BN_CTX* ctx() { return ctx_; }

    EC_GROUP* group;
    EC_POINT *q, *r;
    BIGNUM *k1, *k2;

private:
    // This and rng_ come before ctx_, so both are in place before the constructor body multiplies,
    // and they go only after the destructor body is done.
    InData in_;
    bn_test::SeededRandom rng_{1};
    BN_CTX* ctx_;
    BIGNUM* n_;
};

void BM_EcMulBase(benchmark::State& state) {
    EcSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, s.k1, nullptr, nullptr, s.ctx()));
}
BENCHMARK(BM_EcMulBase)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_EcMulBaseTable(benchmark::State& state) {
    EcSetup s(static_cast<int>(state.range(0)));
    EC_GROUP_prepare_multiples(s.group, s.ctx());
    // k1 G + 0 G has the same value as k1 G, but passing a point and a second scalar takes the
    // call off the ladder and through the generator table.
    BIGNUM* zero = BN_new();
    for (auto _ : state)
        benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, s.k1, EC_GROUP_peek_generator(s.group), zero, s.ctx()));
    BN_destroy(zero);
}
BENCHMARK(BM_EcMulBaseTable)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_EcMulPoint(benchmark::State& state) {
    EcSetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, nullptr, s.q, s.k1, s.ctx()));
}
BENCHMARK(BM_EcMulPoint)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_EcMulDouble(benchmark::State& state) {
    EcSetup s(static_cast<int>(state.range(0)));
    // Serves the a G half of the sum, built before timing starts; as Q = 7 G, the result equals
    // (k1 + 7 k2) G.
    EC_GROUP_prepare_multiples(s.group, s.ctx());
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, s.k1, s.q, s.k2, s.ctx()));
}
BENCHMARK(BM_EcMulDouble)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
