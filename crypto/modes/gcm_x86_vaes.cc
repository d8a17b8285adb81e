// Counter mode and GHASH in one pass for long messages, with VAES and
// VPCLMULQDQ on 512-bit registers. The pass goes by units of 32 blocks
// (eight registers): the unit's counter blocks are encrypted while the 32
// ciphertext blocks of a unit are multiplied by H^32 .. H^1, one register's
// products between two rounds, so each unit is read and written once and
// the two units of the processor work side by side. The running hash joins
// the unit's first block, so a unit costs one reduction and no product of
// its own; a last odd 16-block chunk, and every chunk of a message too
// short for units, takes H^16 .. H^1 the same way.
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit broadcasts and extracts start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "crypto/modes/ghash_x86_local.h"
#include "internal/constant_time.h"
#include "internal/ghash_x86.h"
#include "internal/wiped.h"

#define TAMZEL_VAES_GCM \
    __attribute__((target("vaes,vpclmulqdq,avx512f,avx512bw,avx512vl,avx512dq,avx2,aes,pclmul,sse4.1,ssse3")))

namespace {

using namespace tamzel::modes::x86;

// From this many 16-block chunks on, the pass goes by 32-block units:
// below it, making the powers past H^16 costs more than the reductions
// the units save.
constexpr size_t kUnitsFrom = 8;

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

// Four lanes' products times an entry: x y for entries x and y is the
// entry of the sum of their powers.
TAMZEL_VAES_GCM inline __m512i mul4(__m512i a, __m512i b) {  // CT: nothing leaks
    const __m512i poly = _mm512_broadcast_i32x4(_mm_set_epi64x(static_cast<long long>(0xc200000000000000ull), 0));
    const __m512i mid = _mm512_xor_si512(_mm512_clmulepi64_epi128(a, b, 0x10), _mm512_clmulepi64_epi128(a, b, 0x01));
    __m512i lo = _mm512_xor_si512(_mm512_clmulepi64_epi128(a, b, 0x00), _mm512_bslli_epi128(mid, 8));
    const __m512i hi = _mm512_xor_si512(_mm512_clmulepi64_epi128(a, b, 0x11), _mm512_bsrli_epi128(mid, 8));
    lo = _mm512_xor_si512(_mm512_shuffle_epi32(lo, _MM_PERM_BADC), _mm512_clmulepi64_epi128(lo, poly, 0x10));
    lo = _mm512_xor_si512(_mm512_shuffle_epi32(lo, _MM_PERM_BADC), _mm512_clmulepi64_epi128(lo, poly, 0x10));
    return _mm512_xor_si512(hi, lo);
}

// The entries H^32 .. H^1 in eight registers (register i: H^32-4i ..
// H^29-4i, lane by lane), with the sums of their halves for Karatsuba:
// the table's sixteen, and, for a pass of 32-block units, those sixteen
// times H^16. Wiped when the pass ends.
struct UnitPowers {
    __m512i h[8], k[8];
    TAMZEL_VAES_GCM UnitPowers(const GCM128_U128 table[16], bool units) {  // CT: nothing leaks
        for (int i = 0; i < 4; ++i) h[4 + i] = _mm512_loadu_si512(&table[4 * i]);
        const __m512i h16 = _mm512_broadcast_i32x4(power(table, 16));
        if (units)  // public: the length
            for (int i = 0; i < 4; ++i) h[i] = mul4(h[4 + i], h16);
        for (int i = units ? 0 : 4; i < 8; ++i)  // public: the length
            k[i] = _mm512_xor_si512(h[i], _mm512_shuffle_epi32(h[i], _MM_PERM_BADC));
    }
    TAMZEL_VAES_GCM ~UnitPowers() {
        tamzel::wipe_vectors(h);
        tamzel::wipe_vectors(k);
    }
    UnitPowers(const UnitPowers&) = delete;
    UnitPowers& operator=(const UnitPowers&) = delete;
};

// Unreduced sums of products, four lanes each: low, high and middle.
struct LaneSums {
    __m512i lo, hi, mid;
};

// Four byte-reversed blocks times four entries (with their Karatsuba
// sums), added to the sums: three products for the four blocks.
TAMZEL_VAES_GCM inline void mul_add4(LaneSums& a, __m512i g, __m512i h, __m512i k) {  // CT: nothing leaks
    const __m512i gs = _mm512_xor_si512(g, _mm512_shuffle_epi32(g, _MM_PERM_BADC));
    a.lo = _mm512_xor_si512(a.lo, _mm512_clmulepi64_epi128(g, h, 0x00));
    a.hi = _mm512_xor_si512(a.hi, _mm512_clmulepi64_epi128(g, h, 0x11));
    a.mid = _mm512_xor_si512(a.mid, _mm512_clmulepi64_epi128(gs, k, 0x00));
}

// The lanes' sums folded to 128 bits and reduced.
TAMZEL_VAES_GCM inline __m128i reduced(const LaneSums& a) {  // CT: nothing leaks
    const __m128i l = fold4(a.lo), u = fold4(a.hi);
    return reduce(Wide{l, u, _mm_xor_si128(fold4(a.mid), _mm_xor_si128(l, u))});
}

// The products of the N registers of blocks at g (N of 8 or 4: the last 4N
// of the powers, so the last block takes H^1), byte reversed, x joining
// the first. Register j is taken at step j of the rounds, the first last:
// each is read where it is used, so no register holds it before.
template <int N>
TAMZEL_VAES_GCM inline void hash_step(LaneSums& a, const unsigned char* g, __m128i x, const UnitPowers& p, int j,
                                      __m512i rev) {  // CT: nothing leaks
    constexpr int base = 8 - N;
    const int i = N - 1 - j;
    __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(g + 64 * i), rev);
    if (i == 0) v = _mm512_xor_si512(v, _mm512_zextsi128_si512(x));
    mul_add4(a, v, p.h[base + i], p.k[base + i]);
}

template <int N>
TAMZEL_VAES_GCM inline __m128i hash_only(const unsigned char* g, __m128i x, const UnitPowers& p,
                                         __m512i rev) {  // CT: nothing leaks
    LaneSums a{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int j = 0; j < N; ++j) hash_step<N>(a, g, x, p, j, rev);
    return reduced(a);
}

// 4N counter blocks from the lanes' counters c; c steps by 4N.
template <int N>
TAMZEL_VAES_GCM inline void next_counters(__m512i (&b)[N], __m512i& c, __m512i swap) {  // CT: nothing leaks
    const __m512i four = _mm512_set_epi32(4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0);
    for (auto& v : b) {
        v = _mm512_shuffle_epi8(c, swap);
        c = _mm512_add_epi32(c, four);
    }
}

// The rounds on b, with the products of the blocks at g (4N of them, x
// joining the first) between the first N rounds when Hash is set: returns
// the hash after g, else x. Every key has at least ten rounds.
template <bool Hash, int N>
TAMZEL_VAES_GCM inline __m128i rounds_with_products(__m512i (&b)[N], const LaneKeys& k, const unsigned char* g,
                                                    __m128i x, const UnitPowers& p, __m512i rev) {  // CT: nothing leaks
    static_assert(N <= 8);
    for (auto& v : b) v = _mm512_xor_si512(v, k.k[0]);
    LaneSums a{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (int r = 1; r <= N; ++r) {
        for (auto& v : b) v = _mm512_aesenc_epi128(v, k.k[r]);
        if constexpr (Hash) hash_step<N>(a, g, x, p, r - 1, rev);
    }
    for (int r = N + 1; r < k.rounds; ++r)  // public: the round count
        for (auto& v : b) v = _mm512_aesenc_epi128(v, k.k[r]);
    for (auto& v : b) v = _mm512_aesenclast_epi128(v, k.k[k.rounds]);
    if constexpr (Hash) return reduced(a);
    return x;
}

// One unit of N registers at in and out, counters from c: out is in XORed
// with the key stream, and x takes the ciphertext. Encrypting, the
// ciphertext is hashed with the next unit's rounds (Hash: the last unit's
// is at out - 64N) or by the caller after the last. Decrypting, in is
// hashed with the unit's own rounds, all of it read before out is
// written: in may be out.
template <bool Enc, bool Hash, int N>
TAMZEL_VAES_GCM inline void unit(const unsigned char* in, unsigned char* out, __m512i& c, const LaneKeys& k,
                                 const UnitPowers& p, __m128i& x, __m512i swap, __m512i rev) {  // CT: nothing leaks
    __m512i b[N];
    next_counters(b, c, swap);
    x = rounds_with_products<Hash || !Enc>(b, k, !Enc ? in : Hash ? out - 64 * N : nullptr, x, p, rev);
    // The text is read again here, not kept in registers since the
    // hashing read it: hidden from the optimiser, the pointer is new to it.
    const auto* text = reinterpret_cast<const unsigned char*>(tamzel::ct::barrier(reinterpret_cast<uintptr_t>(in)));
    for (int j = 0; j < N; ++j) b[j] = _mm512_xor_si512(b[j], _mm512_loadu_si512(text + 64 * j));
    for (int j = 0; j < N; ++j) _mm512_storeu_si512(out + 64 * j, b[j]);
}

// Units of N registers while there are whole ones left: returns the
// chunks done. Encrypting, the last one's ciphertext is hashed after the
// loop.
template <bool Enc, int N>
TAMZEL_VAES_GCM inline size_t units_of(const unsigned char* in, unsigned char* out, size_t chunks, __m512i& c,
                                       const LaneKeys& k, const UnitPowers& p, __m128i& x, __m512i swap,
                                       __m512i rev) {  // CT: nothing leaks
    constexpr size_t kChunks = N / 4, kBytes = 64 * N;
    const size_t n = chunks / kChunks;
    if (n == 0) return 0;  // public: the length
    unit<Enc, false, N>(in, out, c, k, p, x, swap, rev);
    for (size_t u = 1; u < n; ++u)  // public: the length
        unit<Enc, true, N>(in + kBytes * u, out + kBytes * u, c, k, p, x, swap, rev);
    if constexpr (Enc) x = hash_only<N>(out + kBytes * (n - 1), x, p, rev);
    return n * kChunks;
}

// The units of 32 blocks when the pass takes them, then 16-block chunks;
// x ends as the hash after them all.
template <bool Enc>
TAMZEL_VAES_GCM inline void crypt_chunks(const unsigned char* in, unsigned char* out, size_t chunks, bool units,
                                         __m512i& c, const LaneKeys& k, const UnitPowers& p, __m128i& x,
                                         __m512i swap, __m512i rev) {  // CT: nothing leaks
    const size_t done = units ? units_of<Enc, 8>(in, out, chunks, c, k, p, x, swap, rev) : 0;
    units_of<Enc, 4>(in + 256 * done, out + 256 * done, chunks - done, c, k, p, x, swap, rev);
}

// One round key in every lane of a register, and the round steps, for the
// 128-bit and 512-bit registers alike.
TAMZEL_VAES_GCM inline void lane_key(__m128i& k, const __m128i_u* rk) { k = _mm_loadu_si128(rk); }
TAMZEL_VAES_GCM inline void lane_key(__m512i& k, const __m128i_u* rk) { k = _mm512_broadcast_i32x4(_mm_loadu_si128(rk)); }
TAMZEL_VAES_GCM inline __m128i add_key(__m128i v, __m128i k) { return _mm_xor_si128(v, k); }
TAMZEL_VAES_GCM inline __m512i add_key(__m512i v, __m512i k) { return _mm512_xor_si512(v, k); }
TAMZEL_VAES_GCM inline __m128i aes_round(__m128i v, __m128i k) { return _mm_aesenc_si128(v, k); }
TAMZEL_VAES_GCM inline __m512i aes_round(__m512i v, __m512i k) { return _mm512_aesenc_epi128(v, k); }
TAMZEL_VAES_GCM inline __m128i aes_last(__m128i v, __m128i k) { return _mm_aesenclast_si128(v, k); }
TAMZEL_VAES_GCM inline __m512i aes_last(__m512i v, __m512i k) { return _mm512_aesenclast_epi128(v, k); }

// The first N registers of b encrypted, the round keys read in place one
// at a time (no copy of the schedule is left behind) and the rounds
// unrolled: nine for every key, two more for each longer one.
template <int N, class V>
TAMZEL_VAES_GCM inline void encrypt_lanes(V* b, const AES_SCHED* schedule) {  // CT: nothing leaks
    const auto* rk = reinterpret_cast<const __m128i_u*>(schedule->round_keys);
    const int rounds = schedule->rounds;
    V k;
    auto round = [&](int r) TAMZEL_VAES_GCM {
        lane_key(k, rk + r);
        for (int i = 0; i < N; ++i) b[i] = aes_round(b[i], k);
    };
    lane_key(k, rk);
    for (int i = 0; i < N; ++i) b[i] = add_key(b[i], k);
#pragma GCC unroll 9
    for (int r = 1; r < 10; ++r) round(r);
    if (rounds > 10) {  // public: the round count
        round(10);
        round(11);
        if (rounds > 12) {  // public: the round count
            round(12);
            round(13);
        }
    }
    lane_key(k, rk + rounds);
    for (int i = 0; i < N; ++i) b[i] = aes_last(b[i], k);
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
    encrypt_lanes<Z>(b, schedule);
}

// A message's first one or two blocks (B) in 128-bit registers, for
// gcm128_vaes_short_first: J0 and the B counter blocks each in a register
// of its own, so no lane crosses a register on the text's chain, and whole
// blocks are read and written by plain loads and stores, only a partial
// last block under a byte mask. The text always fits beside the pending
// block. (From three blocks on, the 512-bit form takes less time.)
template <int B>
[[gnu::always_inline]] TAMZEL_VAES_GCM inline void short_first_128(
    const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule, unsigned char mask[16],
    unsigned char last[16], unsigned char* pending, unsigned cnt, const unsigned char accumulator[16],
    const GCM128_U128 table[16], uint64_t aad_bits, int enc, unsigned char tag[16]) {  // CT: only len, cnt and enc leak
    static_assert(B == 1 || B == 2);
    const __m128i swap = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    const __m128i j0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
    const __m128i c = _mm_shuffle_epi8(j0, swap);
    __m128i b[B + 1];
    b[0] = j0;
    for (int i = 1; i <= B; ++i) b[i] = _mm_shuffle_epi8(_mm_add_epi32(c, _mm_set_epi32(i, 0, 0, 0)), swap);
    encrypt_lanes<B + 1>(b, schedule);
    const unsigned r = static_cast<unsigned>(len % 16);
    const __mmask16 tail = r ? static_cast<__mmask16>((1u << r) - 1) : static_cast<__mmask16>(0xFFFF);
    // Everything is read before anything is written: in may be out.
    __m128i t[B], o[B], h[B];
    for (int i = 0; i < B; ++i) {
        const unsigned char* p = in + 16 * i;
        t[i] = i == B - 1 && r ? _mm_maskz_loadu_epi8(tail, p)
                               : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));  // public: the length
        o[i] = _mm_xor_si128(t[i], b[i + 1]);
        h[i] = enc ? (i == B - 1 && r ? _mm_maskz_mov_epi8(tail, o[i]) : o[i]) : t[i];  // public: the direction
    }
    if (tag) {  // public: the caller's choice
        // Block j of the hash's n (the pending one, the text's, the
        // lengths) times H^(n - j); the accumulator joins the first.
        const __m128i x = load_rev(accumulator);
        Wide w{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        mul_add(w, _mm_set_epi64x(static_cast<long long>(aad_bits), static_cast<long long>(len * 8)), power(table, 1));
        if (cnt)  // public: the count
            mul_add(w, _mm_xor_si128(load_rev(pending), x), power(table, B + 2));
        for (int i = 0; i < B; ++i) {
            __m128i g = _mm_shuffle_epi8(h[i], reverse());
            if (i == 0 && !cnt) g = _mm_xor_si128(g, x);
            mul_add(w, g, power(table, B + 1 - i));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tag), _mm_xor_si128(_mm_shuffle_epi8(reduce(w), reverse()), b[0]));
    }
    if (r) _mm_storeu_si128(reinterpret_cast<__m128i*>(last), b[B]);  // public: the length
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), b[0]);
    for (int i = 0; i < B; ++i) {
        if (i == B - 1 && r) {  // public: the length
            _mm_mask_storeu_epi8(out + 16 * i, tail, o[i]);
            _mm_mask_storeu_epi8(pending + cnt + 16 * i, tail, h[i]);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), o[i]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pending + cnt + 16 * i), h[i]);
        }
    }
}

}  // namespace

extern "C" {

TAMZEL_VAES_GCM void gcm128_vaes_short_first(GCM128_STATE* state, const unsigned char* in, unsigned char* out,
                                             size_t len, int enc, unsigned char tag[16]) {  // CT: only len, the count and enc leak
    const auto* schedule = static_cast<const AES_SCHED*>(state->key);
    unsigned char* mask = state->tag_mask;
    unsigned char* last = state->keystream_block;
    unsigned char* pending = state->pending_hash_input;
    const unsigned cnt = state->message_residue;
    unsigned char* accumulator = state->hash_accumulator;
    const GCM128_U128* table = state->hash_table;
    const uint64_t aad_bits = state->aad_length * 8;
    const unsigned blocks = static_cast<unsigned>((len + 15) / 16), whole = static_cast<unsigned>(len / 16);
    const unsigned r = static_cast<unsigned>(len % 16);
    const bool fits = cnt + 16 * blocks <= 48;
    if (blocks == 1)  // public: the length
        return short_first_128<1>(in, out, len, schedule, mask, last, pending, cnt, accumulator, table, aad_bits, enc,
                                  tag);
    if (blocks == 2)  // public: the length
        return short_first_128<2>(in, out, len, schedule, mask, last, pending, cnt, accumulator, table, aad_bits, enc,
                                  tag);
    __m512i b[2];
    if (blocks >= 4)  // public: the length
        short_pass<2>(b, mask, schedule);
    else
        short_pass<1>(b, mask, schedule);
    // The message's key stream starts one lane on, after E(J0).
    const __m512i ks0 = _mm512_alignr_epi64(b[1], b[0], 2);
    const __m512i ks1 = _mm512_alignr_epi64(_mm512_setzero_si512(), b[1], 2);
    const __mmask64 m0 = len >= 64 ? ~__mmask64{0} : (__mmask64{1} << len) - 1;
    const __mmask64 m1 = len > 64 ? (__mmask64{1} << (len - 64)) - 1 : 0;
    // Everything is read before anything is written: in may be out.
    const __m512i t0 = _mm512_maskz_loadu_epi8(m0, in), t1 = _mm512_maskz_loadu_epi8(m1, in + 64);
    const __m512i o0 = _mm512_xor_si512(t0, ks0), o1 = _mm512_xor_si512(t1, ks1);
    // The text the hash takes, zero past len.
    const __m512i h0 = enc ? _mm512_maskz_mov_epi8(m0, o0) : t0;
    const __m512i h1 = enc ? _mm512_maskz_mov_epi8(m1, o1) : t1;  // public: the direction

    // The hash's blocks, byte reversed: a pending block first (cnt is 0 or
    // 16), the text's blocks in the lanes of g0 and g1, then, for the tag,
    // the length block in lane `blocks`. The accumulator joins the first.
    const __m512i rev = reverse4();
    __m512i g0 = _mm512_shuffle_epi8(h0, rev), g1 = _mm512_shuffle_epi8(h1, rev);
    const __m128i x = load_rev(accumulator);
    const __m128i first = cnt ? _mm_xor_si128(load_rev(pending), x) : x;  // public: the count
    if (!cnt) g0 = _mm512_xor_si512(g0, _mm512_zextsi128_si512(x));
    auto lanes = [](unsigned n) { return static_cast<__mmask8>(n >= 4 ? 0xFF : (1u << (2 * n)) - 1); };
    // The hash of the first n lanes of a0 and a1, lane j times H^(n - j)
    // (the powers read under lane masks, so none past the table), with the
    // pending block times H^lead when lead is not 0.
    auto sums = [&](__m512i a0, __m512i a1, unsigned n, unsigned lead) TAMZEL_VAES_GCM {
        const __m512i p0 = _mm512_maskz_loadu_epi64(lanes(n), &table[kPowers - n]);
        const __m512i p1 = n > 4 ? _mm512_maskz_loadu_epi64(lanes(n - 4), &table[kPowers + 4 - n])
                                 : _mm512_setzero_si512();  // public: the length
        __m512i lo = _mm512_clmulepi64_epi128(a0, p0, 0x00), hi = _mm512_clmulepi64_epi128(a0, p0, 0x11);
        __m512i mid = _mm512_xor_si512(_mm512_clmulepi64_epi128(a0, p0, 0x10), _mm512_clmulepi64_epi128(a0, p0, 0x01));
        if (n > 4) {  // public: the length
            lo = _mm512_xor_si512(lo, _mm512_clmulepi64_epi128(a1, p1, 0x00));
            hi = _mm512_xor_si512(hi, _mm512_clmulepi64_epi128(a1, p1, 0x11));
            mid = _mm512_xor_si512(mid, _mm512_xor_si512(_mm512_clmulepi64_epi128(a1, p1, 0x10),
                                                         _mm512_clmulepi64_epi128(a1, p1, 0x01)));
        }
        Wide w{fold4(lo), fold4(hi), fold4(mid)};
        if (lead) mul_add(w, first, power(table, static_cast<int>(lead)));  // public: the count
        return reduce(w);
    };
    if (tag) {  // public: the caller's choice
        const __m128i lens = _mm_set_epi64x(static_cast<long long>(aad_bits), static_cast<long long>(len * 8));
        __m512i l0 = g0, l1 = g1;
        if (blocks < 4)  // public: the length
            l0 = _mm512_mask_broadcast_i32x4(l0, static_cast<__mmask16>(0xFu << (4 * blocks)), lens);
        else
            l1 = _mm512_mask_broadcast_i32x4(l1, static_cast<__mmask16>(0xFu << (4 * (blocks - 4))), lens);
        const __m128i t = sums(l0, l1, blocks + 1, cnt ? blocks + 2 : 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(tag),
                         _mm_xor_si128(_mm_shuffle_epi8(t, reverse()), _mm512_castsi512_si128(b[0])));
    }
    if (!fits) {
        // The pending block and the whole blocks hashed now; the last
        // block's text, zero past it, left pending.
        store_rev(accumulator, sums(g0, g1, whole, cnt ? whole + 1 : 0));
        if (r) {  // public: the length
            const unsigned lane = (blocks - 1) % 4;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pending),
                             _mm512_castsi512_si128(_mm512_maskz_compress_epi64(static_cast<__mmask8>(3u << (2 * lane)),
                                                                                blocks > 4 ? h1 : h0)));
        }
    }
    if (r) {  // public: the length
        // The last block's key stream, whole, for a following piece.
        const unsigned lane = (blocks - 1) % 4;
        const __m512i from = blocks > 4 ? ks1 : ks0;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(last),
                         _mm512_castsi512_si128(_mm512_maskz_compress_epi64(static_cast<__mmask8>(3u << (2 * lane)), from)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), _mm512_castsi512_si128(b[0]));
    _mm512_mask_storeu_epi8(out, m0, o0);
    if (m1) _mm512_mask_storeu_epi8(out + 64, m1, o1);  // public: the length
    if (fits) _mm512_mask_storeu_epi8(pending + cnt, m0, h0);  // public: the length (at most three blocks)
}


TAMZEL_VAES_GCM void gcm128_vaes_crypt(const unsigned char* in, unsigned char* out, size_t blocks,
                                       const AES_SCHED* schedule, unsigned char counter[16],
                                       unsigned char accumulator[16], const GCM128_U128 table[16], int enc,
                                       unsigned char mask[16]) {  // CT: nothing leaks
    const size_t chunks = blocks / 16;
    if (!chunks) return;
    const LaneKeys k(schedule);
    if (mask) {  // public: the message's place
        // E(J0) in one lane, its rounds in the shadow of the first unit's.
        __m128i j = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)),
                                  _mm512_castsi512_si128(k.k[0]));
        for (int r = 1; r < k.rounds; ++r) j = _mm_aesenc_si128(j, _mm512_castsi512_si128(k.k[r]));  // public: the round count
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), _mm_aesenclast_si128(j, _mm512_castsi512_si128(k.k[k.rounds])));
    }
    const bool units = chunks >= kUnitsFrom;
    const UnitPowers p(table, units);
    const __m512i rev = reverse4();
    const __m512i swap = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12));
    // Lanes count up from the counter (its last word made little-endian).
    __m512i c = _mm512_add_epi32(
        _mm512_broadcast_i32x4(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)),
                                                _mm512_castsi512_si128(swap))),
        _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0));
    __m128i x = load_rev(accumulator);
    if (enc)  // public: the direction
        crypt_chunks<true>(in, out, chunks, units, c, k, p, x, swap, rev);
    else
        crypt_chunks<false>(in, out, chunks, units, c, k, p, x, swap, rev);
    store_rev(accumulator, x);
    // The next counter block in one store: a load of the whole block that
    // spanned a smaller store would wait for it to reach the cache.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter),
                     _mm_shuffle_epi8(_mm512_castsi512_si128(c), _mm512_castsi512_si128(swap)));
}

}  // extern "C"

#endif
