// Greatest common divisor by a branch-free shift-and-subtract loop with a
// fixed number of iterations.
#include "bn_local.h"
#include "internal/slots.h"

using namespace tamzel::bn;

extern "C" {

int BN_greatest_common_divisor(BIGNUM* r, const BIGNUM* in_a, const BIGNUM* in_b, BN_CTX* ctx) {  // CT: bit lengths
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
    Frame frame(ctx);
    BIGNUM* temp = BN_CTX_get(ctx);
    BIGNUM* g = BN_CTX_get(ctx);
    if (!g) return 0;
    if (!BN_shift_left_one(g, in_b) || !BN_shift_left_one(r, in_a)) return 0;

    // Common trailing zero bits of r and g.
    Limb bit = 1;
    int shifts = 0;
    for (int i = 0; i < r->allocated && i < g->allocated; ++i) {
        Limb mask = ~(r->limbs[i] | g->limbs[i]);
        for (int j = 0; j < 32; ++j) {
            bit &= mask;
            shifts += static_cast<int>(bit);
            mask >>= 1;
        }
    }
    if (!BN_rshift(r, r, shifts) || !BN_rshift(g, g, shifts)) return 0;

    const int top = 1 + (r->used > g->used ? r->used : g->used);
    if (!bn_ensure_words(r, top) || !bn_ensure_words(g, top) || !bn_ensure_words(temp, top)) return 0;
    BN_cond_swap_ct((~r->limbs[0]) & 1, r, g, top);  // r odd

    const int rb = BN_bit_length(r), gb = BN_bit_length(g);
    const int rounds = 4 + 3 * (rb > gb ? rb : gb);
    int delta = 1;
    for (int i = 0; i < rounds; ++i) {
        const Limb g_live = g->limbs[0] & ~(static_cast<Limb>(g->used - 1) >> 31) & 1;  // g odd and non-zero
        const Limb cond = (static_cast<Limb>(-delta) >> 31) & g_live;
        const Limb mcond = 0u - cond;
        delta = static_cast<int>((mcond & static_cast<Limb>(-delta)) | (~mcond & static_cast<Limb>(delta)));
        r->negative ^= static_cast<int32_t>(cond);
        BN_cond_swap_ct(cond, r, g, top);
        ++delta;
        if (!BN_sum(temp, g, r)) return 0;
        const Limb g_odd = g->limbs[0] & ~(static_cast<Limb>(g->used - 1) >> 31) & 1;
        BN_cond_swap_ct(g_odd, g, temp, top);
        if (!BN_shift_right_one(g, g)) return 0;
    }
    r->negative = 0;
    if (!BN_lshift(r, r, shifts) || !BN_shift_right_one(r, r)) return 0;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BN_greatest_common_divisor, BN_greatest_common_divisor);
