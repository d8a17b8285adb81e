/* The x86-64 Montgomery word routine (VARNEL_X86_ADX): rp = ap * bp * R^-1
 * mod np over num 32-bit limbs taken in 64-bit pairs; 0 when num is not
 * even from 4 to 128 (an odd count would change R). Its reduction alone: rp = tp * R^-1 mod np
 * for the tl <= 2 num limbs of tp, below np R; 0 for the sizes it declines. The AVX2 gather (VARNEL_X86_AVX2): out =
 * power idx of the constant-time exponentiation's table over top limbs;
 * 0 when w is not 3 to 6. The IFMA exponentiation (VARNEL_X86_IFMA):
 * rr = a^p mod m for odd m of 16 to 96 limbs and a of at most m's limb
 * count; 1/0, or -1 when it does not take the sizes. The 64-bit word
 * loops (VARNEL_X86_ADX), each 0 when it does not take the sizes: r = a b
 * (al + bl limbs) for operands up to 256 limbs, r = a^2 (2 al limbs), and
 * the quotient (its ql low limbs, q may be null) and remainder (dl limbs,
 * rem may be null) of num by d, whose top limb is not 0, for numerators up
 * to 528 limbs and divisors up to 264. Results may be operands. */
#ifndef TAMZEL_INTERNAL_BN_X86_H
#define TAMZEL_INTERNAL_BN_X86_H

#include "varnel/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

int bn_mont_words_x86(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp, const BN_ULONG* np,
                      const BN_ULONG* n0, int num);  // CT: num
int bn_mont_reduce_words_x86(BN_ULONG* rp, const BN_ULONG* tp, int tl, const BN_ULONG* np, const BN_ULONG* n0,
                             int num);  // CT: tl and num
int bn_mul_words_x86(BN_ULONG* r, const BN_ULONG* a, int al, const BN_ULONG* b, int bl);  // CT: al, bl
int bn_sqr_words_x86(BN_ULONG* r, const BN_ULONG* a, int al);                              // CT: al
int bn_div_words_x86(BN_ULONG* q, int ql, BN_ULONG* rem, const BN_ULONG* num, int nl, const BN_ULONG* d,
                     int dl);  // CT: the limb counts and the estimate correction
int bn_ct_gather_x86(BN_ULONG* out, int top, const BN_ULONG* table, int idx, int w);  // CT: top and w
int bn_mod_exp_ifma(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_MONT_CTX* mont,
                    BN_CTX* ctx);  // CT: the limb counts
/* Two such exponentiations side by side (rr1 = a1^p1 mod m1 and rr2 =
 * a2^p2 mod m2), for moduli of one limb count, 16 to 48, and exponents of
 * one limb count; -1 when it does not take the sizes. */
int bn_mod_exp_ifma_pair(BIGNUM* rr1, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* m1, BN_MONT_CTX* mont1,
                         BIGNUM* rr2, const BIGNUM* a2, const BIGNUM* p2, const BIGNUM* m2, BN_MONT_CTX* mont2,
                         BN_CTX* ctx);  // CT: the limb counts
/* a^p mod m for an exponent that is not secret and a below m, by binary
 * powering in 52-bit limbs; -1 when the sizes are not its own. */
int bn_mod_exp_ifma_public(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_MONT_CTX* mont,
                           BN_CTX* ctx);  // CT: the limb counts and p
/* The IFMA forms' Montgomery product alone, for tests and benchmarks:
 * out[k] = a[k] b[k] 2^(-52 limbs) mod m[k] for k < n, n = 2 running both
 * side by side as the pair does. Numbers are 8 (limbs / 8 + 1) 52-bit words
 * with words limbs and up zero, m[k] = -1 mod 2^52, 2^(52 limbs) > 4 m[k]
 * and the operands below 2 m[k]; results are below 2 m[k] and may be
 * operands. -1 for limbs outside 9 to 63, n other than 1 or 2, or a pair of
 * more than 32 words a number. */
int bn_ifma_montgomery_52(uint64_t* const* out, const uint64_t* const* a, const uint64_t* const* b,
                          const uint64_t* const* m, int n, int limbs);  // CT: n and limbs

#ifdef __cplusplus
}
#endif

#endif
