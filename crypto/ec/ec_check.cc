// Group checks: whether explicit parameters name a built-in curve, and
// whether a group is sound (non-singular, G on the curve, order*G = O).
#include "internal/ec_curve.h"
#include "internal/ec_impl.h"

using namespace tamzel::ec;

extern "C" {

// Both checks draw scratch numbers from a Pool built over the caller's ctx, and the Pool must
// report ok before anything uses it. The name check passes on the table matcher's answer, a NID, 0
// for no match or -1 for failure, and with nist_only turns a NID that has no NIST name into 0. The
// soundness check goes from the curve to the generator to the order, since multiplying the
// generator means little until the first two hold.
int EC_GROUP_check_named_curve(const EC_GROUP* group, int nist_only, BN_CTX* ctx) {
    if (group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Pool pool(ctx, nullptr);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int nid = varl_ec_curve_nid_for_params(group, pool.get());
    if (nid > 0 && nist_only && EC_curve_nid_to_nist(nid) == nullptr) nid = 0;
    return nid;
}

int EC_GROUP_check(const EC_GROUP* group, BN_CTX* ctx) {
    if (group == nullptr || group->method == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Methods flagged this way answer 1 without any of the tests below.
    if (group->method->method_flags & EC_ARITH_CUSTOM_CURVE) return 1;
    Pool pool(ctx, nullptr);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!EC_GROUP_check_discriminant(group, pool.get())) {
        EC_RAISE(EC_R_DISCRIMINANT_IS_ZERO);
        return 0;
    }
    if (group->base_point == nullptr) {
        EC_RAISE(EC_R_UNDEFINED_GENERATOR);
        return 0;
    }
    if (EC_POINT_is_on_curve(group, group->base_point, pool.get()) <= 0) {
        EC_RAISE(EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    EC_POINT* point = EC_POINT_new(group);
    if (point == nullptr) return 0;
    // Stays 0 through the failing branches, so that point is released in one place whatever the
    // outcome.
    int ok = 0;
    const BIGNUM* order = group->group_order;
    if (order == nullptr) {
        // fails without a reason of its own
    } else if (BN_equals_zero(order)) {
        EC_RAISE(EC_R_UNDEFINED_ORDER);
    } else if (!EC_POINT_mul(group, point, order, nullptr, nullptr, pool.get())) {
        // the product's own reason stands
    } else if (!EC_POINT_is_at_infinity(group, point)) {
        EC_RAISE(EC_R_INVALID_GROUP_ORDER);
    } else {
        ok = 1;
    }
    EC_POINT_release(point);
    return ok;
}

}  // extern "C"
