// Products with a secret scalar on every curve over a prime field of at
// most 521 bits that has no form of its own (P-224, secp256k1, the
// brainpool curves, explicit parameters, ...): an x-only Montgomery ladder
// over fixed-width Montgomery residues, the scalar padded to the bit
// length of n h plus one, the registers blinded by random factors, and y
// recovered at the end with one fixed-step inversion. Only the group's
// sizes (limbs of p and of n h) steer the work.
#ifndef TAMZEL_INTERNAL_EC_LADDER_H
#define TAMZEL_INTERNAL_EC_LADDER_H

#include "internal/ec.h"
#include "internal/ec_fixed.h"

namespace tamzel::ec {

// The widest prime the ladder serves.
inline constexpr int kLadderMaxPrimeBits = 521;

// out = k P (P null: the generator) as affine bytes of p's byte length.
// 1 done, 0 not served here (not a prime-field method, p wider than 521
// bits, an unknown order or cofactor), -1 failure. limb_bits 32 or 64
// forces a limb width (64 only where the compiler has 128-bit products);
// 0 takes the host's. The group layer has checked that P is on the curve.
int prime_mul_affine(const EC_GROUP* group, fixed::Affine* out, const BIGNUM* k, const EC_POINT* point,
                     BN_CTX* ctx, int limb_bits = 0);  // CT: k's limb count and sign, whether out is infinity

// r = k^-1 mod n, the group's odd order, at n's limb count, for k below n
// with at most n's limbs; false when the order does not fit or is even.
bool prime_order_inverse(const EC_GROUP* group, BIGNUM* r, const BIGNUM* k,
                         int limb_bits = 0);  // CT: limb counts

// The product of a secret scalar as fixed-width affine bytes of the
// field's degree: the group's fixed-width form when it has one, the
// characteristic-two ladder on binary fields, else the ladder above. Same
// answers.
int secret_mul_affine(const EC_GROUP* group, fixed::Affine* out, const BIGNUM* k, const EC_POINT* point,
                      BN_CTX* ctx);  // CT: k's limb count and sign, whether out is infinity

}  // namespace tamzel::ec

#endif
