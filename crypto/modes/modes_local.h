// Helpers shared by the block-function modes. Every call through a block,
// stream or GHASH pointer goes through tamzel::call: the pointer may be the
// application's, and 68k code.
#ifndef TAMZEL_CRYPTO_MODES_LOCAL_H
#define TAMZEL_CRYPTO_MODES_LOCAL_H

#include <cstddef>
#include <cstdint>

#include "internal/call.h"
#include "internal/word_io.h"
#include "varnel/modes.h"

namespace tamzel::modes {

inline void run(BLOCK128_FN block, const unsigned char* in, unsigned char* out, const void* key) {
    tamzel::call(block, in, out, key);
}

using word::load_be32;
using word::load_be64;
using word::store_be32;
using word::store_be64;

// Adds 1 to the big-endian number in p[0..n).
inline void increment_be(unsigned char* p, size_t n) {
    unsigned carry = 1;
    for (size_t i = n; i-- > 0;) {
        carry += p[i];
        p[i] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
}

inline void xor_bytes(unsigned char* out, const unsigned char* a, const unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}

// The starting position of CFB-128 and OFB: false for a negative num, the
// mark of an earlier error, which becomes -1 and stops the call.
inline bool start_position(int* num, int& n) {
    n = *num;
    if (n < 0) {
        *num = -1;
        return false;
    }
    n &= 15;
    return true;
}

// One CFB step of nbits (1..128) bits; other values do nothing.
void cfb128_shift_step(const unsigned char* in, unsigned char* out, int nbits, const void* key,
                       unsigned char iv[16], int enc, BLOCK128_FN block);

}  // namespace tamzel::modes

#endif
