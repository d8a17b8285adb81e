// Prime-field point octets (X9.62 / SEC 1 forms 2, 4, 6 and the single
// octet 0 for infinity) and point decompression.
#include "crypto/ec/ec_local.h"

using namespace tamzel::ec;

namespace {

size_t field_len(const EC_GROUP* group) { return (static_cast<size_t>(BN_bit_length(group->field_modulus)) + 7) / 8; }

// Octets of a finite point in a form: x alone, or x and y.
size_t encoded_len(const EC_GROUP* group, int form) {
    return 1 + (form == EC_POINT_FORM_COMPRESSED ? 1 : 2) * field_len(group);
}

}  // namespace

extern "C" {

size_t varl_ec_GFp_simple_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf,
                                    size_t len, BN_CTX* ctx) {
    if (form != EC_POINT_FORM_COMPRESSED && form != EC_POINT_FORM_UNCOMPRESSED && form != EC_POINT_FORM_HYBRID) {
        EC_RAISE(EC_R_INVALID_FORM);
        return 0;
    }
    if (EC_POINT_is_at_infinity(group, point)) {
        if (buf == nullptr) return 1;
        if (len < 1) {
            EC_RAISE(EC_R_BUFFER_TOO_SMALL);
            return 0;
        }
        buf[0] = 0;
        return 1;
    }
    const size_t L = field_len(group);
    const size_t total = encoded_len(group, form);
    if (buf == nullptr) return total;
    if (len < total) {
        EC_RAISE(EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    BIGNUM* y = BN_CTX_get(pool.get());
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, pool.get())) return 0;
    const bool y_bit = form != EC_POINT_FORM_UNCOMPRESSED && BN_parity_odd(y);
    buf[0] = static_cast<unsigned char>(form + (y_bit ? 1 : 0));
    const int l = static_cast<int>(L);
    if (BN_to_bytes_be_padded(x, buf + 1, l) != l ||
        (form != EC_POINT_FORM_COMPRESSED && BN_to_bytes_be_padded(y, buf + 1 + L, l) != l)) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return total;
}

int varl_ec_GFp_simple_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                                 BN_CTX* ctx) {
    if (len == 0) {
        EC_RAISE(EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    const int y_bit = buf[0] & 1;
    const int form = buf[0] & ~1;
    if ((form != 0 && form != EC_POINT_FORM_COMPRESSED && form != EC_POINT_FORM_UNCOMPRESSED &&
         form != EC_POINT_FORM_HYBRID) ||
        ((form == 0 || form == EC_POINT_FORM_UNCOMPRESSED) && y_bit) || (form == 0 && len != 1)) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == 0) return EC_POINT_set_to_infinity(group, point);
    const size_t L = field_len(group);
    if (len != encoded_len(group, form)) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    BIGNUM* y = BN_CTX_get(pool.get());
    if (y == nullptr) return 0;
    const int l = static_cast<int>(L);
    if (BN_from_bytes_be(buf + 1, l, x) == nullptr) return 0;
    if (BN_compare_magnitude(x, group->field_modulus) >= 0) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == EC_POINT_FORM_COMPRESSED) return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, pool.get());
    if (BN_from_bytes_be(buf + 1 + L, l, y) == nullptr) return 0;
    if (BN_compare_magnitude(y, group->field_modulus) >= 0 ||
        (form == EC_POINT_FORM_HYBRID && y_bit != BN_parity_odd(y))) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, pool.get());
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
    if (y == nullptr) return 0;
    const BIGNUM* p = group->field_modulus;
    y_bit = y_bit != 0;
    if (!BN_mod_nonneg(x, x_in, p, c)) return 0;
    // w = x^3 + a x + b
    if (!has_decode(group)) {
        if (!fe_sqr(group, tmp2, x, c) || !fe_mul(group, tmp1, tmp2, x, c)) return 0;
    } else if (!BN_mod_square(tmp2, x, p, c) || !BN_mod_product(tmp1, tmp2, x, p, c)) {
        return 0;
    }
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
    ERR_place_mark();
    if (BN_mod_sqrt(y, tmp1, p, c) == nullptr) {
        const uint32_t code = ERR_peek_newest_code();
        if (ERR_LIBRARY_ID(code) == ERR_LIB_BN && ERR_REASON_ID(code) == BN_R_NOT_A_SQUARE) {
            ERR_unwind_to_mark();
            EC_RAISE(EC_R_INVALID_COMPRESSED_POINT);
        } else {
            ERR_drop_last_mark();
            EC_RAISE(ERR_R_BN_LIB);
        }
        return 0;
    }
    ERR_drop_last_mark();
    if (y_bit != BN_parity_odd(y)) {
        if (BN_equals_zero(y)) {
            const int kron = BN_kronecker_symbol(x, p, c);
            if (kron == -2) return 0;
            EC_RAISE(kron == 1 ? EC_R_INVALID_COMPRESSION_BIT : EC_R_INVALID_COMPRESSED_POINT);
            return 0;
        }
        if (!BN_usub(y, p, y)) return 0;
    }
    if (y_bit != BN_parity_odd(y)) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

}  // extern "C"
