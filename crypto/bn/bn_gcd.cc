// Greatest common divisor by a branch-free shift-and-subtract loop with a
// fixed number of iterations, taken in batches from the low limbs. The loop
// runs on two's-complement limb arrays whose size and round count follow the
// inputs' limb counts, so no branch, address or loop bound depends on the
// values.
#include "crypto/bn/bn_ct_limbs.h"
#include "internal/slots.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;
namespace ctl = tamzel::bn::ctl;

extern "C" {

int BN_greatest_common_divisor(BIGNUM* r, const BIGNUM* in_a, const BIGNUM* in_b, BN_CTX* ctx) {  // CT: limb counts
    if (BN_equals_zero(in_b)) {  // public: zero inputs return at once
        if (!BN_assign(r, in_a)) return 0;
        r->negative = 0;
        return 1;
    }
    if (BN_equals_zero(in_a)) {  // public: zero inputs return at once
        if (!BN_assign(r, in_b)) return 0;
        r->negative = 0;
        return 1;
    }
    // One limb above the larger input: room for the doubling and the sums.
    const int n = 1 + (in_a->used > in_b->used ? in_a->used : in_b->used);
    WipedFrame<3> t(ctx);
    if (!t.ok()) return 0;
    for (int i = 0; i < 3; ++i)
        if (!bn_ensure_words(t[i], n)) return 0;
    Limb *x = t[0]->limbs, *g = t[1]->limbs, *scratch = t[2]->limbs;
    ctl::load(x, in_a, n, true);
    ctl::load(g, in_b, n, true);

    // Common trailing zero bits of x and g (at least 1).
    Limb bit = 1, shifts = 0;
    for (int i = 0; i < n; ++i) {
        Limb mask = ~(x[i] | g[i]);
        for (int j = 0; j < 32; ++j) {
            bit &= mask;
            shifts += bit;
            mask >>= 1;
        }
    }
    ctl::shift<false>(x, scratch, n, shifts);
    ctl::shift<false>(g, scratch, n, shifts);
    ctl::cond_swap(0u - (~x[0] & 1), x, g, n);  // x odd

    // Both now lie below 2^(32 (n - 1)): that bit length bounds the rounds.
    // Steps past g = 0 leave x as it is: the count rounds up to whole batches.
    const int rounds = 4 + 3 * 32 * (n - 1);
    Limb delta = 1;
    for (int i = 0; i < rounds; i += ctl::kBatch) ctl::apply_fg(ctl::divsteps_low(delta, x[0], g[0]), x, g, n);
    ctl::cond_negate(ct::msb_mask(x[n - 1]), x, n);
    ctl::shift<true>(x, scratch, n, shifts);
    if (!bn_ensure_words(r, n)) return 0;
    ctl::halve<false>(x, n);
    for (int i = 0; i < n; ++i) r->limbs[i] = x[i];
    r->used = n;
    r->negative = 0;
    bn_trim_top_ct(r);
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BN_greatest_common_divisor, BN_greatest_common_divisor);
