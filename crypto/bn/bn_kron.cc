// The Kronecker symbol (a | b) for any a and b, by the binary algorithm.
#include <utility>

#include "internal/bn_impl.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

// (-1)^((k^2 - 1) / 8) for odd k, by k mod 8.
constexpr int kTab[8] = {0, 1, 0, -1, 0, -1, 0, 1};

Limb low_word(const BIGNUM* a) { return a->used ? a->limbs[0] : 0; }

int trailing_zeros(const BIGNUM* a) {
    int i = 0;
    while (!BN_test_bit(a, i)) ++i;
    return i;
}

}  // namespace

extern "C" {

int BN_kronecker_symbol(const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* A = BN_CTX_get(ctx);
    BIGNUM* B = BN_CTX_get(ctx);
    if (!B || !BN_assign(A, a) || !BN_assign(B, b)) return -2;
    if (BN_equals_zero(B)) return BN_abs_equals_word(A, 1);
    if (!BN_parity_odd(A) && !BN_parity_odd(B)) return 0;

    int i = trailing_zeros(B);
    if (!BN_rshift(B, B, i)) return -2;
    int ret = (i & 1) ? kTab[low_word(A) & 7] : 1;
    if (B->negative) {
        B->negative = 0;
        if (A->negative) ret = -ret;
    }
    for (;;) {
        if (BN_equals_zero(A)) return BN_equals_one(B) ? ret : 0;
        i = trailing_zeros(A);
        if (!BN_rshift(A, A, i)) return -2;
        if (i & 1) ret *= kTab[low_word(B) & 7];
        // Reciprocity: the sign flips when both are 3 mod 4 (A read as its
        // two's complement when negative).
        Limb la = A->negative ? ~low_word(A) : low_word(A);
        if (la & low_word(B) & 2) ret = -ret;
        if (!BN_mod_nonneg(B, B, A, ctx)) return -2;
        std::swap(A, B);
        B->negative = 0;
    }
}

}  // extern "C"

TAMZEL_SLOT(BN_kronecker_symbol, BN_kronecker_symbol);
