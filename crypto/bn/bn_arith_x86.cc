// Products, squares and long division of big numbers on x86-64 over
// 64-bit words (pairs of 32-bit limbs). The operands are copied into
// zero-padded word arrays, so odd limb counts and aliased results need no
// care here; the loops branch only on the lengths, the division also on
// its estimate correction, as the 32-bit form does.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include "bn_x86_words.h"
#include "internal/bn_impl.h"
#include "internal/bn_x86.h"

namespace {

using namespace tamzel::bn::x86;
using tamzel::bn::Limb;

constexpr int kMulWords = 128;   // operands up to 8192 bits
constexpr int kNumLimbs = 528;   // numerators up to 16896 bits
constexpr int kDivLimbs = 264;   // divisors up to 8448 bits

int words_of(int limbs) { return (limbs + 1) / 2; }

// w[0 .. words_of(n) - 1] = the n limbs of p, the top half zero when n is
// odd; on this little-endian host a word's bytes are its two limbs'.
void load(u64* w, const Limb* p, int n) {  // CT: n
    if (n & 1) w[n / 2] = 0;
    if (n > 0) std::memcpy(w, p, static_cast<size_t>(n) * sizeof(Limb));  // p may be null for none
}

// The n low limbs of the words w.
void store(Limb* p, const u64* w, int n) {  // CT: n
    if (n > 0) std::memcpy(p, w, static_cast<size_t>(n) * sizeof(Limb));
}

// t[0 .. an + bn - 1] = a b, one row per word of b; t starts cleared. N,
// when not 0, is an known at compile time.
template <int N>
TAMZEL_MULX void rows(u64* t, const u64* a, int an, const u64* b, int bn) {  // CT: an, bn
    for (int i = 0; i < bn; ++i) t[i + an] = mul_add<N>(t + i, a, b[i], an);
}

TAMZEL_MULX void product(u64* t, const u64* a, int an, const u64* b, int bn) {  // CT: an, bn
    switch (an) {  // public: the length
        case 16: rows<16>(t, a, an, b, bn); break;
        case 32: rows<32>(t, a, an, b, bn); break;
        case 64: rows<64>(t, a, an, b, bn); break;
        default: rows<0>(t, a, an, b, bn); break;
    }
}

// Division by the normalised d through its reciprocal v = floor((2^128 - 1)
// / d) - 2^64 (Moller and Granlund, "Improved division by invariant
// integers", IEEE Trans. Computers 60(2), 2011, algorithm 4): one product
// and two masked corrections a quotient word.
struct Divisor {
    u64 d, v;
    explicit Divisor(u64 top) : d(top) {
        u64 rem;
        __asm__("divq %[d]" : "=a"(v), "=d"(rem) : "a"(~u64{0}), "d"(~top), [d] "r"(top) : "cc");
    }
    // (h:l) / d for h < d: the quotient, the remainder in *r.
    u64 div(u64 h, u64 l, u64* r) const {
        const unsigned __int128 p = static_cast<unsigned __int128>(v) * h +
                                    ((static_cast<unsigned __int128>(h + 1) << 64) | l);
        u64 q = static_cast<u64>(p >> 64);
        const u64 q0 = static_cast<u64>(p);
        u64 rem = l - q * d;
        const u64 over = u64{0} - static_cast<u64>(rem > q0);
        q += over;
        rem += d & over;
        const u64 again = u64{0} - static_cast<u64>(rem >= d);
        q -= again;
        rem -= d & again;
        *r = rem;
        return q;
    }
};

// The loop over w[0 .. n - 1] and d[0 .. n - 1] around ONE, a step of one
// word at an offset: four words a step while quads lasts, then rest single
// words; LEA and JRCXZ keep both flags.
#define TAMZEL_WORD_LOOP(ONE)                                          \
    "mov %[quads], %[c]\n"                                             \
    "1:\n"                                                             \
    "jrcxz 5f\n" /* JRCXZ reaches only 127 bytes */                    \
    "jmp 6f\n"                                                         \
    "5:\n"                                                             \
    "jmp 2f\n"                                                         \
    "6:\n" ONE("0") ONE("8") ONE("16") ONE("24")                       \
    "lea 32(%[d]), %[d]\n"                                             \
    "lea 32(%[w]), %[w]\n"                                             \
    "lea -1(%[c]), %[c]\n"                                             \
    "jmp 1b\n"                                                         \
    "2:\n"                                                             \
    "mov %[rest], %[c]\n"                                              \
    "3:\n"                                                             \
    "jrcxz 4f\n" ONE("0")                                              \
    "lea 8(%[d]), %[d]\n"                                              \
    "lea 8(%[w]), %[w]\n"                                              \
    "lea -1(%[c]), %[c]\n"                                             \
    "jmp 3b\n"                                                         \
    "4:\n"

// One word of w -= q d as w + ~(q d) + 1: the product's words chain on the
// overflow flag (ADOX), the sum on the carry flag (ADCX); NOT keeps both.
#define TAMZEL_SUBMUL1(off)                  \
    "mulx " off "(%[d]), %[lo], %[hi]\n"     \
    "adox %[prev], %[lo]\n"                  \
    "not %[lo]\n"                            \
    "adcx " off "(%[w]), %[lo]\n"            \
    "mov %[lo], " off "(%[w])\n"             \
    "mov %[hi], %[prev]\n"

// w[0 .. n] -= q d[0 .. n - 1] for n >= 1; returns the borrow out of w[n].
// The carry enters set (the + 1); four words a step, then one a step.
TAMZEL_MULX inline u64 sub_mul(u64* w, const u64* d, int n, u64 q) {  // CT: n
    u64 quads = static_cast<u64>(n / 4), rest = static_cast<u64>(n % 4), count, lo, hi, prev;
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        "stc\n"
        TAMZEL_WORD_LOOP(TAMZEL_SUBMUL1)
        "mov $0, %k[lo]\n"
        "adox %[lo], %[prev]\n"
        "not %[prev]\n"
        "adcx (%[w]), %[prev]\n"
        "mov %[prev], (%[w])\n"
        "setc %b[lo]\n"
        : [w] "+r"(w), [d] "+r"(d), [c] "=&c"(count), [lo] "=&r"(lo), [hi] "=&r"(hi), [prev] "=&a"(prev)
        : "d"(q), [quads] "r"(quads), [rest] "r"(rest)
        : "cc", "memory");
    return (lo & 1) ^ 1;
}
#undef TAMZEL_SUBMUL1

// One word of w += d times bit (0 or 1): the product by the bit (MULX)
// selects the word without touching the carry.
#define TAMZEL_ADDBIT1(off)                  \
    "mulx " off "(%[d]), %[lo], %[hi]\n"     \
    "adcx " off "(%[w]), %[lo]\n"            \
    "mov %[lo], " off "(%[w])\n"

// w[0 .. n] += d[0 .. n - 1] times bit for n >= 1, four words a step.
TAMZEL_MULX inline void add_times_bit(u64* w, const u64* d, int n, u64 bit) {  // CT: n
    u64 quads = static_cast<u64>(n / 4), rest = static_cast<u64>(n % 4), count, lo, hi;
    __asm__ volatile(
        "xor %k[lo], %k[lo]\n"
        TAMZEL_WORD_LOOP(TAMZEL_ADDBIT1)
        "mov $0, %k[lo]\n"
        "adcx (%[w]), %[lo]\n"
        "mov %[lo], (%[w])\n"
        : [w] "+r"(w), [d] "+r"(d), [c] "=&c"(count), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : "d"(bit), [quads] "r"(quads), [rest] "r"(rest)
        : "cc", "memory");
}
#undef TAMZEL_ADDBIT1
#undef TAMZEL_WORD_LOOP

// Knuth's Algorithm D (TAOCP vol. 2, 4.3.1) on u[0 .. un] by the normalised
// d[0 .. dn - 1], un >= dn: q[0 .. un - dn] the quotient, u[0 .. dn - 1] the
// remainder.
TAMZEL_MULX void divide(u64* q, u64* u, int un, const u64* d, int dn) {  // CT: un, dn
    const u64 dtop = d[dn - 1];
    const u64 dnext = dn > 1 ? d[dn - 2] : 0;
    const Divisor top(dtop);
    for (int j = un - dn; j >= 0; --j) {
        u64* w = u + j;  // the dn + 1 words of this step
        u64 qh;
        if (w[dn] == dtop) {  // public: part of the estimate correction, which may leak
            qh = ~u64{0};  // at most one too large here
        } else {
            u64 rh;
            qh = top.div(w[dn], w[dn - 1], &rh);
            const u64 wthird = dn > 1 ? w[dn - 2] : 0;
            unsigned __int128 t = static_cast<unsigned __int128>(dnext) * qh;
            while (t > ((static_cast<unsigned __int128>(rh) << 64) | wthird)) {
                --qh;
                rh += dtop;
                if (rh < dtop) break;  // the remainder no longer fits a word
                t -= dnext;
            }
        }
        const u64 borrow = sub_mul(w, d, dn, qh);
        // The estimate was still one too large (about 2 in 2^64 steps): add
        // the divisor back. Like the estimate's correction, this branches.
        if (borrow != 0) add_times_bit(w, d, dn, borrow);  // public: part of the estimate correction
        q[j] = qh - borrow;
    }
}

}  // namespace

extern "C" int bn_mul_words_x86(BN_ULONG* r, const BN_ULONG* a, int al, const BN_ULONG* b, int bl) {  // CT: al, bl
    if (al < 1 || bl < 1 || al > 2 * kMulWords || bl > 2 * kMulWords) return 0;
    int an = words_of(al), bn = words_of(bl);
    Words<4 * kMulWords> s(2 * static_cast<size_t>(an + bn));
    u64 *t = s.t, *x = t + an + bn, *y = x + an;
    load(x, a, al);
    load(y, b, bl);
    // The longer operand inside the row: fewer rows, each longer.
    if (an < bn) {  // public: the lengths
        u64* z = x;
        x = y;
        y = z;
        const int n = an;
        an = bn;
        bn = n;
    }
    product(t, x, an, y, bn);
    store(r, t, al + bl);
    return 1;
}

extern "C" TAMZEL_MULX int bn_sqr_words_x86(BN_ULONG* r, const BN_ULONG* a, int al) {  // CT: al
    if (al < 1 || al > 2 * kMulWords) return 0;
    const int n = words_of(al);
    Words<3 * kMulWords> s(3 * static_cast<size_t>(n));
    u64 *t = s.t, *x = t + 2 * n;
    load(x, a, al);
    square(t, x, n);
    store(r, t, 2 * al);
    return 1;
}

extern "C" int bn_div_words_x86(BN_ULONG* q, int ql, BN_ULONG* rem, const BN_ULONG* num, int nl,
                                const BN_ULONG* d, int dl) {  // CT: ql, nl, dl, the estimate correction
    if (dl < 1 || nl < 0 || nl > kNumLimbs || dl > kDivLimbs) return 0;
    const int dn = words_of(dl);
    int un = words_of(nl) > dn ? words_of(nl) : dn;  // u[0 .. un] with its extra top word
    Words<kNumLimbs + 2 + kDivLimbs / 2> s(static_cast<size_t>(2 * (un + 1) + dn));
    u64 *u = s.t, *qw = u + un + 1, *dv = qw + un + 1;
    load(u, num, nl);
    load(dv, d, dl);
    // Normalise: the divisor's top bit set, the numerator shifted alike.
    const int shift = __builtin_clzll(dv[dn - 1]);
    const u64 mask = u64{0} - static_cast<u64>(shift != 0);
    const int back = (64 - shift) & 63;
    for (int i = dn - 1; i > 0; --i) dv[i] = (dv[i] << shift) | ((dv[i - 1] >> back) & mask);
    dv[0] <<= shift;
    u[un] = (u[un - 1] >> back) & mask;
    for (int i = un - 1; i > 0; --i) u[i] = (u[i] << shift) | ((u[i - 1] >> back) & mask);
    u[0] <<= shift;
    divide(qw, u, un, dv, dn);
    for (int i = 0; i + 1 < dn; ++i) u[i] = (u[i] >> shift) | ((u[i + 1] << back) & mask);
    u[dn - 1] >>= shift;
    if (q) store(q, qw, ql);
    if (rem) store(rem, u, dl);
    return 1;
}

#endif
