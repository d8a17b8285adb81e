// X9.31 RSA primes: auxiliary primes from their starting values, then the
// first probable prime p above Xp with p = 1 mod p1, p = -1 mod p2 and
// gcd(p - 1, e) = 1.
#include "bn_prime_local.h"
#include "internal/bn_impl.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

// Bits of the auxiliary starting values.
constexpr int kAuxBits = 101;

// Draws of Xq before giving up on one Xp.
constexpr int kXqDraws = 1000;

}  // namespace

namespace tamzel::bn {

bool crt_one_minus_one(BIGNUM* r, BIGNUM* t, const BIGNUM* a, const BIGNUM* b, const BIGNUM* ab,
                       BN_CTX* ctx) {  // CT: bit lengths and the inverse's quotient sequence
    // The inverses take the constant-time path: a and b are secret.
    BIGNUM ca, cb;
    bn_record_init(&ca);
    bn_record_init(&cb);
    BN_alias_with_flags(&ca, a, BN_FLAG_CONSTANT_TIME);
    BN_alias_with_flags(&cb, b, BN_FLAG_CONSTANT_TIME);
    if (!BN_mod_inverse(r, &cb, &ca, ctx) || !BN_multiply(r, r, b, ctx)) return false;
    if (!BN_mod_inverse(t, &ca, &cb, ctx) || !BN_multiply(t, t, a, ctx)) return false;
    if (!BN_difference(r, r, t)) return false;
    return !r->negative || BN_sum(r, r, ab);
}

}  // namespace tamzel::bn

extern "C" {

int BN_x931_random_xpq(BIGNUM* Xp, BIGNUM* Xq, int nbits, BN_CTX* ctx) {
    if (nbits < 1024 || nbits % 256 != 0) return 0;
    const int n = nbits / 2;
    if (!BN_secret_rand_ex(Xp, n, 1, 0, 0, ctx)) return 0;
    WipedFrame<1> f(ctx);
    if (!f.ok()) return 0;
    BIGNUM* t = f[0];
    for (int i = 0; i < kXqDraws; ++i) {
        if (!BN_secret_rand_ex(Xq, n, 1, 0, 0, ctx) || !BN_difference(t, Xp, Xq)) return 0;
        if (BN_bit_length(t) > n - 100) return 1;
    }
    return 0;
}

int bn_x931_aux_prime(BIGNUM* pi, const BIGNUM* Xpi, BN_CTX* ctx, BN_GENCB* cb) {
    if (!BN_assign(pi, Xpi)) return 0;
    if (!BN_parity_odd(pi) && !BN_increment_by_word(pi, 1)) return 0;
    for (int i = 1;; ++i) {
        BN_GENCB_invoke(cb, 0, i);
        int r = BN_probable_prime_test(pi, ctx, cb);
        if (r < 0) return 0;
        if (r == 1) {
            BN_GENCB_invoke(cb, 2, i);
            return 1;
        }
        if (!BN_increment_by_word(pi, 2)) return 0;
    }
}

int BN_x931_prime_from_aux(BIGNUM* p, BIGNUM* p1, BIGNUM* p2, const BIGNUM* Xp, const BIGNUM* Xp1,
                           const BIGNUM* Xp2, const BIGNUM* e, BN_CTX* ctx, BN_GENCB* cb) {
    if (!BN_parity_odd(e)) return 0;
    WipedFrame<4> f(ctx);
    if (!f.ok()) return 0;
    BIGNUM *t = f[0], *p1p2 = f[1];
    if (p1 == nullptr) p1 = f[2];
    if (p2 == nullptr) p2 = f[3];
    BN_add_flags(p, BN_FLAG_CONSTANT_TIME);
    if (!bn_x931_aux_prime(p1, Xp1, ctx, cb) || !bn_x931_aux_prime(p2, Xp2, ctx, cb)) return 0;
    if (!BN_multiply(p1p2, p1, p2, ctx) || !crt_one_minus_one(p, t, p1, p2, p1p2, ctx)) return 0;
    // The first value above Xp in p's class modulo p1 p2.
    if (!BN_difference(t, p, Xp) || !BN_mod_nonneg(p, t, p1p2, ctx) || !BN_sum(p, p, Xp)) return 0;
    StepSieve sieve;
    if (!sieve.start(p, p1p2, e, BN_bit_length(Xp) + 1)) return 0;
    for (;; sieve.advance()) {
        BN_GENCB_invoke(cb, 0, 1);
        // A candidate the trial division would refuse needs no test.
        const bool sieved = sieve.small_factor(p);
        if (!sieved && !sieve.gcd_y1_e(t, p, e, ctx)) return 0;
        if (!sieved && BN_equals_one(t)) {
            int r = BN_probable_prime_test(p, ctx, cb);
            if (r < 0) return 0;
            if (r == 1) break;
        }
        if (!BN_sum(p, p, p1p2)) return 0;
    }
    BN_GENCB_invoke(cb, 3, 0);
    return 1;
}

int BN_x931_make_prime(BIGNUM* p, BIGNUM* p1, BIGNUM* p2, BIGNUM* Xp1, BIGNUM* Xp2, const BIGNUM* Xp,
                       const BIGNUM* e, BN_CTX* ctx, BN_GENCB* cb) {
    WipedFrame<2> f(ctx);
    if (!f.ok()) return 0;
    if (Xp1 == nullptr) Xp1 = f[0];
    if (Xp2 == nullptr) Xp2 = f[1];
    if (!BN_secret_rand_ex(Xp1, kAuxBits, 0, 0, 0, ctx) || !BN_secret_rand_ex(Xp2, kAuxBits, 0, 0, 0, ctx)) return 0;
    return BN_x931_prime_from_aux(p, p1, p2, Xp, Xp1, Xp2, e, ctx, cb);
}

}  // extern "C"

TAMZEL_SLOT(BN_x931_random_xpq, BN_x931_random_xpq);
TAMZEL_SLOT(BN_x931_prime_from_aux, BN_x931_prime_from_aux);
TAMZEL_SLOT(BN_x931_make_prime, BN_x931_make_prime);
