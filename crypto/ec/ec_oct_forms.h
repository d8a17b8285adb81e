// The X9.62 / SEC 1 octet steps both fields share (forms 2, 4, 6 and the
// single octet 0 for infinity); the field gives its y-bit and its range
// rule for a coordinate.
#ifndef TAMZEL_CRYPTO_EC_EC_OCT_FORMS_H
#define TAMZEL_CRYPTO_EC_EC_OCT_FORMS_H

#include "internal/ec_impl.h"

namespace tamzel::ec {

// Turns points into X9.62 octet strings and back for both kinds of field, with the field-specific
// parts passed in as callables. The encoder and decoder both take their sizes from encoded_length,
// so they agree on the layout of a lead octet, x and, unless compressed, y. A compressed input
// leaves the decoder through EC_POINT_set_compressed_coordinates, which dispatches on the field
// again to recover y. solve_for_y wraps that kind of root finding and sorts its failures into a
// bad point or a big-number error.
inline size_t encoded_length(size_t field_len, int form) {
    return 1 + (form == EC_POINT_FORM_COMPRESSED ? 1 : 2) * field_len;
}

// y_bit(x, y, ctx): 0 or 1, or -1 on failure. Errors name func.
template <class YBit>
size_t encode_point(const char* func, const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf, size_t len,
                    size_t field_len, VARL_LIBRARY_CONTEXT* libctx, BN_CTX* ctx, YBit y_bit) {
    // Checked ahead of infinity, so a bad form fails even for a point whose encoding does not
    // depend on the form.
    if (form != EC_POINT_FORM_COMPRESSED && form != EC_POINT_FORM_UNCOMPRESSED && form != EC_POINT_FORM_HYBRID) {
        EC_RAISE_AS(func, EC_R_INVALID_FORM);
        return 0;
    }
    if (EC_POINT_is_at_infinity(group, point)) {
        if (buf == nullptr) return 1;
        if (len < 1) {
            EC_RAISE_AS(func, EC_R_BUFFER_TOO_SMALL);
            return 0;
        }
        buf[0] = 0;
        return 1;
    }
    const size_t total = encoded_length(field_len, form);
    // With 32-byte coordinates this reports 33 for compressed and 65 for the other two forms,
    // before any coordinate is computed.
    if (buf == nullptr) return total;
    if (len < total) {
        EC_RAISE_AS(func, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    Pool pool(ctx, libctx);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    BIGNUM* y = BN_CTX_get(pool.get());
    // Testing y alone relies on BN_CTX_get returning null from its first failure onwards, so a
    // failed x shows up here too.
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, pool.get())) return 0;
    int bit = 0;
    // The y-bit is computed just for compressed and hybrid; uncompressed keeps bit 0.
    if (form != EC_POINT_FORM_UNCOMPRESSED && (bit = y_bit(x, y, pool.get())) < 0) return 0;
    // The forms are even, which leaves the low bit free: compressed with y-bit 1 gives 3, hybrid
    // gives 6 or 7.
    buf[0] = static_cast<unsigned char>(form + bit);
    const int l = static_cast<int>(field_len);
    // Padding keeps leading zeros, so y starts at offset 1 + field_len however small x is.
    if (BN_to_bytes_be_padded(x, buf + 1, l) != l ||
        (form != EC_POINT_FORM_COMPRESSED && BN_to_bytes_be_padded(y, buf + 1 + field_len, l) != l)) {
        EC_RAISE_AS(func, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return total;
}

// in_range(v): whether a decoded coordinate lies in the field.
template <class InRange, class YBit>
int decode_point(const char* func, const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len, size_t field_len,
                 VARL_LIBRARY_CONTEXT* libctx, BN_CTX* ctx, InRange in_range, YBit y_bit) {
    if (len == 0) {
        EC_RAISE_AS(func, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    // Undoes form + bit: a lead octet of 7 splits into form 6 and bit 1.
    const int bit = buf[0] & 1;
    const int form = buf[0] & ~1;
    // Uncompressed and infinity have no y-bit, so lead octets 5 and 1 are refused, and infinity
    // must be exactly one octet long.
    if ((form != 0 && form != EC_POINT_FORM_COMPRESSED && form != EC_POINT_FORM_UNCOMPRESSED &&
         form != EC_POINT_FORM_HYBRID) ||
        ((form == 0 || form == EC_POINT_FORM_UNCOMPRESSED) && bit) || (form == 0 && len != 1)) {
        EC_RAISE_AS(func, EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == 0) return EC_POINT_set_to_infinity(group, point);
    // The match is exact, so trailing bytes are refused as well as short input.
    if (len != encoded_length(field_len, form)) {
        EC_RAISE_AS(func, EC_R_INVALID_ENCODING);
        return 0;
    }
    Pool pool(ctx, libctx);
    if (!pool.ok()) return 0;
    BN_CTX* c = pool.get();
    Frame frame(c);
    BIGNUM* x = BN_CTX_get(c);
    BIGNUM* y = BN_CTX_get(c);
    if (y == nullptr) return 0;
    const int l = static_cast<int>(field_len);
    if (BN_from_bytes_be(buf + 1, l, x) == nullptr) return 0;
    // Without this, a value outside the field could be reduced and give a second encoding of the
    // same point.
    if (!in_range(x)) {
        EC_RAISE_AS(func, EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == EC_POINT_FORM_COMPRESSED) return EC_POINT_set_compressed_coordinates(group, point, x, bit, c);
    if (BN_from_bytes_be(buf + 1 + field_len, l, y) == nullptr) return 0;
    if (!in_range(y)) {
        EC_RAISE_AS(func, EC_R_INVALID_ENCODING);
        return 0;
    }
    // Hybrid carries both the full y and its bit; the two must agree, or the encoding contradicts
    // itself.
    if (form == EC_POINT_FORM_HYBRID) {
        const int want = y_bit(x, y, c);
        if (want < 0) return 0;
        if (want != bit) {
            EC_RAISE_AS(func, EC_R_INVALID_ENCODING);
            return 0;
        }
    }
    return EC_POINT_set_affine_coordinates(group, point, x, y, c);
}

// Runs solve (a square root or a quadratic solution) under an error mark:
// its big-number reason `no_root` becomes "invalid compressed point", any
// other failure "BN lib". Errors name func.
template <class Solve>
bool solve_for_y(const char* func, int no_root, Solve solve) {
    ERR_place_mark();
    if (solve()) {
        ERR_drop_last_mark();
        return true;
    }
    // Read before unwinding, which would remove the entry. Reason numbers are unique just within
    // one library, so both parts are compared.
    const uint32_t code = ERR_peek_newest_code();
    if (ERR_LIBRARY_ID(code) == ERR_LIB_BN && static_cast<int>(ERR_REASON_ID(code)) == no_root) {
        ERR_unwind_to_mark();
        EC_RAISE_AS(func, EC_R_INVALID_COMPRESSED_POINT);
    } else {
        // The underlying errors stay queued here, with the BN library error added on top.
        ERR_drop_last_mark();
        EC_RAISE_AS(func, ERR_R_BN_LIB);
    }
    return false;
}

}  // namespace tamzel::ec

#endif
