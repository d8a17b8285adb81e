// Private to crypto/bn: the sizes the prime tests and generators share.
#ifndef TAMZEL_CRYPTO_BN_PRIME_LOCAL_H
#define TAMZEL_CRYPTO_BN_PRIME_LOCAL_H

namespace tamzel::bn {

// Small primes used for trial division of a number of this many bits.
int trial_division_count(int bits);
// Least Miller-Rabin rounds for a number of this many bits.
int min_mr_rounds(int bits);

}  // namespace tamzel::bn

#endif
