// SHA-1 and SHA-256 block functions with the SHA extensions: the state
// lives in two registers (ABCD and E for SHA-1, ABEF and CDGH for SHA-256)
// and four message words are expanded per step.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <cstring>

#include "internal/sha_impl.h"
#include "internal/sha_x86.h"
#include "internal/wiped.h"

#define TAMZEL_SHANI __attribute__((target("sha,sse4.1,ssse3")))
// The same SHA-256 steps with the other vector instructions in their AVX
// (VEX) forms: three operands, and loads folded into the adds, so a block
// takes about 40 instructions fewer (the SHA instructions have no such
// form). The helpers below are always inlined, so each entry compiles them
// for its own target.
#define TAMZEL_SHANI_AVX __attribute__((target("sha,avx2")))
#define TAMZEL_SHANI_INLINE TAMZEL_SHANI __attribute__((always_inline)) inline

namespace {

TAMZEL_SHANI_INLINE __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

template <int F>
TAMZEL_SHANI inline __m128i sha1_rounds(__m128i abcd, __m128i e) {
    return _mm_sha1rnds4_epu32(abcd, e, F);
}

}  // namespace

extern "C" {

// The rounds are one chain of 20 SHA1RNDS4 a block and the add into the
// state; the schedule and each group's E (SHA1NEXTE on the state before the
// previous group) stay off that chain.
TAMZEL_SHANI void sha1_blocks_shani(SHA1_STATE* s, const void* input, size_t blocks) {
    auto in = static_cast<const uint8_t*>(input);
    const __m128i swap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s->h)), 0x1b);
    __m128i e0 = _mm_set_epi32(static_cast<int>(s->h[4]), 0, 0, 0);
    for (; blocks; --blocks, in += 64) {
        const __m128i abcd_save = abcd, e_save = e0;
        __m128i w[4], e[2];
        for (int i = 0; i < 4; ++i) w[i] = _mm_shuffle_epi8(load(in + 16 * i), swap);
        e[0] = _mm_add_epi32(e0, w[0]);
        e[1] = abcd;
        abcd = sha1_rounds<0>(abcd, e[0]);
#pragma GCC unroll 20
        for (int g = 1; g < 20; ++g) {
            __m128i& m = w[g & 3];  // holds group g - 4 until replaced
            if (g >= 4)
                m = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m, w[(g - 3) & 3]), w[(g - 2) & 3]),
                                       w[(g - 1) & 3]);
            e[g & 1] = _mm_sha1nexte_epu32(e[g & 1], m);
            e[(g + 1) & 1] = abcd;
            switch (g / 5) {
                case 0: abcd = sha1_rounds<0>(abcd, e[g & 1]); break;
                case 1: abcd = sha1_rounds<1>(abcd, e[g & 1]); break;
                case 2: abcd = sha1_rounds<2>(abcd, e[g & 1]); break;
                default: abcd = sha1_rounds<3>(abcd, e[g & 1]); break;
            }
        }
        e0 = _mm_sha1nexte_epu32(e[0], e_save);
        abcd = _mm_add_epi32(abcd, abcd_save);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->h), _mm_shuffle_epi32(abcd, 0x1b));
    s->h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // extern "C"

namespace {

// Big-endian words of a block lane to integers (and back: the same swap).
TAMZEL_SHANI_INLINE __m128i word_swap() { return _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll); }

// The chaining words as the two halves the rounds keep: ABEF and CDGH.
TAMZEL_SHANI_INLINE void load_state(const SHA256_STATE* s, __m128i& st0, __m128i& st1) {
    const __m128 abcd = _mm_loadu_ps(reinterpret_cast<const float*>(s->h));
    const __m128 efgh = _mm_loadu_ps(reinterpret_cast<const float*>(s->h + 4));
    st0 = _mm_castps_si128(_mm_shuffle_ps(efgh, abcd, 0x11));  // ABEF
    st1 = _mm_castps_si128(_mm_shuffle_ps(efgh, abcd, 0xbb));  // CDGH
}

// ABEF and CDGH back to the words in order, ABCD and EFGH.
TAMZEL_SHANI_INLINE void state_words(__m128i st0, __m128i st1, __m128i& abcd, __m128i& efgh) {
    const __m128 abef = _mm_castsi128_ps(st0), cdgh = _mm_castsi128_ps(st1);
    abcd = _mm_castps_si128(_mm_shuffle_ps(abef, cdgh, 0xbb));
    efgh = _mm_castps_si128(_mm_shuffle_ps(abef, cdgh, 0x11));
}

// The rounds are one chain of 32 SHA256RNDS2 a block; the schedule must not
// lag behind it. Words 16..19 are msg2(msg1(w0..3, w4..7) + w9..12, w12..15),
// and w12 enters only word 19, which msg2 uses for no other word out: so w12
// is added after msg2 rather than before it, and the chain from one group of
// four words to the next is msg2 and an add, not an align, an add and msg2.
// That keeps the schedule as fast as the rounds when a block's words arrive
// just before its rounds could start (HMAC and PBKDF2 chains). w holds the
// block's sixteen message words, four a lane.
TAMZEL_SHANI_INLINE void rounds(__m128i& st0, __m128i& st1, __m128i w0, __m128i w1,
                                                                __m128i w2, __m128i w3) {
    const __m128i save0 = st0, save1 = st1;
    __m128i w[4] = {w0, w1, w2, w3};
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
        __m128i& m = w[g & 3];  // holds group g - 4 until replaced
        if (g >= 4) {
            const __m128i prev = w[(g - 1) & 3], prev2 = w[(g - 2) & 3];
            const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(m, w[(g - 3) & 3]), _mm_srli_si128(prev2, 4));
            m = _mm_add_epi32(_mm_sha256msg2_epu32(x, prev), _mm_slli_si128(prev, 12));  // + w[g-1] word 0
        }
        __m128i wk = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tamzel::sha::K256 + 4 * g)));
        st1 = _mm_sha256rnds2_epu32(st1, st0, wk);
        wk = _mm_shuffle_epi32(wk, 0x0e);
        st0 = _mm_sha256rnds2_epu32(st0, st1, wk);
    }
    st0 = _mm_add_epi32(st0, save0);
    st1 = _mm_add_epi32(st1, save1);
}

// The last block of a state (num at most 55) as four lanes of words: the
// buffered bytes, the mark, zeros and the bit count, never stored. Each
// lane is the buffer's, kept below num and marked at num by byte compares
// with num, so the lanes stay in registers whatever num is.
TAMZEL_SHANI_INLINE void last_lanes(const SHA256_STATE* s, __m128i (&q)[4]) {  // CT: nothing
    const __m128i n = _mm_set1_epi8(static_cast<char>(s->num));
    const __m128i mark = _mm_set1_epi8(static_cast<char>(0x80));
    __m128i at = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int i = 0; i < 4; ++i) {
        const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s->data + 16 * i));
        q[i] = _mm_or_si128(_mm_and_si128(lane, _mm_cmpgt_epi8(n, at)), _mm_and_si128(mark, _mm_cmpeq_epi8(n, at)));
        at = _mm_add_epi8(at, _mm_set1_epi8(16));
    }
    q[3] = _mm_or_si128(q[3], _mm_set_epi32(static_cast<int>(__builtin_bswap32(s->Nl)),
                                            static_cast<int>(__builtin_bswap32(s->Nh)), 0, 0));
    for (__m128i& v : q) v = _mm_shuffle_epi8(v, word_swap());
}

// Runs the last block of s and wipes its buffer: the chaining words stay in
// registers, as ABCD and EFGH.
TAMZEL_SHANI_INLINE void run_last(SHA256_STATE* s, __m128i& abcd, __m128i& efgh) {  // CT: nothing
    __m128i q[4], st0, st1;
    last_lanes(s, q);
    load_state(s, st0, st1);
    rounds(st0, st1, q[0], q[1], q[2], q[3]);
    state_words(st0, st1, abcd, efgh);
    s->num = 0;
    tamzel::wipe_now(s->data, sizeof s->data);
}

// The words in order into h and, big-endian, size bytes (28 or 32) of out.
TAMZEL_SHANI_INLINE void put_out(SHA256_STATE* s, __m128i abcd, __m128i efgh, unsigned char* out, uint32_t size) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->h), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->h + 4), efgh);
    const __m128i lo = _mm_shuffle_epi8(abcd, word_swap()), hi = _mm_shuffle_epi8(efgh, word_swap());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
    if (size == 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), hi);
        const uint32_t w6 = static_cast<uint32_t>(_mm_extract_epi32(hi, 2));
        std::memcpy(out + 24, &w6, 4);
    }
}

// The bodies of the entries below, one set for each target.
TAMZEL_SHANI_INLINE void blocks_body(SHA256_STATE* s, const void* input, size_t blocks) {
    auto in = static_cast<const uint8_t*>(input);
    const __m128i swap = word_swap();
    __m128i st0, st1;
    load_state(s, st0, st1);
    for (; blocks; --blocks, in += 64)
        rounds(st0, st1, _mm_shuffle_epi8(load(in), swap), _mm_shuffle_epi8(load(in + 16), swap),
               _mm_shuffle_epi8(load(in + 32), swap), _mm_shuffle_epi8(load(in + 48), swap));
    __m128i abcd, efgh;
    state_words(st0, st1, abcd, efgh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->h), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->h + 4), efgh);
}

TAMZEL_SHANI_INLINE void finish_body(SHA256_STATE* s, unsigned char* out) {
    __m128i abcd, efgh;
    run_last(s, abcd, efgh);
    put_out(s, abcd, efgh, out, s->out_size);
}

TAMZEL_SHANI_INLINE void hmac_tail_body(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out) {
    __m128i abcd, efgh;
    run_last(work, abcd, efgh);
    // The inner digest's words are the outer block's first eight words as
    // they stand; the mark and the bit count of the outer key block and
    // those 32 bytes follow.
    const uint32_t lo = outer->Nl + 256, hi = outer->Nh + (lo < outer->Nl);
    __m128i st0, st1;
    load_state(outer, st0, st1);
    rounds(st0, st1, abcd, efgh, _mm_setr_epi32(static_cast<int>(0x80000000u), 0, 0, 0),
           _mm_setr_epi32(0, 0, static_cast<int>(hi), static_cast<int>(lo)));
    state_words(st0, st1, abcd, efgh);
    work->Nl = lo;
    work->Nh = hi;
    put_out(work, abcd, efgh, out, 32);
}

}  // namespace

extern "C" {

TAMZEL_SHANI void sha256_blocks_shani(SHA256_STATE* s, const void* input, size_t blocks) {
    blocks_body(s, input, blocks);
}
TAMZEL_SHANI void sha256_finish_shani(SHA256_STATE* s, unsigned char* out) { finish_body(s, out); }
TAMZEL_SHANI void sha256_hmac_tail_shani(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out) {
    hmac_tail_body(work, outer, out);
}

TAMZEL_SHANI_AVX void sha256_blocks_shani_avx(SHA256_STATE* s, const void* input, size_t blocks) {
    blocks_body(s, input, blocks);
}
TAMZEL_SHANI_AVX void sha256_finish_shani_avx(SHA256_STATE* s, unsigned char* out) { finish_body(s, out); }
TAMZEL_SHANI_AVX void sha256_hmac_tail_shani_avx(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out) {
    hmac_tail_body(work, outer, out);
}

}  // extern "C"

#endif
