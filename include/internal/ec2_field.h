// GF(2^m) on fixed-width 64-bit words for the characteristic-two ladder.
// Every operation runs the same instructions for every value: carry-less
// products by masked shifts (or PCLMULQDQ where the capability word has
// it), squares by bit spreading, reduction by the field polynomial's
// exponents (public) and inversion by a fixed addition chain.
#ifndef TAMZEL_INTERNAL_EC2_FIELD_H
#define TAMZEL_INTERNAL_EC2_FIELD_H

#include <cstdint>

namespace tamzel::ec::gf2 {

constexpr int kMaxWords = 9;  // m <= 576: every named binary curve

using Fe = uint64_t[kMaxWords];

struct Field {
    int m = 0;           // degree
    int words = 0;       // ceil(m / 64)
    int terms[4] = {};   // the exponents below m, highest first, ending in 0
    int term_count = 0;  // entries of terms
    int fold_words[4] = {};  // (m - terms[k]) / 64
    int fold_bits[4] = {};   // (m - terms[k]) % 64
    bool hardware = false;
};

// Fills f from an exponent list {m, k1, ..., 0, -1}; false when this form
// cannot serve the polynomial (degree above 576, or x^m + x^k1 with
// m - k1 below 64, whose reduction would need a data-dependent loop).
bool field_setup(Field* f, const int32_t* exponents, uint32_t capabilities);

void fe_mul(const Field& f, uint64_t* r, const uint64_t* a, const uint64_t* b);  // CT: nothing leaks
void fe_sqr(const Field& f, uint64_t* r, const uint64_t* a);                     // CT: nothing leaks
// r = a^-1 by a^(2^m - 2); 0 for 0.
void fe_inv(const Field& f, uint64_t* r, const uint64_t* a);  // CT: nothing leaks

inline void fe_add(const Field& f, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    for (int i = 0; i < f.words; ++i) r[i] = a[i] ^ b[i];
}
inline void fe_copy(const Field& f, uint64_t* r, const uint64_t* a) {
    for (int i = 0; i < f.words; ++i) r[i] = a[i];
}
// All ones when a = 0.
uint64_t fe_is_zero(const Field& f, const uint64_t* a);  // CT: nothing leaks
// Swaps a and b when mask is all ones.
inline void fe_cswap(const Field& f, uint64_t mask, uint64_t* a, uint64_t* b) {
    for (int i = 0; i < f.words; ++i) {
        const uint64_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}
// r = mask ? a : r.
inline void fe_cmov(const Field& f, uint64_t mask, uint64_t* r, const uint64_t* a) {
    for (int i = 0; i < f.words; ++i) r[i] ^= (r[i] ^ a[i]) & mask;
}

}  // namespace tamzel::ec::gf2

#endif
