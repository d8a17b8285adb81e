// Probable-prime tests on known primes and composites, prime generation
// with its sizes, residue classes and callbacks, and the MODP primes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bn_test_rand.h"
#include "bn_test_util.h"

using namespace bn_test;

namespace {

// Checks the library's primality verdicts and generated primes against known answers and a second
// implementation on 64-bit integers. Test numbers come from from_dec, which takes digits only and
// multiplies by ten before adding each one, or from mersenne; a sign is set afterwards. Generated
// values of up to 62 bits go through value64 into is_prime64, while 128-bit ones go back to the
// library's own test. The callback test collects the reported steps in Events and compares their
// order and count.
Bn from_dec(const std::string& s) {
    Bn r = make();
    for (char c : s) {
        EXPECT_TRUE(BN_scale_by_word(r.get(), 10));
        EXPECT_TRUE(BN_increment_by_word(r.get(), static_cast<BN_ULONG>(c - '0')));
    }
    return r;
}

// Gives 2^n - 1, a run of n one bits; n need not be prime.
Bn mersenne(int n) {
    Bn r = make();
    EXPECT_TRUE(BN_assign_word(r.get(), 1));
    EXPECT_TRUE(BN_lshift(r.get(), r.get(), n));
    EXPECT_TRUE(BN_decrement_by_word(r.get(), 1));
    return r;
}

// Independent check for numbers below 2^63: Miller-Rabin with the first
// twelve prime bases, exact below 3.3 x 10^24.
uint64_t mulmod(uint64_t a, uint64_t b, uint64_t m) {
    // Double-and-add keeps r and a below m, so with m below 2^63 no sum overflows 64 bits. For 5 x
    // 6 mod 7, a runs 5, 3, 6 and the two set bits of 6 add 3 + 6 = 9, which leaves 2.
    uint64_t r = 0;
    a %= m;
    for (; b; b >>= 1) {
        if (b & 1) r = (r + a) % m;
        a = (a + a) % m;
    }
    return r;
}
bool is_prime64(uint64_t n) {
    if (n < 2) return false;
    for (uint64_t p : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        // A listed prime is prime, its other multiples are not. Whatever passes is odd and above
        // 37, so no base below is 0 modulo n.
        if (n % p == 0) return n == p;
    }
    // Splits n - 1 into d 2^s with d odd: for n = 41, 40 = 5 x 2^3.
    uint64_t d = n - 1;
    int s = 0;
    while (!(d & 1)) d >>= 1, ++s;
    for (uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
        // Square-and-multiply leaves a^d mod n in x; for n = 41 and a = 2 that is 2^5 = 32.
        uint64_t x = 1, b = a, e = d;
        for (; e; e >>= 1, b = mulmod(b, b, n))
            if (e & 1) x = mulmod(x, b, n);
        if (x == 1 || x == n - 1) continue;
        bool ok = false;
        // At most s - 1 squarings may reach n - 1. For n = 41, 32 squared is 1024, which is 40
        // modulo 41, so base 2 passes.
        for (int i = 1; i < s && !ok; ++i) ok = (x = mulmod(x, x, n)) == n - 1;
        if (!ok) return false;
    }
    return true;
}
uint64_t value64(const BIGNUM* a) {
    // Joins the two low 32-bit limbs and ignores higher ones, so callers must pass at most 64
    // bits. The cast comes before the shift because a 32-bit limb cannot be shifted by 32.
    return (a->used > 1 ? static_cast<uint64_t>(a->limbs[1]) << 32 : 0) | (a->used > 0 ? a->limbs[0] : 0);
}

class BnPrime : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so this is constructed with 1 again every
    // time.
    SeededRandom rng{1};
    Ctx ctx{BN_CTX_create()};
};

// Strong pseudoprimes: Jaeschke (Math. Comp. 61, 1993) and Sorenson-Webster
// (Math. Comp. 86, 2017) list the smallest to the first k prime bases.
TEST_F(BnPrime, KnownPrimesAndComposites) {
    struct {
        const char* n;
        int want;
    } const rows[] = {
        {"0", 0}, {"1", 0}, {"2", 1}, {"3", 1}, {"4", 0}, {"9", 0}, {"311", 1}, {"313", 1}, {"17863", 1},
        {"319404703", 0},  // 17863 x 17881
        {"65537", 1}, {"2147483647", 1}, {"2305843009213693951", 1},
        // Carmichael numbers
        {"561", 0}, {"1105", 0}, {"1729", 0}, {"41041", 0}, {"825265", 0}, {"321197185", 0},
        {"5394826801", 0}, {"232250619601", 0}, {"9746347772161", 0},
        // strong pseudoprimes to bases 2; 2,3; 2,3,5; to 7; to 11; to 17; to 23; to 37; to 41
        {"2047", 0}, {"1373653", 0}, {"25326001", 0}, {"3215031751", 0}, {"2152302898747", 0},
        {"341550071728321", 0}, {"3825123056546413051", 0}, {"318665857834031151167461", 0},
        {"3317044064679887385961981", 0},
        // (2^61 - 1)^2 and (2^61 - 1)(2^89 - 1)
        {"5316911983139663487003542222693990401", 0},
        {"1427247692705959880439315947500961989719490561", 0},
    };
    // Without trial division the verdict cannot lean on small factors, so each row is run both
    // ways.
    for (int trial = 0; trial <= 1; ++trial) {
        for (const auto& row : rows) {
            Bn n = from_dec(row.n);
            EXPECT_EQ(BN_prime_test_optional_trial(n.get(), 0, ctx.get(), trial, nullptr), row.want)
                << row.n << " trial=" << trial;
        }
    }
    Bn neg = from_dec("7");
    BN_set_sign(neg.get(), 1);
    EXPECT_EQ(BN_probable_prime_test(neg.get(), ctx.get(), nullptr), 0);
}

TEST_F(BnPrime, MersennePrimesAndComposites) {
    // A prime exponent is not enough: 67 and 523 are prime, yet their rows are composite. With the
    // even exponent 128 the number is divisible by 3.
    for (auto [n, want] : std::vector<std::pair<int, int>>{{127, 1}, {521, 1}, {89, 1}, {67, 0}, {128, 0}, {523, 0}}) {
        Bn m = mersenne(n);
        EXPECT_EQ(BN_probable_prime_test(m.get(), nullptr, nullptr), want) << "2^" << n << " - 1";
    }
}

TEST_F(BnPrime, EnhancedStatus) {
    int status = -1;
    Bn p = mersenne(127);
    // The return value only tells that the check ran; the verdict is in status.
    ASSERT_TRUE(bn_miller_rabin_check(p.get(), 8, ctx.get(), nullptr, 1, &status));
    EXPECT_EQ(status, 3);
    Bn pq = from_dec("1427247692705959880439315947500961989719490561");
    ASSERT_TRUE(bn_miller_rabin_check(pq.get(), 8, ctx.get(), nullptr, 1, &status));
    // For a product of two different primes either composite verdict will do; the square below
    // admits only 1.
    EXPECT_TRUE(status == 1 || status == 2) << status;
    // A prime power is never reported as "not a power of a prime".
    Bn sq = from_dec("5316911983139663487003542222693990401");
    ASSERT_TRUE(bn_miller_rabin_check(sq.get(), 8, ctx.get(), nullptr, 1, &status));
    EXPECT_EQ(status, 1);
    // With the enhanced argument at 0, the same composite is reported as plain 0.
    ASSERT_TRUE(bn_miller_rabin_check(pq.get(), 8, ctx.get(), nullptr, 0, &status));
    EXPECT_EQ(status, 0);
    Bn even = from_dec("10"), three = from_dec("3");
    // Even numbers and 3 are refused by the return value, so a caller has to settle them
    // beforehand.
    EXPECT_EQ(bn_miller_rabin_check(even.get(), 1, ctx.get(), nullptr, 0, &status), 0);
    EXPECT_EQ(bn_miller_rabin_check(three.get(), 1, ctx.get(), nullptr, 0, &status), 0);
}

// Generated primes of 8 to 62 bits, plain and safe, against the
// independent 64-bit test; each has exactly the asked bit length.
TEST_F(BnPrime, GeneratedPrimesPassAnIndependentCheck) {
    Bn p = make();
    // Every size from 2 to 12 is tried, then every fifth: 17, 22 and so on up to 62.
    for (int bits = 2; bits <= 62; bits += (bits < 12 ? 1 : 5)) {
        for (int safe = 0; safe <= 1; ++safe) {
            // Sizes 4 and 5 are refused for safe primes, as the next test expects, so below 6 only
            // 3 is asked for.
            if (safe && bits < 6 && bits != 3) continue;
            ASSERT_TRUE(BN_generate_prime_ex2(p.get(), bits, safe, nullptr, nullptr, nullptr, ctx.get()))
                << bits << " safe=" << safe;
            uint64_t v = value64(p.get());
            EXPECT_EQ(BN_bit_length(p.get()), bits) << v;
            EXPECT_TRUE(is_prime64(v)) << v;
            if (safe) {
                // For odd v the shift gives (v - 1) / 2, which must itself be prime in a safe
                // prime.
                EXPECT_TRUE(is_prime64(v >> 1)) << v;
            }
        }
    }
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 3, 1, nullptr, nullptr, nullptr, ctx.get()));
    // 5 and 7 both have three bits and a prime (p - 1) / 2; the generator is held to 7.
    EXPECT_EQ(text(p.get()), "07");
}

TEST_F(BnPrime, GenerationSizesAndResidueClasses) {
    Bn p = make();
    EXPECT_FALSE(BN_generate_prime_ex2(p.get(), 1, 0, nullptr, nullptr, nullptr, ctx.get()));
    EXPECT_FALSE(BN_generate_prime_ex2(p.get(), 4, 1, nullptr, nullptr, nullptr, ctx.get()));
    EXPECT_FALSE(BN_generate_prime_ex2(p.get(), 5, 1, nullptr, nullptr, nullptr, ctx.get()));
    struct {
        const char* add;
        const char* rem;
        int safe;
        BN_ULONG want;
    } const rows[] = {{"12", "11", 0, 11}, {"4", nullptr, 1, 3}, {"10", nullptr, 0, 1}, {"1000", "999", 0, 999}};
    for (const auto& row : rows) {
        Bn add = from_dec(row.add);
        // Without a remainder a null pointer is passed on, and the expected class is 1 for a plain
        // prime and 3 modulo 4 for a safe one.
        Bn rem = row.rem ? from_dec(row.rem) : nullptr;
        // 40 bits fit the independent check; 128 bits do not and rely on the library's test.
        for (int bits : {40, 128}) {
            ASSERT_TRUE(BN_generate_prime_ex2(p.get(), bits, row.safe, add.get(), rem.get(), nullptr, ctx.get()));
            EXPECT_EQ(BN_remainder_by_word(p.get(), BN_read_word(add.get())), row.want) << row.add << " " << bits;
            EXPECT_EQ(BN_probable_prime_test(p.get(), ctx.get(), nullptr), 1);
            if (bits == 40) {
                EXPECT_TRUE(is_prime64(value64(p.get())));
            }
        }
    }
}

struct Events {
    std::vector<std::pair<int, int>> seen;
    int abort_at_stage = -1;
};

int record_event(int stage, int counter, BN_GENCB* cb) {
    auto* e = static_cast<Events*>(BN_GENCB_user_arg(cb));
    // Stored before the abort decision, so the event that stops the run is also the last one seen.
    e->seen.emplace_back(stage, counter);
    return stage == e->abort_at_stage ? 0 : 1;
}

// The old callback form returns nothing, so it can record but not abort.
void record_legacy(int stage, int counter, void* arg) { static_cast<Events*>(arg)->seen.emplace_back(stage, counter); }

TEST_F(BnPrime, CallbacksReportAndAbort) {
    Events e;
    BN_GENCB* cb = BN_GENCB_new();
    // The callback keeps a pointer to e, which is cleared and given a new abort stage between the
    // runs.
    BN_GENCB_configure(cb, record_event, &e);
    Bn p = make();
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 64, 0, nullptr, nullptr, cb, ctx.get()));
    ASSERT_FALSE(e.seen.empty());
    EXPECT_EQ(e.seen.front(), std::make_pair(0, 0));
    EXPECT_EQ(e.seen.back(), std::make_pair(1, 63));  // the 64 rounds of the accepted candidate

    e.seen.clear();
    e.abort_at_stage = 0;
    EXPECT_FALSE(BN_generate_prime_ex2(p.get(), 64, 0, nullptr, nullptr, cb, ctx.get()));
    EXPECT_EQ(e.seen.size(), 1u);

    e.seen.clear();
    e.abort_at_stage = 1;
    Bn m = mersenne(127);
    // An abort yields -1, apart from 0 for composite and 1 for prime.
    EXPECT_EQ(BN_prime_test_no_trial(m.get(), 0, ctx.get(), cb), -1);
    EXPECT_EQ(e.seen, (std::vector<std::pair<int, int>>{{1, 0}}));

    e.seen.clear();
    e.abort_at_stage = 2;
    EXPECT_FALSE(BN_generate_prime_ex2(p.get(), 32, 1, nullptr, nullptr, cb, ctx.get()));
    EXPECT_EQ(e.seen.back().first, 2);
    BN_GENCB_destroy(cb);

    // Old style: trial division reports (1, -1) before the rounds.
    Events legacy;
    EXPECT_EQ(BN_prime_test_legacy_trial(m.get(), 2, record_legacy, ctx.get(), &legacy, 1), 1);
    // Two rounds were asked for but 64 are run; with the trial division event that makes 65.
    ASSERT_EQ(legacy.seen.size(), 65u);
    EXPECT_EQ(legacy.seen[0], std::make_pair(1, -1));
    EXPECT_EQ(legacy.seen[64], std::make_pair(1, 63));
    // A null callback counts as "go on", while an unknown version, below, counts as "stop".
    EXPECT_EQ(BN_GENCB_invoke(nullptr, 0, 0), 1);
    BN_GENCB bad = {};
    bad.version = 3;
    EXPECT_EQ(BN_GENCB_invoke(&bad, 0, 0), 0);

    // Given no output record, the function allocates one, which the caller must destroy.
    BIGNUM* made = BN_generate_prime_legacy(nullptr, 48, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(is_prime64(value64(made)));
    BN_destroy(made);
    EXPECT_EQ(BN_generate_prime_legacy(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// RFC 2409 section 6 and RFC 3526: 2^n - 2^(n-64) - 1 + 2^64 (floor(2^(n-130) pi) + k).
TEST(BnModp, GroupPrimes) {
    struct {
        BIGNUM* (*get)(BIGNUM*);
        int bits;
    } const rows[] = {{BN_modp_768, 768},   {BN_modp_1024, 1024}, {BN_modp_1536, 1536}, {BN_modp_2048, 2048},
                      {BN_modp_3072, 3072}, {BN_modp_4096, 4096}, {BN_modp_6144, 6144}, {BN_modp_8192, 8192}};
    for (const auto& row : rows) {
        // With a null argument the getter returns a new number, owned by p from here on.
        Bn p(row.get(nullptr));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(BN_bit_length(p.get()), row.bits);
        for (int i = 0; i < 64; ++i) {
            EXPECT_TRUE(BN_test_bit(p.get(), i));
            EXPECT_TRUE(BN_test_bit(p.get(), row.bits - 1 - i));
        }
        // floor(2^62 pi) follows the top 64 ones: C90FDAA2 2168C234.
        EXPECT_EQ(text(p.get()).substr(16, 16), "C90FDAA22168C234") << row.bits;
        Bn into = make();
        EXPECT_EQ(row.get(into.get()), into.get());
        EXPECT_EQ(BN_compare(into.get(), p.get()), 0);
    }
    // RFC 3526, section 3: the 2048-bit group's prime ends in ...15728E5A 8AACAA68 FFFFFFFF FFFFFFFF.
    Bn p(BN_modp_2048(nullptr));
    std::string t = text(p.get());
    EXPECT_EQ(t.substr(t.size() - 32), "15728E5A8AACAA68FFFFFFFFFFFFFFFF");
}

TEST(BnModp, SmallFactorProduct) {
    const BIGNUM* prod = bn_small_primes_product();
    EXPECT_EQ(BN_bit_length(prod), 1037);
    for (BN_ULONG p : {3u, 5u, 7u, 751u}) EXPECT_EQ(BN_remainder_by_word(prod, p), 0u);
    // 2 is left out, 757 is the next prime after 751, and 9 fails because 3 enters only once.
    for (BN_ULONG p : {2u, 757u, 9u}) EXPECT_NE(BN_remainder_by_word(prod, p), 0u);
}

}  // namespace
