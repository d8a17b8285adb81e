// The EC code's internals: the pool of a call, the method's field slots called
// through the 68k-aware helper, and raising in the EC library.
#ifndef TAMZEL_INTERNAL_EC_IMPL_H
#define TAMZEL_INTERNAL_EC_IMPL_H

#include "internal/bn_impl.h"
#include "internal/call.h"
#include "internal/ec.h"
#include "internal/ec_fixed.h"
#include "internal/err.h"

#define EC_RAISE(reason) VARL_RAISE(ERR_LIB_EC, (reason))
#define EC_RAISE_AS(func, reason) VARL_RAISE_AS((func), ERR_LIB_EC, (reason))

namespace tamzel::ec {

using bn::Frame;

// The caller's pool, or one made for the call and freed on every exit.
class Pool {
public:
    enum Kind { kPlain, kSecure };
    Pool(BN_CTX* given, VARL_LIBRARY_CONTEXT* libctx, Kind kind = kPlain) : ctx_(given) {
        if (ctx_ == nullptr)
            ctx_ = owned_ = kind == kSecure ? BN_CTX_new_ex_secure_pool(libctx) : BN_CTX_new_ex(libctx);
    }
    ~Pool() { BN_CTX_destroy(owned_); }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    BN_CTX* get() const { return ctx_; }
    bool ok() const { return ctx_ != nullptr; }

private:
    BN_CTX* ctx_;
    BN_CTX* owned_ = nullptr;
};

// Field slots of the group's method.
inline int fe_mul(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return tamzel::call(g->method->fe_mul, g, r, a, b, ctx);
}
inline int fe_sqr(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return tamzel::call(g->method->fe_sqr, g, r, a, ctx);
}
inline int fe_inv(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return tamzel::call(g->method->fe_inv, g, r, a, ctx);
}
inline bool has_encode(const EC_GROUP* g) { return g->method->fe_encode != nullptr; }
inline bool has_decode(const EC_GROUP* g) { return g->method->fe_decode != nullptr; }
inline int fe_encode(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return tamzel::call(g->method->fe_encode, g, r, a, ctx);
}
inline int fe_decode(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return tamzel::call(g->method->fe_decode, g, r, a, ctx);
}
// r = a decoded out of the internal form, or a copy without fe_decode.
inline int fe_to_plain(const EC_GROUP* g, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    return has_decode(g) ? fe_decode(g, r, a, ctx) : BN_assign(r, a) != nullptr;
}
// a encoded in place into the internal form when the method has one.
inline int fe_to_internal(const EC_GROUP* g, BIGNUM* a, BN_CTX* ctx) {
    return has_encode(g) ? fe_encode(g, a, a, ctx) : 1;
}
// r = one in the internal form.
inline int fe_set_one(const EC_GROUP* g, BIGNUM* r, BN_CTX* ctx) {
    if (g->method->fe_one != nullptr) return tamzel::call(g->method->fe_one, g, r, ctx);
    return BN_assign(r, BN_const_one()) != nullptr;
}

// What a single product multiplies: point, or the group's generator for
// null; null (with "undefined generator") when there is none.
inline const EC_POINT* product_point(const EC_GROUP* group, const EC_POINT* point) {
    if (point == nullptr) point = group->base_point;
    if (point == nullptr) EC_RAISE(EC_R_UNDEFINED_GENERATOR);
    return point;
}

// Draws a uniform non-zero value below p from the private generator.
inline int rand_nonzero_below(BIGNUM* r, const BIGNUM* p, BN_CTX* ctx) {
    do {
        if (!BN_secret_rand_below_ex(r, p, 0, ctx)) return 0;
    } while (BN_equals_zero(r));
    return 1;
}

// The key, ECDH and ECDSA slots every built-in method shares.
constexpr void set_key_slots(EC_ARITH_METHOD& m) {
    m.private_to_octets = varl_ec_key_simple_priv2oct;
    m.octets_to_private = varl_ec_key_simple_oct2priv;
    m.generate_key = varl_ec_key_draw_key_pair;
    m.check_key = varl_ec_key_simple_check_key;
    m.derive_public = varl_ec_key_derive_public_point;
    m.ecdh_derive = varl_ecdh_simple_compute_key;
    m.ecdsa_prepare = varl_ecdsa_simple_prepare;
    m.ecdsa_sign = varl_ecdsa_simple_sign_sig;
    m.ecdsa_verify = varl_ecdsa_simple_verify_sig;
}

// The slots of the simple prime method; the Montgomery and NIST methods
// start from these and replace set-up and field arithmetic.
constexpr EC_ARITH_METHOD simple_prime_method() {
    EC_ARITH_METHOD m{};
    m.method_flags = EC_ARITH_DEFAULT_OCTETS;
    m.field_kind = EC_FIELD_PRIME;
    m.init_group = varl_ec_GFp_simple_group_init;
    m.finish_group = varl_ec_GFp_simple_group_finish;
    m.wipe_group = varl_ec_GFp_simple_group_clear_finish;
    m.copy_group = varl_ec_GFp_simple_group_copy;
    m.set_curve_params = varl_ec_GFp_simple_group_set_curve;
    m.get_curve_params = varl_ec_GFp_simple_group_get_curve;
    m.field_degree = varl_ec_GFp_simple_group_get_degree;
    m.order_bit_count = varl_ec_group_order_bit_count;
    m.discriminant_ok = varl_ec_GFp_simple_group_check_discriminant;
    m.init_point = varl_ec_GFp_simple_point_init;
    m.finish_point = varl_ec_GFp_simple_point_finish;
    m.wipe_point = varl_ec_GFp_simple_point_clear_finish;
    m.copy_point = varl_ec_GFp_simple_point_copy;
    m.make_infinity = varl_ec_GFp_simple_point_set_to_infinity;
    m.set_affine_xy = varl_ec_GFp_simple_point_set_affine_coordinates;
    m.get_affine_xy = varl_ec_GFp_simple_point_get_affine_coordinates;
    m.add_points = varl_ec_GFp_simple_add;
    m.double_point = varl_ec_GFp_simple_dbl;
    m.negate_point = varl_ec_GFp_simple_invert;
    m.is_infinity = varl_ec_GFp_simple_is_at_infinity;
    m.on_curve = varl_ec_GFp_simple_is_on_curve;
    m.compare_points = varl_ec_GFp_simple_cmp;
    m.to_affine = varl_ec_GFp_simple_make_affine;
    m.batch_to_affine = varl_ec_GFp_simple_points_make_affine;
    m.fe_mul = varl_ec_GFp_simple_field_mul;
    m.fe_sqr = varl_ec_GFp_simple_field_sqr;
    m.fe_inv = varl_ec_GFp_simple_field_inv;
    m.blind_point = varl_ec_GFp_simple_blind_coordinates;
    m.ladder_start = varl_ec_GFp_simple_ladder_pre;
    m.ladder_round = varl_ec_GFp_simple_ladder_step;
    m.ladder_finish = varl_ec_GFp_simple_ladder_post;
    set_key_slots(m);
    return m;
}

// Route of a product to the fixed-width NIST forms (ec_fixed_route.cc):
// 1 done, 0 not served there (the generic code runs), -1 failure.
int fixed_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* g_scalar, const EC_POINT* point,
              const BIGNUM* p_scalar, BN_CTX* ctx);
// The same product left as fixed-width affine bytes. The secret scalar
// stops here: turning the result into big numbers (fixed_mul) trims its
// coordinates, which shows their leading zero limbs.
int fixed_mul_affine(const EC_GROUP* group, fixed::Affine* out, const BIGNUM* g_scalar, const EC_POINT* point,
                     const BIGNUM* p_scalar, BN_CTX* ctx);  // CT: the scalars' limb counts, whether out is infinity
// The ECDSA check x(u1 G + u2 Q) mod n = r (u1 = m s^-1, u2 = r s^-1) at
// fixed width, every input public, r and s in [1, n), m the truncated
// digest: 1 done (*match set; *infinity when the sum is infinity), 0 not
// served there (Q off the curve among them), -1 failure.
int fixed_verify(const EC_GROUP* group, const BIGNUM* r, const BIGNUM* s, const BIGNUM* m, const EC_POINT* q,
                 bool* match, bool* infinity, BN_CTX* ctx);
// out = k mod n as len big-endian bytes (len at least n's bytes). Only k's
// limb count and sign steer the work: n 2^s is subtracted under a mask for
// every shift s, from the widest down.
bool reduce_scalar_ct(const BIGNUM* k, const BIGNUM* n, uint8_t* out, size_t len, BN_CTX* ctx);  // CT: limb counts, sign
// The generic ladder's scalar: k = scalar mod c plus c once or twice, so
// that bit bits(c) is set, at c's limb count + 2 (lambda is scratch).
bool ladder_scalar(BIGNUM* k, BIGNUM* lambda, const BIGNUM* scalar, BIGNUM* c,
                   BN_CTX* ctx);  // CT: the limb counts and the scalar's sign
// r = the affine point a (coordinates of len bytes): 1, or -1 on failure.
// The coordinates become big numbers, trimmed: call it on public results.
int affine_to_point(const EC_GROUP* group, EC_POINT* r, const fixed::Affine& a, size_t len, BN_CTX* ctx);
// Which fixed form fits the group's whole curve and generator: 0 none.
int fixed_form_of(const EC_GROUP* group, BN_CTX* ctx);

}  // namespace tamzel::ec

#endif
