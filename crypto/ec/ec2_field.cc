// Fixed-width GF(2^m) arithmetic: see ec2_field.h.
#include "crypto/ec/ec2_field.h"

#include "internal/constant_time.h"
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>
#define TAMZEL_EC2_CLMUL __attribute__((target("pclmul,sse4.1")))
#endif

namespace tamzel::ec::gf2 {

namespace {

constexpr int kProductWords = 2 * kMaxWords;

// Carry-less 64 x 64 product: one masked shift of a per bit of b.
inline void word_product(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    uint64_t l = a & tamzel::ct::barrier<uint64_t>(0 - (b & 1)), h = 0;
    for (int i = 1; i < 64; ++i) {
        const uint64_t mask = tamzel::ct::barrier<uint64_t>(0 - ((b >> i) & 1));
        l ^= (a << i) & mask;
        h ^= (a >> (64 - i)) & mask;
    }
    *lo = l;
    *hi = h;
}

void product_portable(const Field& f, uint64_t* t, const uint64_t* a, const uint64_t* b) {
    const int n = f.words;
    for (int i = 0; i < 2 * n; ++i) t[i] = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            uint64_t lo, hi;
            word_product(a[i], b[j], &lo, &hi);
            t[i + j] ^= lo;
            t[i + j + 1] ^= hi;
        }
}

#if TAMZEL_X86
TAMZEL_EC2_CLMUL void product_clmul(const Field& f, uint64_t* t, const uint64_t* a, const uint64_t* b) {
    const int n = f.words;
    for (int i = 0; i < 2 * n; ++i) t[i] = 0;
    for (int i = 0; i < n; ++i) {
        const __m128i x = _mm_cvtsi64_si128(static_cast<long long>(a[i]));
        for (int j = 0; j < n; ++j) {
            const __m128i p = _mm_clmulepi64_si128(x, _mm_cvtsi64_si128(static_cast<long long>(b[j])), 0x00);
            t[i + j] ^= static_cast<uint64_t>(_mm_cvtsi128_si64(p));
            t[i + j + 1] ^= static_cast<uint64_t>(_mm_extract_epi64(p, 1));
        }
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

// t ^= v x^s over the product's words.
inline void fold_at(uint64_t* t, uint64_t v, int s) {
    const int w = s / 64, d = s % 64;
    t[w] ^= v << d;
    if (d != 0) t[w + 1] ^= v >> (64 - d);
}

// r = t mod f, t of 2 words() words. Every word above the degree is folded
// once, from the top: with m - k1 >= 64 a fold lands wholly below the word
// it came from, so no pass depends on the values.
void reduce(const Field& f, uint64_t* r, uint64_t* t) {
    const int m = f.m, top = m / 64, d0 = m % 64;
    for (int j = 2 * f.words - 1; j > top; --j) {
        const uint64_t v = t[j];
        t[j] = 0;
        for (int k = 0; k < f.term_count; ++k) fold_at(t, v, 64 * j - m + f.terms[k]);
    }
    const uint64_t v = d0 == 0 ? t[top] : t[top] >> d0;
    t[top] = d0 == 0 ? 0 : t[top] & ((uint64_t{1} << d0) - 1);
    for (int k = 0; k < f.term_count; ++k) fold_at(t, v, f.terms[k]);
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
