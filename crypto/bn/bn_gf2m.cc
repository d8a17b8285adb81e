// Arithmetic on binary polynomials and in GF(2^m) = GF(2)[x] / f(x). The
// modulus is a polynomial record or a list of its exponents, highest first,
// ending in 0 and then -1.
#include <cstring>
#include <utility>

#include "internal/bn_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

// A list is usable when it is descending and reaches the constant term
// before its end (-1); others are refused instead of read past their end.
bool valid_list(const int* p) {
    // An empty list, with -1 as its first entry, has no leading exponent to reduce by.
    if (p[0] < 0) return false;
    for (int i = 0;; ++i) {
        if (p[i] == 0) return true;
        // Strict descent keeps m - p[k] at 1 or more in BN_GF2m_reduce_by_exponents. A repeated
        // leading exponent would fold a limb back onto itself there, and the loop would not end.
        if (p[i] < 0 || (i > 0 && p[i] >= p[i - 1])) return false;
    }
}

// Carry-less 32 x 32 product as (h, l).
void word_product(Limb* h, Limb* l, Limb a, Limb b) {
    // The top two bits of a are set aside so that a4, which is a1 shifted by 2, still fits one
    // limb. The table holds a1 times each 3-bit polynomial: for a1 = 3, t[3] = 3 ^ 6 = 5, as (x +
    // 1)^2 = x^2 + 1.
    Limb a1 = a & 0x3FFFFFFFu, a2 = a1 << 1, a4 = a2 << 1;
    const Limb t[8] = {0, a1, a2, a1 ^ a2, a4, a1 ^ a4, a2 ^ a4, a1 ^ a2 ^ a4};
    Limb hi = 0, lw = t[b & 7];
    // The lowest three bits of b are taken before the loop because they need no high part, and a
    // right shift by 32 - s would be undefined at s = 0.
    for (int s = 3; s < 30; s += 3) {
        Limb v = t[(b >> s) & 7];
        lw ^= v << s;
        hi ^= v >> (32 - s);
    }
    Limb v = t[b >> 30];
    lw ^= v << 30;
    hi ^= v >> 2;
    // Adds b times x^30 and x^31 for the two bits of a that the table leaves out.
    if (a >> 30 & 1) {
        lw ^= b << 30;
        hi ^= b >> 2;
    }
    if (a >> 31) {
        lw ^= b << 31;
        hi ^= b >> 1;
    }
    *h = hi;
    *l = lw;
}

// 64 x 64 block product by one Karatsuba level: four words, lowest first.
void block_product(Limb* r, Limb x1, Limb x0, Limb y1, Limb y0) {
    // Over GF(2) the middle term x1 y0 + x0 y1 equals m ^ h ^ l, which saves the fourth word
    // product. Its low word joins l1 in r[1] and its high word joins h0 in r[2].
    Limb h1, h0, l1, l0, m1, m0;
    word_product(&h1, &h0, x1, y1);
    word_product(&l1, &l0, x0, y0);
    word_product(&m1, &m0, x0 ^ x1, y0 ^ y1);
    r[0] = l0;
    r[1] = l1 ^ m0 ^ h0 ^ l0;
    r[2] = h0 ^ m1 ^ h1 ^ l1;
    r[3] = h1;
}

// Moves bit k to bit 2k. That squares a binary polynomial, since the cross terms cancel: 0b101
// (x^2 + 1) becomes 0b10001 (x^4 + 1).
constexpr Limb spread8(unsigned v) {
    Limb r = 0;
    for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1u) << (2 * k);
    return r;
}
// v must lie below 2^16, as spread8 reads just eight bits of v >> 8. 0x0103 gives 0x00010005.
constexpr Limb spread16(Limb v) { return spread8(v & 0xFF) | spread8(v >> 8) << 16; }

// Converts p into a list of at most max entries; 0 when p is zero or has
// too many terms.
int to_list(const BIGNUM* p, int* list, int max) {
    int n = BN_GF2m_poly_to_exponents(p, list, max);
    return n == 0 || n > max ? 0 : n;
}

// Runs op with p's exponent list; the list has room for every term.
template <class Op>
int with_list(const BIGNUM* p, Op op) {
    // One entry for each possible term and one for the terminator: x^4 + x + 1 has bit length 5,
    // so six entries are allocated and four are used.
    int max = BN_bit_length(p) + 1;
    auto* list = static_cast<int*>(VARL_malloc(sizeof(int) * static_cast<size_t>(max)));
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    // A zero p ends here without running op. The list is freed as soon as op returns, so op must
    // not keep the pointer.
    if (!to_list(p, list, max)) VARL_RAISE(ERR_LIB_BN, BN_R_INVALID_LENGTH);
    else ok = op(list);
    VARL_free(list);
    return ok;
}

}  // namespace

extern "C" {

void bn_gf2m_word_product(BN_ULONG* h, BN_ULONG* l, BN_ULONG a, BN_ULONG b) { word_product(h, l, a, b); }

// Addition without carries is XOR, so this is also subtraction. Limbs are fetched through the
// records after r has been sized, which lets r be a or b.
int BN_GF2m_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
    const BIGNUM *at = a->used < b->used ? b : a, *bt = a->used < b->used ? a : b;
    if (bn_ensure_words(r, at->used) == nullptr) return 0;
    int i = 0;
    for (; i < bt->used; ++i) r->limbs[i] = at->limbs[i] ^ bt->limbs[i];
    for (; i < at->used; ++i) r->limbs[i] = at->limbs[i];
    r->used = at->used;
    r->negative = 0;
    // Equal leading limbs cancel, and a sum of two equal inputs drops to zero length.
    bn_trim_top(r);
    return 1;
}

// The list must end in -1, the one thing that stops the loop. On failure a is left with the terms
// set so far.
int BN_GF2m_exponents_to_poly(const int* list, BIGNUM* a) {
    BN_make_zero(a);
    for (int i = 0; list[i] != -1; ++i)
        if (!BN_enable_bit(a, list[i])) return 0;
    return 1;
}

// Returns the number of terms plus one, or 0 for zero without touching the list. x^4 + x + 1 gives
// 4, 1, 0, -1 and returns 4; with max = 3 it still returns 4, but the -1 is not stored.
int BN_GF2m_poly_to_exponents(const BIGNUM* a, int* list, int max) {
    int k = 0;
    if (BN_equals_zero(a)) return 0;
    for (int i = a->used - 1; i >= 0; --i) {
        Limb w = a->limbs[i];
        for (int j = kLimbBits - 1; j >= 0; --j) {
            if (!(w >> j & 1)) continue;
            if (k < max) list[k] = i * kLimbBits + j;
            ++k;
        }
    }
    // The count includes the terminator even when it did not fit, so a
    // caller comparing it with max never takes an unterminated list.
    if (k < max) list[k] = -1;
    return k + 1;
}

// Replaces x^m by the lower terms of f, in place in r. The first loop folds whole limbs above limb
// dN, the second the bits from m upwards inside limb dN. The list is checked first because both
// loops depend on its order and its final 0.
int BN_GF2m_reduce_by_exponents(BIGNUM* r, const BIGNUM* a, const int* p) {
    if (!valid_list(p)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_INVALID_LENGTH);
        return 0;
    }
    // f = 1 divides every polynomial, so the remainder is zero.
    if (p[0] == 0) {
        BN_make_zero(r);
        return 1;
    }
    if (r != a) {
        if (bn_ensure_words(r, a->used) == nullptr) return 0;
        if (a->used > 0) std::memcpy(r->limbs, a->limbs, sizeof(Limb) * static_cast<size_t>(a->used));
        r->used = a->used;
    }
    Limb* z = r->limbs;
    const int m = p[0], dN = m / kLimbBits;
    // j stays put after a fold, because a term less than 32 bits below m writes part of zz back
    // into z[j]. That part is shifted down each time, so the limb does reach zero.
    for (int j = r->used - 1; j > dN;) {
        Limb zz = z[j];
        if (zz == 0) {
            --j;
            continue;
        }
        z[j] = 0;
        for (int k = 1; p[k] != 0; ++k) {
            // With m = 163 and p[k] = 7 the distance is 156, so n = 4 and d0 = 28. Bit 0 of limb 6
            // (x^192) lands in bit 4 of limb 1 (x^36).
            int n = m - p[k], d0 = n % kLimbBits, d1 = kLimbBits - d0;
            n /= kLimbBits;
            z[j - n] ^= zz >> d0;
            // The test avoids an undefined shift by 32 when the distance is a multiple of the limb
            // size.
            if (d0) z[j - n - 1] ^= zz << d1;
        }
        // The term loop stops at exponent 0, so the constant term is folded here, at distance m.
        int d0 = m % kLimbBits, d1 = kLimbBits - d0;
        z[j - dN] ^= zz >> d0;
        if (d0) z[j - dN - 1] ^= zz << d1;
    }
    // A shorter value already has degree below m, and limb dN may not exist.
    if (r->used > dN) {
        const int d0 = m % kLimbBits;
        // Repeats because a fold can set bits at or above m again. For x^4 + x + 1 and x^6 (0x40):
        // zz = 4, limb 0 is cleared, then takes 4 and 4 << 1, giving 0xC = x^3 + x^2, and the next
        // pass finds zz = 0.
        for (;;) {
            Limb zz = z[dN] >> d0;
            if (d0 == 0) zz = z[dN];
            if (zz == 0) break;
            if (d0) z[dN] = (z[dN] << (kLimbBits - d0)) >> (kLimbBits - d0);
            else z[dN] = 0;
            z[0] ^= zz;
            for (int k = 1; p[k] != 0; ++k) {
                int n = p[k] / kLimbBits, d = p[k] % kLimbBits;
                z[n] ^= zz << d;
                // The test on the carry matters for n = dN: there zz << d cannot overflow since
                // p[k] < m, and without the test z[n + 1] could be touched past the array.
                if (d && (zz >> (kLimbBits - d))) z[n + 1] ^= zz >> (kLimbBits - d);
            }
        }
    }
    r->negative = 0;
    bn_trim_top(r);
    return 1;
}

int BN_GF2m_mod(BIGNUM* r, const BIGNUM* a, const BIGNUM* p) {
    // Room for five terms and the terminator. A modulus with more terms is refused, and
    // invert_inner reduces through this function, so inversions and quotients share that limit.
    int list[6];
    if (!to_list(p, list, 6)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_INVALID_LENGTH);
        return 0;
    }
    return BN_GF2m_reduce_by_exponents(r, a, list);
}

// Squaring spreads the bits of each limb over two limbs, then reduces. The square is built in a
// scratch record, so r may be a.
int BN_GF2m_square_by_exponents(BIGNUM* r, const BIGNUM* a, const int* p, BN_CTX* ctx) {
    Frame f(ctx);
    BIGNUM* s = BN_CTX_get(ctx);
    if (s == nullptr || bn_ensure_words(s, 2 * a->used) == nullptr) return 0;
    for (int i = a->used - 1; i >= 0; --i) {
        s->limbs[2 * i + 1] = spread16(a->limbs[i] >> 16);
        s->limbs[2 * i] = spread16(a->limbs[i] & 0xFFFF);
    }
    s->used = 2 * a->used;
    s->negative = 0;
    bn_trim_top(s);
    int ok = BN_GF2m_reduce_by_exponents(r, s, p);
    BN_wipe(s);
    return ok;
}

int BN_GF2m_multiply_by_exponents(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const int* p, BN_CTX* ctx) {
    // The same record twice takes the cheaper squaring; equal values in two records still go the
    // long way.
    if (a == b) return BN_GF2m_square_by_exponents(r, a, p, ctx);
    Frame f(ctx);
    BIGNUM* s = BN_CTX_get(ctx);
    // Blocks are two limbs wide, so odd lengths write past the true product. Two 3-limb inputs
    // reach index 2 + 2 + 3 = 7, although the product has 6 limbs; zlen is 10.
    const int zlen = a->used + b->used + 4;
    if (s == nullptr || bn_ensure_words(s, zlen) == nullptr) return 0;
    // The block products are XORed in and overlap, so the target must start at zero.
    std::memset(s->limbs, 0, sizeof(Limb) * static_cast<size_t>(zlen));
    for (int j = 0; j < b->used; j += 2) {
        Limb y0 = b->limbs[j], y1 = j + 1 < b->used ? b->limbs[j + 1] : 0;
        for (int i = 0; i < a->used; i += 2) {
            Limb x0 = a->limbs[i], x1 = i + 1 < a->used ? a->limbs[i + 1] : 0;
            Limb w[4];
            block_product(w, x1, x0, y1, y0);
            for (int k = 0; k < 4; ++k) s->limbs[i + j + k] ^= w[k];
        }
    }
    s->used = zlen;
    s->negative = 0;
    bn_trim_top(s);
    int ok = BN_GF2m_reduce_by_exponents(r, s, p);
    BN_wipe(s);
    return ok;
}

// p may have any number of terms here, unlike in BN_GF2m_mod, but valid_list still refuses one
// without a constant term.
int BN_GF2m_mod_mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* p, BN_CTX* ctx) {
    return with_list(p, [&](const int* l) { return BN_GF2m_multiply_by_exponents(r, a, b, l, ctx); });
}

int BN_GF2m_mod_sqr(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    return with_list(p, [&](const int* l) { return BN_GF2m_square_by_exponents(r, a, l, ctx); });
}

// Variable-time inversion; the caller blinds the input.
static int invert_inner(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    // Keeps b a = u and c a = v (mod p), starting from u = a, b = 1 and v = p, c = 0, until u = 1
    // makes b the inverse. For a = x and p = x^4 + x + 1, u = 2 halves to 1 while b = 1 becomes (1
    // ^ 0x13) >> 1 = 9 = x^3 + 1.
    Frame f(ctx);
    BIGNUM *b = BN_CTX_get(ctx), *c = BN_CTX_get(ctx), *u = BN_CTX_get(ctx), *v = BN_CTX_get(ctx);
    if (v == nullptr || !BN_GF2m_mod(u, a, p) || BN_equals_zero(u) || BN_assign(v, p) == nullptr) return 0;
    int ubits = BN_bit_length(u), vbits = BN_bit_length(v);
    const int top = p->used;
    if (bn_ensure_words(u, top) == nullptr || bn_ensure_words(b, top) == nullptr ||
        bn_ensure_words(c, top) == nullptr)
        return 0;
    // The loops below run over all top limbs whatever the real length, so the limbs above it must
    // be zero.
    for (int i = u->used; i < top; ++i) u->limbs[i] = 0;
    u->used = top;
    std::memset(b->limbs, 0, sizeof(Limb) * static_cast<size_t>(top));
    std::memset(c->limbs, 0, sizeof(Limb) * static_cast<size_t>(top));
    b->limbs[0] = 1;
    b->used = c->used = top;
    Limb *udp = u->limbs, *vdp = v->limbs, *bdp = b->limbs, *cdp = c->limbs;
    const Limb* pdp = p->limbs;
    for (;;) {
        // Dividing u by x requires dividing b too. An odd b first gets p added, which leaves it
        // unchanged mod p and makes it even, because the reduction above accepts just a p with
        // constant term 1. The ubits test ends the loop for u = 0.
        while (ubits && !(udp[0] & 1)) {
            for (int i = 0; i < top - 1; ++i) udp[i] = (udp[i] >> 1) | (udp[i + 1] << 31);
            udp[top - 1] >>= 1;
            if (bdp[0] & 1)
                for (int i = 0; i < top; ++i) bdp[i] ^= pdp[i];
            for (int i = 0; i < top - 1; ++i) bdp[i] = (bdp[i] >> 1) | (bdp[i + 1] << 31);
            bdp[top - 1] >>= 1;
            --ubits;
        }
        // Limb 0 is the whole of u only at this length, so the tests for 0 and 1 wait until then.
        if (ubits <= kLimbBits) {
            if (udp[0] == 0) return 0;  // reducible modulus
            if (udp[0] == 1) break;
        }
        // Keeps u at least as long as v, so the XOR below cannot lengthen it. Both are odd at that
        // point, so the result is even and the next pass shortens it.
        if (ubits < vbits) {
            std::swap(ubits, vbits);
            std::swap(udp, vdp);
            std::swap(bdp, cdp);
        }
        for (int i = 0; i < top; ++i) {
            udp[i] ^= vdp[i];
            bdp[i] ^= cdp[i];
        }
        // The leading bits cancel only when the lengths match; otherwise ubits still holds.
        if (ubits == vbits) {
            int ul = (ubits - 1) / kLimbBits;
            while (ul > 0 && udp[ul] == 0) --ul;
            ubits = ul * kLimbBits + BN_word_bit_length(udp[ul]);
        }
    }
    // The swaps exchange pointers, not records, so the record that owns the result has to be
    // looked up.
    BIGNUM* out = bdp == b->limbs ? b : c;
    out->used = top;
    bn_trim_top(out);
    return BN_assign(r, out) != nullptr;
}

// Inverts a b for a random b and multiplies by b again, since (a b)^-1 b = a^-1. The variable-time
// loop thus never sees a itself. r may be a, but not p, which is still read after r is first
// written.
int BN_GF2m_invert(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    Frame f(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    if (b == nullptr) return 0;
    int ok = 0;
    // A zero b would have no inverse and would wipe out a, so it is drawn again.
    do {
        if (!BN_secret_rand_ex(b, BN_bit_length(p) - 1, -1, 0, 0, ctx)) return 0;
    } while (BN_equals_zero(b));
    ok = BN_GF2m_mod_mul(r, a, b, p, ctx) && invert_inner(r, r, p, ctx) && BN_GF2m_mod_mul(r, r, b, p, ctx);
    BN_wipe(b);
    return ok;
}

// The list becomes a record because invert_inner XORs with the limbs of p.
int BN_GF2m_invert_by_exponents(BIGNUM* r, const BIGNUM* a, const int* list, BN_CTX* ctx) {
    Frame f(ctx);
    BIGNUM* p = BN_CTX_get(ctx);
    return p != nullptr && BN_GF2m_exponents_to_poly(list, p) && BN_GF2m_invert(r, a, p, ctx);
}

// Computes y x^-1 and fails when x is zero mod p. The inverse has its own record, so r may be x or
// y.
int BN_GF2m_quotient(BIGNUM* r, const BIGNUM* y, const BIGNUM* x, const BIGNUM* p, BN_CTX* ctx) {
    Frame f(ctx);
    BIGNUM* xinv = BN_CTX_get(ctx);
    return xinv != nullptr && BN_GF2m_invert(xinv, x, p, ctx) && BN_GF2m_mod_mul(r, y, xinv, p, ctx);
}

int BN_GF2m_quotient_by_exponents(BIGNUM* r, const BIGNUM* y, const BIGNUM* x, const int* list, BN_CTX* ctx) {
    Frame f(ctx);
    BIGNUM* p = BN_CTX_get(ctx);
    return p != nullptr && BN_GF2m_exponents_to_poly(list, p) && BN_GF2m_quotient(r, y, x, p, ctx);
}

int BN_GF2m_power_by_exponents(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const int* p, BN_CTX* ctx) {
    if (BN_equals_zero(b)) return BN_assign_word(r, 1);
    if (BN_abs_equals_word(b, 1)) return BN_assign(r, a) != nullptr;
    Frame f(ctx);
    BIGNUM* u = BN_CTX_get(ctx);
    if (u == nullptr || !BN_GF2m_reduce_by_exponents(u, a, p)) return 0;
    // u = a already accounts for the leading bit of b. For b = 5 (101) the steps give a^2, then
    // a^4 and a^5. The unchanged a is needed in each multiplication, so the result grows in u and
    // r is written last.
    for (int i = BN_bit_length(b) - 2; i >= 0; --i) {
        if (!BN_GF2m_square_by_exponents(u, u, p, ctx)) return 0;
        if (BN_test_bit(b, i) && !BN_GF2m_multiply_by_exponents(u, u, a, p, ctx)) return 0;
    }
    return BN_assign(r, u) != nullptr;
}

int BN_GF2m_mod_exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* p, BN_CTX* ctx) {
    return with_list(p, [&](const int* l) { return BN_GF2m_power_by_exponents(r, a, b, l, ctx); });
}

// In GF(2^m) squaring m times gives a back, so the root is a^(2^(m - 1)). That exponent has a
// single set bit, so the power takes m - 1 squarings and no multiplication.
int BN_GF2m_root_by_exponents(BIGNUM* r, const BIGNUM* a, const int* p, BN_CTX* ctx) {
    if (p[0] == 0) {
        BN_make_zero(r);
        return 1;
    }
    Frame f(ctx);
    BIGNUM* u = BN_CTX_get(ctx);
    if (u == nullptr) return 0;
    BN_make_zero(u);
    return BN_enable_bit(u, p[0] - 1) && BN_GF2m_power_by_exponents(r, a, u, p, ctx);
}

int BN_GF2m_mod_sqrt(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    return with_list(p, [&](const int* l) { return BN_GF2m_root_by_exponents(r, a, l, ctx); });
}

// Finds z with z^2 + z = a. When z is a solution, so is z + 1; one of them is returned.
int BN_GF2m_mod_solve_quad_arr(BIGNUM* r, const BIGNUM* a_, const int* p, BN_CTX* ctx) {
    if (p[0] == 0) {
        BN_make_zero(r);
        return 1;
    }
    Frame f(ctx);
    BIGNUM *a = BN_CTX_get(ctx), *z = BN_CTX_get(ctx), *w = BN_CTX_get(ctx);
    if (w == nullptr || !BN_GF2m_reduce_by_exponents(a, a_, p)) return 0;
    if (BN_equals_zero(a)) {
        BN_make_zero(r);
        return 1;
    }
    const int m = p[0];
    // Each pass sets z = z^4 + a, which sums a^(4^i) for i up to (m - 1) / 2. Then z^2 + z is a
    // plus the trace of a, hence a solution exactly when the trace is 0.
    if (m & 1) {  // half-trace
        if (BN_assign(z, a) == nullptr) return 0;
        for (int i = 1; i <= (m - 1) / 2; ++i) {
            if (!BN_GF2m_square_by_exponents(z, z, p, ctx) || !BN_GF2m_square_by_exponents(z, z, p, ctx) ||
                !BN_GF2m_sum(z, z, a))
                return 0;
        }
    } else {
        BIGNUM *rho = BN_CTX_get(ctx), *w2 = BN_CTX_get(ctx), *tmp = BN_CTX_get(ctx);
        if (tmp == nullptr) return 0;
        int count = 0;
        // w ends as the trace of rho, 0 or 1 for an irreducible f, and z can solve the equation
        // only when it is 1. A zero w therefore calls for a new rho.
        do {
            if (!BN_secret_rand_ex(rho, m, 0, 0, 0, ctx) || !BN_GF2m_reduce_by_exponents(rho, rho, p)) return 0;
            BN_make_zero(z);
            if (BN_assign(w, rho) == nullptr) return 0;
            for (int j = 1; j <= m - 1; ++j) {
                // w2 must be the square of the old w when it goes into z, so w is updated last.
                if (!BN_GF2m_square_by_exponents(z, z, p, ctx) || !BN_GF2m_square_by_exponents(w2, w, p, ctx) ||
                    !BN_GF2m_multiply_by_exponents(tmp, w2, a, p, ctx) || !BN_GF2m_sum(z, z, tmp) ||
                    !BN_GF2m_sum(w, w2, rho))
                    return 0;
            }
            ++count;
        } while (BN_equals_zero(w) && count < 50);
        if (BN_equals_zero(w)) {
            VARL_RAISE(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
    }
    // Elements of trace 1 have no solution, and the loops above do not notice. Both sides are
    // reduced, so comparing them is exact.
    if (!BN_GF2m_square_by_exponents(w, z, p, ctx) || !BN_GF2m_sum(w, z, w)) return 0;
    if (BN_compare(w, a) != 0) {
        VARL_RAISE(ERR_LIB_BN, BN_R_NO_SOLUTION);
        return 0;
    }
    return BN_assign(r, z) != nullptr;
}

int BN_GF2m_mod_solve_quad(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, BN_CTX* ctx) {
    return with_list(p, [&](const int* l) { return BN_GF2m_mod_solve_quad_arr(r, a, l, ctx); });
}

}  // extern "C"

// Each extern "C" function above except bn_gf2m_word_product is listed here under its own name.
TAMZEL_SLOT(BN_GF2m_sum, BN_GF2m_sum);
TAMZEL_SLOT(BN_GF2m_exponents_to_poly, BN_GF2m_exponents_to_poly);
TAMZEL_SLOT(BN_GF2m_poly_to_exponents, BN_GF2m_poly_to_exponents);
TAMZEL_SLOT(BN_GF2m_mod, BN_GF2m_mod);
TAMZEL_SLOT(BN_GF2m_reduce_by_exponents, BN_GF2m_reduce_by_exponents);
TAMZEL_SLOT(BN_GF2m_mod_mul, BN_GF2m_mod_mul);
TAMZEL_SLOT(BN_GF2m_multiply_by_exponents, BN_GF2m_multiply_by_exponents);
TAMZEL_SLOT(BN_GF2m_mod_sqr, BN_GF2m_mod_sqr);
TAMZEL_SLOT(BN_GF2m_square_by_exponents, BN_GF2m_square_by_exponents);
TAMZEL_SLOT(BN_GF2m_invert, BN_GF2m_invert);
TAMZEL_SLOT(BN_GF2m_invert_by_exponents, BN_GF2m_invert_by_exponents);
TAMZEL_SLOT(BN_GF2m_quotient, BN_GF2m_quotient);
TAMZEL_SLOT(BN_GF2m_quotient_by_exponents, BN_GF2m_quotient_by_exponents);
TAMZEL_SLOT(BN_GF2m_mod_exp, BN_GF2m_mod_exp);
TAMZEL_SLOT(BN_GF2m_power_by_exponents, BN_GF2m_power_by_exponents);
TAMZEL_SLOT(BN_GF2m_mod_sqrt, BN_GF2m_mod_sqrt);
TAMZEL_SLOT(BN_GF2m_root_by_exponents, BN_GF2m_root_by_exponents);
TAMZEL_SLOT(BN_GF2m_mod_solve_quad, BN_GF2m_mod_solve_quad);
TAMZEL_SLOT(BN_GF2m_mod_solve_quad_arr, BN_GF2m_mod_solve_quad_arr);
