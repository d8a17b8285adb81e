// a1^p1 * a2^p2 mod m with one shared chain of Montgomery squarings.
#include <initializer_list>

#include "bn_exp_window.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

int bit(const BIGNUM* p, int i) { return i >= 0 ? BN_test_bit(p, i) : 0; }

struct Base {
    const BIGNUM* p;
    int bits, w;
    BIGNUM* val[kMaxWindowTable];
    int wvalue = 0, wpos = 0;
};

// val[i] = base^(2i+1) in Montgomery form; *zero when the base is 0 mod m.
// A zero exponent makes the factor 1 whatever the base is: no table then.
int prepare(Base& b, const BIGNUM* a, const BIGNUM* m, BIGNUM* d, BN_MONT_CTX* mont, BN_CTX* ctx, bool* zero) {
    if (b.bits == 0) return 1;
    b.val[0] = BN_CTX_get(ctx);
    if (!b.val[0]) return 0;
    const BIGNUM* base = a;
    if (a->negative || BN_compare_magnitude(a, m) >= 0) {
        // The remainder keeps the base's sign, and so does the result.
        if (!BN_div(nullptr, b.val[0], a, m, ctx)) return 0;
        base = b.val[0];
    }
    if (BN_equals_zero(base)) {
        *zero = true;
        return 1;
    }
    if (!BN_to_mont_form(b.val[0], base, mont, ctx)) return 0;
    if (b.w > 1) {
        if (!BN_mont_multiply(d, b.val[0], b.val[0], mont, ctx)) return 0;
        for (int i = 1; i < (1 << (b.w - 1)); ++i) {
            b.val[i] = BN_CTX_get(ctx);
            if (!b.val[i] || !BN_mont_multiply(b.val[i], b.val[i - 1], d, mont, ctx)) return 0;
        }
    }
    return 1;
}

// Opens a window of up to w bits ending in a set bit when bit i starts one.
void open_window(Base& b, int i) {
    if (b.wvalue != 0 || !BN_test_bit(b.p, i)) return;
    int j = i - b.w + 1;
    while (!bit(b.p, j)) ++j;
    b.wpos = j;
    b.wvalue = 1;
    for (j = i - 1; j >= b.wpos; --j) b.wvalue = (b.wvalue << 1) | bit(b.p, j);
}

}  // namespace

extern "C" {

int BN_mod_exp2_mont(BIGNUM* rr, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* a2, const BIGNUM* p2,
                     const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont) {
    if (!BN_parity_odd(m)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    Base b1{}, b2{};
    b1.p = p1;
    b2.p = p2;
    b1.bits = BN_bit_length(p1);
    b2.bits = BN_bit_length(p2);
    if (b1.bits == 0 && b2.bits == 0) return BN_assign_word(rr, 1);
    const int bits = b1.bits > b2.bits ? b1.bits : b2.bits;
    b1.w = window_bits(b1.bits);
    b2.w = window_bits(b2.bits);

    MontExpFrame frame(mont, m, ctx);
    BN_MONT_CTX* mc = frame.mont();
    if (!mc) return 0;
    BIGNUM *d = frame.d(), *r = frame.r();
    bool zero = false;
    if (!prepare(b1, a1, m, d, mc, ctx, &zero)) return 0;
    if (!zero && !prepare(b2, a2, m, d, mc, ctx, &zero)) return 0;
    if (zero) {
        BN_make_zero(rr);
        return 1;
    }
    BIGNUM* one = BN_CTX_get(ctx);
    if (!one || !BN_assign_word(one, 1) || !BN_to_mont_form(r, one, mc, ctx)) return 0;
    bool r_is_one = true;
    for (int i = bits - 1; i >= 0; --i) {
        if (!r_is_one && !BN_mont_multiply(r, r, r, mc, ctx)) return 0;
        for (Base* b : {&b1, &b2}) {
            open_window(*b, i);
            if (b->wvalue != 0 && i == b->wpos) {
                if (!BN_mont_multiply(r, r, b->val[b->wvalue >> 1], mc, ctx)) return 0;
                b->wvalue = 0;
                r_is_one = false;
            }
        }
    }
    return BN_from_mont_form(rr, r, mc, ctx);
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_exp2_mont, BN_mod_exp2_mont);
