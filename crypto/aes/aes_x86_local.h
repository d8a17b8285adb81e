// Round loops of the AES-NI forms, shared by the 128-bit and VAES files.
#ifndef TAMZEL_CRYPTO_AES_X86_LOCAL_H
#define TAMZEL_CRYPTO_AES_X86_LOCAL_H

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "internal/aes.h"
#include "internal/mem.h"
#include "internal/wiped.h"

#define TAMZEL_AESNI __attribute__((target("aes,sse4.1,ssse3")))

namespace tamzel::aes::x86 {

TAMZEL_AESNI inline __m128i loadu(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
TAMZEL_AESNI inline void storeu(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// A schedule's round keys, read in place by the rounds: no copy is made,
// so none is left on the stack to wipe, and a short message does not pay
// for loading and clearing fifteen keys.
struct RoundKeys {
    const __m128i_u* k;
    int rounds;
    explicit RoundKeys(const AES_SCHED* s)
        : k(reinterpret_cast<const __m128i_u*>(s->round_keys)), rounds(s->rounds) {}
};

template <int N>
TAMZEL_AESNI inline void encrypt_n(__m128i (&b)[N], const RoundKeys& k) {  // CT: nothing leaks
    for (int i = 0; i < N; ++i) b[i] = _mm_xor_si128(b[i], k.k[0]);
    for (int r = 1; r < k.rounds; ++r)  // public: the round count
        for (int i = 0; i < N; ++i) b[i] = _mm_aesenc_si128(b[i], k.k[r]);
    for (int i = 0; i < N; ++i) b[i] = _mm_aesenclast_si128(b[i], k.k[k.rounds]);
}

template <int N>
TAMZEL_AESNI inline void decrypt_n(__m128i (&b)[N], const RoundKeys& k) {  // CT: nothing leaks
    for (int i = 0; i < N; ++i) b[i] = _mm_xor_si128(b[i], k.k[0]);
    for (int r = 1; r < k.rounds; ++r)  // public: the round count
        for (int i = 0; i < N; ++i) b[i] = _mm_aesdec_si128(b[i], k.k[r]);
    for (int i = 0; i < N; ++i) b[i] = _mm_aesdeclast_si128(b[i], k.k[k.rounds]);
}

// Multiplication by x of an XTS tweak, least significant byte first.
TAMZEL_AESNI inline __m128i xts_double(__m128i t) {  // CT: no branch on the tweak
    __m128i carry = _mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x93);
    carry = _mm_and_si128(carry, _mm_set_epi32(1, 1, 1, 0x87));
    return _mm_xor_si128(_mm_add_epi32(t, t), carry);
}

// Byte order of the counter word: swaps bytes 12 to 15 only.
TAMZEL_AESNI inline __m128i ctr_swap() { return _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12); }

// CBC decryption of len / 16 blocks, eight at a time; returns the last
// ciphertext block. In may equal out: each group is read before written.
TAMZEL_AESNI inline __m128i cbc_decrypt_8(const unsigned char* in, unsigned char* out, size_t len,
                                          const RoundKeys& k, __m128i v) {  // CT: nothing leaks
    for (; len >= 128; len -= 128, in += 128, out += 128) {
        __m128i c[8], b[8];
        for (int i = 0; i < 8; ++i) b[i] = c[i] = loadu(in + 16 * i);
        decrypt_n<8>(b, k);
        storeu(out, _mm_xor_si128(b[0], v));
        for (int i = 1; i < 8; ++i) storeu(out + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
        v = c[7];
    }
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        const __m128i c = loadu(in);
        __m128i b[1] = {c};
        decrypt_n<1>(b, k);
        storeu(out, _mm_xor_si128(b[0], v));
        v = c;
    }
    return v;
}

// N counter blocks when at least N are left.
template <int N>
TAMZEL_AESNI inline void ctr32_group(const unsigned char*& in, unsigned char*& out, size_t& blocks,
                                     const RoundKeys& k, __m128i& c, __m128i swap) {  // CT: nothing leaks
    if (blocks < N) return;  // public: the length
    const __m128i one = _mm_set_epi32(1, 0, 0, 0);
    __m128i b[N];
    for (int i = 0; i < N; ++i) {
        b[i] = _mm_shuffle_epi8(c, swap);
        c = _mm_add_epi32(c, one);
    }
    encrypt_n<N>(b, k);
    for (int i = 0; i < N; ++i) storeu(out + 16 * i, _mm_xor_si128(b[i], loadu(in + 16 * i)));
    in += 16 * N;
    out += 16 * N;
    blocks -= N;
}

// Counter blocks: the last word big-endian, increased modulo 2^32.
TAMZEL_AESNI inline void ctr32_8(const unsigned char* in, unsigned char* out, size_t blocks, const RoundKeys& k,
                                 const unsigned char counter[16]) {  // CT: nothing leaks
    const __m128i swap = ctr_swap();
    __m128i c = _mm_shuffle_epi8(loadu(counter), swap);
    const __m128i one = _mm_set_epi32(1, 0, 0, 0);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i b[8];
        for (int i = 0; i < 8; ++i) {
            b[i] = _mm_shuffle_epi8(c, swap);
            c = _mm_add_epi32(c, one);
        }
        encrypt_n<8>(b, k);
        for (int i = 0; i < 8; ++i) storeu(out + 16 * i, _mm_xor_si128(b[i], loadu(in + 16 * i)));
    }
    // The last one to seven blocks as one group, their rounds interleaved.
    switch (blocks) {  // public: the length
        case 7: ctr32_group<7>(in, out, blocks, k, c, swap); break;
        case 6: ctr32_group<6>(in, out, blocks, k, c, swap); break;
        case 5: ctr32_group<5>(in, out, blocks, k, c, swap); break;
        case 4: ctr32_group<4>(in, out, blocks, k, c, swap); break;
        case 3: ctr32_group<3>(in, out, blocks, k, c, swap); break;
        case 2: ctr32_group<2>(in, out, blocks, k, c, swap); break;
        case 1: ctr32_group<1>(in, out, blocks, k, c, swap); break;
        default: break;
    }
}

// An XTS tweak times x^K for K from 1 to 8: the K bits shifted out of the
// top come back times x^7 + x^2 + x + 1, a product that fits in 15 bits.
template <int K>
TAMZEL_AESNI inline __m128i xts_times(__m128i t) {  // CT: no branch on the tweak
    const __m128i out = _mm_srli_epi64(t, 64 - K);
    const __m128i up = _mm_xor_si128(_mm_slli_epi64(t, K), _mm_slli_si128(out, 8));
    const __m128i top = _mm_srli_si128(out, 8);
    return _mm_xor_si128(up, _mm_xor_si128(_mm_xor_si128(top, _mm_slli_epi64(top, 1)),
                                           _mm_xor_si128(_mm_slli_epi64(top, 2), _mm_slli_epi64(top, 7))));
}

// Whole blocks under the tweak t, eight at a time with the step's tweaks
// all from its first, then one at a time; t ends as the next block's tweak.
template <bool Enc>
TAMZEL_AESNI inline void xts_run(const unsigned char* in, unsigned char* out, size_t blocks, const RoundKeys& k,
                                 __m128i& t) {  // CT: nothing leaks
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        const __m128i tw[8] = {t,
                               xts_times<1>(t),
                               xts_times<2>(t),
                               xts_times<3>(t),
                               xts_times<4>(t),
                               xts_times<5>(t),
                               xts_times<6>(t),
                               xts_times<7>(t)};
        t = xts_times<8>(t);
        __m128i b[8];
        for (int i = 0; i < 8; ++i) b[i] = _mm_xor_si128(loadu(in + 16 * i), tw[i]);
        Enc ? encrypt_n<8>(b, k) : decrypt_n<8>(b, k);
        for (int i = 0; i < 8; ++i) storeu(out + 16 * i, _mm_xor_si128(b[i], tw[i]));
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        __m128i b[1] = {_mm_xor_si128(loadu(in), t)};
        Enc ? encrypt_n<1>(b, k) : decrypt_n<1>(b, k);
        storeu(out, _mm_xor_si128(b[0], t));
        t = xts_double(t);
    }
}

// One XTS data unit; a partial last block steals from the block before it.
// Run(in, out, blocks, keys, t) does the whole blocks.
using XtsRun = void (*)(const unsigned char*, unsigned char*, size_t, const RoundKeys&, __m128i&);
template <bool Enc, XtsRun Run>
TAMZEL_AESNI inline int xts_unit(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                                 const AES_SCHED* tweak, unsigned char iv[16]) {  // CT: nothing leaks
    if (len < 16) return -1;
    const RoundKeys k(data);
    __m128i t;
    if (tweak) {
        const RoundKeys tk(tweak);
        __m128i b[1] = {loadu(iv)};
        encrypt_n<1>(b, tk);
        t = b[0];
    } else {
        t = loadu(iv);
        len &= ~size_t{15};
    }
    const size_t r = len % 16;
    const size_t whole = len / 16 - (r ? 1 : 0);
    Run(in, out, whole, k, t);
    in += 16 * whole;
    out += 16 * whole;
    if (r) {
        // Decryption takes the full block under the following tweak.
        const __m128i t2 = xts_double(t);
        const __m128i t_first = Enc ? t : t2, t_last = Enc ? t2 : t;
        alignas(16) unsigned char first[16], last[16];
        __m128i b[1] = {_mm_xor_si128(loadu(in), t_first)};
        Enc ? encrypt_n<1>(b, k) : decrypt_n<1>(b, k);
        _mm_store_si128(reinterpret_cast<__m128i*>(first), _mm_xor_si128(b[0], t_first));
        std::memcpy(last, first, 16);
        std::memcpy(last, in + 16, r);
        std::memcpy(out + 16, first, r);
        b[0] = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(last)), t_last);
        Enc ? encrypt_n<1>(b, k) : decrypt_n<1>(b, k);
        storeu(out, _mm_xor_si128(b[0], t_last));
        VARNEL_wipe(first, sizeof first);
        VARNEL_wipe(last, sizeof last);
    }
    if (!tweak) storeu(iv, t);
    return 0;
}

}  // namespace tamzel::aes::x86

#endif
