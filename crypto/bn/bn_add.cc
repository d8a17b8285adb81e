// Addition and subtraction of magnitudes and of signed numbers.
#include <utility>

#include "internal/bn_impl.h"
#include "internal/slots.h"

using tamzel::bn::Limb;

namespace {

// r = a + b where b counts with the sign b_neg (its own for a sum, the
// opposite for a difference). The sign is stored after the magnitude step.
int signed_add(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, int b_neg) {
    int ok, neg;
    if (a->negative == b_neg) {
        neg = a->negative;
        ok = BN_magnitude_sum(r, a, b);
    } else {
        int cmp = BN_compare_magnitude(a, b);
        if (cmp == 0) {
            BN_make_zero(r);
            return 1;
        }
        neg = cmp > 0 ? a->negative : b_neg;
        ok = cmp > 0 ? BN_usub(r, a, b) : BN_usub(r, b, a);
    }
    r->negative = neg;
    return ok;
}

}  // namespace

extern "C" {

int BN_magnitude_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
    if (a->used < b->used) std::swap(a, b);
    const int max = a->used, min = b->used;
    // Grow first: r may be a or b, so their arrays are read only afterwards.
    if (!bn_ensure_words(r, max + 1)) return 0;
    r->used = max;
    Limb carry = bn_limbs_add(r->limbs, a->limbs, b->limbs, min);
    for (int i = min; i < max; ++i) {
        Limb t = a->limbs[i] + carry;
        r->limbs[i] = t;
        carry &= static_cast<Limb>(t == 0);
    }
    r->limbs[max] = carry;
    r->used += static_cast<int>(carry);
    r->negative = 0;
    return 1;
}

int BN_usub(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
    const int max = a->used, min = b->used;
    if (max < min) {
        VARL_RAISE(ERR_LIB_BN, BN_R_ARG2_LT_ARG3);
        return 0;
    }
    if (!bn_ensure_words(r, max)) return 0;
    Limb borrow = bn_limbs_sub(r->limbs, a->limbs, b->limbs, min);
    for (int i = min; i < max; ++i) {
        Limb t = a->limbs[i];
        r->limbs[i] = t - borrow;
        borrow &= static_cast<Limb>(t == 0);
    }
    r->used = max;
    r->negative = 0;
    bn_trim_top(r);
    return 1;
}

int BN_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { return signed_add(r, a, b, b->negative); }

int BN_difference(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) { return signed_add(r, a, b, !b->negative); }

}  // extern "C"

TAMZEL_SLOT(BN_magnitude_sum, BN_magnitude_sum);
TAMZEL_SLOT(BN_usub, BN_usub);
TAMZEL_SLOT(BN_sum, BN_sum);
TAMZEL_SLOT(BN_difference, BN_difference);
