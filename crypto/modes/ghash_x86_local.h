// The x86 GHASH arithmetic shared by the GHASH forms and the combined
// counter-mode pass: blocks byte reversed into reflected 128-bit integers,
// products with the table's entries (H^16 .. H^1, each times x^-1) and
// their reduction, in 128-bit and 512-bit registers.
#ifndef TAMZEL_CRYPTO_MODES_GHASH_X86_LOCAL_H
#define TAMZEL_CRYPTO_MODES_GHASH_X86_LOCAL_H

#include <immintrin.h>

#include "varnel/modes.h"

#define TAMZEL_PCLMUL __attribute__((target("pclmul,sse4.1,ssse3")))
#define TAMZEL_VPCLMUL __attribute__((target("vpclmulqdq,avx512f,avx512bw,avx512vl,avx2,pclmul,sse4.1,ssse3")))

namespace tamzel::modes::x86 {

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

// The table's sixteen entries in four 512-bit registers, with the sums of
// their halves for Karatsuba: each block's middle product is
// (b_lo + b_hi)(H_lo + H_hi) less the two others, so three products a block.
struct WidePowers {
    __m512i h[4], k[4];
    TAMZEL_VPCLMUL explicit WidePowers(const GCM128_U128 table[16]) {
        for (int i = 0; i < 4; ++i) {
            h[i] = _mm512_loadu_si512(&table[4 * i]);  // H^16-4i .. H^13-4i
            k[i] = _mm512_xor_si512(h[i], _mm512_shuffle_epi32(h[i], _MM_PERM_BADC));
        }
    }
};

TAMZEL_VPCLMUL inline __m512i reverse4() { return _mm512_broadcast_i32x4(reverse()); }

TAMZEL_VPCLMUL inline __m128i fold4(__m512i v) {  // CT: nothing leaks
    const __m256i y = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

// Sixteen byte-reversed blocks times H^16 .. H^1, folded to 128 bits and
// not reduced.
TAMZEL_VPCLMUL inline Wide products16(const __m512i (&b)[4], const WidePowers& p) {  // CT: nothing leaks
    __m512i lo = _mm512_setzero_si512(), hi = lo, mid = lo;
    for (int i = 0; i < 4; ++i) {
        const __m512i bs = _mm512_xor_si512(b[i], _mm512_shuffle_epi32(b[i], _MM_PERM_BADC));
        lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(b[i], p.h[i], 0x00));
        hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(b[i], p.h[i], 0x11));
        mid = _mm512_xor_si512(mid, _mm512_clmulepi64_epi128(bs, p.k[i], 0x00));
    }
    const __m128i l = fold4(lo), u = fold4(hi);
    return Wide{l, u, _mm_xor_si128(fold4(mid), _mm_xor_si128(l, u))};
}

}  // namespace tamzel::modes::x86

#endif
