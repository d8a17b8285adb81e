// Constant-time exponentiation with AVX-512 IFMA: numbers in 52-bit limbs,
// one per 64-bit lane, and almost-Montgomery products (results below twice
// the modulus) by VPMADD52LUQ/HUQ.
//
// The modulus is replaced by M' = k M with k = -M^-1 mod 2^52, so that
// M' = -1 mod 2^52: each step's reduction multiplier is then limb 0 itself
// and its carry is y + (q >> 52), which keeps the step's scalar chain to one
// multiply. Residues mod M' are residues mod M; the result leaves through
// the ordinary Montgomery reduction mod M.
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit shifts and aligns start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstring>
#include <type_traits>

#include "bn_exp_window.h"
#include "internal/bn_x86.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/wiped.h"

#define TAMZEL_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl,avx512bw,avx512dq,bmi2")))

using namespace tamzel::bn;

namespace {

using u64 = unsigned long long;
using u128 = unsigned __int128;

constexpr u64 kMask = (u64{1} << 52) - 1;

// Propagates the carries of 8V unnormalised lanes: one vector pass leaves
// every lane at most 2^52 + 2^12 - 1, and the carries that remain (from
// lanes over 2^52 - 1 through runs of lanes at exactly 2^52 - 1) come from
// one integer addition over the lanes' bit masks.
template <int V>
TAMZEL_IFMA inline void normalise(__m512i* r) {
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask));
    const __m512i zero = _mm512_setzero_si512();
    __m512i c[V];
    for (int v = 0; v < V; ++v) {
        c[v] = _mm512_srli_epi64(r[v], 52);
        r[v] = _mm512_and_si512(r[v], mask);
    }
    r[0] = _mm512_add_epi64(r[0], _mm512_alignr_epi64(c[0], zero, 7));
    for (int v = 1; v < V; ++v) r[v] = _mm512_add_epi64(r[v], _mm512_alignr_epi64(c[v], c[v - 1], 7));
    u64 gen = 0, prop = 0;
    for (int v = 0; v < V; ++v) {
        gen |= u64{_mm512_cmpgt_epu64_mask(r[v], mask)} << (8 * v);
        prop |= u64{_mm512_cmpeq_epu64_mask(r[v], mask)} << (8 * v);
    }
    const u64 carry_in = ((gen << 1) + prop) ^ prop;
    const __m512i one = _mm512_set1_epi64(1);
    for (int v = 0; v < V; ++v) {
        const auto k = static_cast<__mmask8>(carry_in >> (8 * v));
        r[v] = _mm512_and_si512(_mm512_mask_add_epi64(r[v], k, r[v], one), mask);
    }
}

// out[n] = a[n] b[n] 2^(-52 L) mod m[n] for n < N, each below 2 m[n], for
// a[n], b[n] below 2 m[n], m[n] = -1 mod 2^52 and 2^(52 L) > 4 m[n];
// numbers are 8V limbs with limbs L and up zero. out[n] may be a[n] or b[n].
// The N products are independent and run side by side, step by step, so
// that one's scalar chain fills the other's waits.
//
// Per limb b[i]: R += a b[i] + m y, then R moves down one lane. The vector
// R keeps every lane but lane 0, which the scalar q holds exactly; q also
// carries the next step's a[0] b[i+1] term. The high halves of a b[i] and
// m y join R in the next step (where they land after the move), and the
// scalar reads lane 2 one step ahead (e), so neither the vector's move nor
// its products sit on the path from one y to the next.
//
// That path and the moves between the scalar and the vector side set the
// pace more than the count of multiply-adds: on Zen 5 a squaring form that
// skipped the products below the diagonal (about 14% fewer multiply-adds
// at 1024 bits, for a doubling and lane masks) ran 5-30% slower than this
// product of a number by itself in every run, alone and in pairs
// (BM_Ifma52 in bench/bn_x86_bench.cc times the product).
template <int V, int N>
TAMZEL_IFMA inline void amm_n(u64* const* out, const u64* const* a, const u64* const* b, const u64* const* m,
                              int L) {  // CT: L
    constexpr int S = 8 * V;
    const __m512i zero = _mm512_setzero_si512();
    __m512i r[N][V], av[N][V], mv[N][V];
    for (int n = 0; n < N; ++n)
        for (int v = 0; v < V; ++v) {
            r[n][v] = zero;
            av[n][v] = _mm512_loadu_si512(a[n] + 8 * v);
            mv[n][v] = _mm512_loadu_si512(m[n] + 8 * v);
        }
    // The scalar's a terms for every step, from vectors: lo(a[1] b[i]) +
    // hi(a[0] b[i]) + lo(a[0] b[i + 1]) + hi(a[1] b[i - 1]).
    alignas(64) u64 terms[N][S];
    for (int n = 0; n < N; ++n) {
        const __m512i a0v = _mm512_set1_epi64(static_cast<long long>(a[n][0]));
        const __m512i a1v = _mm512_set1_epi64(static_cast<long long>(a[n][1]));
        __m512i bw[V + 1], lo0[V + 1], hi1[V];
        for (int v = 0; v < V; ++v) {
            bw[v] = _mm512_loadu_si512(b[n] + 8 * v);
            lo0[v] = _mm512_madd52lo_epu64(zero, bw[v], a0v);
            hi1[v] = _mm512_madd52hi_epu64(zero, bw[v], a1v);
        }
        lo0[V] = zero;
        for (int v = 0; v < V; ++v) {
            __m512i sum = _mm512_madd52hi_epu64(_mm512_madd52lo_epu64(zero, bw[v], a1v), bw[v], a0v);
            sum = _mm512_add_epi64(sum, _mm512_alignr_epi64(lo0[v + 1], lo0[v], 1));
            sum = _mm512_add_epi64(sum, _mm512_alignr_epi64(hi1[v], v ? hi1[v - 1] : zero, 7));
            _mm512_store_si512(terms[n] + 8 * v, sum);
        }
    }
    u64 m1[N], m2[N], hi_prev[N], q[N], lane1[N];
    __m512i bprev[N], yprev[N];
    for (int n = 0; n < N; ++n) {
        m1[n] = m[n][1];
        m2[n] = m[n][2];
        bprev[n] = yprev[n] = zero;
        hi_prev[n] = 0;  // hi(m[1] y[i - 1])
        q[n] = (a[n][0] * b[n][0]) & kMask;
        lane1[n] = 0;  // limb 1 at the step's start, less the terms in hi_prev, terms and t
    }
    for (int i = 0; i < L; ++i) {
        for (int n = 0; n < N; ++n) {
            const __m512i bv = _mm512_set1_epi64(static_cast<long long>(b[n][i]));
            __m512i t[V];
            for (int v = 0; v < V; ++v)
                t[v] = _mm512_madd52lo_epu64(
                    _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(zero, av[n][v], bprev[n]), mv[n][v], yprev[n]),
                    av[n][v], bv);
            const u64 e = static_cast<u64>(
                _mm_cvtsi128_si64(_mm512_extracti64x2_epi64(_mm512_add_epi64(r[n][0], t[0]), 1)));
            const u64 pre = tamzel::ct::barrier(lane1[n] + hi_prev[n] + terms[n][i]);  // summed before q arrives
            const u64 y = q[n] & kMask;
            const __m512i yv = _mm512_set1_epi64(static_cast<long long>(y));
            for (int v = 0; v < V; ++v)
                r[n][v] = _mm512_add_epi64(r[n][v], _mm512_madd52lo_epu64(t[v], mv[n][v], yv));
            for (int v = 0; v + 1 < V; ++v) r[n][v] = _mm512_alignr_epi64(r[n][v + 1], r[n][v], 1);
            r[n][V - 1] = _mm512_alignr_epi64(zero, r[n][V - 1], 1);
            lane1[n] = e + ((m2[n] * q[n]) & kMask);
            hi_prev[n] = static_cast<u64>((static_cast<u128>(m1[n]) * y) >> 52);
            // m[0] y + q = y 2^52 + (q - y) since m[0] = 2^52 - 1: its top is y + (q >> 52).
            const u64 part = tamzel::ct::barrier(pre + y + (q[n] >> 52));
            q[n] = part + ((m1[n] * q[n]) & kMask);  // m[1] y mod 2^52 needs only q mod 2^52
            bprev[n] = bv;
            yprev[n] = yv;
        }
    }
    for (int n = 0; n < N; ++n) {
        for (int v = 0; v < V; ++v)
            r[n][v] = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(r[n][v], av[n][v], bprev[n]), mv[n][v], yprev[n]);
        r[n][0] = _mm512_mask_set1_epi64(r[n][0], 1, static_cast<long long>(q[n]));
        normalise<V>(r[n]);
        for (int v = 0; v < V; ++v) _mm512_storeu_si512(out[n] + 8 * v, r[n][v]);
    }
}

// One product: out = a b 2^(-52 L) mod m as above.
template <int V>
TAMZEL_IFMA void amm(u64* out, const u64* a, const u64* b, const u64* m, int L) {  // CT: L
    amm_n<V, 1>(&out, &a, &b, &m, L);
}

// Entry idx of n entries of 8V limbs, every entry read under a mask.
template <int V>
TAMZEL_IFMA void gather(u64* out, const u64* table, int n, int idx) {  // CT: n
    const __m512i want = _mm512_set1_epi64(idx);
    __m512i acc[V];
    for (int v = 0; v < V; ++v) acc[v] = _mm512_setzero_si512();
    for (int k = 0; k < n; ++k) {
        const __mmask8 pick = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(k), want);
        const u64* e = table + static_cast<size_t>(k) * 8 * V;
        for (int v = 0; v < V; ++v) acc[v] = _mm512_mask_mov_epi64(acc[v], pick, _mm512_loadu_si512(e + 8 * v));
    }
    for (int v = 0; v < V; ++v) _mm512_storeu_si512(out + 8 * v, acc[v]);
}

// Limbs of 32 bits to limbs of 52 bits (out has room for words limbs).
void to_52(u64* out, int words, const Limb* in, int n) {  // CT: the counts
    std::memset(out, 0, sizeof(u64) * static_cast<size_t>(words));
    for (int i = 0; i < n; ++i) {
        const int bit = 32 * i, at = bit / 52, shift = bit % 52;
        const u64 v = in[i];
        out[at] |= (v << shift) & kMask;
        if (shift > 20 && at + 1 < words) out[at + 1] |= v >> (52 - shift);
    }
}

void from_52(Limb* out, int n, const u64* in, int words) {  // CT: the counts
    for (int i = 0; i < n; ++i) {
        const int bit = 32 * i, at = bit / 52, shift = bit % 52;
        u64 v = at < words ? in[at] >> shift : 0;
        if (shift > 20 && at + 1 < words) v |= in[at + 1] << (52 - shift);
        out[i] = static_cast<Limb>(v);
    }
}

// The working numbers and the table in one 64-byte aligned block, wiped
// and freed when the call ends.
struct Block {
    unsigned char* raw = nullptr;
    size_t bytes = 0;
    u64* words = nullptr;
    bool get(size_t n) {
        bytes = n * sizeof(u64) + 64;
        raw = static_cast<unsigned char*>(VARL_malloc(bytes));
        if (!raw) return false;
        words = reinterpret_cast<u64*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63});
        return true;
    }
    ~Block() {
        if (raw) VARL_clear_free(raw, bytes);
    }
};

// M' = k m in 52-bit limbs for k = -m^-1 mod 2^52 (m odd, at least two
// limbs), so that M' = -1 mod 2^52.
void scaled_modulus_52(u64* out, int words, const BIGNUM* m) {  // CT: the counts
    const u64 m0 = u64{m->limbs[0]} | u64{m->limbs[1]} << 32;
    u64 inv = m0;
    for (int i = 0; i < 5; ++i) inv *= 2 - m0 * inv;
    const u64 k = (0 - inv) & kMask;
    to_52(out, words, m->limbs, m->used);
    u64 carry = 0;
    for (int i = 0; i < words; ++i) {
        const u128 t = static_cast<u128>(out[i]) * k + carry;
        out[i] = static_cast<u64>(t) & kMask;
        carry = static_cast<u64>(t >> 52);
    }
}

// Numbers of up to this many vectors run side by side in pairs; with more,
// two products' registers no longer fit and a pair is no faster than two
// runs in turn.
constexpr int kPairVectors = 4;

// One constant-time exponentiation's numbers in 52-bit limbs, each of 8V
// limbs in the call's work block: M', R'^2 mod m (R' = 2^(52 L)), R mod m
// (R = 2^(32 top), m's own), the base, the accumulator, a gathered power,
// then the table of powers.
enum { kM, kRR, kOne, kBase, kAcc, kPow, kWork };

struct ExpIfma {
    const BIGNUM* p;
    u64* num[kWork];
    u64* table;
};

// Lays h over words and fills its numbers for a^p mod m. Residues mod M'
// are residues mod m, so R'^2 need only agree with 2^(104 L) mod m: it is
// m's own R^2 times 2^(104 L - 64 top), which is below m, by two fixed-top
// Montgomery products (no division by the secret modulus).
int prepare(ExpIfma& h, u64* words, int S, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_MONT_CTX* mc,
            int L, BN_CTX* ctx) {  // CT: the counts
    const int top = m->used;
    h.p = p;
    for (int i = 0; i < kWork; ++i) h.num[i] = words + static_cast<size_t>(i) * S;
    h.table = words + static_cast<size_t>(kWork) * S;
    WipedFrame<3> tmp(ctx);
    if (!tmp.ok()) return 0;
    BIGNUM *shift = tmp[0], *rr2 = tmp[1], *one = tmp[2];
    if (!BN_assign_word(shift, 0) || !BN_enable_bit(shift, 104 * L - 64 * top) ||
        !bn_mont_multiply_fixed_top(rr2, shift, &mc->r_squared, mc, ctx) ||
        !bn_mont_multiply_fixed_top(rr2, rr2, &mc->r_squared, mc, ctx) || !bn_mont_one(one, m, mc, ctx))
        return 0;
    scaled_modulus_52(h.num[kM], S, m);
    to_52(h.num[kRR], S, rr2->limbs, rr2->used);
    to_52(h.num[kOne], S, one->limbs, one->used);
    to_52(h.num[kBase], S, a->limbs, a->used);
    return 1;
}

// The N exponentiations of h side by side: the same window w and exponent
// limb count for all, every product of one step taken for all at once.
template <int V, int N>
TAMZEL_IFMA void run(ExpIfma* h, int L, int w) {  // CT: the counts and w
    constexpr int S = 8 * V;
    const int powers = 1 << w;
    u64* out[N];
    const u64 *x[N], *y[N], *mw[N];
    for (int n = 0; n < N; ++n) mw[n] = h[n].num[kM];
    auto step = [&](auto&& pick) {
        for (int n = 0; n < N; ++n) pick(n, out[n], x[n], y[n]);
        amm_n<V, N>(out, x, y, mw, L);
    };
    // Powers 0 .. 2^w - 1 in the Montgomery form of M'.
    for (int n = 0; n < N; ++n) h[n].num[kPow][0] = 1;
    step([&](int n, u64*& o, const u64*& a, const u64*& b) {  // 2^(52 L) mod M'
        o = h[n].table, a = h[n].num[kRR], b = h[n].num[kPow];
    });
    step([&](int n, u64*& o, const u64*& a, const u64*& b) {  // the base
        o = h[n].table + S, a = h[n].num[kBase], b = h[n].num[kRR];
    });
    for (int i = 2; i < powers; ++i)
        step([&](int n, u64*& o, const u64*& a, const u64*& b) {
            o = h[n].table + static_cast<size_t>(i) * S, a = h[n].table + static_cast<size_t>(i - 1) * S,
            b = h[n].table + S;
        });
    int ctbits = 32 * h[0].p->used;
    const int w0 = (ctbits - 1) % w + 1;
    ctbits -= w0;
    for (int n = 0; n < N; ++n)
        gather<V>(h[n].num[kAcc], h[n].table, powers, static_cast<int>(bits_at(h[n].p, ctbits) & ((1u << w0) - 1)));
    auto square = [&](int n, u64*& o, const u64*& a, const u64*& b) { o = h[n].num[kAcc], a = b = o; };
    auto times_power = [&](int n, u64*& o, const u64*& a, const u64*& b) {
        o = h[n].num[kAcc], a = o, b = h[n].num[kPow];
    };
    while (ctbits > 0) {
        for (int i = 0; i < w; ++i) step(square);
        ctbits -= w;
        for (int n = 0; n < N; ++n)
            gather<V>(h[n].num[kPow], h[n].table, powers, static_cast<int>(bits_at(h[n].p, ctbits) & (powers - 1)));
        step(times_power);
    }
    // acc 2^(-52 L) R mod M', with R = 2^(32 top), for the reduction mod m.
    step([&](int n, u64*& o, const u64*& a, const u64*& b) {
        o = h[n].num[kAcc], a = o, b = h[n].num[kOne];
    });
}

// rr = the accumulator of h reduced mod m.
int finish(BIGNUM* rr, const ExpIfma& h, int S, const BIGNUM* m, BN_MONT_CTX* mc, BN_CTX* ctx) {  // CT: the counts
    WipedFrame<1> tmp(ctx);
    if (!tmp.ok()) return 0;
    BIGNUM* x = tmp[0];
    const int xwords = m->used + 2;
    if (!bn_ensure_words(x, xwords)) return 0;
    from_52(x->limbs, xwords, h.num[kAcc], S);
    x->used = xwords;
    x->negative = 0;
    return BN_from_mont_form(rr, x, mc, ctx);
}

// rr[n] = a[n]^p[n] mod m[n] for n < N: moduli of one limb count (L 52-bit
// limbs) and exponents of one limb count, side by side.
template <int V, int N>
int exp_ifma(BIGNUM* const* rr, const BIGNUM* const* a, const BIGNUM* const* p, const BIGNUM* const* m,
             BN_MONT_CTX* const* mc, int L, BN_CTX* ctx) {  // CT: the limb counts
    constexpr int S = 8 * V;
    // Up to four vectors a number, windows of 6 bits save 5-bit windows'
    // products only on exponents longer than the gather, which reads the
    // whole table, pays back.
    const int w = ct_window_bits(32 * p[0]->used) > 5 && V <= kPairVectors ? 5 : ct_window_bits(32 * p[0]->used);
    const size_t per = static_cast<size_t>(kWork + (1 << w)) * S;
    Block block;
    if (!block.get(per * N)) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memset(block.words, 0, per * N * sizeof(u64));
    ExpIfma h[N];
    for (int n = 0; n < N; ++n)
        if (!prepare(h[n], block.words + n * per, S, a[n], p[n], m[n], mc[n], L, ctx)) return 0;
    run<V, N>(h, L, w);
    for (int n = 0; n < N; ++n)
        if (!finish(rr[n], h[n], S, m[n], mc[n], ctx)) return 0;
    return 1;
}

// rr = a^p mod m for an exponent that is not secret (its bits choose the
// steps), a below m. Residues mod M' are residues mod m, so the numbers
// need only agree with their values mod m: the base enters Montgomery form
// through R'^2 mod m (R' = 2^(52 L)), made from m's own R^2 by a shift,
// and the result leaves through the ordinary reduction mod m.
template <int V>
int exp_public_ifma(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_MONT_CTX* mc, int L,
                    BN_CTX* ctx) {  // CT: the limb counts and the exponent's bits
    constexpr int S = 8 * V;
    const int top = m->used;
    WipedFrame<3> tmp(ctx);
    if (!tmp.ok()) return 0;
    BIGNUM *rr2 = tmp[0], *one = tmp[1], *x = tmp[2];
    if (mc->r_bits != 32 * top || 52 * L < mc->r_bits ||
        !BN_lshift(rr2, &mc->r_squared, 2 * (52 * L - mc->r_bits)) || !BN_mod_nonneg(rr2, rr2, m, ctx) || !bn_mont_one(one, m, mc, ctx))
        return 0;
    alignas(64) u64 num[5][S];
    tamzel::WipeOnExit wipe(num, sizeof num);
    enum { kM, kRR, kOne, kBase, kAcc };
    scaled_modulus_52(num[kM], S, m);
    to_52(num[kRR], S, rr2->limbs, rr2->used);
    to_52(num[kOne], S, one->limbs, one->used);
    to_52(num[kBase], S, a->limbs, a->used);
    const u64* mw = num[kM];
    amm<V>(num[kBase], num[kBase], num[kRR], mw, L);  // a R' mod m, below 2 M'
    u64* acc = num[kAcc];
    std::memcpy(acc, num[kBase], sizeof num[kBase]);
    for (int i = BN_bit_length(p) - 2; i >= 0; --i) {
        amm<V>(acc, acc, acc, mw, L);
        if (BN_test_bit(p, i)) amm<V>(acc, acc, num[kBase], mw, L);  // public: the exponent
    }
    // acc R / R' = a^p R mod m, then the reduction mod m.
    amm<V>(acc, acc, num[kOne], mw, L);
    const int xwords = top + 2;
    if (!bn_ensure_words(x, xwords)) return 0;
    from_52(x->limbs, xwords, acc, S);
    x->used = xwords;
    x->negative = 0;
    return BN_from_mont_form(rr, x, mc, ctx);
}

// For a modulus of top limbs: runs run(L, width) with the number of 52-bit
// limbs L and the vectors per number as a constant, -1 for sizes these
// routines do not take.
template <class Run>
int by_size(int top, Run run) {  // CT: top
    if (top < 16 || top > 96) return -1;  // public: sizes
    // 2^(52 L) > 4 M' with M' below 2^(32 top + 52).
    const int L = (32 * top + 54 + 51) / 52;
    switch (L / 8 + 1) {  // public: the modulus size; leaves limb L of every number zero
        case 2: return run(L, std::integral_constant<int, 2>{});
        case 3: return run(L, std::integral_constant<int, 3>{});
        case 4: return run(L, std::integral_constant<int, 4>{});
        case 5: return run(L, std::integral_constant<int, 5>{});
        case 6: return run(L, std::integral_constant<int, 6>{});
        case 7: return run(L, std::integral_constant<int, 7>{});
        case 8: return run(L, std::integral_constant<int, 8>{});
        default: return -1;
    }
}

}  // namespace

extern "C" int bn_mod_exp_ifma_public(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m,
                                      BN_MONT_CTX* mc, BN_CTX* ctx) {  // CT: the limb counts and p
    if (a->negative || BN_compare_magnitude(a, m) >= 0 || BN_bit_length(p) == 0 || p->negative) return -1;
    return by_size(m->used, [&](int L, auto width) { return exp_public_ifma<width()>(rr, a, p, m, mc, L, ctx); });
}

extern "C" int bn_mod_exp_ifma(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_MONT_CTX* mc,
                               BN_CTX* ctx) {  // CT: the limb counts
    if (a->used > m->used || p->used == 0 || mc->r_bits != 32 * m->used) return -1;  // public: sizes
    return by_size(m->used, [&](int L, auto width) {
        return exp_ifma<width(), 1>(&rr, &a, &p, &m, &mc, L, ctx);
    });
}

extern "C" int bn_mod_exp_ifma_pair(BIGNUM* rr1, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* m1,
                                    BN_MONT_CTX* mc1, BIGNUM* rr2, const BIGNUM* a2, const BIGNUM* p2,
                                    const BIGNUM* m2, BN_MONT_CTX* mc2, BN_CTX* ctx) {  // CT: the limb counts
    const int top = m1->used;
    // public: sizes; a first result over the second's operands would change
    // them before the second starts, as one after the other does.
    if (rr1 == a2 || rr1 == p2 || rr1 == m2 || m2->used != top || p1->used != p2->used || p1->used == 0 || a1->used > top || a2->used > top ||
        mc1->r_bits != 32 * top || mc2->r_bits != 32 * top)
        return -1;
    BIGNUM* const rr[2] = {rr1, rr2};
    const BIGNUM* const a[2] = {a1, a2};
    const BIGNUM* const p[2] = {p1, p2};
    const BIGNUM* const m[2] = {m1, m2};
    BN_MONT_CTX* const mc[2] = {mc1, mc2};
    return by_size(top, [&](int L, auto width) {
        if constexpr (decltype(width)::value > kPairVectors) {
            return -1;
        } else {
            return exp_ifma<width(), 2>(rr, a, p, m, mc, L, ctx);
        }
    });
}


extern "C" int bn_ifma_montgomery_52(uint64_t* const* out, const uint64_t* const* a, const uint64_t* const* b,
                                     const uint64_t* const* m, int n, int limbs) {  // CT: n and limbs
    if (limbs < 9 || limbs > 63 || (n != 1 && n != 2)) return -1;  // public: sizes
    u64* o[2];
    const u64 *x[2], *y[2], *w[2];
    for (int k = 0; k < n; ++k) {
        o[k] = reinterpret_cast<u64*>(out[k]);
        x[k] = reinterpret_cast<const u64*>(a[k]);
        y[k] = reinterpret_cast<const u64*>(b[k]);
        w[k] = reinterpret_cast<const u64*>(m[k]);
    }
    auto take = [&](auto width) {
        constexpr int V = decltype(width)::value;
        if (n == 1) {
            amm_n<V, 1>(o, x, y, w, limbs);
            return 1;
        }
        if constexpr (V <= kPairVectors) {
            amm_n<V, 2>(o, x, y, w, limbs);
            return 1;
        }
        return -1;
    };
    switch (limbs / 8 + 1) {  // public: sizes
        case 2: return take(std::integral_constant<int, 2>{});
        case 3: return take(std::integral_constant<int, 3>{});
        case 4: return take(std::integral_constant<int, 4>{});
        case 5: return take(std::integral_constant<int, 5>{});
        case 6: return take(std::integral_constant<int, 6>{});
        case 7: return take(std::integral_constant<int, 7>{});
        default: return take(std::integral_constant<int, 8>{});
    }
}

#endif
