// ECDSA (X9.62, FIPS 186-4 6.4) behind the key methods: the nonce and r,
// s from the digest with fixed-width arithmetic modulo n, and verification.
#include "crypto/ec/ec_key_local.h"
#include <initializer_list>

#include "internal/mem.h"

using namespace tamzel::ec;

namespace {

// a with exactly `words` limbs, zeros above its value.
bool widen(BIGNUM* a, int words) {
    if (bn_ensure_words(a, words) == nullptr) return false;
    bn_zero_above_top(a);
    a->used = words;
    return true;
}

// r = k^-1 mod n with n's limb count: Fermat's k^(n - 2) over fixed-width
// Montgomery products; the exponent is public, k is not.
bool order_inverse_fixed(const EC_GROUP* g, BIGNUM* r, const BIGNUM* k, BN_CTX* ctx) {  // CT: limb counts
    const int nw = bn_used_words(g->group_order);
    if (g->method->order_inverse != nullptr)
        return tamzel::call(g->method->order_inverse, g, r, k, ctx) && widen(r, nw);
    BN_MONT_CTX* mont = g->order_mont_ctx;
    if (mont == nullptr) return false;
    Frame frame(ctx);
    BIGNUM* e = BN_CTX_get(ctx);
    BIGNUM* base = BN_CTX_get(ctx);
    BIGNUM* acc = BN_CTX_get(ctx);
    if (acc == nullptr || BN_assign(e, g->group_order) == nullptr || !BN_decrement_by_word(e, 2)) return false;
    if (!bn_to_mont_form_fixed_top(base, k, mont, ctx) ||
        !bn_to_mont_form_fixed_top(acc, BN_const_one(), mont, ctx))
        return false;
    for (int i = BN_bit_length(e) - 1; i >= 0; --i) {
        if (!bn_mont_multiply_fixed_top(acc, acc, acc, mont, ctx)) return false;
        if (BN_test_bit(e, i) && !bn_mont_multiply_fixed_top(acc, acc, base, mont, ctx)) return false;
    }
    const bool ok = bn_from_mont_form_fixed_top(r, acc, mont, ctx) && widen(r, nw);
    BN_wipe(base);
    BN_wipe(acc);
    return ok;
}

// k, r = (k G).x mod n and k^-1 for one signature.
int sign_setup(EC_KEY* key, BN_CTX* given, BIGNUM** kinvp, BIGNUM** rp, const unsigned char* dgst, int dlen) {
    if (key == nullptr || key->key_group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* g = key->key_group;
    if (key->private_scalar == nullptr) {
        EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    if (!EC_KEY_signing_allowed(key)) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return 0;
    }
    if (!secret_mul_allowed(g)) return 0;
    Pool pool(given, key->library_context);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BIGNUM* k = BN_new_in_secure_heap();
    BIGNUM* r = BN_new();
    BIGNUM* x = BN_new();
    BIGNUM* kinv = BN_new_in_secure_heap();
    EC_POINT* R = EC_POINT_new(g);
    int ok = 0;
    const BIGNUM* n = g->group_order;
    const int nw = bn_used_words(n);
    if (k == nullptr || r == nullptr || x == nullptr || kinv == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (R == nullptr) {
        EC_RAISE(ERR_R_EC_LIB);
        goto done;
    }
    BN_add_flags(k, BN_FLAG_CONSTANT_TIME);
    BN_add_flags(kinv, BN_FLAG_CONSTANT_TIME);
    if (bn_ensure_words(k, nw + 2) == nullptr || bn_ensure_words(r, nw + 2) == nullptr ||
        bn_ensure_words(x, nw + 2) == nullptr)
        goto done;
    do {
        do {
            const int drawn = dgst != nullptr ? BN_generate_dsa_nonce(k, n, key->private_scalar, dgst,
                                                                      static_cast<size_t>(dlen), pool.get())
                                              : BN_secret_rand_below_ex(k, n, 0, pool.get());
            if (!drawn) {
                EC_RAISE(EC_R_RANDOM_NUMBER_GENERATION_FAILED);
                goto done;
            }
        } while (BN_equals_zero(k));
        if (!EC_POINT_mul(g, R, k, nullptr, nullptr, pool.get())) {
            EC_RAISE(ERR_R_EC_LIB);
            goto done;
        }
        if (!EC_POINT_get_affine_coordinates(g, R, x, nullptr, pool.get())) {
            EC_RAISE(ERR_R_EC_LIB);
            goto done;
        }
        if (!BN_mod_nonneg(r, x, n, pool.get())) {
            EC_RAISE(ERR_R_BN_LIB);
            goto done;
        }
    } while (BN_equals_zero(r));
    if (!order_inverse_fixed(g, kinv, k, pool.get())) {
        EC_RAISE(ERR_R_BN_LIB);
        goto done;
    }
    BN_wipe_and_destroy(*rp);
    BN_wipe_and_destroy(*kinvp);
    *rp = r;
    *kinvp = kinv;
    r = kinv = nullptr;
    ok = 1;
done:
    BN_wipe_and_destroy(k);
    BN_wipe_and_destroy(r);
    BN_wipe_and_destroy(kinv);
    BN_wipe_and_destroy(x);
    EC_POINT_release_wiped(R);
    return ok;
}

}  // namespace

namespace tamzel::ec {

bool digest_to_scalar(BIGNUM* m, const unsigned char* dgst, int dlen, const BIGNUM* order) {
    const int bits = BN_bit_length(order);
    if (dlen < 0) return false;
    if (8 * static_cast<int64_t>(dlen) > bits) dlen = (bits + 7) / 8;
    if (BN_from_bytes_be(dgst, dlen, m) == nullptr) return false;
    if (8 * dlen > bits && !BN_rshift(m, m, 8 - (bits & 7))) return false;
    return true;
}

}  // namespace tamzel::ec

extern "C" {

int varl_ecdsa_simple_prepare(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r) {
    return sign_setup(key, ctx, kinv, r, nullptr, 0);
}

ECDSA_SIG* varl_ecdsa_simple_sign_sig(const unsigned char* dgst, int dlen, const BIGNUM* in_kinv,
                                      const BIGNUM* in_r, EC_KEY* key) {
    const EC_GROUP* g = key->key_group;
    if (g == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const BIGNUM* d = key->private_scalar;
    if (d == nullptr) {
        EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
        return nullptr;
    }
    if (!EC_KEY_signing_allowed(key)) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return nullptr;
    }
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (sig == nullptr) return nullptr;
    BIGNUM* kinv = nullptr;
    BIGNUM* m = nullptr;
    bool ok = false;
    Pool pool(nullptr, key->library_context, Pool::kSecure);
    const BIGNUM* n = g->group_order;
    const int nw = bn_used_words(n);
    BN_MONT_CTX* mont = g->order_mont_ctx;
    BIGNUM* tmp = nullptr;
    BIGNUM* dw = nullptr;
    if ((sig->r = BN_new()) == nullptr || (sig->s = BN_new()) == nullptr || !pool.ok() ||
        (m = BN_new()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    BN_CTX_start(pool.get());
    tmp = BN_CTX_get(pool.get());
    dw = BN_CTX_get(pool.get());
    if (dw == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        goto close;
    }
    // m is public: reduce it in the open, then hold it at n's width.
    if (!digest_to_scalar(m, dgst, dlen, n) || !BN_mod_nonneg(m, m, n, pool.get()) || !widen(m, nw)) {
        EC_RAISE(ERR_R_BN_LIB);
        goto close;
    }
    BN_add_flags(dw, BN_FLAG_CONSTANT_TIME);
    if (BN_assign(dw, d) == nullptr || !widen(dw, nw)) {  // CT: d's limb count
        EC_RAISE(ERR_R_BN_LIB);
        goto close;
    }
    for (;;) {
        const BIGNUM* ckinv;
        if (in_kinv == nullptr || in_r == nullptr) {
            if (!sign_setup(key, pool.get(), &kinv, &sig->r, dgst, dlen)) {
                EC_RAISE(ERR_R_ECDSA_LIB);
                goto close;
            }
            ckinv = kinv;
        } else {
            if (BN_assign(sig->r, in_r) == nullptr) {
                EC_RAISE(ERR_R_MALLOC_FAILURE);
                goto close;
            }
            ckinv = in_kinv;
        }
        // s = k^-1 (m + r d) mod n. With r in Montgomery form, r d needs no
        // conversion back; only the last product leaves the fixed width.
        if (mont == nullptr || !bn_to_mont_form_fixed_top(tmp, sig->r, mont, pool.get()) ||
            !bn_mont_multiply_fixed_top(tmp, tmp, dw, mont, pool.get()) ||
            !bn_mod_add_fixed_top(tmp, tmp, m, n) || !bn_to_mont_form_fixed_top(tmp, tmp, mont, pool.get()) ||
            !BN_mont_multiply(sig->s, tmp, ckinv, mont, pool.get())) {
            EC_RAISE(ERR_R_BN_LIB);
            goto close;
        }
        if (!BN_equals_zero(sig->s)) break;
        if (in_kinv != nullptr && in_r != nullptr) {
            EC_RAISE(EC_R_NEED_NEW_SETUP_VALUES);
            goto close;
        }
    }
    ok = true;
close:
    BN_wipe(tmp);
    BN_wipe(dw);
    BN_CTX_close_frame(pool.get());
done:
    BN_wipe_and_destroy(m);
    BN_wipe_and_destroy(kinv);
    if (!ok) {
        ECDSA_SIG_release(sig);
        return nullptr;
    }
    return sig;
}

int varl_ecdsa_simple_verify_sig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr || sig == nullptr ||
        sig->r == nullptr || sig->s == nullptr) {
        EC_RAISE(EC_R_MISSING_PARAMETERS);
        return -1;
    }
    if (!EC_KEY_signing_allowed(key)) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return -1;
    }
    const EC_GROUP* g = key->key_group;
    // Q at infinity would make every (r, s) with r = (u1 G).x verify.
    if (EC_POINT_is_at_infinity(g, key->public_point)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        return -1;
    }
    Pool pool(nullptr, key->library_context);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    Frame frame(pool.get());
    BIGNUM* u1 = BN_CTX_get(pool.get());
    BIGNUM* u2 = BN_CTX_get(pool.get());
    BIGNUM* m = BN_CTX_get(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    if (x == nullptr) {
        EC_RAISE(ERR_R_BN_LIB);
        return -1;
    }
    const BIGNUM* n = g->group_order;
    if (n == nullptr || BN_equals_zero(n)) {
        EC_RAISE(ERR_R_EC_LIB);
        return -1;
    }
    for (const BIGNUM* v : {sig->r, sig->s}) {
        if (BN_equals_zero(v) || BN_sign_negative(v) || BN_compare_magnitude(v, n) >= 0) {
            EC_RAISE(EC_R_BAD_SIGNATURE);
            return 0;
        }
    }
    if (!varl_ec_group_order_inverse(g, u2, sig->s, pool.get()) || !digest_to_scalar(m, dgst, dlen, n) ||
        !BN_mod_product(u1, m, u2, n, pool.get()) || !BN_mod_product(u2, sig->r, u2, n, pool.get())) {
        EC_RAISE(ERR_R_BN_LIB);
        return -1;
    }
    EC_POINT* R = EC_POINT_new(g);
    if (R == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int result = -1;
    if (!EC_POINT_mul(g, R, u1, key->public_point, u2, pool.get()) ||
        !EC_POINT_get_affine_coordinates(g, R, x, nullptr, pool.get()))
        EC_RAISE(ERR_R_EC_LIB);
    else if (!BN_mod_nonneg(u1, x, n, pool.get()))
        EC_RAISE(ERR_R_BN_LIB);
    else
        result = BN_compare_magnitude(u1, sig->r) == 0;
    EC_POINT_release(R);
    return result;
}

}  // extern "C"
