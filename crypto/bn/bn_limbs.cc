// Word-array primitives: carry chains, word products, the 2-by-1 division.
#include "internal/bn_impl.h"

using tamzel::bn::DLimb;
using tamzel::bn::hi;
using tamzel::bn::Limb;
using tamzel::bn::lo;

extern "C" {

// Returns the carry out of the top limb, 0 or 1. Each index is read before it is written, so r may
// be a or b.
BN_ULONG bn_limbs_add(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int n) {
    DLimb c = 0;
    for (int i = 0; i < n; ++i) {
        c += static_cast<DLimb>(a[i]) + b[i];
        r[i] = lo(c);
        c >>= 32;
    }
    return static_cast<Limb>(c);
}

BN_ULONG bn_limbs_sub(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int n) {
    Limb borrow = 0;
    for (int i = 0; i < n; ++i) {
        // A negative difference wraps in 64 bits and sets bit 63, which becomes the next borrow.
        // For 0 - 0xFFFFFFFF - 1 the low word is 0 and the borrow is 1.
        DLimb d = static_cast<DLimb>(a[i]) - b[i] - borrow;
        r[i] = lo(d);
        borrow = static_cast<Limb>(d >> 63);
    }
    return borrow;
}

BN_ULONG bn_limbs_mul(BN_ULONG* r, const BN_ULONG* a, int n, BN_ULONG w) {
    Limb carry = 0;
    for (int i = 0; i < n; ++i) {
        DLimb t = static_cast<DLimb>(a[i]) * w + carry;
        r[i] = lo(t);
        carry = hi(t);
    }
    return carry;
}

// The returned carry belongs at r[n], which is left untouched; the schoolbook product stores it
// there.
BN_ULONG bn_limbs_mul_add(BN_ULONG* r, const BN_ULONG* a, int n, BN_ULONG w) {
    Limb carry = 0;
    for (int i = 0; i < n; ++i) {
        DLimb t = static_cast<DLimb>(a[i]) * w + r[i] + carry;  // never overflows 64 bits
        r[i] = lo(t);
        carry = hi(t);
    }
    return carry;
}

// Writes only the squares of the single limbs, two result limbs each, without cross products. r
// must not be a, since the first step already overwrites r[1].
void bn_limbs_sqr(BN_ULONG* r, const BN_ULONG* a, int n) {
    for (int i = 0; i < n; ++i) {
        DLimb t = static_cast<DLimb>(a[i]) * a[i];
        r[2 * i] = lo(t);
        r[2 * i + 1] = hi(t);
    }
}

// Two 16-bit quotient digits by schoolbook steps on a normalised divisor.
BN_ULONG bn_limb_div_2by1(BN_ULONG h, BN_ULONG l, BN_ULONG d) {
    if (d == 0) return 0xFFFFFFFFu;
    // For h >= d the quotient exceeds 32 bits; this takes one 2^32 off it.
    if (h >= d) h -= d;
    int s = 32 - BN_word_bit_length(d);
    // A shift by 32 would be undefined, so an already normalised divisor skips this block.
    if (s > 0) {
        d <<= s;
        h = (h << s) | (l >> (32 - s));
        l <<= s;
    }
    const Limb dh = d >> 16, dl = d & 0xFFFF;
    Limb digits = 0;
    for (int step = 0; step < 2; ++step) {
        // Estimates a digit from the top half of d, capped at 16 bits. For h = 1, l = 0, d = 3,
        // normalising gives dh = 0xC000 and h = 0x40000000; both digits are 0x5555, so the result
        // is 0x55555555.
        Limb q = (h >> 16) == dh ? 0xFFFF : h / dh;
        Limb th = dh * q, tl = dl * q;
        for (;;) {
            Limb t = h - th;
            if ((t & 0xFFFF0000u) || tl <= ((t << 16) | (l >> 16))) break;
            --q;
            th -= dh;
            tl -= dl;
        }
        Limb t = tl >> 16;
        tl <<= 16;
        th += t;
        if (l < tl) ++th;
        l -= tl;
        // The estimate was still one too large, so d is added back before the subtraction.
        if (h < th) {
            h += d;
            --q;
        }
        h -= th;
        if (step == 0) {
            digits = q << 16;
            h = (h << 16) | (l >> 16);
            l <<= 16;
        } else {
            digits |= q;
        }
    }
    return digits;
}

// cl limbs are common to both; dl > 0 means a has dl more, dl < 0 that b has -dl more. r receives
// cl + |dl| limbs.
BN_ULONG bn_limbs_sub_uneven(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int cl, int dl) {
    Limb borrow = bn_limbs_sub(r, a, b, cl);
    if (dl == 0) return borrow;
    r += cl;
    a += cl;
    b += cl;
    if (dl < 0) {
        for (int i = 0; i < -dl; ++i) {
            r[i] = 0u - b[i] - borrow;
            // Once set, the borrow stays set: subtracting anything further from a missing limb,
            // taken as zero, cannot clear it.
            if (b[i] != 0) borrow = 1;
        }
    } else {
        int i = 0;
        for (; i < dl && borrow; ++i) {
            const Limb t = a[i];  // r may be a
            r[i] = t - 1;
            borrow = t == 0;
        }
        for (; i < dl; ++i) r[i] = a[i];
    }
    return borrow;
}

}  // extern "C"
