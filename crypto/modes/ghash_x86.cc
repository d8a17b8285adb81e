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
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "crypto/modes/ghash_x86_local.h"
#include "internal/ghash_x86.h"
#include "internal/lane_masks_x86.h"

namespace {

using namespace tamzel::modes::x86;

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
    // Entry i is H^i x^-1, and gfmul of two entries is the entry of the
    // sum of their powers, so the powers come from a tree five products
    // deep instead of a chain of sixteen.
    static_assert(kPowers == 16);
    __m128i e[kPowers + 1];
    e[1] = gfmul_plain(h1, x_inv);
    e[2] = gfmul(e[1], e[1]);
    for (int i = 3; i <= 4; ++i) e[i] = gfmul(e[i - 2], e[2]);
    for (int i = 5; i <= 8; ++i) e[i] = gfmul(e[i - 4], e[4]);
    for (int i = 9; i <= 16; ++i) e[i] = gfmul(e[i - 8], e[8]);
    for (int i = 1; i <= kPowers; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(&table[kPowers - i]), e[i]);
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

TAMZEL_VPCLMUL void gcm128_vpclmul_hash2(unsigned char accumulator[16], const GCM128_U128 table[16],
                                        const unsigned char* a, size_t alen, const unsigned char* b,
                                        size_t blen) {  // CT: nothing leaks
    const unsigned na = static_cast<unsigned>(alen / 16), nb = static_cast<unsigned>(blen / 16), n = na + nb;
    if (n > 8 || na > 4 || n == 0) {  // public: the lengths
        gcm128_pclmul_hash2(accumulator, table, a, alen, b, blen);
        return;
    }
    // a's blocks in one register, b's in two, each block times its power
    // of H (block j of n times H^(n-j)); data and powers are read under
    // masks made from the block counts, so nothing past a run or the
    // table is read. The accumulator joins the first block.
    const __m512i rev = reverse4();
    auto bytes = [](unsigned blocks) { return blocks >= 4 ? ~__mmask64{0} : (__mmask64{1} << (16 * blocks)) - 1; };
    auto lanes = [](unsigned blocks) { return static_cast<__mmask8>(blocks >= 4 ? 0xFF : (1u << (2 * blocks)) - 1); };
    const unsigned nb0 = nb < 4 ? nb : 4, nb1 = nb - nb0;
    __m512i da = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(bytes(na), a), rev);
    __m512i db0 = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(bytes(nb0), b), rev);
    const __m512i db1 = nb1 ? _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(bytes(nb1), b + 64), rev)
                            : _mm512_setzero_si512();  // public: the length
    const __m512i x = _mm512_zextsi128_si512(load_rev(accumulator));
    if (na)  // public: the length
        da = _mm512_xor_si512(da, x);
    else
        db0 = _mm512_xor_si512(db0, x);
    const __m512i pa = na ? _mm512_maskz_loadu_epi64(lanes(na), &table[kPowers - n]) : _mm512_setzero_si512();
    const __m512i pb0 = nb0 ? _mm512_maskz_loadu_epi64(lanes(nb0), &table[kPowers - nb]) : _mm512_setzero_si512();
    const __m512i pb1 = nb1 ? _mm512_maskz_loadu_epi64(lanes(nb1), &table[kPowers - nb1]) : _mm512_setzero_si512();
    __m512i lo = _mm512_setzero_si512(), hi = lo, mid = lo;
    auto mul_add4 = [&](__m512i d, __m512i p) TAMZEL_VPCLMUL {
        lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(d, p, 0x00));
        hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(d, p, 0x11));
        mid = _mm512_xor_si512(mid, _mm512_xor_si512(_mm512_clmulepi64_epi128(d, p, 0x10),
                                                     _mm512_clmulepi64_epi128(d, p, 0x01)));
    };
    mul_add4(da, pa);
    mul_add4(db0, pb0);
    mul_add4(db1, pb1);
    store_rev(accumulator, reduce(Wide{fold4(lo), fold4(hi), fold4(mid)}));
}

TAMZEL_VPCLMUL void gcm128_vpclmul_finish(unsigned char accumulator[16], const GCM128_U128 table[16],
                                          const unsigned char* pending, unsigned n, uint64_t aad_bits,
                                          uint64_t message_bits, const unsigned char mask[16]) {  // CT: only n leaks
    // The pending blocks in lanes 0 .. blocks - 1 (a masked load: zeros
    // after the n bytes), the length block in lane blocks, the accumulator
    // joining lane 0; lane j times H^(blocks + 1 - j), read from the table
    // in one masked load that stops at the table's last entry. The lanes
    // after the length block are zero on both sides.
    const unsigned blocks = (n + 15) / 16;
    __m512i v = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8((__mmask64{1} << n) - 1, pending), reverse4());
    const __m128i len = _mm_set_epi64x(static_cast<long long>(aad_bits), static_cast<long long>(message_bits));
    v = _mm512_mask_broadcast_i32x4(v, static_cast<__mmask16>(0xFu << (4 * blocks)), len);
    v = _mm512_xor_si512(v, _mm512_zextsi128_si512(load_rev(accumulator)));
    const __m512i p = _mm512_maskz_loadu_epi64(static_cast<__mmask8>((1u << (2 * (blocks + 1))) - 1),
                                               &table[kPowers - 1 - blocks]);
    const Wide w{fold4(_mm512_clmulepi64_epi128(v, p, 0x00)), fold4(_mm512_clmulepi64_epi128(v, p, 0x11)),
                 fold4(_mm512_xor_si512(_mm512_clmulepi64_epi128(v, p, 0x10), _mm512_clmulepi64_epi128(v, p, 0x01)))};
    const __m128i tag = _mm_xor_si128(_mm_shuffle_epi8(reduce(w), reverse()),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(accumulator), tag);
}

TAMZEL_VPCLMUL void gcm128_vpclmul_hash(unsigned char accumulator[16], const GCM128_U128 table[16],
                                        const unsigned char* in, size_t len) {
    __m128i x = load_rev(accumulator);
    if (len >= 256) {
        const __m512i rev = reverse4();
        const WidePowers wp(table);
        const __m128i h16 = power(table, 16);
        // The 256-byte chunk's products with H^16 .. H^1, folded to 128 bits.
        auto chunk = [&](const unsigned char* at) TAMZEL_VPCLMUL {
            __m512i b[4];
            for (int i = 0; i < 4; ++i) b[i] = _mm512_shuffle_epi8(_mm512_loadu_si512(at + 64 * i), rev);
            return products16(b, wp);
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
