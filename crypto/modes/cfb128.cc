// CFB with 128-bit feedback (resumable through num), and the 1- and 8-bit
// segment forms built on one n-bit step.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

namespace tamzel::modes {

// One n-bit CFB step: the new iv is the old iv followed by the ciphertext
// segment, read nbits bits in.
void cfb128_shift_step(const unsigned char* in, unsigned char* out, int nbits, const void* key,
                       unsigned char iv[16], int enc, BLOCK128_FN block) {
    if (nbits <= 0 || nbits > 128) return;
    tamzel::SecretBuffer<33> work{};
    // The old iv is kept here because the cipher call turns iv into the key stream.
    std::memcpy(work, iv, 16);
    run(block, iv, iv, key);
    const int n = (nbits + 7) / 8;
    for (int i = 0; i < n; ++i) {
        unsigned char c = in[i];
        if (enc) {
            out[i] = c ^ iv[i];
            work[16 + i] = out[i];
        } else {
            work[16 + i] = c;
            out[i] = c ^ iv[i];
        }
    }
    const int q = nbits / 8, r = nbits % 8;
    // Moves a 16-byte window nbits along work. 8 bits give q = 1, r = 0 and iv[i] = work[i + 1]; 1
    // bit gives q = 0, r = 1, and the ciphertext bit becomes the lowest bit of iv[15].
    for (int i = 0; i < 16; ++i)
        iv[i] = r ? static_cast<unsigned char>((work[q + i] << r) | (work[q + i + 1] >> (8 - r))) : work[q + i];
}

}  // namespace tamzel::modes

extern "C" {

void CRYPTO_cfb128_feedback_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                  unsigned char iv[16], int* num, int enc, BLOCK128_FN block) {
    int n;
    if (!start_position(num, n)) return;
    for (size_t i = 0; i < len; ++i) {
        // iv has two roles: bytes from n on are unused key stream, those below n are ciphertext
        // for the next block. 20 bytes from n = 0 run the cipher twice and leave n at 4, where the
        // next call resumes.
        if (n == 0) run(block, iv, iv, key);
        unsigned char c = in[i];
        if (enc) {
            iv[n] ^= c;
            out[i] = iv[n];
        } else {
            out[i] = iv[n] ^ c;
            iv[n] = c;
        }
        n = (n + 1) & 15;
    }
    *num = n;
}

void CRYPTO_cfb128_bitwise_crypt(const unsigned char* in, unsigned char* out, size_t bits, const void* key,
                                 unsigned char iv[16], int*, int enc, BLOCK128_FN block) {
    for (size_t i = 0; i < bits; ++i) {
        // Bits count from the top of each byte: bit 10 is 0x20 of byte 1. The step sees it as the
        // top bit of c.
        const int shift = 7 - static_cast<int>(i % 8);
        unsigned char c = static_cast<unsigned char>(((in[i / 8] >> shift) & 1) << 7), d = 0;
        cfb128_shift_step(&c, &d, 1, key, iv, enc, block);
        const unsigned char bit = static_cast<unsigned char>(1u << shift);
        // Only this bit of out changes, so bits past the count in the last byte keep their value.
        out[i / 8] = static_cast<unsigned char>((out[i / 8] & ~bit) | ((d >> 7) << shift));
    }
}

void CRYPTO_cfb128_bytewise_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                  unsigned char iv[16], int*, int enc, BLOCK128_FN block) {
    // Each byte costs a full block call. The iv alone carries the state between calls, so the
    // position argument is ignored.
    for (size_t i = 0; i < len; ++i) cfb128_shift_step(in + i, out + i, 8, key, iv, enc, block);
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_cfb128_feedback_crypt, CRYPTO_cfb128_feedback_crypt);
TAMZEL_SLOT(CRYPTO_cfb128_bitwise_crypt, CRYPTO_cfb128_bitwise_crypt);
TAMZEL_SLOT(CRYPTO_cfb128_bytewise_crypt, CRYPTO_cfb128_bytewise_crypt);
