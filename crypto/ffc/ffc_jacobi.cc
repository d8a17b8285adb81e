// The Jacobi symbol of public numbers by the binary method on limbs: the
// subgroup test of a peer value in a safe-prime group, without the
// divisions of the general Kronecker symbol.
#include "internal/bn.h"
#include "internal/ffc.h"

namespace {

// n limbs of a, least significant first, without leading zero limbs.
int trimmed(const BN_ULONG* a, int n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

int compare(const BN_ULONG* a, int na, const BN_ULONG* b, int nb) {
    if (na != nb) return na < nb ? -1 : 1;
    for (int i = na - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a >>= s for 0 < s < 32.
void shift_right(BN_ULONG* a, int n, int s) {
    for (int i = 0; i < n - 1; ++i) a[i] = (a[i] >> s) | (a[i + 1] << (32 - s));
    a[n - 1] >>= s;
}

}  // namespace

extern "C" int varl_ffc_jacobi(const BIGNUM* a_in, const BIGNUM* n_in, BN_CTX* ctx) {
    if (BN_sign_negative(a_in) || BN_sign_negative(n_in) || !BN_parity_odd(n_in) ||
        BN_compare(a_in, n_in) >= 0)
        return -2;
    tamzel::ffc::Frame f(ctx);
    BIGNUM* ta = f.get();
    BIGNUM* tn = f.get();
    if (tn == nullptr || BN_assign(ta, a_in) == nullptr || BN_assign(tn, n_in) == nullptr ||
        bn_ensure_words(ta, n_in->used) == nullptr)
        return -2;
    BN_ULONG* a = ta->limbs;
    BN_ULONG* n = tn->limbs;
    int na = trimmed(a, a_in->used);
    int nn = trimmed(n, n_in->used);
    int t = 1;
    while (na > 0) {
        // Factors of two: (2/n) = -1 exactly when n = 3 or 5 mod 8.
        while (a[0] == 0) {  // whole limbs: 32 factors, an even count
            for (int i = 0; i < na - 1; ++i) a[i] = a[i + 1];
            a[--na] = 0;
        }
        const int s = __builtin_ctz(a[0]);
        if (s != 0) {
            shift_right(a, na, s);
            na = trimmed(a, na);
            const BN_ULONG r = n[0] & 7;
            if ((s & 1) && (r == 3 || r == 5)) t = -t;
        }
        if (compare(a, na, n, nn) < 0) {
            BN_ULONG* tmp = a;
            a = n;
            n = tmp;
            const int tl = na;
            na = nn;
            nn = tl;
            if ((a[0] & 3) == 3 && (n[0] & 3) == 3) t = -t;  // reciprocity
        }
        // a >= n, both odd: the difference is even.
        BN_ULONG borrow = bn_limbs_sub(a, a, n, nn);
        for (int i = nn; borrow != 0 && i < na; ++i) borrow = a[i]-- == 0;
        na = trimmed(a, na);
    }
    return nn == 1 && n[0] == 1 ? t : 0;
}
