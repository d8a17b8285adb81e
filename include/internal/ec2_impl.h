// The EC code's characteristic-two method's routines and its
// fixed-width ladder.
#ifndef TAMZEL_INTERNAL_EC2_IMPL_H
#define TAMZEL_INTERNAL_EC2_IMPL_H

#include "internal/ec2_field.h"
#include "internal/ec_impl.h"

extern "C" {

int varl_ec_GF2m_simple_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                        BN_CTX* ctx);
int varl_ec_GF2m_simple_group_check_discriminant(const EC_GROUP* group, BN_CTX* ctx);
int varl_ec_GF2m_simple_point_set_affine_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                                     const BIGNUM* y, BN_CTX* ctx);
int varl_ec_GF2m_simple_point_get_affine_coordinates(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x,
                                                     BIGNUM* y, BN_CTX* ctx);
int ec_GF2m_simple_points_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num,
                              const EC_POINT* points[], const BIGNUM* scalars[], BN_CTX* ctx);
int ec_GF2m_simple_field_inv(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int ec_GF2m_simple_ladder_pre(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
int ec_GF2m_simple_ladder_step(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
int ec_GF2m_simple_ladder_post(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);

/* Characteristic-two encodings and decompression. */
size_t varl_ec_GF2m_simple_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf,
                                     size_t len, BN_CTX* ctx);
int varl_ec_GF2m_simple_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                                  BN_CTX* ctx);
int varl_ec_GF2m_simple_set_compressed_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x_in,
                                                   int y_bit, BN_CTX* ctx);

}  // extern "C"

namespace tamzel::ec {

// The affine result of the fixed-width ladder; infinity is all ones or 0.
struct Gf2Affine {
    gf2::Fe x;
    gf2::Fe y;
    uint64_t infinity;
};

// k P (P the generator when point is null) by the fixed-width ladder over
// the bits of k mod n h: 1 done, 0 not served by this form (the field
// polynomial does not fit it), -1 failure.
int binary_mul_affine(const EC_GROUP* group, Gf2Affine* out, const BIGNUM* k, const EC_POINT* point,
                      BN_CTX* ctx);  // CT: k's limb count and sign, whether out is infinity
// The same product stored in r.
int binary_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* k, const EC_POINT* point, BN_CTX* ctx);

}  // namespace tamzel::ec

#endif
