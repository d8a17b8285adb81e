// Characteristic-two point octets (X9.62 / SEC 1 forms 2, 4, 6 and the
// single octet 0 for infinity) and point decompression. The y-bit is the
// lowest bit of y / x, and 0 for x = 0.
#include "crypto/ec/ec_oct_forms.h"
#include "internal/ec2_impl.h"

using namespace tamzel::ec;

namespace {

// Supplies the characteristic-two parts of the point octet forms: the field length, the range
// check for coordinates and the y-bit. The shared encode_point and decode_point drive the work and
// call back into y_bit_of when they need that bit. Decompression turns the curve equation into a
// quadratic in z = y / x, solves it, and picks the root whose lowest bit is the wanted y-bit, so
// it follows the same rule as the encoder.
int degree(const EC_GROUP* group) { return BN_bit_length(group->field_modulus) - 1; }
// Rounds up to whole octets: degree 163 gives (163 + 7) / 8 = 21.
size_t field_len(const EC_GROUP* group) { return (static_cast<size_t>(degree(group)) + 7) / 8; }

int fe_quotient(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return tamzel::call(g->method->fe_div, g, r, a, b, ctx);
}

// The y-bit of (x, y): the lowest bit of y / x, 0 for x = 0; -1 on failure.
int y_bit_of(const EC_GROUP* group, const BIGNUM* x, const BIGNUM* y, BN_CTX* ctx) {
    if (BN_equals_zero(x)) return 0;
    Frame frame(ctx);
    BIGNUM* q = BN_CTX_get(ctx);
    if (q == nullptr || !fe_quotient(group, q, y, x, ctx)) return -1;
    return BN_parity_odd(q);
}

}  // namespace

extern "C" {

size_t varl_ec_GF2m_simple_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf,
                                     size_t len, BN_CTX* ctx) {
    return encode_point(__func__, group, point, form, buf, len, field_len(group), nullptr, ctx,
                        [&](const BIGNUM* x, const BIGNUM* y, BN_CTX* c) { return y_bit_of(group, x, y, c); });
}

int varl_ec_GF2m_simple_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                                  BN_CTX* ctx) {
    const int m = degree(group);
    // A coordinate of m bits has degree m - 1 at most and is a reduced field element; m + 1 bits
    // are refused.
    return decode_point(
        __func__, group, point, buf, len, field_len(group), nullptr, ctx,
        [m](const BIGNUM* v) { return BN_bit_length(v) <= m; },
        [&](const BIGNUM* x, const BIGNUM* y, BN_CTX* c) { return y_bit_of(group, x, y, c); });
}

int varl_ec_GF2m_simple_set_compressed_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x_in,
                                                   int y_bit, BN_CTX* ctx) {
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM *x = BN_CTX_get(c), *y = BN_CTX_get(c), *z = BN_CTX_get(c), *t = BN_CTX_get(c);
    if (t == nullptr) return 0;
    const int* list = reinterpret_cast<const int*>(group->poly_exponents);
    // Made exactly 0 or 1, since it is compared with a parity below.
    y_bit = y_bit != 0;
    if (!BN_GF2m_reduce_by_exponents(x, x_in, list)) return 0;
    if (BN_equals_zero(x)) {
        // With x = 0 the equation is y^2 = b. Square roots are unique in characteristic two, so
        // y_bit has no say here.
        if (!BN_GF2m_root_by_exponents(y, group->coeff_b, list, c)) return 0;
    } else {
        // t = x + a + b / x^2
        if (!fe_sqr(group, t, x, c) || !fe_quotient(group, t, group->coeff_b, t, c) ||
            !BN_GF2m_sum(t, t, group->coeff_a) || !BN_GF2m_sum(t, t, x))
            return 0;
        if (!solve_for_y(__func__, BN_R_NO_SOLUTION, [&] { return BN_GF2m_mod_solve_quad_arr(z, t, list, c); }))
            return 0;
        if (!fe_mul(group, y, x, z, c)) return 0;
        // The quadratic's other root is z + 1, with the opposite lowest bit; in y = x z that adds
        // x.
        if (BN_parity_odd(z) != y_bit && !BN_GF2m_sum(y, y, x)) return 0;
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

}  // extern "C"
