// ChaCha20 with AVX2 (eight blocks a pass) and AVX-512 (sixteen blocks a
// pass): one state word of every block per register, then a transpose so
// that each block's 64 bytes are XORed in place. A last short pass goes
// through a stack buffer that is wiped.
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit unpacks and inserts start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "crypto/chacha/chacha_local.h"
#include "internal/chacha.h"
#include "internal/chacha_x86.h"
#include "internal/wiped.h"

#define TAMZEL_AVX2 __attribute__((target("avx2")))
#define TAMZEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

namespace {

using tamzel::chacha::kSigma;

// Up to these many bytes two or four blocks in rows cost less than an
// eight-block pass.
constexpr size_t kShort = 128, kRows = 256;

// The double rounds over one register width; A is the struct that holds it.
#define TAMZEL_CHACHA_ROUNDS(ATTR)                                                                      \
    ATTR static void quarter(V& a, V& b, V& c, V& d) {                                                  \
        a = add(a, b);                                                                                  \
        d = rotl<16>(xor_(d, a));                                                                       \
        c = add(c, d);                                                                                  \
        b = rotl<12>(xor_(b, c));                                                                       \
        a = add(a, b);                                                                                  \
        d = rotl<8>(xor_(d, a));                                                                        \
        c = add(c, d);                                                                                  \
        b = rotl<7>(xor_(b, c));                                                                        \
    }                                                                                                   \
    /* x[i] = word i of the key-stream blocks with counters c .. c + lanes - 1. */                     \
    ATTR static void rounds(V(&x)[16], const uint32_t key[8], const uint32_t counter[4], uint32_t c) { \
        V in[16];                                                                                       \
        for (int i = 0; i < 4; ++i) in[i] = splat(kSigma[i]);                                           \
        for (int i = 0; i < 8; ++i) in[4 + i] = splat(key[i]);                                          \
        in[12] = add(splat(c), iota()); /* wraps modulo 2^32 */                                         \
        for (int i = 13; i < 16; ++i) in[i] = splat(counter[i - 12]);                                   \
        for (int i = 0; i < 16; ++i) x[i] = in[i];                                                      \
        for (int r = 0; r < 10; ++r) {                                                                  \
            quarter(x[0], x[4], x[8], x[12]);                                                           \
            quarter(x[1], x[5], x[9], x[13]);                                                           \
            quarter(x[2], x[6], x[10], x[14]);                                                          \
            quarter(x[3], x[7], x[11], x[15]);                                                          \
            quarter(x[0], x[5], x[10], x[15]);                                                          \
            quarter(x[1], x[6], x[11], x[12]);                                                          \
            quarter(x[2], x[7], x[8], x[13]);                                                           \
            quarter(x[3], x[4], x[9], x[14]);                                                           \
        }                                                                                               \
        for (int i = 0; i < 16; ++i) x[i] = add(x[i], in[i]);                                           \
    }

// The operations the round loop needs, for one register width.
struct Avx2 {
    using V = __m256i;
    TAMZEL_AVX2 static V add(V a, V b) { return _mm256_add_epi32(a, b); }
    TAMZEL_AVX2 static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    TAMZEL_AVX2 static V splat(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    TAMZEL_AVX2 static V iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    template <int N>
    TAMZEL_AVX2 static V rotl(V x) {
        if constexpr (N == 16) {
            return _mm256_shuffle_epi8(x, _mm256_broadcastsi128_si256(
                                              _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13)));
        } else if constexpr (N == 8) {
            return _mm256_shuffle_epi8(x, _mm256_broadcastsi128_si256(
                                              _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14)));
        } else {
            return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
        }
    }
    TAMZEL_CHACHA_ROUNDS(TAMZEL_AVX2)
};

struct Avx512 {
    using V = __m512i;
    TAMZEL_AVX512 static V add(V a, V b) { return _mm512_add_epi32(a, b); }
    TAMZEL_AVX512 static V xor_(V a, V b) { return _mm512_xor_si512(a, b); }
    TAMZEL_AVX512 static V splat(uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
    TAMZEL_AVX512 static V iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    template <int N>
    TAMZEL_AVX512 static V rotl(V x) {
        return _mm512_rol_epi32(x, N);
    }
    TAMZEL_CHACHA_ROUNDS(TAMZEL_AVX512)
};

// Within each 128-bit lane k: the four words of group g of block 4k + j
// go to x[4g + j].
#define TAMZEL_TRANSPOSE_WORDS(ATTR, V, P)                                                          \
    ATTR inline void transpose_words(V(&x)[16]) {                                                   \
        for (int g = 0; g < 4; ++g) {                                                               \
            V* w = x + 4 * g;                                                                       \
            const V t0 = P##_unpacklo_epi32(w[0], w[1]), t1 = P##_unpackhi_epi32(w[0], w[1]);      \
            const V t2 = P##_unpacklo_epi32(w[2], w[3]), t3 = P##_unpackhi_epi32(w[2], w[3]);      \
            w[0] = P##_unpacklo_epi64(t0, t2);                                                      \
            w[1] = P##_unpackhi_epi64(t0, t2);                                                      \
            w[2] = P##_unpacklo_epi64(t1, t3);                                                      \
            w[3] = P##_unpackhi_epi64(t1, t3);                                                      \
        }                                                                                           \
    }
TAMZEL_TRANSPOSE_WORDS(TAMZEL_AVX2, __m256i, _mm256)
TAMZEL_TRANSPOSE_WORDS(TAMZEL_AVX512, __m512i, _mm512)

// The key stream of eight blocks in block order: 512 bytes as 16 registers.
TAMZEL_AVX2 void pass_avx2(__m256i (&ks)[16], const uint32_t key[8], const uint32_t counter[4], uint32_t c) {
    __m256i x[16];
    Avx2::rounds(x, key, counter, c);
    transpose_words(x);
    // Block j is lane 0 of x[j], x[4 + j], x[8 + j], x[12 + j]; block 4 + j lane 1.
    for (int j = 0; j < 4; ++j) {
        ks[2 * j] = _mm256_permute2x128_si256(x[j], x[4 + j], 0x20);
        ks[2 * j + 1] = _mm256_permute2x128_si256(x[8 + j], x[12 + j], 0x20);
        ks[8 + 2 * j] = _mm256_permute2x128_si256(x[j], x[4 + j], 0x31);
        ks[8 + 2 * j + 1] = _mm256_permute2x128_si256(x[8 + j], x[12 + j], 0x31);
    }
}

// The key stream of sixteen blocks: 1024 bytes as 16 registers.
TAMZEL_AVX512 void pass_avx512(__m512i (&ks)[16], const uint32_t key[8], const uint32_t counter[4], uint32_t c) {
    __m512i x[16];
    Avx512::rounds(x, key, counter, c);
    transpose_words(x);
    // Block 4k + j is lane k of x[j], x[4 + j], x[8 + j], x[12 + j].
    for (int j = 0; j < 4; ++j) {
        const __m512i u0 = _mm512_shuffle_i32x4(x[j], x[4 + j], 0x44), u1 = _mm512_shuffle_i32x4(x[j], x[4 + j], 0xee);
        const __m512i u2 = _mm512_shuffle_i32x4(x[8 + j], x[12 + j], 0x44),
                      u3 = _mm512_shuffle_i32x4(x[8 + j], x[12 + j], 0xee);
        ks[j] = _mm512_shuffle_i32x4(u0, u2, 0x88);
        ks[4 + j] = _mm512_shuffle_i32x4(u0, u2, 0xdd);
        ks[8 + j] = _mm512_shuffle_i32x4(u1, u3, 0x88);
        ks[12 + j] = _mm512_shuffle_i32x4(u1, u3, 0xdd);
    }
}

// Short inputs: blocks side by side, one per 128-bit lane, a row of the
// state per register, the diagonal rounds reached by rotating rows b, c and
// d within each lane. G groups of two blocks run interleaved.
template <int G>
TAMZEL_AVX2 inline void rows_avx2(__m256i (&ks)[G][4], const uint32_t key[8], const uint32_t counter[4],
                                  uint32_t c) {
    const __m256i a0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSigma)));
    const __m256i b0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
    const __m256i c0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 4)));
    __m256i d0[G], a[G], b[G], cc[G], d[G];
    for (int g = 0; g < G; ++g) {
        // The counter wraps modulo 2^32, the nonce words stay.
        d0[g] = _mm256_setr_epi32(static_cast<int>(c + 2 * g), static_cast<int>(counter[1]),
                                  static_cast<int>(counter[2]), static_cast<int>(counter[3]),
                                  static_cast<int>(c + 2 * g + 1), static_cast<int>(counter[1]),
                                  static_cast<int>(counter[2]), static_cast<int>(counter[3]));
        a[g] = a0;
        b[g] = b0;
        cc[g] = c0;
        d[g] = d0[g];
    }
    for (int r = 0; r < 10; ++r) {
        for (int g = 0; g < G; ++g) Avx2::quarter(a[g], b[g], cc[g], d[g]);
        for (int g = 0; g < G; ++g) {
            b[g] = _mm256_shuffle_epi32(b[g], 0x39);
            cc[g] = _mm256_shuffle_epi32(cc[g], 0x4e);
            d[g] = _mm256_shuffle_epi32(d[g], 0x93);
        }
        for (int g = 0; g < G; ++g) Avx2::quarter(a[g], b[g], cc[g], d[g]);
        for (int g = 0; g < G; ++g) {
            b[g] = _mm256_shuffle_epi32(b[g], 0x93);
            cc[g] = _mm256_shuffle_epi32(cc[g], 0x4e);
            d[g] = _mm256_shuffle_epi32(d[g], 0x39);
        }
    }
    for (int g = 0; g < G; ++g) {
        a[g] = _mm256_add_epi32(a[g], a0);
        b[g] = _mm256_add_epi32(b[g], b0);
        cc[g] = _mm256_add_epi32(cc[g], c0);
        d[g] = _mm256_add_epi32(d[g], d0[g]);
        // Block 2g: the low lanes; block 2g + 1: the high ones.
        ks[g][0] = _mm256_permute2x128_si256(a[g], b[g], 0x20);
        ks[g][1] = _mm256_permute2x128_si256(cc[g], d[g], 0x20);
        ks[g][2] = _mm256_permute2x128_si256(a[g], b[g], 0x31);
        ks[g][3] = _mm256_permute2x128_si256(cc[g], d[g], 0x31);
    }
}

// Up to 64 * 2G bytes from one row pass: whole 32-byte pieces in
// registers, the rest through a wiped stack copy.
template <int G>
TAMZEL_AVX2 void rows_xor(unsigned char* out, const unsigned char* inp, size_t len, const uint32_t key[8],
                          const uint32_t counter[4], uint32_t c) {
    __m256i ks[G][4];
    rows_avx2<G>(ks, key, counter, c);
    const __m256i* k = &ks[0][0];
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {  // public: the length
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inp + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(v, k[i / 32]));
    }
    if (i < len) {
        alignas(32) unsigned char buf[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(buf), k[i / 32]);
        for (size_t j = 0; i + j < len; ++j) out[i + j] = static_cast<unsigned char>(inp[i + j] ^ buf[j]);
        tamzel::wipe_now(buf, sizeof buf);
    }
    tamzel::wipe_vectors(ks);
}

// XOR of n < pass bytes through a wiped stack copy of the key stream.
template <class V>
inline void xor_short(unsigned char* out, const unsigned char* inp, size_t n, const V (&ks)[16]) {
    alignas(64) unsigned char buf[sizeof ks];
    __builtin_memcpy(buf, ks, sizeof ks);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(inp[i] ^ buf[i]);
    VARNEL_wipe(buf, sizeof buf);
}

}  // namespace

extern "C" {

TAMZEL_AVX2 void chacha20_avx2_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                             const uint32_t key[8], const uint32_t counter[4]) {
    uint32_t c = counter[0];
    __m256i ks[16];
    for (; len; c += 8) {  // public: the length
        if (len <= kShort) {
            rows_xor<1>(out, inp, len, key, counter, c);
            break;
        }
        if (len <= kRows) {
            rows_xor<2>(out, inp, len, key, counter, c);
            break;
        }
        pass_avx2(ks, key, counter, c);
        if (len < 512) {
            xor_short(out, inp, len, ks);
            break;
        }
        for (int i = 0; i < 16; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inp + 32 * i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), _mm256_xor_si256(v, ks[i]));
        }
        len -= 512;
        inp += 512;
        out += 512;
    }
    tamzel::wipe_vectors(ks);
}

TAMZEL_AVX512 void chacha20_avx512_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                                 const uint32_t key[8], const uint32_t counter[4]) {
    uint32_t c = counter[0];
    __m512i ks[16];
    for (; len >= 1024; c += 16, len -= 1024, inp += 1024, out += 1024) {  // public: the length
        pass_avx512(ks, key, counter, c);
        for (int i = 0; i < 16; ++i)
            _mm512_storeu_si512(out + 64 * i, _mm512_xor_si512(_mm512_loadu_si512(inp + 64 * i), ks[i]));
    }
    if (len > kShort) {
        // The rest, below sixteen blocks, from one more pass.
        pass_avx512(ks, key, counter, c);
        xor_short(out, inp, len, ks);
    } else if (len) {
        const uint32_t rest[4] = {c, counter[1], counter[2], counter[3]};
        chacha20_integer_core(out, inp, len, key, rest);
    }
    tamzel::wipe_vectors(ks);
}

}  // extern "C"

#endif
