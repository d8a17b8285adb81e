// Products of numbers: the column product for 8x8 limbs, Karatsuba for
// near-equal lengths from 16 limbs, schoolbook otherwise; on x86-64 with
// MULX/ADX rows of 64-bit words.
#include "internal/bn_impl.h"
#include "internal/bn_x86.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/x86cap.h"

namespace {

// rr = a b on 32-bit limbs, al + bl limbs; rr is neither.
int multiply_limbs(BIGNUM* rr, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    // Neither length is 0 here, as the caller has dealt with empty factors.
    const int al = a->used, bl = b->used;
    const int top = al + bl;
    const int diff = al - bl;
    if (al == 8 && bl == 8) {
        if (!bn_ensure_words(rr, 16)) return 0;
        bn_comba_mul8(rr->limbs, a->limbs, b->limbs);
    } else if (al >= 16 && bl >= 16 && diff >= -1 && diff <= 1) {
        const int longer = al > bl ? al : bl;
        // The largest power of two not above the longer length: 16 and 17 limbs give j = 16, 31
        // and 32 give 32.
        const int j = 1 << (BN_word_bit_length(static_cast<BN_ULONG>(longer)) - 1);
        BIGNUM* t = BN_CTX_get(ctx);
        if (!t) return 0;
        // A factor longer than j needs the variant for uneven splits. Both variants need more room
        // in rr than the product fills: 17 by 16 limbs make 33, yet rr is grown to 128.
        if (al > j || bl > j) {
            if (!bn_ensure_words(t, 8 * j) || !bn_ensure_words(rr, 8 * j)) return 0;
            bn_mul_karatsuba_part(rr->limbs, a->limbs, b->limbs, j, al - j, bl - j, t->limbs);
        } else {
            if (!bn_ensure_words(t, 4 * j) || !bn_ensure_words(rr, 4 * j)) return 0;
            bn_mul_karatsuba(rr->limbs, a->limbs, b->limbs, j, al - j, bl - j, t->limbs);
        }
    } else {
        if (!bn_ensure_words(rr, top)) return 0;
        bn_mul_schoolbook(rr->limbs, a->limbs, al, b->limbs, bl);
    }
    return 1;
}

}  // namespace

extern "C" {

// The result has exactly al + bl limbs, even when the top one is zero, so its length depends only
// on the lengths of the factors: 3 * 5 takes two limbs.
int bn_multiply_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    const int al = a->used, bl = b->used;
    if (al == 0 || bl == 0) {
        BN_make_zero(r);
        return 1;
    }
    tamzel::bn::Frame frame(ctx);
    // The factors are still being read while the product is written, so a result that is also a
    // factor goes through a temporary.
    BIGNUM* rr = (r == a || r == b) ? BN_CTX_get(ctx) : r;
    if (!rr) return 0;
    const int top = al + bl;
    // The room must be there before the x86 routine runs, as that gets only a bare limb pointer.
    if (!bn_ensure_words(rr, top)) return 0;
    bool done = false;
#if TAMZEL_X86
    done = (varl_ppccap() & VARNEL_X86_ADX) && bn_mul_words_x86(rr->limbs, a->limbs, al, b->limbs, bl);
#endif
    if (!done && !multiply_limbs(rr, a, b, ctx)) return 0;
    rr->used = top;
    rr->negative = a->negative ^ b->negative;
    return rr == r || BN_assign(r, rr) ? 1 : 0;
}

// Same product with the leading zero limbs dropped.
int BN_multiply(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    int ok = bn_multiply_fixed_top(r, a, b, ctx);
    bn_trim_top(r);
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(BN_multiply, BN_multiply);
