// The base table's constant-time entry selection with AVX2, for the x86-64
// field form: each of an entry's three elements is one 256-bit register, so
// a row of eight entries is read in 24 loads, each kept or dropped under a
// mask from a lane compare instead of a scalar mask a word; the two sums
// are exchanged for a negative digit in the same registers.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <cstdint>

#include "internal/curve25519_impl.h"

#define TAMZEL_C25519_AVX2 __attribute__((target("avx2")))

namespace tamzel::c25519 {

TAMZEL_C25519_AVX2 void ed25519_row_select_avx2(uint64_t yplusx[4], uint64_t yminusx[4], uint64_t xy2d[4],
                                                const uint64_t* row, uint32_t index, uint32_t swap) {
    const __m256i want = _mm256_set1_epi64x(static_cast<long long>(index));
    // Entry 0, the neutral addend (1, 1, 0), is not stored.
    const __m256i neutral = _mm256_and_si256(_mm256_cmpeq_epi64(want, _mm256_setzero_si256()), _mm256_set_epi64x(0, 0, 0, 1));
    __m256i a = neutral, b = neutral, c = _mm256_setzero_si256();
    for (int k = 1; k <= 8; ++k) {
        const __m256i m = _mm256_cmpeq_epi64(want, _mm256_set1_epi64x(k));
        const uint64_t* e = row + 12 * (k - 1);
        a = _mm256_or_si256(a, _mm256_and_si256(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e))));
        b = _mm256_or_si256(b, _mm256_and_si256(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + 4))));
        c = _mm256_or_si256(c, _mm256_and_si256(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + 8))));
    }
    // A negative digit's entry has its two sums exchanged.
    const __m256i x = _mm256_and_si256(_mm256_set1_epi64x(-static_cast<long long>(swap & 1)), _mm256_xor_si256(a, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yplusx), _mm256_xor_si256(a, x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(yminusx), _mm256_xor_si256(b, x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(xy2d), c);
}

}  // namespace tamzel::c25519

#endif
