// The simple prime-field method: curves y^2 = x^3 + ax + b over GF(p) in
// Jacobian coordinates (X, Y, Z) for (X/Z^2, Y/Z^3). The point routines
// touch field elements only through the method's field slots, so the
// Montgomery and NIST methods run them unchanged on their own residues.
#include "internal/ec_impl.h"
#include "internal/mem.h"

using namespace tamzel::ec;

namespace {

// Runs body with count temporaries of a frame on ctx; 0 when the pool has
// none left.
template <int count, class Body>
int with_temps(BN_CTX* ctx, Body body, int fail = 0) {
    // The frame ends when body returns, so the temporaries must not outlive it: a body copies its
    // results out before returning.
    Frame frame(ctx);
    BIGNUM* t[count];
    for (BIGNUM*& x : t) x = BN_CTX_get(ctx);
    // Once BN_CTX_get fails it fails for the rest of the frame, so the last pointer answers for
    // all of them. fail lets a caller whose 0 is a valid answer report the shortage differently.
    if (t[count - 1] == nullptr) return fail;
    return body(t);
}

// out[i] = in[i] out of the internal form for every requested out[i]; a
// pool only when the method decodes.
int plain_values(const EC_GROUP* group, const BIGNUM* const* in, BIGNUM* const* out, int n, BN_CTX* ctx) {
    // Without a decode step the stored values are already standard residues and a copy is enough.
    if (!has_decode(group)) {
        for (int i = 0; i < n; ++i)
            if (out[i] != nullptr && BN_assign(out[i], in[i]) == nullptr) return 0;
        return 1;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    for (int i = 0; i < n; ++i)
        if (out[i] != nullptr && !fe_decode(group, out[i], in[i], pool.get())) return 0;
    return 1;
}

constexpr EC_ARITH_METHOD kSimple = simple_prime_method();

}  // namespace

extern "C" {

const EC_ARITH_METHOD* EC_ARITH_prime_simple(void) { return &kSimple; }

// On failure whatever was allocated is released and the three pointers are nulled, so the caller
// has nothing to clean up.
int varl_ec_GFp_simple_group_init(EC_GROUP* group) {
    group->field_modulus = BN_new();
    group->coeff_a = BN_new();
    group->coeff_b = BN_new();
    if (group->field_modulus == nullptr || group->coeff_a == nullptr || group->coeff_b == nullptr) {
        varl_ec_GFp_simple_group_finish(group);
        return 0;
    }
    group->a_equals_minus_three = 0;
    return 1;
}

void varl_ec_GFp_simple_group_finish(EC_GROUP* group) {
    BN_destroy(group->field_modulus);
    BN_destroy(group->coeff_a);
    BN_destroy(group->coeff_b);
    group->field_modulus = group->coeff_a = group->coeff_b = nullptr;
}

void varl_ec_GFp_simple_group_clear_finish(EC_GROUP* group) {
    BN_wipe_and_destroy(group->field_modulus);
    BN_wipe_and_destroy(group->coeff_a);
    BN_wipe_and_destroy(group->coeff_b);
    group->field_modulus = group->coeff_a = group->coeff_b = nullptr;
}

// dest must already have been initialised, because the values are assigned into its existing
// numbers. The a_equals_minus_three flag has to follow the coefficients, or the point formulas
// would take the wrong branch.
int varl_ec_GFp_simple_group_copy(EC_GROUP* dest, const EC_GROUP* src) {
    if (BN_assign(dest->field_modulus, src->field_modulus) == nullptr ||
        BN_assign(dest->coeff_a, src->coeff_a) == nullptr || BN_assign(dest->coeff_b, src->coeff_b) == nullptr)
        return 0;
    dest->a_equals_minus_three = src->a_equals_minus_three;
    return 1;
}

int varl_ec_GFp_simple_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                       BN_CTX* ctx) {
    // Refuses even values and those of at most two bits, so 5 is the smallest p accepted. Whether
    // p is prime is not tested here.
    if (BN_bit_length(p) <= 2 || !BN_parity_odd(p)) {
        EC_RAISE(EC_R_INVALID_FIELD);
        return 0;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    return with_temps<1>(pool.get(), [&](BIGNUM** t) {
        BIGNUM* m = group->field_modulus;
        // The modulus is stored first, because the reductions and encodings below already use it.
        // The sign is cleared, so a negative p counts as its absolute value.
        if (BN_assign(m, p) == nullptr) return 0;
        BN_set_sign(m, 0);
        // t[0] keeps a as a standard residue next to the encoded coeff_a; the test for -3 below
        // needs the unencoded value.
        if (!BN_mod_nonneg(t[0], a, m, pool.get())) return 0;
        if (has_encode(group) ? !fe_encode(group, group->coeff_a, t[0], pool.get())
                              : BN_assign(group->coeff_a, t[0]) == nullptr)
            return 0;
        if (!BN_mod_nonneg(group->coeff_b, b, m, pool.get()) || !fe_to_internal(group, group->coeff_b, pool.get()))
            return 0;
        if (!BN_increment_by_word(t[0], 3)) return 0;
        // a is -3 mod p exactly when the reduced a plus 3 equals p. With p = 23 and a = -3 the
        // residue is 20, and 20 + 3 = 23.
        group->a_equals_minus_three = BN_compare(t[0], m) == 0;
        return 1;
    });
}

// p, a and b may each be null when not wanted. The modulus is never encoded, so asking for p alone
// needs neither a pool nor a decode.
int varl_ec_GFp_simple_group_get_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx) {
    if (p != nullptr && BN_assign(p, group->field_modulus) == nullptr) return 0;
    if (a == nullptr && b == nullptr) return 1;
    const BIGNUM* in[2] = {group->coeff_a, group->coeff_b};
    BIGNUM* out[2] = {a, b};
    return plain_values(group, in, out, 2, ctx);
}

int varl_ec_GFp_simple_group_get_degree(const EC_GROUP* group) { return BN_bit_length(group->field_modulus); }

// Returns 1 for a usable curve and 0 for a singular one, but 0 also when a step fails, so 0 alone
// does not tell which it was.
int varl_ec_GFp_simple_group_check_discriminant(const EC_GROUP* group, BN_CTX* ctx) {
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    return with_temps<5>(c, [&](BIGNUM** t) {
        BIGNUM *a = t[0], *b = t[1], *t1 = t[2], *t2 = t[3], *t3 = t[4];
        if (!fe_to_plain(group, a, group->coeff_a, c) || !fe_to_plain(group, b, group->coeff_b, c)) return 0;
        // With one coefficient zero the sum has a single term, and for a prime p above 3 that term
        // vanishes only if the other coefficient is zero too.
        if (BN_equals_zero(a)) return BN_equals_zero(b) ? 0 : 1;
        if (BN_equals_zero(b)) return 1;
        // 4a^3 + 27b^2 mod p must not vanish.
        if (!BN_mod_square(t1, a, p, c) || !BN_mod_product(t2, t1, a, p, c) || !BN_lshift(t1, t2, 2)) return 0;
        if (!BN_mod_square(t2, b, p, c) || !BN_scale_by_word(t2, 27)) return 0;
        // The scaled terms may exceed p, so the reducing sum is needed. With p = 23, a = 20 and b
        // = 2 they are 76 and 108, and 184 = 8 x 23 reduces to 0: a singular curve.
        if (!BN_mod_sum(t3, t1, t2, p, c)) return 0;
        return BN_equals_zero(t3) ? 0 : 1;
    });
}

// BN_new gives zero, so a fresh point has Z = 0 and counts as infinity until coordinates are set.
int varl_ec_GFp_simple_point_init(EC_POINT* point) {
    point->coord_x = BN_new();
    point->coord_y = BN_new();
    point->coord_z = BN_new();
    point->z_equals_one = 0;
    if (point->coord_x == nullptr || point->coord_y == nullptr || point->coord_z == nullptr) {
        varl_ec_GFp_simple_point_finish(point);
        return 0;
    }
    return 1;
}

void varl_ec_GFp_simple_point_finish(EC_POINT* point) {
    BN_destroy(point->coord_x);
    BN_destroy(point->coord_y);
    BN_destroy(point->coord_z);
    point->coord_x = point->coord_y = point->coord_z = nullptr;
}

void varl_ec_GFp_simple_point_clear_finish(EC_POINT* point) {
    BN_wipe_and_destroy(point->coord_x);
    BN_wipe_and_destroy(point->coord_y);
    BN_wipe_and_destroy(point->coord_z);
    point->coord_x = point->coord_y = point->coord_z = nullptr;
    point->z_equals_one = 0;
}

int varl_ec_GFp_simple_point_copy(EC_POINT* dest, const EC_POINT* src) {
    if (BN_assign(dest->coord_x, src->coord_x) == nullptr || BN_assign(dest->coord_y, src->coord_y) == nullptr ||
        BN_assign(dest->coord_z, src->coord_z) == nullptr)
        return 0;
    dest->curve_nid = src->curve_nid;
    dest->z_equals_one = src->z_equals_one;
    return 1;
}

// Only Z marks infinity. X and Y keep their old values and must not be read while Z is zero.
int varl_ec_GFp_simple_point_set_to_infinity(const EC_GROUP*, EC_POINT* point) {
    point->z_equals_one = 0;
    BN_make_zero(point->coord_z);
    return 1;
}

// A null coordinate leaves the stored one as it was. The others are reduced into the range 0 to p
// - 1 before they are encoded, which the _reduced helpers used by the point formulas rely on.
int varl_ec_GFp_simple_set_Jprojective_coordinates_GFp(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                                       const BIGNUM* y, const BIGNUM* z, BN_CTX* ctx) {
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    if (x != nullptr && (!BN_mod_nonneg(point->coord_x, x, p, c) || !fe_to_internal(group, point->coord_x, c)))
        return 0;
    if (y != nullptr && (!BN_mod_nonneg(point->coord_y, y, p, c) || !fe_to_internal(group, point->coord_y, c)))
        return 0;
    if (z != nullptr) {
        if (!BN_mod_nonneg(point->coord_z, z, p, c)) return 0;
        // The test comes before the encoding, because the internal form of 1 need not be the
        // number 1.
        const int one = BN_equals_one(point->coord_z);
        if (has_encode(group)) {
            // When Z is 1 and the method has a ready-made internal one, that is copied and the
            // encoding product is saved.
            const int ok = one && group->method->fe_one != nullptr ? fe_set_one(group, point->coord_z, c)
                                                                   : fe_encode(group, point->coord_z, point->coord_z, c);
            if (!ok) return 0;
        }
        point->z_equals_one = one;
    }
    return 1;
}

int varl_ec_GFp_simple_get_Jprojective_coordinates_GFp(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x,
                                                       BIGNUM* y, BIGNUM* z, BN_CTX* ctx) {
    const BIGNUM* in[3] = {point->coord_x, point->coord_y, point->coord_z};
    BIGNUM* out[3] = {x, y, z};
    return plain_values(group, in, out, 3, ctx);
}

// An affine point is the Jacobian point with Z = 1, so the projective setter does the reduction
// and the encoding and sets z_equals_one.
int varl_ec_GFp_simple_point_set_affine_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                                    const BIGNUM* y, BN_CTX* ctx) {
    if (x == nullptr || y == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return EC_POINT_set_Jprojective_coordinates_GFp(group, point, x, y, BN_const_one(), ctx);
}

// Either output may be null. The results are standard residues, whatever form the point is stored
// in.
int varl_ec_GFp_simple_point_get_affine_coordinates(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x,
                                                    BIGNUM* y, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, point)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        return 0;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    return with_temps<4>(c, [&](BIGNUM** t) {
        BIGNUM *Z = t[0], *Z_1 = t[1], *Z_2 = t[2], *Z_3 = t[3];
        // Z is decoded first, so the comparison with 1 holds in any internal form and fe_inv
        // returns a standard residue.
        if (!fe_to_plain(group, Z, point->coord_z, c)) return 0;
        if (BN_equals_one(Z)) {
            if (x != nullptr && !fe_to_plain(group, x, point->coord_x, c)) return 0;
            if (y != nullptr && !fe_to_plain(group, y, point->coord_y, c)) return 0;
            return 1;
        }
        // The function name is spelled out because __func__ inside a lambda is the name of its
        // call operator.
        if (!fe_inv(group, Z_1, Z, c)) {
            EC_RAISE_AS("varl_ec_GFp_simple_point_get_affine_coordinates", ERR_R_BN_LIB);
            return 0;
        }
        // With internal forms Z_1 is a standard residue: the products of
        // the coordinates by its powers come out standard too.
        const bool plain = has_encode(group);
        if (plain ? !BN_mod_square(Z_2, Z_1, p, c) : !fe_sqr(group, Z_2, Z_1, c)) return 0;
        // In Montgomery form the product of xR and the standard Z_2 loses the factor R, which
        // leaves x Z_2 as a standard residue, so no decode follows.
        if (x != nullptr && !fe_mul(group, x, point->coord_x, Z_2, c)) return 0;
        if (y != nullptr) {
            if (plain ? !BN_mod_product(Z_3, Z_2, Z_1, p, c) : !fe_mul(group, Z_3, Z_2, Z_1, c)) return 0;
            if (!fe_mul(group, y, point->coord_y, Z_3, c)) return 0;
        }
        return 1;
    });
}

int varl_ec_GFp_simple_add(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx) {
    // The same object twice is an obvious doubling and goes there directly. Equal points held in
    // different objects are only found later, when both differences turn out to be zero.
    if (a == b) return EC_POINT_dbl(group, r, a, ctx);
    if (EC_POINT_is_at_infinity(group, a)) return EC_POINT_copy(r, b);
    if (EC_POINT_is_at_infinity(group, b)) return EC_POINT_copy(r, a);
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    // 1 done, 0 failed, 2 the points are equal: double instead.
    const int res = with_temps<7>(c, [&](BIGNUM** u) {
        // Brings both points to a common denominator: u1 = X_a Z_b^2, u2 = Y_a Z_b^3, u3 = X_b
        // Z_a^2 and u4 = Y_b Z_a^3. A Z known to be 1 turns its products into copies.
        if (b->z_equals_one) {
            if (BN_assign(u[1], a->coord_x) == nullptr || BN_assign(u[2], a->coord_y) == nullptr) return 0;
        } else if (!fe_sqr(group, u[0], b->coord_z, c) || !fe_mul(group, u[1], a->coord_x, u[0], c) ||
                   !fe_mul(group, u[0], u[0], b->coord_z, c) || !fe_mul(group, u[2], a->coord_y, u[0], c)) {
            return 0;
        }
        if (a->z_equals_one) {
            if (BN_assign(u[3], b->coord_x) == nullptr || BN_assign(u[4], b->coord_y) == nullptr) return 0;
        } else if (!fe_sqr(group, u[0], a->coord_z, c) || !fe_mul(group, u[3], b->coord_x, u[0], c) ||
                   !fe_mul(group, u[0], u[0], a->coord_z, c) || !fe_mul(group, u[4], b->coord_y, u[0], c)) {
            return 0;
        }
        // u5 is the difference of the scaled x values and u6 that of the scaled y values. For a =
        // (3, 10) and b = (9, 7) on y^2 = x^3 + x + 1 mod 23, u5 = 3 - 9 = 17 and u6 = 10 - 7 = 3.
        if (!BN_mod_sub_reduced(u[5], u[1], u[3], p) || !BN_mod_sub_reduced(u[6], u[2], u[4], p)) return 0;
        if (BN_equals_zero(u[5])) {
            // Same x and same y: the addition formula would give 0 for every coordinate, so
            // doubling takes over. r has not been written yet, which matters when it is also an
            // input.
            if (BN_equals_zero(u[6])) return 2;
            // Same x but different y means that b is the negative of a, and the sum is infinity.
            BN_make_zero(r->coord_z);
            r->z_equals_one = 0;
            return 1;
        }
        // From here u1 and u2 hold the sums of the scaled x and y values. In the example they are
        // 3 + 9 = 12 and 10 + 7 = 17.
        if (!BN_mod_add_reduced(u[1], u[1], u[3], p) || !BN_mod_add_reduced(u[2], u[2], u[4], p)) return 0;
        // Z_r = Z_a Z_b u5, leaving out the factors known to be 1. This is the last use of the
        // inputs and their flags: r may be the same object as a or b, so nothing below may read
        // them again.
        if (a->z_equals_one && b->z_equals_one) {
            if (BN_assign(r->coord_z, u[5]) == nullptr) return 0;
        } else {
            if (a->z_equals_one) {
                if (BN_assign(u[0], b->coord_z) == nullptr) return 0;
            } else if (b->z_equals_one) {
                if (BN_assign(u[0], a->coord_z) == nullptr) return 0;
            } else if (!fe_mul(group, u[0], a->coord_z, b->coord_z, c)) {
                return 0;
            }
            if (!fe_mul(group, r->coord_z, u[0], u[5], c)) return 0;
        }
        r->z_equals_one = 0;
        // X_r = u6^2 - u1 u5^2. The example gives 9 - 12 x 13 = 14 mod 23, and with Z_r = 17 the
        // affine x is 14 / 13 = 17.
        if (!fe_sqr(group, u[0], u[6], c) || !fe_sqr(group, u[4], u[5], c) || !fe_mul(group, u[3], u[1], u[4], c) ||
            !BN_mod_sub_reduced(r->coord_x, u[0], u[3], p))
            return 0;
        // u0 = u1 u5^2 - 2 X_r, the first factor of 2 Y_r = u0 u6 - u2 u5^3. Here u0 = 18 - 28 =
        // 13 mod 23.
        if (!BN_mod_double_reduced(u[0], r->coord_x, p) || !BN_mod_sub_reduced(u[0], u[3], u[0], p)) return 0;
        if (!fe_mul(group, u[0], u[0], u[6], c) || !fe_mul(group, u[5], u[4], u[5], c) ||
            !fe_mul(group, u[1], u[2], u[5], c) || !BN_mod_sub_reduced(u[0], u[0], u[1], p))
            return 0;
        // Halve mod p: add p first when odd.
        if (BN_parity_odd(u[0]) && !BN_sum(u[0], u[0], p)) return 0;
        return BN_shift_right_one(r->coord_y, u[0]);
    });
    // Doubling runs after the lambda has returned, when the seven temporaries are back in the
    // pool.
    if (res == 2) return EC_POINT_dbl(group, r, a, c);
    return res;
}

int varl_ec_GFp_simple_dbl(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, a)) {
        BN_make_zero(r->coord_z);
        r->z_equals_one = 0;
        return 1;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    return with_temps<4>(c, [&](BIGNUM** u) {
        // u1 = 3 X^2 + a Z^4, the slope's numerator.
        if (a->z_equals_one) {
            if (!fe_sqr(group, u[0], a->coord_x, c) || !BN_mod_double_reduced(u[1], u[0], p) ||
                !BN_mod_add_reduced(u[0], u[0], u[1], p) || !BN_mod_add_reduced(u[1], u[0], group->coeff_a, p))
                return 0;
        } else if (group->a_equals_minus_three) {
            // 3 (X + Z^2)(X - Z^2)
            if (!fe_sqr(group, u[1], a->coord_z, c) || !BN_mod_add_reduced(u[0], a->coord_x, u[1], p) ||
                !BN_mod_sub_reduced(u[2], a->coord_x, u[1], p) || !fe_mul(group, u[1], u[0], u[2], c) ||
                !BN_mod_double_reduced(u[0], u[1], p) || !BN_mod_add_reduced(u[1], u[0], u[1], p))
                return 0;
        } else if (!fe_sqr(group, u[0], a->coord_x, c) || !BN_mod_double_reduced(u[1], u[0], p) ||
                   !BN_mod_add_reduced(u[0], u[0], u[1], p) || !fe_sqr(group, u[1], a->coord_z, c) ||
                   !fe_sqr(group, u[1], u[1], c) || !fe_mul(group, u[1], u[1], group->coeff_a, c) ||
                   !BN_mod_add_reduced(u[1], u[1], u[0], p)) {
            return 0;
        }
        // Z_r = 2 Y Z. A point with Y = 0 therefore doubles to Z_r = 0, which is infinity, without
        // a special case.
        if (a->z_equals_one) {
            if (!BN_mod_double_reduced(r->coord_z, a->coord_y, p)) return 0;
        } else if (!fe_mul(group, u[0], a->coord_y, a->coord_z, c) || !BN_mod_double_reduced(r->coord_z, u[0], p)) {
            return 0;
        }
        // The flags and Z of a are not read after this point, so r may be the same object as a.
        // For the same reason X_r is written only after X and Y have gone into u2 and u3.
        r->z_equals_one = 0;
        if (!fe_sqr(group, u[3], a->coord_y, c) || !fe_mul(group, u[2], a->coord_x, u[3], c) ||
            !BN_mod_lshift_quick(u[2], u[2], 2, p))
            return 0;
        // u2 = 4 X Y^2 and X_r = u1^2 - 2 u2. In the example u2 = 4 and X_r = 25 - 8 = 17; with
        // Z_r = 20 the affine x is 17 / 9 = 7.
        if (!BN_mod_double_reduced(u[0], u[2], p) || !fe_sqr(group, r->coord_x, u[1], c) ||
            !BN_mod_sub_reduced(r->coord_x, r->coord_x, u[0], p))
            return 0;
        // u3 becomes 8 Y^4, and Y_r = u1 (u2 - X_r) - u3. The example gives 5 x 10 - 6 = 21 mod
        // 23, which is y = 12 in affine form.
        if (!fe_sqr(group, u[0], u[3], c) || !BN_mod_lshift_quick(u[3], u[0], 3, p)) return 0;
        return BN_mod_sub_reduced(u[0], u[2], r->coord_x, p) && fe_mul(group, u[0], u[1], u[0], c) &&
                       BN_mod_sub_reduced(r->coord_y, u[0], u[3], p)
                   ? 1
                   : 0;
    });
}

int varl_ec_GFp_simple_invert(const EC_GROUP* group, EC_POINT* point, BN_CTX*) {
    // Y = 0 is its own negative, and p - 0 would store p itself, a value outside the range 0 to p
    // - 1 that the zero tests would no longer recognise.
    if (EC_POINT_is_at_infinity(group, point) || BN_equals_zero(point->coord_y)) return 1;
    return BN_usub(point->coord_y, group->field_modulus, point->coord_y);
}

// Zero has the same internal form in every method, so Z can be tested without decoding it.
int varl_ec_GFp_simple_is_at_infinity(const EC_GROUP*, const EC_POINT* point) {
    return BN_equals_zero(point->coord_z);
}

// Returns 1 on the curve, 0 off it and -1 when the computation failed, which is why with_temps
// gets -1 as its failure value. Callers must not treat the result as a plain boolean.
int varl_ec_GFp_simple_is_on_curve(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, point)) return 1;
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return -1;
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    const int res = with_temps<4>(c, [&](BIGNUM** t) {
        BIGNUM *rh = t[0], *tmp = t[1], *Z4 = t[2], *Z6 = t[3];
        // Y^2 = X^3 + a X Z^4 + b Z^6
        if (!fe_sqr(group, rh, point->coord_x, c)) return -1;
        // The right-hand side is built as (X^2 + a Z^4) X + b Z^6, so X^3 needs no product of its
        // own. For (3, 10) with a = b = 1 and p = 23, (9 + 1) x 3 + 1 = 8, and 10^2 = 8 as well.
        if (!point->z_equals_one) {
            if (!fe_sqr(group, tmp, point->coord_z, c) || !fe_sqr(group, Z4, tmp, c) ||
                !fe_mul(group, Z6, Z4, tmp, c))
                return -1;
            if (group->a_equals_minus_three) {
                if (!BN_mod_double_reduced(tmp, Z4, p) || !BN_mod_add_reduced(tmp, tmp, Z4, p) ||
                    !BN_mod_sub_reduced(rh, rh, tmp, p))
                    return -1;
            } else if (!fe_mul(group, tmp, Z4, group->coeff_a, c) || !BN_mod_add_reduced(rh, rh, tmp, p)) {
                return -1;
            }
            if (!fe_mul(group, rh, rh, point->coord_x, c) || !fe_mul(group, tmp, group->coeff_b, Z6, c) ||
                !BN_mod_add_reduced(rh, rh, tmp, p))
                return -1;
        } else if (!BN_mod_add_reduced(rh, rh, group->coeff_a, p) || !fe_mul(group, rh, rh, point->coord_x, c) ||
                   !BN_mod_add_reduced(rh, rh, group->coeff_b, p)) {
            return -1;
        }
        if (!fe_sqr(group, tmp, point->coord_y, c)) return -1;
        // Both sides are reduced and in the same internal form, so equal numbers mean equal field
        // elements and no decode is needed.
        return BN_compare_magnitude(tmp, rh) == 0 ? 1 : 0;
    }, -1);
    return res;
}

// Returns 0 when the points are equal, 1 when they differ and -1 on failure. Infinity is settled
// first, since with Z = 0 the cross products below would vanish and make any point look equal to
// it.
int varl_ec_GFp_simple_cmp(const EC_GROUP* group, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, a)) return EC_POINT_is_at_infinity(group, b) ? 0 : 1;
    if (EC_POINT_is_at_infinity(group, b)) return 1;
    // With both Z equal to 1 the coordinates have one representation each and can be compared
    // directly.
    if (a->z_equals_one && b->z_equals_one)
        return BN_compare(a->coord_x, b->coord_x) == 0 && BN_compare(a->coord_y, b->coord_y) == 0 ? 0 : 1;
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return -1;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM* tmp1 = BN_CTX_get(c);
    BIGNUM* tmp2 = BN_CTX_get(c);
    BIGNUM* Za23 = BN_CTX_get(c);
    BIGNUM* Zb23 = BN_CTX_get(c);
    if (Zb23 == nullptr) return -1;
    // X_a Z_b^2 against X_b Z_a^2, then Y_a Z_b^3 against Y_b Z_a^3.
    const BIGNUM* lhs = a->coord_x;
    const BIGNUM* rhs = b->coord_x;
    // Cross-multiplying avoids an inversion. Each side is scaled only if the other point's Z is
    // not 1; otherwise lhs or rhs keeps pointing at the stored coordinate.
    if (!b->z_equals_one) {
        if (!fe_sqr(group, Zb23, b->coord_z, c) || !fe_mul(group, tmp1, a->coord_x, Zb23, c)) return -1;
        lhs = tmp1;
    }
    if (!a->z_equals_one) {
        if (!fe_sqr(group, Za23, a->coord_z, c) || !fe_mul(group, tmp2, b->coord_x, Za23, c)) return -1;
        rhs = tmp2;
    }
    if (BN_compare(lhs, rhs) != 0) return 1;
    lhs = a->coord_y;
    rhs = b->coord_y;
    // Zb23 and Za23 still hold the squares from the x comparison, and one more product by Z turns
    // them into cubes. The y step therefore depends on the x step having run under the same
    // conditions.
    if (!b->z_equals_one) {
        if (!fe_mul(group, Zb23, Zb23, b->coord_z, c) || !fe_mul(group, tmp1, a->coord_y, Zb23, c)) return -1;
        lhs = tmp1;
    }
    if (!a->z_equals_one) {
        if (!fe_mul(group, Za23, Za23, a->coord_z, c) || !fe_mul(group, tmp2, b->coord_y, Za23, c)) return -1;
        rhs = tmp2;
    }
    return BN_compare(lhs, rhs) != 0 ? 1 : 0;
}

// Goes out to standard residues and back in: the getter divides by the powers of Z, and the setter
// stores the result with Z = 1. Points already affine and points at infinity are left as they are.
int varl_ec_GFp_simple_make_affine(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx) {
    if (point->z_equals_one || EC_POINT_is_at_infinity(group, point)) return 1;
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    return with_temps<2>(c, [&](BIGNUM** t) {
        if (!EC_POINT_get_affine_coordinates(group, point, t[0], t[1], c) ||
            !EC_POINT_set_affine_coordinates(group, point, t[0], t[1], c))
            return 0;
        if (!point->z_equals_one) {
            EC_RAISE_AS("varl_ec_GFp_simple_make_affine", ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return 1;
    });
}

int varl_ec_GFp_simple_points_make_affine(const EC_GROUP* group, size_t num, EC_POINT* points[], BN_CTX* ctx) {
    // An empty list must stop here, because the code below reads points[0] and prod_Z[num - 1].
    if (num == 0) return 1;
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    // The array starts zeroed, so after a failed allocation the cleanup loop can stop at the first
    // null entry.
    auto** prod_Z = static_cast<BIGNUM**>(VARL_zalloc(num * sizeof(BIGNUM*)));
    if (prod_Z == nullptr) return 0;
    int ok = 0;
    {
        Frame frame(c);
        BIGNUM* tmp = BN_CTX_get(c);
        BIGNUM* tmp_Z = BN_CTX_get(c);
        size_t made = 0;
        while (made < num && (prod_Z[made] = BN_new()) != nullptr) ++made;
        auto run = [&]() -> int {
            if (tmp_Z == nullptr || made < num) return 0;
            // Prefix products of the non-zero Z, one inversion, then back.
            if (!BN_equals_zero(points[0]->coord_z) ? BN_assign(prod_Z[0], points[0]->coord_z) == nullptr
                                                    : !fe_set_one(group, prod_Z[0], c))
                return 0;
            for (size_t i = 1; i < num; ++i) {
                if (BN_equals_zero(points[i]->coord_z)) {
                    if (BN_assign(prod_Z[i], prod_Z[i - 1]) == nullptr) return 0;
                } else if (!fe_mul(group, prod_Z[i], prod_Z[i - 1], points[i]->coord_z, c)) {
                    return 0;
                }
            }
            // One inversion serves the whole list, however long it is. In the example 1/6 = 4 mod
            // 23.
            if (!fe_inv(group, tmp, prod_Z[num - 1], c)) {
                EC_RAISE_AS("varl_ec_GFp_simple_points_make_affine", ERR_R_BN_LIB);
                return 0;
            }
            // The inverse of a Montgomery residue R H is 1/(R H): two
            // encodings make it R/H.
            if (has_encode(group) && (!fe_encode(group, tmp, tmp, c) || !fe_encode(group, tmp, tmp, c))) return 0;
            // On entry to each round tmp is the inverse of prod_Z[i]. Times prod_Z[i - 1] it is
            // 1/Z_i, and times Z_i it is the inverse for the next round. For i = 2 that gives 2 x
            // 4 = 8 = 1/3 and 4 x 3 = 12 = 1/2.
            for (size_t i = num - 1; i > 0; --i) {
                if (BN_equals_zero(points[i]->coord_z)) continue;
                // The order matters: tmp must take in the old Z_i before the inverse overwrites
                // it.
                if (!fe_mul(group, tmp_Z, prod_Z[i - 1], tmp, c) || !fe_mul(group, tmp, tmp, points[i]->coord_z, c) ||
                    BN_assign(points[i]->coord_z, tmp_Z) == nullptr)
                    return 0;
            }
            // After the loop tmp is the inverse of prod_Z[0], that is of Z_0 itself unless the
            // first point is at infinity.
            if (!BN_equals_zero(points[0]->coord_z) && BN_assign(points[0]->coord_z, tmp) == nullptr) return 0;
            // Z now holds its own inverse, so X is multiplied by its square and Y by its cube
            // before Z becomes one. Points at infinity still have Z = 0 and stay untouched.
            for (size_t i = 0; i < num; ++i) {
                EC_POINT* q = points[i];
                if (BN_equals_zero(q->coord_z)) continue;
                if (!fe_sqr(group, tmp, q->coord_z, c) || !fe_mul(group, q->coord_x, q->coord_x, tmp, c) ||
                    !fe_mul(group, tmp, tmp, q->coord_z, c) || !fe_mul(group, q->coord_y, q->coord_y, tmp, c) ||
                    !fe_set_one(group, q->coord_z, c))
                    return 0;
                q->z_equals_one = 1;
            }
            return 1;
        };
        ok = run();
    }
    // The partial products are derived from the points' Z values, so they are wiped before being
    // freed, on success and on failure alike.
    for (size_t i = 0; i < num && prod_Z[i] != nullptr; ++i) BN_wipe_and_destroy(prod_Z[i]);
    VARL_free(prod_Z);
    return ok;
}

// Meant for standard residues: on Montgomery residues xR and yR it would give xyR^2, one factor R
// too many. kMont and kNist put their own functions in this slot.
int varl_ec_GFp_simple_field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return BN_mod_product(r, a, b, group->field_modulus, ctx);
}

int varl_ec_GFp_simple_field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return BN_mod_square(r, a, group->field_modulus, ctx);
}

int varl_ec_GFp_simple_field_inv(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    Pool pool(ctx, group->library_context, Pool::kSecure);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    const BIGNUM* p = group->field_modulus;
    return with_temps<1>(c, [&](BIGNUM** t) {
        // Invert a random multiple a e, never a itself.
        BIGNUM* e = t[0];
        // e must not be zero, or the product would have no inverse whatever a is.
        if (!rand_nonzero_below(e, p, c)) return 0;
        if (!fe_mul(group, r, a, e, c)) return 0;
        if (BN_mod_inverse(r, r, p, c) == nullptr) {
            EC_RAISE_AS("varl_ec_GFp_simple_field_inv", EC_R_CANNOT_INVERT);
            return 0;
        }
        // Multiplying 1/(a e) by e removes the random factor again. With p = 23, a = 3 and e = 5
        // the product is 15, its inverse is 20, and 20 x 5 = 100 = 8 = 1/3.
        return fe_mul(group, r, r, e, c);
    });
}

// Changes the representation and not the point, since X/Z^2 and Y/Z^3 keep their values. ctx is
// used directly for the frame, so the caller has to supply one.
int varl_ec_GFp_simple_blind_coordinates(const EC_GROUP* group, EC_POINT* p, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* lambda = BN_CTX_get(ctx);
    BIGNUM* temp = BN_CTX_get(ctx);
    if (temp == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // A failed draw leaves the point as it is and no error behind.
    do {
        ERR_place_mark();
        const int drawn = BN_secret_rand_below_ex(lambda, group->field_modulus, 0, ctx);
        ERR_unwind_to_mark();
        if (!drawn) return 1;
    } while (BN_equals_zero(lambda));
    // lambda is drawn as a plain number and has to be in internal form before it meets the
    // coordinates.
    if (!fe_to_internal(group, lambda, ctx)) return 0;
    // (X, Y, Z) -> (lambda^2 X, lambda^3 Y, lambda Z)
    if (!fe_mul(group, p->coord_z, p->coord_z, lambda, ctx) || !fe_sqr(group, temp, lambda, ctx) ||
        !fe_mul(group, p->coord_x, p->coord_x, temp, ctx) || !fe_mul(group, temp, temp, lambda, ctx) ||
        !fe_mul(group, p->coord_y, p->coord_y, temp, ctx))
        return 0;
    // Z is now a multiple of lambda; a flag left set would make the point formulas skip it.
    p->z_equals_one = 0;
    return 1;
}

// Sets up the ladder with r = 2p and s = p. In the ladder a register stands for x = X/Z, not
// X/Z^2, and its Y is free for use as scratch.
int varl_ec_GFp_simple_ladder_pre(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx) {
    // The formulas read X of p as its affine x, so p must have Z = 1.
    if (!p->z_equals_one) return 0;
    const BIGNUM* m = group->field_modulus;
    const BIGNUM* a = group->coeff_a;
    const BIGNUM* b = group->coeff_b;
    // r = 2p as (X_r : Z_r), x only.
    if (!fe_sqr(group, s->coord_x, p->coord_x, ctx) || !BN_mod_sub_reduced(r->coord_x, s->coord_x, a, m) ||
        !fe_sqr(group, r->coord_x, r->coord_x, ctx) || !fe_mul(group, s->coord_y, p->coord_x, b, ctx) ||
        !BN_mod_lshift_quick(s->coord_y, s->coord_y, 3, m) || !BN_mod_sub_reduced(r->coord_x, r->coord_x, s->coord_y, m))
        return 0;
    // Z_r = 4 (x (x^2 + a) + b). The example gives 4 x 31 = 9 mod 23, and 17 / 9 = 7 is the x of
    // the doubled point.
    if (!BN_mod_add_reduced(s->coord_z, s->coord_x, a, m) || !fe_mul(group, r->coord_z, p->coord_x, s->coord_z, ctx) ||
        !BN_mod_add_reduced(r->coord_z, b, r->coord_z, m) || !BN_mod_lshift_quick(r->coord_z, r->coord_z, 2, m))
        return 0;
    // Both registers blinded by independent random factors.
    if (!rand_nonzero_below(r->coord_y, m, ctx) || !rand_nonzero_below(s->coord_z, m, ctx)) return 0;
    if (!fe_to_internal(group, r->coord_y, ctx) || !fe_to_internal(group, s->coord_z, ctx)) return 0;
    // r->coord_y holds the factor for r and scales both its coordinates. For s the factor is
    // already Z_s, since p has Z = 1, so only X is multiplied.
    if (!fe_mul(group, r->coord_z, r->coord_z, r->coord_y, ctx) ||
        !fe_mul(group, r->coord_x, r->coord_x, r->coord_y, ctx) ||
        !fe_mul(group, s->coord_x, p->coord_x, s->coord_z, ctx))
        return 0;
    r->z_equals_one = 0;
    s->z_equals_one = 0;
    return 1;
}

// Replaces s by r + s and r by 2r. The addition needs r - s to be p or its negative, and the step
// keeps that true, since 2r - (r + s) = r - s. All of s is computed before r is written, because
// both halves read the old r.
int varl_ec_GFp_simple_ladder_step(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx) {
    const BIGNUM* m = group->field_modulus;
    const BIGNUM* a = group->coeff_a;
    return with_temps<7>(ctx, [&](BIGNUM** t) {
        // Differential addition into s, then doubling of r.
        if (!fe_mul(group, t[6], r->coord_x, s->coord_x, ctx) || !fe_mul(group, t[0], r->coord_z, s->coord_z, ctx) ||
            !fe_mul(group, t[4], r->coord_x, s->coord_z, ctx) || !fe_mul(group, t[3], r->coord_z, s->coord_x, ctx) ||
            !fe_mul(group, t[5], a, t[0], ctx) || !BN_mod_add_reduced(t[5], t[6], t[5], m) ||
            !BN_mod_add_reduced(t[6], t[3], t[4], m) || !fe_mul(group, t[5], t[6], t[5], ctx) ||
            !fe_sqr(group, t[0], t[0], ctx) || !BN_mod_lshift_quick(t[2], group->coeff_b, 2, m) ||
            !fe_mul(group, t[0], t[2], t[0], ctx) || !BN_mod_double_reduced(t[5], t[5], m) ||
            !BN_mod_sub_reduced(t[3], t[4], t[3], m))
            return 0;
        // Z_s = t3^2 and X_s = t0 + t5 - x_p Z_s. With r = (17 : 9), s = (3 : 1), x_p = 3, a = b =
        // 1 and p = 23 this gives (14 : 8), so x = 14 / 8 = 19.
        if (!fe_sqr(group, s->coord_z, t[3], ctx) || !fe_mul(group, t[4], s->coord_z, p->coord_x, ctx) ||
            !BN_mod_add_reduced(t[0], t[0], t[5], m) || !BN_mod_sub_reduced(s->coord_x, t[0], t[4], m))
            return 0;
        // Doubles r with X = (X^2 - a Z^2)^2 - 8 b X Z^3. t1 = 2 X Z comes from (X + Z)^2 - X^2 -
        // Z^2, which trades a product for a square.
        if (!fe_sqr(group, t[4], r->coord_x, ctx) || !fe_sqr(group, t[5], r->coord_z, ctx) ||
            !fe_mul(group, t[6], t[5], a, ctx) || !BN_mod_add_reduced(t[1], r->coord_x, r->coord_z, m) ||
            !fe_sqr(group, t[1], t[1], ctx) || !BN_mod_sub_reduced(t[1], t[1], t[4], m) ||
            !BN_mod_sub_reduced(t[1], t[1], t[5], m) || !BN_mod_sub_reduced(t[3], t[4], t[6], m) ||
            !fe_sqr(group, t[3], t[3], ctx) || !fe_mul(group, t[0], t[5], t[1], ctx) ||
            !fe_mul(group, t[0], t[2], t[0], ctx) || !BN_mod_sub_reduced(r->coord_x, t[3], t[0], m))
            return 0;
        // Z = 4 X Z (X^2 + a Z^2) + 4 b Z^4, where t4, t5 and t6 still hold X^2, Z^2 and a Z^2 of
        // the old r.
        return BN_mod_add_reduced(t[3], t[4], t[6], m) && fe_sqr(group, t[4], t[5], ctx) &&
               fe_mul(group, t[4], t[4], t[2], ctx) && fe_mul(group, t[1], t[1], t[3], ctx) &&
                       BN_mod_double_reduced(t[1], t[1], m) && BN_mod_add_reduced(r->coord_z, t[4], t[1], m)
                   ? 1
                   : 0;
    });
}

// Turns the x-only result back into a full affine point in r. p must still be the affine point the
// ladder started from.
int varl_ec_GFp_simple_ladder_post(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx) {
    if (BN_equals_zero(r->coord_z)) return EC_POINT_set_to_infinity(group, r);
    // s stands for r + p; if that is infinity, r is the negative of p. With r infinite handled
    // above, neither Z in the denominator below is zero.
    if (BN_equals_zero(s->coord_z)) return EC_POINT_copy(r, p) && EC_POINT_invert(group, r, ctx);
    const BIGNUM* m = group->field_modulus;
    return with_temps<7>(ctx, [&](BIGNUM** t) {
        // y recovered from x(r), x(s) = x(r + p) and p; one inversion of
        // 2 Y_p Z_s Z_r^2 gives both affine coordinates.
        if (!BN_mod_double_reduced(t[4], p->coord_y, m) || !fe_mul(group, t[6], r->coord_x, t[4], ctx) ||
            !fe_mul(group, t[6], s->coord_z, t[6], ctx) || !fe_mul(group, t[5], r->coord_z, t[6], ctx) ||
            !BN_mod_double_reduced(t[1], group->coeff_b, m) || !fe_mul(group, t[1], s->coord_z, t[1], ctx) ||
            !fe_sqr(group, t[3], r->coord_z, ctx) || !fe_mul(group, t[2], t[3], t[1], ctx) ||
            !fe_mul(group, t[6], r->coord_z, group->coeff_a, ctx) || !fe_mul(group, t[1], p->coord_x, r->coord_x, ctx) ||
            !BN_mod_add_reduced(t[1], t[1], t[6], m) || !fe_mul(group, t[1], s->coord_z, t[1], ctx) ||
            !fe_mul(group, t[0], p->coord_x, r->coord_z, ctx) || !BN_mod_add_reduced(t[6], r->coord_x, t[0], m) ||
            !fe_mul(group, t[6], t[6], t[1], ctx) || !BN_mod_add_reduced(t[6], t[6], t[2], m) ||
            !BN_mod_sub_reduced(t[0], t[0], r->coord_x, m) || !fe_sqr(group, t[0], t[0], ctx) ||
            !fe_mul(group, t[0], t[0], s->coord_x, ctx) || !BN_mod_sub_reduced(t[0], t[6], t[0], m) ||
            !fe_mul(group, t[1], s->coord_z, t[4], ctx) || !fe_mul(group, t[1], t[3], t[1], ctx))
            return 0;
        // fe_inv works on the plain number, so the denominator is decoded before it and the
        // inverse encoded again after it. Without a decode step t1 goes in unchanged.
        if (has_decode(group) && !fe_decode(group, t[1], t[1], ctx)) return 0;
        if (!fe_inv(group, t[1], t[1], ctx)) return 0;
        if (!fe_to_internal(group, t[1], ctx)) return 0;
        // One inverse serves both coordinates. In the example 1/11 = 21, so x = 8 x 21 = 7 and y =
        // 17 x 21 = 12 mod 23. Z becomes the internal one, which is what allows z_equals_one to be
        // set.
        if (!fe_mul(group, r->coord_x, t[5], t[1], ctx) || !fe_mul(group, r->coord_y, t[0], t[1], ctx) ||
            !fe_set_one(group, r->coord_z, ctx))
            return 0;
        r->z_equals_one = 1;
        return 1;
    });
}

}  // extern "C"
