// Square roots modulo a prime: direct formulas for p = 3 mod 4 and
// p = 5 mod 8, Tonelli-Shanks otherwise; every root is checked by squaring.
#include "internal/bn_impl.h"
#include "internal/slots.h"

using namespace tamzel::bn;

extern "C" {

BIGNUM* BN_mod_sqrt(BIGNUM* in, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    if (in && in == p) {  // p is read until the final check: work with a copy
        BIGNUM* copy = BN_duplicate(p);
        if (!copy) return nullptr;
        BIGNUM* r = BN_mod_sqrt(in, a, copy, ctx);
        BN_destroy(copy);
        return r;
    }
    auto small_result = [in](BN_ULONG v) -> BIGNUM* {
        BIGNUM* r = in ? in : BN_new();
        if (!r) return nullptr;
        if (!BN_assign_word(r, v)) {
            if (!in) BN_destroy(r);
            return nullptr;
        }
        return r;
    };
    if (!BN_parity_odd(p) || BN_abs_equals_word(p, 1)) {
        if (BN_abs_equals_word(p, 2)) return small_result(static_cast<BN_ULONG>(BN_test_bit(a, 0)));
        VARL_RAISE(ERR_LIB_BN, BN_R_P_IS_NOT_PRIME);
        return nullptr;
    }
    if (BN_equals_zero(a) || BN_equals_one(a)) return small_result(BN_equals_one(a) ? 1 : 0);

    Frame frame(ctx);
    BIGNUM* A = BN_CTX_get(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    BIGNUM* q = BN_CTX_get(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    if (!y) return nullptr;
    BIGNUM* ret = in ? in : BN_new();
    if (!ret) return nullptr;
    auto fail = [&](int reason) -> BIGNUM* {
        if (reason) VARL_RAISE_AS("BN_mod_sqrt", ERR_LIB_BN, reason);
        if (!in) BN_wipe_and_destroy(ret);
        return nullptr;
    };
    // |p| as a header over p's limbs: the quick forms need a positive modulus.
    BIGNUM pa = *p;
    pa.negative = 0;
    pa.flags = BN_FLAG_STATIC_LIMBS;

    if (!BN_mod_nonneg(A, a, p, ctx)) return fail(0);
    int e = 1;
    while (!BN_test_bit(p, e)) ++e;

    const BIGNUM* root = nullptr;
    if (e == 1) {
        // p = 3 mod 4: A^((p + 1) / 4).
        if (!BN_rshift(q, &pa, 2) || !BN_increment_by_word(q, 1) || !BN_mod_exponentiate(ret, A, q, p, ctx))
            return fail(0);
        root = ret;
    } else if (e == 2) {
        // p = 5 mod 8: with t = 2A and b = t^((p - 5) / 8), i = t b^2 is a
        // square root of -1 and A b (i - 1) a root of A.
        if (!BN_mod_double_reduced(t, A, &pa) || !BN_rshift(q, &pa, 3) || !BN_mod_exponentiate(b, t, q, p, ctx) ||
            !BN_mod_square(y, b, p, ctx) || !BN_mod_product(t, t, y, p, ctx) || !BN_difference(t, t, BN_const_one()) ||
            !BN_mod_product(x, A, b, p, ctx) || !BN_mod_product(x, x, t, p, ctx))
            return fail(0);
        root = x;
    } else {
        // Tonelli-Shanks: a non-residue y first.
        if (!BN_assign(q, &pa)) return fail(0);
        for (int i = 2;; ++i) {
            if (i < 22) {
                if (!BN_assign_word(y, static_cast<BN_ULONG>(i))) return fail(0);
            } else {
                if (!BN_secret_rand_ex(y, BN_bit_length(p), 0, 0, 0, ctx)) return fail(0);
                if (BN_compare_magnitude(y, p) >= 0 && !(p->negative ? BN_sum(y, y, p) : BN_difference(y, y, p)))
                    return fail(0);
                if (BN_equals_zero(y) && !BN_assign_word(y, static_cast<BN_ULONG>(i))) return fail(0);
            }
            int r = BN_kronecker_symbol(y, q, ctx);
            if (r < -1) return fail(0);
            if (r == 0) return fail(BN_R_P_IS_NOT_PRIME);
            if (r == -1) break;
            if (i >= 81) return fail(BN_R_TOO_MANY_ITERATIONS);
        }
        if (!BN_rshift(q, q, e) || !BN_mod_exponentiate(y, y, q, p, ctx)) return fail(0);
        if (BN_equals_one(y)) return fail(BN_R_P_IS_NOT_PRIME);
        if (!BN_rshift(t, q, 1)) return fail(0);
        if (BN_equals_zero(t)) {
            if (!BN_mod_nonneg(t, A, p, ctx)) return fail(0);
            if (BN_equals_zero(t)) {
                BN_make_zero(ret);
                return ret;
            }
            if (!BN_assign_word(x, 1)) return fail(0);
        } else {
            if (!BN_mod_exponentiate(x, A, t, p, ctx)) return fail(0);
            if (BN_equals_zero(x)) {
                BN_make_zero(ret);
                return ret;
            }
        }
        // b = x^2 A = A^q, x = A^((q + 1) / 2).
        if (!BN_mod_square(b, x, p, ctx) || !BN_mod_product(b, b, A, p, ctx) || !BN_mod_product(x, x, A, p, ctx))
            return fail(0);
        for (;;) {
            if (BN_equals_one(b)) break;
            // The least i with b^(2^i) = 1.
            int i = 1;
            if (!BN_mod_square(t, b, p, ctx)) return fail(0);
            while (!BN_equals_one(t)) {
                if (++i >= e) return fail(BN_R_NOT_A_SQUARE);
                if (!BN_mod_product(t, t, t, p, ctx)) return fail(0);
            }
            if (!BN_assign(t, y)) return fail(0);
            for (int j = e - i - 1; j > 0; --j)
                if (!BN_mod_square(t, t, p, ctx)) return fail(0);
            if (!BN_mod_product(y, t, t, p, ctx) || !BN_mod_product(x, x, t, p, ctx) ||
                !BN_mod_product(b, b, y, p, ctx))
                return fail(0);
            e = i;
        }
        root = x;
    }
    if (root != ret && !BN_assign(ret, root)) return fail(0);
    // Check: the root squared must give A back.
    if (!BN_mod_square(x, ret, p, ctx)) return fail(0);
    if (BN_compare(x, A) != 0) return fail(BN_R_NOT_A_SQUARE);
    return ret;
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_sqrt, BN_mod_sqrt);
