// What the EC key, ECDSA, ECDH and SM2 code share.
#ifndef TAMZEL_INTERNAL_EC_KEY_IMPL_H
#define TAMZEL_INTERNAL_EC_KEY_IMPL_H

#include <optional>

#include "internal/ec_fixed.h"
#include "internal/ec_impl.h"

namespace tamzel::ec {

// The curve NID whose keys draw their scalars below n - 1.
constexpr int kSm2CurveNid = 1172;

// A new group of a built-in curve, NULL (with an error) when there is none.
EC_GROUP* group_by_curve_name(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid);

// EC_KEY_put_group without the copy: the key takes the group; false (the
// group still the caller's) when the key's method refuses it.
bool key_adopt_group(EC_KEY* key, EC_GROUP* group);
/* The group a copy of the key takes: the source's shared group, or a new
 * group of the key's context and query with the source group's values. */
EC_GROUP* copy_of_group(const EC_KEY* src);

// Whether a product with a secret scalar stays on the constant-time paths
// (a known cofactor); raises "unknown cofactor" when not.
bool secret_mul_allowed(const EC_GROUP* group);

// m = the leftmost bit-length-of-n bits of the digest (X9.62 5.3.2).
bool digest_to_scalar(BIGNUM* m, const unsigned char* dgst, int dlen, const BIGNUM* order);

// r = the big-endian octets as exactly `words` limbs (zeros on top), with
// no branch on their values; 0 when they do not fit.
bool octets_to_fixed(BIGNUM* r, const unsigned char* in, size_t len, int words);  // CT: lengths

// k in [0, n) hedged on d and the digest: SHA-512 blocks over a 32-bit count
// of octets done, d as 96 octets, the digest and 64 fresh private random
// octets, until bytes(n) + 8 octets are gathered, reduced mod n (at fixed
// width when the group's fixed-width curve is given). k has n's limb count.
bool hedged_nonce(BIGNUM* k, const BIGNUM* n, const BIGNUM* d, const unsigned char* dgst, size_t dlen,
                  VARL_LIBRARY_CONTEXT* libctx, BN_CTX* ctx,
                  std::optional<fixed::Curve> curve = std::nullopt);  // CT: lengths

// k uniform in [1, bound) from the private generator at the bound's limb
// count (untrimmed): candidates of its bit length, the verdict on each
// declassified.
bool draw_scalar_below(BIGNUM* k, const BIGNUM* bound, BN_CTX* ctx);  // CT: limb counts, whether a draw was 0

// r = k^-1 mod n at n's limb count, with no branch or index on k.
bool order_inverse_ct(const EC_GROUP* group, BIGNUM* r, const BIGNUM* k, BN_CTX* ctx);  // CT: limb counts

// s = k^-1 (m + r d) mod n at n's limb count, r and m (m < n) public, d and
// k^-1 secret.
bool ecdsa_s(const EC_GROUP* group, BIGNUM* s, const BIGNUM* r, const BIGNUM* d, const BIGNUM* m,
             const BIGNUM* kinv, BN_CTX* ctx);  // CT: limb counts

// The fixed-width curve of a group whose whole curve is P-256, P-384 or
// P-521 (EC_GROUP::fixed_form), when this build and processor have it.
std::optional<fixed::Curve> fixed_curve(const EC_GROUP* group);

// A value that turns public inside a constant-time path (R's x, the shared
// x handed to the caller): nothing happens unless a test installed a hook,
// which then reveals the bytes to its checker.
void declassify(const void* p, size_t n);
void declassify(const BIGNUM* a);
void test_only_install_declassify(void (*hook)(const void* p, size_t n));

// a with exactly `words` limbs, zeros above its value.
inline bool widen(BIGNUM* a, int words) {
    if (bn_ensure_words(a, words) == nullptr) return false;
    bn_zero_above_top(a);
    a->used = words;
    return true;
}

}  // namespace tamzel::ec

#endif
