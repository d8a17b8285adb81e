// Constant-time AES round steps for the sets that stand in for the vector
// forms: SubBytes as x^254 in GF(2^8) followed by the affine map, on eight
// bytes packed in a 64-bit word, so no table is indexed by a secret and no
// branch depends on one.
#include "crypto/aes/aes_local.h"

namespace tamzel::aes {
namespace {

constexpr uint64_t kLanes = 0x0101010101010101ull;

inline uint64_t xtime8(uint64_t x) {
    uint64_t m = x & (kLanes * 0x80);
    return ((x & (kLanes * 0x7f)) << 1) ^ ((m >> 7) * 0x1b);
}

// Byte-wise product in GF(2^8) of eight byte pairs.
inline uint64_t mul8(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r ^= a & (((b >> i) & kLanes) * 0xff);
        a = xtime8(a);
    }
    return r;
}

// x^254 per byte: the inverse, with 0 mapped to 0.
inline uint64_t inv8(uint64_t x) {
    uint64_t x2 = mul8(x, x), x3 = mul8(x2, x), x6 = mul8(x3, x3), x12 = mul8(x6, x6);
    uint64_t x14 = mul8(x12, x2), x15 = mul8(x12, x3);
    uint64_t x30 = mul8(x15, x15), x60 = mul8(x30, x30), x120 = mul8(x60, x60), x240 = mul8(x120, x120);
    return mul8(x240, x14);
}

// Rotation left by k of every byte.
inline uint64_t rotb(uint64_t x, int k) {
    const uint64_t hi = kLanes * ((0xffu << k) & 0xffu), lo = kLanes * (0xffu >> (8 - k));
    return ((x << k) & hi) | ((x >> (8 - k)) & lo);
}

inline uint64_t sbox8(uint64_t x) {
    uint64_t b = inv8(x);
    return b ^ rotb(b, 1) ^ rotb(b, 2) ^ rotb(b, 3) ^ rotb(b, 4) ^ (kLanes * 0x63);
}

inline uint64_t inv_sbox8(uint64_t s) { return inv8(rotb(s, 1) ^ rotb(s, 3) ^ rotb(s, 6) ^ (kLanes * 0x05)); }

inline uint64_t pack8(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
}
inline void unpack8(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <uint64_t (*F)(uint64_t)>
inline void bytes16(unsigned char s[16]) {
    unpack8(s, F(pack8(s)));
    unpack8(s + 8, F(pack8(s + 8)));
}

// Row r of column c is byte 4c + r; row r moves left by r (or right).
template <int Dir>
inline void shift(unsigned char s[16]) {
    unsigned char t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[4 * c + r] = s[4 * ((c + Dir * r) & 3) + r];
    for (int i = 0; i < 16; ++i) s[i] = t[i];
}

template <uint32_t (*F)(uint32_t)>
inline void columns(unsigned char s[16]) {
    for (int c = 0; c < 4; ++c) store_be32(s + 4 * c, F(load_be32(s + 4 * c)));
}

}  // namespace

uint32_t ct_sub_word(uint32_t w) { return static_cast<uint32_t>(sbox8(w)); }
void ct_sub_bytes(unsigned char s[16]) { bytes16<sbox8>(s); }
void ct_inv_sub_bytes(unsigned char s[16]) { bytes16<inv_sbox8>(s); }
void shift_rows(unsigned char s[16]) { shift<1>(s); }
void inv_shift_rows(unsigned char s[16]) { shift<3>(s); }
void mix_columns(unsigned char s[16]) { columns<mix_column>(s); }
void inv_mix_columns(unsigned char s[16]) { columns<inv_mix_column>(s); }

}  // namespace tamzel::aes
