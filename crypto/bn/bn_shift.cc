// Shifts by one bit and by any count; the fixed-top forms keep a limb count
// that depends only on the input length and the count.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/constant_time.h"
#include "internal/slots.h"

namespace ct = tamzel::ct;
using tamzel::bn::Limb;

extern "C" {

int BN_shift_left_one(BIGNUM* r, const BIGNUM* a) {
    if (r != a) {
        // Room for one more limb is needed even if nothing is carried out, as the carry is stored
        // unconditionally below.
        if (!bn_ensure_words(r, a->used + 1)) return 0;
        r->negative = a->negative;
        r->used = a->used;
    } else if (!bn_ensure_words(r, a->used + 1)) {
        return 0;
    }
    Limb carry = 0;
    for (int i = 0; i < a->used; ++i) {
        Limb t = a->limbs[i];
        r->limbs[i] = (t << 1) | carry;
        carry = t >> 31;
    }
    // The carry is 0 or 1, so it serves both as the new top limb and as the growth in length:
    // 0x80000001 becomes {2, 1}.
    r->limbs[r->used] = carry;
    r->used += static_cast<int>(carry);
    return 1;
}

int BN_shift_right_one(BIGNUM* r, const BIGNUM* a) {
    if (a->used == 0) {
        BN_make_zero(r);
        return 1;
    }
    const int i = a->used;
    if (r != a) {
        if (!bn_ensure_words(r, i)) return 0;
        r->negative = a->negative;
    }
    r->used = i;
    Limb t = a->limbs[i - 1];
    r->limbs[i - 1] = t >> 1;
    Limb carry = t << 31;
    // Only a top limb of 1 shifts to zero, so the length drops by one at most: {0, 1} becomes
    // {0x80000000}.
    if (t == 1) --r->used;
    for (int j = i - 2; j >= 0; --j) {
        t = a->limbs[j];
        r->limbs[j] = (t >> 1) | carry;
        carry = t << 31;
    }
    // Halving -1 gives zero, which must not keep a minus sign.
    if (r->used == 0) r->negative = 0;
    return 1;
}

int bn_shift_left_fixed_top(BIGNUM* r, const BIGNUM* a, int n) {  // CT: only the lengths and n leak
    const int nw = n / 32;
    // For a whole-limb shift the complementary count would be 32, which is undefined for a 32-bit
    // limb. The modulo makes it 0 and the mask discards the bits that then come through: n = 64
    // gives nw = 2, lb = rb = 0 and mask 0.
    const Limb lb = static_cast<Limb>(n) % 32, rb = (32 - lb) % 32;
    const Limb mask = ~ct::is_zero<Limb>(lb);
    const int used = a->used;
    if (!bn_ensure_words(r, nw + used + 1)) return 0;
    Limb* t = r->limbs + nw;
    // Taken after bn_ensure_words, which may move the limbs when r is a.
    const Limb* f = a->limbs;
    if (used > 0) {  // public: the length
        // From the top down, so that r may be a.
        Limb l = f[used - 1];
        t[used] = (l >> rb) & mask;
        for (int i = used - 1; i > 0; --i) {
            Limb m = f[i - 1];
            t[i] = (l << lb) | ((m >> rb) & mask);
            l = m;
        }
        t[0] = l << lb;
    } else {
        t[0] = 0;
    }
    // The low limbs are cleared last: when r is a they are still source limbs until the loop has
    // read them.
    if (nw > 0) std::memset(r->limbs, 0, static_cast<size_t>(nw) * sizeof(Limb));
    r->negative = a->negative;
    // The length stays at its maximum even if the top limb is zero; BN_lshift trims it afterwards.
    r->used = nw + used + 1;
    return 1;
}

int bn_shift_right_fixed_top(BIGNUM* r, const BIGNUM* a, int n) {  // CT: only the lengths and n leak
    const int nw = n / 32;
    const Limb rb = static_cast<Limb>(n) % 32, lb = (32 - rb) % 32;
    const Limb mask = ~ct::is_zero<Limb>(rb);
    const int used = a->used;
    if (nw >= used) {  // public: the length and the count
        BN_make_zero(r);
        return 1;
    }
    const int top = used - nw;
    if (r != a && !bn_ensure_words(r, top)) return 0;
    Limb* t = r->limbs;
    const Limb* f = a->limbs + nw;
    // Going upwards, each step reads only limbs at or above the one it writes, so r may be a. The
    // top limb is handled apart because f[top] lies past the number.
    for (int i = 0; i < top - 1; ++i) t[i] = (f[i] >> rb) | ((f[i + 1] << lb) & mask);
    t[top - 1] = f[top - 1] >> rb;
    r->negative = a->negative;
    r->used = top;
    return 1;
}

int BN_lshift(BIGNUM* r, const BIGNUM* a, int n) {
    if (n < 0) {
        VARL_RAISE(ERR_LIB_BN, BN_R_INVALID_SHIFT);
        return 0;
    }
    int ok = bn_shift_left_fixed_top(r, a, n);
    if (ok) bn_trim_top(r);
    return ok;
}

int BN_rshift(BIGNUM* r, const BIGNUM* a, int n) {
    if (n < 0) {
        VARL_RAISE(ERR_LIB_BN, BN_R_INVALID_SHIFT);
        return 0;
    }
    int ok = bn_shift_right_fixed_top(r, a, n);
    bn_trim_top(r);
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(BN_shift_left_one, BN_shift_left_one);
TAMZEL_SLOT(BN_shift_right_one, BN_shift_right_one);
TAMZEL_SLOT(BN_lshift, BN_lshift);
TAMZEL_SLOT(BN_rshift, BN_rshift);
