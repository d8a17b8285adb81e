// Montgomery multiplication on x86-64 with each aligned pair of 32-bit limbs
// as one 64-bit word (limbs are least significant first, so on this
// little-endian host the pair's bytes are the word's): rows of 64x64->128
// products (MULX) with two carry chains (ADCX/ADOX), a window that moves up
// one word per row pair, and a masked final subtraction. Beside it, the
// gather of one power from the interleaved table of the constant-time
// exponentiation with AVX2 masks.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <cstring>

#include "bn_local.h"
#include "internal/bn_x86.h"
#include "internal/mem.h"

#define TAMZEL_MULX __attribute__((target("bmi2,adx")))
#define TAMZEL_AVX2 __attribute__((target("avx2")))

namespace {

using u64 = unsigned long long;

constexpr int kMaxWords = 64;  // 4096-bit moduli

// Two words of a row: the low halves ride the carry flag (ADCX), the high
// halves the overflow flag (ADOX); rax holds the high half carried in and out.
#define TAMZEL_MAC2(off, off8)                 \
    "mulx " off "(%[a]), %%r8, %%r9\n"         \
    "adcx " off "(%[t]), %%r8\n"               \
    "adox %%rax, %%r8\n"                       \
    "mov %%r8, " off "(%[t])\n"                \
    "mulx " off8 "(%[a]), %%r10, %%rax\n"      \
    "adcx " off8 "(%[t]), %%r10\n"             \
    "adox %%r9, %%r10\n"                       \
    "mov %%r10, " off8 "(%[t])\n"

// t[0 .. n-1] += a[0 .. n-1] * b for n = 2 pairs + odd words (odd is 0 or
// 1); returns the word above, which fits since the sum is below 2^64 times
// the row's range. A single word first when odd, then eight words a step
// while four pairs remain, then a pair a step; the loops step with LEA and
// JRCXZ, which keep both flags.
TAMZEL_MULX inline u64 mul_add_words(u64* t, const u64* a, u64 b, u64 pairs, u64 odd) {  // CT: pairs, odd
    u64 top, count;
    const u64 octs = pairs / 4;
    pairs %= 4;
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        "mov %[odd], %%rcx\n"
        "jrcxz 7f\n"
        "mulx (%[a]), %%r8, %%rax\n"
        "adcx (%[t]), %%r8\n"
        "mov %%r8, (%[t])\n"
        "lea 8(%[a]), %[a]\n"
        "lea 8(%[t]), %[t]\n"
        "7:\n"
        "mov %[o], %%rcx\n"
        "5:\n"
        "jrcxz 6f\n"
        "jmp 1f\n"
        "6:\n"
        "jmp 3f\n"
        "1:\n"
        TAMZEL_MAC2("0", "8")
        TAMZEL_MAC2("16", "24")
        TAMZEL_MAC2("32", "40")
        TAMZEL_MAC2("48", "56")
        "lea 64(%[a]), %[a]\n"
        "lea 64(%[t]), %[t]\n"
        "lea -1(%[c]), %[c]\n"
        "jmp 5b\n"
        "3:\n"
        "mov %[p], %[c]\n"
        "jrcxz 2f\n"
        "4:\n"
        TAMZEL_MAC2("0", "8")
        "lea 16(%[a]), %[a]\n"
        "lea 16(%[t]), %[t]\n"
        "lea -1(%[c]), %[c]\n"
        "jrcxz 2f\n"
        "jmp 4b\n"
        "2:\n"
        "mov $0, %%r8d\n"
        "adcx %%r8, %%rax\n"
        "adox %%r8, %%rax\n"
        : [t] "+r"(t), [a] "+r"(a), [c] "=&c"(count), "=&a"(top)
        : "d"(b), [p] "r"(pairs), [o] "r"(octs), [odd] "r"(odd)
        : "r8", "r9", "r10", "cc", "memory");
    return top;
}

// The same over exactly 2 Pairs words, unrolled whole (no loop control).
template <int Pairs>
TAMZEL_MULX inline u64 mul_add_fixed(u64* t, const u64* a, u64 b) {
    u64 top;
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        ".set .Lmac_off, 0\n"
        ".rept %c[p]\n"
        "mulx .Lmac_off(%[a]), %%r8, %%r9\n"
        "adcx .Lmac_off(%[t]), %%r8\n"
        "adox %%rax, %%r8\n"
        "mov %%r8, .Lmac_off(%[t])\n"
        "mulx .Lmac_off+8(%[a]), %%r10, %%rax\n"
        "adcx .Lmac_off+8(%[t]), %%r10\n"
        "adox %%r9, %%r10\n"
        "mov %%r10, .Lmac_off+8(%[t])\n"
        ".set .Lmac_off, .Lmac_off+16\n"
        ".endr\n"
        "mov $0, %%r8d\n"
        "adcx %%r8, %%rax\n"
        "adox %%r8, %%rax\n"
        : "=&a"(top)
        : [t] "r"(t), [a] "r"(a), "d"(b), [p] "i"(Pairs)
        : "r8", "r9", "r10", "cc", "memory");
    return top;
}
#undef TAMZEL_MAC2

// t[0 .. n-1] += a * b for n words (any n >= 0); returns the word above.
// N, when not 0, is n known at compile time.
template <int N = 0>
TAMZEL_MULX inline u64 mul_add(u64* t, const u64* a, u64 b, int n) {  // CT: n
    if constexpr (N != 0) return mul_add_fixed<N / 2>(t, a, b);
    return n > 0 ? mul_add_words(t, a, b, static_cast<u64>(n / 2), static_cast<u64>(n & 1)) : 0;
}

// The same with the word above added into t[n] and its carry into t[n + 1].
template <int N>
TAMZEL_MULX inline void mul_add_row(u64* t, const u64* a, u64 b, int n) {  // CT: n
    const u64 c = mul_add<N>(t, a, b, n);
    unsigned char carry = _addcarry_u64(0, t[n], c, &t[n]);
    t[n + 1] += carry;
}

// Word i of limbs read as one 64-bit word (the asm reads them in place).
inline u64 word(const u64* p, int i) {
    u64 v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(p) + 8 * static_cast<size_t>(i), sizeof v);
    return v;
}

// t[0 .. 2n-1] = a^2: the products a[i] a[j] with i < j once, doubled,
// then the squares on the diagonal.
TAMZEL_MULX inline void square(u64* t, const u64* a, int n) {  // CT: n
    for (int i = 0; i + 1 < n; ++i) t[i + n] = mul_add(t + 2 * i + 1, a + i + 1, word(a, i), n - i - 1);
    // Per word of a: the two words of t doubled on the carry chain (ADCX of
    // a word to itself), the square added on the overflow chain; neither
    // carries out, as a^2 fits.
    u64 count;
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        "1:\n"
        "mov (%[a]), %%rdx\n"
        "mulx %%rdx, %%r10, %%r11\n"
        "mov (%[t]), %%r8\n"
        "mov 8(%[t]), %%r9\n"
        "adcx %%r8, %%r8\n"
        "adox %%r10, %%r8\n"
        "adcx %%r9, %%r9\n"
        "adox %%r11, %%r9\n"
        "mov %%r8, (%[t])\n"
        "mov %%r9, 8(%[t])\n"
        "lea 8(%[a]), %[a]\n"
        "lea 16(%[t]), %[t]\n"
        "lea -1(%[c]), %[c]\n"
        "jrcxz 2f\n"
        "jmp 1b\n"
        "2:\n"
        : [t] "+r"(t), [a] "+r"(a), [c] "=c"(count)
        : "2"(static_cast<u64>(n))
        : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}

// The product's scratch, wiped word by word when the call ends; the
// barrier keeps the stores.
struct Scratch {
    u64 t[2 * kMaxWords + 2];
    size_t used;
    explicit Scratch(int n) : used(2 * static_cast<size_t>(n) + 2) {
        for (size_t i = 0; i < used; ++i) t[i] = 0;
    }
    ~Scratch() {
        for (size_t i = 0; i < used; ++i) t[i] = 0;
        __asm__ __volatile__("" : : "r"(t) : "memory");
    }
};

template <int N>
TAMZEL_MULX void product(u64* t, const u64* a, const u64* b, const u64* np, int n, u64 k,
                         bool squaring) {  // CT: n
    if (squaring) {  // public: a square takes the squaring path
        square(t, a, n);
        // Word by word: t += m n 2^(64 i) with m chosen so that word i
        // vanishes; over is the carry into word i + n + 1.
        u64 over = 0;
        for (int i = 0; i < n; ++i) {
            const u64 c = mul_add<N>(t + i, np, t[i] * k, n);
            unsigned char cf = _addcarry_u64(0, t[i + n], c, &t[i + n]);
            cf = static_cast<unsigned char>(cf + _addcarry_u64(0, t[i + n], over, &t[i + n]));
            over = cf;
        }
        t[2 * n] = over;
    } else {
        // Per word of b: t += a b[i], then t += m n with m chosen so that
        // word i of t vanishes; the window moves up one word. t stays below 2n.
        // m comes from the low words alone, so the reduction row need not
        // wait for the product row's stores.
        const u64 a0 = word(a, 0);
        for (int i = 0; i < n; ++i) {
            const u64 bi = word(b, i);
            const u64 m = (t[i] + a0 * bi) * k;
            mul_add_row<N>(t + i, a, bi, n);
            mul_add_row<N>(t + i, np, m, n);
        }
    }
}

}  // namespace

extern "C" TAMZEL_MULX int bn_mont_words_x86(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp,
                                             const BN_ULONG* np, const BN_ULONG* n0, int num) {  // CT: num
    if (num < 4 || num % 4 || num > 2 * kMaxWords) return 0;
    const int n = num / 2;
    const size_t bytes = static_cast<size_t>(num) * sizeof(BN_ULONG);
    Scratch scratch(n);
    u64* t = scratch.t;
    const auto* a = reinterpret_cast<const u64*>(ap);
    const auto* b = reinterpret_cast<const u64*>(bp);
    const auto* m = reinterpret_cast<const u64*>(np);
    const u64 k = u64{n0[0]} | (u64{n0[1]} << 32);  // -N^-1 mod 2^64
    const bool squaring = ap == bp;
    switch (n) {  // public: the modulus size
        case 16: product<16>(t, a, b, m, n, k, squaring); break;
        case 32: product<32>(t, a, b, m, n, k, squaring); break;
        case 48: product<48>(t, a, b, m, n, k, squaring); break;
        case 64: product<64>(t, a, b, m, n, k, squaring); break;
        default: product<0>(t, a, b, m, n, k, squaring); break;
    }
    // r = t - m unless t < m (t[2n] is the word above); r goes into the
    // low words, which the reduction cleared.
    u64* hi = t + n;
    unsigned char borrow = 0;
    for (int j = 0; j < n; ++j) borrow = _subborrow_u64(borrow, hi[j], word(m, j), &t[j]);
    const u64 keep = hi[n] - borrow;  // all ones: t was below m
    for (int j = 0; j < n; ++j) t[j] = (hi[j] & keep) | (t[j] & ~keep);
    std::memcpy(rp, t, bytes);
    return 1;
}

// Every entry of the table is read; eight limbs a load, each vector ANDed
// with its lanes' comparison to the index and ORed into one accumulator.
extern "C" TAMZEL_AVX2 int bn_ct_gather_x86(BN_ULONG* out, int top, const BN_ULONG* table, int idx,
                                            int w) {  // CT: top and w
    if (w < 3 || w > 6) return 0;
    const int vecs = (1 << w) / 8;
    const __m256i index = _mm256_set1_epi32(idx);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i mask[8];
    for (int v = 0; v < vecs; ++v) mask[v] = _mm256_cmpeq_epi32(_mm256_add_epi32(lanes, _mm256_set1_epi32(8 * v)), index);
    for (int i = 0; i < top; ++i) {
        const BN_ULONG* t = table + (static_cast<size_t>(i) << w);
        __m256i acc = _mm256_setzero_si256();
        for (int v = 0; v < vecs; ++v)
            acc = _mm256_or_si256(acc, _mm256_and_si256(mask[v], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 8 * v))));
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0x4e));
        x = _mm_or_si128(x, _mm_shuffle_epi32(x, 0xb1));
        out[i] = static_cast<BN_ULONG>(_mm_cvtsi128_si32(x));
    }
    return 1;
}

#endif
