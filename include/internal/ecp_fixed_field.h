// Field arithmetic modulo the NIST primes and the SM2 prime in a fixed
// number of limbs:
// Montgomery residues (R = 2^(64 L) for L 64-bit words, the same R for
// 64- and 32-bit limbs) with word-by-word Montgomery products for P-256,
// P-384 and SM2, plain residues with the Mersenne fold for P-521; masked final
// subtractions and Fermat inversion over the public exponent p - 2.
//
// A form's macros header (ecp_fixed_macros_*.h) defines TAMZEL_EC_FN (the
// attributes of its functions) and TAMZEL_EC_LIMB (uint64_t or uint32_t)
// before this header is included; with TAMZEL_EC_MULX the products use
// MULX and the ADCX/ADOX carry chains.
// Everything here has internal linkage, so forms built for different
// targets never merge.
#ifndef TAMZEL_INTERNAL_ECP_FIXED_FIELD_H
#define TAMZEL_INTERNAL_ECP_FIXED_FIELD_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "internal/constant_time.h"
#include "internal/ec_fixed.h"
#include "internal/ecp_fixed_order.h"
#include "internal/ecp_fixed_tables.h"
#include "varnel/crypto.h"

#if defined(TAMZEL_EC_MULX)
#include <immintrin.h>
#endif
#if defined(__SIZEOF_INT128__)
#include "internal/ecp_fixed_divsteps.h"
#endif

namespace tamzel::ec::fixed {
namespace {

using Limb = TAMZEL_EC_LIMB;

// The products and the loops over tables stay out of line: inlined into
// every formula and unrolled they make the code large and no faster. The
// P-256 products and squares of the MULX form are the exception: one block
// each, inlined, they save the call and let the formulas overlap them
// (their callers need the form's target attributes).
#define TAMZEL_EC_NOINLINE TAMZEL_EC_FN __attribute__((noinline))
// Sanitized builds keep them out of line: instrumented and inlined into
// every formula they take many minutes to compile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMZEL_EC_P256_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMZEL_EC_P256_SANITIZED 1
#endif
#endif
#if defined(TAMZEL_EC_P256_SANITIZED)
#define TAMZEL_EC_P256_FN TAMZEL_EC_NOINLINE
#else
#define TAMZEL_EC_P256_FN TAMZEL_EC_FN inline __attribute__((always_inline))
#endif

template <class L>
struct WideOf;
#if defined(__SIZEOF_INT128__)
template <>
struct WideOf<uint64_t> {
    using type = unsigned __int128;
};
#endif
template <>
struct WideOf<uint32_t> {
    using type = uint64_t;
};
using Wide = typename WideOf<Limb>::type;
constexpr int kLimbBits = 8 * sizeof(Limb);
constexpr int kPerWord = 64 / kLimbBits;

// a + b + carry and a - b - borrow; carry and borrow are 0 or 1 and take
// the one out.
TAMZEL_EC_FN inline Limb add_carry(Limb a, Limb b, Limb& carry) {
#if defined(TAMZEL_EC_MULX)
    unsigned long long r;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &r);
    return r;
#else
    const Wide s = Wide{a} + b + carry;
    carry = static_cast<Limb>(s >> kLimbBits);
    return static_cast<Limb>(s);
#endif
}
TAMZEL_EC_FN inline Limb sub_borrow(Limb a, Limb b, Limb& borrow) {
#if defined(TAMZEL_EC_MULX)
    unsigned long long r;
    borrow = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &r);
    return r;
#else
    const Wide d = Wide{a} - b - borrow;
    borrow = static_cast<Limb>(d >> kLimbBits) & 1;
    return static_cast<Limb>(d);
#endif
}

// The double-width product a b: low limb returned, high limb in hi.
TAMZEL_EC_FN inline Limb mul_wide(Limb a, Limb b, Limb& hi) {
#if defined(TAMZEL_EC_MULX)
    unsigned long long h;
    const Limb lo = _mulx_u64(a, b, &h);
    hi = h;
    return lo;
#else
    const Wide p = Wide{a} * b;
    hi = static_cast<Limb>(p >> kLimbBits);
    return static_cast<Limb>(p);
#endif
}

// The generated constants of a curve.
struct CurveTables {
    int words;
    const uint64_t* p;
    const uint64_t* rr;
    const uint64_t* one;
    const uint64_t* b;
    const uint64_t* base;
    const uint64_t* odd_g;  // G, 3G, .., (2^(w-1) - 1) G for the curve's width w (kXXXOddGBits)
    int comb_bits;  // signed digits of comb_bits bits
    int comb_spacing;
    int comb_tables;
};
constexpr CurveTables tables_of(Curve c) {
    using namespace tables;
    switch (c) {
        case Curve::P256: return {kP256Words, kP256P, kP256RR, kP256One, kP256B, kP256Base, kP256OddG, kP256CombBits, kP256CombSpacing, kP256CombTables};
        case Curve::P384: return {kP384Words, kP384P, kP384RR, kP384One, kP384B, kP384Base, kP384OddG, kP384CombBits, kP384CombSpacing, kP384CombTables};
        case Curve::P521: return {kP521Words, kP521P, kP521RR, kP521One, kP521B, kP521Base, kP521OddG, kP521CombBits, kP521CombSpacing, kP521CombTables};
        case Curve::SM2: return {kSM2Words, kSM2P, kSM2RR, kSM2One, kSM2B, kSM2Base, kSM2OddG, kSM2CombBits, kSM2CombSpacing, kSM2CombTables};
    }
    return {};
}

// The order n of a curve in the same layout: the modulus of the scalar
// field (p stands for n, b for 2^(8 B) R mod n; no point tables).
template <int W>
constexpr CurveTables order_tables(const tables::OrderWords<W>& o) {
    return {W, o.n, o.rr, o.one, o.wide, nullptr, nullptr, 0, 0, 0};
}
constexpr CurveTables order_tables_of(Curve c) {
    using namespace tables;
    switch (c) {
        case Curve::P256: return order_tables(kP256Order);
        case Curve::P384: return order_tables(kP384Order);
        case Curve::P521: return order_tables(kP521Order);
        case Curve::SM2: return order_tables(kSM2Order);
    }
    return {};
}

// Limb i of a value given in 64-bit words.
constexpr Limb limb_of(const uint64_t* w, int i) {
    return static_cast<Limb>(w[i / kPerWord] >> (kLimbBits * (i % kPerWord)));
}

// Order false: the field modulo p; true: the scalars modulo n, always as
// Montgomery residues.
template <Curve C, bool Order = false>
struct Field {
    static constexpr CurveTables K = Order ? order_tables_of(C) : tables_of(C);
    static constexpr int N = K.words * kPerWord;
    static constexpr size_t kBytes = field_bytes(C);

    struct Fe {
        Limb v[N];
    };

    static constexpr Fe load(const uint64_t* w) {
        Fe r{};
        for (int i = 0; i < N; ++i) r.v[i] = limb_of(w, i);
        return r;
    }
    // P-521 keeps plain residues (its prime needs no Montgomery form); the
    // others Montgomery residues.
    static constexpr bool kMontgomery = Order || C != Curve::P521;
    // The P-256 rows below use the form of p.
    static constexpr bool kP256Rows = C == Curve::P256 && !Order;
    static constexpr Fe kP = load(K.p);
    static constexpr Fe kRR = load(K.rr);
    static constexpr Fe kOne = load(K.one);
    static constexpr Fe kB = load(K.b);
    // -p^-1 mod 2^kLimbBits by Newton steps (each doubles the good bits).
    static constexpr Limb n0() {
        Limb inv = 1;
        for (int i = 0; i < 7; ++i) inv = static_cast<Limb>(inv * (2 - kP.v[0] * inv));
        return static_cast<Limb>(0 - inv);
    }
    static constexpr Limb kN0 = n0();
    static_assert(static_cast<Limb>(kN0 * kP.v[0]) == static_cast<Limb>(~Limb{0}));
    static constexpr int bit_length_p() {
        int top = N - 1;
        while (kP.v[top] == 0) --top;
        int bits = 0;
        for (Limb t = kP.v[top]; t != 0; t >>= 1) ++bits;
        return top * kLimbBits + bits;
    }
    static constexpr int kPBits = bit_length_p();
    static_assert(kPBits == (C == Curve::P384 ? 384 : C == Curve::P521 ? 521 : 256));

    // r = t - p when t (value t + hi 2^(N bits), below 2p) is at least p,
    // else t.
    TAMZEL_EC_FN static void reduce_once(Fe& r, const Limb* t, Limb hi) {  // CT: nothing leaks
        Limb s[N];
        Limb borrow = 0;
        for (int i = 0; i < N; ++i) s[i] = sub_borrow(t[i], kP.v[i], borrow);
        // All ones only when t < p (no top word and a borrow).
        const Limb keep = ct::barrier(static_cast<Limb>(hi - borrow));
        // Limb by limb in general registers: vector code here would read
        // back the fresh limbs with wider loads and stall on them.
        for (int i = 0; i < N; ++i) r.v[i] = ct::barrier(static_cast<Limb>((t[i] & keep) | (s[i] & ~keep)));
    }

#if defined(TAMZEL_EC_MULX)
    using u64 = unsigned long long;
    // t[0 .. Len-1] += a[0 .. Len-1] b, returning the word above: MULX
    // products, the low halves on the carry flag (ADCX), the high halves
    // on the overflow flag (ADOX).
    template <int Len = N>
    TAMZEL_EC_FN static u64 mul_add(void* t, const Limb* a, u64 b) {  // CT: nothing leaks
        u64 top;
        __asm__ volatile(
            "xor %%eax, %%eax\n"
            ".set .Lec_off, 0\n"
            ".rept %c[n]\n"
            "mulx .Lec_off(%[a]), %%r8, %%r9\n"
            "adcx .Lec_off(%[t]), %%r8\n"
            "adox %%rax, %%r8\n"
            "mov %%r8, .Lec_off(%[t])\n"
            "mov %%r9, %%rax\n"
            ".set .Lec_off, .Lec_off+8\n"
            ".endr\n"
            "mov $0, %%r8d\n"
            "adcx %%r8, %%rax\n"
            "adox %%r8, %%rax\n"
            : "=&a"(top)
            : [t] "r"(t), [a] "r"(a), "d"(b), [n] "i"(Len)
            : "r8", "r9", "cc", "memory");
        return top;
    }

    // t[0 .. 2N-1] = a^2: the cross products a_i a_j (i < j) once, a row a
    // word, doubled, then the squares on the diagonal. t starts at zero.
    TAMZEL_EC_FN static void square_words(Limb* t, const Fe& a) {  // CT: nothing leaks
        [&]<int... I>(std::integer_sequence<int, I...>) {
            ((t[I + N] = static_cast<Limb>(mul_add<N - 1 - I>(t + 2 * I + 1, a.v + I + 1, a.v[I]))), ...);
        }(std::make_integer_sequence<int, N - 1>{});
        t[2 * N - 1] = static_cast<Limb>(t[2 * N - 2] >> 63);
        for (int i = 2 * N - 2; i > 0; --i) t[i] = static_cast<Limb>((t[i] << 1) | (t[i - 1] >> 63));
        Limb carry = 0;
        for (int i = 0; i < N; ++i) {
            Limb hi;
            const Limb lo = mul_wide(a.v[i], a.v[i], hi);
            t[2 * i] = add_carry(t[2 * i], lo, carry);
            t[2 * i + 1] = add_carry(t[2 * i + 1], hi, carry);
        }
    }

    // r = t / R mod p for t (2N words) below p R: a row of m p a word, each
    // row's carry deferred to the next row's top word.
    TAMZEL_EC_FN static void mont_reduce(Fe& r, Limb* t) {  // CT: nothing leaks
        Limb carry = 0;
        for (int i = 0; i < N; ++i) {
            const Limb top = static_cast<Limb>(mul_add(t + i, kP.v, t[i] * kN0));
            t[i + N] = add_carry(t[i + N], top, carry);
        }
        reduce_once(r, t + N, carry);
    }

    // Four- and six-word Montgomery products: one row of a b_i after
    // another, each followed by a reduction step, in one block of MULX
    // products with the low halves on the carry flag (ADCX) and the high
    // halves on the overflow flag (ADOX); the window of N + 2 words rotates
    // through the registers, so no carry is ever parked. Each step adds m p
    // for m = t0 n0. t gets the N + 1 words of the result, below 2p.
#define TAMZEL_EC_MAC(src, lo_to, hi_to) \
    "mulx " src ", %[lo], %[hi]\n"      \
    "adcx %[lo], %[" #lo_to "]\n"       \
    "adox %[hi], %[" #hi_to "]\n"
#define TAMZEL_EC_ROW_START(off, w0) "mov " #off "(%[b]), %%rdx\n" "xor %k[" #w0 "], %k[" #w0 "]\n"
#define TAMZEL_EC_STEP_START(w0) "mov %[" #w0 "], %%rdx\n" "imul %[n0], %%rdx\n" "xor %k[lo], %k[lo]\n"
// The two chains' last carries: into top (and the word above) from zero.
#define TAMZEL_EC_CHAIN_END(zero, top, above) \
    "adcx %[" #zero "], %[" #top "]\n"        \
    "adox %[" #zero "], %[" #above "]\n"      \
    "adc $0, %[" #above "]\n"
#define TAMZEL_EC_ROW4(off, w1, w2, w3, w4, w5, w0)                                               \
    TAMZEL_EC_ROW_START(off, w0)                                                                  \
    TAMZEL_EC_MAC("0(%[a])", w1, w2) TAMZEL_EC_MAC("8(%[a])", w2, w3) TAMZEL_EC_MAC("16(%[a])", w3, w4) \
    TAMZEL_EC_MAC("24(%[a])", w4, w5) TAMZEL_EC_CHAIN_END(w0, w5, w0)
#define TAMZEL_EC_ROW6(off, w1, w2, w3, w4, w5, w6, w7, w0)                                       \
    TAMZEL_EC_ROW_START(off, w0)                                                                  \
    TAMZEL_EC_MAC("0(%[a])", w1, w2) TAMZEL_EC_MAC("8(%[a])", w2, w3) TAMZEL_EC_MAC("16(%[a])", w3, w4) \
    TAMZEL_EC_MAC("24(%[a])", w4, w5) TAMZEL_EC_MAC("32(%[a])", w5, w6) TAMZEL_EC_MAC("40(%[a])", w6, w7) \
    TAMZEL_EC_CHAIN_END(w0, w7, w0)
#define TAMZEL_EC_STEP4(w0, w1, w2, w3, w4, w5)                                                   \
    TAMZEL_EC_STEP_START(w0)                                                                      \
    TAMZEL_EC_MAC("%[p0]", w0, w1) TAMZEL_EC_MAC("%[p1]", w1, w2) TAMZEL_EC_MAC("%[p2]", w2, w3)  \
    TAMZEL_EC_MAC("%[p3]", w3, w4) TAMZEL_EC_CHAIN_END(w0, w4, w5)
#define TAMZEL_EC_STEP6(w0, w1, w2, w3, w4, w5, w6, w7)                                           \
    TAMZEL_EC_STEP_START(w0)                                                                      \
    TAMZEL_EC_MAC("%[p0]", w0, w1) TAMZEL_EC_MAC("%[p1]", w1, w2) TAMZEL_EC_MAC("%[p2]", w2, w3)  \
    TAMZEL_EC_MAC("%[p3]", w3, w4) TAMZEL_EC_MAC("%[p4]", w4, w5) TAMZEL_EC_MAC("%[p5]", w5, w6)  \
    TAMZEL_EC_CHAIN_END(w0, w6, w7)
// a b0 into the first N + 1 words, the word above cleared.
#define TAMZEL_EC_FIRST_ROW4                \
    "mov 0(%[b]), %%rdx\n"                  \
    "mulx 0(%[a]), %[r0], %[lo]\n"          \
    "mulx 8(%[a]), %[r1], %[hi]\n"          \
    "add %[lo], %[r1]\n"                    \
    "mulx 16(%[a]), %[r2], %[lo]\n"         \
    "adc %[hi], %[r2]\n"                    \
    "mulx 24(%[a]), %[r3], %[r4]\n"         \
    "adc %[lo], %[r3]\n"                    \
    "adc $0, %[r4]\n"                       \
    "mov $0, %k[r5]\n"
#define TAMZEL_EC_ROWS4(STEP)                      \
    TAMZEL_EC_FIRST_ROW4                           \
    STEP(r0, r1, r2, r3, r4, r5)                   \
    TAMZEL_EC_ROW4(8, r1, r2, r3, r4, r5, r0)      \
    STEP(r1, r2, r3, r4, r5, r0)                   \
    TAMZEL_EC_ROW4(16, r2, r3, r4, r5, r0, r1)     \
    STEP(r2, r3, r4, r5, r0, r1)                   \
    TAMZEL_EC_ROW4(24, r3, r4, r5, r0, r1, r2)     \
    STEP(r3, r4, r5, r0, r1, r2)
#define TAMZEL_EC_ROWS_OUT(...) [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), \
    [r4] "=&r"(r4), [r5] "=&r"(r5), __VA_ARGS__ [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx)
#define TAMZEL_EC_ROWS_IN(...) [a] "r"(a.v), [b] "r"(b.v), [p0] "m"(kP.v[0]), [p1] "m"(kP.v[1]), \
    [p2] "m"(kP.v[2]), [p3] "m"(kP.v[3]), __VA_ARGS__ [n0] "m"(kN0)

    TAMZEL_EC_FN static void mul_rows(Limb* t, const Fe& a, const Fe& b) {  // CT: nothing leaks
        static_assert(N == 4 || N == 6);
        u64 r0, r1, r2, r3, r4, r5, lo, hi, dx;  // dx: rdx, which the block uses
        if constexpr (N == 4) {
            __asm__(TAMZEL_EC_ROWS4(TAMZEL_EC_STEP4)
                    : TAMZEL_EC_ROWS_OUT()
                    : TAMZEL_EC_ROWS_IN()
                    : "cc", "memory");
        } else {
            u64 r6, r7;
            __asm__("mov 0(%[b]), %%rdx\n"
                    "mulx 0(%[a]), %[r0], %[lo]\n"
                    "mulx 8(%[a]), %[r1], %[hi]\n"
                    "add %[lo], %[r1]\n"
                    "mulx 16(%[a]), %[r2], %[lo]\n"
                    "adc %[hi], %[r2]\n"
                    "mulx 24(%[a]), %[r3], %[hi]\n"
                    "adc %[lo], %[r3]\n"
                    "mulx 32(%[a]), %[r4], %[lo]\n"
                    "adc %[hi], %[r4]\n"
                    "mulx 40(%[a]), %[r5], %[r6]\n"
                    "adc %[lo], %[r5]\n"
                    "adc $0, %[r6]\n"
                    "mov $0, %k[r7]\n"
                    TAMZEL_EC_STEP6(r0, r1, r2, r3, r4, r5, r6, r7)
                    TAMZEL_EC_ROW6(8, r1, r2, r3, r4, r5, r6, r7, r0)
                    TAMZEL_EC_STEP6(r1, r2, r3, r4, r5, r6, r7, r0)
                    TAMZEL_EC_ROW6(16, r2, r3, r4, r5, r6, r7, r0, r1)
                    TAMZEL_EC_STEP6(r2, r3, r4, r5, r6, r7, r0, r1)
                    TAMZEL_EC_ROW6(24, r3, r4, r5, r6, r7, r0, r1, r2)
                    TAMZEL_EC_STEP6(r3, r4, r5, r6, r7, r0, r1, r2)
                    TAMZEL_EC_ROW6(32, r4, r5, r6, r7, r0, r1, r2, r3)
                    TAMZEL_EC_STEP6(r4, r5, r6, r7, r0, r1, r2, r3)
                    TAMZEL_EC_ROW6(40, r5, r6, r7, r0, r1, r2, r3, r4)
                    TAMZEL_EC_STEP6(r5, r6, r7, r0, r1, r2, r3, r4)
                    : TAMZEL_EC_ROWS_OUT([r6] "=&r"(r6), [r7] "=&r"(r7),)
                    : TAMZEL_EC_ROWS_IN([p4] "m"(kP.v[4]), [p5] "m"(kP.v[5]),)
                    : "cc", "memory");
            // The window ends at r6.
            const u64 out[7] = {r6, r7, r0, r1, r2, r3, r4};
            for (int i = 0; i < 7; ++i) t[i] = out[i];
            return;
        }
        // The window ends at r4.
        const u64 out[5] = {r4, r5, r0, r1, r2};
        for (int i = 0; i < 5; ++i) t[i] = out[i];
    }
#undef TAMZEL_EC_ROWS_IN
#undef TAMZEL_EC_ROWS_OUT
#undef TAMZEL_EC_ROWS4
#undef TAMZEL_EC_FIRST_ROW4
#undef TAMZEL_EC_STEP6
#undef TAMZEL_EC_STEP4
#undef TAMZEL_EC_ROW6
#undef TAMZEL_EC_ROW4
#undef TAMZEL_EC_CHAIN_END
#undef TAMZEL_EC_STEP_START
#undef TAMZEL_EC_ROW_START
#undef TAMZEL_EC_MAC

    // P-256 products and squares: the double-width value t = t0 .. t7
    // first (the rows' low halves on the carry flag, high halves on the
    // overflow flag), then four reduction steps on the low half L and the
    // high half H added. p = 2^256 - 2^224 + 2^192 + 2^96 - 1 has
    // -p^-1 = 1 mod 2^64, so a step takes m = w0 and (W + m p) / 2^64 is
    // (w1 + x) + (w2 + y) 2^64 + (w3 + m - x) 2^128 + (m - y) 2^192 for
    // x = m << 32 and y = m >> 32 (m 2^32 = x + y 2^64): no product. The
    // window W of four words stays below 2^192 + p < 2^256 (its sums are
    // taken modulo 2^256), so after four steps (L + M p) / 2^256 <= p; with
    // H < p (t < p 2^256: one operand below p) the sum is below 2p and one
    // subtraction of p, kept by CMOV, leaves it below p. No branch, no
    // table: every address is an operand's. pa serves as a scratch word
    // once the rows are done.
#define TAMZEL_EC_P256_ROW(off, w0, w1, w2, w3, w4) \
    "mov " #off "(%[pb]), %%rdx\n"                 \
    "xor %k[" #w4 "], %k[" #w4 "]\n"               \
    "mulx 0(%[pa]), %[lo], %[hi]\n"                \
    "adcx %[lo], %[" #w0 "]\n"                     \
    "adox %[hi], %[" #w1 "]\n"                     \
    "mulx 8(%[pa]), %[lo], %[hi]\n"                \
    "adcx %[lo], %[" #w1 "]\n"                     \
    "adox %[hi], %[" #w2 "]\n"                     \
    "mulx 16(%[pa]), %[lo], %[hi]\n"               \
    "adcx %[lo], %[" #w2 "]\n"                     \
    "adox %[hi], %[" #w3 "]\n"                     \
    "mulx 24(%[pa]), %[lo], %[hi]\n"               \
    "adcx %[lo], %[" #w3 "]\n"                     \
    "adox %[hi], %[" #w4 "]\n"                     \
    "adc $0, %[" #w4 "]\n"
// One step on the window w0 .. w3 (rdx = 32, w a scratch word); the
// window moves to w1, w2, w3, w0. (m - x) + (m - y) 2^64 = m (2^64 - 2^32
// + 1) lies in [0, 2^128), so its two words come from one subtraction with
// borrow beside the carry chain, which then adds x, y and them in one pass;
// the top word m - y - borrow is at most 2^64 - 2^32, so the chain's last
// carry stays in it.
#define TAMZEL_EC_P256_STEP(w0, w1, w2, w3, w) \
    "shlx %%rdx, %[" #w0 "], %[lo]\n"       \
    "shrx %%rdx, %[" #w0 "], %[hi]\n"       \
    "mov %[" #w0 "], %[" #w "]\n"           \
    "sub %[lo], %[" #w "]\n"                \
    "sbb %[hi], %[" #w0 "]\n"               \
    "add %[lo], %[" #w1 "]\n"               \
    "adc %[hi], %[" #w2 "]\n"               \
    "adc %[" #w "], %[" #w3 "]\n"           \
    "adc $0, %[" #w0 "]\n"
// The four steps (rdx = 32), the window back at t0 .. t3.
#define TAMZEL_EC_P256_STEPS(w)            \
    "mov $32, %%edx\n"                     \
    TAMZEL_EC_P256_STEP(t0, t1, t2, t3, w) \
    TAMZEL_EC_P256_STEP(t1, t2, t3, t0, w) \
    TAMZEL_EC_P256_STEP(t2, t3, t0, t1, w) \
    TAMZEL_EC_P256_STEP(t3, t0, t1, t2, w)
// The reduction of t0 .. t7 into t4 .. t7, below p: with the window W
// after the steps, W + H and W + (H - p mod 2^256) side by side (H - p
// is ready long before W); the second carries exactly when W + H >= p,
// and then it is the result, else W + H (then below p, no carry).
#define TAMZEL_EC_P256_REDUCE(w)        \
    TAMZEL_EC_P256_STEPS(w)             \
    "mov %[t4], %[lo]\n"                \
    "mov %[t5], %[hi]\n"                \
    "mov %[t6], %%rdx\n"                \
    "mov %[t7], %[" #w "]\n"            \
    "sub $-1, %[lo]\n"                  \
    "sbb %[p1], %[hi]\n"                \
    "sbb $0, %%rdx\n"                   \
    "sbb %[p3], %[" #w "]\n"            \
    "add %[t0], %[t4]\n"                \
    "adc %[t1], %[t5]\n"                \
    "adc %[t2], %[t6]\n"                \
    "adc %[t3], %[t7]\n"                \
    "add %[t0], %[lo]\n"                \
    "adc %[t1], %[hi]\n"                \
    "adc %[t2], %%rdx\n"                \
    "adc %[t3], %[" #w "]\n"            \
    "cmovc %[lo], %[t4]\n"              \
    "cmovc %[hi], %[t5]\n"              \
    "cmovc %%rdx, %[t6]\n"              \
    "cmovc %[" #w "], %[t7]\n"
// H = t4 .. t7 (below p) less c (below p), plus p under the borrow's
// mask: below p again, so the reduction's bound holds; lo, hi and w serve
// as scratch before the steps (which leave t4 .. t7 alone) and run beside
// them.
#define TAMZEL_EC_P256_SUB_H(w)     \
    "sub %[c0], %[t4]\n"            \
    "sbb %[c1], %[t5]\n"            \
    "sbb %[c2], %[t6]\n"            \
    "sbb %[c3], %[t7]\n"            \
    "sbb %[lo], %[lo]\n"            \
    "mov %[lo], %[hi]\n"            \
    "shr $32, %[hi]\n"              \
    "mov %[lo], %[" #w "]\n"        \
    "and %[p3], %[" #w "]\n"        \
    "add %[lo], %[t4]\n"            \
    "adc %[hi], %[t5]\n"            \
    "adc $0, %[t6]\n"               \
    "adc %[" #w "], %[t7]\n"
#define TAMZEL_EC_P256_C(c) [c0] "m"(c->v[0]), [c1] "m"(c->v[1]), [c2] "m"(c->v[2]), [c3] "m"(c->v[3])
#define TAMZEL_EC_P256_OUT [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), \
    [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx), [pa] "+&r"(pa)
#define TAMZEL_EC_P256_IN TAMZEL_EC_P256_READ(a.v), [p1] "m"(kP.v[1]), [p3] "m"(kP.v[3])
// The words read through pa (and pb) are declared as operands, so the
// blocks need no memory clobber; unoptimized and sanitized builds give
// each memory operand a register of its own, too many here (the frame
// pointer is taken too), and take the clobber.
#if defined(__OPTIMIZE__) && !defined(TAMZEL_EC_P256_SANITIZED)
#define TAMZEL_EC_P256_READ(x) "m"(x)
#define TAMZEL_EC_P256_CLOBBER "cc"
#else
#define TAMZEL_EC_P256_READ(x) "i"(0)
#define TAMZEL_EC_P256_CLOBBER "cc", "memory"
#endif
    static_assert(!kP256Rows || (kP.v[0] == ~u64{0} && kP.v[1] == 0xffffffffu && kP.v[2] == 0 &&
                                 kP.v[3] == 0xffffffff00000001u));

    // Lazily reduced P-256 products and squares, for public values only
    // (a verification's doubling chain and additions): operands anywhere
    // below 2^256 and results anywhere below 2^256, equal modulo p to the
    // fully reduced ones. Bounds: a, b < 2^256 give t = a b < 2^512, so L
    // and H are below 2^256; the four steps take any L (their window stays
    // below 2^192 + p < 2^256) and leave W = (L + M p) / 2^256 <= p. Then
    // S = W + H < 2^256 + p; when S carries out of 2^256, S - p lies in
    // [2^256 - p, 2^256), so p is subtracted under the carry's mask and the
    // borrow out of the top word is the carry cancelled: 13 instructions
    // where the full reduction takes 20, no copy of H and no CMOV.
#define TAMZEL_EC_P256_REDUCE_LAZY(w)     \
    TAMZEL_EC_P256_STEPS(w)               \
    "add %[t0], %[t4]\n"                  \
    "adc %[t1], %[t5]\n"                  \
    "adc %[t2], %[t6]\n"                  \
    "adc %[t3], %[t7]\n"                  \
    "sbb %[lo], %[lo]\n"                  \
    "mov %[lo], %[hi]\n"                  \
    "shr $32, %[hi]\n"                    \
    "mov %[lo], %[" #w "]\n"              \
    "and %[p3], %[" #w "]\n"              \
    "sub %[lo], %[t4]\n"                  \
    "sbb %[hi], %[t5]\n"                  \
    "sbb $0, %[t6]\n"                     \
    "sbb %[" #w "], %[t7]\n"
// H = t4 .. t7 less c, both below 2^256: D = H - c lies in (-2^256,
// 2^256). On a borrow p is added (mask lo, words lo, hi, 0, w); D + p
// carries out exactly when it is not negative, and otherwise (D < -p, only
// for c > H + p, so c above p: rare) p is added once more out of line,
// D + 2p lying in (2p - 2^256, p). lo + the carry is zero unless the
// mask is set and nothing carried. Below 2^256 either way: the bound of
// the lazy reduction holds.
#define TAMZEL_EC_P256_SUB_H_LAZY(w) \
    TAMZEL_EC_P256_SUB_H(w)          \
    "adc $0, %[lo]\n"                \
    "jnz .Lec_hfix%=\n"              \
    ".Lec_hback%=:\n"
#define TAMZEL_EC_P256_SUB_H_LAZY_FIX(w)                   \
    ".pushsection .text.unlikely,\"ax\",@progbits\n"       \
    ".Lec_hfix%=:\n"                                       \
    "add %[lo], %[t4]\n"                                   \
    "adc %[hi], %[t5]\n"                                   \
    "adc $0, %[t6]\n"                                      \
    "adc %[" #w "], %[t7]\n"                               \
    "jmp .Lec_hback%=\n"                                   \
    ".popsection\n"

    // r = a b, and with Sub r = a b - c (c below p, read before r is
    // written), the difference taken on the high half; Lazy: the
    // lazily reduced forms above.
#define TAMZEL_EC_P256_MUL_ROWS \
    "mov 0(%[pb]), %%rdx\n" \
    "mulx 0(%[pa]), %[t0], %[lo]\n" \
    "mulx 8(%[pa]), %[t1], %[hi]\n" \
    "add %[lo], %[t1]\n" \
    "mulx 16(%[pa]), %[t2], %[lo]\n" \
    "adc %[hi], %[t2]\n" \
    "mulx 24(%[pa]), %[t3], %[t4]\n" \
    "adc %[lo], %[t3]\n" \
    "adc $0, %[t4]\n" \
    TAMZEL_EC_P256_ROW(8, t1, t2, t3, t4, t5) \
    TAMZEL_EC_P256_ROW(16, t2, t3, t4, t5, t6) \
    TAMZEL_EC_P256_ROW(24, t3, t4, t5, t6, t7) \

#define TAMZEL_EC_P256_MUL_BLOCK(steps, ...)                                              \
    __asm__(TAMZEL_EC_P256_MUL_ROWS steps                                                 \
            : TAMZEL_EC_P256_OUT                                                          \
            : TAMZEL_EC_P256_IN, [pb] "r"(b.v), TAMZEL_EC_P256_READ(b.v) __VA_ARGS__     \
            : TAMZEL_EC_P256_CLOBBER)
    template <bool Sub = false, bool Lazy = false>
    TAMZEL_EC_P256_FN static void mul_p256(Fe& r, const Fe& a, const Fe& b, const Fe* c = nullptr) {  // CT: nothing leaks
        u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, dx;  // dx: rdx, which the block uses
        const Limb* pa = a.v;
        if constexpr (Sub && Lazy)
            TAMZEL_EC_P256_MUL_BLOCK(TAMZEL_EC_P256_SUB_H_LAZY(pa) TAMZEL_EC_P256_REDUCE_LAZY(pa)
                                         TAMZEL_EC_P256_SUB_H_LAZY_FIX(pa), , TAMZEL_EC_P256_C(c));
        else if constexpr (Sub)
            TAMZEL_EC_P256_MUL_BLOCK(TAMZEL_EC_P256_SUB_H(pa) TAMZEL_EC_P256_REDUCE(pa), , TAMZEL_EC_P256_C(c));
        else if constexpr (Lazy)
            TAMZEL_EC_P256_MUL_BLOCK(TAMZEL_EC_P256_REDUCE_LAZY(pa));
        else
            TAMZEL_EC_P256_MUL_BLOCK(TAMZEL_EC_P256_REDUCE(pa));
        r.v[0] = t4;
        r.v[1] = t5;
        r.v[2] = t6;
        r.v[3] = t7;
    }
#undef TAMZEL_EC_P256_MUL_BLOCK

    // The six cross products once on two carry chains (a0's row and the
    // diagonal a1 a3, a2 a3 on the carry flag, a1 a2 on the overflow
    // flag), then the doubling (ADCX of each word to itself) and the four
    // squares (ADOX) in one pass; a in registers (a square's operand is
    // mostly a fresh result), a0's taking t0 and a1's serving as the
    // scratch word of the reduction. The cross sum is below 2^448, so the
    // carries into t5 and t6 never leave t6, and a^2 < 2^512 those into
    // t7; MULX and MOV leave the flags alone.
#define TAMZEL_EC_P256_SQR_ROWS \
    "mov %[t0], %%rdx\n" \
    "mulx %[a1], %[t1], %[t2]\n" \
    "xor %k[t7], %k[t7]\n" \
    "mulx %[a2], %[lo], %[t3]\n" \
    "adcx %[lo], %[t2]\n" \
    "mulx %[a3], %[lo], %[t4]\n" \
    "adcx %[lo], %[t3]\n" \
    "mov %[a1], %%rdx\n" \
    "mulx %[a2], %[lo], %[hi]\n" \
    "adox %[lo], %[t3]\n" \
    "adox %[hi], %[t4]\n" \
    "mulx %[a3], %[lo], %[t5]\n" \
    "adcx %[lo], %[t4]\n" \
    "mov %[a2], %%rdx\n" \
    "mulx %[a3], %[lo], %[t6]\n" \
    "adcx %[lo], %[t5]\n" \
    "adox %[t7], %[t5]\n" \
    "adcx %[t7], %[t6]\n" \
    "adox %[t7], %[t6]\n" \
    "xor %k[t7], %k[t7]\n" \
    "mov %[t0], %%rdx\n" \
    "mulx %%rdx, %[t0], %[lo]\n" \
    "adcx %[t1], %[t1]\n" \
    "adox %[lo], %[t1]\n" \
    "mov %[a1], %%rdx\n" \
    "mulx %%rdx, %[lo], %[hi]\n" \
    "adcx %[t2], %[t2]\n" \
    "adox %[lo], %[t2]\n" \
    "adcx %[t3], %[t3]\n" \
    "adox %[hi], %[t3]\n" \
    "mov %[a2], %%rdx\n" \
    "mulx %%rdx, %[lo], %[hi]\n" \
    "adcx %[t4], %[t4]\n" \
    "adox %[lo], %[t4]\n" \
    "adcx %[t5], %[t5]\n" \
    "adox %[hi], %[t5]\n" \
    "mov %[a3], %%rdx\n" \
    "mulx %%rdx, %[lo], %[hi]\n" \
    "adcx %[t6], %[t6]\n" \
    "adox %[lo], %[t6]\n" \
    "adcx %[t7], %[t7]\n" \
    "adox %[hi], %[t7]\n" \

#define TAMZEL_EC_P256_SQR_OUT [t0] "+&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), \
    [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx), [a1] "+&r"(a1)
#define TAMZEL_EC_P256_SQR_IN [a2] "r"(a2), [a3] "r"(a3), [p1] "m"(kP.v[1]), [p3] "m"(kP.v[3])
#define TAMZEL_EC_P256_SQR_BLOCK(steps, ...)                                              \
    __asm__(TAMZEL_EC_P256_SQR_ROWS steps                                                 \
            : TAMZEL_EC_P256_SQR_OUT                                                      \
            : TAMZEL_EC_P256_SQR_IN __VA_ARGS__                                           \
            : "cc")
    template <bool Sub = false, bool Lazy = false>
    TAMZEL_EC_P256_FN static void sqr_p256(Fe& r, const Fe& a, const Fe* c = nullptr) {  // CT: nothing leaks
        u64 t0 = a.v[0], t1, t2, t3, t4, t5, t6, t7, lo, hi, dx;  // dx: rdx, which the block uses
        u64 a1 = a.v[1], a2 = a.v[2], a3 = a.v[3];
        if constexpr (Sub && Lazy)
            TAMZEL_EC_P256_SQR_BLOCK(TAMZEL_EC_P256_SUB_H_LAZY(a1) TAMZEL_EC_P256_REDUCE_LAZY(a1)
                                         TAMZEL_EC_P256_SUB_H_LAZY_FIX(a1), , TAMZEL_EC_P256_C(c));
        else if constexpr (Sub)
            TAMZEL_EC_P256_SQR_BLOCK(TAMZEL_EC_P256_SUB_H(a1) TAMZEL_EC_P256_REDUCE(a1), , TAMZEL_EC_P256_C(c));
        else if constexpr (Lazy)
            TAMZEL_EC_P256_SQR_BLOCK(TAMZEL_EC_P256_REDUCE_LAZY(a1));
        else
            TAMZEL_EC_P256_SQR_BLOCK(TAMZEL_EC_P256_REDUCE(a1));
        r.v[0] = t4;
        r.v[1] = t5;
        r.v[2] = t6;
        r.v[3] = t7;
    }
#undef TAMZEL_EC_P256_SQR_BLOCK
#undef TAMZEL_EC_P256_SUB_H_LAZY_FIX
#undef TAMZEL_EC_P256_SUB_H_LAZY
#undef TAMZEL_EC_P256_REDUCE_LAZY
#undef TAMZEL_EC_P256_IN
#undef TAMZEL_EC_P256_SQR_IN
#undef TAMZEL_EC_P256_SQR_OUT
#undef TAMZEL_EC_P256_SQR_ROWS
#undef TAMZEL_EC_P256_MUL_ROWS
#undef TAMZEL_EC_P256_C
#undef TAMZEL_EC_P256_SUB_H
#undef TAMZEL_EC_P256_READ
#undef TAMZEL_EC_P256_CLOBBER
#undef TAMZEL_EC_P256_OUT
#undef TAMZEL_EC_P256_REDUCE
#undef TAMZEL_EC_P256_STEPS
#undef TAMZEL_EC_P256_STEP
#undef TAMZEL_EC_P256_ROW

#endif

    // r = a b / R mod p.
    // p = 2^521 - 1: the whole product, then t = lo + hi 2^521 = lo + hi
    // (mod p) folded twice (the first sum is below 2^522, the second at
    // most p + 1).
    TAMZEL_EC_FN static void mul_p521(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
        Limb t[2 * N + 1] = {};
#if defined(TAMZEL_EC_MULX)
        for (int i = 0; i < N; ++i) t[i + N] = static_cast<Limb>(mul_add(t + i, a.v, b.v[i]));
#else
        for (int i = 0; i < N; ++i) {
            Wide c = 0;
            const Limb bi = b.v[i];
            for (int j = 0; j < N; ++j) {
                c += Wide{a.v[j]} * bi + t[i + j];
                t[i + j] = static_cast<Limb>(c);
                c >>= kLimbBits;
            }
            t[i + N] = static_cast<Limb>(c);
        }
#endif
        fold_p521(r, t);
    }

    // r = t mod 2^521 - 1 for t (2N + 1 words, the last 0) below p^2.
    TAMZEL_EC_FN static void fold_p521(Fe& r, const Limb* t) {  // CT: nothing leaks
        constexpr int kQ = 521 / kLimbBits, kR = 521 % kLimbBits;
        constexpr Limb kLowMask = (Limb{1} << kR) - 1;
        Limb s[N];
        Limb carry = 0;
        for (int i = 0; i < N; ++i) {
            const Limb hi = static_cast<Limb>((t[kQ + i] >> kR) | (t[kQ + i + 1] << (kLimbBits - kR)));
            const Limb lo = i < kQ ? t[i] : i == kQ ? static_cast<Limb>(t[kQ] & kLowMask) : Limb{0};
            s[i] = add_carry(lo, hi, carry);
        }
        const Limb top = static_cast<Limb>(s[kQ] >> kR);
        s[kQ] &= kLowMask;
        carry = top;
        for (int i = 0; i < N; ++i) s[i] = add_carry(s[i], 0, carry);
        reduce_once(r, s, 0);
    }

    TAMZEL_EC_P256_FN static void mul(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kP256Rows) {
            mul_p256(r, a, b);
            return;
        }
#endif
        mul_out(r, a, b);
    }

    TAMZEL_EC_NOINLINE static void mul_out(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
        if constexpr (!kMontgomery) {
            mul_p521(r, a, b);
            return;
        }
#if defined(TAMZEL_EC_MULX)
        if constexpr (N == 4 || N == 6) {
            Limb t[N + 1];
            mul_rows(t, a, b);
            reduce_once(r, t, t[N]);
            return;
        }
        // A window of N + 2 words that moves up one word a row: the row
        // adds a b_i, then m p with m clearing the window's low word.
        u64 t[2 * N + 2] = {};
        for (int i = 0; i < N; ++i) {
            u64* w = t + i;
            unsigned char c = _addcarry_u64(0, w[N], mul_add(w, a.v, b.v[i]), &w[N]);
            w[N + 1] = c;
            c = _addcarry_u64(0, w[N], mul_add(w, kP.v, w[0] * kN0), &w[N]);
            w[N + 1] += c;
        }
        Limb low[N];
        for (int i = 0; i < N; ++i) low[i] = t[N + i];
        reduce_once(r, low, static_cast<Limb>(t[2 * N]));
#else
        Limb t[N + 2] = {};
        for (int i = 0; i < N; ++i) {
            Wide c = 0;
            const Limb bi = b.v[i];
            for (int j = 0; j < N; ++j) {
                c += Wide{a.v[j]} * bi + t[j];
                t[j] = static_cast<Limb>(c);
                c >>= kLimbBits;
            }
            c += t[N];
            t[N] = static_cast<Limb>(c);
            t[N + 1] = static_cast<Limb>(c >> kLimbBits);
            const Limb m = static_cast<Limb>(t[0] * kN0);
            c = (Wide{m} * kP.v[0] + t[0]) >> kLimbBits;
            for (int j = 1; j < N; ++j) {
                c += Wide{m} * kP.v[j] + t[j];
                t[j - 1] = static_cast<Limb>(c);
                c >>= kLimbBits;
            }
            c += t[N];
            t[N - 1] = static_cast<Limb>(c);
            t[N] = static_cast<Limb>(t[N + 1] + static_cast<Limb>(c >> kLimbBits));
        }
        reduce_once(r, t, t[N]);
#endif
    }

    TAMZEL_EC_P256_FN static void sqr(Fe& r, const Fe& a) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kP256Rows) {
            sqr_p256(r, a);
            return;
        }
        if constexpr (N == 4 || N == 6) {
            // The product's rows beat a separate squaring here.
            mul(r, a, a);
            return;
        }
        sqr_out(r, a);
#else
        mul(r, a, a);
#endif
    }

    // r = a b - c and r = a^2 - c, c below p: one block each on P-256 in
    // optimized builds, c then read as memory operands (too many registers
    // otherwise, with the frame pointer of sanitized builds).
#if defined(TAMZEL_EC_MULX) && defined(__OPTIMIZE__) && !defined(TAMZEL_EC_P256_SANITIZED)
    static constexpr bool kFusedSub = kP256Rows;
#else
    static constexpr bool kFusedSub = false;
#endif
    TAMZEL_EC_P256_FN static void mul_sub(Fe& r, const Fe& a, const Fe& b, const Fe& c) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kFusedSub) {
            mul_p256<true>(r, a, b, &c);
            return;
        }
#endif
        Fe t;
        mul(t, a, b);
        sub(r, t, c);
    }
    TAMZEL_EC_P256_FN static void sqr_sub(Fe& r, const Fe& a, const Fe& c) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kFusedSub) {
            sqr_p256<true>(r, a, &c);
            return;
        }
#endif
        Fe t;
        sqr(t, a);
        sub(r, t, c);
    }

#if defined(TAMZEL_EC_MULX)
    TAMZEL_EC_NOINLINE static void sqr_out(Fe& r, const Fe& a) {  // CT: nothing leaks
        Limb t[2 * N + 1] = {};
        square_words(t, a);
        if constexpr (kMontgomery)
            mont_reduce(r, t);
        else
            fold_p521(r, t);
    }
#endif

    // Sums and differences: inline up to 384 bits, out of line on P-521,
    // whose formulas would grow large.
    static constexpr bool kInlineSums = N * kLimbBits <= 384;
    TAMZEL_EC_FN static void add(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kP256Rows) {
            add_p256(r, a, b);
            return;
        }
#endif
        if constexpr (kInlineSums)
            add_words(r, a, b);
        else
            add_out(r, a, b);
    }
    TAMZEL_EC_NOINLINE static void add_out(Fe& r, const Fe& a, const Fe& b) { add_words(r, a, b); }
    TAMZEL_EC_FN static void sub(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kP256Rows) {
            sub_p256(r, a, b);
            return;
        }
#endif
        if constexpr (kInlineSums)
            sub_words(r, a, b);
        else
            sub_out(r, a, b);
    }
    TAMZEL_EC_NOINLINE static void sub_out(Fe& r, const Fe& a, const Fe& b) { sub_words(r, a, b); }

#if defined(TAMZEL_EC_MULX)
    // P-256 sums: a + b, and a + b - p kept by CMOV unless it borrows (c is
    // minus the carry out of a + b: with a carry, c - borrow never borrows).
    TAMZEL_EC_P256_FN static void add_p256(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
        u64 r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], s0, s1, s2, s3, c;
        __asm__("add %[b0], %[r0]\n"
                "adc %[b1], %[r1]\n"
                "adc %[b2], %[r2]\n"
                "adc %[b3], %[r3]\n"
                "sbb %[c], %[c]\n"
                "mov %[r0], %[s0]\n"
                "mov %[r1], %[s1]\n"
                "mov %[r2], %[s2]\n"
                "mov %[r3], %[s3]\n"
                "sub $-1, %[s0]\n"
                "sbb %[p1], %[s1]\n"
                "sbb $0, %[s2]\n"
                "sbb %[p3], %[s3]\n"
                "sbb $0, %[c]\n"
                "cmovnc %[s0], %[r0]\n"
                "cmovnc %[s1], %[r1]\n"
                "cmovnc %[s2], %[r2]\n"
                "cmovnc %[s3], %[r3]\n"
                : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [s0] "=&r"(s0), [s1] "=&r"(s1),
                  [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
                : [b0] "rm"(b.v[0]), [b1] "rm"(b.v[1]), [b2] "rm"(b.v[2]), [b3] "rm"(b.v[3]), [p1] "m"(kP.v[1]),
                  [p3] "m"(kP.v[3])
                : "cc");
        r.v[0] = r0;
        r.v[1] = r1;
        r.v[2] = r2;
        r.v[3] = r3;
    }

    // P-256 differences: a - b, plus p under the mask of the borrow (p's
    // words are the mask, its upper half, 0 and p3 and the mask).
    // The lazy sums and differences below share these blocks.
#define TAMZEL_EC_P256_MASKED_P     \
    "mov %[m], %[m1]\n"             \
    "shr $32, %[m1]\n"              \
    "mov %[m], %[m3]\n"             \
    "and %[p3], %[m3]\n"
#define TAMZEL_EC_P256_ADD_MASKED_P \
    "add %[m], %[r0]\n"             \
    "adc %[m1], %[r1]\n"            \
    "adc $0, %[r2]\n"               \
    "adc %[m3], %[r3]\n"
#define TAMZEL_EC_P256_SUB_MASKED_P \
    "sub %[m], %[r0]\n"             \
    "sbb %[m1], %[r1]\n"            \
    "sbb $0, %[r2]\n"               \
    "sbb %[m3], %[r3]\n"
#define TAMZEL_EC_P256_DIFFERENCE \
    "sub %[b0], %[r0]\n"          \
    "sbb %[b1], %[r1]\n"          \
    "sbb %[b2], %[r2]\n"          \
    "sbb %[b3], %[r3]\n"          \
    "sbb %[m], %[m]\n"            \
    TAMZEL_EC_P256_MASKED_P       \
    TAMZEL_EC_P256_ADD_MASKED_P
#define TAMZEL_EC_P256_SUM_OPERANDS                                                                         \
    : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [m] "=&r"(m), [m1] "=&r"(m1),         \
      [m3] "=&r"(m3)                                                                                        \
    : [b0] "rm"(b.v[0]), [b1] "rm"(b.v[1]), [b2] "rm"(b.v[2]), [b3] "rm"(b.v[3]), [p3] "m"(kP.v[3])     \
    : "cc"
    TAMZEL_EC_P256_FN static void sub_p256(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
        u64 r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], m, m1, m3;
        __asm__(TAMZEL_EC_P256_DIFFERENCE TAMZEL_EC_P256_SUM_OPERANDS);
        r = Fe{{r0, r1, r2, r3}};
    }
#endif

    // r = a / 2: a + p when a is odd, shifted down one bit.
    TAMZEL_EC_FN static void halve(Fe& r, const Fe& a) {  // CT: nothing leaks
        const Limb odd = ct::barrier(static_cast<Limb>(0 - (a.v[0] & 1)));
        // One word of a + p at a time, kept in registers.
        Limb carry = 0;
        Limb low = add_carry(a.v[0], kP.v[0] & odd, carry);
        for (int i = 1; i < N; ++i) {
            const Limb next = add_carry(a.v[i], kP.v[i] & odd, carry);
            r.v[i - 1] = static_cast<Limb>((low >> 1) | (next << (kLimbBits - 1)));
            low = next;
        }
        r.v[N - 1] = static_cast<Limb>((low >> 1) | (carry << (kLimbBits - 1)));
    }

    // r = a + a / 2 = 3a / 2 mod p.
    TAMZEL_EC_FN static void add_half(Fe& r, const Fe& a) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        if constexpr (kP256Rows) {
            add_half_p256(r, a);
            return;
        }
#endif
        Fe h;
        halve(h, a);
        add(r, h, a);
    }

#if defined(TAMZEL_EC_MULX)
    // P-256: a + (p under the mask of a's low bit), below 2^256 + p, shifted
    // down by RCR from the carry flag: h = a / 2 mod p, below p for a below
    // p and below 2^256 for any a; then the sum h + a of add_p256.
    TAMZEL_EC_P256_FN static void add_half_p256(Fe& r, const Fe& a) {  // CT: nothing leaks
        Fe h;
        half_p256(h, a);
        add_p256(r, h, a);
    }
    TAMZEL_EC_P256_FN static void half_p256(Fe& r, const Fe& a) {  // CT: nothing leaks
        u64 h0 = a.v[0], h1 = a.v[1], h2 = a.v[2], h3 = a.v[3], m, m1, m3;
        __asm__("mov %[h0], %[m]\n"
                "and $1, %[m]\n"
                "neg %[m]\n"
                "mov %[m], %[m1]\n"
                "shr $32, %[m1]\n"
                "mov %[m], %[m3]\n"
                "and %[p3], %[m3]\n"
                "add %[m], %[h0]\n"
                "adc %[m1], %[h1]\n"
                "adc $0, %[h2]\n"
                "adc %[m3], %[h3]\n"
                "rcr $1, %[h3]\n"
                "rcr $1, %[h2]\n"
                "rcr $1, %[h1]\n"
                "rcr $1, %[h0]\n"
                : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [h3] "+&r"(h3), [m] "=&r"(m), [m1] "=&r"(m1),
                  [m3] "=&r"(m3)
                : [p3] "m"(kP.v[3])
                : "cc");
        r = Fe{{h0, h1, h2, h3}};
    }

    // Lazy P-256 sums and differences (public values): operands and
    // results anywhere below 2^256. p's words under a mask m are m, m >> 32,
    // 0 and m & p3.
    // a + b = S < 2^257 - 1. Without a carry S is the result. With one, p
    // is subtracted from S - 2^256: a borrow out means S - p < 2^256 (the
    // result); none means S >= 2^256 + p (a and b both above 2^255 + 2^223:
    // rare), and p is subtracted once more out of line: S - 2p lies in
    // [2^256 - p, 2^257 - 2p) and is below 2^256. m + the borrow is zero
    // unless the mask is set and nothing borrowed.
    TAMZEL_EC_P256_FN static void add_p256_lazy(Fe& r, const Fe& a, const Fe& b) {
        u64 r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], m, m1, m3;
        __asm__("add %[b0], %[r0]\n"
                "adc %[b1], %[r1]\n"
                "adc %[b2], %[r2]\n"
                "adc %[b3], %[r3]\n"
                "sbb %[m], %[m]\n"
                TAMZEL_EC_P256_MASKED_P
                TAMZEL_EC_P256_SUB_MASKED_P
                "adc $0, %[m]\n"
                "jnz .Lec_afix%=\n"
                ".Lec_aback%=:\n"
                ".pushsection .text.unlikely,\"ax\",@progbits\n"
                ".Lec_afix%=:\n"
                TAMZEL_EC_P256_SUB_MASKED_P
                "jmp .Lec_aback%=\n"
                ".popsection\n"
                TAMZEL_EC_P256_SUM_OPERANDS);
        r = Fe{{r0, r1, r2, r3}};
    }
    // D = a - b lies in (-2^256, 2^256): without a borrow D is the result.
    // With one, p is added to D + 2^256: a carry out means D + p >= 0 (the
    // result, below p); none means D < -p (b above a + p, so b above p:
    // rare), and p is added once more out of line: D + 2p lies in
    // (2p - 2^256, p).
    TAMZEL_EC_P256_FN static void sub_p256_lazy(Fe& r, const Fe& a, const Fe& b) {
        u64 r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3], m, m1, m3;
        __asm__(TAMZEL_EC_P256_DIFFERENCE
                "adc $0, %[m]\n"
                "jnz .Lec_sfix%=\n"
                ".Lec_sback%=:\n"
                ".pushsection .text.unlikely,\"ax\",@progbits\n"
                ".Lec_sfix%=:\n"
                TAMZEL_EC_P256_ADD_MASKED_P
                "jmp .Lec_sback%=\n"
                ".popsection\n"
                TAMZEL_EC_P256_SUM_OPERANDS);
        r = Fe{{r0, r1, r2, r3}};
    }
#undef TAMZEL_EC_P256_SUM_OPERANDS
#undef TAMZEL_EC_P256_DIFFERENCE
#undef TAMZEL_EC_P256_SUB_MASKED_P
#undef TAMZEL_EC_P256_ADD_MASKED_P
#undef TAMZEL_EC_P256_MASKED_P

    // The lazily reduced P-256 field of public values, in the calls of the
    // field's own (the point formulas take either): every value below 2^256,
    // equal to its residue or to the residue plus p. A comparison and an
    // output first make it canonical (one conditional subtraction of p);
    // is_zero takes either form as it stands.
    struct Lazy {
        TAMZEL_EC_P256_FN static void mul(Fe& r, const Fe& a, const Fe& b) { mul_p256<false, true>(r, a, b); }
        TAMZEL_EC_P256_FN static void sqr(Fe& r, const Fe& a) { sqr_p256<false, true>(r, a); }
        TAMZEL_EC_P256_FN static void mul_sub(Fe& r, const Fe& a, const Fe& b, const Fe& c) {
            if constexpr (kFusedSub) {
                mul_p256<true, true>(r, a, b, &c);
            } else {
                Fe t;
                mul_p256<false, true>(t, a, b);
                sub_p256_lazy(r, t, c);
            }
        }
        TAMZEL_EC_P256_FN static void sqr_sub(Fe& r, const Fe& a, const Fe& c) {
            if constexpr (kFusedSub) {
                sqr_p256<true, true>(r, a, &c);
            } else {
                Fe t;
                sqr_p256<false, true>(t, a);
                sub_p256_lazy(r, t, c);
            }
        }
        TAMZEL_EC_P256_FN static void add(Fe& r, const Fe& a, const Fe& b) { add_p256_lazy(r, a, b); }
        TAMZEL_EC_P256_FN static void sub(Fe& r, const Fe& a, const Fe& b) { sub_p256_lazy(r, a, b); }
        TAMZEL_EC_P256_FN static void add_half(Fe& r, const Fe& a) {
            Fe h;
            half_p256(h, a);
            add_p256_lazy(r, h, a);
        }
        TAMZEL_EC_P256_FN static void neg(Fe& r, const Fe& a) { sub_p256_lazy(r, Fe{}, a); }
        // a or a - p, whichever is below p.
        TAMZEL_EC_FN static void canonical(Fe& r, const Fe& a) { reduce_once(r, a.v, 0); }
        // Zero has two forms below 2^256, 0 and p: both words compared
        // at once, with no reduction first.
        TAMZEL_EC_FN static Limb is_zero(const Fe& a) {
            Limb z = 0, q = 0;
            for (int i = 0; i < N; ++i) {
                z |= a.v[i];
                q |= a.v[i] ^ kP.v[i];
            }
            return static_cast<Limb>(ct::is_zero(z) | ct::is_zero(q));
        }
    };
#endif

    TAMZEL_EC_FN static void add_words(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
        Limb t[N];
        Limb carry = 0;
        for (int i = 0; i < N; ++i) t[i] = add_carry(a.v[i], b.v[i], carry);
        reduce_once(r, t, carry);
    }

    TAMZEL_EC_FN static void sub_words(Fe& r, const Fe& a, const Fe& b) {  // CT: nothing leaks
        Limb t[N];
        Limb borrow = 0;
        for (int i = 0; i < N; ++i) t[i] = sub_borrow(a.v[i], b.v[i], borrow);
        const Limb mask = ct::barrier(static_cast<Limb>(0 - borrow));
        Limb carry = 0;
        for (int i = 0; i < N; ++i) r.v[i] = add_carry(t[i], kP.v[i] & mask, carry);
    }

    TAMZEL_EC_FN static void neg(Fe& r, const Fe& a) {  // CT: nothing leaks
        const Fe zero{};
        sub(r, zero, a);
    }

    // The operations for public values: lazily reduced on P-256 with MULX,
    // else the field's own.
#if defined(TAMZEL_EC_MULX)
    using Public = std::conditional_t<kP256Rows, Lazy, Field>;
#else
    using Public = Field;
#endif

    // r = mask ? a : r.
    TAMZEL_EC_FN static void cmov(Fe& r, const Fe& a, Limb mask) {  // CT: nothing leaks
        for (int i = 0; i < N; ++i) r.v[i] = static_cast<Limb>((a.v[i] & mask) | (r.v[i] & ~mask));
    }

    // The field's values are canonical: the copy, for formulas that take
    // the lazy operations too.
    TAMZEL_EC_FN static void canonical(Fe& r, const Fe& a) { r = a; }  // CT: nothing leaks

    TAMZEL_EC_FN static Limb is_zero(const Fe& a) {  // CT: nothing leaks
        Limb d = 0;
        for (int i = 0; i < N; ++i) d |= a.v[i];
        return ct::is_zero(d);
    }

    // x = x^(2^n).
    TAMZEL_EC_FN static void sqr_n(Fe& x, int n) {  // CT: nothing leaks
        for (int i = 0; i < n; ++i) sqr(x, x);
    }

    // r = a^(p-2) for the three primes by addition chains over the runs of
    // ones of p - 2, with x_k = a^(2^k - 1):
    //   P-256 p - 2: 32 ones, 31 zeros, 1, 96 zeros, 94 ones, 0, 1;
    //   P-384 p - 2: 255 ones, 0, 32 ones, 64 zeros, 30 ones, 0, 1;
    //   P-521 p - 2: 519 ones, 0, 1.
    TAMZEL_EC_NOINLINE static void inv_chain(Fe& r, const Fe& a) {  // CT: nothing leaks
        // x_{j+k} = x_j^(2^k) x_k.
        auto join = [](Fe& out, const Fe& xj, int k, const Fe& xk) TAMZEL_EC_FN {
            Fe t = xj;
            sqr_n(t, k);
            mul(out, t, xk);
        };
        Fe x2, x3, t;
        join(x2, a, 1, a);
        join(x3, x2, 1, a);
        if constexpr (C == Curve::P521) {
            Fe x4, x7, x8, x16, x32, x64, x128, x256;
            join(x4, x2, 2, x2);
            join(x7, x4, 3, x3);
            join(x8, x4, 4, x4);
            join(x16, x8, 8, x8);
            join(x32, x16, 16, x16);
            join(x64, x32, 32, x32);
            join(x128, x64, 64, x64);
            join(x256, x128, 128, x128);
            join(t, x256, 256, x256);  // x512
            join(t, t, 7, x7);         // x519
            sqr_n(t, 2);
            mul(r, t, a);
            for (Fe* v : {&x4, &x7, &x8, &x16, &x32, &x64, &x128, &x256}) VARNEL_wipe(v, sizeof *v);
        } else {
            Fe x6, x12, x15, x30, x32;
            join(x6, x3, 3, x3);
            join(x12, x6, 6, x6);
            join(x15, x12, 3, x3);
            join(x30, x15, 15, x15);
            join(x32, x30, 2, x2);
            if constexpr (C == Curve::P256) {
                join(t, x32, 32, a);
                sqr_n(t, 96);
                join(t, t, 32, x32);
                join(t, t, 32, x32);
                join(t, t, 30, x30);
            } else {
                Fe x60, x120;
                join(x60, x30, 30, x30);
                join(x120, x60, 60, x60);
                join(t, x120, 120, x120);  // x240
                join(t, t, 15, x15);       // x255
                sqr_n(t, 1);
                join(t, t, 32, x32);
                sqr_n(t, 64);
                join(t, t, 30, x30);
                VARNEL_wipe(&x60, sizeof x60);
                VARNEL_wipe(&x120, sizeof x120);
            }
            sqr_n(t, 2);
            mul(r, t, a);
            for (Fe* v : {&x6, &x12, &x15, &x30, &x32}) VARNEL_wipe(v, sizeof *v);
        }
        VARNEL_wipe(&x2, sizeof x2);
        VARNEL_wipe(&x3, sizeof x3);
        VARNEL_wipe(&t, sizeof t);
    }

    // r = a^-1 (0 for 0): by divsteps where the compiler has 128-bit
    // products, else as a^(p-2), the exponent public (its window values
    // pick entries openly).
    TAMZEL_EC_NOINLINE static void inv(Fe& r, const Fe& a) {  // CT: nothing leaks
#if defined(__SIZEOF_INT128__)
        inv_divsteps(r, a);
#else
        inv_fermat(r, a);
#endif
    }

    // r = a^-1 (0 for 0) for a public a (a verification's s): divsteps
    // with branches where the compiler has 128-bit products, else inv.
    TAMZEL_EC_NOINLINE static void inv_public(Fe& r, const Fe& a) {
#if defined(__SIZEOF_INT128__)
        inv_divsteps<true>(r, a);
#else
        inv_fermat(r, a);
#endif
    }

#if defined(__SIZEOF_INT128__)
    // r = a^-1 by divsteps on the integer a: (x R)^-1 for a Montgomery
    // residue, moved back by two products with R^2. Public: the divsteps
    // with branches, for a value that may be seen.
    template <bool Public = false>
    TAMZEL_EC_NOINLINE static void inv_divsteps(Fe& r, const Fe& a) {  // CT: nothing leaks unless Public
        constexpr int kW = K.words;
        uint64_t w[kW], out[kW];
        for (int i = 0; i < kW; ++i) {
            w[i] = 0;
            for (int j = 0; j < kPerWord; ++j) w[i] |= static_cast<uint64_t>(a.v[i * kPerWord + j]) << (kLimbBits * j);
        }
        if constexpr (kPBits == 256 && !Public)
            invert_256(out, w);
        else
            Divsteps<kPBits>::template invert<kW, Public>(out, w, K.p);
        Fe x = load(out);
        if constexpr (kMontgomery) {
            mul(x, x, kRR);
            mul(x, x, kRR);
        }
        r = x;
        VARNEL_wipe(w, sizeof w);
        VARNEL_wipe(out, sizeof out);
        VARNEL_wipe(&x, sizeof x);
    }

    // out = x^-1 mod M in constant time for the moduli of 256 bits (the
    // P-256 and SM2 primes and orders), x below M: divsteps from
    // delta = 1/2 (the half-delta steps of batch<N, true>), for which g = 0
    // after at most 590 steps for any modulus below 2^256 (the bound
    // computed for that variant; delta = 1 asks 741), so ten batches of 59
    // instead of twelve of 62; d is left unreduced between batches (each
    // adds less than M to its magnitude, so |d| < 11 M after the ten) and
    // brought into [0, M) once at the end. (The public inversion keeps
    // Divsteps::invert: its branching steps stop early, and the same
    // changes measured no faster there.)
    static constexpr int kHalfStep = 59;
    static constexpr int kHalfBatches = 10;
    TAMZEL_EC_FN static void invert_256(uint64_t* out, const uint64_t* x) {  // CT: nothing leaks
        using D = Divsteps<256>;
        static_assert(kHalfStep * kHalfBatches >= 590 && kHalfStep <= D::kStep && K.words == 4);
        D::Signed m, f, g, d{}, e{};
        D::template to_limbs<4>(m, K.p);
        D::template to_limbs<4>(f, K.p);
        D::template to_limbs<4>(g, x);
        e[0] = 1;
        // M^-1 mod 2^64 by Newton steps (each doubles the good bits).
        uint64_t minv = 1;
        for (int i = 0; i < 6; ++i) minv *= 2 - K.p[0] * minv;
        int64_t zeta = -1;
        for (int b = 0; b < kHalfBatches; ++b) {
            D::Matrix t;
            const uint64_t f0 = static_cast<uint64_t>(f[0]) | static_cast<uint64_t>(f[1]) << D::kStep;
            const uint64_t g0 = static_cast<uint64_t>(g[0]) | static_cast<uint64_t>(g[1]) << D::kStep;
            zeta = D::template batch<kHalfStep, true>(zeta, f0, g0, t);
            D::template apply_de<false>(d, e, t, m, minv);
            D::apply_fg(f, g, t);
        }
        // d in (-11 M, 11 M): plus 16 M when negative, then 8 M, 4 M, 2 M
        // and M taken away wherever that leaves it non-negative.
        D::Signed mk[5];  // M, 2 M, 4 M, 8 M, 16 M
        for (int i = 0; i < D::kL; ++i) mk[0][i] = m[i];
        for (int k = 1; k < 5; ++k) {
            for (int i = 0; i < D::kL; ++i) mk[k][i] = mk[k - 1][i];
            D::add_masked(mk[k], mk[k - 1], -1);
        }
        D::add_masked(d, mk[4], d[D::kL - 1] >> 63);
        D::Signed s;
        for (int k = 3; k >= 0; --k) {
            D::difference(s, d, mk[k]);
            const int64_t keep = s[D::kL - 1] >> 63;  // d - 2^k M < 0: d stays
            for (int i = 0; i < D::kL; ++i) d[i] = (d[i] & keep) | (s[i] & ~keep);
        }
        // f = -1: x^-1 = M - d (d is not 0 then).
        const int64_t neg = f[D::kL - 1] >> 63;
        D::difference(s, m, d);
        for (int i = 0; i < D::kL; ++i) d[i] = (s[i] & neg) | (d[i] & ~neg);
        D::template from_limbs<4>(out, d);
        for (D::Signed* v : {&f, &g, &d, &e, &s}) VARNEL_wipe(v, sizeof *v);
    }
#endif

    // r = a^(p-2): the chains above for the NIST fields, four exponent bits
    // a step for the orders and the SM2 field.
    TAMZEL_EC_NOINLINE static void inv_fermat(Fe& r, const Fe& a) {  // CT: nothing leaks
        if constexpr (!Order && C != Curve::SM2) {
            inv_chain(r, a);
            return;
        }
        Fe pw[16];
        pw[0] = kOne;
        pw[1] = a;
        for (int i = 2; i < 16; ++i) mul(pw[i], pw[i - 1], a);
        Fe e = kP;
        e.v[0] = static_cast<Limb>(e.v[0] - 2);  // p's low limb is odd and above 2
        auto window = [&e](int i) {
            const int bit = 4 * i;
            return static_cast<int>((e.v[bit / kLimbBits] >> (bit % kLimbBits)) & 15);
        };
        constexpr int kWindows = (kPBits + 3) / 4;
        Fe acc = pw[window(kWindows - 1)];
        for (int i = kWindows - 2; i >= 0; --i) {
            for (int s = 0; s < 4; ++s) sqr(acc, acc);
            const int w = window(i);
            if (w != 0) mul(acc, acc, pw[w]);  // public: a window of p - 2
        }
        r = acc;
        VARNEL_wipe(pw, sizeof pw);
    }

    // Big-endian bytes of kBytes into a residue; the mask says whether
    // the value is below p (public input: point coordinates).
    TAMZEL_EC_FN static Limb from_bytes(Fe& r, const uint8_t* in) {
        Fe a{};
        for (size_t i = 0; i < kBytes; ++i) {
            const size_t bit = 8 * (kBytes - 1 - i);
            a.v[bit / kLimbBits] |= static_cast<Limb>(Limb{in[i]} << (bit % kLimbBits));
        }
        Limb borrow = 0;
        for (int i = 0; i < N; ++i) (void)sub_borrow(a.v[i], kP.v[i], borrow);
        if constexpr (kMontgomery)
            mul(r, a, kRR);
        else
            r = a;
        return static_cast<Limb>(0 - borrow);
    }

    TAMZEL_EC_FN static void to_bytes(uint8_t* out, const Fe& a) {  // CT: nothing leaks
        Fe x = a;
        if constexpr (kMontgomery) {
            Fe one{};
            one.v[0] = 1;
            mul(x, a, one);
        }
        for (size_t i = 0; i < kBytes; ++i) {
            const size_t bit = 8 * (kBytes - 1 - i);
            out[i] = static_cast<uint8_t>(x.v[bit / kLimbBits] >> (bit % kLimbBits));
        }
    }
};

}  // namespace
}  // namespace tamzel::ec::fixed

#endif
