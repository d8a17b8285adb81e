// Scalar multiplication on P-256, P-384, P-521 and secp256k1 (Montgomery
// method): k G by the ladder, k G through the generator table (public
// scalar), k Q by the ladder, and the double product a G + b Q of
// signature verification.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_opener.h"
#include "internal/ec.h"
#include "tests/bn/bn_test_rand.h"
#include "varnel/crypto.h"

namespace {

struct Params {
    const char *p, *a, *b, *gx, *gy, *n;
};

// FIPS 186-4 D.1.2 and SEC 2 2.4.1.
const Params kCurves[] = {
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973"},
    {"01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF88"
     "3D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1"
     "856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086"
     "A272C24088BE94769FD16650",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B889"
     "9C47AEBB6FB71E91386409"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", "00", "07",
     "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
     "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"},
};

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
        const Params& c = kCurves[which];
        BIGNUM *p = hex(c.p), *a = hex(c.a), *b = hex(c.b), *x = hex(c.gx), *y = hex(c.gy);
        n_ = hex(c.n);
        group = EC_GROUP_create(EC_ARITH_prime_mont());
        EC_GROUP_set_curve(group, p, a, b, ctx_);
        EC_POINT* g = EC_POINT_new(group);
        EC_POINT_set_affine_coordinates(group, g, x, y, ctx_);
        EC_GROUP_set_generator(group, g, n_, BN_const_one());
        EC_POINT_release(g);
        for (BIGNUM* v : {p, a, b, x, y}) BN_destroy(v);
        std::mt19937 gen(static_cast<uint32_t>(which + 1));
        auto below_n = [&] {
            std::vector<unsigned char> bytes(static_cast<size_t>((BN_bit_length(n_) + 7) / 8));
            for (auto& v : bytes) v = static_cast<unsigned char>(gen());
            BIGNUM* k = BN_from_bytes_be(bytes.data(), static_cast<int>(bytes.size()), nullptr);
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
    EC_GROUP_prepare_multiples(s.group, s.ctx());
    for (auto _ : state) benchmark::DoNotOptimize(EC_POINT_mul(s.group, s.r, s.k1, s.q, s.k2, s.ctx()));
}
BENCHMARK(BM_EcMulDouble)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
