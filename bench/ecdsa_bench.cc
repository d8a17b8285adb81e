// EC keys, ECDSA and ECDH on P-256, P-384, P-521 and secp256k1 (Montgomery
// method) and brainpoolP256r1 (the named-curve table's group): key generation, signing a 32-byte digest, verifying it, and
// deriving a shared secret.
#include <benchmark/benchmark.h>

#include "bench/bench_opener.h"
#include "internal/ec.h"
#include "internal/ec_nist_curves.h"
#include "tests/bn/bn_test_rand.h"

namespace {

// Each benchmark takes a curve index from 0 to 4 as its argument, builds a KeySetup before the
// timed loop and then repeats one library call on its keys. KeySetup puts one group, made from
// explicit parameters or taken from the curve table, into two fresh keys. Key generation, signing
// and verifying use the first key; the shared secret joins the first key with the public point of
// the second.
const BIGNUM* (*const kPrimes[])() = {BN_nist_prime_256, BN_nist_prime_384, BN_nist_prime_521};
// Indexed in step with kPrimes: KeySetup takes the prime from one array and b, the generator and
// the order from the other, so both must keep the same order.
const tamzel::ec::NistCurveHex* const kHex[] = {&tamzel::ec::kP256Hex, &tamzel::ec::kP384Hex,
                                                &tamzel::ec::kP521Hex};
// SEC 2 2.4.1.
constexpr const char* kK1P = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F";
constexpr tamzel::ec::NistCurveHex kK1 = {"07", "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
                                          "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8",
                                          "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"};

// Starting from a null pointer makes BN_hex2bn allocate the number, which the caller then owns and
// has to destroy.
BIGNUM* hex(const char* s) {
    BIGNUM* r = nullptr;
    BN_hex2bn(&r, s);
    return r;
}

// Two keys on one curve (0 P-256, 1 P-384, 2 P-521, 3 secp256k1,
// 4 brainpoolP256r1).
class KeySetup {
public:
    explicit KeySetup(int which) {
        if (which == 4) {
            EC_GROUP* group = EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, 927);
            for (EC_KEY*& k : keys) {
                k = EC_KEY_create();
                EC_KEY_put_group(k, group);
                EC_KEY_generate_key(k);
            }
            EC_GROUP_release(group);
            return;
        }
        const tamzel::ec::NistCurveHex& c = which < 3 ? *kHex[which] : kK1;
        // A copy of the built-in prime, so that p is owned like the parsed numbers and the one
        // clean-up loop can destroy them all.
        BIGNUM* p = which < 3 ? BN_duplicate(kPrimes[which]()) : hex(kK1P);
        BIGNUM* a = BN_new();
        // The NIST curves have a = -3, stored as p - 3; for secp256k1 a keeps the zero that BN_new
        // gives it.
        if (which < 3) {
            BN_assign_word(a, 3);
            BN_difference(a, p, a);
        }
        BIGNUM *b = hex(c.b), *x = hex(c.gx), *y = hex(c.gy), *n = hex(c.n);
        EC_GROUP* group = EC_GROUP_create(EC_ARITH_prime_mont());
        EC_GROUP_set_curve(group, p, a, b, nullptr);
        EC_POINT* g = EC_POINT_new(group);
        EC_POINT_set_affine_coordinates(group, g, x, y, nullptr);
        EC_GROUP_set_generator(group, g, n, BN_const_one());
        EC_POINT_release(g);
        for (BIGNUM* v : {p, a, b, x, y, n}) BN_destroy(v);
        for (EC_KEY*& k : keys) {
            k = EC_KEY_create();
            EC_KEY_put_group(k, group);
            EC_KEY_generate_key(k);
        }
        EC_GROUP_release(group);
    }
    ~KeySetup() {
        for (EC_KEY* k : keys) EC_KEY_release(k);
    }
    EC_KEY* keys[2];

private:
    // Members are built before the constructor's body and destroyed after the destructor's, so in_
    // and rng_ are in place both while the keys are generated and while they are released.
    InData in_;
    bn_test::SeededRandom rng_{1};
};

const unsigned char kDigest[32] = {0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                   16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

void BM_EcKeygen(benchmark::State& state) {
    KeySetup s(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(EC_KEY_generate_key(s.keys[0]));
}
BENCHMARK(BM_EcKeygen)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_EcdsaSign(benchmark::State& state) {
    KeySetup s(static_cast<int>(state.range(0)));
    // Room for the longest DER signature here: on P-521 two 66-byte integers with 2-byte headers
    // and a 3-byte sequence header, 139 bytes.
    unsigned char sig[160];
    unsigned int len = 0;
    for (auto _ : state) {
        if (!ECDSA_sign_to_der(0, kDigest, 32, sig, &len, s.keys[0])) state.SkipWithError("sign failed");
    }
}
BENCHMARK(BM_EcdsaSign)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_EcdsaVerify(benchmark::State& state) {
    KeySetup s(static_cast<int>(state.range(0)));
    unsigned char sig[160];
    unsigned int len = 0;
    if (!ECDSA_sign_to_der(0, kDigest, 32, sig, &len, s.keys[0])) state.SkipWithError("sign failed");
    for (auto _ : state) {
        // Compared with 1 because an error gives a negative value, which a plain truth test would
        // take for success.
        if (ECDSA_verify(0, kDigest, 32, sig, static_cast<int>(len), s.keys[0]) != 1)
            state.SkipWithError("verify failed");
    }
}
BENCHMARK(BM_EcdsaVerify)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_Ecdh(benchmark::State& state) {
    KeySetup s(static_cast<int>(state.range(0)));
    unsigned char z[80];
    const EC_POINT* peer = EC_KEY_peek_public_point(s.keys[1]);
    for (auto _ : state) benchmark::DoNotOptimize(ECDH_compute_key(z, sizeof z, peer, s.keys[0], nullptr));
}
BENCHMARK(BM_Ecdh)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
