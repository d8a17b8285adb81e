// GF(2^448 - 2^224 - 1) on sixteen 28-bit limbs. The multiplication splits
// at phi = 2^224 and uses phi^2 = phi + 1 (three half-size products, in the
// manner of Karatsuba) with one column accumulator for each output half.
#include "crypto/ec/curve448/curve448_local.h"

#include "varnel/crypto.h"

namespace tamzel::c448 {

namespace {

constexpr uint32_t kMask = 0xfffffff;

constexpr uint32_t p_limb(int i) { return i == 8 ? 0xffffffe : 0xfffffff; }

void sqr_n(gf448& out, const gf448& a, int n) {
    gf448_square(out, a);
    while (--n > 0) gf448_square(out, out);
}

}  // namespace

void gf448_reduce_weak(gf448& a) {
    const uint32_t t = a.l[15] >> 28;
    a.l[8] += t;
    for (int i = 15; i > 0; --i) a.l[i] = (a.l[i] & kMask) + (a.l[i - 1] >> 28);
    a.l[0] = (a.l[0] & kMask) + t;
}

void gf448_reduce_full(gf448& a) {
    gf448_reduce_weak(a);
    int64_t s = 0;
    for (int i = 0; i < 16; ++i) {
        s += static_cast<int64_t>(a.l[i]) - p_limb(i);
        a.l[i] = static_cast<uint32_t>(s) & kMask;
        s >>= 28;
    }
    // s is 0 (value >= p, now subtracted) or -1 (value < p: add p back).
    const uint32_t back = static_cast<uint32_t>(s);
    uint64_t t = 0;
    for (int i = 0; i < 16; ++i) {
        t += static_cast<uint64_t>(a.l[i]) + (p_limb(i) & back);
        a.l[i] = static_cast<uint32_t>(t) & kMask;
        t >>= 28;
    }
}

void gf448_add(gf448& out, const gf448& a, const gf448& b) {
    gf448_add_nr(out, a, b);
    gf448_reduce_weak(out);
}

void gf448_sub_bias(gf448& out, const gf448& a, const gf448& b, uint32_t k) {
    for (int i = 0; i < 16; ++i) out.l[i] = a.l[i] - b.l[i] + k * p_limb(i);
    gf448_reduce_weak(out);
}

void gf448_mul(gf448& out, const gf448& a, const gf448& b) {
    const uint32_t* x = a.l;
    const uint32_t* y = b.l;
    uint32_t xx[8], yy[8];
    for (int i = 0; i < 8; ++i) {
        xx[i] = x[i] + x[i + 8];
        yy[i] = y[i] + y[i + 8];
    }
    gf448 c;
    uint64_t acc0 = 0, acc1 = 0;  // low half (limb j), high half (limb j + 8)
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        uint64_t s = 0;
#pragma GCC unroll 8
        for (int i = 0; i <= j; ++i) {
            s += static_cast<uint64_t>(x[j - i]) * y[i];
            acc1 += static_cast<uint64_t>(xx[j - i]) * yy[i];
            acc0 += static_cast<uint64_t>(x[8 + j - i]) * y[8 + i];
        }
        acc1 -= s;
        acc0 += s;
        s = 0;
#pragma GCC unroll 8
        for (int i = j + 1; i < 8; ++i) {
            s += static_cast<uint64_t>(xx[8 + j - i]) * yy[i];
            acc0 -= static_cast<uint64_t>(x[8 + j - i]) * y[i];
            acc1 += static_cast<uint64_t>(x[16 + j - i]) * y[8 + i];
        }
        acc1 += s;
        acc0 += s;
        c.l[j] = static_cast<uint32_t>(acc0) & kMask;
        c.l[j + 8] = static_cast<uint32_t>(acc1) & kMask;
        acc0 >>= 28;
        acc1 >>= 28;
    }
    // The carry out of limb 15 weighs 2^448 = phi + 1.
    acc0 += acc1 + c.l[8];
    acc1 += c.l[0];
    c.l[8] = static_cast<uint32_t>(acc0) & kMask;
    c.l[0] = static_cast<uint32_t>(acc1) & kMask;
    c.l[9] += static_cast<uint32_t>(acc0 >> 28);
    c.l[1] += static_cast<uint32_t>(acc1 >> 28);
    out = c;
}

void gf448_mul_small(gf448& out, const gf448& a, uint32_t w) {
    gf448 c;
    uint64_t acc0 = 0, acc8 = 0;
    for (int i = 0; i < 8; ++i) {
        acc0 += static_cast<uint64_t>(w) * a.l[i];
        acc8 += static_cast<uint64_t>(w) * a.l[i + 8];
        c.l[i] = static_cast<uint32_t>(acc0) & kMask;
        acc0 >>= 28;
        c.l[i + 8] = static_cast<uint32_t>(acc8) & kMask;
        acc8 >>= 28;
    }
    acc0 += acc8 + c.l[8];
    c.l[8] = static_cast<uint32_t>(acc0) & kMask;
    c.l[9] += static_cast<uint32_t>(acc0 >> 28);
    acc8 += c.l[0];
    c.l[0] = static_cast<uint32_t>(acc8) & kMask;
    c.l[1] += static_cast<uint32_t>(acc8 >> 28);
    out = c;
}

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

void gf448_invert(gf448& out, const gf448& x) {
    gf448 t, a;
    gf448_square(t, x);
    gf448_inv_sqrt(a, t);  // (x^2)^((p-3)/4), a square root of x^-2 up to sign
    gf448_square(t, a);
    gf448_mul(out, t, x);
    VARNEL_wipe(&t, sizeof t);
    VARNEL_wipe(&a, sizeof a);
}

uint32_t gf448_from_bytes(gf448& out, const uint8_t in[56]) {
    uint64_t buf = 0;
    int bits = 0, j = 0;
    int64_t borrow = 0;
    for (int i = 0; i < 16; ++i) {
        while (bits < 28 && j < 56) {
            buf |= static_cast<uint64_t>(in[j++]) << bits;
            bits += 8;
        }
        out.l[i] = i == 15 ? static_cast<uint32_t>(buf) : static_cast<uint32_t>(buf) & kMask;
        buf >>= 28;
        bits -= 28;
        borrow = (borrow + out.l[i] - p_limb(i)) >> 28;
    }
    // Fifty-six bytes fill the sixteen limbs exactly: no bits are left over.
    return static_cast<uint32_t>(borrow);  // -1 when value < p
}

void gf448_to_bytes(uint8_t out[56], const gf448& a) {
    gf448 c = a;
    gf448_reduce_full(c);
    uint64_t buf = 0;
    int bits = 0, j = 0;
    for (int i = 0; i < 16; ++i) {
        buf |= static_cast<uint64_t>(c.l[i]) << bits;
        bits += 28;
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
    uint32_t r = 0;
    for (uint32_t v : d.l) r |= v;
    VARNEL_wipe(&d, sizeof d);
    // r < 2^28: r - 1 has its top bit set exactly when r = 0.
    return static_cast<uint32_t>(static_cast<int32_t>(r - 1) >> 31);
}

uint32_t gf448_low_bit(const gf448& a) {
    gf448 c = a;
    gf448_reduce_full(c);
    const uint32_t m = 0u - (c.l[0] & 1);
    VARNEL_wipe(&c, sizeof c);
    return m;
}

uint32_t gf448_high_bit(const gf448& a) {
    gf448 c;
    gf448_add(c, a, a);
    gf448_reduce_full(c);
    const uint32_t m = 0u - (c.l[0] & 1);
    VARNEL_wipe(&c, sizeof c);
    return m;
}

void gf448_cond_swap(gf448& a, gf448& b, uint32_t mask) {
    for (int i = 0; i < 16; ++i) {
        const uint32_t d = mask & (a.l[i] ^ b.l[i]);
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
    for (int i = 0; i < 16; ++i) out.l[i] = b.l[i] ^ (mask & (a.l[i] ^ b.l[i]));
}

}  // namespace tamzel::c448
