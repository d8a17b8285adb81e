// Private to crypto/bn: the sizes the prime tests and generators share.
#ifndef TAMZEL_CRYPTO_BN_PRIME_LOCAL_H
#define TAMZEL_CRYPTO_BN_PRIME_LOCAL_H

#include <cstdint>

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

// Residues of a candidate y modulo the odd small primes its trial division
// uses, and modulo e when e has one limb, moved along as y grows by a fixed
// step. They tell without a division when the trial division or the test
// gcd(y - 1, e) = 1 would turn y down, so only the survivors reach
// BN_probable_prime_test and the sequence of tests, draws and callbacks
// stays that of testing every candidate.
class StepSieve {
public:
    StepSieve() = default;
    ~StepSieve();
    StepSieve(const StepSieve&) = delete;
    StepSieve& operator=(const StepSieve&) = delete;
    // Residues of y and step for candidates of at most max_bits bits; false
    // when the allocation or a division fails.
    bool start(const BIGNUM* y, const BIGNUM* step, const BIGNUM* e, int max_bits);  // CT: the sizes
    // y has moved up by step.
    void advance();  // CT: the count of primes
    // y has a factor among the primes trial division uses for its bit length
    // and is none of them.
    bool small_factor(const BIGNUM* y) const;  // CT: leaks the verdict, as trial division does
    // t = gcd(y - 1, e); from the residue when e has one limb.
    bool gcd_y1_e(BIGNUM* t, const BIGNUM* y, const BIGNUM* e, BN_CTX* ctx) const;  // CT: limb counts

private:
    uint32_t* res_ = nullptr;  // count_ residues of y, then count_ of the step
    int count_ = 0;
    uint32_t e_word_ = 0, e_res_ = 0, e_step_ = 0;  // e_word_ 0: e has more than one limb
};

}  // namespace tamzel::bn

#endif
