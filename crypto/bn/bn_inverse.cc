// Modular inverse: a binary variant for odd moduli up to 2048 bits, a
// Euclid variant with quotient shortcuts, and for operands with the
// constant-time flag a branch-free loop (on even moduli through the inverse
// of n modulo a and an exact division).
#include <cstdint>
#include <initializer_list>

#include "crypto/bn/bn_ct_limbs.h"
#include "internal/slots.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;
namespace ctl = tamzel::bn::ctl;

namespace {

struct Work {
    BIGNUM *A, *B, *X, *D, *M, *Y, *T;
};

// Binary variant: halvings of B and A with X, Y kept as multiples of a.
bool binary_loop(Work& w, const BIGNUM* n) {
    while (!BN_equals_zero(w.B)) {
        int shift = 0;
        while (!BN_test_bit(w.B, shift)) {
            ++shift;
            if (BN_parity_odd(w.X) && !BN_magnitude_sum(w.X, w.X, n)) return false;
            if (!BN_shift_right_one(w.X, w.X)) return false;
        }
        if (shift > 0 && !BN_rshift(w.B, w.B, shift)) return false;
        shift = 0;
        while (!BN_test_bit(w.A, shift)) {
            ++shift;
            if (BN_parity_odd(w.Y) && !BN_magnitude_sum(w.Y, w.Y, n)) return false;
            if (!BN_shift_right_one(w.Y, w.Y)) return false;
        }
        if (shift > 0 && !BN_rshift(w.A, w.A, shift)) return false;
        if (BN_compare_magnitude(w.B, w.A) >= 0) {
            if (!BN_magnitude_sum(w.X, w.X, w.Y) || !BN_usub(w.B, w.B, w.A)) return false;
        } else {
            if (!BN_magnitude_sum(w.Y, w.Y, w.X) || !BN_usub(w.A, w.A, w.B)) return false;
        }
    }
    return true;
}

// tmp = D * X + Y with the shortcuts for small quotients.
bool combine(BIGNUM* tmp, const BIGNUM* D, const BIGNUM* X, const BIGNUM* Y, BN_CTX* ctx) {
    bool ok;
    if (BN_equals_one(D)) {
        return BN_sum(tmp, X, Y);
    } else if (BN_equals_word(D, 2)) {
        ok = BN_shift_left_one(tmp, X);
    } else if (BN_equals_word(D, 4)) {
        ok = BN_lshift(tmp, X, 2);
    } else if (D->used == 1) {
        ok = BN_assign(tmp, X) && BN_scale_by_word(tmp, D->limbs[0]);
    } else {
        ok = BN_multiply(tmp, D, X, ctx);
    }
    return ok && BN_sum(tmp, tmp, Y);
}

// A = B, B = M, M = old Y, Y = X, X = tmp (the old A).
void rotate(Work& w) {
    BIGNUM* tmp = w.A;
    w.A = w.B;
    w.B = w.M;
    w.M = w.Y;
    w.Y = w.X;
    w.X = tmp;
}

// Euclid with the quotients 1, 2 and 3 found by comparison.
bool euclid_loop(Work& w, int* sign, BN_CTX* ctx) {
    while (!BN_equals_zero(w.B)) {
        const int la = BN_bit_length(w.A), lb = BN_bit_length(w.B);
        if (la == lb) {
            if (!BN_assign_word(w.D, 1) || !BN_difference(w.M, w.A, w.B)) return false;
        } else if (la == lb + 1) {
            if (!BN_shift_left_one(w.T, w.B)) return false;
            if (BN_compare_magnitude(w.A, w.T) < 0) {
                if (!BN_assign_word(w.D, 1) || !BN_difference(w.M, w.A, w.B)) return false;
            } else {
                if (!BN_difference(w.M, w.A, w.T) || !BN_sum(w.D, w.T, w.B)) return false;
                if (BN_compare_magnitude(w.A, w.D) < 0) {
                    if (!BN_assign_word(w.D, 2)) return false;
                } else {
                    if (!BN_assign_word(w.D, 3) || !BN_difference(w.M, w.M, w.B)) return false;
                }
            }
        } else {
            if (!BN_div(w.D, w.M, w.A, w.B, ctx)) return false;
        }
        if (!combine(w.A, w.D, w.X, w.Y, ctx)) return false;
        rotate(w);
        *sign = -*sign;
    }
    return true;
}

// Arrays of k limbs holding values below the modulus nn.
struct ModN {
    const Limb* nn;
    Limb* tmp;
    int k;
    void reduce_once(Limb* x) const {  // x < 2 nn to x < nn
        const Limb borrow = ctl::sub(tmp, x, nn, k);
        ctl::cond_copy(borrow - 1, x, tmp, k);
    }
    void negate(Limb* r, const Limb* x) const {
        ctl::sub(r, nn, x, k);
        reduce_once(r);
    }
    void add(Limb* r, const Limb* x, const Limb* y) const {
        ctl::add(r, x, y, k);
        reduce_once(r);
    }
    void halve(Limb* x) const {  // x / 2: x + nn first when x is odd
        const Limb odd = 0u - (x[0] & 1);
        for (int i = 0; i < k; ++i) tmp[i] = nn[i] & odd;
        ctl::add(x, x, tmp, k);
        ctl::halve<false>(x, k);
    }
};

// (d, e) = ((u d + v e), (q d + r e)) / 2^kBatch mod n for d, e below n:
// each sum gets the multiple of n below 2^kBatch that clears its low bits,
// so the quotient lies in (-n, 2n), and is brought back into [0, n).
void apply_de(const ctl::Matrix& m, Limb* d, Limb* e, const ModN& mod, Limb ninv, Limb* tmp) {  // CT: the limb count
    const int k = mod.k;
    const Limb low = (Limb{1} << ctl::kBatch) - 1;
    const Limb d0 = static_cast<Limb>(m.u) * d[0] + static_cast<Limb>(m.v) * e[0];
    const Limb e0 = static_cast<Limb>(m.q) * d[0] + static_cast<Limb>(m.r) * e[0];
    const int64_t md = (0u - d0 * ninv) & low, me = (0u - e0 * ninv) & low;
    int64_t cd = 0, ce = 0;
    Limb pd = 0, pe = 0;
    for (int i = 0; i < k; ++i) {
        const int64_t di = d[i], ei = e[i], ni = mod.nn[i];
        cd += int64_t{m.u} * di + int64_t{m.v} * ei + md * ni;
        ce += int64_t{m.q} * di + int64_t{m.r} * ei + me * ni;
        const auto ld = static_cast<Limb>(cd), le = static_cast<Limb>(ce);
        cd >>= 32;
        ce >>= 32;
        if (i > 0) {  // public: the index
            d[i - 1] = (pd >> ctl::kBatch) | (ld << (32 - ctl::kBatch));
            e[i - 1] = (pe >> ctl::kBatch) | (le << (32 - ctl::kBatch));
        }
        pd = ld;
        pe = le;
    }
    d[k - 1] = (pd >> ctl::kBatch) | (static_cast<Limb>(cd) << (32 - ctl::kBatch));
    e[k - 1] = (pe >> ctl::kBatch) | (static_cast<Limb>(ce) << (32 - ctl::kBatch));
    for (Limb* x : {d, e}) {
        const Limb negative = ct::msb_mask(x[k - 1]);
        for (int i = 0; i < k; ++i) tmp[i] = mod.nn[i] & negative;
        ctl::add(x, x, tmp, k);
        mod.reduce_once(x);
    }
}

}  // namespace

extern "C" {

int bn_mod_inverse_odd_ct(BIGNUM* r, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, BN_ULONG* found) {  // CT: limb counts
    *found = 0;
    // f, g signed in w limbs, with room for their sum; d, e below n in k.
    const int k = 1 + n->used, w = 1 + (a->used > n->used ? a->used : n->used);
    WipedFrame<8> t(ctx);
    if (!t.ok()) return 0;
    for (int i = 0; i < 8; ++i)
        if (!bn_ensure_words(t[i], w)) return 0;
    Limb *f = t[0]->limbs, *g = t[1]->limbs, *sum = t[2]->limbs, *d = t[3]->limbs, *e = t[4]->limbs;
    Limb *nn = t[5]->limbs, *neg = t[6]->limbs;
    const ModN mod{nn, t[7]->limbs, k};
    ctl::load(nn, n, k, false);
    ctl::load(f, n, w, false);
    ctl::load(g, a, w, false);
    for (int i = 0; i < k; ++i) d[i] = e[i] = 0;
    e[0] = 1;

    // The divisor loop, ctl::kBatch steps at a time from the low limbs, keeping
    // f = d a and g = e a (mod n). Steps past g = 0 change neither f nor d,
    // so the count may round up to whole batches.
    const int rounds = 4 + 3 * 32 * (w - 1);
    Limb ninv = nn[0];  // n^-1 mod 2^32 by Newton's iteration from 3 correct bits
    for (int i = 0; i < 4; ++i) ninv *= 2 - nn[0] * ninv;
    Limb delta = 1;
    for (int i = 0; i < rounds; i += ctl::kBatch) {
        const ctl::Matrix m = ctl::divsteps_low(delta, f[0], g[0]);
        ctl::apply_fg(m, f, g, w);
        apply_de(m, d, e, mod, ninv, sum);
    }
    // g is 0 and f = +-gcd(a, n); with f = -1 the inverse is -d.
    const Limb sign = ct::msb_mask(f[w - 1]);
    ctl::cond_negate(sign, f, w);
    mod.negate(neg, d);
    ctl::cond_copy(sign, d, neg, k);
    Limb rest = f[0] ^ 1;
    for (int i = 1; i < w; ++i) rest |= f[i];
    if (!bn_ensure_words(r, k)) return 0;
    for (int i = 0; i < k; ++i) r->limbs[i] = d[i];
    r->used = k;
    r->negative = 0;
    bn_trim_top_ct(r);
    *found = ct::is_zero(rest);
    return 1;
}

int bn_mod_inverse_even_ct(BIGNUM* r, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, BN_ULONG* found) {  // CT: limb counts
    *found = 0;
    if (a->used == 0) return 1;  // public: the limb count
    const int ka = a->used, kn = n->used;
    WipedFrame<6> t(ctx);
    if (!t.ok()) return 0;
    BIGNUM* y = t[0];
    // y = n^-1 mod a, meaningful when a is odd.
    BN_ULONG found_y = 0;
    if (!bn_mod_inverse_odd_ct(y, n, a, ctx, &found_y)) return 0;
    const int kp = kn + ka + 1;
    for (int i = 1; i < 6; ++i)
        if (!bn_ensure_words(t[i], 2 * kp)) return 0;
    Limb *diff = t[1]->limbs, *big = t[2]->limbs, *inv = t[3]->limbs, *av = t[4]->limbs, *prod = t[5]->limbs;
    // diff = a - y (1 to a), big = n diff + 1, a multiple of a.
    ctl::load(av, a, ka, false);
    ctl::sub(diff, av, y->limbs, ka);  // y has ka + 1 limbs, zero above its length
    bn_mul_schoolbook(big, n->limbs, kn, diff, ka);
    for (int i = 0; i < kp; ++i) prod[i] = i == 0;
    ctl::add(big, big, prod, kn + ka);
    // inv = a^-1 mod 2^(32 kn) by Newton's steps from a itself (right to 3 bits).
    ctl::load(av, a, kn, false);
    for (int i = 0; i < kn; ++i) inv[i] = av[i];
    for (int bits = 3; bits < 32 * kn; bits *= 2) {
        bn_mul_schoolbook(prod, av, kn, inv, kn);  // a inv
        ctl::cond_negate(~Limb{0}, prod, kn);       // 2 - a inv
        for (int i = 0; i < kn; ++i) diff[i] = i == 0 ? 2 : 0;
        ctl::add(prod, prod, diff, kn);
        bn_mul_schoolbook(diff, inv, kn, prod, kn);
        for (int i = 0; i < kn; ++i) inv[i] = diff[i];
    }
    // The exact quotient big / a, below n; 1 when a is 1.
    bn_mul_schoolbook(prod, big, kn, inv, kn);
    Limb rest = av[0] ^ 1;
    for (int i = 1; i < kn; ++i) rest |= av[i];
    const Limb a_is_one = ct::is_zero(rest);
    if (!bn_ensure_words(r, kn)) return 0;
    for (int i = 0; i < kn; ++i) r->limbs[i] = ct::select(a_is_one, i == 0 ? Limb{1} : Limb{0}, prod[i]);
    r->used = kn;
    r->negative = 0;
    bn_trim_top_ct(r);
    *found = (found_y & (0u - (av[0] & 1))) | a_is_one;
    return 1;
}

BIGNUM* bn_mod_inverse_core(BIGNUM* in, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx, int* no_inverse) {
    if (BN_abs_equals_word(n, 1) || BN_equals_zero(n)) {
        *no_inverse = 1;
        return nullptr;
    }
    *no_inverse = 0;
    const bool ct = ((a->flags | n->flags) & BN_FLAG_CONSTANT_TIME) != 0;
    Frame frame(ctx);
    Work w;
    w.A = BN_CTX_get(ctx);
    w.B = BN_CTX_get(ctx);
    w.X = BN_CTX_get(ctx);
    w.D = BN_CTX_get(ctx);
    w.M = BN_CTX_get(ctx);
    w.Y = BN_CTX_get(ctx);
    w.T = BN_CTX_get(ctx);
    if (!w.T) return nullptr;
    BIGNUM* out = in ? in : BN_new();
    if (!out) return nullptr;
    auto fail = [&]() -> BIGNUM* {
        if (!in) BN_destroy(out);
        return nullptr;
    };
    if (!BN_assign_word(w.X, 1) || !BN_assign(w.B, a) || !BN_assign(w.A, n)) return fail();
    BN_make_zero(w.Y);
    w.A->negative = 0;
    // The branch-free forms take any value of n's limb count unreduced.
    if (w.B->negative || (ct ? w.B->used > w.A->used : BN_compare_magnitude(w.B, w.A) >= 0)) {
        bool ok;
        if (ct) {
            BIGNUM numerator;
            bn_record_init(&numerator);
            BN_alias_with_flags(&numerator, w.B, BN_FLAG_CONSTANT_TIME);
            ok = BN_mod_nonneg(w.B, &numerator, w.A, ctx);
        } else {
            ok = BN_mod_nonneg(w.B, w.B, w.A, ctx);
        }
        if (!ok) return fail();
    }
    if (ct) {
        BN_ULONG found = 0;
        const bool odd = BN_parity_odd(n);  // public: the modulus' parity picks the form
        if (!(odd ? bn_mod_inverse_odd_ct : bn_mod_inverse_even_ct)(out, w.B, w.A, ctx, &found)) return fail();
        if (!found) {  // the one branch on the values: whether an inverse exists
            *no_inverse = 1;
            return fail();
        }
        return out;
    }
    int sign = -1;
    bool ok;
    if (BN_parity_odd(n) && BN_bit_length(n) <= 2048) {
        ok = binary_loop(w, n);
    } else {
        ok = euclid_loop(w, &sign, ctx);
    }
    if (!ok) return fail();
    if (sign < 0 && !BN_difference(w.Y, n, w.Y)) return fail();
    if (!BN_equals_one(w.A)) {
        *no_inverse = 1;
        return fail();
    }
    if (!w.Y->negative && BN_compare_magnitude(w.Y, n) < 0) {
        if (!BN_assign(out, w.Y)) return fail();
    } else if (!BN_mod_nonneg(out, w.Y, n, ctx)) {
        return fail();
    }
    return out;
}

BIGNUM* BN_mod_inverse(BIGNUM* in, const BIGNUM* a, const BIGNUM* n, BN_CTX* ctx) {
    BN_CTX* own = nullptr;
    if (!ctx) {
        own = ctx = BN_CTX_new_ex(nullptr);
        if (!ctx) {
            VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    }
    int no_inverse = 0;
    BIGNUM* r = bn_mod_inverse_core(in, a, n, ctx, &no_inverse);
    if (no_inverse) VARL_RAISE(ERR_LIB_BN, BN_R_NO_INVERSE);
    BN_CTX_destroy(own);
    return r;
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_inverse, BN_mod_inverse);
