// Characteristic-two point octets (X9.62 / SEC 1 forms 2, 4, 6 and the
// single octet 0 for infinity) and point decompression. The y-bit is the
// lowest bit of y / x, and 0 for x = 0.
#include "crypto/ec/ec2_local.h"

using namespace tamzel::ec;

namespace {

int degree(const EC_GROUP* group) { return BN_bit_length(group->field_modulus) - 1; }
size_t field_len(const EC_GROUP* group) { return (static_cast<size_t>(degree(group)) + 7) / 8; }

size_t encoded_len(const EC_GROUP* group, int form) {
    return 1 + (form == EC_POINT_FORM_COMPRESSED ? 1 : 2) * field_len(group);
}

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
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    BIGNUM* y = BN_CTX_get(pool.get());
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, pool.get())) return 0;
    int y_bit = 0;
    if (form != EC_POINT_FORM_UNCOMPRESSED && (y_bit = y_bit_of(group, x, y, pool.get())) < 0) return 0;
    buf[0] = static_cast<unsigned char>(form + y_bit);
    const int l = static_cast<int>(L);
    if (BN_to_bytes_be_padded(x, buf + 1, l) != l ||
        (form != EC_POINT_FORM_COMPRESSED && BN_to_bytes_be_padded(y, buf + 1 + L, l) != l)) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return total;
}

int varl_ec_GF2m_simple_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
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
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM* x = BN_CTX_get(c);
    BIGNUM* y = BN_CTX_get(c);
    if (y == nullptr) return 0;
    const int l = static_cast<int>(L);
    const int m = degree(group);
    if (BN_from_bytes_be(buf + 1, l, x) == nullptr) return 0;
    if (BN_bit_length(x) > m) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == EC_POINT_FORM_COMPRESSED) return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, c);
    if (BN_from_bytes_be(buf + 1 + L, l, y) == nullptr) return 0;
    if (BN_bit_length(y) > m) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == EC_POINT_FORM_HYBRID) {
        const int want = y_bit_of(group, x, y, c);
        if (want < 0) return 0;
        if (want != y_bit) {
            EC_RAISE(EC_R_INVALID_ENCODING);
            return 0;
        }
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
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
    y_bit = y_bit != 0;
    if (!BN_GF2m_reduce_by_exponents(x, x_in, list)) return 0;
    if (BN_equals_zero(x)) {
        if (!BN_GF2m_root_by_exponents(y, group->coeff_b, list, c)) return 0;
    } else {
        // t = x + a + b / x^2
        if (!fe_sqr(group, t, x, c) || !fe_quotient(group, t, group->coeff_b, t, c) ||
            !BN_GF2m_sum(t, t, group->coeff_a) || !BN_GF2m_sum(t, t, x))
            return 0;
        ERR_place_mark();
        if (!BN_GF2m_mod_solve_quad_arr(z, t, list, c)) {
            const uint32_t code = ERR_peek_newest_code();
            if (ERR_LIBRARY_ID(code) == ERR_LIB_BN && ERR_REASON_ID(code) == BN_R_NO_SOLUTION) {
                ERR_unwind_to_mark();
                EC_RAISE(EC_R_INVALID_COMPRESSED_POINT);
            } else {
                ERR_drop_last_mark();
                EC_RAISE(ERR_R_BN_LIB);
            }
            return 0;
        }
        ERR_drop_last_mark();
        if (!fe_mul(group, y, x, z, c)) return 0;
        if (BN_parity_odd(z) != y_bit && !BN_GF2m_sum(y, y, x)) return 0;
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

}  // extern "C"
