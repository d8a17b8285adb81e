// Poly1305 on 64-bit limbs: h = h0 + h1 2^64 + h2 2^128 with 64x64->128
// products (MULX), r in two limbs, and r1 2^128 = r1 5/4 mod p since
// clamping clears r1's low two bits. The AVX2 form keeps that state between
// calls and runs four blocks at a time in base 2^26 (one accumulator a
// lane, each multiplied by r^4 per step), finishing the tail on 64 bits.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include "crypto/poly1305/poly1305_local.h"
#include "internal/mem.h"
#include "internal/poly1305_x86.h"
#include "internal/word_io.h"

#include <immintrin.h>

#define TAMZEL_MULX __attribute__((target("bmi2,adx")))
#define TAMZEL_AVX2 __attribute__((target("avx2,bmi2,adx")))

namespace tamzel::poly1305 {

struct Limb64Area {
    uint64_t h[3];
    uint64_t r[2];
    uint32_t pow[4][5];  // r^1..r^4 in five 26-bit limbs, for the AVX2 form
    uint32_t pow_ready;  // pow holds the powers of this r
};
static_assert(sizeof(Limb64Area) <= POLY1305_OPAQUE_SIZE);

}  // namespace tamzel::poly1305

using namespace tamzel::poly1305;
using u128 = unsigned __int128;

namespace {

inline uint64_t load_le64(const unsigned char* p) {
    return uint64_t{tamzel::word::load_le32(p)} | (uint64_t{tamzel::word::load_le32(p + 4)} << 32);
}

}  // namespace

extern "C" {

int poly1305_limb64_init(void* opaque, const unsigned char* key) {
    Limb64Area& a = area<Limb64Area>(opaque);
    a.h[0] = a.h[1] = a.h[2] = 0;
    a.pow_ready = 0;
    if (key) {
        a.r[0] = load_le64(key) & 0x0ffffffc0fffffffull;
        a.r[1] = load_le64(key + 8) & 0x0ffffffc0ffffffcull;
    }
    return 0;
}

TAMZEL_MULX void poly1305_limb64_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    Limb64Area& a = area<Limb64Area>(opaque);
    const uint64_t r0 = a.r[0], r1 = a.r[1], s1 = r1 + (r1 >> 2);
    uint64_t h0 = a.h[0], h1 = a.h[1], h2 = a.h[2];
    for (; len >= 16; len -= 16, inp += 16) {
        u128 t = u128{h0} + load_le64(inp);
        h0 = static_cast<uint64_t>(t);
        t = u128{h1} + load_le64(inp + 8) + static_cast<uint64_t>(t >> 64);
        h1 = static_cast<uint64_t>(t);
        h2 += static_cast<uint64_t>(t >> 64) + padbit;
        // h < 2^131 and r < 2^124, so h2 stays below 8 and d2 is small.
        const u128 d0 = u128{h0} * r0 + u128{h1} * s1;
        u128 d1 = u128{h0} * r1 + u128{h1} * r0 + u128{h2} * s1;
        uint64_t d2 = h2 * r0;
        h0 = static_cast<uint64_t>(d0);
        d1 += static_cast<uint64_t>(d0 >> 64);
        h1 = static_cast<uint64_t>(d1);
        d2 += static_cast<uint64_t>(d1 >> 64);
        // Fold the bits from 2^130 up back in as times 5.
        h2 = d2 & 3;
        t = u128{h0} + ((d2 >> 2) + (d2 & ~uint64_t{3}));
        h0 = static_cast<uint64_t>(t);
        t = u128{h1} + static_cast<uint64_t>(t >> 64);
        h1 = static_cast<uint64_t>(t);
        h2 += static_cast<uint64_t>(t >> 64);
    }
    a.h[0] = h0;
    a.h[1] = h1;
    a.h[2] = h2;
}

namespace {

constexpr uint64_t kMask26 = 0x3ffffff;

// out = a b mod 2^130 - 5 in base 2^26 (limbs of a and b up to 2^28; out's
// limbs below 2^26, limb 1 a little above).
void mul26(uint64_t out[5], const uint64_t a[5], const uint64_t b[5]) {
    const uint64_t s1 = 5 * b[1], s2 = 5 * b[2], s3 = 5 * b[3], s4 = 5 * b[4];
    uint64_t d0 = a[0] * b[0] + a[1] * s4 + a[2] * s3 + a[3] * s2 + a[4] * s1;
    uint64_t d1 = a[0] * b[1] + a[1] * b[0] + a[2] * s4 + a[3] * s3 + a[4] * s2;
    uint64_t d2 = a[0] * b[2] + a[1] * b[1] + a[2] * b[0] + a[3] * s4 + a[4] * s3;
    uint64_t d3 = a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0] + a[4] * s4;
    uint64_t d4 = a[0] * b[4] + a[1] * b[3] + a[2] * b[2] + a[3] * b[1] + a[4] * b[0];
    d1 += d0 >> 26;
    d2 += d1 >> 26;
    d3 += d2 >> 26;
    d4 += d3 >> 26;
    d0 = (d0 & kMask26) + 5 * (d4 >> 26);
    out[0] = d0 & kMask26;
    out[1] = (d1 & kMask26) + (d0 >> 26);
    out[2] = d2 & kMask26;
    out[3] = d3 & kMask26;
    out[4] = d4 & kMask26;
}

// h (three 64-bit limbs, h2 small) in base 2^26.
void split26(uint64_t out[5], uint64_t h0, uint64_t h1, uint64_t h2) {
    out[0] = h0 & kMask26;
    out[1] = (h0 >> 26) & kMask26;
    out[2] = ((h0 >> 52) | (h1 << 12)) & kMask26;
    out[3] = (h1 >> 14) & kMask26;
    out[4] = (h1 >> 40) | (h2 << 24);
}

// t (five 64-bit lanes of limbs) times r (limbs r, 5 r in s), partly carried:
// limbs come out at most a little above 2^26.
struct Vec5 {
    __m256i v[5];
};

TAMZEL_AVX2 inline __m256i mul(__m256i x, __m256i y) { return _mm256_mul_epu32(x, y); }
TAMZEL_AVX2 inline __m256i add(__m256i x, __m256i y) { return _mm256_add_epi64(x, y); }

TAMZEL_AVX2 inline __m256i mask26() { return _mm256_set1_epi64x(static_cast<long long>(kMask26)); }

// Moves the bits of from above 26 into to.
TAMZEL_AVX2 inline void carry(__m256i& from, __m256i& to) {
    to = add(to, _mm256_srli_epi64(from, 26));
    from = _mm256_and_si256(from, mask26());
}

TAMZEL_AVX2 inline Vec5 mul_vec(const Vec5& h, const __m256i r[5], const __m256i s[5]) {
    __m256i d0 = add(add(add(add(mul(h.v[0], r[0]), mul(h.v[1], s[4])), mul(h.v[2], s[3])), mul(h.v[3], s[2])),
                     mul(h.v[4], s[1]));
    __m256i d1 = add(add(add(add(mul(h.v[0], r[1]), mul(h.v[1], r[0])), mul(h.v[2], s[4])), mul(h.v[3], s[3])),
                     mul(h.v[4], s[2]));
    __m256i d2 = add(add(add(add(mul(h.v[0], r[2]), mul(h.v[1], r[1])), mul(h.v[2], r[0])), mul(h.v[3], s[4])),
                     mul(h.v[4], s[3]));
    __m256i d3 = add(add(add(add(mul(h.v[0], r[3]), mul(h.v[1], r[2])), mul(h.v[2], r[1])), mul(h.v[3], r[0])),
                     mul(h.v[4], s[4]));
    __m256i d4 = add(add(add(add(mul(h.v[0], r[4]), mul(h.v[1], r[3])), mul(h.v[2], r[2])), mul(h.v[3], r[1])),
                     mul(h.v[4], r[0]));
    // Carries 0->1, 3->4, 1->2, 4->0 (times 5), 2->3, 0->1, 3->4.
    carry(d0, d1);
    carry(d3, d4);
    carry(d1, d2);
    __m256i c = _mm256_srli_epi64(d4, 26);
    d4 = _mm256_and_si256(d4, mask26());
    d0 = add(d0, add(c, _mm256_slli_epi64(c, 2)));
    carry(d2, d3);
    carry(d0, d1);
    carry(d3, d4);
    return Vec5{{d0, d1, d2, d3, d4}};
}

// Four blocks at p in base 2^26, a block a lane in the order 0, 2, 1, 3.
TAMZEL_AVX2 inline Vec5 load_blocks(const unsigned char* p, __m256i pad) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i t0 = _mm256_unpacklo_epi64(v0, v1), t1 = _mm256_unpackhi_epi64(v0, v1);
    const __m256i m = _mm256_set1_epi64x(static_cast<long long>(kMask26));
    Vec5 out;
    out.v[0] = _mm256_and_si256(t0, m);
    out.v[1] = _mm256_and_si256(_mm256_srli_epi64(t0, 26), m);
    out.v[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(t0, 52), _mm256_slli_epi64(t1, 12)), m);
    out.v[3] = _mm256_and_si256(_mm256_srli_epi64(t1, 14), m);
    out.v[4] = _mm256_or_si256(_mm256_srli_epi64(t1, 40), pad);
    return out;
}

TAMZEL_AVX2 inline uint64_t lane_sum(__m256i x) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
}

}  // namespace

// Whole groups of four blocks while at least eight remain go through the
// lanes; the rest through the 64-bit form.
TAMZEL_AVX2 void poly1305_avx2_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    Limb64Area& a = area<Limb64Area>(opaque);
    if (len >= 128) {  // public: the length
        if (!a.pow_ready) {
            uint64_t r[5], p[5];
            split26(r, a.r[0], a.r[1], 0);
            for (int j = 0; j < 5; ++j) p[j] = r[j];
            for (int k = 0; k < 4; ++k) {
                if (k > 0) mul26(p, p, r);
                for (int j = 0; j < 5; ++j) a.pow[k][j] = static_cast<uint32_t>(p[j]);
            }
            a.pow_ready = 1;
            VARNEL_wipe(r, sizeof r);
            VARNEL_wipe(p, sizeof p);
        }
        __m256i r4[5], s4[5], rl[5], sl[5];
        for (int j = 0; j < 5; ++j) {
            r4[j] = _mm256_set1_epi64x(a.pow[3][j]);
            s4[j] = _mm256_set1_epi64x(5ll * a.pow[3][j]);
            // Lanes hold blocks 0, 2, 1, 3 of each group: r^4, r^2, r^3, r.
            rl[j] = _mm256_setr_epi64x(a.pow[3][j], a.pow[1][j], a.pow[2][j], a.pow[0][j]);
            sl[j] = _mm256_mul_epu32(rl[j], _mm256_set1_epi64x(5));
        }
        const __m256i pad = _mm256_set1_epi64x(static_cast<long long>(padbit) << 24);
        uint64_t h[5];
        split26(h, a.h[0], a.h[1], a.h[2]);
        Vec5 acc = load_blocks(inp, pad);
        for (int j = 0; j < 5; ++j) acc.v[j] = _mm256_add_epi64(acc.v[j], _mm256_setr_epi64x(static_cast<long long>(h[j]), 0, 0, 0));
        inp += 64;
        len -= 64;
        while (len >= 64) {
            acc = mul_vec(acc, r4, s4);
            const Vec5 m = load_blocks(inp, pad);
            for (int j = 0; j < 5; ++j) acc.v[j] = _mm256_add_epi64(acc.v[j], m.v[j]);
            inp += 64;
            len -= 64;
        }
        acc = mul_vec(acc, rl, sl);
        for (int j = 0; j < 5; ++j) h[j] = lane_sum(acc.v[j]);
        // Back to three 64-bit limbs (the lane sums are below 2^29).
        u128 t = u128{h[0]} + (u128{h[1]} << 26) + (u128{h[2]} << 52);
        a.h[0] = static_cast<uint64_t>(t);
        t = (t >> 64) + (u128{h[3]} << 14) + (u128{h[4]} << 40);
        const uint64_t h1 = static_cast<uint64_t>(t);
        const uint64_t top = static_cast<uint64_t>(t >> 64);
        // Fold the bits from 2^130 up as times 5.
        a.h[2] = top & 3;
        t = u128{a.h[0]} + 5 * (top >> 2);
        a.h[0] = static_cast<uint64_t>(t);
        t = (t >> 64) + h1;
        a.h[1] = static_cast<uint64_t>(t);
        a.h[2] += static_cast<uint64_t>(t >> 64);
        VARNEL_wipe(h, sizeof h);
    }
    poly1305_limb64_blocks(opaque, inp, len, padbit);
}

void poly1305_limb64_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]) {
    const Limb64Area& a = area<Limb64Area>(opaque);
    uint32_t h[5] = {static_cast<uint32_t>(a.h[0]), static_cast<uint32_t>(a.h[0] >> 32), static_cast<uint32_t>(a.h[1]),
                     static_cast<uint32_t>(a.h[1] >> 32), static_cast<uint32_t>(a.h[2])};
    finish(h, nonce, tag);
    VARNEL_wipe(h, sizeof h);
}

}  // extern "C"

#endif
