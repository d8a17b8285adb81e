// Prime-field point octets (X9.62 / SEC 1 forms 2, 4, 6 and the single
// octet 0 for infinity) and point decompression.
#include "crypto/ec/ec_oct_forms.h"
#include "internal/ec_impl.h"

using namespace tamzel::ec;

namespace {

// Octets in one coordinate, rounded up: 256 bits give 263 / 8 = 32, and 521 bits give 528 / 8 =
// 66.
size_t field_len(const EC_GROUP* group) { return (static_cast<size_t>(BN_bit_length(group->field_modulus)) + 7) / 8; }

}  // namespace

extern "C" {

// The low bit of y is enough to tell the two roots apart: p is odd, so y and p - y have opposite
// parity.
size_t varl_ec_GFp_simple_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf,
                                    size_t len, BN_CTX* ctx) {
    return encode_point(__func__, group, point, form, buf, len, field_len(group), group->library_context, ctx,
                        [](const BIGNUM*, const BIGNUM* y, BN_CTX*) { return BN_parity_odd(y); });
}

// Supplies encode_point's counterpart with two prime-field rules: a coordinate is in range when it
// is below p, and the compression bit is the parity of y.
int varl_ec_GFp_simple_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                                 BN_CTX* ctx) {
    const BIGNUM* p = group->field_modulus;
    return decode_point(
        __func__, group, point, buf, len, field_len(group), group->library_context, ctx,
        [p](const BIGNUM* v) { return BN_compare_magnitude(v, p) < 0; },
        [](const BIGNUM*, const BIGNUM* y, BN_CTX*) { return BN_parity_odd(y); });
}

int varl_ec_GFp_simple_set_compressed_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x_in,
                                                  int y_bit, BN_CTX* ctx) {
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM* tmp1 = BN_CTX_get(c);
    BIGNUM* tmp2 = BN_CTX_get(c);
    BIGNUM* x = BN_CTX_get(c);
    BIGNUM* y = BN_CTX_get(c);
    // BN_CTX_get keeps failing once it has failed, so testing the last temporary covers the
    // earlier ones.
    if (y == nullptr) return 0;
    const BIGNUM* p = group->field_modulus;
    // Any non-zero y_bit becomes 1, so that it can be compared with the parity of y below.
    y_bit = y_bit != 0;
    if (!BN_mod_nonneg(x, x_in, p, c)) return 0;
    // w = x^3 + a x + b
    if (!has_decode(group)) {
        if (!fe_sqr(group, tmp2, x, c) || !fe_mul(group, tmp1, tmp2, x, c)) return 0;
    } else if (!BN_mod_square(tmp2, x, p, c) || !BN_mod_product(tmp1, tmp2, x, p, c)) {
        return 0;
    }
    // a x is -3x here, so tmp2 = 2x + x is subtracted and the stored coefficient is not needed.
    if (group->a_equals_minus_three) {
        if (!BN_mod_double_reduced(tmp2, x, p) || !BN_mod_add_reduced(tmp2, tmp2, x, p) ||
            !BN_mod_sub_reduced(tmp1, tmp1, tmp2, p))
            return 0;
    } else {
        if (has_decode(group)) {
            if (!fe_decode(group, tmp2, group->coeff_a, c) || !BN_mod_product(tmp2, tmp2, x, p, c)) return 0;
        } else if (!fe_mul(group, tmp2, group->coeff_a, x, c)) {
            return 0;
        }
        if (!BN_mod_add_reduced(tmp1, tmp1, tmp2, p)) return 0;
    }
    if (has_decode(group)) {
        if (!fe_decode(group, tmp2, group->coeff_b, c) || !BN_mod_add_reduced(tmp1, tmp1, tmp2, p)) return 0;
    } else if (!BN_mod_add_reduced(tmp1, tmp1, group->coeff_b, p)) {
        return 0;
    }
    if (!solve_for_y(__func__, BN_R_NOT_A_SQUARE, [&] { return BN_mod_sqrt(y, tmp1, p, c) != nullptr; })) return 0;
    // The root found may be either of the two. With p = 23, y = 7 and y_bit = 0 the parities
    // differ, and 23 - 7 = 16 is the even root.
    if (y_bit != BN_parity_odd(y)) {
        // Zero is its own negative, so no root with an odd low bit exists and the input is
        // refused. The Kronecker symbol only selects the error code, with -2 meaning that its
        // computation failed.
        if (BN_equals_zero(y)) {
            const int kron = BN_kronecker_symbol(x, p, c);
            if (kron == -2) return 0;
            EC_RAISE(kron == 1 ? EC_R_INVALID_COMPRESSION_BIT : EC_R_INVALID_COMPRESSED_POINT);
            return 0;
        }
        if (!BN_usub(y, p, y)) return 0;
    }
    // Subtracting from an odd p must flip the parity, so a mismatch here means an internal error
    // and not bad input.
    if (y_bit != BN_parity_odd(y)) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // x and y are handed over as standard residues; any encoding is left to the setter.
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

}  // extern "C"
