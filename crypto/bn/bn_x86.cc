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

#include "internal/bn_impl.h"
#include "internal/bn_x86.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "bn_x86_words.h"

#define TAMZEL_AVX2 __attribute__((target("avx2")))

namespace {

using namespace tamzel::bn::x86;

constexpr int kMaxWords = 64;  // 4096-bit moduli

// t[0 .. 2n] = t / R mod n up to one subtraction of n, for t below n R:
// word by word t += m n 2^(64 i) with m chosen so that word i vanishes;
// over is the carry into word i + n + 1. The low half ends cleared.
template <int N>
TAMZEL_MULX void reduce(u64* t, const u64* np, int n, u64 k) {  // CT: n
    u64 over = 0;
    for (int i = 0; i < n; ++i) {
        const u64 c = mul_add<N>(t + i, np, t[i] * k, n);
        unsigned char cf = _addcarry_u64(0, t[i + n], c, &t[i + n]);
        cf = static_cast<unsigned char>(cf + _addcarry_u64(0, t[i + n], over, &t[i + n]));
        over = cf;
    }
    t[2 * n] = over;
}

template <int N>
TAMZEL_MULX void product(u64* t, const u64* a, const u64* b, const u64* np, int n, u64 k,
                         bool squaring) {  // CT: n
    if (squaring) {  // public: a square takes the squaring path
        // Whole rows unrolled up to 2048-bit moduli (1536-bit for RSA-3072
        // halves); longer ones would crowd the instruction cache.
        if constexpr (N == 4 || N == 8 || N == 16 || N == 24 || N == 32)
            square<N>(t, a, n);
        else
            square(t, a, n);
        reduce<N>(t, np, n, k);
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

// rp = t[n .. 2n] - m unless that is below m (t[2n] is the word above),
// written straight into rp, then t's words where it borrowed; rp may be
// an operand, which is no longer read.
TAMZEL_MULX void final_subtract(BN_ULONG* rp, const u64* t, const u64* m, int n) {  // CT: n
    const u64* hi = t + n;
    auto* r = reinterpret_cast<unsigned char*>(rp);
    unsigned char borrow = 0;
    for (int j = 0; j < n; ++j) {
        u64 v;
        borrow = _subborrow_u64(borrow, hi[j], word(m, j), &v);
        std::memcpy(r + 8 * j, &v, sizeof v);
    }
    const u64 keep = hi[n] - borrow;  // all ones: t was below m
    for (int j = 0; j < n; ++j) {
        u64 v;
        std::memcpy(&v, r + 8 * j, sizeof v);
        v = (hi[j] & keep) | (v & ~keep);
        std::memcpy(r + 8 * j, &v, sizeof v);
    }
}

}  // namespace

extern "C" TAMZEL_MULX int bn_mont_words_x86(BN_ULONG* rp, const BN_ULONG* ap, const BN_ULONG* bp,
                                             const BN_ULONG* np, const BN_ULONG* n0, int num) {  // CT: num
    if (num < 4 || num % 2 || num > 2 * kMaxWords) return 0;
    const int n = num / 2;
    const bool squaring = ap == bp;
    // The rows add into words they have not yet set: the product clears all
    // of t first, the square its low half and the two words its cross
    // products do not reach. The reduction leaves the low half cleared, so
    // only t[n .. 2n + 1] needs wiping.
    u64 t[2 * kMaxWords + 2];
    for (int j = 0; j < (squaring ? n : 2 * n + 2); ++j) t[j] = 0;  // public: the length
    t[2 * n - 1] = t[2 * n] = 0;
    tamzel::WipeOnExit wipe(t + n, (static_cast<size_t>(n) + 2) * sizeof(u64));
    const auto* a = reinterpret_cast<const u64*>(ap);
    const auto* b = reinterpret_cast<const u64*>(bp);
    const auto* m = reinterpret_cast<const u64*>(np);
    const u64 k = u64{n0[0]} | (u64{n0[1]} << 32);  // -N^-1 mod 2^64
    switch (n) {  // public: the modulus size
        case 4: product<4>(t, a, b, m, n, k, squaring); break;
        case 8: product<8>(t, a, b, m, n, k, squaring); break;
        case 16: product<16>(t, a, b, m, n, k, squaring); break;
        case 24: product<24>(t, a, b, m, n, k, squaring); break;
        case 32: product<32>(t, a, b, m, n, k, squaring); break;
        case 48: product<48>(t, a, b, m, n, k, squaring); break;
        case 64: product<64>(t, a, b, m, n, k, squaring); break;
        default: product<0>(t, a, b, m, n, k, squaring); break;
    }
    final_subtract(rp, t, m, n);
    return 1;
}

extern "C" TAMZEL_MULX int bn_mont_reduce_words_x86(BN_ULONG* rp, const BN_ULONG* tp, int tl, const BN_ULONG* np,
                                                    const BN_ULONG* n0, int num) {  // CT: tl and num
    if (num < 4 || num % 2 || num > 2 * kMaxWords || tl < 0 || tl > 2 * num) return 0;
    const int n = num / 2;
    u64 t[2 * kMaxWords + 2];
    tamzel::WipeOnExit wipe(t, (2 * static_cast<size_t>(n) + 2) * sizeof(u64));
    for (int j = 0; j < 2 * n + 2; ++j) t[j] = 0;
    if (tl > 0) std::memcpy(t, tp, static_cast<size_t>(tl) * sizeof(BN_ULONG));
    const auto* m = reinterpret_cast<const u64*>(np);
    const u64 k = u64{n0[0]} | (u64{n0[1]} << 32);
    switch (n) {  // public: the modulus size
        case 16: reduce<16>(t, m, n, k); break;
        case 24: reduce<24>(t, m, n, k); break;
        case 32: reduce<32>(t, m, n, k); break;
        case 48: reduce<48>(t, m, n, k); break;
        case 64: reduce<64>(t, m, n, k); break;
        default: reduce<0>(t, m, n, k); break;
    }
    final_subtract(rp, t, m, n);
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
