// DES core shared by the files of this folder: tables, the round function
// and byte/word conversion.
#ifndef TAMZEL_CRYPTO_DES_LOCAL_H
#define TAMZEL_CRYPTO_DES_LOCAL_H

#include <array>
#include <cstdint>

#include "internal/word_io.h"
#include "varnel/des.h"

namespace tamzel::des {

// FIPS 46-3 tables; positions count from 1 at the most significant bit.
inline constexpr uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

inline constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                   2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

inline constexpr uint8_t kS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};

// S-box i merged with P: entry x (the 6 input bits, first bit most
// significant) is the S-box output moved to its places after P.
using SpTable = std::array<std::array<uint32_t, 64>, 8>;

constexpr SpTable make_sp() {
    SpTable t{};
    for (int i = 0; i < 8; ++i) {
        for (int x = 0; x < 64; ++x) {
            int row = ((x >> 4) & 2) | (x & 1);
            int col = (x >> 1) & 15;
            uint32_t s = static_cast<uint32_t>(kS[i][row * 16 + col]) << (28 - 4 * i);
            uint32_t p = 0;
            for (int j = 0; j < 32; ++j)
                if ((s >> (32 - kP[j])) & 1) p |= 1u << (31 - j);
            t[i][x] = p;
        }
    }
    return t;
}
inline constexpr SpTable kSP = make_sp();

inline uint32_t rotl(uint32_t v, unsigned n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }

using word::load_le32;
using word::store_le32;
inline void load_block(const unsigned char* p, uint32_t w[2]) {
    w[0] = load_le32(p);
    w[1] = load_le32(p + 4);
}
inline void store_block(const uint32_t w[2], unsigned char* p) {
    store_le32(p, w[0]);
    store_le32(p + 4, w[1]);
}

/* f(R, K): the expansion is read as two rotations of R, one holding the
 * inputs of S-boxes 1, 3, 5, 7 in the low 6 bits of its bytes 0, 3, 2, 1
 * and one those of S-boxes 2, 4, 6, 8; the round key words are laid out
 * to match. x5 and x9 may carry crypt(3) salt exchanges. */
inline uint32_t feistel(uint32_t x5, uint32_t x9, const uint32_t k[2]) {  // CT: table-driven by design
    uint32_t u = x5 ^ k[0], t = x9 ^ k[1];
    return kSP[0][u & 63] ^ kSP[6][(u >> 8) & 63] ^ kSP[4][(u >> 16) & 63] ^ kSP[2][(u >> 24) & 63] ^
           kSP[1][t & 63] ^ kSP[7][(t >> 8) & 63] ^ kSP[5][(t >> 16) & 63] ^ kSP[3][(t >> 24) & 63];
}

// The 16 rounds with the final exchange: (L0, R0) -> (R16, L16).
inline void rounds(uint32_t w[2], const DES_SCHED* ks, bool enc) {  // CT: table-driven by design
    uint32_t l = w[0], r = w[1];
    for (int i = 0; i < 16; ++i) {
        const uint32_t* k = ks->round[enc ? i : 15 - i];
        uint32_t n = l ^ feistel(rotl(r, 5), rotl(r, 9), k);
        l = r;
        r = n;
    }
    w[0] = r;
    w[1] = l;
}

// Initial and final permutations on word-form blocks, into and out of the
// core's (L, R) form.
void initial_perm(uint32_t w[2]);
void final_perm(uint32_t w[2]);

// Whole-block encryption used by the modes: single DES or EDE3.
struct Single {
    const DES_SCHED* ks;
    void encrypt(uint32_t w[2]) const { DES_process_block(w, ks, 1); }
    void decrypt(uint32_t w[2]) const { DES_process_block(w, ks, 0); }
};
struct Ede3 {
    const DES_SCHED *ks1, *ks2, *ks3;
    void encrypt(uint32_t w[2]) const { DES_ede3_forward(w, ks1, ks2, ks3); }
    void decrypt(uint32_t w[2]) const { DES_ede3_backward(w, ks1, ks2, ks3); }
};

}  // namespace tamzel::des

#endif
