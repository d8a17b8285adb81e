// RSA primes from auxiliary primes: the X9.31 derivation against the CAVP
// key-generation answers, the FIPS 186-4 derivation against answers worked
// out with Python integers, the relations every derived prime satisfies,
// the progress events and the refused inputs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bn_test_rand.h"
#include "bn_test_util.h"
#include "internal/err.h"
#include "support/opener.h"

using namespace bn_test;

namespace {

using tamzel_test::VectorCase;

Bn word(BN_ULONG w) {
    Bn r = make();
    EXPECT_TRUE(BN_assign_word(r.get(), w));
    return r;
}

Bn power_of_two(int n) {
    Bn r = make();
    EXPECT_TRUE(BN_enable_bit(r.get(), n));
    return r;
}

// a mod m, as text.
std::string mod_text(const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    Bn r = make();
    EXPECT_TRUE(BN_mod_nonneg(r.get(), a, m, ctx));
    return text(r.get());
}

bool coprime(const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    Bn g = make();
    EXPECT_TRUE(BN_greatest_common_divisor(g.get(), a, b, ctx));
    return BN_equals_one(g.get());
}

struct Events {
    std::vector<std::pair<int, int>> seen;
    int refuse_stage = -1;  // the callback answers 0 for this stage
};

int record_event(int stage, int counter, BN_GENCB* cb) {
    auto* e = static_cast<Events*>(BN_GENCB_user_arg(cb));
    e->seen.emplace_back(stage, counter);
    return stage == e->refuse_stage ? 0 : 1;
}

struct GencbFree {
    void operator()(BN_GENCB* cb) const { BN_GENCB_destroy(cb); }
};
using Gencb = std::unique_ptr<BN_GENCB, GencbFree>;

Gencb recorder(Events* e) {
    Gencb cb(BN_GENCB_new());
    BN_GENCB_configure(cb.get(), record_event, e);
    return cb;
}

// The events of stages 0, 2 and 3 (the derivation's own), without the
// rounds the primality tests report.
std::vector<std::pair<int, int>> own_events(const Events& e) {
    std::vector<std::pair<int, int>> r;
    for (auto ev : e.seen)
        if (ev.first != 1) r.push_back(ev);
    return r;
}

class BnRsaPrime : public ::testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    SeededRandom rng{7};
    Ctx ctx{BN_CTX_create()};
};

// p = 1 mod p1, p = -1 mod p2 (p1 | p - 1, p2 | p + 1), gcd(p - 1, e) = 1.
void expect_x931_relations(const BIGNUM* p, const BIGNUM* p1, const BIGNUM* p2, const BIGNUM* e, BN_CTX* ctx) {
    Bn pm1 = make(), pp1 = make();
    ASSERT_TRUE(BN_assign(pm1.get(), p) && BN_decrement_by_word(pm1.get(), 1));
    ASSERT_TRUE(BN_assign(pp1.get(), p) && BN_increment_by_word(pp1.get(), 1));
    EXPECT_EQ(mod_text(pm1.get(), p1, ctx), "0");
    EXPECT_EQ(mod_text(pp1.get(), p2, ctx), "0");
    EXPECT_TRUE(coprime(pm1.get(), e, ctx));
}

// Each case of the CAVP file gives Xp1, Xp2, Xp and e with the resulting p,
// and the same for q.
TEST_F(BnRsaPrime, X931PrimesMatchCavpKeyGeneration) {
    const std::string file = "nist-rsa/KeyGenRSA.rsp";
    const auto table = tamzel_test::load_vectors(file);
    int cases = 0;
    for (const VectorCase& c : table) {
        if (!c.has("Xp")) continue;
        SCOPED_TRACE(file + " line " + std::to_string(c.line));
        ++cases;
        Bn e = from_hex(c.str("e"));
        for (const char* side : {"p", "q"}) {
            const std::string s = side;
            Bn x1 = from_hex(c.str("x" + s + "1")), x2 = from_hex(c.str("x" + s + "2")), X = from_hex(c.str("X" + s));
            Bn p = make(), p1 = make(), p2 = make();
            ASSERT_TRUE(BN_x931_prime_from_aux(p.get(), p1.get(), p2.get(), X.get(), x1.get(), x2.get(), e.get(),
                                               ctx.get(), nullptr));
            EXPECT_EQ(text(p.get()), text(from_hex(c.str(s)).get()));
            expect_x931_relations(p.get(), p1.get(), p2.get(), e.get(), ctx.get());
        }
    }
    EXPECT_GT(cases, 0);
}

TEST_F(BnRsaPrime, X931RandomStartingValues) {
    Bn Xp = make(), Xq = make(), d = make();
    for (int nbits : {1000, 1280 + 128, 768, 0, -256}) {
        SCOPED_TRACE(nbits);
        EXPECT_FALSE(BN_x931_random_xpq(Xp.get(), Xq.get(), nbits, ctx.get()));
    }
    for (int nbits : {1024, 2048}) {
        SCOPED_TRACE(nbits);
        ASSERT_TRUE(BN_x931_random_xpq(Xp.get(), Xq.get(), nbits, ctx.get()));
        for (const BIGNUM* x : {Xp.get(), Xq.get()}) {
            EXPECT_EQ(BN_bit_length(x), nbits / 2);
            EXPECT_TRUE(BN_test_bit(x, nbits / 2 - 2));  // top two bits set
        }
        ASSERT_TRUE(BN_difference(d.get(), Xp.get(), Xq.get()));
        EXPECT_GT(BN_bit_length(d.get()), nbits / 2 - 100);
    }
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// A source that repeats itself makes Xq = Xp on every draw: the draws run
// out and the call fails.
int constant_source(int, unsigned char* buf, size_t num, unsigned) {
    for (size_t i = 0; i < num; ++i) buf[i] = 0x5A;
    return 1;
}

TEST_F(BnRsaPrime, X931StartingValuesGiveUpWhenNeverFarApart) {
    bn_test_only_install_rand_source(constant_source);
    Bn Xp = make(), Xq = make();
    EXPECT_FALSE(BN_x931_random_xpq(Xp.get(), Xq.get(), 1024, ctx.get()));
    EXPECT_EQ(BN_compare(Xp.get(), Xq.get()), 0);
}

TEST_F(BnRsaPrime, X931MakePrimeDrawsAuxiliaryStartsAndReportsProgress) {
    Bn Xp = make(), Xq = make(), e = word(65537);
    ASSERT_TRUE(BN_x931_random_xpq(Xp.get(), Xq.get(), 1024, ctx.get()));
    Bn p = make(), p1 = make(), p2 = make(), x1 = make(), x2 = make();
    Events ev;
    Gencb cb = recorder(&ev);
    ASSERT_TRUE(BN_x931_make_prime(p.get(), p1.get(), p2.get(), x1.get(), x2.get(), Xp.get(), e.get(), ctx.get(),
                                   cb.get()));
    for (const BIGNUM* x : {x1.get(), x2.get()}) EXPECT_EQ(BN_bit_length(x), 101);
    EXPECT_GE(BN_compare(p1.get(), x1.get()), 0);
    EXPECT_GE(BN_compare(p2.get(), x2.get()), 0);
    EXPECT_EQ(BN_probable_prime_test(p.get(), ctx.get(), nullptr), 1);
    EXPECT_TRUE(BN_flag_bits(p.get(), BN_FLAG_CONSTANT_TIME));
    EXPECT_GE(BN_compare(p.get(), Xp.get()), 0);
    expect_x931_relations(p.get(), p1.get(), p2.get(), e.get(), ctx.get());

    // Each auxiliary search counts from 1 and ends with a stage-2 event; the
    // main loop sends (0, 1) per candidate and (3, 0) at the end.
    auto own = own_events(ev);
    ASSERT_GE(own.size(), 6u);
    EXPECT_EQ(own.front(), std::make_pair(0, 1));
    EXPECT_EQ(own.back(), std::make_pair(3, 0));
    std::vector<int> found;
    for (size_t i = 0; i < own.size(); ++i) {
        if (own[i].first != 2) continue;
        EXPECT_EQ(own[i - 1], std::make_pair(0, own[i].second));
        found.push_back(static_cast<int>(i));
    }
    ASSERT_EQ(found.size(), 2u);
    for (size_t i = static_cast<size_t>(found[1]) + 1; i + 1 < own.size(); ++i)
        EXPECT_EQ(own[i], std::make_pair(0, 1));

    // Without the optional outputs the same starting values give the same
    // prime.
    Bn again = make();
    ASSERT_TRUE(BN_x931_prime_from_aux(again.get(), nullptr, nullptr, Xp.get(), x1.get(), x2.get(), e.get(),
                                       ctx.get(), nullptr));
    EXPECT_EQ(BN_compare(again.get(), p.get()), 0);
    ASSERT_TRUE(BN_x931_make_prime(again.get(), nullptr, nullptr, nullptr, nullptr, Xp.get(), e.get(), ctx.get(),
                                   nullptr));
    EXPECT_EQ(BN_probable_prime_test(again.get(), ctx.get(), nullptr), 1);
}

TEST_F(BnRsaPrime, X931RefusedInputs) {
    Bn p = make(), Xp = power_of_two(511), x1 = power_of_two(100), x2 = power_of_two(100);
    ASSERT_TRUE(BN_increment_by_word(x2.get(), 1000));
    for (BN_ULONG even : {0u, 2u, 65536u}) {
        Bn e = word(even);
        EXPECT_FALSE(BN_x931_prime_from_aux(p.get(), nullptr, nullptr, Xp.get(), x1.get(), x2.get(), e.get(),
                                            ctx.get(), nullptr));
    }
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);

    // Equal auxiliary primes have no inverse of one modulo the other.
    Bn e = word(3);
    EXPECT_FALSE(BN_x931_prime_from_aux(p.get(), nullptr, nullptr, Xp.get(), x1.get(), x1.get(), e.get(), ctx.get(),
                                        nullptr));

    // A callback that stops the primality test stops the derivation.
    Events ev;
    ev.refuse_stage = 1;
    Gencb cb = recorder(&ev);
    EXPECT_FALSE(BN_x931_prime_from_aux(p.get(), nullptr, nullptr, Xp.get(), x1.get(), x2.get(), e.get(), ctx.get(),
                                        cb.get()));
}

// The first probable prime from the starting value, counting attempts.
TEST_F(BnRsaPrime, AuxiliaryPrimeSearch) {
    struct {
        BN_ULONG start;
        BN_ULONG prime;
        int attempts;
    } const rows[] = {
        {0, 3, 2}, {1, 3, 2}, {2, 3, 1}, {89, 89, 1}, {90, 97, 4}, {114, 127, 7}, {65536, 65537, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.start);
        Bn x = word(row.start), p = make(), q = make();
        Events ev;
        Gencb cb = recorder(&ev);
        ASSERT_TRUE(bn_x931_aux_prime(p.get(), x.get(), ctx.get(), cb.get()));
        EXPECT_TRUE(BN_equals_word(p.get(), row.prime));
        auto own = own_events(ev);
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(own.back(), std::make_pair(2, row.attempts));
        // The FIPS search gives the same prime and marks it constant-time.
        ASSERT_TRUE(varl_bn_rsa_fips186_4_first_aux_prime(x.get(), q.get(), ctx.get(), nullptr));
        EXPECT_EQ(BN_compare(p.get(), q.get()), 0);
        EXPECT_TRUE(BN_flag_bits(q.get(), BN_FLAG_CONSTANT_TIME));
    }
}

// Y = 1 mod 2 r1, Y = -1 mod r2, gcd(Y - 1, e) = 1, Y probable prime.
void expect_fips_relations(const BIGNUM* Y, const BIGNUM* r1, const BIGNUM* r2, const BIGNUM* e, BN_CTX* ctx) {
    Bn r1x2 = make(), ym1 = make(), yp1 = make();
    ASSERT_TRUE(BN_shift_left_one(r1x2.get(), r1));
    ASSERT_TRUE(BN_assign(ym1.get(), Y) && BN_decrement_by_word(ym1.get(), 1));
    ASSERT_TRUE(BN_assign(yp1.get(), Y) && BN_increment_by_word(yp1.get(), 1));
    EXPECT_EQ(mod_text(ym1.get(), r1x2.get(), ctx), "0");
    EXPECT_EQ(mod_text(yp1.get(), r2, ctx), "0");
    EXPECT_TRUE(coprime(ym1.get(), e, ctx));
    EXPECT_EQ(BN_probable_prime_test(Y, ctx, nullptr), 1);
}

// Starting values drawn by tools/bn/prime_oracle.py (one with an even Xp1)
// and the primes it worked out for them.
TEST_F(BnRsaPrime, FipsPrimesMatchWorkedAnswers) {
    const std::string file = "bn/rsa_fips_primes.txt";
    const auto table = tamzel_test::load_vectors(file);
    int cases = 0;
    for (const VectorCase& c : table) {
        SCOPED_TRACE(file + " line " + std::to_string(c.line));
        ++cases;
        const int nlen = std::stoi(c.section.substr(c.section.find('=') + 1));
        Bn e = from_hex(c.str("e")), x1 = from_hex(c.str("Xp1")), x2 = from_hex(c.str("Xp2")),
           Xp = from_hex(c.str("Xp"));
        Bn p = make(), Xout = make(), p1 = make(), p2 = make();
        ASSERT_TRUE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), Xout.get(), p1.get(), p2.get(), Xp.get(),
                                                          x1.get(), x2.get(), nlen, e.get(), ctx.get(), nullptr));
        EXPECT_EQ(text(p1.get()), c.str("p1"));
        EXPECT_EQ(text(p2.get()), c.str("p2"));
        EXPECT_EQ(text(p.get()), c.str("p"));
        EXPECT_EQ(BN_compare(Xout.get(), Xp.get()), 0);
    }
    EXPECT_GT(cases, 0);
}

TEST_F(BnRsaPrime, FipsPrimePairFromDrawnValues) {
    Bn e = word(65537);
    Bn p = make(), Xout = make(), p1 = make(), p2 = make();
    Events ev;
    Gencb cb = recorder(&ev);
    ASSERT_TRUE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), Xout.get(), p1.get(), p2.get(), nullptr, nullptr,
                                                      nullptr, 2048, e.get(), ctx.get(), cb.get()));
    EXPECT_EQ(BN_bit_length(p1.get()), 141);
    EXPECT_EQ(BN_bit_length(p2.get()), 141);
    EXPECT_LT(BN_bit_length(p1.get()) + BN_bit_length(p2.get()), 1007);
    EXPECT_EQ(BN_bit_length(p.get()), 1024);
    expect_fips_relations(p.get(), p1.get(), p2.get(), e.get(), ctx.get());
    for (const BIGNUM* secret : {p.get(), p1.get(), p2.get()})
        EXPECT_TRUE(BN_flag_bits(secret, BN_FLAG_CONSTANT_TIME));

    // X lies in [ceil(sqrt(2) x 2^1023), 2^1024) and p is within
    // 2 p1 p2 x 20 x 1024 above it.
    Bn low = from_hex("B504F333F9DE6484597D89B3754ABE9F1D6F60BA893BA84CED17AC8583339916");
    ASSERT_TRUE(BN_lshift(low.get(), low.get(), 1024 - 256));
    EXPECT_GE(BN_compare(Xout.get(), low.get()), 0);
    EXPECT_EQ(BN_bit_length(Xout.get()), 1024);
    EXPECT_GE(BN_compare(p.get(), Xout.get()), 0);

    // Both auxiliary searches, then one (0, 2) per main candidate, (3, 0).
    auto own = own_events(ev);
    ASSERT_GE(own.size(), 6u);
    EXPECT_EQ(own.front(), std::make_pair(0, 1));
    EXPECT_EQ(own.back(), std::make_pair(3, 0));
    EXPECT_EQ(own[own.size() - 2], std::make_pair(0, 2));

    // Without the optional outputs.
    ASSERT_TRUE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), Xout.get(), nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, 2048, e.get(), ctx.get(), nullptr));
    EXPECT_EQ(BN_bit_length(p.get()), 1024);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// The auxiliary primes drawn for each modulus length.
TEST_F(BnRsaPrime, FipsAuxiliarySizeFollowsModulusLength) {
    Bn e = word(3), p = make(), Xout = make(), p1 = make(), p2 = make();
    for (auto [nlen, aux] : {std::pair{3072, 171}, std::pair{4096, 201}}) {
        SCOPED_TRACE(nlen);
        // Only the auxiliary search runs: the derivation is refused for a
        // starting value of the wrong length.
        Bn tooLong = power_of_two(nlen / 2);
        EXPECT_FALSE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), Xout.get(), p1.get(), p2.get(), tooLong.get(),
                                                           nullptr, nullptr, nlen, e.get(), ctx.get(), nullptr));
        EXPECT_EQ(BN_bit_length(p1.get()), aux);
        EXPECT_EQ(BN_bit_length(p2.get()), aux);
    }
}

TEST_F(BnRsaPrime, FipsRefusedInputs) {
    Bn e = word(65537), p = make(), X = make();
    // Modulus too short, or nowhere to put the prime or its starting value.
    EXPECT_FALSE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), X.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       1024, e.get(), ctx.get(), nullptr));
    EXPECT_FALSE(varl_bn_rsa_fips186_4_make_prime_pair(nullptr, X.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       2048, e.get(), ctx.get(), nullptr));
    EXPECT_FALSE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       2048, e.get(), ctx.get(), nullptr));
    // Auxiliary primes whose lengths add up to 1007 bits or more.
    Bn long1 = power_of_two(503), long2 = power_of_two(502);
    EXPECT_FALSE(varl_bn_rsa_fips186_4_make_prime_pair(p.get(), X.get(), nullptr, nullptr, nullptr, long1.get(),
                                                       long2.get(), 2048, e.get(), ctx.get(), nullptr));
    // Without a starting value the prime needs at least 256 bits.
    Bn r1 = word(1000003), r2 = word(999983);
    EXPECT_FALSE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), nullptr, r1.get(), r2.get(), 510, e.get(),
                                                    ctx.get(), nullptr));
    // 2 r1 and r2 must be coprime.
    Bn two = word(2), three = word(3), nine = word(9);
    EXPECT_FALSE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), nullptr, three.get(), nine.get(), 2048,
                                                    e.get(), ctx.get(), nullptr));
    EXPECT_FALSE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), nullptr, three.get(), two.get(), 2048, e.get(),
                                                    ctx.get(), nullptr));
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// A caller's starting value whose first candidate is already longer than
// nlen / 2 bits fails at once, before any candidate is reported.
TEST_F(BnRsaPrime, FipsSuppliedStartTooLongFailsAtOnce) {
    Bn e = word(65537), p = make(), X = make(), r1 = word(1000003), r2 = word(999983);
    Bn top = power_of_two(1024);
    ASSERT_TRUE(BN_decrement_by_word(top.get(), 1));
    Events ev;
    Gencb cb = recorder(&ev);
    EXPECT_FALSE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), top.get(), r1.get(), r2.get(), 2048, e.get(),
                                                    ctx.get(), cb.get()));
    EXPECT_TRUE(ev.seen.empty());
    EXPECT_EQ(BN_compare(X.get(), top.get()), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(BnRsaPrime, FipsDerivationWithSmallValues) {
    // 300-bit prime from a given start and small auxiliary primes.
    Bn e = word(3), p = make(), X = make(), r1 = word(1000003), r2 = word(999983);
    Bn start = power_of_two(299);
    ASSERT_TRUE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), start.get(), r1.get(), r2.get(), 600, e.get(),
                                                   ctx.get(), nullptr));
    expect_fips_relations(p.get(), r1.get(), r2.get(), e.get(), ctx.get());
    EXPECT_EQ(BN_compare(X.get(), start.get()), 0);
    EXPECT_GE(BN_compare(p.get(), start.get()), 0);
    // It is the first such prime: every smaller candidate from X up fails.
    Bn step = make(), y = make(), ym1 = make();
    ASSERT_TRUE(BN_multiply(step.get(), r1.get(), r2.get(), ctx.get()) && BN_shift_left_one(step.get(), step.get()));
    ASSERT_TRUE(BN_difference(y.get(), p.get(), step.get()));
    for (; BN_compare(y.get(), start.get()) >= 0; BN_difference(y.get(), y.get(), step.get())) {
        ASSERT_TRUE(BN_assign(ym1.get(), y.get()) && BN_decrement_by_word(ym1.get(), 1));
        EXPECT_FALSE(coprime(ym1.get(), e.get(), ctx.get()) &&
                     BN_probable_prime_test(y.get(), ctx.get(), nullptr) == 1);
    }
}

// An even e divides every Y - 1: after 20 x (nlen / 2) candidates the
// derivation gives up with "no prime candidate".
TEST_F(BnRsaPrime, FipsRunsOutOfCandidates) {
    varl_bn_error_texts_load();
    Bn e = word(2), p = make(), X = make(), r1 = word(3), r2 = word(5);
    Bn start = power_of_two(299);
    Events ev;
    Gencb cb = recorder(&ev);
    EXPECT_FALSE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), start.get(), r1.get(), r2.get(), 600, e.get(),
                                                    ctx.get(), cb.get()));
    EXPECT_EQ(ev.seen.size(), 20u * 300u);
    EXPECT_EQ(ev.seen.back(), std::make_pair(0, 2));
    const char *function = nullptr, *where = nullptr;
    uint32_t code = ERR_peek_oldest_full(&where, nullptr, &function, nullptr, nullptr);
    EXPECT_EQ(code, ERR_PACK_CODE(ERR_LIB_BN, BN_R_NO_PRIME_CANDIDATE));
    EXPECT_STREQ(function, "varl_bn_rsa_fips186_4_derive_prime");
    EXPECT_STREQ(where, "crypto/bn/bn_rsa_fips186_4.cc");
    EXPECT_STREQ(ERR_reason_text(code), "no prime candidate");
}

// Both derivations skip candidates by their residues modulo the small primes
// and e; the tests they run, the random draws of those tests and every
// progress event must stay those of testing each candidate in turn: the
// reference below steps through the candidates itself. e = 3 turns many
// candidates down by gcd, 65537 few, and the two-limb values take the full
// gcd.
std::vector<std::pair<int, int>> reference_walk(BIGNUM* y, const BIGNUM* found, const BIGNUM* step, const BIGNUM* e,
                                                int stage0_counter, BN_CTX* ctx) {
    Events ev;
    Gencb cb = recorder(&ev);
    Bn ym1 = make();
    for (int guard = 0; guard < 100000; ++guard) {
        BN_GENCB_invoke(cb.get(), 0, stage0_counter);
        EXPECT_TRUE(BN_assign(ym1.get(), y) && BN_decrement_by_word(ym1.get(), 1));
        if (coprime(ym1.get(), e, ctx) && BN_probable_prime_test(y, ctx, cb.get()) == 1) break;
        EXPECT_TRUE(BN_sum(y, y, step));
    }
    EXPECT_EQ(BN_compare(y, found), 0);
    return ev.seen;
}

TEST_F(BnRsaPrime, SievedCandidatesTestLikeEveryCandidate) {
    const struct {
        const char* e;
        int start_bits;  // the start is 2^(start_bits - 1) + 12345
        int nlen;
    } rows[] = {
        {"3", 300, 600}, {"10001", 300, 600}, {"100000001", 300, 600},
        {"1000000000000000000000000B", 300, 600}, {"10001", 700, 1400},  // 127 trial primes
    };
    for (const auto& row : rows) {
        const char* ehex = row.e;
        SCOPED_TRACE(std::string(ehex) + " " + std::to_string(row.start_bits));
        Bn e = from_hex(ehex), start = power_of_two(row.start_bits - 1);
        ASSERT_TRUE(BN_increment_by_word(start.get(), 12345));
        Bn r1 = word(1000003), r2 = word(999983), step = make(), y = make(), t = make();
        ASSERT_TRUE(BN_multiply(step.get(), r1.get(), r2.get(), ctx.get()) &&
                    BN_shift_left_one(step.get(), step.get()));
        // FIPS 186-4: candidates from the first one at or above the start.
        Bn p = make(), X = make();
        Events ev;
        Gencb cb = recorder(&ev);
        seeded_state() = 99;
        ASSERT_TRUE(varl_bn_rsa_fips186_4_derive_prime(p.get(), X.get(), start.get(), r1.get(), r2.get(),
                                                       row.nlen, e.get(), ctx.get(), cb.get()));
        ASSERT_TRUE(BN_difference(t.get(), p.get(), start.get()) &&
                    BN_mod_nonneg(t.get(), t.get(), step.get(), ctx.get()) &&
                    BN_sum(y.get(), start.get(), t.get()));
        seeded_state() = 99;
        auto want = reference_walk(y.get(), p.get(), step.get(), e.get(), 2, ctx.get());
        want.emplace_back(3, 0);
        EXPECT_EQ(ev.seen, want);
        // X9.31 from the same start, with auxiliary primes 1000003 and 999983.
        Bn q = make(), q1 = make(), q2 = make(), x1 = word(1000001), x2 = word(999981);
        Events xev;
        Gencb xcb = recorder(&xev);
        seeded_state() = 99;
        ASSERT_TRUE(BN_x931_prime_from_aux(q.get(), q1.get(), q2.get(), start.get(), x1.get(), x2.get(),
                                           e.get(), ctx.get(), xcb.get()));
        ASSERT_TRUE(BN_equals_word(q1.get(), 1000003) && BN_equals_word(q2.get(), 999983));
        expect_x931_relations(q.get(), q1.get(), q2.get(), e.get(), ctx.get());
        ASSERT_TRUE(BN_multiply(step.get(), q1.get(), q2.get(), ctx.get()));
        ASSERT_TRUE(BN_difference(t.get(), q.get(), start.get()) &&
                    BN_mod_nonneg(t.get(), t.get(), step.get(), ctx.get()) &&
                    BN_sum(y.get(), start.get(), t.get()));
        // The walk after the two auxiliary searches: skip their events.
        size_t aux_events = 0;
        for (int found = 0; aux_events < xev.seen.size() && found < 2; ++aux_events)
            found += xev.seen[aux_events].first == 2;
        std::vector<std::pair<int, int>> got(xev.seen.begin() + static_cast<long>(aux_events), xev.seen.end());
        auto xwant = reference_walk(y.get(), q.get(), step.get(), e.get(), 1, ctx.get());
        xwant.emplace_back(3, 0);
        // The X9.31 tests draw after the auxiliary searches; compare events only.
        EXPECT_EQ(own_events({got, -1}), own_events({xwant, -1}));
        EXPECT_EQ(got.size(), xwant.size());
    }
}

// The three exported operations through interface "main".
TEST_F(BnRsaPrime, X931ThroughTheInterface) {
    using tamzel_test::call_slot;
    amiga::Interface* m = tamzel_test::main_interface();
    Bn Xp = power_of_two(200), x1 = word(1000), x2 = word(2000), e = word(3);
    Bn p = make(), direct = make(), Xq = make();
    ASSERT_TRUE(BN_x931_prime_from_aux(direct.get(), nullptr, nullptr, Xp.get(), x1.get(), x2.get(), e.get(),
                                       ctx.get(), nullptr));
    EXPECT_EQ(call_slot<int>(m, slot::BN_x931_prime_from_aux, p.get(), static_cast<BIGNUM*>(nullptr),
                             static_cast<BIGNUM*>(nullptr), Xp.get(), x1.get(), x2.get(), e.get(), ctx.get(),
                             static_cast<BN_GENCB*>(nullptr)),
              1);
    EXPECT_EQ(BN_compare(p.get(), direct.get()), 0);
    EXPECT_EQ(call_slot<int>(m, slot::BN_x931_random_xpq, p.get(), Xq.get(), 1000, ctx.get()), 0);
    EXPECT_EQ(call_slot<int>(m, slot::BN_x931_random_xpq, p.get(), Xq.get(), 1024, ctx.get()), 1);
    EXPECT_EQ(
        call_slot<int>(m, slot::BN_x931_make_prime, p.get(), static_cast<BIGNUM*>(nullptr),
                       static_cast<BIGNUM*>(nullptr), static_cast<BIGNUM*>(nullptr), static_cast<BIGNUM*>(nullptr),
                       Xp.get(), e.get(), ctx.get(), static_cast<BN_GENCB*>(nullptr)),
        1);
    EXPECT_EQ(BN_probable_prime_test(p.get(), ctx.get(), nullptr), 1);
}

}  // namespace
