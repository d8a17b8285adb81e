// GF(2^255 - 19) on x86-64 processors with MULX and ADCX/ADOX
// (VARNEL_X86_ADX): four 64-bit limbs, little-endian, holding any value
// below 2^256. Every operation takes and gives such values; 2^256 = 38
// (mod p) folds the carry out of the top word back into the bottom, and only
// the encoding reduces fully. Each operation is one asm block over the words;
// the blocks need no target attributes, so callers pick this form at run
// time. Results come first and may share storage with
// any input. Nothing here branches or indexes on element values.
#ifndef TAMZEL_INTERNAL_CURVE25519_FIELD64_H
#define TAMZEL_INTERNAL_CURVE25519_FIELD64_H

#include <cstdint>

#include "internal/constant_time.h"
#include "internal/word_io.h"
#include "internal/x86cap.h"

#if TAMZEL_X86

namespace tamzel::c25519::x64 {

struct fe {
    uint64_t v[4];
};

// Sanitized builds keep the blocks out of line and let them read memory
// through a clobber: instrumented code leaves too few registers for the
// blocks' operands. Optimized builds inline them and declare the words
// read, so the compiler may keep other values in registers across them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMZEL_FE64_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMZEL_FE64_SANITIZED 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(TAMZEL_FE64_SANITIZED)
#define TAMZEL_FE64_FN inline __attribute__((always_inline))
#define TAMZEL_FE64_READ(x) "m"(*reinterpret_cast<const uint64_t(*)[4]>((x).v))
#define TAMZEL_FE64_CLOBBER "cc"
#else
#define TAMZEL_FE64_FN inline __attribute__((noinline))
#define TAMZEL_FE64_READ(x) "i"(0)
#define TAMZEL_FE64_CLOBBER "cc", "memory"
#endif

// t0..t3 += 38 (t4..t7): the 512-bit value in t0..t7 brought below 2^256.
// The sum's bits from 255 up (the top word, at most 39, and bit 255) re-enter
// times 19; with bit 255 cleared first, that last sum cannot carry out.
#define TAMZEL_FE64_REDUCE           \
    "mov $38, %%edx\n"               \
    "xor %k[lo], %k[lo]\n"           \
    "mulx %[t4], %[lo], %[hi]\n"     \
    "adcx %[lo], %[t0]\n"            \
    "adox %[hi], %[t1]\n"            \
    "mulx %[t5], %[lo], %[hi]\n"     \
    "adcx %[lo], %[t1]\n"            \
    "adox %[hi], %[t2]\n"            \
    "mulx %[t6], %[lo], %[hi]\n"     \
    "adcx %[lo], %[t2]\n"            \
    "adox %[hi], %[t3]\n"            \
    "mulx %[t7], %[lo], %[t4]\n"     \
    "adcx %[lo], %[t3]\n"            \
    "mov $0, %k[lo]\n"               \
    "adox %[lo], %[t4]\n"            \
    "adc $0, %[t4]\n"                \
    TAMZEL_FE64_FOLD255

// t0..t3 += 19 (2 t4 + bit 255), bit 255 cleared: t4 below 2^58.
#define TAMZEL_FE64_FOLD255          \
    "btr $63, %[t3]\n"               \
    "adc %[t4], %[t4]\n"             \
    "imul $19, %[t4], %[t4]\n"       \
    "add %[t4], %[t0]\n"             \
    "adc $0, %[t1]\n"                \
    "adc $0, %[t2]\n"                \
    "adc $0, %[t3]\n"

// The first row: t0..t4 = a * rdx, on the carry flag alone.
#define TAMZEL_FE64_ROW0                 \
    "mulx 0(%[pa]), %[t0], %[t1]\n"      \
    "mulx 8(%[pa]), %[lo], %[t2]\n"      \
    "add %[lo], %[t1]\n"                 \
    "mulx 16(%[pa]), %[lo], %[t3]\n"     \
    "adc %[lo], %[t2]\n"                 \
    "mulx 24(%[pa]), %[lo], %[t4]\n"     \
    "adc %[lo], %[t3]\n"                 \
    "adc $0, %[t4]\n"

// One row of the product: r0..r4 += a * b[off / 8], with r4 new (the high
// word of the last product); CF and OF carry two chains, both ending in r4.
#define TAMZEL_FE64_ROW(off, r0, r1, r2, r3, r4) \
    "mov " #off "(%[pb]), %%rdx\n"               \
    "xor %k[lo], %k[lo]\n"                       \
    "mulx 0(%[pa]), %[lo], %[hi]\n"              \
    "adcx %[lo], %[" #r0 "]\n"                   \
    "adox %[hi], %[" #r1 "]\n"                   \
    "mulx 8(%[pa]), %[lo], %[hi]\n"              \
    "adcx %[lo], %[" #r1 "]\n"                   \
    "adox %[hi], %[" #r2 "]\n"                   \
    "mulx 16(%[pa]), %[lo], %[hi]\n"             \
    "adcx %[lo], %[" #r2 "]\n"                   \
    "adox %[hi], %[" #r3 "]\n"                   \
    "mulx 24(%[pa]), %[lo], %[" #r4 "]\n"        \
    "adcx %[lo], %[" #r3 "]\n"                   \
    "mov $0, %k[lo]\n"                           \
    "adox %[lo], %[" #r4 "]\n"                   \
    "adc $0, %[" #r4 "]\n"

#define TAMZEL_FE64_WORDS                                                                                \
    [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), \
        [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(dx)

// h = f g: 16 products, then 4 for the fold. CT: nothing leaks.
TAMZEL_FE64_FN void fe_mul(fe& h, const fe& f, const fe& g) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, dx;  // dx: rdx, which MULX reads
    __asm__("mov 0(%[pb]), %%rdx\n"
            TAMZEL_FE64_ROW0
            TAMZEL_FE64_ROW(8, t1, t2, t3, t4, t5)
            TAMZEL_FE64_ROW(16, t2, t3, t4, t5, t6)
            TAMZEL_FE64_ROW(24, t3, t4, t5, t6, t7)
            TAMZEL_FE64_REDUCE
            : TAMZEL_FE64_WORDS
            : [pa] "r"(f.v), [pb] "r"(g.v), TAMZEL_FE64_READ(f), TAMZEL_FE64_READ(g)
            : TAMZEL_FE64_CLOBBER);
    h = fe{{t0, t1, t2, t3}};
}

// h = f^2: the six cross products once, doubled, then the four squares;
// 10 products and 4 for the fold. CT: nothing leaks.
TAMZEL_FE64_FN void fe_sqr(fe& h, const fe& f) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, dx;
    __asm__(// Cross products at words 1 .. 6: a0 a1, a0 a2, a0 a3 in one chain,
            // then a1 a2, a1 a3 and a2 a3 in two.
            "mov 0(%[pa]), %%rdx\n"
            "mulx 8(%[pa]), %[t1], %[t2]\n"
            "mulx 16(%[pa]), %[lo], %[t3]\n"
            "add %[lo], %[t2]\n"
            "mulx 24(%[pa]), %[lo], %[t4]\n"
            "adc %[lo], %[t3]\n"
            "adc $0, %[t4]\n"
            "mov 8(%[pa]), %%rdx\n"
            "xor %k[lo], %k[lo]\n"
            "mulx 16(%[pa]), %[lo], %[hi]\n"
            "adcx %[lo], %[t3]\n"
            "adox %[hi], %[t4]\n"
            "mulx 24(%[pa]), %[lo], %[t5]\n"
            "adcx %[lo], %[t4]\n"
            "mov 16(%[pa]), %%rdx\n"
            "mulx 24(%[pa]), %[lo], %[t6]\n"
            "adox %[lo], %[t5]\n"
            "mov $0, %k[hi]\n"
            "adcx %[hi], %[t5]\n"
            "adox %[hi], %[t6]\n"
            "adc $0, %[t6]\n"
            // Doubled in the CF chain (the cross sum is below 2^447) as the
            // squares enter in the OF chain.
            "mov 0(%[pa]), %%rdx\n"
            "mulx %%rdx, %[t0], %[lo]\n"
            "xor %k[t7], %k[t7]\n"
            "adcx %[t1], %[t1]\n"
            "adox %[lo], %[t1]\n"
            "mov 8(%[pa]), %%rdx\n"
            "mulx %%rdx, %[lo], %[hi]\n"
            "adcx %[t2], %[t2]\n"
            "adox %[lo], %[t2]\n"
            "adcx %[t3], %[t3]\n"
            "adox %[hi], %[t3]\n"
            "mov 16(%[pa]), %%rdx\n"
            "mulx %%rdx, %[lo], %[hi]\n"
            "adcx %[t4], %[t4]\n"
            "adox %[lo], %[t4]\n"
            "adcx %[t5], %[t5]\n"
            "adox %[hi], %[t5]\n"
            "mov 24(%[pa]), %%rdx\n"
            "mulx %%rdx, %[lo], %[hi]\n"
            "adcx %[t6], %[t6]\n"
            "adox %[lo], %[t6]\n"
            "adcx %[t7], %[t7]\n"
            "adox %[hi], %[t7]\n"
            TAMZEL_FE64_REDUCE
            : TAMZEL_FE64_WORDS
            : [pa] "r"(f.v), TAMZEL_FE64_READ(f)
            : TAMZEL_FE64_CLOBBER);
    h = fe{{t0, t1, t2, t3}};
}

// h = 121666 f: the bits from 255 up folded times 19. CT: nothing leaks.
TAMZEL_FE64_FN void fe_mul_121666(fe& h, const fe& f) {
    uint64_t t0, t1, t2, t3, t4, lo, dx;
    __asm__("mov $121666, %%edx\n"
            TAMZEL_FE64_ROW0
            TAMZEL_FE64_FOLD255
            : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [lo] "=&r"(lo),
              "=&d"(dx)
            : [pa] "r"(f.v), TAMZEL_FE64_READ(f)
            : TAMZEL_FE64_CLOBBER);
    h = fe{{t0, t1, t2, t3}};
}

// h = f + g (add, adc) or f - g (sub, sbb): a carry out of the top word
// re-enters as 38 (2^256 = 38), a borrow takes 38 more; a second carry
// (the sum then below 38) or borrow (the difference then at least
// 2^256 - 38) once more, which cannot carry again. CT: nothing leaks.
#define TAMZEL_FE64_ADD_SUB(name, op, opc)                                                          \
    TAMZEL_FE64_FN void name(fe& h, const fe& f, const fe& g) {                                     \
        uint64_t t0, t1, t2, t3, lo;                                                                \
        __asm__("mov 0(%[pa]), %[t0]\n"                                                             \
                #op " 0(%[pb]), %[t0]\n"                                                            \
                "mov 8(%[pa]), %[t1]\n"                                                             \
                #opc " 8(%[pb]), %[t1]\n"                                                           \
                "mov 16(%[pa]), %[t2]\n"                                                            \
                #opc " 16(%[pb]), %[t2]\n"                                                          \
                "mov 24(%[pa]), %[t3]\n"                                                            \
                #opc " 24(%[pb]), %[t3]\n"                                                          \
                "sbb %[lo], %[lo]\n"                                                                \
                "and $38, %[lo]\n"                                                                  \
                #op " %[lo], %[t0]\n"                                                               \
                #opc " $0, %[t1]\n"                                                                 \
                #opc " $0, %[t2]\n"                                                                 \
                #opc " $0, %[t3]\n"                                                                 \
                "sbb %[lo], %[lo]\n"                                                                \
                "and $38, %[lo]\n"                                                                  \
                #op " %[lo], %[t0]\n"                                                               \
                : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [lo] "=&r"(lo)    \
                : [pa] "r"(f.v), [pb] "r"(g.v), TAMZEL_FE64_READ(f), TAMZEL_FE64_READ(g)            \
                : TAMZEL_FE64_CLOBBER);                                                             \
        h = fe{{t0, t1, t2, t3}};                                                                   \
    }
TAMZEL_FE64_ADD_SUB(fe_add, add, adc)
TAMZEL_FE64_ADD_SUB(fe_sub, sub, sbb)
#undef TAMZEL_FE64_ADD_SUB

#undef TAMZEL_FE64_WORDS
#undef TAMZEL_FE64_ROW
#undef TAMZEL_FE64_ROW0
#undef TAMZEL_FE64_REDUCE
#undef TAMZEL_FE64_FOLD255
#undef TAMZEL_FE64_CLOBBER
#undef TAMZEL_FE64_READ
#undef TAMZEL_FE64_FN

// Swaps f and g when flag is 1. CT: nothing of flag leaks.
inline void fe_cswap(fe& f, fe& g, uint64_t flag) {
    const uint64_t mask = ct::barrier(uint64_t{0} - flag);
    for (int i = 0; i < 4; ++i) {
        const uint64_t d = mask & (f.v[i] ^ g.v[i]);
        f.v[i] ^= d;
        g.v[i] ^= d;
    }
}

// The 256 bits of s as they stand (no bit is dropped).
inline void fe_load(fe& h, const uint8_t s[32]) {
    for (int i = 0; i < 4; ++i) h.v[i] = word::load_le64(s + 8 * i);
}

// The canonical encoding, fully reduced. CT: nothing of f leaks.
inline void fe_store(uint8_t s[32], const fe& f) {
    using u128 = unsigned __int128;
    // Bit 255 re-enters as 19: the value is then at most 2^255 + 18.
    uint64_t t[4] = {f.v[0], f.v[1], f.v[2], f.v[3] & ~(uint64_t{1} << 63)};
    u128 c = u128{t[0]} + 19 * (f.v[3] >> 63);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) c += t[i];
        t[i] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    // t >= p exactly when t + 19 reaches bit 255; then t - p = t + 19 - 2^255.
    uint64_t q[4];
    c = u128{t[0]} + 19;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) c += t[i];
        q[i] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    const uint64_t ge = ct::barrier(uint64_t{0} - (q[3] >> 63));
    q[3] &= ~(uint64_t{1} << 63);
    for (int i = 0; i < 4; ++i) word::store_le64(s + 8 * i, t[i] ^ (ge & (t[i] ^ q[i])));
}

// The names the ladder (x25519.cc), the exponentiation chains and the
// Edwards group code (ed25519_group.cc) call, in this form.
// Sums and differences reduce as they go, so every bound of the portable
// form's formulas holds here too.
inline void gf25519_add(fe& h, const fe& f, const fe& g) { fe_add(h, f, g); }
inline void gf25519_sub(fe& h, const fe& f, const fe& g) { fe_sub(h, f, g); }
inline void gf25519_neg(fe& h, const fe& f) {
    const fe zero{};
    fe_sub(h, zero, f);
}
inline void gf25519_mul(fe& h, const fe& f, const fe& g) { fe_mul(h, f, g); }
inline void gf25519_square(fe& h, const fe& f) { fe_sqr(h, f); }
inline void gf25519_square_double(fe& h, const fe& f) {
    fe_sqr(h, f);
    fe_add(h, h, h);
}
inline void gf25519_zero(fe& h) { h = fe{}; }
inline void gf25519_one(fe& h) { h = fe{{1, 0, 0, 0}}; }
// f = g where mask is all ones (mask is 0 or ~0). CT: nothing of mask leaks.
inline void gf25519_cmov(fe& f, const fe& g, uint32_t mask) {
    const uint64_t m = ct::barrier(uint64_t{0} - (mask & 1));
    for (int i = 0; i < 4; ++i) f.v[i] ^= m & (f.v[i] ^ g.v[i]);
}

inline void gf25519_mul_121666(fe& h, const fe& f) { fe_mul_121666(h, f); }
// Bit 255 is dropped, as in the portable form.
inline void gf25519_from_bytes(fe& h, const uint8_t s[32]) {
    fe_load(h, s);
    h.v[3] &= ~(uint64_t{1} << 63);
}
inline void gf25519_to_bytes(uint8_t s[32], const fe& f) { fe_store(s, f); }
inline void gf25519_cswap(fe& f, fe& g, uint32_t flag) { fe_cswap(f, g, flag); }

// z^(p-2); 0 maps to 0 (curve25519_field.cc). CT: nothing of z leaks.
void fe_invert(fe& out, const fe& z);
// z^((p-5)/8) = z^(2^252 - 3). CT: nothing of z leaks.
void fe_pow_p58(fe& out, const fe& z);
inline void gf25519_invert(fe& out, const fe& z) { fe_invert(out, z); }
inline void gf25519_pow_p58(fe& out, const fe& z) { fe_pow_p58(out, z); }

}  // namespace tamzel::c25519::x64

#endif  // TAMZEL_X86

#endif
