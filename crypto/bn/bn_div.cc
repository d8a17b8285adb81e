// Long division with a normalised divisor. The number of quotient steps and
// the memory touched depend only on the limb counts. On x86-64 with MULX/ADX
// the steps run on 64-bit words; the results keep the limb counts of the
// 32-bit form.
#include "internal/bn_impl.h"
#include "internal/bn_x86.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/x86cap.h"

using tamzel::bn::DLimb;
using tamzel::bn::Limb;

extern "C" {

int bn_divide_fixed_top(BIGNUM* dv, BIGNUM* rm, const BIGNUM* num, const BIGNUM* divisor,
                        BN_CTX* ctx) {  // CT: only the limb counts and the estimate correction leak
    // dv or rm may be num or divisor: read the signs before anything is written.
    const int num_neg = num->negative, div_neg = divisor->negative;
    tamzel::bn::Frame frame(ctx);
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_ADX) {
        // The 32-bit form's counts: a quotient of num_n + 1 - div_n limbs
        // (at least 1), a remainder of div_n limbs.
        const int nl = num->used, dl = divisor->used;
        const int ql = nl + 1 - dl > 1 ? nl + 1 - dl : 1;
        if ((!dv || bn_ensure_words(dv, ql)) && (!rm || bn_ensure_words(rm, dl)) &&
            bn_div_words_x86(dv ? dv->limbs : nullptr, ql, rm ? rm->limbs : nullptr, num->limbs, nl,
                             divisor->limbs, dl)) {
            if (dv) {
                dv->used = ql;
                dv->negative = num_neg ^ div_neg;
            }
            if (rm) {
                rm->used = dl;
                rm->negative = num_neg;
            }
            return 1;
        }
    }
#endif
    BIGNUM* res = dv ? dv : BN_CTX_get(ctx);
    BIGNUM* tmp = BN_CTX_get(ctx);
    BIGNUM* snum = BN_CTX_get(ctx);
    BIGNUM* sdiv = BN_CTX_get(ctx);
    if (!res || !sdiv) return 0;

    if (!BN_assign(sdiv, divisor)) return 0;
    const int norm_shift = 32 - BN_word_bit_length(sdiv->limbs[sdiv->used - 1]);
    const Limb rshift = static_cast<Limb>(32 - norm_shift) & 31;
    const Limb mask = ~tamzel::ct::is_zero<Limb>(static_cast<Limb>(norm_shift));
    Limb carry = 0;
    for (int i = 0; i < sdiv->used; ++i) {
        Limb l = sdiv->limbs[i];
        sdiv->limbs[i] = (l << norm_shift) | carry;
        carry = (l >> rshift) & mask;
    }
    sdiv->negative = 0;

    if (!bn_shift_left_fixed_top(snum, num, norm_shift)) return 0;
    const int div_n = sdiv->used;
    int num_n = snum->used;
    if (num_n <= div_n) {  // public: the lengths
        if (!bn_ensure_words(snum, div_n + 1)) return 0;
        for (int i = num_n; i <= div_n; ++i) snum->limbs[i] = 0;
        num_n = snum->used = div_n + 1;
    }
    const int loop = num_n - div_n;
    const Limb* d = sdiv->limbs;
    const Limb dtop = d[div_n - 1];
    const Limb dnext = div_n == 1 ? 0 : d[div_n - 2];

    if (!bn_ensure_words(res, loop) || !bn_ensure_words(tmp, div_n + 1)) return 0;
    res->negative = num_neg ^ div_neg;
    res->used = loop;
    Limb* t = tmp->limbs;
    for (int i = 0; i < loop; ++i) {
        Limb* w = snum->limbs + (loop - 1 - i);  // the div_n + 1 limbs of this step
        const Limb wtop = w[div_n], wnext = w[div_n - 1];
        Limb q;
        if (wtop == dtop) {  // public: part of the estimate correction, which may leak
            q = 0xFFFFFFFFu;
        } else {
            const Limb wthird = div_n == 1 ? 0 : w[div_n - 2];
            q = bn_limb_div_2by1(wtop, wnext, dtop);
            Limb rem = wnext - q * dtop;
            DLimb t2 = static_cast<DLimb>(dnext) * q;
            while (t2 > ((static_cast<DLimb>(rem) << 32) | wthird)) {
                --q;
                rem += dtop;
                if (rem < dtop) break;  // the remainder no longer fits a word
                t2 -= dnext;
            }
        }
        t[div_n] = bn_limbs_mul(t, d, div_n, q);
        Limb borrow = bn_limbs_sub(w, w, t, div_n + 1);
        q -= borrow;
        // The estimate was one too large: add the divisor back, without a branch.
        Limb back = 0u - borrow;
        for (int j = 0; j < div_n; ++j) t[j] = d[j] & back;
        w[div_n] += bn_limbs_add(w, w, t, div_n);
        res->limbs[loop - 1 - i] = q;
    }
    snum->negative = num_neg;
    snum->used = div_n;
    if (rm && !bn_shift_right_fixed_top(rm, snum, norm_shift)) return 0;
    return 1;
}

int BN_div(BIGNUM* dv, BIGNUM* rm, const BIGNUM* num, const BIGNUM* divisor, BN_CTX* ctx) {
    if (divisor->used == 0) {
        VARL_RAISE(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
        return 0;
    }
    if (divisor->limbs[divisor->used - 1] == 0) {
        VARL_RAISE(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    int ok = bn_divide_fixed_top(dv, rm, num, divisor, ctx);
    if (ok) {
        if (dv) bn_trim_top(dv);
        if (rm) bn_trim_top(rm);
    }
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(BN_div, BN_div);
