// The RSA key checks: sound keys of two to five primes pass; keys with one
// property broken report that property; the SP 800-56B public and
// key-pair checks and their single-property parts.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/rsa/rsa_test_util.h"

using namespace rsa_test;

namespace {

const std::vector<tamzel_test::VectorCase>& key_records() {
    // The file is loaded on the first call only. References into the list stay valid for the whole
    // run, which key_record relies on.
    static const auto all = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    return all;
}

const tamzel_test::VectorCase& key_record(const std::string& section) {
    for (const auto& c : key_records())
        if (c.section == section) return c;
    ADD_FAILURE() << "no key " << section;
    // A reference has to be returned even when the name is not found, so the caller goes on with
    // the first record in a test already marked as failed.
    return key_records().at(0);
}

// The RSA reasons on the queue, oldest first; the queue is emptied.
std::vector<int> reasons() {
    std::vector<int> out;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) out.push_back(static_cast<int>(ERR_REASON_ID(c)));
    return out;
}

// Returns a new number and leaves a as it was, so a value read from a key can be changed without
// touching the key. The caller owns the result until it hands it to a key.
BIGNUM* plus(const BIGNUM* a, BN_ULONG w) {
    BIGNUM* b = BN_duplicate(a);
    BN_increment_by_word(b, w);
    return b;
}

TEST(RsaCheck, SoundKeysPass) {
    ASSERT_GE(key_records().size(), 8u);
    for (const auto& c : key_records()) {
        Rsa key = make_key(c);
        // Errors left over from building the key must not be counted as reasons given by the
        // checks.
        ERR_empty_queue();
        EXPECT_EQ(varl_rsa_sp800_56b_check_public(key.get()), 1) << c.section;
        // More primes than the modulus size allows: refused at once.
        const int primes = 2 + RSA_count_extra_primes(key.get());
        // The count of extra primes leaves out p and q, hence the 2 added: a three-prime key has
        // one extra. A key over the limit must give this single reason, which shows that no later
        // property was examined.
        if (primes > varl_rsa_max_primes_for_bits(RSA_query_bits(key.get()))) {
            EXPECT_EQ(RSA_validate_key(key.get()), 0) << c.section;
            EXPECT_EQ(reasons(), std::vector<int>{RSA_R_INVALID_MULTI_PRIME_KEY}) << c.section;
            continue;
        }
        EXPECT_EQ(RSA_validate_key(key.get()), 1) << c.section;
        EXPECT_EQ(varl_rsa_keypair_valid(key.get()), 1) << c.section;
        EXPECT_EQ(varl_rsa_private_part_valid(key.get()), 1) << c.section;
        EXPECT_TRUE(reasons().empty()) << c.section;
    }
}

// One value changed at a time; each row lists the reasons in the order
// the check raises them.
TEST(RsaCheck, BrokenPropertiesTwoPrimes) {
    const auto& rec = key_record("two-prime-unequal-1024");
    // Each spoil function replaces values in a fresh key; a null argument keeps the value already
    // there. Adding 2 to d raises three reasons, since d no longer inverts e and neither CRT
    // exponent matches it any more. An empty want list marks the row that is checked more loosely
    // below.
    struct Row {
        const char* what;
        void (*spoil)(RSA*);
        std::vector<int> want;
    } rows[] = {
        {"dmp1", [](RSA* r) { RSA_assign_crt_params(r, plus(RSA_peek_dmp1(r), 2), nullptr, nullptr); }, {124}},
        {"dmq1", [](RSA* r) { RSA_assign_crt_params(r, nullptr, plus(RSA_peek_dmq1(r), 2), nullptr); }, {125}},
        {"iqmp", [](RSA* r) { RSA_assign_crt_params(r, nullptr, nullptr, plus(RSA_peek_iqmp(r), 1)); }, {126}},
        {"n", [](RSA* r) { RSA_assign_key_triple(r, plus(RSA_peek_n(r), 2), nullptr, nullptr); }, {127}},
        {"d", [](RSA* r) { RSA_assign_key_triple(r, nullptr, nullptr, plus(RSA_peek_d(r), 2)); }, {123, 124, 125}},
        {"e = 1", [](RSA* r) { RSA_assign_key_triple(r, nullptr, BN_duplicate(BN_const_one()), nullptr); }, {101, 123}},
        {"e = 4",
         [](RSA* r) {
             // An even exponent is refused as such, and d is no longer its inverse, so two reasons
             // are expected.
             BIGNUM* e = BN_new();
             BN_assign_word(e, 4);
             RSA_assign_key_triple(r, nullptr, e, nullptr);
         },
         {101, 123}},
        // q not prime comes before the dmp1 reason.
        {"q and dmp1",
         [](RSA* r) {
             RSA_assign_factors(r, nullptr, plus(RSA_peek_q(r), 2));
             RSA_assign_crt_params(r, plus(RSA_peek_dmp1(r), 2), nullptr, nullptr);
         },
         {}},
    };
    for (const Row& row : rows) {
        // The key is built anew for each row, so the changes do not add up.
        Rsa key = make_key(rec);
        row.spoil(key.get());
        ERR_empty_queue();
        EXPECT_EQ(RSA_validate_key(key.get()), 0) << row.what;
        const std::vector<int> got = reasons();
        if (!row.want.empty()) {
            EXPECT_EQ(got, row.want) << row.what;
        } else {
            // A wrong q upsets several properties at once, so only the first reason and the
            // presence of the dmp1 reason are fixed. Finding both shows that the check goes on
            // after a failure.
            ASSERT_GE(got.size(), 2u) << row.what;
            EXPECT_EQ(got[0], RSA_R_Q_NOT_PRIME);
            const auto dmp1 = std::find(got.begin(), got.end(), RSA_R_DMP1_NOT_CONGRUENT_TO_D);
            EXPECT_NE(dmp1, got.end());
        }
    }
}

TEST(RsaCheck, BrokenPropertiesExtraPrimes) {
    const auto& rec = key_record("three-prime-2048");
    struct Row {
        const char* what;
        int spoil;  // 0 t3, 1 d3, 2 r3
        int first;
    } rows[] = {{"t3", 0, RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R},
                {"d3", 1, RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D},
                {"r3", 2, RSA_R_MP_R_NOT_PRIME}};
    for (const Row& row : rows) {
        Rsa key = make_key(rec);
        BIGNUM* r = bn_hex(rec.str("r3"));
        BIGNUM* d = bn_hex(rec.str("d3"));
        BIGNUM* t = bn_hex(rec.str("t3"));
        // Adding 2 keeps an odd number odd, so a spoiled r3 is not refused merely for being even.
        BN_increment_by_word(row.spoil == 0 ? t : row.spoil == 1 ? d : r, 2);
        // The addresses of the three single pointers serve as arrays of length 1. The key takes
        // the numbers over, so they are not destroyed here.
        ASSERT_EQ(RSA_assign_extra_primes(key.get(), &r, &d, &t, 1), 1);
        ERR_empty_queue();
        EXPECT_EQ(RSA_validate_key(key.get()), 0) << row.what;
        const std::vector<int> got = reasons();
        ASSERT_FALSE(got.empty()) << row.what;
        EXPECT_EQ(got[0], row.first) << row.what;
        // r3 is also a factor of n, so spoiling it breaks the product as well. t3 and d3 enter no
        // other property and must give exactly one reason.
        if (row.spoil == 2) {
            EXPECT_NE(std::find(got.begin(), got.end(), RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES), got.end());
        } else {
            EXPECT_EQ(got.size(), 1u) << row.what;
        }
    }
}

TEST(RsaCheck, MissingValuesAndNoCrt) {
    const auto& rec = key_record("two-prime-equal-1024");
    Rsa key(RSA_create());
    ASSERT_EQ(RSA_assign_key_triple(key.get(), bn_hex(rec.str("n")), bn_hex(rec.str("e")), bn_hex(rec.str("d"))),
              1);
    ERR_empty_queue();
    EXPECT_EQ(RSA_validate_key(key.get()), 0);
    EXPECT_EQ(reasons(), std::vector<int>{RSA_R_VALUE_MISSING});
    // n, e, d, p, q without the CRT values.
    ASSERT_EQ(RSA_assign_factors(key.get(), bn_hex(rec.str("p")), bn_hex(rec.str("q"))), 1);
    // The CRT values are optional: the same key passes as soon as p and q are present.
    EXPECT_EQ(RSA_validate_key(key.get()), 1);
    EXPECT_EQ(varl_rsa_crt_params_ok(key.get(), nullptr), 1);
}

BIGNUM* hexnum(const char* h) {
    // BN_hex2bn allocates the number because b starts out null, and returns 0 if it cannot parse
    // the text. The caller owns the result.
    BIGNUM* b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h), 0);
    return b;
}

TEST(RsaCheck, Sp800PublicCheck) {
    const auto& rec = key_record("two-prime-equal-1024");
    // A null n or e stands for the sound value from the record, and reason 0 means that the row
    // must pass. Thus each failing row has one bad value; 10000 is hexadecimal, so it is the even
    // number 65536.
    struct Row {
        const char* what;
        BIGNUM* n;
        BIGNUM* e;
        int reason;
    } rows[] = {
        {"n = 3 q", nullptr, nullptr, RSA_R_INVALID_MODULUS},
        {"n prime", nullptr, nullptr, RSA_R_INVALID_MODULUS},
        {"n even", nullptr, nullptr, RSA_R_INVALID_MODULUS},
        {"e even", nullptr, hexnum("10000"), RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {"e = 1", nullptr, hexnum("1"), RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        // 512 bits: p q with p, q of 256 bits.
        {"512-bit", hexnum("b385365b3f0543ae3837ca8fbe8767bbe346ecef7aaba165ef5c93a36e3753606670ee55dae6035abbee27251"
                           "1aa56ccc5c7e51e24a74268587cd0b6a51b0da3"),
         nullptr, 0},
    };
    BN_CTX* ctx = BN_CTX_create();
    rows[0].n = BN_new();
    BIGNUM* three = BN_new();
    BN_assign_word(three, 3);
    BIGNUM* q = bn_hex(rec.str("q"));
    BN_multiply(rows[0].n, three, q, ctx);
    // q serves twice: first as a factor of 3 q, then as a modulus of its own. The product must be
    // made before the loop, where a key takes q over.
    rows[1].n = q;
    // The temporary key lives until the end of this statement, long enough for plus to copy its
    // modulus. An odd n plus 1 is even.
    rows[2].n = plus(RSA_peek_n(make_key(rec).get()), 1);
    for (Row& row : rows) {
        Rsa key(RSA_create());
        ASSERT_EQ(RSA_assign_key_triple(key.get(), row.n != nullptr ? row.n : bn_hex(rec.str("n")),
                                        row.e != nullptr ? row.e : bn_hex(rec.str("e")), nullptr),
                  1);
        ERR_empty_queue();
        EXPECT_EQ(varl_rsa_sp800_56b_check_public(key.get()), row.reason == 0 ? 1 : 0) << row.what;
        EXPECT_EQ(varl_rsa_public_part_valid(key.get()), row.reason == 0 ? 1 : 0) << row.what;
        if (row.reason != 0) {
            EXPECT_EQ(newest_reason(), row.reason) << row.what;
        }
    }
    BN_destroy(three);
    BN_CTX_destroy(ctx);
}

TEST(RsaCheck, SingleProperties) {
    // 2048 bits give a strength of 112, so asking for 128 fails and needs 3072 bits. A strength of
    // -1 asks for nothing in particular.
    struct Strength {
        int bits, strength, ok;
    } strengths[] = {{2048, 112, 1}, {2048, 128, 0}, {2048, -1, 1}, {3072, 128, 1}, {1024, 80, 1}};
    for (const Strength& s : strengths) {
        ERR_empty_queue();
        EXPECT_EQ(varl_rsa_sp800_56b_validate_strength(s.bits, s.strength), s.ok) << s.bits << " " << s.strength;
        if (!s.ok) {
            EXPECT_EQ(newest_reason(), RSA_R_INVALID_STRENGTH);
        }
    }
    BN_CTX* ctx = BN_CTX_create();
    BIGNUM* a = hexnum("123456789abcdef");
    BIGNUM* diff = BN_new();
    // A number is at distance 0 from itself, which is always too close.
    EXPECT_EQ(varl_rsa_prime_distance_ok(diff, a, a, 2048), 0);
    // The sqrt(2) bound for a 1024-bit modulus: 2^255 sqrt(2) rounded up,
    // shifted to 512 bits.
    BIGNUM* low = hexnum(
        "b504f333f9de6484597d89b3754abe9f1d6f60ba893ba84ced17ac8583339916000000000000000000000000000000000000000000"
        "0000000000000000000000");
    // The bound itself is refused and the next number up accepted, so the lower limit is
    // exclusive.
    EXPECT_EQ(varl_rsa_prime_range_ok(low, 1024, ctx), 0);
    BN_increment_by_word(low, 1);
    EXPECT_EQ(varl_rsa_prime_range_ok(low, 1024, ctx), 1);
    // Each prime must have half the bits of the modulus: 1026 / 2 is 513, and low has 512.
    EXPECT_EQ(varl_rsa_prime_range_ok(low, 1026, ctx), 0);  // 513 bits asked
    EXPECT_EQ(varl_rsa_public_exponent_ok(a), 1);
    BN_destroy(a);
    BN_destroy(diff);
    BN_destroy(low);
    BN_CTX_destroy(ctx);
}

TEST(RsaCheck, Sp800KeypairRequestErrors) {
    const auto& rec = key_record("two-prime-equal-1024");
    Rsa key = make_key(rec);
    BIGNUM* e3 = hexnum("3");
    // The key is sound, and each row makes one request it does not meet. A null e or a strength of
    // -1 leaves that request out, so the reason points to the remaining one.
    struct Row {
        const char* what;
        const BIGNUM* e;
        int strength, bits, reason;
    } rows[] = {{"strength", nullptr, 112, 1024, RSA_R_INVALID_STRENGTH},
                {"other e", e3, -1, 1024, RSA_R_INVALID_REQUEST},
                {"bits", nullptr, -1, 2048, RSA_R_INVALID_KEYPAIR}};
    for (const Row& row : rows) {
        ERR_empty_queue();
        EXPECT_EQ(varl_rsa_sp800_56b_check_keypair(key.get(), row.e, row.strength, row.bits), 0) << row.what;
        EXPECT_EQ(newest_reason(), row.reason) << row.what;
    }
    Rsa pub(RSA_create());
    ASSERT_EQ(RSA_assign_key_triple(pub.get(), bn_hex(rec.str("n")), bn_hex(rec.str("e")), nullptr), 1);
    // Without d and the primes there is no key pair to check, which is reported with the same
    // reason as a differing e.
    EXPECT_EQ(varl_rsa_sp800_56b_check_keypair(pub.get(), nullptr, -1, 1024), 0);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_REQUEST);
    // The checks only read e3 through a const pointer, so it is still the test's to destroy.
    BN_destroy(e3);
}

}  // namespace
