// Comparison, single bits, bit lengths and the constant-time swap.
#include "internal/bn_impl.h"
#include "internal/constant_time.h"
#include "internal/slots.h"

namespace ct = tamzel::ct;
using tamzel::bn::Limb;

extern "C" {

// Compares numbers, reads and edits single bits, measures bit lengths and swaps two numbers under
// a mask, working on 32-bit limbs stored least significant first. The magnitude comparison and the
// ordinary bit length rely on used ending at the highest non-zero limb, so the functions that
// clear bits call bn_trim_top before they return. The word length, the flagged path of
// BN_bit_length and the swap use masks in place of branches on the values.
int BN_compare_magnitude(const BIGNUM* a, const BIGNUM* b) {
    if (a->used != b->used) return a->used - b->used;
    for (int i = a->used - 1; i >= 0; --i) {
        if (a->limbs[i] != b->limbs[i]) return a->limbs[i] > b->limbs[i] ? 1 : -1;
    }
    return 0;
}

int BN_compare(const BIGNUM* a, const BIGNUM* b) {
    // A null pointer sorts after a number, and two nulls compare equal.
    if (!a || !b) {
        if (a) return -1;
        return b ? 1 : 0;
    }
    if (a->negative != b->negative) return a->negative ? -1 : 1;
    // Between two negatives the larger magnitude is the smaller number: -5 against -3 gives m > 0
    // and gt = -1, so the result is -1.
    int gt = a->negative ? -1 : 1;
    int m = BN_compare_magnitude(a, b);
    if (m == 0) return 0;
    return m > 0 ? gt : -gt;
}

int bn_compare_limbs(const BN_ULONG* a, const BN_ULONG* b, int n) {
    for (int i = n - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// The arrays share cl limbs, and dl is the length of a minus that of b. A non-zero limb in the
// longer array's excess decides at once; otherwise the shared limbs do.
int bn_compare_limbs_uneven(const BN_ULONG* a, const BN_ULONG* b, int cl, int dl) {
    if (dl < 0) {
        for (int i = cl; i < cl - dl; ++i)
            if (b[i] != 0) return -1;
    } else {
        for (int i = cl; i < cl + dl; ++i)
            if (a[i] != 0) return 1;
    }
    return bn_compare_limbs(a, b, cl);
}

int BN_test_bit(const BIGNUM* a, int n) {
    if (n < 0 || n / 32 >= a->used) return 0;
    return static_cast<int>((a->limbs[n / 32] >> (n % 32)) & 1);
}

int BN_enable_bit(BIGNUM* a, int n) {
    if (n < 0) return 0;
    int i = n / 32;
    if (i >= a->used) {
        if (!bn_ensure_words(a, i + 1)) return 0;
        // The limbs between the old and new used may hold leftovers, so they are zeroed before
        // they become part of the value.
        for (int k = a->used; k <= i; ++k) a->limbs[k] = 0;
        a->used = i + 1;
    }
    a->limbs[i] |= Limb{1} << (n % 32);
    return 1;
}

int BN_disable_bit(BIGNUM* a, int n) {
    if (n < 0 || n / 32 >= a->used) return 0;
    a->limbs[n / 32] &= ~(Limb{1} << (n % 32));
    bn_trim_top(a);
    return 1;
}

int BN_truncate_bits(BIGNUM* a, int n) {
    if (n < 0) return 0;
    // n = 40 gives w = 1 and b = 8: limb 0 stays whole and limb 1 keeps its low 8 bits.
    int w = n / 32, b = n % 32;
    if (w >= a->used) return 0;
    if (b == 0) {
        a->used = w;
    } else {
        a->used = w + 1;
        a->limbs[w] &= ~(~Limb{0} << b);
    }
    bn_trim_top(a);
    return 1;
}

int BN_word_bit_length(BN_ULONG w) {  // CT: nothing
    // Binary search by halves: for 0x100 the count starts at 1, the step s = 8 shifts x down to 1
    // and adds 8, and the result is 9. Zero yields 0.
    Limb x = w, bits = ct::barrier<Limb>(x != 0);
    for (int s = 16; s >= 2; s /= 2) {
        Limb m = ~ct::is_zero<Limb>(x >> s);  // all ones when bits lie above s
        x = ct::select<Limb>(m, x >> s, x);
        bits += static_cast<Limb>(s) & m;
    }
    bits += ct::barrier<Limb>(x > 1);  // x is now 0 to 3
    return static_cast<int>(bits);
}

int BN_bit_length(const BIGNUM* a) {  // CT: with flag 4, only the allocation leaks
    if (!(a->flags & BN_FLAG_CONSTANT_TIME)) {  // public: the flag, not the value
        if (a->used == 0) return 0;
        return 32 * (a->used - 1) + BN_word_bit_length(a->limbs[a->used - 1]);
    }
    Limb top = static_cast<Limb>(a->used) - 1, past = 0, total = 0;
    for (int j = 0; j < a->allocated; ++j) {
        Limb at = ct::eq<Limb>(static_cast<Limb>(j), top);
        // Limbs below the top add 32 each, the top adds its own length and later ones add nothing.
        // With used = 2 and a top limb of 5 the sum is 32 + 3 = 35.
        total += 32 & ~past & ~at;
        total += static_cast<Limb>(BN_word_bit_length(a->limbs[j])) & at;
        past |= at;
    }
    // For used = 0, top wraps to 0xFFFFFFFF and matches no j, so the sum is meaningless and must
    // be masked to 0.
    total &= ~ct::is_zero<Limb>(static_cast<Limb>(a->used));
    return static_cast<int>(total);
}

// Both numbers need n allocated limbs, and n must cover the larger used, because used is exchanged
// whatever n is.
void BN_cond_swap_ct(BN_ULONG cond, BIGNUM* a, BIGNUM* b, int n) {  // CT: nothing
    if (a == b) return;
    Limb mask = ~ct::is_zero<Limb>(cond);
    auto swap32 = [mask](int32_t& x, int32_t& y, Limb bits) {
        Limb t = (static_cast<Limb>(x) ^ static_cast<Limb>(y)) & mask & bits;
        x = static_cast<int32_t>(static_cast<Limb>(x) ^ t);
        y = static_cast<int32_t>(static_cast<Limb>(y) ^ t);
    };
    swap32(a->flags, b->flags, BN_FLAG_CONSTANT_TIME);
    swap32(a->used, b->used, ~Limb{0});
    swap32(a->negative, b->negative, ~Limb{0});
    for (int i = 0; i < n; ++i) {
        Limb t = (a->limbs[i] ^ b->limbs[i]) & mask;
        a->limbs[i] ^= t;
        b->limbs[i] ^= t;
    }
}

int BN_strength_bits(int L, int N) {
    int s = L >= 15360 ? 256 : L >= 7680 ? 192 : L >= 3072 ? 128 : L >= 2048 ? 112 : L >= 1024 ? 80 : 0;
    if (N == -1) return s;
    // The subgroup counts for half its bits: L = 3072 with N = 224 gives min(128, 112) = 112.
    int h = N / 2;
    if (h < 80) return 0;
    return h < s ? h : s;
}

}  // extern "C"

TAMZEL_SLOT(BN_compare, BN_compare);
TAMZEL_SLOT(BN_compare_magnitude, BN_compare_magnitude);
TAMZEL_SLOT(BN_test_bit, BN_test_bit);
TAMZEL_SLOT(BN_enable_bit, BN_enable_bit);
TAMZEL_SLOT(BN_disable_bit, BN_disable_bit);
TAMZEL_SLOT(BN_truncate_bits, BN_truncate_bits);
TAMZEL_SLOT(BN_bit_length, BN_bit_length);
TAMZEL_SLOT(BN_word_bit_length, BN_word_bit_length);
TAMZEL_SLOT(BN_cond_swap_ct, BN_cond_swap_ct);
TAMZEL_SLOT(BN_strength_bits, BN_strength_bits);
