// The Montgomery-form prime method: coordinates and coefficients are
// residues x R mod p, so every field product is one Montgomery product.
#include "internal/ec_impl.h"

using namespace tamzel::ec;

namespace {

// Both pointers go back to null, so a second call or a later finish does not free them again, and
// have_mont then reports the group as not set up.
void release_mont_fields(EC_GROUP* group) {
    BN_MONT_CTX_destroy(group->field_mont_ctx);
    group->field_mont_ctx = nullptr;
    BN_destroy(group->field_mont_one);
    group->field_mont_one = nullptr;
}

// The Montgomery fields are nulled even when the simple init failed, so a finish that follows
// never sees an indeterminate pointer.
int mont_group_init(EC_GROUP* group) {
    const int ok = varl_ec_GFp_simple_group_init(group);
    group->field_mont_ctx = nullptr;
    group->field_mont_one = nullptr;
    return ok;
}

void mont_group_finish(EC_GROUP* group) {
    release_mont_fields(group);
    varl_ec_GFp_simple_group_finish(group);
}

// Wipes field_mont_one as well as freeing it; the simple part does the same for the modulus and
// the coefficients.
void mont_group_clear_finish(EC_GROUP* group) {
    BN_MONT_CTX_destroy(group->field_mont_ctx);
    group->field_mont_ctx = nullptr;
    BN_wipe_and_destroy(group->field_mont_one);
    group->field_mont_one = nullptr;
    varl_ec_GFp_simple_group_clear_finish(group);
}

int mont_group_copy(EC_GROUP* dest, const EC_GROUP* src) {
    // The old context and one belong to dest's old modulus, so they go before the new one is
    // copied in. If a later step fails, dest has no context and its field products are refused
    // instead of running under a mismatched modulus.
    BN_MONT_CTX_destroy(dest->field_mont_ctx);
    dest->field_mont_ctx = nullptr;
    BN_wipe_and_destroy(dest->field_mont_one);
    dest->field_mont_one = nullptr;
    if (!varl_ec_GFp_simple_group_copy(dest, src)) return 0;
    // A source whose curve was never set has no context; dest then has none either and the copy
    // still succeeds.
    if (src->field_mont_ctx != nullptr) {
        dest->field_mont_ctx = BN_MONT_CTX_new();
        if (dest->field_mont_ctx == nullptr ||
            BN_MONT_CTX_duplicate_into(dest->field_mont_ctx, src->field_mont_ctx) == nullptr) {
            release_mont_fields(dest);
            return 0;
        }
    }
    if (src->field_mont_one != nullptr && (dest->field_mont_one = BN_duplicate(src->field_mont_one)) == nullptr) {
        release_mont_fields(dest);
        return 0;
    }
    return 1;
}

// Starts from the simple table and replaces the slots that depend on the form of a residue or own
// Montgomery data. The point arithmetic keeps the simple functions, which reach these through the
// fe_ slots.
constexpr EC_ARITH_METHOD kMont = [] {
    EC_ARITH_METHOD m = simple_prime_method();
    m.init_group = mont_group_init;
    m.finish_group = mont_group_finish;
    m.wipe_group = mont_group_clear_finish;
    m.copy_group = mont_group_copy;
    m.set_curve_params = varl_ec_GFp_mont_group_set_curve;
    m.fe_mul = varl_ec_GFp_mont_field_mul;
    m.fe_sqr = varl_ec_GFp_mont_field_sqr;
    m.fe_inv = varl_ec_GFp_mont_field_inv;
    m.fe_encode = varl_ec_GFp_mont_field_encode;
    m.fe_decode = varl_ec_GFp_mont_field_decode;
    m.fe_one = varl_ec_GFp_mont_field_set_to_one;
    return m;
}();

// func is the caller's name, so the error is recorded against the field operation that was called
// and not against this helper.
bool have_mont(const EC_GROUP* group, const char* func) {
    if (group->field_mont_ctx != nullptr) return true;
    EC_RAISE_AS(func, EC_R_NOT_INITIALIZED);
    return false;
}

}  // namespace

extern "C" {

const EC_ARITH_METHOD* EC_ARITH_prime_mont(void) { return &kMont; }

int varl_ec_GFp_mont_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                     BN_CTX* ctx) {
    // Data for a previous modulus is dropped first; from here every failure leaves the group
    // without a context.
    release_mont_fields(group);
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    if (mont == nullptr) return 0;
    if (!BN_MONT_CTX_setup(mont, p, pool.get())) {
        EC_RAISE(ERR_R_BN_LIB);
        BN_MONT_CTX_destroy(mont);
        return 0;
    }
    // one is R mod p, the internal form of 1. As a toy case, p = 23 with R = 32 gives 9.
    BIGNUM* one = BN_new();
    if (one == nullptr || !BN_to_mont_form(one, BN_const_one(), mont, pool.get())) {
        BN_destroy(one);
        BN_MONT_CTX_destroy(mont);
        return 0;
    }
    // Both fields must be in place before the simple setter runs, because that setter encodes a
    // and b through fe_encode, which needs field_mont_ctx.
    group->field_mont_ctx = mont;
    group->field_mont_one = one;
    if (!varl_ec_GFp_simple_group_set_curve(group, p, a, b, pool.get())) {
        release_mont_fields(group);
        return 0;
    }
    return 1;
}

// With a = xR and b = yR the Montgomery product is xR yR / R = xyR, so the result is again in
// internal form.
int varl_ec_GFp_mont_field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    if (!have_mont(group, __func__)) return 0;
    return BN_mont_multiply(r, a, b, group->field_mont_ctx, ctx);
}

int varl_ec_GFp_mont_field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    if (!have_mont(group, __func__)) return 0;
    return BN_mont_multiply(r, a, a, group->field_mont_ctx, ctx);
}

int varl_ec_GFp_mont_field_encode(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    if (!have_mont(group, __func__)) return 0;
    return BN_to_mont_form(r, a, group->field_mont_ctx, ctx);
}

int varl_ec_GFp_mont_field_decode(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    if (!have_mont(group, __func__)) return 0;
    return BN_from_mont_form(r, a, group->field_mont_ctx, ctx);
}

int varl_ec_GFp_mont_field_set_to_one(const EC_GROUP* group, BIGNUM* r, BN_CTX*) {
    if (group->field_mont_one == nullptr) {
        EC_RAISE(EC_R_NOT_INITIALIZED);
        return 0;
    }
    return BN_assign(r, group->field_mont_one) != nullptr;
}

// a is taken as a plain integer: for a residue xR the result is 1/(xR), not the internal form of
// 1/x, and callers must correct for that. With p = 7 the exponent is 5, and a = 3 gives 243 mod 7
// = 5, where 3 x 5 = 15 = 1 mod 7.
int varl_ec_GFp_mont_field_inv(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    if (group->field_mont_ctx == nullptr) return 0;
    Pool pool(ctx, group->library_context, Pool::kSecure);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* e = BN_CTX_get(pool.get());
    // Fermat: a^(p - 2) mod p.
    if (e == nullptr || !BN_assign_word(e, 2) || !BN_difference(e, group->field_modulus, e) ||
        !BN_mod_exp_mont(r, a, e, group->field_modulus, pool.get(), group->field_mont_ctx))
        return 0;
    // For a prime p the power is zero only when a is zero mod p, so this is the test for an
    // element without an inverse.
    if (BN_equals_zero(r)) {
        EC_RAISE(EC_R_CANNOT_INVERT);
        return 0;
    }
    return 1;
}

}  // extern "C"
