// The characteristic-two method: curves y^2 + xy = x^3 + ax^2 + b over
// GF(2^m), points in affine coordinates (Z = 1, or Z = 0 for infinity).
// Field elements are polynomials over GF(2) in big numbers, reduced by the
// field polynomial's exponent list. Single products take the fixed-width
// ladder of ec2_ladder.cc; the big-number ladder slots below serve the
// polynomials that form cannot take.
#include "internal/ec2_impl.h"
#include "internal/mem.h"

using namespace tamzel::ec;

namespace {

// Implements curve arithmetic over binary fields as a method table: group setup, affine addition
// and doubling, and a Montgomery ladder for scalar products. Setup has to come first, because the
// reductions read the exponent list that set_curve stores in the group. Single products try the
// fixed-width ladder and fall back to the big-number one, whose start, round and finish functions
// share the points r and s. During that ladder the points carry projective X and Z, and the finish
// step brings the result back to affine form.
const int* exponents(const EC_GROUP* group) { return reinterpret_cast<const int*>(group->poly_exponents); }

// Counts 32-bit words of the modulus, not of the degree: 164 bits give (164 + 31) / 32 = 6.
int field_words(const EC_GROUP* group) { return (BN_bit_length(group->field_modulus) + 31) / 32; }

// a grown to the field's word count, the unused words zeroed.
int grow(BIGNUM* a, int words) {
    if (bn_ensure_words(a, words) == nullptr) return 0;
    BN_ULONG* l = bn_limb_array(a);
    // The used count stays as it is, so the value does not change; the cleared words let code read
    // a fixed number of limbs whatever the value's size.
    for (int i = a->used; i < words; ++i) l[i] = 0;
    return 1;
}

int field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return BN_GF2m_multiply_by_exponents(r, a, b, exponents(group), ctx);
}
int field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return BN_GF2m_square_by_exponents(r, a, exponents(group), ctx);
}
int field_div(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return BN_GF2m_quotient(r, a, b, group->field_modulus, ctx);
}

void group_finish(EC_GROUP* group) {
    BN_destroy(group->field_modulus);
    BN_destroy(group->coeff_a);
    BN_destroy(group->coeff_b);
    // Nulled so that a later finish or wipe does not free the same numbers again.
    group->field_modulus = group->coeff_a = group->coeff_b = nullptr;
}

int group_init(EC_GROUP* group) {
    group->field_modulus = BN_new();
    group->coeff_a = BN_new();
    group->coeff_b = BN_new();
    if (group->field_modulus == nullptr || group->coeff_a == nullptr || group->coeff_b == nullptr) {
        // Takes back whichever numbers were created and nulls all three, so no half-built group is
        // left.
        group_finish(group);
        return 0;
    }
    return 1;
}

void clear_exponents(EC_GROUP* group) {
    for (int i = 0; i < 5; ++i) group->poly_exponents[i] = 0;
    group->poly_exponents[5] = -1;
}

void group_wipe(EC_GROUP* group) {
    BN_wipe_and_destroy(group->field_modulus);
    BN_wipe_and_destroy(group->coeff_a);
    BN_wipe_and_destroy(group->coeff_b);
    group->field_modulus = group->coeff_a = group->coeff_b = nullptr;
    clear_exponents(group);
}

int group_copy(EC_GROUP* dest, const EC_GROUP* src) {
    if (BN_assign(dest->field_modulus, src->field_modulus) == nullptr ||
        BN_assign(dest->coeff_a, src->coeff_a) == nullptr || BN_assign(dest->coeff_b, src->coeff_b) == nullptr)
        return 0;
    for (int i = 0; i < 6; ++i) dest->poly_exponents[i] = src->poly_exponents[i];
    // The width comes from the modulus just copied, so this must follow the assignments. The
    // padding is done anew because the zeroed spare words are not part of a number's value.
    const int words = field_words(dest);
    return grow(dest->coeff_a, words) && grow(dest->coeff_b, words);
}

int group_get_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX*) {
    if (p != nullptr && BN_assign(p, group->field_modulus) == nullptr) return 0;
    if (a != nullptr && BN_assign(a, group->coeff_a) == nullptr) return 0;
    if (b != nullptr && BN_assign(b, group->coeff_b) == nullptr) return 0;
    return 1;
}

int group_degree(const EC_GROUP* group) { return BN_bit_length(group->field_modulus) - 1; }

int point_init(EC_POINT* point) { return varl_ec_GFp_simple_point_init(point); }

int is_infinity(const EC_GROUP*, const EC_POINT* point) { return BN_equals_zero(point->coord_z); }

// The affine coordinates of a finite point into x, y.
int affine_of(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y, BN_CTX* ctx) {
    if (point->z_equals_one) return BN_assign(x, point->coord_x) != nullptr && BN_assign(y, point->coord_y) != nullptr;
    return EC_POINT_get_affine_coordinates(group, point, x, y, ctx);
}

// All coordinates are built in temporaries and stored at the end, so r may be the same point as a
// or b; the last step of ec_GF2m_simple_points_mul needs this.
int add(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, a)) return EC_POINT_copy(r, b);
    if (EC_POINT_is_at_infinity(group, b)) return EC_POINT_copy(r, a);
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM *x0 = BN_CTX_get(c), *y0 = BN_CTX_get(c), *x1 = BN_CTX_get(c), *y1 = BN_CTX_get(c);
    BIGNUM *x2 = BN_CTX_get(c), *y2 = BN_CTX_get(c), *s = BN_CTX_get(c), *t = BN_CTX_get(c);
    if (t == nullptr || !affine_of(group, a, x0, y0, c) || !affine_of(group, b, x1, y1, c)) return 0;
    if (BN_compare(x0, x1) != 0) {
        // Different x: s = (y0 + y1) / (x0 + x1) and x2 = s^2 + s + x0 + x1 + a. Subtraction
        // equals addition in this field, so no signs appear.
        if (!BN_GF2m_sum(t, x0, x1) || !BN_GF2m_sum(s, y0, y1) || !field_div(group, s, s, t, c) ||
            !field_sqr(group, x2, s, c) || !BN_GF2m_sum(x2, x2, s) || !BN_GF2m_sum(x2, x2, t) ||
            !BN_GF2m_sum(x2, x2, group->coeff_a))
            return 0;
    } else {
        // With x equal, b is either a or its negative (x, x + y). Different y therefore means the
        // sum is infinity. A point with x = 0 is its own negative, so its double is infinity too,
        // and the test keeps a zero divisor out of the division below.
        if (BN_compare(y0, y1) != 0 || BN_equals_zero(x1)) return EC_POINT_set_to_infinity(group, r);
        // doubling: s = y1 / x1 + x1
        if (!field_div(group, s, y1, x1, c) || !BN_GF2m_sum(s, s, x1) || !field_sqr(group, x2, s, c) ||
            !BN_GF2m_sum(x2, x2, s) || !BN_GF2m_sum(x2, x2, group->coeff_a))
            return 0;
    }
    // y2 = s (x1 + x2) + x2 + y1
    if (!BN_GF2m_sum(y2, x1, x2) || !field_mul(group, y2, y2, s, c) || !BN_GF2m_sum(y2, y2, x2) ||
        !BN_GF2m_sum(y2, y2, y1))
        return 0;
    return EC_POINT_set_affine_coordinates(group, r, x2, y2, c);
}

int dbl(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, BN_CTX* ctx) { return add(group, r, a, a, ctx); }

int to_affine(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx) {
    if (point->z_equals_one || EC_POINT_is_at_infinity(group, point)) return 1;
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    BIGNUM* y = BN_CTX_get(pool.get());
    // Fetched into temporaries first, so a failed conversion leaves the point as it was.
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, pool.get())) return 0;
    if (BN_assign(point->coord_x, x) == nullptr || BN_assign(point->coord_y, y) == nullptr ||
        !BN_assign_word(point->coord_z, 1))
        return 0;
    point->z_equals_one = 1;
    return 1;
}

// Points are converted one at a time, with no shared inversion; the first failure stops the loop
// and leaves the earlier points converted.
int batch_to_affine(const EC_GROUP* group, size_t num, EC_POINT* points[], BN_CTX* ctx) {
    for (size_t i = 0; i < num; ++i)
        if (!tamzel::call(group->method->to_affine, group, points[i], ctx)) return 0;
    return 1;
}

int negate(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, point) || BN_equals_zero(point->coord_y)) return 1;
    if (group->method->to_affine == nullptr || !tamzel::call(group->method->to_affine, group, point, ctx)) return 0;
    // The negative of (x, y) is (x, x + y). That holds for affine coordinates, hence the
    // conversion first.
    return BN_GF2m_sum(point->coord_y, point->coord_x, point->coord_y);
}

int on_curve(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, point)) return 1;
    // The equation below is the affine one. -1 says that no answer could be given, unlike 0 for a
    // point off the curve.
    if (!point->z_equals_one) return -1;
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return -1;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM* lh = BN_CTX_get(c);
    BIGNUM* y2 = BN_CTX_get(c);
    if (y2 == nullptr) return -1;
    const BIGNUM *x = point->coord_x, *y = point->coord_y;
    // ((x + a) x + y) x + b + y^2
    if (!BN_GF2m_sum(lh, x, group->coeff_a) || !field_mul(group, lh, lh, x, c) || !BN_GF2m_sum(lh, lh, y) ||
        !field_mul(group, lh, lh, x, c) || !BN_GF2m_sum(lh, lh, group->coeff_b) || !field_sqr(group, y2, y, c) ||
        !BN_GF2m_sum(lh, lh, y2))
        return -1;
    // Both sides were summed, so zero means they are equal. With x = y = b = 1 and a = 0: ((1 + 0)
    // 1 + 1) 1 + 1 + 1 = 0, a point on the curve.
    return BN_equals_zero(lh) ? 1 : 0;
}

// Returns 0 for equal, 1 for different and -1 on failure. Comparing numbers is enough because
// affine coordinates are stored reduced, which gives each point one representation.
int compare(const EC_GROUP* group, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(group, a)) return EC_POINT_is_at_infinity(group, b) ? 0 : 1;
    if (EC_POINT_is_at_infinity(group, b)) return 1;
    if (a->z_equals_one && b->z_equals_one)
        return BN_compare(a->coord_x, b->coord_x) != 0 || BN_compare(a->coord_y, b->coord_y) != 0 ? 1 : 0;
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return -1;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM *ax = BN_CTX_get(c), *ay = BN_CTX_get(c), *bx = BN_CTX_get(c), *by = BN_CTX_get(c);
    if (by == nullptr || !EC_POINT_get_affine_coordinates(group, a, ax, ay, c) ||
        !EC_POINT_get_affine_coordinates(group, b, bx, by, c))
        return -1;
    return BN_compare(ax, bx) != 0 || BN_compare(ay, by) != 0 ? 1 : 0;
}

constexpr EC_ARITH_METHOD binary_method() {
    EC_ARITH_METHOD m{};
    m.method_flags = EC_ARITH_DEFAULT_OCTETS;
    m.field_kind = EC_FIELD_CHARACTERISTIC_TWO;
    m.init_group = group_init;
    m.finish_group = group_finish;
    m.wipe_group = group_wipe;
    m.copy_group = group_copy;
    m.set_curve_params = varl_ec_GF2m_simple_group_set_curve;
    m.get_curve_params = group_get_curve;
    m.field_degree = group_degree;
    m.order_bit_count = varl_ec_group_order_bit_count;
    m.discriminant_ok = varl_ec_GF2m_simple_group_check_discriminant;
    m.init_point = point_init;
    m.finish_point = varl_ec_GFp_simple_point_finish;
    m.wipe_point = varl_ec_GFp_simple_point_clear_finish;
    m.copy_point = varl_ec_GFp_simple_point_copy;
    m.make_infinity = varl_ec_GFp_simple_point_set_to_infinity;
    m.set_affine_xy = varl_ec_GF2m_simple_point_set_affine_coordinates;
    m.get_affine_xy = varl_ec_GF2m_simple_point_get_affine_coordinates;
    m.add_points = add;
    m.double_point = dbl;
    m.negate_point = negate;
    m.is_infinity = is_infinity;
    m.on_curve = on_curve;
    m.compare_points = compare;
    m.to_affine = to_affine;
    m.batch_to_affine = batch_to_affine;
    m.scalar_mul = ec_GF2m_simple_points_mul;
    m.fe_mul = field_mul;
    m.fe_sqr = field_sqr;
    m.fe_div = field_div;
    m.fe_inv = ec_GF2m_simple_field_inv;
    set_key_slots(m);
    m.ladder_start = ec_GF2m_simple_ladder_pre;
    m.ladder_round = ec_GF2m_simple_ladder_step;
    m.ladder_finish = ec_GF2m_simple_ladder_post;
    return m;
}

constexpr EC_ARITH_METHOD kBinary = binary_method();

// k P by the fixed-width ladder, or by the big-number ladder when the
// field polynomial does not fit that form.
int single_product(const EC_GROUP* group, EC_POINT* r, const BIGNUM* k, const EC_POINT* point, BN_CTX* ctx) {
    const int done = binary_mul(group, r, k, point, ctx);
    // Zero means the fixed-width form does not apply, and only then does the other ladder run; a
    // negative result is a real failure and is not retried.
    if (done != 0) return done > 0;
    return varl_ec_scalar_mul_ladder(group, r, k, point, ctx);
}

}  // namespace

extern "C" {

const EC_ARITH_METHOD* EC_ARITH_binary_simple(void) { return &kBinary; }

int varl_ec_GF2m_simple_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                        BN_CTX*) {
    if (BN_assign(group->field_modulus, p) == nullptr) return 0;
    BN_set_sign(group->field_modulus, 0);
    int list[6];
    // x^163 + x^7 + x^6 + x^3 + 1 gives 163, 7, 6, 3, 0, -1, so n is 6; x^233 + x^74 + 1 gives
    // 233, 74, 0, -1, so n is 4.
    const int n = BN_GF2m_poly_to_exponents(group->field_modulus, list, 6);
    // three or five terms, with the list's terminator
    if (n != 4 && n != 6) {
        EC_RAISE(EC_R_UNSUPPORTED_FIELD);
        return 0;
    }
    // A trinomial leaves two entries after its -1; they are set to 0 so that no exponents of an
    // earlier curve remain.
    for (int i = 0; i < 6; ++i) group->poly_exponents[i] = i < n ? list[i] : 0;
    const int words = field_words(group);
    if (!BN_GF2m_reduce_by_exponents(group->coeff_a, a, list) || !grow(group->coeff_a, words) ||
        !BN_GF2m_reduce_by_exponents(group->coeff_b, b, list) || !grow(group->coeff_b, words))
        return 0;
    return 1;
}

// For this curve form the discriminant is b itself, so a nonzero b means a non-singular curve. The
// result 0 covers both a zero b and a failed computation.
int varl_ec_GF2m_simple_group_check_discriminant(const EC_GROUP* group, BN_CTX* ctx) {
    Pool pool(ctx, nullptr);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    Frame frame(pool.get());
    BIGNUM* b = BN_CTX_get(pool.get());
    if (b == nullptr || !BN_GF2m_reduce_by_exponents(b, group->coeff_b, exponents(group))) return 0;
    return BN_equals_zero(b) ? 0 : 1;
}

int varl_ec_GF2m_simple_point_set_affine_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                                     const BIGNUM* y, BN_CTX*) {
    if (x == nullptr || y == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Reduced here so that equal points have equal coordinates and every
    // coordinate fits the field's octet length.
    if (!BN_GF2m_reduce_by_exponents(point->coord_x, x, exponents(group)) ||
        !BN_GF2m_reduce_by_exponents(point->coord_y, y, exponents(group)) || !BN_assign_word(point->coord_z, 1))
        return 0;
    point->z_equals_one = 1;
    return 1;
}

int varl_ec_GF2m_simple_point_get_affine_coordinates(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x,
                                                     BIGNUM* y, BN_CTX*) {
    if (EC_POINT_is_at_infinity(group, point)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        return 0;
    }
    // This getter does no division, so a point with another Z is refused rather than converted.
    // The stored Z is tested, not the flag.
    if (!BN_equals_one(point->coord_z)) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (x != nullptr) {
        if (BN_assign(x, point->coord_x) == nullptr) return 0;
        BN_set_sign(x, 0);
    }
    if (y != nullptr) {
        if (BN_assign(y, point->coord_y) == nullptr) return 0;
        BN_set_sign(y, 0);
    }
    return 1;
}

int ec_GF2m_simple_field_inv(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    if (!BN_GF2m_invert(r, a, group->field_modulus, ctx)) {
        EC_RAISE(EC_R_CANNOT_INVERT);
        return 0;
    }
    return 1;
}

int ec_GF2m_simple_points_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num,
                              const EC_POINT* points[], const BIGNUM* scalars[], BN_CTX* ctx) {
    // Several points, the empty product, and groups whose order or cofactor is not set go to the
    // wNAF routine; the ladder path below handles at most the generator and one further point.
    if (num > 1 || BN_equals_zero(group->group_order) || BN_equals_zero(group->group_cofactor) ||
        (scalar == nullptr && num == 0))
        return varl_ec_wNAF_mul(group, r, scalar, num, points, scalars, ctx);
    if (num == 0) return single_product(group, r, scalar, nullptr, ctx);
    if (scalar == nullptr) return single_product(group, r, scalars[0], points[0], ctx);
    EC_POINT* t = EC_POINT_new(group);
    if (t == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The generator's product goes into t first: r may be points[0], and writing r earlier would
    // destroy that input before its own product is taken.
    const int ok = single_product(group, t, scalar, nullptr, ctx) &&
                   single_product(group, r, scalars[0], points[0], ctx) && EC_POINT_add(group, r, t, r, ctx);
    EC_POINT_release(t);
    return ok;
}

// Starts the ladder with s = P and r = 2P in X : Z form, so the two differ by P, a relation each
// round keeps. Both get their own random factor, which changes the stored numbers from run to run
// but not the quotient X / Z. Y is no coordinate during the ladder: r's Y holds a random factor
// here and is scratch space in the rounds.
int ec_GF2m_simple_ladder_pre(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx) {
    if (!p->z_equals_one) return 0;
    const int bits = BN_bit_length(group->field_modulus) - 1;
    const BIGNUM* x = p->coord_x;
    do {
        // At most degree-many bits, so the value is already a reduced field element. Zero is drawn
        // again because it would turn s into infinity.
        if (!BN_secret_rand_ex(s->coord_z, bits, -1, 0, 0, ctx)) {
            EC_RAISE(ERR_R_BN_LIB);
            return 0;
        }
    } while (BN_equals_zero(s->coord_z));
    if (!field_mul(group, s->coord_x, x, s->coord_z, ctx)) return 0;
    do {
        if (!BN_secret_rand_ex(r->coord_y, bits, -1, 0, 0, ctx)) {
            EC_RAISE(ERR_R_BN_LIB);
            return 0;
        }
    } while (BN_equals_zero(r->coord_y));
    // The doubling formula x(2P) = (x^4 + b) / x^2; numerator and denominator are both multiplied
    // by the factor in r's Y, which cancels in the quotient.
    if (!field_sqr(group, r->coord_z, x, ctx) || !field_sqr(group, r->coord_x, r->coord_z, ctx) ||
        !BN_GF2m_sum(r->coord_x, r->coord_x, group->coeff_b) ||
        !field_mul(group, r->coord_z, r->coord_z, r->coord_y, ctx) ||
        !field_mul(group, r->coord_x, r->coord_x, r->coord_y, ctx))
        return 0;
    r->z_equals_one = 0;
    s->z_equals_one = 0;
    return 1;
}

// One round on x-coordinates alone: s becomes r + s, and r becomes 2r. With A = X1 Z2 and B = Z1
// X2 the sum has Z = (A + B)^2 and X = A B + x Z, where x belongs to the fixed difference P. The
// double has X = X1^4 + b Z1^4 and Z = X1^2 Z1^2.
int ec_GF2m_simple_ladder_step(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx) {
    BIGNUM *X1 = r->coord_x, *Z1 = r->coord_z, *X2 = s->coord_x, *Z2 = s->coord_z;
    BIGNUM *ry = r->coord_y, *sy = s->coord_y;
    // Inputs are overwritten in place, so the order matters: Z1 X2 is kept in ry before X2
    // changes, and Z1^2 in sy before Z1 becomes X1^2.
    return field_mul(group, ry, Z1, X2, ctx) && field_mul(group, X2, X1, Z2, ctx) && field_sqr(group, sy, Z1, ctx) &&
           field_sqr(group, Z1, X1, ctx) && BN_GF2m_sum(Z2, ry, X2) && field_sqr(group, Z2, Z2, ctx) &&
           field_mul(group, X2, ry, X2, ctx) && field_mul(group, ry, Z2, p->coord_x, ctx) &&
           BN_GF2m_sum(X2, X2, ry) && field_sqr(group, ry, Z1, ctx) && field_mul(group, Z1, Z1, sy, ctx) &&
           field_sqr(group, sy, sy, ctx) && field_mul(group, sy, sy, group->coeff_b, ctx) &&
           BN_GF2m_sum(X1, ry, sy);
}

int ec_GF2m_simple_ladder_post(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx) {
    if (BN_equals_zero(r->coord_z)) return EC_POINT_set_to_infinity(group, r);
    // s is r + P, so s at infinity means r = -P. The general formula below would need the inverse
    // of zero here.
    if (BN_equals_zero(s->coord_z)) {
        if (!EC_POINT_copy(r, p) || !EC_POINT_invert(group, r, ctx)) {
            EC_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        return 1;
    }
    Frame frame(ctx);
    BIGNUM *t0 = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx);
    if (t2 == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const BIGNUM *x = p->coord_x, *y = p->coord_y;
    BIGNUM *X1 = r->coord_x, *Z1 = r->coord_z, *X2 = s->coord_x, *Z2 = s->coord_z;
    // Computes x1 = X1 / Z1 and y1 = y + (x + x1) ((X1 + x Z1) (X2 + x Z2) + (x^2 + y) Z1 Z2) / (x
    // Z1 Z2). One inversion, of x Z1 Z2, serves both, since X1 x Z2 times that inverse is x1. r's
    // Z receives the product X1 x Z2 only after its last use as Z1.
    const int ok = field_mul(group, t0, Z1, Z2, ctx) && field_mul(group, t1, x, Z1, ctx) &&
                   BN_GF2m_sum(t1, X1, t1) && field_mul(group, t2, x, Z2, ctx) &&
                   field_mul(group, r->coord_z, X1, t2, ctx) && BN_GF2m_sum(t2, t2, X2) &&
                   field_mul(group, t1, t1, t2, ctx) && field_sqr(group, t2, x, ctx) && BN_GF2m_sum(t2, y, t2) &&
                   field_mul(group, t2, t2, t0, ctx) && BN_GF2m_sum(t1, t2, t1) && field_mul(group, t2, x, t0, ctx) &&
                   ec_GF2m_simple_field_inv(group, t2, t2, ctx) && field_mul(group, t1, t1, t2, ctx) &&
                   field_mul(group, r->coord_x, r->coord_z, t2, ctx) && BN_GF2m_sum(t2, x, r->coord_x) &&
                   field_mul(group, t2, t2, t1, ctx) && BN_GF2m_sum(r->coord_y, y, t2) &&
                   BN_assign_word(r->coord_z, 1);
    // The temporaries depend on the scalar, which may be a private key, so they are cleared before
    // the result is looked at, on failure too.
    BN_wipe(t0);
    BN_wipe(t1);
    BN_wipe(t2);
    if (!ok) return 0;
    r->z_equals_one = 1;
    BN_set_sign(r->coord_x, 0);
    BN_set_sign(r->coord_y, 0);
    return 1;
}

}  // extern "C"
