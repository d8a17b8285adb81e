// The generic point-encoding entries: object checks, then the field kind's
// own routine (or the method's slot for methods without default octets).
#include "internal/ec2_impl.h"
#include "internal/ec_impl.h"
#include "internal/mem.h"

namespace {

// The slot or the default routines exist and the point fits the group.
bool encodable(const char* func, const void* slot, const EC_GROUP* group, const EC_POINT* point) {
    // Either source of a routine is enough: a method with an empty slot still passes if it carries
    // EC_ARITH_DEFAULT_OCTETS. func is the public entry's name, so the error is reported against
    // that entry and not this helper.
    if (slot == nullptr && !(group->method->method_flags & EC_ARITH_DEFAULT_OCTETS)) {
        EC_RAISE_AS(func, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return false;
    }
    // Runs before the point's fields are touched, because a point made for another method or curve
    // would be read with the wrong layout or field.
    if (!varl_ec_point_is_compat(point, group)) {
        EC_RAISE_AS(func, EC_R_INCOMPATIBLE_OBJECTS);
        return false;
    }
    return true;
}

bool binary_field(const EC_GROUP* group) { return group->method->field_kind == EC_FIELD_CHARACTERISTIC_TWO; }

}  // namespace

extern "C" {

// A null buf asks for the length; the default routine or the slot decides the size. 0 means
// failure.
size_t EC_POINT_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf, size_t len,
                          BN_CTX* ctx) {
    const auto slot = group->method->point_to_octets;
    // The cast drops the slot's function type, so one check serves three different signatures.
    if (!encodable(__func__, reinterpret_cast<const void*>(slot), group, point)) return 0;
    // The flag wins over the slot: a method with both gets the default routine for its field kind.
    if (group->method->method_flags & EC_ARITH_DEFAULT_OCTETS) {
        if (binary_field(group)) return varl_ec_GF2m_simple_point2oct(group, point, form, buf, len, ctx);
        return varl_ec_GFp_simple_point2oct(group, point, form, buf, len, ctx);
    }
    return tamzel::call(slot, group, point, form, buf, len, ctx);
}

// Same dispatch as encoding, but point is overwritten with the decoded value.
int EC_POINT_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len, BN_CTX* ctx) {
    const auto slot = group->method->octets_to_point;
    if (!encodable(__func__, reinterpret_cast<const void*>(slot), group, point)) return 0;
    if (group->method->method_flags & EC_ARITH_DEFAULT_OCTETS) {
        if (binary_field(group)) return varl_ec_GF2m_simple_oct2point(group, point, buf, len, ctx);
        return varl_ec_GFp_simple_oct2point(group, point, buf, len, ctx);
    }
    return tamzel::call(slot, group, point, buf, len, ctx);
}

// y_bit picks one of the two y values that share x.
int EC_POINT_set_compressed_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit,
                                        BN_CTX* ctx) {
    const auto slot = group->method->set_compressed_x;
    if (!encodable(__func__, reinterpret_cast<const void*>(slot), group, point)) return 0;
    if (group->method->method_flags & EC_ARITH_DEFAULT_OCTETS) {
        if (binary_field(group)) return varl_ec_GF2m_simple_set_compressed_coordinates(group, point, x, y_bit, ctx);
        return varl_ec_GFp_simple_set_compressed_coordinates(group, point, x, y_bit, ctx);
    }
    return tamzel::call(slot, group, point, x, y_bit, ctx);
}

// The name does not restrict the field: the group's field kind still selects the routine.
int EC_POINT_set_prime_compressed(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit,
                                  BN_CTX* ctx) {
    return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, ctx);
}

int EC_POINT_set_binary_compressed(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit,
                                   BN_CTX* ctx) {
    return EC_POINT_set_compressed_coordinates(group, point, x, y_bit, ctx);
}

// Two passes: the first learns the length, the second fills a buffer of that size. The caller owns
// *out and releases it with VARL_free; on failure *out keeps its old value.
size_t EC_POINT_point2buf(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char** out,
                          BN_CTX* ctx) {
    const size_t len = EC_POINT_point2oct(group, point, form, nullptr, 0, ctx);
    // Infinity takes one octet, so a length of 0 can stand for failure.
    if (len == 0) return 0;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(len));
    if (buf == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (EC_POINT_point2oct(group, point, form, buf, len, ctx) == 0) {
        VARL_free(buf);
        return 0;
    }
    *out = buf;
    return len;
}

}  // extern "C"
