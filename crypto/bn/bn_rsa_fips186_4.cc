// FIPS 186-4 probable primes from auxiliary probable primes (B.3.6, with the
// construction of C.9), for the primes of an RSA key.
#include "bn_prime_local.h"
#include "internal/bn_impl.h"

using namespace tamzel::bn;

namespace {

// ceil(sqrt(2) x 2^255), least significant limb first.
constexpr Limb kSqrt2Limbs[8] = {0x83339916, 0xED17AC85, 0x893BA84C, 0x1D6F60BA,
                                 0x754ABE9F, 0x597D89B3, 0xF9DE6484, 0xB504F333};
// The cast only satisfies the field type: the limbs are constexpr, so this number may be read as
// an operand but must never be a result.
const BIGNUM kSqrt2 = {const_cast<Limb*>(kSqrt2Limbs), 8, 8, 0, BN_FLAG_STATIC_LIMBS};
constexpr int kSqrt2Bits = 256;

// Auxiliary prime length for a modulus length, and the bound their two
// lengths must stay below together; {0, 0} for a modulus too short.
struct AuxSize {
    int bits;
    int sum_below;
};

// Tests run from the largest length down, so a length between two rows takes the lower one: 3000
// gives {141, 1007}.
AuxSize aux_size(int nlen) {
    if (nlen >= 4096) return {201, 2030};
    if (nlen >= 3072) return {171, 1518};
    if (nlen >= 2048) return {141, 1007};
    return {0, 0};
}

}  // namespace

extern "C" {

int varl_bn_rsa_fips186_4_first_aux_prime(const BIGNUM* Xp1, BIGNUM* p1, BN_CTX* ctx, BN_GENCB* cb) {
    BN_add_flags(p1, BN_FLAG_CONSTANT_TIME);
    return bn_x931_aux_prime(p1, Xp1, ctx, cb);
}

// Searches upward from X for a prime Y in steps of 2 r1 r2, which keep Y's residues mod 2 r1 and
// mod r2. On success Y holds the prime and X the start it came from. With Xin given the start is
// fixed, so running out of range is a failure rather than a reason to draw again.
int varl_bn_rsa_fips186_4_derive_prime(BIGNUM* Y, BIGNUM* X, const BIGNUM* Xin, const BIGNUM* r1, const BIGNUM* r2,
                                       int nlen, const BIGNUM* e, BN_CTX* ctx, BN_GENCB* cb) {
    const int bits = nlen / 2;
    WipedFrame<7> f(ctx);
    if (!f.ok()) return 0;
    BIGNUM *base = f[0], *range = f[1], *r1x2 = f[2], *R = f[3], *r1r2x2 = f[4], *t = f[5], *y1 = f[6];
    if (Xin != nullptr) {
        if (!BN_assign(X, Xin)) return 0;
    } else {
        // The constant has 256 bits and can only be shifted up. For nlen 2048, bits is 1024 and
        // the shift 768, so base is about sqrt(2) x 2^1023 and range is 2^1024 - base.
        if (bits < kSqrt2Bits) return 0;
        // X is drawn from [sqrt(2) x 2^(bits - 1), 2^bits).
        if (!BN_lshift(base, &kSqrt2, bits - kSqrt2Bits) || !BN_assign_word(range, 0) ||
            !BN_enable_bit(range, bits) || !BN_difference(range, range, base))
            return 0;
    }
    // The residues mod 2 r1 and mod r2 combine into one only if the moduli are coprime; equal
    // auxiliary primes, for instance, stop here.
    if (!BN_shift_left_one(r1x2, r1) || !BN_greatest_common_divisor(t, r1x2, r2, ctx)) return 0;
    if (!BN_equals_one(t)) return 0;
    // With r1 = 3 and r2 = 5 the step is 30 and R is 19. From X = 100, t = (19 - 100) mod 30 = 9
    // and Y = 109, which is 1 mod 6 and -1 mod 5.
    if (!BN_multiply(r1r2x2, r1x2, r2, ctx) || !crt_one_minus_one(R, t, r1x2, r2, r1r2x2, ctx)) return 0;
    BN_add_flags(Y, BN_FLAG_CONSTANT_TIME);
    // The limit holds per starting point, since i restarts with each new X: 20480 candidates for
    // nlen 2048.
    const int64_t imax = 20 * static_cast<int64_t>(bits);
    StepSieve sieve;
    for (;;) {
        if (Xin == nullptr) {
            if (!BN_secret_rand_below_ex(X, range, 0, ctx) || !BN_sum(X, X, base)) return 0;
        }
        // The first Y from X up that is 1 mod 2 r1 and -1 mod r2.
        if (!BN_difference(t, R, X) || !BN_mod_nonneg(t, t, r1r2x2, ctx) || !BN_sum(Y, X, t)) return 0;
        // The sieve follows Y by its own state, so it must restart for each new Y, and each
        // advance must pair with exactly one addition of r1r2x2 below.
        if (!sieve.start(Y, r1r2x2, e, bits)) return 0;
        for (int64_t i = 0;; sieve.advance()) {
            // Y has stepped past 2^bits. A random start is drawn afresh; a given one has no other
            // candidates.
            if (BN_bit_length(Y) > bits) {
                if (Xin != nullptr) return 0;
                break;
            }
            BN_GENCB_invoke(cb, 0, 2);
            ++i;
            // A candidate the trial division would refuse needs no test.
            const bool sieved = sieve.small_factor(Y);
            // y1 is written only for candidates that pass the sieve, so both conditions test
            // sieved first; otherwise a value left by an earlier candidate would be read.
            if (!sieved && !sieve.gcd_y1_e(y1, Y, e, ctx)) return 0;
            if (!sieved && BN_equals_one(y1)) {
                int r = BN_probable_prime_test(Y, ctx, cb);
                if (r < 0) return 0;
                if (r > 0) {
                    BN_GENCB_invoke(cb, 3, 0);
                    return 1;
                }
            }
            // Sieved candidates count towards the limit too, as i was raised before the trial
            // division.
            if (i >= imax) {
                VARL_RAISE(ERR_LIB_BN, BN_R_NO_PRIME_CANDIDATE);
                return 0;
            }
            if (!BN_sum(Y, Y, r1r2x2)) return 0;
        }
    }
}

// p and Xpout are required. p1, p2, Xp1 and Xp2 may be null: the outputs then go to temporaries of
// the frame and the starting values are drawn at random.
int varl_bn_rsa_fips186_4_make_prime_pair(BIGNUM* p, BIGNUM* Xpout, BIGNUM* p1, BIGNUM* p2, const BIGNUM* Xp,
                                          const BIGNUM* Xp1, const BIGNUM* Xp2, int nlen, const BIGNUM* e,
                                          BN_CTX* ctx, BN_GENCB* cb) {
    if (p == nullptr || Xpout == nullptr) return 0;
    const AuxSize aux = aux_size(nlen);
    if (aux.bits == 0) return 0;
    WipedFrame<4> f(ctx);
    if (!f.ok()) return 0;
    if (p1 == nullptr) p1 = f[0];
    if (p2 == nullptr) p2 = f[1];
    if (Xp1 == nullptr) {
        if (!BN_secret_rand_ex(f[2], aux.bits, 0, 1, 0, ctx)) return 0;
        Xp1 = f[2];
    }
    if (Xp2 == nullptr) {
        if (!BN_secret_rand_ex(f[3], aux.bits, 0, 1, 0, ctx)) return 0;
        Xp2 = f[3];
    }
    if (!varl_bn_rsa_fips186_4_first_aux_prime(Xp1, p1, ctx, cb) ||
        !varl_bn_rsa_fips186_4_first_aux_prime(Xp2, p2, ctx, cb))
        return 0;
    // This can only be checked after the searches, because each auxiliary prime is found from its
    // starting value and a caller's Xp1 or Xp2 may have any length.
    if (BN_bit_length(p1) + BN_bit_length(p2) >= aux.sum_below) return 0;
    return varl_bn_rsa_fips186_4_derive_prime(p, Xpout, Xp, p1, p2, nlen, e, ctx, cb);
}

}  // extern "C"
