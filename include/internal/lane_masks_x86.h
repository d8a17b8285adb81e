/* Masks for the last, partial 16-byte lane of a block on x86, and the
 * padded last block of the SHA-2 digests built from them in whole 16-byte
 * stores. The block functions (SHA-2, GHASH) read a block in 16-byte
 * loads; a load that finds no single earlier store holding all its bytes
 * (after a byte store for a mark, a memset and a count's word stores)
 * waits until those stores reach the cache, on the chain of a short
 * message's last block. */
#ifndef TAMZEL_INTERNAL_LANE_MASKS_X86_H
#define TAMZEL_INTERNAL_LANE_MASKS_X86_H

#include "internal/x86cap.h"

#if TAMZEL_X86
#include <emmintrin.h>

namespace tamzel::x86 {

// Row r keeps bytes 0 to r - 1 of a lane and sets byte r to the mark.
struct LaneRows {
    unsigned char keep[16][16];
    unsigned char mark[16][16];
};
constexpr LaneRows make_lane_rows() {
    LaneRows t{};
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 16; ++i) {
            t.keep[r][i] = i < r ? 0xff : 0;
            t.mark[r][i] = i == r ? 0x80 : 0;
        }
    return t;
}
alignas(16) inline constexpr LaneRows kLaneRows = make_lane_rows();

inline __m128i row(const unsigned char (&v)[16][16], unsigned k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v[k]));
}

// The last block of Lanes 16-byte lanes from the n buffered bytes at data
// (n leaves room for the mark and the count) into block, which may be data:
// whole lanes copied, the one with the mark masked, zeros after it, and
// count ORed into the last lane.
template <unsigned Lanes>
inline void pad_lanes(const unsigned char* data, unsigned n, __m128i count, unsigned char* block) {  // CT: only n leaks
    const unsigned j = n / 16, r = n % 16;
    auto lane = [data](unsigned k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)); };
#pragma GCC unroll 8
    for (unsigned i = 0; i < Lanes; ++i) {
        __m128i q = _mm_setzero_si128();
        if (i < j) q = lane(i);
        if (i == j)
            q = r ? _mm_or_si128(_mm_and_si128(lane(i), row(kLaneRows.keep, r)), row(kLaneRows.mark, r))
                  : row(kLaneRows.mark, 0);
        if (i == Lanes - 1) q = _mm_or_si128(q, count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16 * i), q);
    }
}

}  // namespace tamzel::x86

#endif

#endif
