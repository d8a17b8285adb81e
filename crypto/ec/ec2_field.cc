// Fixed-width GF(2^m) arithmetic: see ec2_field.h.
#include "internal/ec2_field.h"

#include "internal/constant_time.h"
#include "varnel/crypto.h"
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>
#define TAMZEL_EC2_CLMUL __attribute__((target("pclmul,sse4.1")))
#endif

namespace tamzel::ec::gf2 {

namespace {

constexpr int kProductWords = 2 * kMaxWords;

// t = a b without reduction on n words of type W: for each bit position s,
// the shifted words of a (made once) are added to the columns of the words
// of b with bit s set, under masks.
template <class W>
void product_words(W* t, const W* a, const W* b, int n) {
    constexpr int kBits = 8 * sizeof(W);
    for (int i = 0; i < 2 * n; ++i) t[i] = 0;
    W lo[kMaxWords * 8 / sizeof(W)], hi[kMaxWords * 8 / sizeof(W)];
    for (int s = 0; s < kBits; ++s) {
        for (int i = 0; i < n; ++i) {
            lo[i] = static_cast<W>(a[i] << s);
            hi[i] = s == 0 ? 0 : static_cast<W>(a[i] >> (kBits - s));
        }
        for (int j = 0; j < n; ++j) {
            const W mask = tamzel::ct::barrier<W>(static_cast<W>(0 - ((b[j] >> s) & 1)));
            for (int i = 0; i < n; ++i) {
                t[i + j] ^= lo[i] & mask;
                t[i + j + 1] ^= hi[i] & mask;
            }
        }
    }
}

// 64-bit words where they are native; 32-bit halves on 32-bit processors,
// whose 64-bit shifts take several instructions each.
void product_portable(const Field& f, uint64_t* t, const uint64_t* a, const uint64_t* b) {
    if constexpr (sizeof(void*) >= 8) {
        product_words<uint64_t>(t, a, b, f.words);
    } else {
        const int n = 2 * f.words;
        uint32_t x[2 * kMaxWords], y[2 * kMaxWords], z[4 * kMaxWords];
        for (int i = 0; i < f.words; ++i) {
            x[2 * i] = static_cast<uint32_t>(a[i]);
            x[2 * i + 1] = static_cast<uint32_t>(a[i] >> 32);
            y[2 * i] = static_cast<uint32_t>(b[i]);
            y[2 * i + 1] = static_cast<uint32_t>(b[i] >> 32);
        }
        product_words<uint32_t>(z, x, y, n);
        for (int i = 0; i < n; ++i) t[i] = uint64_t{z[2 * i]} | uint64_t{z[2 * i + 1]} << 32;
        VARNEL_wipe(x, sizeof x);
        VARNEL_wipe(y, sizeof y);
        VARNEL_wipe(z, sizeof z);
    }
}

#if TAMZEL_X86
// The same with one PCLMULQDQ per word pair, summed by column in registers.
TAMZEL_EC2_CLMUL void product_clmul(const Field& f, uint64_t* t, const uint64_t* a, const uint64_t* b) {
    const int n = f.words;
    __m128i x[kMaxWords], y[kMaxWords], acc[kProductWords];
    for (int i = 0; i < n; ++i) {
        x[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
        y[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i));
    }
    for (int k = 0; k < 2 * n; ++k) acc[k] = _mm_setzero_si128();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(x[i], y[j], 0x00));
    uint64_t carry = 0;
    for (int k = 0; k < 2 * n; ++k) {
        t[k] = static_cast<uint64_t>(_mm_cvtsi128_si64(acc[k])) ^ carry;
        carry = static_cast<uint64_t>(_mm_extract_epi64(acc[k], 1));
    }
}
#endif

// The 32 bits of x spread to the even bits of the result.
inline uint64_t spread(uint64_t x) {
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

// r = t mod f, t of 2 words() words. Every word above the degree is folded
// once, from the top: with m - k1 >= 64 a fold lands wholly below the word
// it came from, so no pass depends on the values. A word at 64 j, folded by
// the term x^e, lands at 64 j - (m - e) = 64 (j - q) - r: v >> r into word
// j - q and v << (64 - r) into word j - q - 1.
void reduce(const Field& f, uint64_t* r, uint64_t* t) {
    const int top = f.m / 64, d0 = f.m % 64;
    for (int j = 2 * f.words - 1; j > top; --j) {
        const uint64_t v = t[j];
        t[j] = 0;
        for (int k = 0; k < f.term_count; ++k) {
            const int q = f.fold_words[k];
            const unsigned rb = static_cast<unsigned>(f.fold_bits[k]);
            t[j - q] ^= v >> rb;
            t[j - q - 1] ^= (v << 1) << (63 - rb);
        }
    }
    // The bits of word top from m up: v x^m = v (x^k1 + ... + 1).
    const uint64_t v = d0 == 0 ? t[top] : t[top] >> d0;
    t[top] = d0 == 0 ? 0 : t[top] & ((uint64_t{1} << d0) - 1);
    for (int k = 0; k < f.term_count; ++k) {
        const int w = f.terms[k] / 64;
        const unsigned d = static_cast<unsigned>(f.terms[k] % 64);
        t[w] ^= v << d;
        t[w + 1] ^= (v >> 1) >> (63 - d);
    }
    for (int i = 0; i < f.words; ++i) r[i] = t[i];
}

}  // namespace

bool field_setup(Field* f, const int32_t* e, uint32_t capabilities) {
    const int m = e[0];
    if (m <= 0 || (m + 63) / 64 > kMaxWords) return false;
    int n = 0;
    for (int i = 1; i < 6 && n < 4; ++i) {
        if (e[i] < 0 || e[i] >= (i == 1 ? m : e[i - 1])) return false;
        f->terms[n++] = e[i];
        if (e[i] == 0) break;
    }
    if (n == 0 || f->terms[n - 1] != 0 || m - f->terms[0] < 64) return false;
    f->m = m;
    f->words = (m + 63) / 64;
    f->term_count = n;
    for (int k = 0; k < n; ++k) {
        const int dist = m - f->terms[k];
        f->fold_words[k] = dist / 64;
        f->fold_bits[k] = dist % 64;
    }
#if TAMZEL_X86
    f->hardware = (capabilities & VARNEL_X86_PCLMUL) != 0;
#else
    (void)capabilities;
    f->hardware = false;
#endif
    return true;
}

void fe_mul(const Field& f, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t t[kProductWords];
#if TAMZEL_X86
    if (f.hardware) product_clmul(f, t, a, b);
    else product_portable(f, t, a, b);
#else
    product_portable(f, t, a, b);
#endif
    reduce(f, r, t);
}

void fe_sqr(const Field& f, uint64_t* r, const uint64_t* a) {
    uint64_t t[kProductWords];
    for (int i = 0; i < f.words; ++i) {
        t[2 * i] = spread(a[i] & 0xFFFFFFFFu);
        t[2 * i + 1] = spread(a[i] >> 32);
    }
    reduce(f, r, t);
}

uint64_t fe_is_zero(const Field& f, const uint64_t* a) {
    uint64_t any = 0;
    for (int i = 0; i < f.words; ++i) any |= a[i];
    return tamzel::ct::is_zero(any);
}

// Itoh-Tsujii: b_k = a^(2^k - 1), b_(i+j) = b_i^(2^j) b_j, over the bits of
// m - 1 from the top; a^-1 = b_(m-1)^2.
void fe_inv(const Field& f, uint64_t* r, const uint64_t* a) {
    Fe b, t;
    fe_copy(f, b, a);
    const int e = f.m - 1;
    int top = 31;
    while (top > 0 && !((e >> top) & 1)) --top;
    int k = 1;
    for (int i = top - 1; i >= 0; --i) {
        fe_copy(f, t, b);
        for (int s = 0; s < k; ++s) fe_sqr(f, t, t);
        fe_mul(f, b, t, b);
        k *= 2;
        if ((e >> i) & 1) {
            fe_sqr(f, b, b);
            fe_mul(f, b, b, a);
            ++k;
        }
    }
    fe_sqr(f, r, b);
}

}  // namespace tamzel::ec::gf2
