// The NIST-prime method: standard residues, each product a plain product
// followed by the fast reduction of its prime.
#include "internal/ec_impl.h"

using namespace tamzel::ec;

namespace {

// The reduction function belongs to the modulus, so it must travel with it; the simple copy knows
// nothing of reduce_fn.
int nist_group_copy(EC_GROUP* dest, const EC_GROUP* src) {
    dest->reduce_fn = src->reduce_fn;
    return varl_ec_GFp_simple_group_copy(dest, src);
}

// Only the copy, the curve setter and the two products differ from the simple method. Inversion
// and the point routines are inherited and reach the fast reduction through fe_mul and fe_sqr.
constexpr EC_ARITH_METHOD kNist = [] {
    EC_ARITH_METHOD m = simple_prime_method();
    m.copy_group = nist_group_copy;
    m.set_curve_params = varl_ec_GFp_nist_group_set_curve;
    m.fe_mul = varl_ec_GFp_nist_field_mul;
    m.fe_sqr = varl_ec_GFp_nist_field_sqr;
    return m;
}();

// prime is a function and not a value, so the constant table can be built without calling into the
// bignum library.
struct NistPrime {
    const BIGNUM* (*prime)();
    ec_reduce_fn reduce;
};

constexpr NistPrime kPrimes[] = {
    {BN_nist_prime_192, BN_nist_reduce_192}, {BN_nist_prime_224, BN_nist_reduce_224},
    {BN_nist_prime_256, BN_nist_reduce_256}, {BN_nist_prime_384, BN_nist_reduce_384},
    {BN_nist_prime_521, BN_nist_reduce_521},
};

}  // namespace

extern "C" {

const EC_ARITH_METHOD* EC_ARITH_prime_nist(void) { return &kNist; }

int varl_ec_GFp_nist_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                     BN_CTX* ctx) {
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    // Matching is by magnitude, so the sign of p plays no part. reduce_fn is set before the simple
    // setter runs, and a p outside the table leaves the group untouched.
    for (const NistPrime& n : kPrimes) {
        if (BN_compare_magnitude(p, n.prime()) == 0) {
            group->reduce_fn = n.reduce;
            return varl_ec_GFp_simple_group_set_curve(group, p, a, b, pool.get());
        }
    }
    EC_RAISE(EC_R_NOT_A_NIST_PRIME);
    return 0;
}

// The product is formed in r at full width, up to twice the length of p, and then reduced in
// place. reduce_fn must be the one matching field_modulus, which the curve setter and the group
// copy both see to.
int varl_ec_GFp_nist_field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    if (group == nullptr || r == nullptr || a == nullptr || b == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    return BN_multiply(r, a, b, pool.get()) &&
           tamzel::call(group->reduce_fn, r, r, group->field_modulus, pool.get());
}

int varl_ec_GFp_nist_field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    if (group == nullptr || r == nullptr || a == nullptr) {
        EC_RAISE(EC_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    return BN_square(r, a, pool.get()) && tamzel::call(group->reduce_fn, r, r, group->field_modulus, pool.get());
}

}  // extern "C"
