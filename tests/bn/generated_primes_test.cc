// Primes made from fixed seeds, compared byte for byte with values checked
// once by tools/bn_prime_check.py: the same seed gives the same prime on
// every host, whatever its byte order or word size.
#include <gtest/gtest.h>

#include <string>

#include "bn_test_rand.h"
#include "bn_test_util.h"

using namespace bn_test;

namespace {

void check_section(const char* section, int safe) {
    const auto table = tamzel_test::load_vectors("bn/primes.txt");
    each_case(table, "bn/primes.txt", section, [&](const tamzel_test::VectorCase& c) {
        const int bits = static_cast<int>(c.num("Bits"));
        SeededRandom rng(static_cast<uint64_t>(c.num("Seed")));
        Ctx ctx(BN_CTX_create());
        Bn p = make();
        ASSERT_TRUE(BN_generate_prime_ex2(p.get(), bits, safe, nullptr, nullptr, nullptr, ctx.get()));
        EXPECT_EQ(BN_bit_length(p.get()), bits);
        EXPECT_EQ(text(p.get()), c.str("P"));
    });
}

TEST(BnGeneratedPrimes, PlainPrimesFromFixedSeeds) { check_section("prime", 0); }

TEST(BnGeneratedPrimes, SafePrimesFromFixedSeeds) { check_section("safe", 1); }

}  // namespace
