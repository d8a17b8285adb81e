// Arithmetic between a number and one 32-bit word.
#include "internal/bn_impl.h"
#include "internal/slots.h"

using tamzel::bn::DLimb;
using tamzel::bn::Limb;

extern "C" {

BN_ULONG BN_remainder_by_word(const BIGNUM* a, BN_ULONG w) {
    // No real remainder can equal this value, since a remainder is below w and so at most
    // 0xFFFFFFFE.
    if (w == 0) return 0xFFFFFFFFu;
    DLimb ret = 0;
    // ret stays below w, so ret shifted up by 32 bits plus a limb fits in 64 bits. The sign of a
    // is ignored.
    for (int i = a->used - 1; i >= 0; --i) ret = ((ret << 32) | a->limbs[i]) % w;
    return static_cast<Limb>(ret);
}

// Leaves the quotient in a and returns the remainder of the magnitude.
BN_ULONG BN_divide_by_word(BIGNUM* a, BN_ULONG w) {
    if (w == 0) return 0xFFFFFFFFu;
    if (a->used == 0) return 0;
    // Normalise the divisor so each step is one 2-by-1 division.
    const int j = 32 - BN_word_bit_length(w);
    // For 25 / 10, j is 28: both are shifted, the quotient stays 2, and the remainder comes out as
    // 5 x 2^28 until it is shifted back below.
    w <<= j;
    if (!BN_lshift(a, a, j)) return 0xFFFFFFFFu;
    Limb ret = 0;
    for (int i = a->used - 1; i >= 0; --i) {
        Limb l = a->limbs[i];
        Limb d = bn_limb_div_2by1(ret, l, w);
        ret = l - d * w;
        a->limbs[i] = d;
    }
    if (a->used > 0 && a->limbs[a->used - 1] == 0) --a->used;
    ret >>= j;
    if (a->used == 0) a->negative = 0;
    return ret;
}

int BN_scale_by_word(BIGNUM* a, BN_ULONG w) {
    if (a->used == 0) return 1;
    if (w == 0) {
        BN_make_zero(a);
        return 1;
    }
    Limb carry = bn_limbs_mul(a->limbs, a->limbs, a->used, w);
    if (carry) {
        if (!bn_ensure_words(a, a->used + 1)) return 0;
        a->limbs[a->used++] = carry;
    }
    return 1;
}

int BN_increment_by_word(BIGNUM* a, BN_ULONG w) {
    if (w == 0) return 1;
    if (a->used == 0) return BN_assign_word(a, w);
    // Works on the magnitude, as -a + w = -(a - w). For -3 + 5 the subtraction gives -2 and the
    // flip makes it 2; zero is left without a sign.
    if (a->negative) {
        a->negative = 0;
        int ok = BN_decrement_by_word(a, w);
        if (!BN_equals_zero(a)) a->negative = !a->negative;
        return ok;
    }
    int i = 0;
    for (; w != 0 && i < a->used; ++i) {
        Limb l = a->limbs[i] + w;
        a->limbs[i] = l;
        // The sum wrapped exactly if it is below the addend: 0xFFFFFFFF + 2 leaves 1, so 1 is
        // carried.
        w = l < w ? 1 : 0;
    }
    if (w && i == a->used) {
        if (!bn_ensure_words(a, a->used + 1)) return 0;
        a->limbs[a->used++] = w;
    }
    return 1;
}

int BN_decrement_by_word(BIGNUM* a, BN_ULONG w) {
    if (w == 0) return 1;
    if (a->used == 0) {
        int ok = BN_assign_word(a, w);
        if (ok) BN_set_sign(a, 1);
        return ok;
    }
    if (a->negative) {
        a->negative = 0;
        int ok = BN_increment_by_word(a, w);
        a->negative = 1;
        return ok;
    }
    // The only case where the result changes sign. Past it the magnitude is at least w, given a
    // nonzero top limb, so the borrow loop below ends within the number.
    if (a->used == 1 && a->limbs[0] < w) {
        a->limbs[0] = w - a->limbs[0];
        a->negative = 1;
        return 1;
    }
    int i = 0;
    for (;;) {
        Limb l = a->limbs[i];
        a->limbs[i] = l - w;
        if (l >= w) break;
        ++i;
        w = 1;
    }
    // Only the top limb can shorten the number; a zero limb lower down is an ordinary digit.
    if (a->limbs[i] == 0 && i == a->used - 1) --a->used;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BN_remainder_by_word, BN_remainder_by_word);
TAMZEL_SLOT(BN_divide_by_word, BN_divide_by_word);
TAMZEL_SLOT(BN_scale_by_word, BN_scale_by_word);
TAMZEL_SLOT(BN_increment_by_word, BN_increment_by_word);
TAMZEL_SLOT(BN_decrement_by_word, BN_decrement_by_word);
