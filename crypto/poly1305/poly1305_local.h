// The private areas of the Poly1305 forms and the final reduction they share.
#ifndef TAMZEL_CRYPTO_POLY1305_LOCAL_H
#define TAMZEL_CRYPTO_POLY1305_LOCAL_H

#include <cstdint>

#include "internal/poly1305.h"

namespace tamzel::poly1305 {

constexpr uint32_t kClamp[4] = {0x0fffffff, 0x0ffffffc, 0x0ffffffc, 0x0ffffffc};

// Integer form; the vector form adds the powers of r in base 2^26.
struct IntegerArea {
    uint32_t h[5];        // base 2^32; h[4] holds the bits from 2^128 up
    uint32_t base26;      // non-zero while h is five 26-bit limbs
    uint32_t r[4];        // clamped
    uint32_t pow[4][9];   // r^1..r^4: five 26-bit limbs, then 5 * limbs 1..4
    uint32_t pow_ready;   // pow holds the powers of this r
};

// Floating-point form: every value an exact integer held in a double.
struct FpuArea {
    double h[4];     // limb i (bits 32i up; the last from 96 up) biased by 2^(52+32i)
    double r[8];     // halves of r: r[2i] = low 16 bits of word i * 2^(32i), r[2i+1] the high bits
    double s[6];     // the same halves of words 1..3 times 5/2^130
    double bias[6];  // 2^52, 2^84, 2^116, 2^148, 2^182, 5/2^130
};

static_assert(sizeof(IntegerArea) <= POLY1305_OPAQUE_SIZE);
static_assert(sizeof(FpuArea) <= POLY1305_OPAQUE_SIZE);

template <class Area>
inline Area& area(void* opaque) {
    return *static_cast<Area*>(opaque);
}

/* Base 2^26 to base 2^32 and back; the value is kept, limbs may exceed 26
 * bits on the way in. */
void to_base32(const uint32_t in[5], uint32_t out[5]);
void to_base26(const uint32_t in[5], uint32_t out[5]);

/* Reduces h (base 2^32, h[4] small) fully mod 2^130 - 5, adds the nonce
 * words and writes the tag. */
void finish(uint32_t h[5], const uint32_t nonce[4], unsigned char tag[16]);  // CT: nothing leaks

}  // namespace tamzel::poly1305

#endif
