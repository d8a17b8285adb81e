// Modular inverse: a binary variant for odd moduli up to 2048 bits, a
// Euclid variant with quotient shortcuts, and a constant-time Euclid for
// operands with the constant-time flag.
#include "bn_local.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

struct Work {
    BIGNUM *A, *B, *X, *D, *M, *Y, *T;
};

// Binary variant: halvings of B and A with X, Y kept as multiples of a.
bool binary_loop(Work& w, const BIGNUM* n) {
    while (!BN_equals_zero(w.B)) {
        int shift = 0;
        while (!BN_test_bit(w.B, shift)) {
            ++shift;
            if (BN_parity_odd(w.X) && !BN_magnitude_sum(w.X, w.X, n)) return false;
            if (!BN_shift_right_one(w.X, w.X)) return false;
        }
        if (shift > 0 && !BN_rshift(w.B, w.B, shift)) return false;
        shift = 0;
        while (!BN_test_bit(w.A, shift)) {
            ++shift;
            if (BN_parity_odd(w.Y) && !BN_magnitude_sum(w.Y, w.Y, n)) return false;
            if (!BN_shift_right_one(w.Y, w.Y)) return false;
        }
        if (shift > 0 && !BN_rshift(w.A, w.A, shift)) return false;
        if (BN_compare_magnitude(w.B, w.A) >= 0) {
            if (!BN_magnitude_sum(w.X, w.X, w.Y) || !BN_usub(w.B, w.B, w.A)) return false;
        } else {
            if (!BN_magnitude_sum(w.Y, w.Y, w.X) || !BN_usub(w.A, w.A, w.B)) return false;
        }
    }
    return true;
}

// tmp = D * X + Y with the shortcuts for small quotients.
bool combine(BIGNUM* tmp, const BIGNUM* D, const BIGNUM* X, const BIGNUM* Y, BN_CTX* ctx) {
    bool ok;
    if (BN_equals_one(D)) {
        return BN_sum(tmp, X, Y);
    } else if (BN_equals_word(D, 2)) {
        ok = BN_shift_left_one(tmp, X);
    } else if (BN_equals_word(D, 4)) {
        ok = BN_lshift(tmp, X, 2);
    } else if (D->used == 1) {
        ok = BN_assign(tmp, X) && BN_scale_by_word(tmp, D->limbs[0]);
    } else {
        ok = BN_multiply(tmp, D, X, ctx);
    }
    return ok && BN_sum(tmp, tmp, Y);
}

// A = B, B = M, M = old Y, Y = X, X = tmp (the old A).
void rotate(Work& w) {
    BIGNUM* tmp = w.A;
    w.A = w.B;
    w.B = w.M;
    w.M = w.Y;
    w.Y = w.X;
    w.X = tmp;
}

// Euclid with the quotients 1, 2 and 3 found by comparison.
bool euclid_loop(Work& w, int* sign, BN_CTX* ctx) {
    while (!BN_equals_zero(w.B)) {
        const int la = BN_bit_length(w.A), lb = BN_bit_length(w.B);
        if (la == lb) {
            if (!BN_assign_word(w.D, 1) || !BN_difference(w.M, w.A, w.B)) return false;
        } else if (la == lb + 1) {
            if (!BN_shift_left_one(w.T, w.B)) return false;
            if (BN_compare_magnitude(w.A, w.T) < 0) {
                if (!BN_assign_word(w.D, 1) || !BN_difference(w.M, w.A, w.B)) return false;
            } else {
                if (!BN_difference(w.M, w.A, w.T) || !BN_sum(w.D, w.T, w.B)) return false;
                if (BN_compare_magnitude(w.A, w.D) < 0) {
                    if (!BN_assign_word(w.D, 2)) return false;
                } else {
                    if (!BN_assign_word(w.D, 3) || !BN_difference(w.M, w.M, w.B)) return false;
                }
            }
        } else {
            if (!BN_div(w.D, w.M, w.A, w.B, ctx)) return false;
        }
        if (!combine(w.A, w.D, w.X, w.Y, ctx)) return false;
        rotate(w);
        *sign = -*sign;
    }
    return true;
}

// Euclid without shortcuts; the numerator carries the constant-time flag.
bool ct_euclid_loop(Work& w, int* sign, BN_CTX* ctx) {  // CT: the quotient sequence leaks through timing
    while (!BN_equals_zero(w.B)) {
        BIGNUM numerator;
        bn_record_init(&numerator);
        BN_alias_with_flags(&numerator, w.A, BN_FLAG_CONSTANT_TIME);
        if (!BN_div(w.D, w.M, &numerator, w.B, ctx)) return false;
        if (!BN_multiply(w.A, w.D, w.X, ctx) || !BN_sum(w.A, w.A, w.Y)) return false;
        rotate(w);
        *sign = -*sign;
    }
    return true;
}

}  // namespace

extern "C" {

BIGNUM* bn_mod_inverse_core(BIGNUM* in, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, int* no_inverse) {
    if (BN_abs_equals_word(n, 1) || BN_equals_zero(n)) {
        *no_inverse = 1;
        return nullptr;
    }
    *no_inverse = 0;
    const bool ct = ((a->flags | n->flags) & BN_FLAG_CONSTANT_TIME) != 0;
    Frame frame(ctx);
    Work w;
    w.A = BN_CTX_get(ctx);
    w.B = BN_CTX_get(ctx);
    w.X = BN_CTX_get(ctx);
    w.D = BN_CTX_get(ctx);
    w.M = BN_CTX_get(ctx);
    w.Y = BN_CTX_get(ctx);
    w.T = BN_CTX_get(ctx);
    if (!w.T) return nullptr;
    BIGNUM* out = in ? in : BN_new();
    if (!out) return nullptr;
    auto fail = [&]() -> BIGNUM* {
        if (!in) BN_destroy(out);
        return nullptr;
    };
    if (!BN_assign_word(w.X, 1) || !BN_assign(w.B, a) || !BN_assign(w.A, n)) return fail();
    BN_make_zero(w.Y);
    w.A->negative = 0;
    if (w.B->negative || BN_compare_magnitude(w.B, w.A) >= 0) {
        bool ok;
        if (ct) {
            BIGNUM numerator;
            bn_record_init(&numerator);
            BN_alias_with_flags(&numerator, w.B, BN_FLAG_CONSTANT_TIME);
            ok = BN_mod_nonneg(w.B, &numerator, w.A, ctx);
        } else {
            ok = BN_mod_nonneg(w.B, w.B, w.A, ctx);
        }
        if (!ok) return fail();
    }
    int sign = -1;
    bool ok;
    if (ct) {
        ok = ct_euclid_loop(w, &sign, ctx);
    } else if (BN_parity_odd(n) && BN_bit_length(n) <= 2048) {
        ok = binary_loop(w, n);
    } else {
        ok = euclid_loop(w, &sign, ctx);
    }
    if (!ok) return fail();
    if (sign < 0 && !BN_difference(w.Y, n, w.Y)) return fail();
    if (!BN_equals_one(w.A)) {
        *no_inverse = 1;
        return fail();
    }
    if (!w.Y->negative && BN_compare_magnitude(w.Y, n) < 0) {
        if (!BN_assign(out, w.Y)) return fail();
    } else if (!BN_mod_nonneg(out, w.Y, n, ctx)) {
        return fail();
    }
    return out;
}

BIGNUM* BN_mod_inverse(BIGNUM* in, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx) {
    BN_CTX* own = nullptr;
    if (!ctx) {
        own = ctx = BN_CTX_new_ex(nullptr);
        if (!ctx) {
            VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    }
    int no_inverse = 0;
    BIGNUM* r = bn_mod_inverse_core(in, a, n, ctx, &no_inverse);
    if (no_inverse) VARL_RAISE(ERR_LIB_BN, BN_R_NO_INVERSE);
    BN_CTX_destroy(own);
    return r;
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_inverse, BN_mod_inverse);
