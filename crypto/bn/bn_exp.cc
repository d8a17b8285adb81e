// Modular exponentiation: the choice of method, the sliding-window methods
// (plain products, reciprocal reduction, Montgomery products) and the
// unreduced power.
#include "bn_exp_window.h"
#include "internal/bn_x86.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/x86cap.h"

using namespace tamzel::bn;

namespace tamzel::bn {

// Computes powers with and without a modulus. BN_mod_exponentiate picks Montgomery products for an
// odd modulus and reciprocal reduction for an even one. The simple and reciprocal methods share
// plain_window_method and differ only in the product they pass to it, while BN_mod_exp_mont runs
// the same sliding window on values in Montgomery form, starting from bn_mont_one. Inputs flagged
// constant-time are sent to the constant-time routine or refused.
int bn_mont_one(BIGNUM* r, const BIGNUM* m, BN_MONT_CTX* mont, BN_CTX* ctx) {
    const int top = m->used;
    // With the top bit set, R = 2^(32 top) is less than 2m, so R mod m is simply R - m, the two's
    // complement of m. An odd m has a nonzero low limb, so no carry leaves it and the other limbs
    // are just inverted. For the single limb 0xFFFFFFFB the result is 5.
    if (m->limbs[top - 1] & 0x80000000u) {
        if (!bn_ensure_words(r, top)) return 0;
        r->limbs[0] = 0u - m->limbs[0];
        for (int i = 1; i < top; ++i) r->limbs[i] = ~m->limbs[i];
        r->used = top;
        r->negative = 0;
        return 1;
    }
    return bn_to_mont_form_fixed_top(r, BN_const_one(), mont, ctx);
}

}  // namespace tamzel::bn

namespace {

// The simple and reciprocal methods: base a mod m, accumulator from 1 in a
// temporary (r may be a or p), products by mul.
template <class Mul>
int plain_window_method(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx, Mul mul) {
    if (BN_bit_length(p) == 0) return exp_zero_result(r, m);
    Frame frame(ctx);
    BIGNUM* d = BN_CTX_get(ctx);
    BIGNUM* acc = BN_CTX_get(ctx);
    BIGNUM* val[kMaxWindowTable] = {BN_CTX_get(ctx)};
    // A failed get makes the later ones fail too, so testing the last of the three covers d and
    // acc.
    if (!val[0]) return 0;
    if (!BN_mod_nonneg(val[0], a, m, ctx)) return 0;
    // The exponent is nonzero here, so a base that is 0 mod m gives 0. The zero exponent has to be
    // handled first, since its result does not depend on the base.
    if (BN_equals_zero(val[0])) {
        BN_make_zero(r);
        return 1;
    }
    if (!BN_assign_word(acc, 1) || !sliding_window(acc, p, val, d, ctx, mul)) return 0;
    return BN_assign(r, acc) != nullptr;
}

}  // namespace

extern "C" {

int BN_mod_exponentiate(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx) {
    if (BN_parity_odd(m)) {
        // A zero base has no limbs and takes the general route. Flagged inputs also skip the
        // single-limb shortcut, so that BN_mod_exp_mont can pass them on.
        if (a->used == 1 && !a->negative && !any_constant_time(a, p, m))
            return BN_mod_exp_mont_word(r, a->limbs[0], p, m, ctx, nullptr);
        return BN_mod_exp_mont(r, a, p, m, ctx, nullptr);
    }
    return BN_mod_exp_recp(r, a, p, m, ctx);
}

int BN_mod_exp_simple(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx) {
    if (any_constant_time(a, p, m)) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    auto mul = [&](BIGNUM* out, const BIGNUM* x, const BIGNUM* y) { return BN_mod_product(out, x, y, m, ctx); };
    return plain_window_method(r, a, p, m, ctx, mul);
}

int BN_mod_exp_recp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx) {
    if (any_constant_time(a, p, m)) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (BN_bit_length(p) == 0) return exp_zero_result(r, m);
    BN_RECP_CTX recp;
    BN_RECP_CTX_prepare(&recp);
    int ok = 0;
    if (m->negative) {
        // The reciprocal is set up from the magnitude of m, on a copy because m is const. The copy
        // is gone before the products run, while the window method still gets the signed m.
        BIGNUM* abs_m = BN_duplicate(m);
        if (abs_m) {
            abs_m->negative = 0;
            ok = BN_RECP_CTX_setup(&recp, abs_m, ctx);
            BN_destroy(abs_m);
        }
    } else {
        ok = BN_RECP_CTX_setup(&recp, m, ctx);
    }
    if (ok) {
        auto mul = [&](BIGNUM* out, const BIGNUM* x, const BIGNUM* y) {
            return BN_mod_product_reciprocal(out, x, y, &recp, ctx);
        };
        ok = plain_window_method(r, a, p, m, ctx, mul);
    }
    BN_RECP_CTX_destroy(&recp);
    return ok;
}

int BN_mod_exp_mont(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                    BN_MONT_CTX* mont) {
    if (any_constant_time(a, p, m)) return BN_mod_exp_mont_consttime(rr, a, p, m, ctx, mont);
    if (!BN_parity_odd(m)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (BN_bit_length(p) == 0) return exp_zero_result(rr, m);
    Frame frame(ctx);
    BIGNUM* d = BN_CTX_get(ctx);
    BIGNUM* r = BN_CTX_get(ctx);
    BIGNUM* val[kMaxWindowTable] = {BN_CTX_get(ctx)};
    if (!val[0]) return 0;
    MontFor mf(mont, m, ctx);
    BN_MONT_CTX* mc = mf.get();
    if (!mc) return 0;
    const BIGNUM* base = a;
    // A base already in 0..m-1 is used as it stands, which saves a division.
    if (a->negative || BN_compare_magnitude(a, m) >= 0) {
        if (!BN_mod_nonneg(val[0], a, m, ctx)) return 0;
        base = val[0];
    }
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_IFMA) {
        const int done = bn_mod_exp_ifma_public(rr, base, p, m, mc, ctx);
        // A negative value means the IFMA code did not take the job, and the generic path below
        // runs. Zero or one is the final result.
        if (done >= 0) return done;
    }
#endif
    if (!bn_to_mont_form_fixed_top(val[0], base, mc, ctx)) return 0;
    if (!bn_mont_one(r, m, mc, ctx)) return 0;
    auto mul = [&](BIGNUM* out, const BIGNUM* x, const BIGNUM* y) {
        return bn_mont_multiply_fixed_top(out, x, y, mc, ctx);
    };
    if (!sliding_window(r, p, val, d, ctx, mul)) return 0;
    // rr is first written here on this path, after the last use of a and p, so it may be the same
    // object as either.
    return BN_from_mont_form(rr, r, mc, ctx);
}

// Square and multiply from the lowest bit, with no reduction, so v about doubles in length at each
// squaring. For p = 5, rr starts as a, v becomes a^2 and then a^4, and bit 2 makes rr a^5. For p =
// 0 the loop is skipped and the result is 1.
int BN_exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    if (((a->flags | p->flags) & BN_FLAG_CONSTANT_TIME) != 0) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    Frame frame(ctx);
    // The loop reads the bits of p while rr changes, so the product must not be built in p itself.
    BIGNUM* rr = (r == a || r == p) ? BN_CTX_get(ctx) : r;
    BIGNUM* v = BN_CTX_get(ctx);
    if (!rr || !v || !BN_assign(v, a)) return 0;
    const int bits = BN_bit_length(p);
    if (!(BN_parity_odd(p) ? BN_assign(rr, a) != nullptr : BN_assign_word(rr, 1) != 0)) return 0;
    for (int i = 1; i < bits; ++i) {
        if (!BN_square(v, v, ctx)) return 0;
        if (BN_test_bit(p, i) && !BN_multiply(rr, rr, v, ctx)) return 0;
    }
    return r == rr || BN_assign(r, rr) != nullptr;
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_exponentiate, BN_mod_exponentiate);
TAMZEL_SLOT(BN_mod_exp_mont, BN_mod_exp_mont);
TAMZEL_SLOT(BN_mod_exp_simple, BN_mod_exp_simple);
TAMZEL_SLOT(BN_mod_exp_recp, BN_mod_exp_recp);
TAMZEL_SLOT(BN_exp, BN_exp);
