// Counter mode and GHASH in one pass for long messages, with VAES and
// VPCLMULQDQ on 512-bit registers: sixteen counter blocks are encrypted
// while the sixteen ciphertext blocks before them are multiplied, so each
// 256-byte chunk is read and written once and the two units work side by
// side. Chunks alternate between two running sums stepping by H^32 (as in
// gcm128_vpclmul_hash), so two reductions are in flight at once.
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit broadcasts and extracts start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "crypto/modes/ghash_x86_local.h"
#include "internal/ghash_x86.h"
#include "internal/wiped.h"

#define TAMZEL_VAES_GCM \
    __attribute__((target("vaes,vpclmulqdq,avx512f,avx512bw,avx512vl,avx512dq,avx2,aes,pclmul,sse4.1,ssse3")))

namespace {

using namespace tamzel::modes::x86;

// The round keys, each in all four lanes; wiped when the pass ends.
struct LaneKeys {
    __m512i k[15];
    int rounds;
    TAMZEL_VAES_GCM explicit LaneKeys(const AES_SCHED* s) : rounds(s->rounds) {  // CT: nothing leaks
        const auto* rk = reinterpret_cast<const __m128i_u*>(s->round_keys);
        for (int r = 0; r <= rounds; ++r) k[r] = _mm512_broadcast_i32x4(_mm_loadu_si128(rk + r));
    }
    TAMZEL_VAES_GCM ~LaneKeys() { tamzel::wipe_vectors(k); }
    LaneKeys(const LaneKeys&) = delete;
    LaneKeys& operator=(const LaneKeys&) = delete;
};

// The two running sums and their step; see absorb.
struct Sums {
    __m128i a, b, step, h16, h32;
    bool odd = false;  // the next chunk goes to b
};

// Adds a chunk's products: even chunks to a (x joining the first as
// x H^16), odd ones to b, each sum stepping by H^32.
TAMZEL_VAES_GCM inline void absorb(Sums& s, Wide w) {  // CT: nothing leaks
    if (s.odd) {  // public: the chunk's place
        mul_add(w, s.b, s.h32);
        s.b = reduce(w);
    } else {
        mul_add(w, s.a, s.step);
        s.a = reduce(w);
        s.step = s.h32;
    }
    s.odd = !s.odd;
}

// The accumulator after all chunks: over chunks S_0 .. S_m-1 it is
// x H^16m + sum of S_k H^16(m-1-k); a holds the chunks with m-1-k even
// when m is odd, b the others.
TAMZEL_VAES_GCM inline __m128i combine(const Sums& s) {  // CT: nothing leaks
    return s.odd ? _mm_xor_si128(s.a, gfmul(s.b, s.h16)) : _mm_xor_si128(gfmul(s.a, s.h16), s.b);
}

// Sixteen counter blocks from the lanes' counters c; c steps by 16.
TAMZEL_VAES_GCM inline void next_counters(__m512i (&b)[4], __m512i& c, __m512i swap) {  // CT: nothing leaks
    const __m512i four = _mm512_set_epi32(4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0);
    for (auto& x : b) {
        x = _mm512_shuffle_epi8(c, swap);
        c = _mm512_add_epi32(c, four);
    }
}

// The rounds on b, with the products of g (sixteen byte-reversed blocks)
// worked in among them when there are any.
TAMZEL_VAES_GCM inline void rounds_with_products(__m512i (&b)[4], const LaneKeys& k, const __m512i (&g)[4],
                                                 const WidePowers& p, bool hash, Sums& sums) {  // CT: nothing leaks
    for (auto& x : b) x = _mm512_xor_si512(x, k.k[0]);
    Wide w;
    if (hash) w = products16(g, p);  // public: the chunk's place
    for (int r = 1; r < k.rounds; ++r)  // public: the round count
        for (auto& x : b) x = _mm512_aesenc_epi128(x, k.k[r]);
    for (auto& x : b) x = _mm512_aesenclast_epi128(x, k.k[k.rounds]);
    if (hash) absorb(sums, w);
}

// J0 and the counter blocks after it in the lanes of Z registers: lane i
// of the pair is J0 + i (the counter word modulo 2^32), encrypted.
template <int Z>
TAMZEL_VAES_GCM inline void short_pass(__m512i (&b)[2], const unsigned char j0[16],
                                       const AES_SCHED* schedule) {  // CT: nothing leaks
    const __m128i swap = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    const __m512i wide_swap = _mm512_broadcast_i32x4(swap);
    const __m512i c = _mm512_broadcast_i32x4(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(j0)), swap));
    b[0] = _mm512_shuffle_epi8(_mm512_add_epi32(c, _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0)),
                               wide_swap);
    b[1] = Z == 2 ? _mm512_shuffle_epi8(_mm512_add_epi32(c, _mm512_set_epi32(7, 0, 0, 0, 6, 0, 0, 0, 5, 0, 0, 0, 4,
                                                                              0, 0, 0)),
                                        wide_swap)
                  : _mm512_setzero_si512();
    // The round keys are read in place, one at a time: no copy of the
    // schedule is left behind.
    const auto* rk = reinterpret_cast<const __m128i_u*>(schedule->round_keys);
    const int rounds = schedule->rounds;
    __m512i k = _mm512_broadcast_i32x4(_mm_loadu_si128(rk));
    for (int i = 0; i < Z; ++i) b[i] = _mm512_xor_si512(b[i], k);
    for (int r = 1; r < rounds; ++r) {  // public: the round count
        k = _mm512_broadcast_i32x4(_mm_loadu_si128(rk + r));
        for (int i = 0; i < Z; ++i) b[i] = _mm512_aesenc_epi128(b[i], k);
    }
    k = _mm512_broadcast_i32x4(_mm_loadu_si128(rk + rounds));
    for (int i = 0; i < Z; ++i) b[i] = _mm512_aesenclast_epi128(b[i], k);
}

}  // namespace

extern "C" {

TAMZEL_VAES_GCM void gcm128_vaes_short_first(const unsigned char* in, unsigned char* out, size_t len,
                                             const AES_SCHED* schedule, const unsigned char j0[16],
                                             unsigned char mask[16], unsigned char last[16], unsigned char* text,
                                             int enc) {  // CT: only len leaks
    const unsigned blocks = static_cast<unsigned>((len + 15) / 16);
    __m512i b[2];
    if (blocks >= 4)  // public: the length
        short_pass<2>(b, j0, schedule);
    else
        short_pass<1>(b, j0, schedule);
    // The message's key stream starts one lane on, after E(J0).
    const __m512i ks0 = _mm512_alignr_epi64(b[1], b[0], 2);
    const __m512i ks1 = _mm512_alignr_epi64(_mm512_setzero_si512(), b[1], 2);
    const __mmask64 m0 = len >= 64 ? ~__mmask64{0} : (__mmask64{1} << len) - 1;
    const __mmask64 m1 = len > 64 ? (__mmask64{1} << (len - 64)) - 1 : 0;
    // Everything is read before anything is written: in may be out.
    const __m512i t0 = _mm512_maskz_loadu_epi8(m0, in), t1 = _mm512_maskz_loadu_epi8(m1, in + 64);
    const __m512i o0 = _mm512_xor_si512(t0, ks0), o1 = _mm512_xor_si512(t1, ks1);
    if (len % 16) {  // public: the length
        // The last block's key stream, whole, for a following piece.
        const unsigned lane = (blocks - 1) % 4;
        const __m512i from = blocks > 4 ? ks1 : ks0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last),
                         _mm512_castsi512_si128(_mm512_maskz_compress_epi64(static_cast<__mmask8>(3u << (2 * lane)), from)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), _mm512_castsi512_si128(b[0]));
    _mm512_mask_storeu_epi8(out, m0, o0);
    if (m1) _mm512_mask_storeu_epi8(out + 64, m1, o1);  // public: the length
    if (text) {
        _mm512_mask_storeu_epi8(text, m0, enc ? o0 : t0);
        if (m1) _mm512_mask_storeu_epi8(text + 64, m1, enc ? o1 : t1);  // public: the length
    }
}


TAMZEL_VAES_GCM void gcm128_vaes_crypt(const unsigned char* in, unsigned char* out, size_t blocks,
                                       const AES_SCHED* schedule, unsigned char counter[16],
                                       unsigned char accumulator[16], const GCM128_U128 table[16],
                                       int enc) {  // CT: nothing leaks
    const size_t chunks = blocks / 16;
    if (!chunks) return;
    const LaneKeys k(schedule);
    const WidePowers p(table);
    const __m512i rev = reverse4();
    const __m512i swap = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12));
    // Lanes count up from the counter (its last word made little-endian).
    __m512i c = _mm512_add_epi32(
        _mm512_broadcast_i32x4(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)),
                                                _mm512_castsi512_si128(swap))),
        _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0));
    Sums sums;
    sums.h16 = power(table, 16);
    sums.h32 = gfmul(sums.h16, sums.h16);  // H^32 x^-1, an entry like the table's
    sums.a = load_rev(accumulator);
    sums.b = _mm_setzero_si128();
    sums.step = sums.h16;
    __m512i g[4];  // the blocks to hash beside the next chunk's rounds
    if (enc) {
        // Each chunk's ciphertext is hashed while the next chunk's counter
        // blocks are encrypted; the last is hashed after the loop.
        for (size_t i = 0; i < chunks; ++i, in += 256, out += 256) {
            __m512i b[4];
            next_counters(b, c, swap);
            rounds_with_products(b, k, g, p, i != 0, sums);
            for (int j = 0; j < 4; ++j) {
                b[j] = _mm512_xor_si512(b[j], _mm512_loadu_si512(in + 64 * j));
                _mm512_storeu_si512(out + 64 * j, b[j]);
                g[j] = _mm512_shuffle_epi8(b[j], rev);
            }
        }
        absorb(sums, products16(g, p));
    } else {
        // The ciphertext is read before the plain text is written: in may
        // be out.
        for (size_t i = 0; i < chunks; ++i, in += 256, out += 256) {
            __m512i b[4], t[4];
            for (int j = 0; j < 4; ++j) {
                t[j] = _mm512_loadu_si512(in + 64 * j);
                g[j] = _mm512_shuffle_epi8(t[j], rev);
            }
            next_counters(b, c, swap);
            rounds_with_products(b, k, g, p, true, sums);
            for (int j = 0; j < 4; ++j) _mm512_storeu_si512(out + 64 * j, _mm512_xor_si512(b[j], t[j]));
        }
    }
    store_rev(accumulator, combine(sums));
    // The next counter block in one store: a load of the whole block that
    // spanned a smaller store would wait for it to reach the cache.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter),
                     _mm_shuffle_epi8(_mm512_castsi512_si128(c), _mm512_castsi512_si128(swap)));
}

}  // extern "C"

#endif
