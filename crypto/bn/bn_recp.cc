// Reciprocal (Barrett) contexts: division by a fixed divisor N through
// floor(2^shift / N) and two multiplications.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::bn;

extern "C" {

// Divides by a fixed number using a stored reciprocal, so that repeated reductions cost
// multiplications and shifts. A context is prepared or allocated, given its divisor by
// BN_RECP_CTX_setup, and then used by BN_div_recp, which computes the reciprocal at first need and
// stores it with its shift. A context must therefore not be shared by concurrent divisions.
void BN_RECP_CTX_prepare(BN_RECP_CTX* recp) {
    std::memset(recp, 0, sizeof(*recp));
    bn_record_init(&recp->modulus);
    bn_record_init(&recp->reciprocal);
}

BN_RECP_CTX* BN_RECP_CTX_new(void) {
    auto* recp = static_cast<BN_RECP_CTX*>(VARL_zalloc(sizeof(BN_RECP_CTX)));
    if (!recp) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BN_RECP_CTX_prepare(recp);
    // Marks the structure as heap-allocated; destroy frees it only then, so a caller's own
    // prepared structure is left in place.
    recp->flags = 1;
    return recp;
}

void BN_RECP_CTX_destroy(BN_RECP_CTX* recp) {
    if (!recp) return;
    BN_destroy(&recp->modulus);
    BN_destroy(&recp->reciprocal);
    if (recp->flags & 1) VARL_free(recp);
}

int BN_RECP_CTX_setup(BN_RECP_CTX* recp, const BIGNUM* d, BN_CTX*) {
    if (!BN_assign(&recp->modulus, d)) return 0;
    BN_make_zero(&recp->reciprocal);
    recp->divisor_bits = BN_bit_length(d);
    // Shift 0 marks the reciprocal as not computed, so the first full division after a change of
    // divisor builds it.
    recp->shift = 0;
    return 1;
}

// Computes r = floor(2^len / m) and returns len, or -1 on failure, ready to be stored as the
// shift.
int BN_compute_reciprocal(BIGNUM* r, const BIGNUM* m, int len, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    if (!t) return -1;
    if (!BN_enable_bit(t, len)) return -1;
    if (!BN_div(r, nullptr, t, m, ctx)) return -1;
    return len;
}

int BN_div_recp(BIGNUM* dv, BIGNUM* rem, const BIGNUM* m, BN_RECP_CTX* recp, BN_CTX* ctx) {
    Frame frame(ctx);
    // The quotient is written before m is read for the last time.
    BIGNUM* d = dv && dv != m ? dv : BN_CTX_get(ctx);
    BIGNUM* r = rem ? rem : BN_CTX_get(ctx);
    BIGNUM* a = BN_CTX_get(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    if (!d || !r || !b) return 0;
    const BIGNUM* n = &recp->modulus;
    // Read before any output is written: r or d may be m.
    const int m_neg = m->negative;
    if (BN_compare_magnitude(m, n) < 0) {
        // The quotient is 0 and the remainder is m. It must be copied before dv is cleared,
        // because dv may be m.
        if (!BN_assign(r, m)) return 0;
        if (dv) BN_make_zero(dv);
        return 1;
    }
    int i = BN_bit_length(m);
    // The lower limit lets one reciprocal serve all dividends up to twice the divisor's length; a
    // longer one changes i and forces a new reciprocal.
    if (i < 2 * recp->divisor_bits) i = 2 * recp->divisor_bits;
    if (i != recp->shift) recp->shift = BN_compute_reciprocal(&recp->reciprocal, n, i, ctx);
    if (recp->shift == -1) return 0;
    // d = floor(floor(m / 2^bits) * reciprocal / 2^(i - bits)), never too large.
    if (!BN_rshift(a, m, recp->divisor_bits)) return 0;
    // For 45 / 7, i is 6 and the reciprocal is 64 / 7 = 9. Then a = 45 >> 3 = 5, b = 45 and d = 45
    // >> 3 = 5, leaving 45 - 35 = 10, which one correction turns into quotient 6 and remainder 3.
    if (!BN_multiply(b, a, &recp->reciprocal, ctx)) return 0;
    if (!BN_rshift(d, b, i - recp->divisor_bits)) return 0;
    d->negative = 0;
    if (!BN_multiply(b, n, d, ctx)) return 0;
    if (!BN_usub(r, m, b)) return 0;
    r->negative = 0;
    int corrections = 0;
    while (BN_compare_magnitude(r, n) >= 0) {
        // Three corrections are allowed; needing a fourth means the reciprocal does not fit the
        // divisor.
        if (corrections++ > 2) {
            VARL_RAISE(ERR_LIB_BN, BN_R_BAD_RECIPROCAL);
            return 0;
        }
        if (!BN_usub(r, r, n) || !BN_increment_by_word(d, 1)) return 0;
    }
    // Division truncates toward zero: -45 by 7 gives -6 and -3.
    BN_set_sign(r, m_neg);
    BN_set_sign(d, m_neg ^ n->negative);
    return d == dv || !dv || BN_assign(dv, d) != nullptr;
}

int BN_mod_product_reciprocal(BIGNUM* r, const BIGNUM* x, const BIGNUM* y, BN_RECP_CTX* recp, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* a = BN_CTX_get(ctx);
    if (!a) return 0;
    // With a null y, x itself is reduced. Otherwise the product goes to a temporary, so r may be x
    // or y.
    const BIGNUM* dividend = x;
    if (y) {
        if (!(x == y ? BN_square(a, x, ctx) : BN_multiply(a, x, y, ctx))) return 0;
        dividend = a;
    }
    return BN_div_recp(nullptr, r, dividend, recp, ctx);
}

}  // extern "C"

TAMZEL_SLOT(BN_RECP_CTX_new, BN_RECP_CTX_new);
TAMZEL_SLOT(BN_RECP_CTX_destroy, BN_RECP_CTX_destroy);
TAMZEL_SLOT(BN_RECP_CTX_setup, BN_RECP_CTX_setup);
TAMZEL_SLOT(BN_compute_reciprocal, BN_compute_reciprocal);
TAMZEL_SLOT(BN_div_recp, BN_div_recp);
TAMZEL_SLOT(BN_mod_product_reciprocal, BN_mod_product_reciprocal);
