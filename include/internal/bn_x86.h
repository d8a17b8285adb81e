/* The x86-64 Montgomery word routine (VARNEL_X86_ADX): rp = ap * bp * R^-1
 * mod np over num 32-bit limbs taken in 64-bit pairs; 0 when num is not a
 * multiple of 4 from 4 to 128. The AVX2 gather (VARNEL_X86_AVX2): out =
 * power idx of the constant-time exponentiation's table over top limbs;
 * 0 when w is not 3 to 6. The IFMA exponentiation (VARNEL_X86_IFMA):
 * rr = a^p mod m for odd m of 16 to 96 limbs and a of at most m's limb
 * count; 1/0, or -1 when it does not take the sizes. */
#ifndef TAMZEL_INTERNAL_BN_X86_H
#define TAMZEL_INTERNAL_BN_X86_H

#include "varnel/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

int bn_mont_words_x86(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp, const BN_ULONG* np,
                      const BN_ULONG* n0, int num);  // CT: num
int bn_ct_gather_x86(BN_ULONG* out, int top, const BN_ULONG* table, int idx, int w);  // CT: top and w
int bn_mod_exp_ifma(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_MONT_CTX* mont,
                    BN_CTX* ctx);  // CT: the limb counts

#ifdef __cplusplus
}
#endif

#endif
