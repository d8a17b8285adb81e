// The Jacobi symbol of public numbers: the subgroup test of a peer value in
// a safe-prime group, without the divisions of the general Kronecker
// symbol. Not constant time: the operands are public.
//
// The main form runs batches of steps on the low word alone and applies
// each batch's matrix to the whole numbers. A step keeps f odd and both
// values positive, and chooses by g's parity and a counter d as in the
// Bernstein-Yang division steps, but with a sum where those subtract:
//   g even:         g = g / 2                     sign by (2/f)
//   g odd, d <= 0:  g = (g + f) / 2               sign by (2/f)
//   g odd, d > 0:   (f, g) = (g, (g + f) / 2)     sign by (2/g), reciprocity
// Every step keeps (g/f) up to the tracked sign, and reads only the low
// three bits of f and g, so k steps on the low word are exact while the
// word has k + 2 bits; the run ends when g = f (the gcd). The binary
// method (subtract the smaller odd value and shift) is the fallback should
// a run ever exceed its step budget.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "internal/bn.h"
#include "internal/ffc.h"
#include "internal/mem.h"

namespace {

using Word = uint64_t;

int trimmed(const Word* a, int n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

// The 64-bit words of x, least significant first, without leading zeros.
int load(Word* out, const BIGNUM* x) {
    const int n = (x->used + 1) / 2;
    for (int i = 0; i < n; ++i) {
        const Word hi = 2 * i + 1 < x->used ? x->limbs[2 * i + 1] : 0;
        out[i] = static_cast<Word>(x->limbs[2 * i]) | hi << 32;
    }
    return trimmed(out, n);
}

int compare(const Word* a, int na, const Word* b, int nb) {
    if (na != nb) return na < nb ? -1 : 1;
    for (int i = na - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

int ctz(Word w) { return __builtin_ctzll(w); }

// 1 when (2/b) = -1, that is b = 3 or 5 mod 8.
unsigned two_flips(Word b) { return static_cast<unsigned>(((b >> 1) ^ (b >> 2)) & 1); }

// a >>= s for 0 < s < 64.
void shift_right(Word* a, int n, int s) {
    for (int i = 0; i + 1 < n; ++i) a[i] = (a[i] >> s) | (a[i + 1] << (64 - s));
    a[n - 1] >>= s;
}

// Removes the factors of two of a (nonzero), flipping *t per odd count when
// (2/b) = -1. Whole zero words are 64 factors, an even count.
int strip_twos(Word* a, int na, Word b0, unsigned* t) {
    int z = 0;
    while (a[z] == 0) ++z;
    if (z != 0) {
        std::memmove(a, a + z, static_cast<size_t>(na - z) * sizeof(Word));
        na -= z;
    }
    const int s = ctz(a[0]);
    if (s != 0) {
        shift_right(a, na, s);
        na = trimmed(a, na);
        *t ^= static_cast<unsigned>(s) & two_flips(b0);
    }
    return na;
}

// a = (a - b) / 2^s for a > b, both odd, with s the difference's trailing
// zero count, in one pass when the low words differ.
int subtract_and_strip(Word* a, int na, const Word* b, int nb, unsigned* t) {
    const Word d0 = a[0] - b[0];
    if (d0 == 0) {
        Word borrow = 0;
        for (int i = 0; i < na; ++i) {
            const Word bi = i < nb ? b[i] : 0;
            const Word ai = a[i];
            const Word d = ai - bi - borrow;
            borrow = (ai < bi) | ((ai == bi) & borrow);
            a[i] = d;
        }
        return strip_twos(a, trimmed(a, na), b[0], t);
    }
    const int s = ctz(d0);
    *t ^= static_cast<unsigned>(s) & two_flips(b[0]);
    Word borrow = a[0] < b[0];
    Word prev = d0;
    for (int i = 1; i < na; ++i) {
        const Word bi = i < nb ? b[i] : 0;
        const Word ai = a[i];
        const Word d = ai - bi - borrow;
        borrow = (ai < bi) | ((ai == bi) & borrow);
        a[i - 1] = (prev >> s) | (d << (64 - s));
        prev = d;
    }
    a[na - 1] = prev >> s;
    return trimmed(a, na);
}

// (a/b) for single words, a and b odd.
int jacobi_word(Word a, Word b, unsigned t) {
    while (a != 0) {
        const int s = ctz(a);
        a >>= s;
        t ^= static_cast<unsigned>(s) & two_flips(b);
        if (a < b) {
            std::swap(a, b);
            t ^= static_cast<unsigned>((a & b) >> 1) & 1;
        }
        a -= b;
    }
    return b == 1 ? 1 - 2 * static_cast<int>(t & 1) : 0;
}

// (a/b) for b odd, on word arrays it overwrites.
int jacobi_words(Word* a, int na, Word* b, int nb) {
    unsigned t = 0;
    if (na == 0) return nb == 1 && b[0] == 1 ? 1 : 0;
    na = strip_twos(a, na, b[0], &t);
    for (;;) {
        // a and b odd and positive.
        if (na == 1 && nb == 1) return jacobi_word(a[0], b[0], t);
        const int c = compare(a, na, b, nb);
        if (c == 0) return 0;  // gcd(a, b) = b > 1
        if (c < 0) {
            std::swap(a, b);
            std::swap(na, nb);
            t ^= static_cast<unsigned>((a[0] & b[0]) >> 1) & 1;
        }
        na = subtract_and_strip(a, na, b, nb, &t);
    }
}

// One batch of K steps on the low words f and g: the sign flips into *t,
// d updated, and the matrix with 2^K (f', g') = (u f + v g, q f + r g).
// A swap takes g for f and the g row for the f row by masked xors; the new
// g is (g + f) / 2 for odd g either way, and the factor (2/.) is always by
// the new f.
template <class W, int K>
void batch(W f, W g, int* d, unsigned* t, W m[4]) {
    using S = std::make_signed_t<W>;
    constexpr int kTop = 8 * sizeof(W) - 1;
    W u = 1, v = 0, q = 0, r = 1;
    S dd = *d;
    W tt = *t;
    for (int i = 0; i < K; ++i) {
        const W odd = W{0} - (g & 1);
        const W swap = odd & static_cast<W>(static_cast<S>(-dd) >> kTop);  // d > 0
        tt ^= swap & ((f & g) >> 1);  // reciprocity: both 3 mod 4
        const W nf = f ^ (swap & (f ^ g));
        const W nu = (u ^ (swap & (u ^ q))) << 1;
        const W nv = (v ^ (swap & (v ^ r))) << 1;
        g = (g + (odd & f)) >> 1;
        q += odd & u;
        r += odd & v;
        f = nf;
        u = nu;
        v = nv;
        tt ^= (f >> 1) ^ (f >> 2);  // (2/f): f = 3, 5 mod 8
        const S sw = static_cast<S>(swap);
        dd = 1 + ((dd ^ sw) - sw);  // 1 - d on a swap, else 1 + d
    }
    *d = static_cast<int>(dd);
    *t = static_cast<unsigned>(tt & 1);
    m[0] = u;
    m[1] = v;
    m[2] = q;
    m[3] = r;
}

// (f, g) = ((u f + v g) / 2^K, (q f + r g) / 2^K) over n words; the
// divisions are exact and the results no longer than the operands.
template <class W, class D, int K>
void apply(W* f, W* g, int n, const W m[4]) {
    constexpr int kBits = 8 * sizeof(W);
    D af = static_cast<D>(m[0]) * f[0] + static_cast<D>(m[1]) * g[0];
    D ag = static_cast<D>(m[2]) * f[0] + static_cast<D>(m[3]) * g[0];
    W pf = static_cast<W>(af), pg = static_cast<W>(ag);
    af >>= kBits;
    ag >>= kBits;
    for (int i = 1; i < n; ++i) {
        af += static_cast<D>(m[0]) * f[i] + static_cast<D>(m[1]) * g[i];
        ag += static_cast<D>(m[2]) * f[i] + static_cast<D>(m[3]) * g[i];
        f[i - 1] = (pf >> K) | (static_cast<W>(af) << (kBits - K));
        g[i - 1] = (pg >> K) | (static_cast<W>(ag) << (kBits - K));
        pf = static_cast<W>(af);
        pg = static_cast<W>(ag);
        af >>= kBits;
        ag >>= kBits;
    }
    f[n - 1] = (pf >> K) | (static_cast<W>(af) << (kBits - K));
    g[n - 1] = (pg >> K) | (static_cast<W>(ag) << (kBits - K));
}

template <class W>
int load_words(W* out, const BIGNUM* x, int n) {
    if constexpr (sizeof(W) == sizeof(BN_ULONG)) {
        for (int i = 0; i < n; ++i) out[i] = i < x->used ? x->limbs[i] : 0;
    } else {
        for (int i = 0; i < n; ++i) {
            const W lo = 2 * i < x->used ? x->limbs[2 * i] : 0;
            const W hi = 2 * i + 1 < x->used ? x->limbs[2 * i + 1] : 0;
            out[i] = lo | hi << 32;
        }
    }
    return n;
}

// (a/n) by batches; 2 when the step budget ran out.
template <class W, class D, int K>
int jacobi_batched(const BIGNUM* a_in, const BIGNUM* n_in, W* f, W* g, int words) {
    load_words(f, n_in, words);
    load_words(g, a_in, words);
    int n = words;
    while (n > 1 && f[n - 1] == 0 && g[n - 1] == 0) --n;
    if (BN_equals_zero(a_in)) return n == 1 && f[0] == 1 ? 1 : 0;
    // About three steps a bit on random operands, under six on the edge
    // cases tried; the budget leaves room.
    const long budget = 8L * BN_bit_length(n_in) + 256;
    int d = 1;
    unsigned t = 0;
    W m[4];
    for (long steps = 0; steps < budget; steps += K) {
        batch<W, K>(f[0], g[0], &d, &t, m);
        apply<W, D, K>(f, g, n, m);
        while (n > 1 && f[n - 1] == 0 && g[n - 1] == 0) --n;
        if (std::memcmp(f, g, static_cast<size_t>(n) * sizeof(W)) == 0)
            return n == 1 && f[0] == 1 ? 1 - 2 * static_cast<int>(t & 1) : 0;
    }
    return 2;
}

int jacobi_binary(const BIGNUM* a_in, const BIGNUM* n_in, Word* a, Word* n) {
    const int na = load(a, a_in);
    const int nn = load(n, n_in);
    return jacobi_words(a, na, n, nn);
}

int run(const BIGNUM* a_in, const BIGNUM* n_in, int form) {
    if (BN_sign_negative(a_in) || BN_sign_negative(n_in) || !BN_parity_odd(n_in) ||
        BN_compare(a_in, n_in) >= 0)
        return -2;
    const int words = n_in->used;  // enough for either word size
    auto* buf = static_cast<BN_ULONG*>(VARL_malloc(4 * static_cast<size_t>(words) * sizeof(BN_ULONG)));
    if (buf == nullptr) return -2;
    int r = 2;
    const bool fallback = form == VARL_FFC_JACOBI_AUTO || form == VARL_FFC_JACOBI_BINARY;
#if defined(__SIZEOF_INT128__)
    if (form == VARL_FFC_JACOBI_AUTO || form == VARL_FFC_JACOBI_BATCH64)
        r = jacobi_batched<uint64_t, unsigned __int128, 62>(a_in, n_in, reinterpret_cast<uint64_t*>(buf),
                                                            reinterpret_cast<uint64_t*>(buf) + words, (words + 1) / 2);
#else
    if (form == VARL_FFC_JACOBI_AUTO || form == VARL_FFC_JACOBI_BATCH64) form = VARL_FFC_JACOBI_BATCH32;
#endif
    if (form == VARL_FFC_JACOBI_BATCH32)
        r = jacobi_batched<uint32_t, uint64_t, 30>(a_in, n_in, buf, buf + 2 * words, words);
    if (r == 2 && fallback)
        r = jacobi_binary(a_in, n_in, reinterpret_cast<Word*>(buf), reinterpret_cast<Word*>(buf) + words);
    VARL_free(buf);
    return r;
}

}  // namespace

extern "C" int varl_ffc_jacobi(const BIGNUM* a, const BIGNUM* n, BN_CTX*) { return run(a, n, VARL_FFC_JACOBI_AUTO); }

extern "C" int varl_ffc_jacobi_form(const BIGNUM* a, const BIGNUM* n, int form) { return run(a, n, form); }
