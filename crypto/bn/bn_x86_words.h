// Word loops on x86-64 over 64-bit words, each an aligned pair of 32-bit
// limbs (least significant first, so on this little-endian host the pair's
// bytes are the word's): rows of 64x64->128 products (MULX) on two carry
// chains (ADCX/ADOX), the square's cross products and diagonal, and a
// scratch of words that wipes itself. Only the x86 files include it.
#ifndef TAMZEL_CRYPTO_BN_BN_X86_WORDS_H
#define TAMZEL_CRYPTO_BN_BN_X86_WORDS_H

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "internal/wiped.h"

#define TAMZEL_MULX __attribute__((target("bmi2,adx")))

namespace tamzel::bn::x86 {

using u64 = unsigned long long;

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

// The same over exactly 2 Pairs + Odd words (Odd is 0 or 1), unrolled whole
// (no loop control): the single word first when Odd.
template <int Pairs, int Odd = 0>
TAMZEL_MULX inline u64 mul_add_fixed(u64* t, const u64* a, u64 b) {
    u64 top;
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        ".set .Lmac_off, 0\n"
        ".if %c[odd]\n"
        "mulx (%[a]), %%r8, %%rax\n"
        "adcx (%[t]), %%r8\n"
        "mov %%r8, (%[t])\n"
        ".set .Lmac_off, 8\n"
        ".endif\n"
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
        : [t] "r"(t), [a] "r"(a), "d"(b), [p] "i"(Pairs), [odd] "i"(Odd)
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

// The cross products of the square for N words known at compile time,
// each row unrolled whole: row I adds a[I] a[I+1 .. N-1] from word 2I + 1
// and ends in the still-empty word I + N.
template <int N, int I = 0>
TAMZEL_MULX inline void cross_rows(u64* t, const u64* a) {
    if constexpr (I + 1 < N) {
        constexpr int len = N - 1 - I;
        t[I + N] = mul_add_fixed<len / 2, len % 2>(t + 2 * I + 1, a + I + 1, word(a, I));
        cross_rows<N, I + 1>(t, a);
    }
}

// Per word of a: the two words of t doubled on the carry chain (ADCX of a
// word to itself), the square added on the overflow chain; neither carries
// out, as a^2 fits. One step of the diagonal, at byte offset off.
#define TAMZEL_DIAG1(off, off2, off2p8)         \
    "mov " off "(%[a]), %%rdx\n"               \
    "mulx %%rdx, %%r10, %%r11\n"                \
    "mov " off2 "(%[t]), %%r8\n"               \
    "mov " off2p8 "(%[t]), %%r9\n"             \
    "adcx %%r8, %%r8\n"                         \
    "adox %%r10, %%r8\n"                        \
    "adcx %%r9, %%r9\n"                         \
    "adox %%r11, %%r9\n"                        \
    "mov %%r8, " off2 "(%[t])\n"               \
    "mov %%r9, " off2p8 "(%[t])\n"

// t[0 .. 2n-1] = a^2: the products a[i] a[j] with i < j once, doubled,
// then the squares on the diagonal. N, when not 0, is n known at compile
// time: whole rows and the diagonal unrolled.
template <int N = 0>
TAMZEL_MULX inline void square(u64* t, const u64* a, int n) {  // CT: n
    if constexpr (N != 0) {
        cross_rows<N>(t, a);
        __asm__ volatile(
            "xor %%eax, %%eax\n"
            ".set .Ldiag, 0\n"
            ".rept %c[n]\n"
            TAMZEL_DIAG1(".Ldiag", "2*.Ldiag", "2*.Ldiag+8")
            ".set .Ldiag, .Ldiag+8\n"
            ".endr\n"
            :
            : [t] "r"(t), [a] "r"(a), [n] "i"(N)
            : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
        return;
    }
    for (int i = 0; i + 1 < n; ++i) t[i + n] = mul_add(t + 2 * i + 1, a + i + 1, word(a, i), n - i - 1);
    u64 count = static_cast<u64>(n);
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        "1:\n"
        TAMZEL_DIAG1("0", "0", "8")
        "lea 8(%[a]), %[a]\n"
        "lea 16(%[t]), %[t]\n"
        "lea -1(%[c]), %[c]\n"
        "jrcxz 2f\n"
        "jmp 1b\n"
        "2:\n"
        : [t] "+r"(t), [a] "+r"(a), [c] "+c"(count)
        :
        : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}
#undef TAMZEL_DIAG1

// Scratch of up to N words, the first n cleared; those n are wiped when the
// scratch ends.
template <size_t N>
struct Words {
    u64 t[N];
    tamzel::WipeOnExit wipe;
    explicit Words(size_t n) : wipe(t, n * sizeof(u64)) {
        for (size_t i = 0; i < n; ++i) t[i] = 0;
    }
};

}  // namespace tamzel::bn::x86

#endif
