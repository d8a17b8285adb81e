// SHA-512 block functions. With AVX2: the message schedule two words per
// 128-bit step with K added, interleaved with the rounds in 64-bit
// registers with BMI2 rotations. With AVX-512: the same schedule with
// 64-bit vector rotations and three-way logic, and rounds arranged so that
// each of the two chains (e and a) waits on four operations a round.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <bit>

#include "internal/constant_time.h"
#include "internal/sha_impl.h"
#include "internal/sha_x86.h"

#define TAMZEL_SHA512_AVX2 __attribute__((target("avx2,bmi2")))
#define TAMZEL_SHA512_AVX512 __attribute__((target("avx512f,avx512vl,avx2,bmi,bmi2")))

namespace {

template <int N>
TAMZEL_SHA512_AVX2 inline __m128i rotr(__m128i x) {
    return _mm_or_si128(_mm_srli_epi64(x, N), _mm_slli_epi64(x, 64 - N));
}
TAMZEL_SHA512_AVX2 inline __m128i small0(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr<1>(x), rotr<8>(x)), _mm_srli_epi64(x, 7));
}
TAMZEL_SHA512_AVX2 inline __m128i small1(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr<19>(x), rotr<61>(x)), _mm_srli_epi64(x, 6));
}

TAMZEL_SHA512_AVX512 inline __m128i small0_512(__m128i x) {
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 1), _mm_ror_epi64(x, 8), _mm_srli_epi64(x, 7), 0x96);
}
TAMZEL_SHA512_AVX512 inline __m128i small1_512(__m128i x) {
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 19), _mm_ror_epi64(x, 61), _mm_srli_epi64(x, 6), 0x96);
}

}  // namespace

extern "C" TAMZEL_SHA512_AVX2 void sha512_blocks_avx2(SHA512_STATE* s, const void* input, size_t blocks) {
    auto in = static_cast<const uint8_t*>(input);
    const __m128i swap = _mm_set_epi64x(0x08090a0b0c0d0e0fll, 0x0001020304050607ll);
    alignas(16) uint64_t wk[80];
    const uint64_t* K = tamzel::sha::K512;
    for (; blocks; --blocks, in += 128) {
        __m128i w[8];  // pairs of words t, t+1 for the last sixteen
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), swap);
            _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * i),
                            _mm_add_epi64(w[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 2 * i))));
        }
        uint64_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
        uint64_t e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
        uint64_t bc = b ^ c;  // b ^ c of the coming round: Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c))
        // Two rounds a step; the step also expands the pair eight steps
        // ahead, so the vector schedule runs beside the scalar rounds.
#pragma GCC unroll 40
        for (int t = 0; t < 80; t += 2) {
            const int p = t / 2 + 8;
            if (p < 40) {
                // Pair p: W[2p] and W[2p+1] from pairs p-8 (t-16), p-7/p-8
                // (t-15), p-4/p-3 (t-7) and p-1 (t-2).
                const __m128i t15 = _mm_alignr_epi8(w[(p - 7) & 7], w[p & 7], 8);
                const __m128i t7 = _mm_alignr_epi8(w[(p - 3) & 7], w[(p - 4) & 7], 8);
                const __m128i n = _mm_add_epi64(_mm_add_epi64(w[p & 7], small0(t15)),
                                                _mm_add_epi64(t7, small1(w[(p - 1) & 7])));
                w[p & 7] = n;
                _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * p),
                                _mm_add_epi64(n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 2 * p))));
            }
#pragma GCC unroll 2
            for (int u = t; u < t + 2; ++u) {
                const uint64_t t1 =
                    h + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) + (((f ^ g) & e) ^ g) + wk[u];
                const uint64_t ab = a ^ b;
                const uint64_t t2 = (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + (b ^ (ab & bc));
                bc = ab;
                h = g;
                g = f;
                f = e;
                e = d + t1;
                d = c;
                c = b;
                b = a;
                a = t1 + t2;
            }
        }
        s->h[0] += a;
        s->h[1] += b;
        s->h[2] += c;
        s->h[3] += d;
        s->h[4] += e;
        s->h[5] += f;
        s->h[6] += g;
        s->h[7] += h;
    }
    VARNEL_wipe(wk, sizeof wk);
}

// One round, e.g. the e chain: e' = ((h + K + W + d) + Ch(e, f, g)) +
// Sigma1(e), where h, d and K + W are known a round or more ahead, Ch is two
// steps from e and Sigma1 three, so e' is four steps after e; T1 = e' - d
// only feeds a'. The a chain: Maj(a, b, c) = (a & b) + ((a ^ b) & c) (the
// two parts have no bit in common), a' = ((T1 + (a & b)) + ((a ^ b) & c)) +
// Sigma0(a), again four steps after a. The barriers keep the compiler from
// regrouping those sums.
extern "C" TAMZEL_SHA512_AVX512 void sha512_blocks_avx512(SHA512_STATE* s, const void* input, size_t blocks) {
    auto in = static_cast<const uint8_t*>(input);
    const __m128i swap = _mm_set_epi64x(0x08090a0b0c0d0e0fll, 0x0001020304050607ll);
    alignas(64) uint64_t wk[80];
    const uint64_t* K = tamzel::sha::K512;
    for (; blocks; --blocks, in += 128) {
        __m128i w[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), swap);
            _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * i),
                            _mm_add_epi64(w[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 2 * i))));
        }
        uint64_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
        uint64_t e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
#pragma GCC unroll 40
        for (int t = 0; t < 80; t += 2) {
            const int p = t / 2 + 8;
            if (p < 40) {
                const __m128i t15 = _mm_alignr_epi8(w[(p - 7) & 7], w[p & 7], 8);
                const __m128i t7 = _mm_alignr_epi8(w[(p - 3) & 7], w[(p - 4) & 7], 8);
                const __m128i n = _mm_add_epi64(_mm_add_epi64(w[p & 7], small0_512(t15)),
                                                _mm_add_epi64(t7, small1_512(w[(p - 1) & 7])));
                w[p & 7] = n;
                _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * p),
                                _mm_add_epi64(n, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 2 * p))));
            }
#pragma GCC unroll 2
            for (int u = t; u < t + 2; ++u) {
                const uint64_t hkd = tamzel::ct::barrier(tamzel::ct::barrier(h + wk[u]) + d);
                const uint64_t ch = ((f ^ g) & e) ^ g;
                const uint64_t s1 = std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41);
                const uint64_t ne = tamzel::ct::barrier(hkd + ch) + s1;
                const uint64_t t1 = ne - d;
                const uint64_t s0 = std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39);
                const uint64_t na = tamzel::ct::barrier(tamzel::ct::barrier(t1 + (a & b)) + ((a ^ b) & c)) + s0;
                h = g;
                g = f;
                f = e;
                e = ne;
                d = c;
                c = b;
                b = a;
                a = na;
            }
        }
        s->h[0] += a;
        s->h[1] += b;
        s->h[2] += c;
        s->h[3] += d;
        s->h[4] += e;
        s->h[5] += f;
        s->h[6] += g;
        s->h[7] += h;
    }
    // Volatile stores: a loop of plain ones becomes a string store.
    volatile __m512i* z = reinterpret_cast<volatile __m512i*>(wk);
    for (int i = 0; i < 10; ++i) z[i] = _mm512_setzero_si512();
}

#endif
