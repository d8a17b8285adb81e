// Squares: schoolbook (cross products once, doubled, plus the diagonal) and
// Karatsuba on power-of-two lengths; on x86-64 with MULX/ADX the 64-bit
// word square.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/bn_x86.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/x86cap.h"

using tamzel::bn::Limb;

namespace {

// rr = a^2 on 32-bit limbs, 2 al limbs ready; rr is not a.
int square_limbs(BIGNUM* rr, const BIGNUM* a, BN_CTX* ctx) {
    const int al = a->used;
    BIGNUM* tmp = BN_CTX_get(ctx);
    if (!tmp) return 0;
    if (al == 4) {
        bn_comba_sqr4(rr->limbs, a->limbs);
    } else if (al == 8) {
        bn_comba_sqr8(rr->limbs, a->limbs);
    } else if (al < 16) {
        // The schoolbook needs 2 al limbs of scratch, at most 30 here.
        tamzel::Wiped<Limb[32]> scratch;
        bn_sqr_schoolbook(rr->limbs, a->limbs, al, scratch);
    } else if ((al & (al - 1)) == 0) {
        // Each Karatsuba level keeps twice its length in scratch and hands the rest to a level of
        // half the length, so 2 al + al + ... stays below 4 al.
        if (!bn_ensure_words(tmp, 4 * al)) return 0;
        bn_sqr_karatsuba(rr->limbs, a->limbs, al, tmp->limbs);
    } else {
        if (!bn_ensure_words(tmp, 2 * al)) return 0;
        bn_sqr_schoolbook(rr->limbs, a->limbs, al, tmp->limbs);
    }
    return 1;
}

}  // namespace

extern "C" {

// Needs 2n limbs in both r and tmp. For a = {3, 2} the cross product puts 6 in r[1], doubling
// makes it 12, and the diagonal 9 and 4 gives {9, 12, 4, 0}.
void bn_sqr_schoolbook(BN_ULONG* r, const BN_ULONG* a, int n, BN_ULONG* tmp) {
    // The cross-product rows fill r[1] to r[2n - 2] only, while the additions below read all 2n
    // limbs.
    r[0] = r[2 * n - 1] = 0;
    if (n > 1) {
        r[n] = bn_limbs_mul(r + 1, a + 1, n - 1, a[0]);
        // Row k's carry lands in r[n + k], which no earlier row has reached, so it is assigned
        // rather than added.
        for (int k = 1; k <= n - 2; ++k) r[n + k] = bn_limbs_mul_add(r + 2 * k + 1, a + k + 1, n - k - 1, a[k]);
    }
    bn_limbs_add(r, r, r, 2 * n);
    bn_limbs_sqr(tmp, a, n);
    bn_limbs_add(r, r, tmp, 2 * n);
}

void bn_sqr_karatsuba(BN_ULONG* r, const BN_ULONG* a, int full, BN_ULONG* t) {
    if (full == 4) {
        bn_comba_sqr4(r, a);
        return;
    }
    if (full == 8) {
        bn_comba_sqr8(r, a);
        return;
    }
    if (full < 16) {
        bn_sqr_schoolbook(r, a, full, t);
        return;
    }
    const int n = full / 2;
    // The difference is only squared, so its sign is irrelevant and the smaller half is taken from
    // the larger, avoiding a borrow.
    const int cmp = bn_compare_limbs(a, a + n, n);
    if (cmp > 0)
        bn_limbs_sub(t, a, a + n, n);
    else if (cmp < 0)
        bn_limbs_sub(t, a + n, a, n);
    // t holds the difference in its first n limbs and that difference's square in t[full .. 2
    // full); deeper levels must start beyond both.
    Limb* p = t + 2 * full;
    if (cmp == 0)
        std::memset(t + full, 0, static_cast<size_t>(full) * sizeof(Limb));
    else
        bn_sqr_karatsuba(t + full, t, n, p);
    bn_sqr_karatsuba(r, a, n, p);
    bn_sqr_karatsuba(r + full, a + n, n, p);
    // Middle term lo^2 + hi^2 - (lo - hi)^2.
    tamzel::bn::karatsuba_combine(r, t, n, full, true);
}

int bn_square_fixed_top(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    const int al = a->used;
    if (al == 0) {
        BN_make_zero(r);
        return 1;
    }
    tamzel::bn::Frame frame(ctx);
    // The limbs of a are still read after the first result limbs are written, so squaring in place
    // goes through a temporary.
    BIGNUM* rr = r == a ? BN_CTX_get(ctx) : r;
    if (!rr || !bn_ensure_words(rr, 2 * al)) return 0;
    bool done = false;
#if TAMZEL_X86
    // A zero return means the word version did not produce the square, and the portable code below
    // does it instead.
    done = (varl_ppccap() & VARNEL_X86_ADX) && bn_sqr_words_x86(rr->limbs, a->limbs, al);
#endif
    if (!done && !square_limbs(rr, a, ctx)) return 0;
    rr->negative = 0;
    // The length is fixed at 2 al even when the top limb is zero; BN_square trims it.
    rr->used = 2 * al;
    return rr == r || BN_assign(r, rr) ? 1 : 0;
}

int BN_square(BIGNUM* r, const BIGNUM* a, BN_CTX* ctx) {
    int ok = bn_square_fixed_top(r, a, ctx);
    bn_trim_top(r);
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(BN_square, BN_square);
