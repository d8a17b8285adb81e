// RSA key checks: the full check of a two- or multi-prime key, reporting
// every failed property, and the SP 800-56B checks (section 6.4) of a
// public key and of a generated key pair.
#include "internal/rsa_impl.h"

#include "internal/slots.h"

using namespace tamzel::rsa;

namespace {

// 2^255 * sqrt(2), rounded up: the lower bound of an RSA prime (FIPS 186-4
// B.3.1 (2.b)), shifted to the prime's size.
constexpr unsigned char kSqrt2[32] = {0xb5, 0x04, 0xf3, 0x33, 0xf9, 0xde, 0x64, 0x84, 0x59, 0x7d, 0x89,
                                      0xb3, 0x75, 0x4a, 0xbe, 0x9f, 0x1d, 0x6f, 0x60, 0xba, 0x89, 0x3b,
                                      0xa8, 0x4c, 0xed, 0x17, 0xac, 0x85, 0x83, 0x33, 0x99, 0x16};

// 1 when b = a mod m (m > 0), 0 when not, -1 on failure.
int congruent(const BIGNUM* b, const BIGNUM* a, const BIGNUM* m, BIGNUM* tmp, BN_CTX* ctx) {
    // The remainder lies in 0 to m - 1 and b is compared as it stands, so b must already be
    // reduced. With a = 29 and m = 12, b = 5 gives 1 but b = 17 gives 0.
    if (!BN_mod_nonneg(tmp, a, m, ctx)) return -1;
    return BN_compare(tmp, b) == 0 ? 1 : 0;
}

// Always returns 0, which lets a check report its reason and fail in one statement.
int raise_reason(int reason) {
    VARL_RAISE(ERR_LIB_RSA, reason);
    return 0;
}

}  // namespace

extern "C" {

// Zero fails as an even number, so the smallest exponent accepted is 3. No upper limit is applied,
// and null gives 0.
int varl_rsa_public_exponent_ok(const BIGNUM* e) {
    return e != nullptr && BN_parity_odd(e) && !BN_equals_one(e) && !BN_sign_negative(e) ? 1 : 0;
}

// Accepts 1 <= d < n. This is only a range test: it does not relate d to e or to the primes.
int varl_rsa_private_range_ok(const RSA* rsa) {
    if (rsa->d == nullptr || rsa->n == nullptr) return 0;
    return !BN_sign_negative(rsa->d) && !BN_equals_zero(rsa->d) && BN_compare(rsa->d, rsa->n) < 0 ? 1 : 0;
}

// nbits is the size of the modulus, and p must have exactly half as many bits. The bound is stored
// with 256 bits and scaled to that half: for nbits = 2048, half is 1024 and the shift is 768 to
// the left; for nbits = 256 it is 128 to the right.
int varl_rsa_prime_range_ok(const BIGNUM* p, int nbits, BN_CTX* ctx) {
    const int half = nbits / 2;
    if (BN_bit_length(p) != half) return 0;
    BnFrame f(ctx);
    BIGNUM* low = BN_CTX_get(ctx);
    if (low == nullptr || BN_from_bytes_be(kSqrt2, sizeof kSqrt2, low) == nullptr) return 0;
    const int shift = half - 256;
    if ((shift > 0 && !BN_lshift(low, low, shift)) || (shift < 0 && !BN_rshift(low, low, -shift))) return 0;
    return BN_compare(p, low) > 0 ? 1 : 0;
}

// Besides being prime and in range, p must have p - 1 coprime to e, or e would have no inverse and
// no private exponent would exist. With p = 7, e = 3 is refused because gcd(6, 3) = 3, while e = 5
// passes.
int varl_rsa_prime_factor_ok(const BIGNUM* p, const BIGNUM* e, int nbits, BN_CTX* ctx) {
    // Chosen by the size of the modulus, not of p: 3072 bits gives 128 rounds and 2048 gives 64.
    const int rounds = nbits >= 3072 ? 128 : 64;
    if (BN_prime_test_no_trial(p, rounds, ctx, nullptr) != 1 || !varl_rsa_prime_range_ok(p, nbits, ctx)) return 0;
    BnFrame f(ctx);
    BIGNUM* p1 = f.secret();
    BIGNUM* g = f.secret();
    return p1 != nullptr && g != nullptr && BN_difference(p1, p, BN_const_one()) &&
                   BN_greatest_common_divisor(g, p1, e, ctx) && BN_equals_one(g)
               ? 1
               : 0;
}

// Three results: 1 far enough apart, 0 too close, -1 on failure, so callers must compare with 1.
// diff is overwritten.
int varl_rsa_prime_distance_ok(BIGNUM* diff, const BIGNUM* a, const BIGNUM* b, int nbits) {
    if (!BN_difference(diff, a, b)) return -1;
    BN_set_sign(diff, 0);
    if (BN_equals_zero(diff)) return 0;
    // Taking one off turns the bit count into a strict comparison. For nbits = 2048 the limit is
    // 924: |a - b| = 2^924 becomes a number of 924 bits and fails, while 2^924 + 1 becomes one of
    // 925 bits and passes.
    if (!BN_decrement_by_word(diff, 1)) return -1;
    return BN_bit_length(diff) > nbits / 2 - 100 ? 1 : 0;
}

// All five results are left for the caller. For p = 7 and q = 13: p1 = 6, q1 = 12, p1q1 = 72, gcd
// = 6 and lcm = 72 / 6 = 12.
int varl_rsa_lcm_p1_q1(BN_CTX* ctx, const BIGNUM* p, const BIGNUM* q, BIGNUM* lcm, BIGNUM* gcd, BIGNUM* p1,
                       BIGNUM* q1, BIGNUM* p1q1) {
    return BN_difference(p1, p, BN_const_one()) && BN_difference(q1, q, BN_const_one()) &&
                   BN_multiply(p1q1, p1, q1, ctx) && BN_greatest_common_divisor(gcd, p1, q1, ctx) &&
                   BN_div(lcm, nullptr, p1q1, gcd, ctx)
               ? 1
               : 0;
}

int varl_rsa_private_exponent_ok(const RSA* rsa, int nbits, BN_CTX* ctx) {
    // For a 2048-bit modulus d needs at least 1025 bits. This comes first because it needs no
    // arithmetic.
    if (BN_bit_length(rsa->d) <= nbits / 2) return 0;
    BnFrame f(ctx);
    BIGNUM* lcm = f.secret();
    BIGNUM* g = f.secret();
    BIGNUM* p1 = f.secret();
    BIGNUM* q1 = f.secret();
    BIGNUM* p1q1 = f.secret();
    BIGNUM* r = f.secret();
    if (r == nullptr || !varl_rsa_lcm_p1_q1(ctx, rsa->p, rsa->q, lcm, g, p1, q1, p1q1)) return 0;
    // d must be the reduced exponent. With p = 7, q = 13 and e = 5 the lcm is 12, so d = 5 passes
    // (25 mod 12 = 1), while d = 17 satisfies the congruence too but is refused for its size.
    if (BN_compare(rsa->d, lcm) >= 0) return 0;
    return BN_mod_product(r, rsa->d, rsa->e, lcm, ctx) && BN_equals_one(r) ? 1 : 0;
}

// The three CRT values must be all present or all absent; a key without them passes, and a partial
// set fails.
int varl_rsa_crt_params_ok(const RSA* rsa, BN_CTX* ctx) {
    if (rsa->dmp1 == nullptr) return rsa->dmq1 == nullptr && rsa->iqmp == nullptr ? 1 : 0;
    if (rsa->dmq1 == nullptr || rsa->iqmp == nullptr) return 0;
    BnFrame f(ctx);
    BIGNUM* p1 = f.secret();
    BIGNUM* q1 = f.secret();
    BIGNUM* r = f.secret();
    if (r == nullptr || !BN_difference(p1, rsa->p, BN_const_one()) || !BN_difference(q1, rsa->q, BN_const_one()))
        return 0;
    // Both ends are excluded, so 1 and top itself fail. The products below would not notice a
    // value that is merely unreduced, which makes this range test necessary.
    const auto inside = [](const BIGNUM* v, const BIGNUM* top) {
        return BN_compare(v, BN_const_one()) > 0 && BN_compare(v, top) < 0;
    };
    if (!inside(rsa->dmp1, p1) || !inside(rsa->dmq1, q1) || !inside(rsa->iqmp, rsa->p)) return 0;
    return BN_mod_product(r, rsa->dmp1, rsa->e, p1, ctx) && BN_equals_one(r) &&
                   BN_mod_product(r, rsa->dmq1, rsa->e, q1, ctx) && BN_equals_one(r) &&
                   BN_mod_product(r, rsa->iqmp, rsa->q, rsa->p, ctx) && BN_equals_one(r)
               ? 1
               : 0;
}

// A strength of -1 means that the caller states none and skips the comparison. Any other value
// must equal the strength computed for nbits, so a higher one does not pass either.
int varl_rsa_sp800_56b_validate_strength(int nbits, int strength) {
    if (strength != -1 && strength != varl_ifc_ffc_security_bits(nbits)) return raise_reason(RSA_R_INVALID_STRENGTH);
    return 1;
}

// Works from n and e alone, with the cheap tests ahead of the primality test. Null values and
// internal failures return 0 without a reason raised here.
int varl_rsa_sp800_56b_check_public(const RSA* rsa) {
    if (rsa->n == nullptr || rsa->e == nullptr) return 0;
    if (!BN_parity_odd(rsa->n)) return raise_reason(RSA_R_INVALID_MODULUS);
    if (!varl_rsa_public_exponent_ok(rsa->e)) return raise_reason(RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
    SecureCtx c(rsa->libctx);
    if (c.ctx == nullptr) return 0;
    BnFrame f(c.ctx);
    BIGNUM* g = BN_CTX_get(c.ctx);
    // A gcd other than 1 means that n has a small prime factor, which a modulus built from two
    // large primes cannot have.
    if (g == nullptr || !BN_greatest_common_divisor(g, rsa->n, bn_small_primes_product(), c.ctx)) return 0;
    if (!BN_equals_one(g)) return raise_reason(RSA_R_INVALID_MODULUS);
    int status = 0;
    // The return value only tells whether the test ran; the verdict is in status. A prime n must
    // be refused here, so this test is read the opposite way from one on p or q.
    if (bn_miller_rabin_check(rsa->n, 0, c.ctx, nullptr, 1, &status) != 1) return 0;
    // Status 2: composite and not a prime power; a small modulus may also
    // give its factor away (1).
    if (status != 2 && !(status == 1 && BN_bit_length(rsa->n) <= 511)) return raise_reason(RSA_R_INVALID_MODULUS);
    return 1;
}

// Presence, strength, exponent and size are settled before the costly prime tests. The later
// helpers read p, q, d and e without testing for null and rely on the first check.
int varl_rsa_sp800_56b_check_keypair(const RSA* rsa, const BIGNUM* efixed, int strength, int nbits) {
    if (rsa->p == nullptr || rsa->q == nullptr || rsa->e == nullptr || rsa->d == nullptr || rsa->n == nullptr)
        return raise_reason(RSA_R_INVALID_REQUEST);
    if (!varl_rsa_sp800_56b_validate_strength(nbits, strength)) return 0;
    if (efixed != nullptr && BN_compare(efixed, rsa->e) != 0) return raise_reason(RSA_R_INVALID_REQUEST);
    if (!varl_rsa_public_exponent_ok(rsa->e)) return raise_reason(RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
    if (BN_bit_length(rsa->n) != nbits) return raise_reason(RSA_R_INVALID_KEYPAIR);
    SecureCtx c(rsa->libctx);
    if (c.ctx == nullptr) return 0;
    BnFrame f(c.ctx);
    BIGNUM* r = f.secret();
    if (r == nullptr || !BN_multiply(r, rsa->p, rsa->q, c.ctx)) return 0;
    if (BN_compare(r, rsa->n) != 0) return raise_reason(RSA_R_INVALID_REQUEST);
    // r is free for reuse as the difference, since the product has already been compared with n.
    // The distance check needs the comparison with 1 because its failure value -1 would count as
    // true.
    const int ok = varl_rsa_prime_factor_ok(rsa->p, rsa->e, nbits, c.ctx) &&
                   varl_rsa_prime_factor_ok(rsa->q, rsa->e, nbits, c.ctx) &&
                   varl_rsa_prime_distance_ok(r, rsa->p, rsa->q, nbits) == 1 &&
                   varl_rsa_private_exponent_ok(rsa, nbits, c.ctx) && varl_rsa_crt_params_ok(rsa, c.ctx);
    return ok ? 1 : raise_reason(RSA_R_INVALID_KEYPAIR);
}

// Returns 1 for a consistent key, 0 for a failed property and -1 when the arithmetic or memory
// fails. A -1 can follow reasons already raised.
int rsa_validate_keypair_multiprime(const RSA* rsa, BN_GENCB* cb) {
    if (rsa->p == nullptr || rsa->q == nullptr || rsa->n == nullptr || rsa->e == nullptr || rsa->d == nullptr)
        return raise_reason(RSA_R_VALUE_MISSING);
    const int extra = extra_prime_count(rsa);
    // A multi-prime key needs at least one prime beyond p and q, and the total, hence the + 2, is
    // capped by the size of the modulus.
    if (rsa->version == kVersionMulti &&
        (extra < 1 || extra + 2 > varl_rsa_max_primes_for_bits(BN_bit_length(rsa->n))))
        return raise_reason(RSA_R_INVALID_MULTI_PRIME_KEY);
    SecureCtx c(rsa->libctx);
    if (c.ctx == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    BN_CTX* ctx = c.ctx;
    BnFrame f(ctx);
    BIGNUM* i = f.secret();
    BIGNUM* j = f.secret();
    BIGNUM* k = f.secret();
    BIGNUM* l = f.secret();
    BIGNUM* m = f.secret();
    if (m == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int ret = 1;
    // Records the failure without returning, so one run can raise several reasons.
    const auto fail = [&ret](int reason) {
        VARL_RAISE(ERR_LIB_RSA, reason);
        ret = 0;
    };
    if (BN_equals_one(rsa->e) || !BN_parity_odd(rsa->e)) fail(RSA_R_BAD_E_VALUE);
    // A test that cannot run counts as a failed one.
    if (BN_probable_prime_test(rsa->p, ctx, cb) != 1) fail(RSA_R_P_NOT_PRIME);
    if (BN_probable_prime_test(rsa->q, ctx, cb) != 1) fail(RSA_R_Q_NOT_PRIME);
    for (int x = 0; x < extra; ++x)
        if (BN_probable_prime_test(prime_info(rsa, x)->r, ctx, cb) != 1) fail(RSA_R_MP_R_NOT_PRIME);

    // n = p q (r_3 ...)
    if (!BN_multiply(i, rsa->p, rsa->q, ctx)) return -1;
    for (int x = 0; x < extra; ++x)
        if (!BN_multiply(i, i, prime_info(rsa, x)->r, ctx)) return -1;
    if (BN_compare(i, rsa->n) != 0)
        fail(extra > 0 ? RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES : RSA_R_N_DOES_NOT_EQUAL_P_Q);

    // d e = 1 mod lambda, lambda = prod(r - 1) / gcd of the (r - 1).
    if (!BN_difference(i, rsa->p, BN_const_one()) || !BN_difference(j, rsa->q, BN_const_one()) ||
        !BN_multiply(l, i, j, ctx) || !BN_greatest_common_divisor(m, i, j, ctx))
        return -1;
    for (int x = 0; x < extra; ++x) {
        if (!BN_difference(k, prime_info(rsa, x)->r, BN_const_one()) || !BN_multiply(l, l, k, ctx) ||
            !BN_greatest_common_divisor(m, m, k, ctx))
            return -1;
    }
    if (!BN_div(k, nullptr, l, m, ctx) || !BN_mod_product(i, rsa->d, rsa->e, k, ctx)) return -1;
    if (!BN_equals_one(i)) fail(RSA_R_D_E_NOT_CONGRUENT_TO_1);

    if (rsa->dmp1 != nullptr && rsa->dmq1 != nullptr && rsa->iqmp != nullptr) {
        // i is reused as the modulus, p - 1 and then q - 1, and j, which held q - 1, becomes
        // scratch space for congruent.
        if (!BN_difference(i, rsa->p, BN_const_one())) return -1;
        int r = congruent(rsa->dmp1, rsa->d, i, j, ctx);
        if (r < 0) return -1;
        if (r == 0) fail(RSA_R_DMP1_NOT_CONGRUENT_TO_D);
        if (!BN_difference(i, rsa->q, BN_const_one())) return -1;
        if ((r = congruent(rsa->dmq1, rsa->d, i, j, ctx)) < 0) return -1;
        if (r == 0) fail(RSA_R_DMQ1_NOT_CONGRUENT_TO_D);
        // The inverse lies below p, so an iqmp that is off by a multiple of p is reported too.
        if (BN_mod_inverse(i, rsa->q, rsa->p, ctx) == nullptr || BN_compare(i, rsa->iqmp) != 0) {
            // q without an inverse mod p is as wrong as a wrong inverse.
            fail(RSA_R_IQMP_NOT_INVERSE_OF_Q);
        }
    }
    for (int x = 0; x < extra; ++x) {
        const RSA_PRIME_INFO* info = prime_info(rsa, x);
        if (!BN_difference(i, info->r, BN_const_one())) return -1;
        const int r = congruent(info->d, rsa->d, i, j, ctx);
        if (r < 0) return -1;
        if (r == 0) fail(RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D);
        // The stored t must invert pp modulo this entry's own prime r. As with iqmp, a missing
        // inverse is reported as a wrong coefficient and does not end the check.
        if (BN_mod_inverse(i, info->pp, info->r, ctx) == nullptr || BN_compare(i, info->t) != 0)
            fail(RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R);
    }
    return ret;
}

int RSA_validate_key_cb(const RSA* rsa, BN_GENCB* cb) { return rsa_validate_keypair_multiprime(rsa, cb); }

int RSA_validate_key(const RSA* rsa) { return rsa_validate_keypair_multiprime(rsa, nullptr); }

// Folds the failure value -1 into 0. RSA_validate_key passes it on, so its callers must not treat
// every nonzero result as success.
int varl_rsa_keypair_valid(const RSA* rsa) { return rsa_validate_keypair_multiprime(rsa, nullptr) == 1 ? 1 : 0; }

int varl_rsa_public_part_valid(const RSA* rsa) { return varl_rsa_sp800_56b_check_public(rsa); }

int varl_rsa_private_part_valid(const RSA* rsa) { return varl_rsa_private_range_ok(rsa); }

}  // extern "C"

TAMZEL_SLOT(RSA_validate_key, RSA_validate_key);
TAMZEL_SLOT(RSA_validate_key_cb, RSA_validate_key_cb);
