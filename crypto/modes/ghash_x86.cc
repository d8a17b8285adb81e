// GHASH with PCLMULQDQ, eight blocks per reduction, and with VPCLMULQDQ,
// sixteen blocks per reduction on 512-bit registers. Blocks are byte
// reversed so that GF(2^128) elements are 128-bit integers in reflected
// bit order, where a carry-less product comes out one bit short of the
// product's own layout. The table holds H^16 .. H^1 each times x^-1, so a
// product with an entry is already in place, and the reduction modulo
// x^128 + x^7 + x^2 + x + 1 folds 64 bits at a time with two carry-less
// products by x^128 mod the polynomial (1 + x + x^6, times x).
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit extracts start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "internal/ghash_x86.h"
#include "internal/lane_masks_x86.h"

#define TAMZEL_PCLMUL __attribute__((target("pclmul,sse4.1,ssse3")))
#define TAMZEL_VPCLMUL __attribute__((target("vpclmulqdq,avx512f,avx512bw,avx512vl,avx2,pclmul,sse4.1,ssse3")))

namespace {

constexpr int kPowers = 16;

TAMZEL_PCLMUL inline __m128i reverse() { return _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0); }

TAMZEL_PCLMUL inline __m128i load_rev(const unsigned char* p) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse());
}
TAMZEL_PCLMUL inline void store_rev(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, reverse()));
}
TAMZEL_PCLMUL inline __m128i power(const GCM128_U128 table[16], int i) {  // H^i
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&table[kPowers - i]));
}

// An unreduced 256-bit sum of products: low, high and middle halves.
struct Wide {
    __m128i lo, hi, mid;
};

TAMZEL_PCLMUL inline void mul_add(Wide& w, __m128i a, __m128i b) {  // CT: nothing leaks
    w.lo = _mm_xor_si128(w.lo, _mm_clmulepi64_si128(a, b, 0x00));
    w.hi = _mm_xor_si128(w.hi, _mm_clmulepi64_si128(a, b, 0x11));
    w.mid = _mm_xor_si128(w.mid, _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x10), _mm_clmulepi64_si128(a, b, 0x01)));
}

// The 256-bit sum shifted left by one and reduced: the product of plain
// elements, for the table's set-up.
TAMZEL_PCLMUL inline __m128i reduce_shifted(const Wide& w) {  // CT: nothing leaks
    __m128i lo = _mm_xor_si128(w.lo, _mm_slli_si128(w.mid, 8));
    __m128i hi = _mm_xor_si128(w.hi, _mm_srli_si128(w.mid, 8));
    // Shift the 256-bit value left by one bit.
    __m128i c_lo = _mm_srli_epi32(lo, 31), c_hi = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    const __m128i cross = _mm_srli_si128(c_lo, 12);
    c_hi = _mm_slli_si128(c_hi, 4);
    c_lo = _mm_slli_si128(c_lo, 4);
    lo = _mm_or_si128(lo, c_lo);
    hi = _mm_or_si128(_mm_or_si128(hi, c_hi), cross);
    // First phase of the reduction.
    __m128i a = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    const __m128i carry = _mm_srli_si128(a, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(a, 12));
    // Second phase.
    __m128i b = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    b = _mm_xor_si128(b, carry);
    lo = _mm_xor_si128(lo, b);
    return _mm_xor_si128(hi, lo);
}

TAMZEL_PCLMUL inline __m128i gfmul_plain(__m128i a, __m128i b) {  // CT: nothing leaks
    Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_add(w, a, b);
    return reduce_shifted(w);
}

// The 256-bit sum of products with table entries, reduced: the low 64 bits
// (the highest powers) fold onto the next 128 with one product by the
// constant, twice, and the rest joins the high half.
TAMZEL_PCLMUL inline __m128i reduce(const Wide& w) {  // CT: nothing leaks
    const __m128i poly = _mm_set_epi64x(static_cast<long long>(0xc200000000000000ull), 0);
    __m128i lo = _mm_xor_si128(w.lo, _mm_slli_si128(w.mid, 8));
    const __m128i hi = _mm_xor_si128(w.hi, _mm_srli_si128(w.mid, 8));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), _mm_clmulepi64_si128(lo, poly, 0x10));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), _mm_clmulepi64_si128(lo, poly, 0x10));
    return _mm_xor_si128(hi, lo);
}

// a times a table entry.
TAMZEL_PCLMUL inline __m128i gfmul(__m128i a, __m128i entry) {  // CT: nothing leaks
    Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_add(w, a, entry);
    return reduce(w);
}

// Whole blocks of len: eight per reduction, then the last one to seven
// under one more (block j of n times H^(n-j)).
TAMZEL_PCLMUL __m128i hash_128(__m128i x, const GCM128_U128 table[16], const unsigned char* in,
                               size_t len) {  // CT: nothing leaks
    for (; len >= 128; len -= 128, in += 128) {
        Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        mul_add(w, _mm_xor_si128(x, load_rev(in)), power(table, 8));
        for (int j = 1; j < 8; ++j) mul_add(w, load_rev(in + 16 * j), power(table, 8 - j));
        x = reduce(w);
    }
    const int n = static_cast<int>(len / 16);
    if (n != 0) {  // public: the length
        Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        mul_add(w, _mm_xor_si128(x, load_rev(in)), power(table, n));
        for (int j = 1; j < n; ++j) mul_add(w, load_rev(in + 16 * j), power(table, n - j));
        x = reduce(w);
    }
    return x;
}

}  // namespace

extern "C" {

TAMZEL_PCLMUL void gcm128_x86_init(GCM128_U128 table[16], const GCM128_U128* h) {
    const __m128i h1 = _mm_set_epi64x(static_cast<long long>(h->hi), static_cast<long long>(h->lo));
    // x^-1 = x^127 + x^6 + x + 1
    const __m128i x_inv = _mm_set_epi64x(static_cast<long long>(0xc200000000000000ull), 1);
    __m128i p = h1;
    for (int i = 1; i <= kPowers; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&table[kPowers - i]), gfmul_plain(p, x_inv));
        p = gfmul_plain(p, h1);
    }
}

TAMZEL_PCLMUL void gcm128_pclmul_multiply(unsigned char accumulator[16], const GCM128_U128 table[16]) {
    store_rev(accumulator, gfmul(load_rev(accumulator), power(table, 1)));
}

TAMZEL_PCLMUL void gcm128_pclmul_hash(unsigned char accumulator[16], const GCM128_U128 table[16],
                                      const unsigned char* in, size_t len) {
    store_rev(accumulator, hash_128(load_rev(accumulator), table, in, len));
}

TAMZEL_PCLMUL void gcm128_pclmul_hash2(unsigned char accumulator[16], const GCM128_U128 table[16],
                                       const unsigned char* a, size_t alen, const unsigned char* b,
                                       size_t blen) {  // CT: nothing leaks
    __m128i x = load_rev(accumulator);
    const int na = static_cast<int>(alen / 16), n = na + static_cast<int>(blen / 16);
    if (n > 8 || na == 0) {  // public: the lengths
        x = hash_128(hash_128(x, table, a, alen), table, b, blen);
    } else {
        // Up to eight blocks from the two runs under one reduction.
        Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        mul_add(w, _mm_xor_si128(x, load_rev(a)), power(table, n));
        for (int j = 1; j < n; ++j)
            mul_add(w, load_rev(j < na ? a + 16 * j : b + 16 * (j - na)), power(table, n - j));
        x = reduce(w);
    }
    store_rev(accumulator, x);
}

TAMZEL_PCLMUL void gcm128_pclmul_finish(unsigned char accumulator[16], const GCM128_U128 table[16],
                                        const unsigned char* pending, unsigned n, uint64_t aad_bits,
                                        uint64_t message_bits, const unsigned char mask[16]) {  // CT: only n leaks
    // The pieces of pending, the last masked to its bytes, and the length
    // block in registers: the byte stores that filled pending are never
    // read back as one block, and nothing is written before the tag.
    const int blocks = static_cast<int>((n + 15) / 16), total = blocks + 1;
    const unsigned r = n % 16;
    Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const __m128i x = load_rev(accumulator);
    for (int j = 0; j < blocks; ++j) {  // public: the length
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pending + 16 * j));
        if (j == blocks - 1 && r) b = _mm_and_si128(b, tamzel::x86::row(tamzel::x86::kLaneRows.keep, r));
        b = _mm_shuffle_epi8(b, reverse());
        mul_add(w, j == 0 ? _mm_xor_si128(b, x) : b, power(table, total - j));
    }
    // The length block reversed: the message's bit count in the low half.
    const __m128i len = _mm_set_epi64x(static_cast<long long>(aad_bits), static_cast<long long>(message_bits));
    mul_add(w, blocks ? len : _mm_xor_si128(len, x), power(table, 1));
    const __m128i tag = _mm_xor_si128(_mm_shuffle_epi8(reduce(w), reverse()),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(accumulator), tag);
}

TAMZEL_VPCLMUL void gcm128_vpclmul_hash(unsigned char accumulator[16], const GCM128_U128 table[16],
                                        const unsigned char* in, size_t len) {
    __m128i x = load_rev(accumulator);
    if (len >= 256) {
        const __m512i rev = _mm512_broadcast_i32x4(reverse());
        __m512i h[4];
        for (int i = 0; i < 4; ++i) h[i] = _mm512_loadu_si512(&table[4 * i]);  // H^16-4i .. H^13-4i
        const __m128i h16 = power(table, 16);
        auto fold = [](__m512i v) TAMZEL_VPCLMUL {
            const __m256i y = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
            return _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
        };
        // Karatsuba: the middle product is (b_lo + b_hi)(H_lo + H_hi) less
        // the two others, so each block takes three products, not four.
        __m512i k[4];
        for (int i = 0; i < 4; ++i) k[i] = _mm512_xor_si512(h[i], _mm512_shuffle_epi32(h[i], _MM_PERM_BADC));
        // The 256-byte chunk's products with H^16 .. H^1, folded to 128 bits.
        auto chunk = [&](const unsigned char* at) TAMZEL_VPCLMUL {
            __m512i lo = _mm512_setzero_si512(), hi = lo, mid = lo;
            for (int i = 0; i < 4; ++i) {
                const __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(at + 64 * i), rev);
                const __m512i bs = _mm512_xor_si512(b, _mm512_shuffle_epi32(b, _MM_PERM_BADC));
                lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(b, h[i], 0x00));
                hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(b, h[i], 0x11));
                mid = _mm512_xor_si512(mid, _mm512_clmulepi64_epi128(bs, k[i], 0x00));
            }
            const __m128i l = fold(lo), u = fold(hi);
            return Wide{l, u, _mm_xor_si128(fold(mid), _mm_xor_si128(l, u))};
        };
        if (len >= 1024) {
            // Two running sums over alternate chunks, each stepping by
            // H^32, so two reductions are in flight at once. Over chunks
            // S_0 .. S_m-1, x H^16m + sum of S_k H^16(m-1-k) = a H^16 + b:
            // a takes the even chunks, x joining the first as x H^16, and
            // b the odd ones.
            const __m128i h32 = gfmul(h16, h16);  // H^32 x^-1, an entry like the table's
            __m128i a = x, b = _mm_setzero_si128(), step = h16;
            for (; len >= 512; len -= 512, in += 512) {
                Wide wa = chunk(in), wb = chunk(in + 256);
                mul_add(wa, a, step);
                mul_add(wb, b, h32);
                a = reduce(wa);
                b = reduce(wb);
                step = h32;
            }
            x = _mm_xor_si128(gfmul(a, h16), b);
        }
        for (; len >= 256; len -= 256, in += 256) {
            // The blocks' products do not wait for x: x H^16 joins them
            // after the fold, so only that product and the reduction
            // stand between one x and the next.
            Wide w = chunk(in);
            mul_add(w, x, h16);
            x = reduce(w);
        }
    }
    store_rev(accumulator, hash_128(x, table, in, len));
}

}  // extern "C"

#endif
