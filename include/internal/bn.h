/* Big-number internals shared with the modular, Montgomery, elliptic-curve
 * and parameter code: growth, trimming, fixed-top forms and the word-array
 * primitives. Word arrays are 32-bit limbs, least significant first. */
#ifndef TAMZEL_INTERNAL_BN_H
#define TAMZEL_INTERNAL_BN_H

#include "varnel/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bn_gencb_st {
    uint32_t version; /* 1: callback(stage, counter, arg); 2: callback(stage, counter, cb) */
    void* arg;
    union {
        void (*legacy)(int, int, void*);
        int (*current)(int, int, BN_GENCB*);
    } callback;
};

/* Limbs of one record at most. */
#define BN_MAX_LIMBS 0xFFFFFF

/* Records. */
void bn_record_init(BIGNUM* a);
BN_ULONG* bn_expand_internal(const BIGNUM* a, int words);
BIGNUM* bn_ensure_words(BIGNUM* a, int words);
BIGNUM* bn_trim_top(BIGNUM* a);
/* The same trim over every limb below used, without a branch on them. */
BIGNUM* bn_trim_top_ct(BIGNUM* a);  // CT: only the limb count before trimming
int bn_compare_limbs(const BN_ULONG* a, const BN_ULONG* b, int n);
int bn_compare_limbs_uneven(const BN_ULONG* a, const BN_ULONG* b, int cl, int dl);
VARL_LIBRARY_CONTEXT* bn_ctx_get_library_context(const BN_CTX* ctx);

/* Fixed-top forms: results keep a limb count set by the input sizes. */
int bn_shift_left_fixed_top(BIGNUM* r, const BIGNUM* a, int n);
int bn_shift_right_fixed_top(BIGNUM* r, const BIGNUM* a, int n);
int bn_multiply_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int bn_square_fixed_top(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int bn_divide_fixed_top(BIGNUM* dv, BIGNUM* rm, const BIGNUM* num, const BIGNUM* divisor, BN_CTX* ctx);
/* CT: only the lengths and tolen < real length leak. */
int bn_to_bytes_padded_ct(const BIGNUM* a, unsigned char* to, int tolen, int little);

/* Caller-owned contexts: zeroed records with their numbers initialised. */
void BN_RECP_CTX_prepare(BN_RECP_CTX* recp);
void BN_MONT_CTX_prepare(BN_MONT_CTX* mont);

/* Constant-time modular forms: results keep m's limb count. */
/* CT: only the limb counts leak. */
int bn_mod_add_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m);
/* CT: only the limb counts leak. */
int bn_mod_subtract_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m);

/* Montgomery forms with N's limb count. */
int bn_mont_multiply_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_MONT_CTX* mont, BN_CTX* ctx);  // CT: limb counts
int bn_to_mont_form_fixed_top(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx);  // CT: limb counts
int bn_from_mont_form_fixed_top(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx);  // CT: limb counts
int bn_mont_reduce(BIGNUM* ret, BIGNUM* t, const BN_MONT_CTX* mont);  // CT: limb counts
int bn_mont_words_dispatch(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp, const BN_ULONG* np,
                           const BN_ULONG* n0, int num);  // CT: num and whether ap == bp
int bn_mont_words_generic(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp, const BN_ULONG* np,
                          const BN_ULONG* n0, int num);  // CT: num
int bn_mont_words_4x(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp, const BN_ULONG* np,
                     const BN_ULONG* n0, int num);  // CT: num and whether ap == bp
int bn_mont_sqr_words_8x(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* np, const BN_ULONG* n0,
                         int num);  // CT: num

/* b = power idx of an interleaved table of 2^w powers of top limbs. */
int bn_ct_gather_power(BIGNUM* b, int top, const BN_ULONG* table, int idx, int w);  // CT: top and w
/* BN_mod_exp_mont_consttime over the low bits of p only (at most its limbs'
 * bits): the caller knows p < 2^bits, a public bound. */
int bn_mod_exp_mont_consttime_bits(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, int bits, const BIGNUM* m,
                                   BN_CTX* ctx, BN_MONT_CTX* mont);  // CT: bits, the limb count of m

/* Modular inverse without an error record; *no_inverse is 1 exactly when
 * none exists. ctx must not be NULL. */
BIGNUM* bn_mod_inverse_core(BIGNUM* in, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, int* no_inverse);
/* r = a^-1 mod n for odd n > 1 and a >= 0 of any limb count, with no branch
 * or index on the values: *found is all ones when gcd(a, n) = 1, else 0 (r
 * then holds no inverse). 0 when the pool fails. */
int bn_mod_inverse_odd_ct(BIGNUM* r, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, BN_ULONG* found);  // CT: limb counts
/* The same for even n > 1 and a >= 0 with at most n's limb count: r =
 * (n (a - y) + 1) / a with y = n^-1 mod a. */
int bn_mod_inverse_even_ct(BIGNUM* r, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, BN_ULONG* found);  // CT: limb counts

/* Random numbers of a bit length and below a bound; kind 0 public, 1 test
 * patterns, 2 private. */
int bnrand(int kind, BIGNUM* rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX* ctx);
int bnrand_range(int kind, BIGNUM* r, const BIGNUM* range, unsigned int strength, BN_CTX* ctx);

/* Word-array primitives. */
BN_ULONG bn_limbs_add(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int n);
BN_ULONG bn_limbs_sub(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int n);
BN_ULONG bn_limbs_mul(BN_ULONG* r, const BN_ULONG* a, int n, BN_ULONG w);
BN_ULONG bn_limbs_mul_add(BN_ULONG* r, const BN_ULONG* a, int n, BN_ULONG w);
void bn_limbs_sqr(BN_ULONG* r, const BN_ULONG* a, int n);
BN_ULONG bn_limb_div_2by1(BN_ULONG h, BN_ULONG l, BN_ULONG d);
BN_ULONG bn_limbs_sub_uneven(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int cl, int dl);
void bn_comba_mul4(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b);
void bn_comba_mul8(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b);
void bn_comba_sqr4(BN_ULONG* r, const BN_ULONG* a);
void bn_comba_sqr8(BN_ULONG* r, const BN_ULONG* a);
void bn_mul_schoolbook(BN_ULONG* r, const BN_ULONG* a, int na, const BN_ULONG* b, int nb);
void bn_sqr_schoolbook(BN_ULONG* r, const BN_ULONG* a, int n, BN_ULONG* tmp);
void bn_mul_karatsuba(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int full, int dna, int dnb, BN_ULONG* t);
void bn_mul_karatsuba_part(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int n, int tna, int tnb,
                           BN_ULONG* t);
void bn_sqr_karatsuba(BN_ULONG* r, const BN_ULONG* a, int full, BN_ULONG* t);

/* Signed-window digits and direct limb access for the curve code. */
signed char* bn_compute_wNAF(const BIGNUM* scalar, int w, size_t* ret_len);
int bn_used_words(const BIGNUM* a);
int bn_allocated_words(const BIGNUM* a);
BN_ULONG* bn_limb_array(const BIGNUM* a);
BIGNUM* bn_zero_above_top(BIGNUM* a);
int bn_copy_limbs_out(BN_ULONG* out, const BIGNUM* a, int size);
void bn_borrow_limbs(BIGNUM* a, BN_ULONG* words, int size);
int bn_set_words(BIGNUM* a, const BN_ULONG* words, int count);

/* Prime tests: status 0 composite, 1 composite with a factor found, 2
 * composite and not a prime power, 3 probable prime. */
const BIGNUM* bn_small_primes_product(void);
int bn_miller_rabin_check(const BIGNUM* w, int rounds, BN_CTX* ctx, BN_GENCB* cb, int enhanced, int* status);
int bn_prime_test_core(const BIGNUM* w, int rounds, BN_CTX* ctx, int trial, BN_GENCB* cb);
int bn_probable_prime_clamped(const BIGNUM* w, int rounds, BN_CTX* ctx, int trial, BN_GENCB* cb);

/* RSA primes from auxiliary primes. The X9.31 auxiliary prime: the first
 * probable prime from Xpi upwards. */
int bn_x931_aux_prime(BIGNUM* pi, const BIGNUM* Xpi, BN_CTX* ctx, BN_GENCB* cb);
/* FIPS 186-4 B.3.6 with C.9: one prime p of an nlen-bit modulus with its
 * starting value Xpout; p1, p2 are optional outputs, Xp, Xp1, Xp2 optional
 * inputs (drawn when NULL). */
int varl_bn_rsa_fips186_4_make_prime_pair(BIGNUM* p, BIGNUM* Xpout, BIGNUM* p1, BIGNUM* p2, const BIGNUM* Xp,
                                          const BIGNUM* Xp1, const BIGNUM* Xp2, int nlen, const BIGNUM* e,
                                          BN_CTX* ctx, BN_GENCB* cb);
/* Y = the first probable prime from X with Y = 1 mod 2 r1, Y = -1 mod r2 and
 * gcd(Y - 1, e) = 1; X is Xin, or drawn when Xin is NULL. Y comes back with
 * the constant-time flag. */
int varl_bn_rsa_fips186_4_derive_prime(BIGNUM* Y, BIGNUM* X, const BIGNUM* Xin, const BIGNUM* r1, const BIGNUM* r2,
                                       int nlen, const BIGNUM* e, BN_CTX* ctx, BN_GENCB* cb);
/* p1 = the first probable prime from Xp1 upwards, with the constant-time
 * flag. */
int varl_bn_rsa_fips186_4_first_aux_prime(const BIGNUM* Xp1, BIGNUM* p1, BN_CTX* ctx, BN_GENCB* cb);

/* Carry-less product of two words as (h, l). */
void bn_gf2m_word_product(BN_ULONG* h, BN_ULONG* l, BN_ULONG a, BN_ULONG b);

#ifdef __cplusplus
}

/* The MODP primes of RFC 3526 as read-only records (static limbs), shared
 * by the BN_modp_* copies and the named finite-field groups. */
namespace tamzel::bn::modp {
extern const BIGNUM k1536, k2048, k3072, k4096, k6144, k8192;
}
#endif

#endif
