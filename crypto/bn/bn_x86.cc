// Montgomery multiplication on x86-64 with each aligned pair of 32-bit limbs
// as one 64-bit word (limbs are least significant first, so on this
// little-endian host the pair's bytes are the word's): rows of 64x64->128
// products (MULX) with two carry chains (ADCX/ADOX), a window that moves up
// one word per row pair, and a masked final subtraction.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <cstring>

#include "bn_local.h"
#include "internal/bn_x86.h"
#include "internal/mem.h"

#define TAMZEL_MULX __attribute__((target("bmi2,adx")))

namespace {

using u64 = unsigned long long;

constexpr int kMaxWords = 64;  // 4096-bit moduli

// t[0 .. n-1] += a[0 .. n-1] * b, the top word into t[n] and its carry into
// t[n + 1]; n even. Low halves ride the carry flag (ADCX), high halves the
// overflow flag (ADOX); the loop steps with LEA and JRCXZ, which keep both.
TAMZEL_MULX inline void mul_add_row(u64* t, const u64* a, u64 b, int n) {  // CT: n
    u64 pairs = static_cast<u64>(n / 2);
    __asm__ volatile(
        "xor %%eax, %%eax\n"
        "1:\n"
        "mulx (%[a]), %%r8, %%r9\n"
        "adcx (%[t]), %%r8\n"
        "adox %%rax, %%r8\n"
        "mov %%r8, (%[t])\n"
        "mulx 8(%[a]), %%r10, %%rax\n"
        "adcx 8(%[t]), %%r10\n"
        "adox %%r9, %%r10\n"
        "mov %%r10, 8(%[t])\n"
        "lea 16(%[a]), %[a]\n"
        "lea 16(%[t]), %[t]\n"
        "lea -1(%[c]), %[c]\n"
        "jrcxz 2f\n"
        "jmp 1b\n"
        "2:\n"
        "mov $0, %%r8d\n"
        "mov (%[t]), %%r9\n"
        "adcx %%r8, %%r9\n"
        "adox %%rax, %%r9\n"
        "mov %%r9, (%[t])\n"
        "mov 8(%[t]), %%r9\n"
        "adcx %%r8, %%r9\n"
        "adox %%r8, %%r9\n"
        "mov %%r9, 8(%[t])\n"
        : [t] "+r"(t), [a] "+r"(a), [c] "+c"(pairs)
        : "d"(b)
        : "rax", "r8", "r9", "r10", "cc", "memory");
}

// Wipes its words when the call ends.
struct Words {
    u64 a[kMaxWords], b[kMaxWords], n[kMaxWords], t[2 * kMaxWords + 2];
    ~Words() { VARNEL_wipe(this, sizeof *this); }
};

}  // namespace

extern "C" TAMZEL_MULX int bn_mont_words_x86(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp,
                                             const BN_ULONG* np, const BN_ULONG* n0, int num) {  // CT: num
    if (num < 4 || num % 4 || num > 2 * kMaxWords) return 0;
    const int n = num / 2;
    const size_t bytes = static_cast<size_t>(num) * sizeof(BN_ULONG);
    Words w;
    std::memcpy(w.a, ap, bytes);
    std::memcpy(w.b, bp, bytes);
    std::memcpy(w.n, np, bytes);
    u64* t = w.t;
    for (int j = 0; j < 2 * n + 2; ++j) t[j] = 0;
    const u64 k = u64{n0[0]} | (u64{n0[1]} << 32);  // -N^-1 mod 2^64
    // Per word of b: t += a b[i], then t += m n with m chosen so that word
    // i of t vanishes; the window moves up one word. t stays below 2n.
    for (int i = 0; i < n; ++i) {
        mul_add_row(t + i, w.a, w.b[i], n);
        mul_add_row(t + i, w.n, t[i] * k, n);
    }
    t += n;
    // r = t - n unless t < n (t[n] is the word above).
    u64* r = w.a;
    unsigned char borrow = 0;
    for (int j = 0; j < n; ++j) borrow = _subborrow_u64(borrow, t[j], w.n[j], &r[j]);
    const u64 keep = t[n] - borrow;  // all ones: t was below n
    for (int j = 0; j < n; ++j) r[j] = (t[j] & keep) | (r[j] & ~keep);
    std::memcpy(rp, r, bytes);
    return 1;
}

#endif
