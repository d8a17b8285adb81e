// GF(2^448 - 2^224 - 1) on 56-bit or 28-bit limbs (internal/curve448_impl.h). The
// multiplication splits at phi = 2^224 and uses phi^2 = phi + 1 (three
// half-size products, in the manner of Karatsuba) with one column
// accumulator for each output half.
#include "internal/curve448_impl.h"

#include <type_traits>
#include <utility>

#include "varnel/crypto.h"

#if TAMZEL_C448_LIMB56
#ifndef TAMZEL_EC_FN
#define TAMZEL_EC_FN
#endif
#include "internal/ecp_fixed_divsteps.h"
#endif

namespace tamzel::c448 {

namespace {

using limb = gf448_limb;
using wide = gf448_wide;
constexpr int N = kLimbs;
constexpr int H = kLimbs / 2;  // limb H weighs phi
constexpr int B = kLimbBits;
constexpr limb kMask = kLimbMask;

constexpr limb p_limb(int i) { return i == H ? kMask - 1 : kMask; }

// All ones in a limb for an all-ones 32-bit mask.
constexpr limb widen(uint32_t mask) { return static_cast<limb>(0) - static_cast<limb>(mask & 1); }

// acc >> B. On x86-64 the compiler would form this with SHRD, which some
// processors run as a slow microcoded sequence; the empty asm keeps the
// two plain shifts apart.
inline wide shift_out(wide acc) {
#if TAMZEL_C448_LIMB56 && defined(__x86_64__)
    const uint64_t lo = static_cast<uint64_t>(acc), hi = static_cast<uint64_t>(acc >> 64);
    uint64_t up = hi << (64 - B);
    __asm__("" : "+r"(up));
    return (static_cast<wide>(hi >> B) << 64) | ((lo >> B) | up);
#else
    return acc >> B;
#endif
}

// Output limbs j and j + H of a product, carrying both column sums on.
inline void column_out(gf448& c, int j, wide& acc0, wide& acc1) {
    c.l[j] = static_cast<limb>(acc0) & kMask;
    c.l[j + H] = static_cast<limb>(acc1) & kMask;
    acc0 = shift_out(acc0);
    acc1 = shift_out(acc1);
}

// The carry out of the top limb weighs 2^448 = phi + 1.
inline void fold_top(gf448& out, gf448& c, wide acc0, wide acc1) {
    acc0 += acc1 + c.l[H];
    acc1 += c.l[0];
    c.l[H] = static_cast<limb>(acc0) & kMask;
    c.l[0] = static_cast<limb>(acc1) & kMask;
    c.l[H + 1] += static_cast<limb>(shift_out(acc0));
    c.l[1] += static_cast<limb>(shift_out(acc1));
    out = c;
}

void sqr_n(gf448& out, const gf448& a, int n) {
    gf448_square(out, a);
    while (--n > 0) gf448_square(out, out);
}

}  // namespace

void gf448_reduce_full(gf448& a) {
    gf448_reduce_weak(a);
    // Limbs are below 2^(B+1) here, so the signed chain fits in a limb word.
    using slimb = std::make_signed_t<limb>;
    slimb s = 0;
    for (int i = 0; i < N; ++i) {
        s += static_cast<slimb>(a.l[i]) - static_cast<slimb>(p_limb(i));
        a.l[i] = static_cast<limb>(s) & kMask;
        s >>= B;
    }
    // s is 0 (value >= p, now subtracted) or -1 (value < p: add p back).
    const limb back = static_cast<limb>(s);
    limb t = 0;
    for (int i = 0; i < N; ++i) {
        t += a.l[i] + (p_limb(i) & back);
        a.l[i] = t & kMask;
        t >>= B;
    }
}

namespace {

// Column k (k = 0 .. 2H - 2) of the product of the half-size values u and
// v; for a square (sq) v holds u's limbs doubled and each cross product is
// formed once.
template <int k, bool sq>
inline wide half_column(const limb* u, const limb* v) {
    constexpr int lo = k < H ? 0 : k - H + 1;
    wide t = 0;
    if constexpr (sq) {
#pragma GCC unroll 8
        for (int i = lo; 2 * i < k; ++i) t += static_cast<wide>(v[i]) * u[k - i];
        if constexpr (k % 2 == 0) t += static_cast<wide>(u[k / 2]) * u[k / 2];
    } else {
#pragma GCC unroll 8
        for (int i = lo; i <= (k < H ? k : H - 1); ++i) t += static_cast<wide>(u[i]) * v[k - i];
    }
    return t;
}

// The operands' halves: x = x0 + x1 phi, y = y0 + y1 phi, and the sums
// xs = x0 + x1, ys = y0 + y1 (for a square, the y's are the x's doubled).
struct Halves {
    const limb *x0, *y0, *x1, *y1, *xs, *ys;
};

// With P0 = x0 y0, P1 = x1 y1 and P2 = xs ys, the product is
// (P0 + P1) + (P2 - P0) phi, and the columns above phi fold back through
// phi^2 = phi + 1: output limb j (j < H) gathers
// P0_j + P1_j + P2_{j+H} - P0_{j+H}, limb j + H gathers
// P2_j - P0_j + P1_{j+H} + P2_{j+H}. Each sum is a column of the plain
// product and so not negative; P0's columns are formed once and kept.
template <int j, bool sq>
inline void out_columns(gf448& c, const Halves& h, const wide* p0, wide& acc0, wide& acc1) {
    acc0 += p0[j] + half_column<j, sq>(h.x1, h.y1);
    acc1 += half_column<j, sq>(h.xs, h.ys) - p0[j];
    if constexpr (j + H < 2 * H - 1) {
        acc0 += half_column<j + H, sq>(h.xs, h.ys) - p0[j + H];
        acc1 += half_column<j + H, sq>(h.x1, h.y1) + half_column<j + H, sq>(h.xs, h.ys);
    }
    column_out(c, j, acc0, acc1);
}

template <bool sq>
[[gnu::always_inline]] inline void mul_halves(gf448& out, const Halves& h) {
    wide p0[2 * H - 1];
    [&]<int... k>(std::integer_sequence<int, k...>) {
        ((p0[k] = half_column<k, sq>(h.x0, h.y0)), ...);
    }(std::make_integer_sequence<int, 2 * H - 1>{});
    gf448 c;
    wide acc0 = 0, acc1 = 0;
    [&]<int... j>(std::integer_sequence<int, j...>) {
        (out_columns<j, sq>(c, h, p0, acc0, acc1), ...);
    }(std::make_integer_sequence<int, H>{});
    fold_top(out, c, acc0, acc1);
}


}  // namespace

void gf448_mul(gf448& out, const gf448& a, const gf448& b) {
    limb xs[H], ys[H];
    for (int i = 0; i < H; ++i) {
        xs[i] = a.l[i] + a.l[i + H];
        ys[i] = b.l[i] + b.l[i + H];
    }
    mul_halves<false>(out, {a.l, b.l, a.l + H, b.l + H, xs, ys});
}

void gf448_square(gf448& out, const gf448& a) {
    limb xs[H], d[N], ds[H];
    for (int i = 0; i < H; ++i) {
        xs[i] = a.l[i] + a.l[i + H];
        ds[i] = 2 * xs[i];
        d[i] = 2 * a.l[i];
        d[i + H] = 2 * a.l[i + H];
    }
    mul_halves<true>(out, {a.l, d, a.l + H, d + H, xs, ds});
}

#if TAMZEL_C448_LIMB56
// Every product at once and a single carry step, so no chain runs through
// the limbs: with w below 2^28 and limbs below 2^58 each product is below
// 2^86, and each limb of the result is below 2^56 + 2^31.
void gf448_mul_small(gf448& out, const gf448& a, uint32_t w) {
    wide c[N];
    for (int i = 0; i < N; ++i) c[i] = static_cast<wide>(w) * a.l[i];
    const limb top = static_cast<limb>(shift_out(c[N - 1]));
    for (int i = N - 1; i > 0; --i)
        out.l[i] = (static_cast<limb>(c[i]) & kMask) + static_cast<limb>(shift_out(c[i - 1]));
    out.l[0] = (static_cast<limb>(c[0]) & kMask) + top;
    out.l[H] += top;
}
#else
void gf448_mul_small(gf448& out, const gf448& a, uint32_t w) {
    gf448 c;
    wide acc0 = 0, acc8 = 0;
    for (int i = 0; i < H; ++i) {
        acc0 += static_cast<wide>(w) * a.l[i];
        acc8 += static_cast<wide>(w) * a.l[i + H];
        c.l[i] = static_cast<limb>(acc0) & kMask;
        acc0 >>= B;
        c.l[i + H] = static_cast<limb>(acc8) & kMask;
        acc8 >>= B;
    }
    acc0 += acc8 + c.l[H];
    c.l[H] = static_cast<limb>(acc0) & kMask;
    c.l[H + 1] += static_cast<limb>(acc0 >> B);
    acc8 += c.l[0];
    c.l[0] = static_cast<limb>(acc8) & kMask;
    c.l[1] += static_cast<limb>(acc8 >> B);
    out = c;
}
#endif

uint32_t gf448_inv_sqrt(gf448& a, const gf448& x) {
    gf448 l0, l1, l2;
    gf448_square(l1, x);
    gf448_mul(l2, x, l1);  // x^3
    gf448_square(l1, l2);
    gf448_mul(l2, x, l1);  // x^(2^3-1)
    sqr_n(l1, l2, 3);
    gf448_mul(l0, l2, l1);  // x^(2^6-1)
    sqr_n(l1, l0, 3);
    gf448_mul(l0, l2, l1);  // x^(2^9-1)
    sqr_n(l2, l0, 9);
    gf448_mul(l1, l0, l2);  // x^(2^18-1)
    gf448_square(l0, l1);
    gf448_mul(l2, x, l0);  // x^(2^19-1)
    sqr_n(l0, l2, 18);
    gf448_mul(l2, l1, l0);  // x^(2^37-1)
    sqr_n(l0, l2, 37);
    gf448_mul(l1, l2, l0);  // x^(2^74-1)
    sqr_n(l0, l1, 37);
    gf448_mul(l1, l2, l0);  // x^(2^111-1)
    sqr_n(l0, l1, 111);
    gf448_mul(l2, l1, l0);  // x^(2^222-1)
    gf448_square(l0, l2);
    gf448_mul(l1, x, l0);  // x^(2^223-1)
    sqr_n(l0, l1, 223);
    gf448_mul(l1, l2, l0);  // x^(2^446-2^222-1)
    gf448_square(l2, l1);
    gf448_mul(l0, l2, x);  // x^((p-1)/2)
    a = l1;
    const uint32_t ok = gf448_equal(l0, kOne);
    VARNEL_wipe(&l0, sizeof l0);
    VARNEL_wipe(&l1, sizeof l1);
    VARNEL_wipe(&l2, sizeof l2);
    return ok;
}

#if TAMZEL_C448_LIMB56
// By divsteps on the canonical value, in 64-bit words: about a fifth of the
// cost of the power below.
void gf448_invert(gf448& out, const gf448& x) {
    static constexpr uint64_t kP[7] = {~0ull, ~0ull, ~0ull, 0xfffffffeffffffffull, ~0ull, ~0ull, ~0ull};
    gf448 c = x;
    gf448_reduce_full(c);
    uint64_t w[7], r[7];
    wide buf = 0;
    for (int i = 0, bits = 0, j = 0; i < N; ++i) {
        buf |= static_cast<wide>(c.l[i]) << bits;
        for (bits += B; bits >= 64; bits -= 64) {
            w[j++] = static_cast<uint64_t>(buf);
            buf >>= 64;
        }
    }
    tamzel::ec::fixed::Divsteps<448>::invert<7>(r, w, kP);
    for (int i = 0; i < N; ++i) {
        const int word = B * i / 64, at = B * i % 64;
        uint64_t v = r[word] >> at;
        if (at > 64 - B) v |= r[word + 1] << (64 - at);
        out.l[i] = v & kMask;
    }
    VARNEL_wipe(&c, sizeof c);
    VARNEL_wipe(w, sizeof w);
    VARNEL_wipe(r, sizeof r);
    VARNEL_wipe(&buf, sizeof buf);
}
#else
void gf448_invert(gf448& out, const gf448& x) {
    gf448 t, a;
    gf448_square(t, x);
    gf448_inv_sqrt(a, t);  // (x^2)^((p-3)/4), a square root of x^-2 up to sign
    gf448_square(t, a);
    gf448_mul(out, t, x);
    VARNEL_wipe(&t, sizeof t);
    VARNEL_wipe(&a, sizeof a);
}
#endif

uint32_t gf448_from_bytes(gf448& out, const uint8_t in[56]) {
    using slimb = std::make_signed_t<limb>;
    slimb borrow = 0;
    for (int i = 0; i < N; ++i) {
        // Limb i holds bits B i .. B i + B - 1: whole bytes for B = 56, else
        // the four bytes from bit 28 i down.
        const int first = B * i / 8;
        const int count = B % 8 == 0 ? B / 8 : 4;
        limb v = 0;
        for (int k = count - 1; k >= 0; --k) v = (v << 8) | in[first + k];
        v = (v >> (B * i % 8)) & kMask;
        out.l[i] = v;
        borrow = (borrow + static_cast<slimb>(v) - static_cast<slimb>(p_limb(i))) >> B;
    }
    // Fifty-six bytes fill the limbs exactly: no bits are left over.
    return static_cast<uint32_t>(borrow);  // all ones when value < p
}

void gf448_to_bytes(uint8_t out[56], const gf448& a) {
    gf448 c = a;
    gf448_reduce_full(c);
    wide buf = 0;
    int bits = 0, j = 0;
    for (int i = 0; i < N; ++i) {
        buf |= static_cast<wide>(c.l[i]) << bits;
        bits += B;
        while (bits >= 8) {
            out[j++] = static_cast<uint8_t>(buf);
            buf >>= 8;
            bits -= 8;
        }
    }
    VARNEL_wipe(&c, sizeof c);
}

uint32_t gf448_equal(const gf448& a, const gf448& b) {
    gf448 d;
    gf448_sub(d, a, b);
    gf448_reduce_full(d);
    limb r = 0;
    for (limb v : d.l) r |= v;
    VARNEL_wipe(&d, sizeof d);
    // r < 2^B: r - 1 has its top bit set exactly when r = 0.
    return 0u - static_cast<uint32_t>((r - 1) >> (8 * sizeof(limb) - 1));
}

uint32_t gf448_low_bit(const gf448& a) {
    gf448 c = a;
    gf448_reduce_full(c);
    const uint32_t m = 0u - static_cast<uint32_t>(c.l[0] & 1);
    VARNEL_wipe(&c, sizeof c);
    return m;
}

uint32_t gf448_high_bit(const gf448& a) {
    gf448 c;
    gf448_add(c, a, a);
    gf448_reduce_full(c);
    const uint32_t m = 0u - static_cast<uint32_t>(c.l[0] & 1);
    VARNEL_wipe(&c, sizeof c);
    return m;
}

void gf448_cond_swap(gf448& a, gf448& b, uint32_t mask) {
    const limb m = widen(mask);
    for (int i = 0; i < N; ++i) {
        const limb d = m & (a.l[i] ^ b.l[i]);
        a.l[i] ^= d;
        b.l[i] ^= d;
    }
}

void gf448_cond_neg(gf448& a, uint32_t mask) {
    gf448 n;
    gf448_sub(n, kZero, a);
    gf448_select(a, n, a, mask);
}

void gf448_select(gf448& out, const gf448& a, const gf448& b, uint32_t mask) {
    const limb m = widen(mask);
    for (int i = 0; i < N; ++i) out.l[i] = b.l[i] ^ (m & (a.l[i] ^ b.l[i]));
}

}  // namespace tamzel::c448
