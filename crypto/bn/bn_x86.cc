// Montgomery multiplication on x86-64 with each aligned pair of 32-bit limbs
// as one 64-bit word (limbs are least significant first, so on this
// little-endian host the pair's bytes are the word's): coarsely integrated
// operand scanning with 64x64->128 products (MULX) and a masked final
// subtraction.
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
using u128 = unsigned __int128;

constexpr int kMaxWords = 64;  // 4096-bit moduli

// Wipes its words when the call ends.
struct Words {
    u64 a[kMaxWords], b[kMaxWords], n[kMaxWords], t[kMaxWords + 1];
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
    for (int j = 0; j <= n; ++j) t[j] = 0;
    const u64 k = u64{n0[0]} | (u64{n0[1]} << 32);  // -N^-1 mod 2^64
    // One pass per word of b: t = (t + a b[i] + m n) / 2^64, with m chosen
    // so the low word vanishes; t stays below 2n, its top word in t[n].
    for (int i = 0; i < n; ++i) {
        const u64 bi = w.b[i];
        u128 p = u128{w.a[0]} * bi + t[0];
        const u64 m = static_cast<u64>(p) * k;
        u128 q = u128{w.n[0]} * m + static_cast<u64>(p);
        u64 ca = static_cast<u64>(p >> 64), cn = static_cast<u64>(q >> 64);
        for (int j = 1; j < n; ++j) {
            p = u128{w.a[j]} * bi + t[j] + ca;
            ca = static_cast<u64>(p >> 64);
            q = u128{w.n[j]} * m + static_cast<u64>(p) + cn;
            cn = static_cast<u64>(q >> 64);
            t[j - 1] = static_cast<u64>(q);
        }
        const u128 s = u128{t[n]} + ca + cn;
        t[n - 1] = static_cast<u64>(s);
        t[n] = static_cast<u64>(s >> 64);
    }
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
