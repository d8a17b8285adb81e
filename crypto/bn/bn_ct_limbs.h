// Fixed-length limb arrays for the constant-time loops of the divisor and
// inverse code: every function runs over all n limbs and branches on
// nothing but n. Signed arrays are two's complement.
#ifndef TAMZEL_CRYPTO_BN_CT_LIMBS_H
#define TAMZEL_CRYPTO_BN_CT_LIMBS_H

#include <cstdint>

#include "internal/bn_impl.h"
#include "internal/constant_time.h"

namespace tamzel::bn::ctl {

// x and y exchanged where mask is all ones.
inline void cond_swap(Limb mask, Limb* x, Limb* y, int n) {
    for (int i = 0; i < n; ++i) {
        const Limb t = (x[i] ^ y[i]) & mask;
        x[i] ^= t;
        y[i] ^= t;
    }
}

// x = mask ? y : x.
inline void cond_copy(Limb mask, Limb* x, const Limb* y, int n) {
    for (int i = 0; i < n; ++i) x[i] = ct::select(mask, y[i], x[i]);
}

// x = -x where mask is all ones.
inline void cond_negate(Limb mask, Limb* x, int n) {
    DLimb carry = mask & 1;
    for (int i = 0; i < n; ++i) {
        carry += x[i] ^ mask;
        x[i] = lo(carry);
        carry >>= 32;
    }
}

// r = x + y; the carry out.
inline Limb add(Limb* r, const Limb* x, const Limb* y, int n) {
    DLimb carry = 0;
    for (int i = 0; i < n; ++i) {
        carry += DLimb{x[i]} + y[i];
        r[i] = lo(carry);
        carry >>= 32;
    }
    return lo(carry);
}

// r = x - y; the borrow out (1 when y > x).
inline Limb sub(Limb* r, const Limb* x, const Limb* y, int n) {
    DLimb borrow = 0;
    for (int i = 0; i < n; ++i) {
        const DLimb d = DLimb{x[i]} - y[i] - borrow;
        r[i] = lo(d);
        borrow = hi(d) & 1;
    }
    return lo(borrow);
}

// x >>= 1; the top bit is the sign's when Signed.
template <bool Signed>
inline void halve(Limb* x, int n) {
    for (int i = 0; i + 1 < n; ++i) x[i] = (x[i] >> 1) | (x[i + 1] << 31);
    x[n - 1] = Signed ? static_cast<Limb>(static_cast<int32_t>(x[n - 1]) >> 1) : x[n - 1] >> 1;
}

// x shifted by s bits, for any s below the first power of two at or above
// 32 n: one pass per bit of s, each applied under a mask; tmp holds n limbs.
template <bool Left>
inline void shift(Limb* x, Limb* tmp, int n, Limb s) {
    for (int j = 0; (1 << j) < 32 * n; ++j) {
        const int limbs = (1 << j) / 32, bits = (1 << j) % 32;
        for (int i = 0; i < n; ++i) {
            // public: the indices follow the pass, not s
            const int at = Left ? i - limbs : i + limbs, next = Left ? at - 1 : at + 1;
            const Limb near = at >= 0 && at < n ? x[at] : 0, far = next >= 0 && next < n ? x[next] : 0;
            if (bits == 0)
                tmp[i] = near;
            else
                tmp[i] = Left ? (near << bits) | (far >> (32 - bits)) : (near >> bits) | (far << (32 - bits));
        }
        cond_copy(0u - ((s >> j) & 1), x, tmp, n);
    }
}

// One step of the divisor loop on (delta, f, g), f odd: with delta > 0 and
// g odd, (delta, f, g) = (-delta, g, -f); then delta += 1, g += f when g is
// odd, and g >>= 1. The masks of the swap and of the addition are returned
// for the caller's cofactors; sum holds n limbs.
struct StepMasks {
    Limb swapped, added;
};
inline StepMasks divstep(Limb& delta, Limb* f, Limb* g, Limb* sum, int n) {
    const Limb swapped = ct::msb_mask<Limb>(0u - delta) & (0u - (g[0] & 1));
    delta = ct::select(swapped, 0u - delta, delta) + 1;
    cond_negate(swapped, f, n);
    cond_swap(swapped, f, g, n);
    const Limb added = 0u - (g[0] & 1);
    add(sum, g, f, n);
    cond_copy(added, g, sum, n);
    halve<true>(g, n);
    return {swapped, added};
}

// kBatch steps of the divisor loop (as divstep) on the low limbs of f
// and g alone, which stay exact that long, and the matrix that applies
// them to the whole numbers: 2^kBatch (f', g') = (u f + v g, q f + r g).
// |u| + |v| and |q| + |r| stay within 2^kBatch.
constexpr int kBatch = 30;

struct Matrix {
    int32_t u, v, q, r;
};

inline Matrix divsteps_low(Limb& delta, Limb f, Limb g) {  // CT: no branch on the values
    int32_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < kBatch; ++i) {
        const Limb swapped = ct::msb_mask<Limb>(0u - delta) & (0u - (g & 1));
        const auto s = static_cast<int32_t>(swapped);
        delta = ct::select(swapped, 0u - delta, delta) + 1;
        // (f, g) = (g, -f) and (u, v, q, r) = (q, r, -u, -v) where swapped.
        const Limb t = (f ^ g) & swapped;
        f ^= t;
        g = ((g ^ t) ^ swapped) - swapped;
        const int32_t tu = (u ^ q) & s, tv = (v ^ r) & s;
        u ^= tu;
        v ^= tv;
        q = ((q ^ tu) ^ s) - s;
        r = ((r ^ tv) ^ s) - s;
        // g = (g + f) / 2 where g is odd, else g / 2; f's row doubles instead.
        const Limb odd = 0u - (g & 1);
        const auto o = static_cast<int32_t>(odd);
        g = (g + (f & odd)) >> 1;
        q += u & o;
        r += v & o;
        u *= 2;
        v *= 2;
    }
    return {u, v, q, r};
}

// Limb i of a signed array of n limbs as a signed value: the top limb
// carries the sign.
inline int64_t signed_limb(const Limb* x, int i, int n) {
    return i + 1 < n ? int64_t{x[i]} : int64_t{static_cast<int32_t>(x[i])};  // public: the index
}

// (f, g) = ((u f + v g), (q f + r g)) / 2^kBatch on signed arrays of w
// limbs; the divisions are exact and the results fit.
inline void apply_fg(const Matrix& m, Limb* f, Limb* g, int w) {  // CT: w
    int64_t cf = 0, cg = 0;
    Limb pf = 0, pg = 0;
    for (int i = 0; i < w; ++i) {
        const int64_t fi = signed_limb(f, i, w), gi = signed_limb(g, i, w);
        cf += int64_t{m.u} * fi + int64_t{m.v} * gi;
        cg += int64_t{m.q} * fi + int64_t{m.r} * gi;
        const auto lf = static_cast<Limb>(cf), lg = static_cast<Limb>(cg);
        cf >>= 32;
        cg >>= 32;
        if (i > 0) {  // public: the index
            f[i - 1] = (pf >> kBatch) | (lf << (32 - kBatch));
            g[i - 1] = (pg >> kBatch) | (lg << (32 - kBatch));
        }
        pf = lf;
        pg = lg;
    }
    f[w - 1] = (pf >> kBatch) | (static_cast<Limb>(cf) << (32 - kBatch));
    g[w - 1] = (pg >> kBatch) | (static_cast<Limb>(cg) << (32 - kBatch));
}

// The magnitude of a in n limbs (n at least a's limb count), times 2 when
// doubled.
inline void load(Limb* x, const BIGNUM* a, int n, bool doubled) {
    Limb carry = 0;
    for (int i = 0; i < n; ++i) {
        const Limb v = i < a->used ? a->limbs[i] : 0;  // public: the limb count
        x[i] = doubled ? (v << 1) | carry : v;
        carry = v >> 31;
    }
}

}  // namespace tamzel::bn::ctl

#endif
