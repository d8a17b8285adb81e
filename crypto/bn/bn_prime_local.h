// Private to crypto/bn: the sizes the prime tests and generators share.
#ifndef TAMZEL_CRYPTO_BN_PRIME_LOCAL_H
#define TAMZEL_CRYPTO_BN_PRIME_LOCAL_H

#include "varnel/bn.h"

namespace tamzel::bn {

// Small primes used for trial division of a number of this many bits.
int trial_division_count(int bits);
// Least Miller-Rabin rounds for a number of this many bits.
int min_mr_rounds(int bits);

// r = (b^-1 mod a) x b - (a^-1 mod b) x a, plus ab = a x b when negative:
// the residue that is 1 mod a and -1 mod b, for coprime a and b. t is a
// temporary. False on failure (no inverse among them).
bool crt_one_minus_one(BIGNUM* r, BIGNUM* t, const BIGNUM* a, const BIGNUM* b, const BIGNUM* ab, BN_CTX* ctx);

}  // namespace tamzel::bn

#endif
