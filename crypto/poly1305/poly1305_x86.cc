// Poly1305 on 64-bit limbs: h = h0 + h1 2^64 + h2 2^128 with 64x64->128
// products (MULX), r in two limbs, and r1 2^128 = r1 5/4 mod p since
// clamping clears r1's low two bits. The AVX2 form keeps that state between
// calls and runs four blocks at a time in base 2^26 (one accumulator a
// lane, each multiplied by r^4 per step), finishing the tail on 64 bits.
// The IFMA form does the same eight blocks at a time in base 2^44 with
// 52-bit multiply-adds, r^1..r^8 kept in its own layout of the area.
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit shifts start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "crypto/poly1305/poly1305_local.h"
#include "internal/mem.h"
#include "internal/poly1305_x86.h"
#include "internal/word_io.h"

#include <immintrin.h>

#include <cstddef>

#define TAMZEL_MULX __attribute__((target("bmi2,adx")))
#define TAMZEL_AVX2 __attribute__((target("avx2,bmi2,adx")))
#define TAMZEL_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl,avx512dq,avx2,bmi2,adx")))

namespace tamzel::poly1305 {

struct Limb64Area {
    uint64_t h[3];
    uint64_t r[2];
    uint32_t pow[4][5];  // r^1..r^4 in five 26-bit limbs, for the AVX2 form
    uint32_t pow_ready;  // pow holds the powers of this r
};
static_assert(sizeof(Limb64Area) <= POLY1305_OPAQUE_SIZE);

// The IFMA form's layout: h and r where the 64-bit form has them (it does
// the tails), then r^1..r^8 as 64-bit limbs.
struct IfmaArea {
    uint64_t h[3];
    uint64_t r[2];
    uint64_t pow_lo[8], pow_hi[8];
    uint8_t pow_top[8];
    uint32_t pow_ready;
};
static_assert(sizeof(IfmaArea) <= POLY1305_OPAQUE_SIZE);
static_assert(offsetof(IfmaArea, h) == offsetof(Limb64Area, h) && offsetof(IfmaArea, r) == offsetof(Limb64Area, r));

}  // namespace tamzel::poly1305

using namespace tamzel::poly1305;
using u128 = unsigned __int128;

namespace {

inline uint64_t load_le64(const unsigned char* p) {
    return uint64_t{tamzel::word::load_le32(p)} | (uint64_t{tamzel::word::load_le32(p + 4)} << 32);
}

// h = h0 + h1 2^64 + top 2^128 into three limbs, the bits from 2^130 up
// folded back in as times 5.
inline void store_h(uint64_t out[3], uint64_t h0, uint64_t h1, uint64_t top) {  // CT: nothing leaks
    out[2] = top & 3;
    u128 t = u128{h0} + 5 * (top >> 2);
    out[0] = static_cast<uint64_t>(t);
    t = (t >> 64) + h1;
    out[1] = static_cast<uint64_t>(t);
    out[2] += static_cast<uint64_t>(t >> 64);
}

// h = h r mod 2^130 - 5, partly reduced (h2 stays small); s1 = r1 + r1 / 4.
// h < 2^131 and r < 2^124, so h2 stays below 8 and d2 is small.
TAMZEL_MULX inline void mul_r(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t r0, uint64_t r1,
                              uint64_t s1) {  // CT: nothing leaks
    const u128 d0 = u128{h0} * r0 + u128{h1} * s1;
    u128 d1 = u128{h0} * r1 + u128{h1} * r0 + u128{h2} * s1;
    uint64_t d2 = h2 * r0;
    h0 = static_cast<uint64_t>(d0);
    d1 += static_cast<uint64_t>(d0 >> 64);
    h1 = static_cast<uint64_t>(d1);
    d2 += static_cast<uint64_t>(d1 >> 64);
    // Fold the bits from 2^130 up back in as times 5.
    h2 = d2 & 3;
    u128 t = u128{h0} + ((d2 >> 2) + (d2 & ~uint64_t{3}));
    h0 = static_cast<uint64_t>(t);
    t = u128{h1} + static_cast<uint64_t>(t >> 64);
    h1 = static_cast<uint64_t>(t);
    h2 += static_cast<uint64_t>(t >> 64);
}

// The low word of a b; the high one in hi.
TAMZEL_MULX inline uint64_t mul_wide(uint64_t a, uint64_t b, uint64_t& hi) {
    const u128 p = u128{a} * b;
    hi = static_cast<uint64_t>(p >> 64);
    return static_cast<uint64_t>(p);
}

// h = (h + m) r mod 2^130 - 5 for one block m (pad the bit above it),
// partly reduced (h2 stays small); s1 = r1 + r1 / 4. h < 2^131 and
// r < 2^124, so h2 stays below 8, h2 s1 fits a word and d2 is small.
// The sums go through the carry intrinsics: GCC spills 128-bit ones.
TAMZEL_MULX inline void absorb_block(uint64_t& h0, uint64_t& h1, uint64_t& h2, const unsigned char* in,
                                     uint64_t pad, uint64_t r0, uint64_t r1, uint64_t s1) {  // CT: nothing leaks
    // Each intermediate is written once, so that none lives in memory.
    unsigned long long a0, a1, d0_lo, d0_hi, e0, e1, f0, f1, g0, g1, o0, o1;
    unsigned char c = _addcarry_u64(0, h0, load_le64(in), &a0);
    c = _addcarry_u64(c, h1, load_le64(in + 8), &a1);
    const uint64_t b2 = h2 + c + pad;
    uint64_t p_hi, q_hi, u_hi, v_hi;
    // d0 = a0 r0 + a1 s1
    const uint64_t p0 = mul_wide(a0, r0, p_hi), q0 = mul_wide(a1, s1, q_hi);
    c = _addcarry_u64(0, p0, q0, &d0_lo);
    _addcarry_u64(c, p_hi, q_hi, &d0_hi);
    // d1 = a0 r1 + a1 r0 + b2 s1 + (d0 >> 64)
    const uint64_t p1 = mul_wide(a0, r1, u_hi), q1 = mul_wide(a1, r0, v_hi);
    c = _addcarry_u64(0, p1, q1, &e0);
    _addcarry_u64(c, u_hi, v_hi, &e1);
    c = _addcarry_u64(0, e0, b2 * s1, &f0);
    _addcarry_u64(c, e1, 0, &f1);
    c = _addcarry_u64(0, f0, d0_hi, &g0);
    _addcarry_u64(c, f1, 0, &g1);
    const uint64_t d2 = b2 * r0 + g1;
    // Fold the bits from 2^130 up back in as times 5.
    c = _addcarry_u64(0, d0_lo, (d2 >> 2) + (d2 & ~uint64_t{3}), &o0);
    c = _addcarry_u64(c, g0, 0, &o1);
    h0 = o0;
    h1 = o1;
    h2 = (d2 & 3) + c;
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
    for (; len >= 16; len -= 16, inp += 16) absorb_block(h0, h1, h2, inp, padbit, r0, r1, s1);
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
        store_h(a.h, a.h[0], static_cast<uint64_t>(t), static_cast<uint64_t>(t >> 64));
        VARNEL_wipe(h, sizeof h);
    }
    poly1305_limb64_blocks(opaque, inp, len, padbit);
}

namespace {

constexpr uint64_t kMask44 = (uint64_t{1} << 44) - 1, kMask42 = (uint64_t{1} << 42) - 1;

// Eight lanes of a number in base 2^44: limbs below 2^44 (2^42 at the top)
// plus a little, so every limb is a valid 52-bit operand.
struct Vec3 {
    __m512i v[3];
};

TAMZEL_IFMA inline __m512i lo52(__m512i acc, __m512i x, __m512i y) { return _mm512_madd52lo_epu64(acc, x, y); }
TAMZEL_IFMA inline __m512i hi52(__m512i acc, __m512i x, __m512i y) { return _mm512_madd52hi_epu64(acc, x, y); }
TAMZEL_IFMA inline __m512i times5(__m512i x) { return _mm512_add_epi64(x, _mm512_slli_epi64(x, 2)); }

// h r mod 2^130 - 5 per lane; s = 20 r (2^132 = 20 mod p) for the limbs
// that wrap. A product splits at bit 52, 8 bits above the next limb.
TAMZEL_IFMA inline Vec3 mul44(const Vec3& h, const __m512i r[3], const __m512i s[3]) {  // CT: nothing leaks
    const __m512i z = _mm512_setzero_si512();
    const __m512i d0l = _mm512_add_epi64(lo52(lo52(z, h.v[0], r[0]), h.v[1], s[2]), lo52(z, h.v[2], s[1]));
    const __m512i d0h = _mm512_add_epi64(hi52(hi52(z, h.v[0], r[0]), h.v[1], s[2]), hi52(z, h.v[2], s[1]));
    const __m512i d1l = _mm512_add_epi64(lo52(lo52(z, h.v[0], r[1]), h.v[1], r[0]), lo52(z, h.v[2], s[2]));
    const __m512i d1h = _mm512_add_epi64(hi52(hi52(z, h.v[0], r[1]), h.v[1], r[0]), hi52(z, h.v[2], s[2]));
    const __m512i d2l = _mm512_add_epi64(lo52(lo52(z, h.v[0], r[2]), h.v[1], r[1]), lo52(z, h.v[2], r[0]));
    const __m512i d2h = _mm512_add_epi64(hi52(hi52(z, h.v[0], r[2]), h.v[1], r[1]), hi52(z, h.v[2], r[0]));
    // The high halves move up a limb, shifted by 8; d2's wrap to 2^140 = 5 2^10 mod p.
    const __m512i w = _mm512_slli_epi64(d2h, 10);
    __m512i t0 = _mm512_add_epi64(d0l, times5(w));
    __m512i t1 = _mm512_add_epi64(d1l, _mm512_slli_epi64(d0h, 8));
    __m512i t2 = _mm512_add_epi64(d2l, _mm512_slli_epi64(d1h, 8));
    const __m512i m44 = _mm512_set1_epi64(static_cast<long long>(kMask44));
    const __m512i m42 = _mm512_set1_epi64(static_cast<long long>(kMask42));
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, m44);
    t2 = _mm512_add_epi64(t2, _mm512_srli_epi64(t1, 44));
    t1 = _mm512_and_si512(t1, m44);
    t0 = _mm512_add_epi64(t0, times5(_mm512_srli_epi64(t2, 42)));
    t2 = _mm512_and_si512(t2, m42);
    t1 = _mm512_add_epi64(t1, _mm512_srli_epi64(t0, 44));
    t0 = _mm512_and_si512(t0, m44);
    return Vec3{{t0, t1, t2}};
}

// Blocks p .. p + 127 in base 2^44, block j in lane j.
TAMZEL_IFMA inline Vec3 load8(const unsigned char* p, __m512i pad) {
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i lo = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
    const __m512i hi = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
    const __m512i m44 = _mm512_set1_epi64(static_cast<long long>(kMask44));
    Vec3 out;
    out.v[0] = _mm512_and_si512(lo, m44);
    out.v[1] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), m44);
    out.v[2] = _mm512_or_si512(_mm512_srli_epi64(hi, 24), pad);
    return out;
}

// Three 64-bit limbs (h2 small) in base 2^44.
inline void split44(uint64_t out[3], uint64_t h0, uint64_t h1, uint64_t h2) {
    out[0] = h0 & kMask44;
    out[1] = ((h0 >> 44) | (h1 << 20)) & kMask44;
    out[2] = (h1 >> 24) | (h2 << 40);
}

}  // namespace

int poly1305_ifma_init(void* opaque, const unsigned char* key) {
    poly1305_limb64_init(opaque, key);
    area<IfmaArea>(opaque).pow_ready = 0;
    return 0;
}

// Whole groups of eight blocks go through the lanes; the rest through the
// 64-bit form. Lane j ends on r^(8 - j), or r^(16 - j) in the first set.
TAMZEL_IFMA void poly1305_ifma_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    IfmaArea& a = area<IfmaArea>(opaque);
    if (len >= 128) {  // public: the length
        if (!a.pow_ready) {
            const uint64_t r0 = a.r[0], r1 = a.r[1], s1 = r1 + (r1 >> 2);
            uint64_t p0 = r0, p1 = r1, p2 = 0;
            for (int k = 0; k < 8; ++k) {
                if (k > 0) mul_r(p0, p1, p2, r0, r1, s1);
                a.pow_lo[k] = p0;
                a.pow_hi[k] = p1;
                a.pow_top[k] = static_cast<uint8_t>(p2);
            }
            a.pow_ready = 1;
        }
        __m512i r8[3], s8[3], rl[3], sl[3];
        {
            alignas(64) uint64_t lanes[3][8];
            for (int k = 0; k < 8; ++k) {
                uint64_t limbs[3];
                split44(limbs, a.pow_lo[k], a.pow_hi[k], a.pow_top[k]);
                for (int j = 0; j < 3; ++j) lanes[j][7 - k] = limbs[j];  // lane 7 - k holds r^(k + 1)
                VARNEL_wipe(limbs, sizeof limbs);
            }
            for (int j = 0; j < 3; ++j) {
                rl[j] = _mm512_load_si512(lanes[j]);
                r8[j] = _mm512_set1_epi64(static_cast<long long>(lanes[j][0]));
                sl[j] = _mm512_add_epi64(_mm512_slli_epi64(rl[j], 4), _mm512_slli_epi64(rl[j], 2));
                s8[j] = _mm512_add_epi64(_mm512_slli_epi64(r8[j], 4), _mm512_slli_epi64(r8[j], 2));
            }
            VARNEL_wipe(lanes, sizeof lanes);
        }
        // r^16 .. r^9 by lane, and r^16, for a second set of lanes.
        const Vec3 rh = mul44(Vec3{{rl[0], rl[1], rl[2]}}, r8, s8);
        __m512i r16[3], s16[3], sh[3];
        for (int j = 0; j < 3; ++j) {
            r16[j] = _mm512_broadcastq_epi64(_mm512_castsi512_si128(rh.v[j]));
            s16[j] = _mm512_add_epi64(_mm512_slli_epi64(r16[j], 4), _mm512_slli_epi64(r16[j], 2));
            sh[j] = _mm512_add_epi64(_mm512_slli_epi64(rh.v[j], 4), _mm512_slli_epi64(rh.v[j], 2));
        }
        const __m512i pad = _mm512_set1_epi64(static_cast<long long>(padbit) << 40);
        uint64_t h[3];
        split44(h, a.h[0], a.h[1], a.h[2]);
        auto add3 = [](Vec3 x, const Vec3& y) TAMZEL_IFMA {
            for (int j = 0; j < 3; ++j) x.v[j] = _mm512_add_epi64(x.v[j], y.v[j]);
            return x;
        };
        // Each pass starts from h in lane 0; two sets of lanes (two chains
        // of r^16 steps) while two groups remain, and the lane sums are h.
        while (len >= 128) {
            Vec3 acc = load8(inp, pad);
            for (int j = 0; j < 3; ++j)
                acc.v[j] = _mm512_mask_add_epi64(acc.v[j], 1, acc.v[j], _mm512_set1_epi64(static_cast<long long>(h[j])));
            inp += 128;
            len -= 128;
            if (len >= 128) {
                Vec3 accb = load8(inp, pad);
                inp += 128;
                len -= 128;
                for (; len >= 256; inp += 256, len -= 256) {
                    acc = add3(mul44(acc, r16, s16), load8(inp, pad));
                    accb = add3(mul44(accb, r16, s16), load8(inp + 128, pad));
                }
                acc = add3(mul44(acc, rh.v, sh), mul44(accb, rl, sl));
            } else {
                acc = mul44(acc, rl, sl);
            }
            for (int j = 0; j < 3; ++j) h[j] = static_cast<uint64_t>(_mm512_reduce_add_epi64(acc.v[j]));
        }
        // Back to three 64-bit limbs (the lane sums are below 2^49).
        u128 t = u128{h[0]} + (u128{h[1]} << 44);
        a.h[0] = static_cast<uint64_t>(t);
        t = (t >> 64) + (u128{h[2]} << 24);
        store_h(a.h, a.h[0], static_cast<uint64_t>(t), static_cast<uint64_t>(t >> 64));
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
