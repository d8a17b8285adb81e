// Schoolbook and Karatsuba products on word arrays. The Karatsuba forms take
// the absolute differences of the halves, so the middle term is
// lo*lo + hi*hi -/+ |a_lo - a_hi| * |b_hi - b_lo|.
#include <cstring>
#include <utility>

#include "internal/bn_impl.h"

using tamzel::bn::Limb;

namespace {

// A count of zero or less writes nothing, so callers may pass a computed padding length unchecked.
// Without the test a negative n would turn into a huge size_t.
void zero_limbs(Limb* r, int n) {
    if (n > 0) std::memset(r, 0, static_cast<size_t>(n) * sizeof(Limb));
}

}  // namespace

extern "C" {

// Fills na + nb limbs of r, one row for each limb of the shorter operand. r must not overlap a or
// b, which are read again for every row.
void bn_mul_schoolbook(BN_ULONG* r, const BN_ULONG* a, int na, const BN_ULONG* b, int nb) {
    if (na < nb) {
        std::swap(a, b);
        std::swap(na, nb);
    }
    if (nb <= 0) {
        zero_limbs(r, na);
        return;
    }
    // The first row stores rather than adds, so r needs no clearing. Each later row adds at offset
    // k and puts its carry in r[na + k], a limb no earlier row has written. With na = 3 and nb =
    // 2, the rows end at r[3] and r[4].
    r[na] = bn_limbs_mul(r, a, na, b[0]);
    for (int k = 1; k < nb; ++k) r[na + k] = bn_limbs_mul_add(r + k, a, na, b[k]);
}

// Writes 2 * full limbs of r from operands of full + dna and full + dnb limbs, where dna and dnb
// are zero or negative. Each split level takes 2 * full limbs of t and hands the rest down, so
// less than 4 * full limbs are used in total.
void bn_mul_karatsuba(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int full, int dna, int dnb, BN_ULONG* t) {
    if (full == 8 && dna == 0 && dnb == 0) {
        bn_comba_mul8(r, a, b);
        return;
    }
    if (full < 16) {
        bn_mul_schoolbook(r, a, full + dna, b, full + dnb);
        // Short operands give a short product, but the caller expects 2 * full limbs. With full =
        // 8, dna = -1 and dnb = -2, the product has 13 limbs and 3 are cleared.
        if (dna + dnb < 0) zero_limbs(r + 2 * full + dna + dnb, -(dna + dnb));
        return;
    }
    const int n = full / 2, tna = n + dna, tnb = n + dnb;
    // The a halves are compared low against high, the b halves high against low. Equal signs
    // therefore mean that the product of the absolute differences is added, opposite signs that it
    // is subtracted.
    const int cmp_a = bn_compare_limbs_uneven(a, a + n, tna, n - tna);
    const int cmp_b = bn_compare_limbs_uneven(b + n, b, tnb, tnb - n);
    bool zero = false, neg = false;
    // Example with one-digit halves: a_lo = 5, a_hi = 3, b_lo = 2, b_hi = 7 selects case 4. The
    // differences are 2 and 5, and 5*2 + 3*7 + 2*5 = 41 equals the cross terms 5*7 + 3*2.
    switch (cmp_a * 3 + cmp_b) {
        case -4:
            bn_limbs_sub_uneven(t, a + n, a, tna, tna - n);
            bn_limbs_sub_uneven(t + n, b, b + n, tnb, n - tnb);
            break;
        case -2:
            bn_limbs_sub_uneven(t, a + n, a, tna, tna - n);
            bn_limbs_sub_uneven(t + n, b + n, b, tnb, tnb - n);
            neg = true;
            break;
        case 2:
            bn_limbs_sub_uneven(t, a, a + n, tna, n - tna);
            bn_limbs_sub_uneven(t + n, b, b + n, tnb, n - tnb);
            neg = true;
            break;
        case 4:
            bn_limbs_sub_uneven(t, a, a + n, tna, n - tna);
            bn_limbs_sub_uneven(t + n, b + n, b, tnb, tnb - n);
            break;
        default:  // one of the differences is zero
            zero = true;
            break;
    }
    if (n == 8 && dna == 0 && dnb == 0) {
        if (zero)
            zero_limbs(t + full, 16);
        else
            bn_comba_mul8(t + full, t, t + n);
        bn_comba_mul8(r, a, b);
        bn_comba_mul8(r + full, a + n, b + n);
    } else {
        // t[0..full) holds the two differences and t[full..2*full) their product, so nested calls
        // get the scratch above both.
        Limb* p = t + 2 * full;
        if (zero)
            zero_limbs(t + full, full);
        else
            bn_mul_karatsuba(t + full, t, t + n, n, 0, 0, p);
        bn_mul_karatsuba(r, a, b, n, 0, 0, p);
        // Only the high halves can be short, so dna and dnb go to this call alone.
        bn_mul_karatsuba(r + full, a + n, b + n, n, dna, dnb, p);
    }
    tamzel::bn::karatsuba_combine(r, t, n, full, neg);
}

// Multiplies operands of n + tna and n + tnb limbs, for high parts shorter than n. When n < 8 only
// 2 * n + tna + tnb limbs are written; otherwise all 4 * n are, with zeros on top.
void bn_mul_karatsuba_part(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b, int n, int tna, int tnb,
                           BN_ULONG* t) {
    if (n < 8) {
        bn_mul_schoolbook(r, a, n + tna, b, n + tnb);
        return;
    }
    const int cmp_a = bn_compare_limbs_uneven(a, a + n, tna, n - tna);
    const int cmp_b = bn_compare_limbs_uneven(b + n, b, tnb, tnb - n);
    const int sel = cmp_a * 3 + cmp_b;
    bool neg = false;
    // No separate zero case is needed here. When one difference is zero the product is zero, so
    // neither the sign in neg nor a wrapped value in the other difference matters.
    if (sel <= -2) {
        bn_limbs_sub_uneven(t, a + n, a, tna, tna - n);
        if (sel == -4) {
            bn_limbs_sub_uneven(t + n, b, b + n, tnb, n - tnb);
        } else {
            bn_limbs_sub_uneven(t + n, b + n, b, tnb, tnb - n);
            neg = true;
        }
    } else {
        bn_limbs_sub_uneven(t, a, a + n, tna, n - tna);
        if (sel <= 2) {
            bn_limbs_sub_uneven(t + n, b, b + n, tnb, n - tnb);
            neg = true;
        } else {
            bn_limbs_sub_uneven(t + n, b + n, b, tnb, tnb - n);
        }
    }
    const int full = 2 * n;
    if (n == 8) {
        bn_comba_mul8(t + full, t, t + n);
        bn_comba_mul8(r, a, b);
        bn_mul_schoolbook(r + full, a + n, tna, b + n, tnb);
        zero_limbs(r + full + tna + tnb, full - tna - tnb);
    } else {
        Limb* p = t + 2 * full;
        bn_mul_karatsuba(t + full, t, t + n, n, 0, 0, p);
        bn_mul_karatsuba(r, a, b, n, 0, 0, p);
        // The high product is split at n / 2, and j tells how the longer high part compares with
        // that. With n = 16 and tna = tnb = 13, i is 8 and j is 5, so the partial form runs again
        // with high parts of 5 limbs.
        int i = n / 2;
        int j = (tna > tnb ? tna : tnb) - i;
        if (j == 0) {
            bn_mul_karatsuba(r + full, a + n, b + n, i, tna - i, tnb - i, p);
            zero_limbs(r + full + 2 * i, full - 2 * i);
        } else if (j > 0) {
            bn_mul_karatsuba_part(r + full, a + n, b + n, i, tna - i, tnb - i, p);
            // The nested call may have left through its schoolbook exit, which stops after tna +
            // tnb limbs. karatsuba_combine reads all full limbs, so the rest must be zero.
            zero_limbs(r + full + tna + tnb, full - tna - tnb);
        } else {
            // Clearing comes first because the calls below may write fewer than full limbs.
            zero_limbs(r + full, full);
            if (tna < 16 && tnb < 16) {
                bn_mul_schoolbook(r + full, a + n, tna, b + n, tnb);
            } else {
                // Halves i until it no longer exceeds the longer high part. That part has at least
                // 16 limbs here, so the loop ends before i reaches zero.
                for (;;) {
                    i /= 2;
                    if (i < tna || i < tnb) {
                        bn_mul_karatsuba_part(r + full, a + n, b + n, i, tna - i, tnb - i, p);
                        break;
                    }
                    if (i == tna || i == tnb) {
                        bn_mul_karatsuba(r + full, a + n, b + n, i, tna - i, tnb - i, p);
                        break;
                    }
                }
            }
        }
    }
    tamzel::bn::karatsuba_combine(r, t, n, full, neg);
}

}  // extern "C"

namespace tamzel::bn {

// Expects lo*lo in r[0..full), hi*hi in r[full..2*full) and the product of the differences in
// t[full..2*full). It builds the middle term in t, then adds it to r at offset n.
void karatsuba_combine(Limb* r, Limb* t, int n, int full, bool neg) {
    int carry = static_cast<int>(bn_limbs_add(t, r, r + full, full));
    // The borrow lowers carry, which cannot end up negative because the middle term is a sum of
    // two products of non-negative halves.
    if (neg)
        carry -= static_cast<int>(bn_limbs_sub(t + full, t, t + full, full));
    else
        carry += static_cast<int>(bn_limbs_add(t + full, t + full, t, full));
    carry += static_cast<int>(bn_limbs_add(r + n, r + n, t + full, full));
    if (carry) {
        Limb* p = r + n + full;
        Limb old = *p;
        *p = old + static_cast<Limb>(carry);
        // A result below the old limb means it wrapped: 0xFFFFFFFF plus a carry of 2 leaves 1. The
        // loop then passes a one upwards until a limb does not become zero. It stays inside r
        // because the full product fits in 2 * full limbs.
        if (*p < old) {
            do {
                ++p;
            } while (++*p == 0);
        }
    }
}

}  // namespace tamzel::bn
