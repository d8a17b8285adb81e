// The ChaCha20 block function over N lanes and the XOR of a block into the
// output, shared by the forms (RFC 8439 section 2.3).
#ifndef TAMZEL_CRYPTO_CHACHA_LOCAL_H
#define TAMZEL_CRYPTO_CHACHA_LOCAL_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "internal/wiped.h"
#include "internal/word_io.h"
#include "internal/mem.h"

namespace tamzel::chacha {

constexpr size_t kBlock = 64;
constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

template <unsigned N>
inline void quarter(uint32_t (&x)[16][N], int a, int b, int c, int d) {
    for (unsigned l = 0; l < N; ++l) {
        x[a][l] += x[b][l];
        x[d][l] = std::rotl(x[d][l] ^ x[a][l], 16);
        x[c][l] += x[d][l];
        x[b][l] = std::rotl(x[b][l] ^ x[c][l], 12);
        x[a][l] += x[b][l];
        x[d][l] = std::rotl(x[d][l] ^ x[a][l], 8);
        x[c][l] += x[d][l];
        x[b][l] = std::rotl(x[b][l] ^ x[c][l], 7);
    }
}

/* Scratch of the block function; the callers wipe it once per call. */
template <unsigned N>
struct Work {
    uint32_t x[16][N];
    uint32_t ks[N][16];
    void wipe() { VARNEL_wipe(this, sizeof *this); }
};

// State word i of the block with counter c (RFC 8439 2.3).
inline uint32_t input_word(int i, const uint32_t key[8], const uint32_t counter[4], uint32_t c) {
    if (i < 4) return kSigma[i];
    if (i < 12) return key[i - 4];
    return i == 12 ? c : counter[i - 12];
}

/* w.ks[l] = the key-stream words of the block with counter c + l (mod 2^32),
 * the lanes worked side by side as in a vector register per state word. */
template <unsigned N>
inline void blocks(Work<N>& w, const uint32_t key[8], const uint32_t counter[4],
                   uint32_t c) {  // CT: nothing leaks; no branch or index on the key
    auto& x = w.x;
    for (int i = 0; i < 16; ++i)
        for (unsigned l = 0; l < N; ++l) x[i][l] = input_word(i, key, counter, c + l);
    for (int r = 0; r < 10; ++r) {
        quarter(x, 0, 4, 8, 12);
        quarter(x, 1, 5, 9, 13);
        quarter(x, 2, 6, 10, 14);
        quarter(x, 3, 7, 11, 15);
        quarter(x, 0, 5, 10, 15);
        quarter(x, 1, 6, 11, 12);
        quarter(x, 2, 7, 8, 13);
        quarter(x, 3, 4, 9, 14);
    }
    for (unsigned l = 0; l < N; ++l)
        for (int i = 0; i < 16; ++i) w.ks[l][i] = x[i][l] + input_word(i, key, counter, c + l);
}

// A whole block: word by word, so out may equal inp.
inline void xor_block(uint8_t* out, const uint8_t* inp, const uint32_t ks[16]) {
    for (int i = 0; i < 16; ++i) word::store_le32(out + 4 * i, word::load_le32(inp + 4 * i) ^ ks[i]);
}

// The last partial block (n < 64) through a stack buffer wiped afterwards.
inline void xor_partial(uint8_t* out, const uint8_t* inp, size_t n, const uint32_t ks[16]) {
    tamzel::SecretBuffer<kBlock> buf;
    for (int i = 0; i < 16; ++i) word::store_le32(buf + 4 * i, ks[i]);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(inp[i] ^ buf[i]);
}

}  // namespace tamzel::chacha

#endif
