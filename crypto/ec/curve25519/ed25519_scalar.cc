// Scalars modulo L = 2^252 + delta (RFC 8032) in signed 21-bit limbs: a limb
// at 2^252 or above folds down through 2^252 = -delta (mod L), written as
// six signed 21-bit digits. Straight-line arithmetic, no branch on values.
#include "internal/curve25519_impl.h"
#include "internal/wiped.h"
#include "internal/word_io.h"

namespace tamzel::c25519 {

namespace {

constexpr int64_t kFold[6] = {666643, 470296, 654183, -997805, 136657, -683901};
constexpr int64_t kMask21 = (int64_t{1} << 21) - 1;

// Bits 21k up of s, `top` for the topmost limb (taken unmasked).
inline int64_t limb(const uint8_t* s, int k, bool top) {
    const int64_t v = word::load_le32(s + (21 * k) / 8) >> ((21 * k) % 8);
    return top ? v : (v & kMask21);
}

inline void fold(int64_t* s, int k) {
    for (int m = 0; m < 6; ++m) s[k - 12 + m] += s[k] * kFold[m];
    s[k] = 0;
}

inline void round_carry(int64_t* s, int k) {
    const int64_t c = (s[k] + (int64_t{1} << 20)) >> 21;
    s[k + 1] += c;
    s[k] -= c * (int64_t{1} << 21);
}

inline void floor_carry(int64_t* s, int k) {
    const int64_t c = s[k] >> 21;
    s[k + 1] += c;
    s[k] -= c * (int64_t{1} << 21);
}

// Limbs 0..23 (each at most about 2^62) down to 0..11 below L, packed.
void reduce_limbs(uint8_t out[32], int64_t* s) {
    for (int k = 23; k >= 18; --k) fold(s, k);
    for (int k = 6; k <= 16; k += 2) round_carry(s, k);
    for (int k = 7; k <= 15; k += 2) round_carry(s, k);
    for (int k = 17; k >= 12; --k) fold(s, k);
    for (int k = 0; k <= 10; k += 2) round_carry(s, k);
    for (int k = 1; k <= 11; k += 2) round_carry(s, k);
    fold(s, 12);
    for (int k = 0; k <= 11; ++k) floor_carry(s, k);
    fold(s, 12);
    for (int k = 0; k <= 10; ++k) floor_carry(s, k);

    uint64_t acc = 0;
    int bits = 0, pos = 0;
    for (int k = 0; k < 12; ++k) {
        acc |= static_cast<uint64_t>(s[k]) << bits;
        bits += 21;
        while (bits >= 8) {
            out[pos++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    out[pos] = static_cast<uint8_t>(acc);  // 252 bits: the last nibble
}

}  // namespace

void scalar25519_reduce_wide(uint8_t s[64]) {
    Wiped<int64_t[24]> limbs;
    int64_t* l = limbs;
    for (int k = 0; k < 24; ++k) l[k] = limb(s, k, k == 23);
    reduce_limbs(s, l);
}

void scalar25519_mul_add(uint8_t out[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]) {
    Wiped<int64_t[3][12]> in;
    Wiped<int64_t[24]> limbs;
    int64_t(&x)[3][12] = in;
    int64_t* s = limbs;
    for (int k = 0; k < 12; ++k) {
        x[0][k] = limb(a, k, k == 11);
        x[1][k] = limb(b, k, k == 11);
        x[2][k] = limb(c, k, k == 11);
    }
    for (int k = 0; k < 24; ++k) s[k] = k < 12 ? x[2][k] : 0;
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j) s[i + j] += x[0][i] * x[1][j];
    for (int k = 0; k <= 22; k += 2) round_carry(s, k);
    for (int k = 1; k <= 21; k += 2) round_carry(s, k);
    reduce_limbs(out, s);
}

}  // namespace tamzel::c25519
