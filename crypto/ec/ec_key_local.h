// Private to the EC key, ECDSA and ECDH code.
#ifndef TAMZEL_CRYPTO_EC_KEY_LOCAL_H
#define TAMZEL_CRYPTO_EC_KEY_LOCAL_H

#include "crypto/ec/ec_local.h"

namespace tamzel::ec {

// The curve NID whose keys draw their scalars below n - 1.
constexpr int kSm2CurveNid = 1172;

// A new group of a built-in curve, NULL (with an error) when there is none.
EC_GROUP* group_by_curve_name(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid);

// Whether a product with a secret scalar stays on the constant-time paths
// (a known cofactor); raises "unknown cofactor" when not.
bool secret_mul_allowed(const EC_GROUP* group);

// m = the leftmost bit-length-of-n bits of the digest (X9.62 5.3.2).
bool digest_to_scalar(BIGNUM* m, const unsigned char* dgst, int dlen, const BIGNUM* order);

}  // namespace tamzel::ec

#endif
