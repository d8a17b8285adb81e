// a^p mod m for a one-word base: powers of the base stay in a word until a
// word product overflows, and only then join the Montgomery accumulator.
#include <utility>

#include "bn_exp_window.h"
#include "internal/slots.h"

using namespace tamzel::bn;

extern "C" {

int BN_mod_exp_mont_word(BIGNUM* rr, BN_ULONG a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                         BN_MONT_CTX* mont) {
    if (((p->flags | m->flags) & BN_FLAG_CONSTANT_TIME) != 0) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (!BN_parity_odd(m)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (m->used == 1) a %= m->limbs[0];
    const int bits = BN_bit_length(p);
    if (bits == 0) return exp_zero_result(rr, m);
    if (a == 0) {
        BN_make_zero(rr);
        return 1;
    }
    MontExpFrame frame(mont, m, ctx);
    BN_MONT_CTX* mc = frame.mont();
    if (!mc) return 0;
    BIGNUM *d = frame.d(), *r = frame.r();

    bool r_is_one = true;
    // r = r * w mod m; r stays in Montgomery form.
    auto fold = [&](BN_ULONG w) {
        if (r_is_one) {
            r_is_one = false;
            return BN_assign_word(r, w) && BN_to_mont_form(r, r, mc, ctx);
        }
        if (!BN_scale_by_word(r, w) || !BN_div(nullptr, d, r, m, ctx)) return false;
        std::swap(r, d);
        return true;
    };
    BN_ULONG w = a;
    for (int b = bits - 2; b >= 0; --b) {
        DLimb next = static_cast<DLimb>(w) * w;
        if (hi(next)) {
            if (!fold(w)) return 0;
            next = 1;
        }
        w = lo(next);
        if (!r_is_one && !BN_mont_multiply(r, r, r, mc, ctx)) return 0;
        if (BN_test_bit(p, b)) {
            next = static_cast<DLimb>(w) * a;
            if (hi(next)) {
                if (!fold(w)) return 0;
                next = a;
            }
            w = lo(next);
        }
    }
    if (w != 1 && !fold(w)) return 0;
    if (r_is_one) return BN_assign_word(rr, 1);
    return BN_from_mont_form(rr, r, mc, ctx);
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_exp_mont_word, BN_mod_exp_mont_word);
