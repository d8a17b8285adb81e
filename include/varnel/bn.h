/* Arbitrary-precision integers on 32-bit limbs, least significant limb first.
 * Results written 1/0 are 1 on success and 0 on failure (the error is on the
 * calling task's queue). Results may be the same record as an operand. */
#ifndef VARNEL_BN_H
#define VARNEL_BN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t BN_ULONG;

typedef struct bignum_st {
    BN_ULONG* limbs; /* NULL until the first growth */
    int32_t used;    /* significant limbs; 0 is the value 0 */
    int32_t allocated;
    int32_t negative;
    int32_t flags;
} BIGNUM;

typedef struct bignum_ctx BN_CTX;
typedef struct bn_gencb_st BN_GENCB;
typedef struct varl_library_context_st VARL_LIBRARY_CONTEXT;
typedef struct varl_shared_lock_st CRYPTO_SHARED_LOCK;

/* Reciprocal (Barrett) context for division by one fixed divisor. */
typedef struct bn_recp_ctx_st {
    BIGNUM modulus;
    BIGNUM reciprocal;   /* floor(2^shift / modulus) once computed */
    int32_t divisor_bits;
    int32_t shift;       /* 0: not computed yet; -1: its computation failed */
    int32_t flags;       /* 1: made by BN_RECP_CTX_new */
} BN_RECP_CTX;

/* Montgomery constants of one odd modulus N, R = 2^r_bits. */
typedef struct bn_mont_ctx_st {
    int32_t r_bits;
    BIGNUM r_squared;       /* R^2 mod N with exactly N's limb count */
    BIGNUM modulus;
    BIGNUM modulus_inverse; /* kept with the record, never computed */
    BN_ULONG n0_words[2];   /* -N^-1 mod 2^64, low word first */
    int32_t flags;          /* 1: made by BN_MONT_CTX_new */
} BN_MONT_CTX;

/* Record flags. */
#define BN_FLAG_HEAP_RECORD 0x01
#define BN_FLAG_STATIC_LIMBS 0x02
#define BN_FLAG_CONSTANT_TIME 0x04
#define BN_FLAG_SECURE 0x08

/* Reasons of the big-number error library (3). */
#define BN_R_ARG2_LT_ARG3 100
#define BN_R_BAD_RECIPROCAL 101
#define BN_R_CALLED_WITH_EVEN_MODULUS 102
#define BN_R_DIV_BY_ZERO 103
#define BN_R_ENCODING_ERROR 104
#define BN_R_EXPAND_ON_STATIC_BIGNUM_DATA 105
#define BN_R_INVALID_LENGTH 106
#define BN_R_NOT_INITIALIZED 107
#define BN_R_NO_INVERSE 108
#define BN_R_TOO_MANY_TEMPORARY_VARIABLES 109
#define BN_R_INPUT_NOT_REDUCED 110
#define BN_R_NOT_A_SQUARE 111
#define BN_R_P_IS_NOT_PRIME 112
#define BN_R_TOO_MANY_ITERATIONS 113
#define BN_R_BIGNUM_TOO_LONG 114
#define BN_R_INVALID_RANGE 115
#define BN_R_PRIVATE_KEY_TOO_LARGE 117
#define BN_R_BITS_TOO_SMALL 118
#define BN_R_INVALID_SHIFT 119
#define BN_R_NO_SUITABLE_DIGEST 120
#define BN_R_NO_PRIME_CANDIDATE 121

/* Records. */
BIGNUM* BN_new(void);
BIGNUM* BN_new_in_secure_heap(void);
void BN_destroy(BIGNUM* a);
void BN_wipe_and_destroy(BIGNUM* a);
void BN_wipe(BIGNUM* a);
BIGNUM* BN_duplicate(const BIGNUM* a);
BIGNUM* BN_assign(BIGNUM* a, const BIGNUM* b);
void BN_exchange(BIGNUM* a, BIGNUM* b);
void BN_alias_with_flags(BIGNUM* dest, const BIGNUM* b, int flags);
const BIGNUM* BN_const_one(void);
void BN_make_zero(BIGNUM* a);
int BN_assign_word(BIGNUM* a, BN_ULONG w);
BN_ULONG BN_read_word(const BIGNUM* a);
void BN_set_sign(BIGNUM* a, int n);
int BN_sign_negative(const BIGNUM* a);
int BN_equals_zero(const BIGNUM* a);
int BN_equals_one(const BIGNUM* a);
int BN_equals_word(const BIGNUM* a, BN_ULONG w);
int BN_abs_equals_word(const BIGNUM* a, BN_ULONG w);
int BN_parity_odd(const BIGNUM* a);
int BN_flag_bits(const BIGNUM* a, int mask);
void BN_add_flags(BIGNUM* a, int bits);

/* Comparison and bits. */
int BN_compare(const BIGNUM* a, const BIGNUM* b);
int BN_compare_magnitude(const BIGNUM* a, const BIGNUM* b);
int BN_test_bit(const BIGNUM* a, int n);
int BN_enable_bit(BIGNUM* a, int n);
int BN_disable_bit(BIGNUM* a, int n);
int BN_truncate_bits(BIGNUM* a, int n);
int BN_bit_length(const BIGNUM* a);
int BN_word_bit_length(BN_ULONG w);
void BN_cond_swap_ct(BN_ULONG cond, BIGNUM* a, BIGNUM* b, int n);
int BN_strength_bits(int L, int N);
void BN_set_tuning_params(int p0, int p1, int p2, int p3);
int BN_get_tuning_param(int i);

/* Prime-generation progress callback record. */
BN_GENCB* BN_GENCB_new(void);
void BN_GENCB_destroy(BN_GENCB* cb);
void BN_GENCB_configure_legacy(BN_GENCB* cb, void (*callback)(int, int, void*), void* arg);
void BN_GENCB_configure(BN_GENCB* cb, int (*callback)(int, int, BN_GENCB*), void* arg);
void* BN_GENCB_user_arg(BN_GENCB* cb);

/* Temporary-number pool. */
BN_CTX* BN_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx);
BN_CTX* BN_CTX_create(void);
BN_CTX* BN_CTX_new_ex_secure_pool(VARL_LIBRARY_CONTEXT* libctx);
BN_CTX* BN_CTX_create_secure_pool(void);
void BN_CTX_destroy(BN_CTX* ctx);
void BN_CTX_start(BN_CTX* ctx);
BIGNUM* BN_CTX_get(BN_CTX* ctx);
void BN_CTX_close_frame(BN_CTX* ctx);

/* Addition, subtraction, shifts and word arithmetic. */
int BN_magnitude_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b);
int BN_usub(BIGNUM* r, const BIGNUM* a, const BIGNUM* b);
int BN_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b);
int BN_difference(BIGNUM* r, const BIGNUM* a, const BIGNUM* b);
int BN_shift_left_one(BIGNUM* r, const BIGNUM* a);
int BN_shift_right_one(BIGNUM* r, const BIGNUM* a);
int BN_lshift(BIGNUM* r, const BIGNUM* a, int n);
int BN_rshift(BIGNUM* r, const BIGNUM* a, int n);
BN_ULONG BN_remainder_by_word(const BIGNUM* a, BN_ULONG w);
BN_ULONG BN_divide_by_word(BIGNUM* a, BN_ULONG w);
int BN_scale_by_word(BIGNUM* a, BN_ULONG w);
int BN_increment_by_word(BIGNUM* a, BN_ULONG w);
int BN_decrement_by_word(BIGNUM* a, BN_ULONG w);

/* Multiplication, squaring and division. */
int BN_multiply(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int BN_square(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int BN_div(BIGNUM* dv, BIGNUM* rm, const BIGNUM* num, const BIGNUM* divisor, BN_CTX* ctx);

/* Conversions. Texts returned belong to the caller (release with the
 * library's release hub). */
int BN_to_bytes_be(const BIGNUM* a, unsigned char* to);
int BN_to_bytes_be_padded(const BIGNUM* a, unsigned char* to, int tolen);
int BN_to_bytes_le_padded(const BIGNUM* a, unsigned char* to, int tolen);
int BN_to_bytes_native_padded(const BIGNUM* a, unsigned char* to, int tolen);
BIGNUM* BN_from_bytes_be(const unsigned char* s, int len, BIGNUM* ret);
BIGNUM* BN_from_bytes_le(const unsigned char* s, int len, BIGNUM* ret);
BIGNUM* BN_from_bytes_native(const unsigned char* s, int len, BIGNUM* ret);
int BN_to_mpi(const BIGNUM* a, unsigned char* d);
BIGNUM* BN_mpi2bn(const unsigned char* d, int n, BIGNUM* ain);
char* BN_bn2hex(const BIGNUM* a);
char* BN_bn2dec(const BIGNUM* a);
int BN_hex2bn(BIGNUM** bn, const char* str);
int BN_from_decimal(BIGNUM** bn, const char* str);
int BN_from_text(BIGNUM** bn, const char* str);
/* Printing to a BIO. */
struct bio_st;
int BN_write_hex(struct bio_st* bio, const BIGNUM* a);
void BN_CTX_debug_dump(struct bio_st* bio, const char* title, BN_CTX* ctx);
const char* BN_options_text(void);

/* Modular arithmetic; results in [0, |m|). The _reduced forms and
 * BN_mod_lshift_quick take inputs already in [0, m). */
int BN_mod_nonneg(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_difference(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_product(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_square(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_double(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_shift_left(BIGNUM* r, const BIGNUM* a, int n, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_add_reduced(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m);
int BN_mod_sub_reduced(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m);
int BN_mod_double_reduced(BIGNUM* r, const BIGNUM* a, const BIGNUM* m);
int BN_mod_lshift_quick(BIGNUM* r, const BIGNUM* a, int n, const BIGNUM* m);

/* Reciprocal contexts. */
BN_RECP_CTX* BN_RECP_CTX_new(void);
void BN_RECP_CTX_destroy(BN_RECP_CTX* recp);
int BN_RECP_CTX_setup(BN_RECP_CTX* recp, const BIGNUM* d, BN_CTX* ctx);
int BN_compute_reciprocal(BIGNUM* r, const BIGNUM* m, int len, BN_CTX* ctx);
int BN_div_recp(BIGNUM* dv, BIGNUM* rem, const BIGNUM* m, BN_RECP_CTX* recp, BN_CTX* ctx);
int BN_mod_product_reciprocal(BIGNUM* r, const BIGNUM* x, const BIGNUM* y, BN_RECP_CTX* recp, BN_CTX* ctx);

/* Montgomery arithmetic (odd moduli). */
BN_MONT_CTX* BN_MONT_CTX_new(void);
void BN_MONT_CTX_destroy(BN_MONT_CTX* mont);
int BN_MONT_CTX_setup(BN_MONT_CTX* mont, const BIGNUM* mod, BN_CTX* ctx);
BN_MONT_CTX* BN_MONT_CTX_duplicate_into(BN_MONT_CTX* to, const BN_MONT_CTX* from);
BN_MONT_CTX* BN_MONT_CTX_setup_shared(BN_MONT_CTX** pmont, CRYPTO_SHARED_LOCK* lock, const BIGNUM* mod, BN_CTX* ctx);
int BN_mont_multiply(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_MONT_CTX* mont, BN_CTX* ctx);
int BN_to_mont_form(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx);
int BN_from_mont_form(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx);

/* Exponentiation. The exponent's sign is ignored. */
int BN_mod_exponentiate(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_exp_mont(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont);
int BN_mod_exp_mont_word(BIGNUM* rr, BN_ULONG a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont);
int BN_mod_exp2_mont(BIGNUM* rr, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* a2, const BIGNUM* p2,
                     const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont);
int BN_mod_exp_simple(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_exp_recp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx);
int BN_mod_exp_mont_consttime(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                              BN_MONT_CTX* mont);
int BN_mod_exp_mont_consttime_pair(BIGNUM* rr1, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* m1,
                                   BN_MONT_CTX* mont1, BIGNUM* rr2, const BIGNUM* a2, const BIGNUM* p2,
                                   const BIGNUM* m2, BN_MONT_CTX* mont2, BN_CTX* ctx);
int BN_exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);

/* Number theory. */
int BN_greatest_common_divisor(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int BN_kronecker_symbol(const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
BIGNUM* BN_mod_inverse(BIGNUM* in, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx);
BIGNUM* BN_mod_sqrt(BIGNUM* in, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);

/* Random numbers. top: -1 any, 0 top bit set, 1 top two bits set; bottom
 * non-zero: odd. strength 0: no requirement. */
int BN_public_rand_ex(BIGNUM* rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX* ctx);
int BN_public_rand(BIGNUM* rnd, int bits, int top, int bottom);
int BN_public_rand_compat(BIGNUM* rnd, int bits, int top, int bottom);
int BN_test_pattern_rand(BIGNUM* rnd, int bits, int top, int bottom);
int BN_secret_rand_ex(BIGNUM* rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX* ctx);
int BN_secret_rand(BIGNUM* rnd, int bits, int top, int bottom);
int BN_public_rand_below_ex(BIGNUM* r, const BIGNUM* range, unsigned int strength, BN_CTX* ctx);
int BN_public_rand_below(BIGNUM* r, const BIGNUM* range);
int BN_public_rand_below_compat(BIGNUM* r, const BIGNUM* range);
int BN_secret_rand_below_ex(BIGNUM* r, const BIGNUM* range, unsigned int strength, BN_CTX* ctx);
int BN_secret_rand_below(BIGNUM* r, const BIGNUM* range);
int BN_generate_dsa_nonce(BIGNUM* out, const BIGNUM* range, const BIGNUM* priv, const unsigned char* message,
                          size_t message_len, BN_CTX* ctx);

/* Fast reduction modulo the NIST curve primes: r = a mod p; the field
 * argument is ignored. */
typedef int (*BN_nist_reducer)(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);
const BIGNUM* BN_nist_prime_192(void);
const BIGNUM* BN_nist_prime_224(void);
const BIGNUM* BN_nist_prime_256(void);
const BIGNUM* BN_nist_prime_384(void);
const BIGNUM* BN_nist_prime_521(void);
int BN_nist_reduce_192(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);
int BN_nist_reduce_224(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);
int BN_nist_reduce_256(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);
int BN_nist_reduce_384(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);
int BN_nist_reduce_521(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);
BN_nist_reducer BN_nist_reducer_for(const BIGNUM* p);

/* Primality tests and prime generation. Tests return 1 probable prime,
 * 0 composite, -1 error; rounds below the minimum are raised to it. */
#define BN_R_NO_SOLUTION 116
int BN_GENCB_invoke(BN_GENCB* cb, int stage, int counter);
int BN_prime_test_no_trial(const BIGNUM* w, int rounds, BN_CTX* ctx, BN_GENCB* cb);
int BN_prime_test_optional_trial(const BIGNUM* w, int rounds, BN_CTX* ctx, int trial, BN_GENCB* cb);
int BN_probable_prime_test(const BIGNUM* w, BN_CTX* ctx, BN_GENCB* cb);
int BN_prime_test_legacy(const BIGNUM* w, int rounds, void (*callback)(int, int, void*), BN_CTX* ctx, void* arg);
int BN_prime_test_legacy_trial(const BIGNUM* w, int rounds, void (*callback)(int, int, void*), BN_CTX* ctx,
                               void* arg, int trial);
int BN_generate_prime_ex2(BIGNUM* ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem, BN_GENCB* cb,
                          BN_CTX* ctx);
int BN_generate_prime_own_ctx(BIGNUM* ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem, BN_GENCB* cb);
BIGNUM* BN_generate_prime_legacy(BIGNUM* ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem,
                                 void (*callback)(int, int, void*), void* arg);

/* RSA primes by the X9.31 derivation from auxiliary primes. Xp and Xq:
 * random starting values of nbits / 2 bits that differ in more than their
 * low 100 bits (nbits a multiple of 256, at least 1024). The auxiliary
 * primes p1, p2 are optional outputs; e must be odd. p comes back with the
 * constant-time flag. */
int BN_x931_random_xpq(BIGNUM* Xp, BIGNUM* Xq, int nbits, BN_CTX* ctx);
int BN_x931_prime_from_aux(BIGNUM* p, BIGNUM* p1, BIGNUM* p2, const BIGNUM* Xp, const BIGNUM* Xp1,
                           const BIGNUM* Xp2, const BIGNUM* e, BN_CTX* ctx, BN_GENCB* cb);
/* Draws fresh 101-bit Xp1 and Xp2 (optional outputs), then the prime. */
int BN_x931_make_prime(BIGNUM* p, BIGNUM* p1, BIGNUM* p2, BIGNUM* Xp1, BIGNUM* Xp2, const BIGNUM* Xp,
                       const BIGNUM* e, BN_CTX* ctx, BN_GENCB* cb);

/* MODP group primes (RFC 2409, RFC 3526): into bn, or a new record when bn
 * is NULL. */
BIGNUM* BN_modp_768(BIGNUM* bn);
BIGNUM* BN_modp_1024(BIGNUM* bn);
BIGNUM* BN_modp_1536(BIGNUM* bn);
BIGNUM* BN_modp_2048(BIGNUM* bn);
BIGNUM* BN_modp_3072(BIGNUM* bn);
BIGNUM* BN_modp_4096(BIGNUM* bn);
BIGNUM* BN_modp_6144(BIGNUM* bn);
BIGNUM* BN_modp_8192(BIGNUM* bn);

/* Blinding of private-key operations. */
typedef struct bn_blinding_st BN_BLINDING;
typedef int (*BN_blinding_exp_fn)(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                                  BN_MONT_CTX* mont);
#define BN_BLINDING_NO_UPDATE 0x1
#define BN_BLINDING_NO_RECREATE 0x2
BN_BLINDING* BN_BLINDING_new(const BIGNUM* A, const BIGNUM* Ai, BIGNUM* mod);
void BN_BLINDING_destroy(BN_BLINDING* b);
int BN_BLINDING_update(BN_BLINDING* b, BN_CTX* ctx);
int BN_BLINDING_apply(BIGNUM* n, BN_BLINDING* b, BN_CTX* ctx);
int BN_BLINDING_remove(BIGNUM* n, BN_BLINDING* b, BN_CTX* ctx);
int BN_BLINDING_convert_ex(BIGNUM* n, BIGNUM* r, BN_BLINDING* b, BN_CTX* ctx);
int BN_BLINDING_invert_ex(BIGNUM* n, const BIGNUM* r, BN_BLINDING* b, BN_CTX* ctx);
BN_BLINDING* BN_BLINDING_create_param(BN_BLINDING* b, const BIGNUM* e, BIGNUM* m, BN_CTX* ctx,
                                      BN_blinding_exp_fn exp, BN_MONT_CTX* mont);
unsigned long BN_BLINDING_flags(const BN_BLINDING* b);
void BN_BLINDING_store_flags(BN_BLINDING* b, unsigned long flags);
int BN_BLINDING_owned_by_caller(const BN_BLINDING* b);
void BN_BLINDING_claim_thread(BN_BLINDING* b);
int BN_BLINDING_take_lock(BN_BLINDING* b);
int BN_BLINDING_drop_lock(BN_BLINDING* b);

/* Binary polynomials and GF(2^m). A modulus list holds the exponents of
 * its terms, highest first, ending with 0 and then -1. */
int BN_GF2m_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b);
int BN_GF2m_exponents_to_poly(const int* list, BIGNUM* a);
int BN_GF2m_poly_to_exponents(const BIGNUM* a, int* list, int max);
int BN_GF2m_mod(BIGNUM* r, const BIGNUM* a, const BIGNUM* p);
int BN_GF2m_reduce_by_exponents(BIGNUM* r, const BIGNUM* a, const int* list);
int BN_GF2m_mod_mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_multiply_by_exponents(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const int* list, BN_CTX* ctx);
int BN_GF2m_mod_sqr(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_square_by_exponents(BIGNUM* r, const BIGNUM* a, const int* list, BN_CTX* ctx);
int BN_GF2m_invert(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_invert_by_exponents(BIGNUM* r, const BIGNUM* a, const int* list, BN_CTX* ctx);
int BN_GF2m_quotient(BIGNUM* r, const BIGNUM* y, const BIGNUM* x, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_quotient_by_exponents(BIGNUM* r, const BIGNUM* y, const BIGNUM* x, const int* list, BN_CTX* ctx);
int BN_GF2m_mod_exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_power_by_exponents(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const int* list, BN_CTX* ctx);
int BN_GF2m_mod_sqrt(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_root_by_exponents(BIGNUM* r, const BIGNUM* a, const int* list, BN_CTX* ctx);
int BN_GF2m_mod_solve_quad(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx);
int BN_GF2m_mod_solve_quad_arr(BIGNUM* r, const BIGNUM* a, const int* list, BN_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
