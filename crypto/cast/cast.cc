// CAST-128 key schedule, block transform and its 64-bit modes.
#include <cstring>
#include <utility>

#include "crypto/cast/cast_s.h"
#include "internal/block64.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/cast.h"

namespace {

using tamzel::cast::kS;

inline uint32_t rotl(uint32_t x, uint32_t r) { return (x << r) | (x >> ((32 - r) & 31)); }

// One round of type T (1, 2 or 3) on the data word d with pair i. The stored
// rotation is 16 more than the cipher's, so the bytes of the rotated word
// feed S1..S4 with its halves exchanged.
template <int T>
inline uint32_t f(const CAST_SCHED* ks, int i, uint32_t d) {  // CT: table-driven by design
    const uint32_t km = ks->data[2 * i], kr = ks->data[2 * i + 1];
    uint32_t x = T == 1 ? km + d : T == 2 ? km ^ d : km - d;
    x = rotl(x, kr);
    const uint32_t a = kS[0][(x >> 8) & 0xff], b = kS[1][x & 0xff];
    const uint32_t c = kS[2][x >> 24], e = kS[3][(x >> 16) & 0xff];
    if constexpr (T == 1) return ((a ^ b) - c) + e;
    if constexpr (T == 2) return ((a - b) + c) ^ e;
    return ((a + b) ^ c) - e;
}

template <int I>
inline void round(uint32_t& l, uint32_t& r, const CAST_SCHED* ks) {
    const uint32_t t = l ^ f<I % 3 + 1>(ks, I, r);
    l = r;
    r = t;
}

// Rounds run backward exchange the roles of the halves.
template <int I>
inline void unround(uint32_t& l, uint32_t& r, const CAST_SCHED* ks) {
    const uint32_t t = r ^ f<I % 3 + 1>(ks, I, l);
    r = l;
    l = t;
}

// The key bytes x0..x15 as four big-endian words, and the byte k of them.
struct Quad {
    uint32_t w[4];
    uint32_t operator[](int k) const { return (w[k >> 2] >> (8 * (3 - (k & 3)))) & 0xff; }
};

inline uint32_t s5(uint32_t b) { return kS[4][b]; }
inline uint32_t s6(uint32_t b) { return kS[5][b]; }
inline uint32_t s7(uint32_t b) { return kS[6][b]; }
inline uint32_t s8(uint32_t b) { return kS[7][b]; }

// z from x.
void forward(const Quad& x, Quad& z) {
    z.w[0] = x.w[0] ^ s5(x[13]) ^ s6(x[15]) ^ s7(x[12]) ^ s8(x[14]) ^ s7(x[8]);
    z.w[1] = x.w[2] ^ s5(z[0]) ^ s6(z[2]) ^ s7(z[1]) ^ s8(z[3]) ^ s8(x[10]);
    z.w[2] = x.w[3] ^ s5(z[7]) ^ s6(z[6]) ^ s7(z[5]) ^ s8(z[4]) ^ s5(x[9]);
    z.w[3] = x.w[1] ^ s5(z[10]) ^ s6(z[9]) ^ s7(z[11]) ^ s8(z[8]) ^ s6(x[11]);
}

// x from z.
void backward(const Quad& z, Quad& x) {
    x.w[0] = z.w[2] ^ s5(z[5]) ^ s6(z[7]) ^ s7(z[4]) ^ s8(z[6]) ^ s7(z[0]);
    x.w[1] = z.w[0] ^ s5(x[0]) ^ s6(x[2]) ^ s7(x[1]) ^ s8(x[3]) ^ s8(z[2]);
    x.w[2] = z.w[1] ^ s5(x[7]) ^ s6(x[6]) ^ s7(x[5]) ^ s8(x[4]) ^ s5(z[1]);
    x.w[3] = z.w[3] ^ s5(x[10]) ^ s6(x[9]) ^ s7(x[11]) ^ s8(x[8]) ^ s6(z[3]);
}

// Four subkeys from q into k[0], k[2], k[4], k[6]: row j takes S5..S8 of
// bytes t[j][0..3] and the extra byte t[j][4] through S5, S6, S7, S8 in turn.
void subkeys(const Quad& q, const int (&t)[4][5], uint32_t* k) {
    for (int j = 0; j < 4; ++j)
        k[2 * j] = s5(q[t[j][0]]) ^ s6(q[t[j][1]]) ^ s7(q[t[j][2]]) ^ s8(q[t[j][3]]) ^ kS[4 + j][q[t[j][4]]];
}

constexpr int kFromZ1[4][5] = {{8, 9, 7, 6, 2}, {10, 11, 5, 4, 6}, {12, 13, 3, 2, 9}, {14, 15, 1, 0, 12}};
constexpr int kFromX2[4][5] = {{3, 2, 12, 13, 8}, {1, 0, 14, 15, 13}, {7, 6, 8, 9, 3}, {5, 4, 10, 11, 7}};
constexpr int kFromZ3[4][5] = {{3, 2, 12, 13, 9}, {1, 0, 14, 15, 12}, {7, 6, 8, 9, 2}, {5, 4, 10, 11, 6}};
constexpr int kFromX4[4][5] = {{8, 9, 7, 6, 3}, {10, 11, 5, 4, 7}, {12, 13, 3, 2, 8}, {14, 15, 1, 0, 13}};

}  // namespace

void CAST_prepare_key(CAST_SCHED* ks, int length, const unsigned char* key) {
    tamzel::SecretBuffer<16> bytes;
    std::memset(bytes, 0, 16);
    if (length > 0) std::memcpy(bytes, key, length > 16 ? 16 : static_cast<size_t>(length));
    ks->short_key = length <= 10 ? 1 : 0;

    tamzel::Wiped<Quad> xw, zw;
    Quad &x = xw.get(), &z = zw.get();
    for (int i = 0; i < 4; ++i) x.w[i] = tamzel::word::load_be32(bytes + 4 * i);
    // Two passes of sixteen words each: the masking subkeys into the even
    // words of the pairs, then the rotations into the odd ones.
    for (uint32_t* out = ks->data; out < ks->data + 2; ++out) {
        forward(x, z);
        subkeys(z, kFromZ1, out);
        backward(z, x);
        subkeys(x, kFromX2, out + 8);
        forward(x, z);
        subkeys(z, kFromZ3, out + 16);
        backward(z, x);
        subkeys(x, kFromX4, out + 24);
    }
    for (int i = 0; i < 16; ++i) ks->data[2 * i + 1] = (ks->data[2 * i + 1] + 16) & 31;
}

void CAST_encrypt_words(uint32_t data[2], const CAST_SCHED* ks) {
    uint32_t l = data[0], r = data[1];
    [&]<int... I>(std::integer_sequence<int, I...>) { (round<I>(l, r, ks), ...); }(std::make_integer_sequence<int, 12>{});
    if (!ks->short_key) {
        round<12>(l, r, ks);
        round<13>(l, r, ks);
        round<14>(l, r, ks);
        round<15>(l, r, ks);
    }
    data[0] = r;
    data[1] = l;
}

void CAST_decrypt_words(uint32_t data[2], const CAST_SCHED* ks) {
    // The output (R, L) read back as (l, r) = (R16, L16) undoes round 16 first.
    uint32_t r = data[0], l = data[1];
    if (!ks->short_key) {
        unround<15>(l, r, ks);
        unround<14>(l, r, ks);
        unround<13>(l, r, ks);
        unround<12>(l, r, ks);
    }
    [&]<int... I>(std::integer_sequence<int, I...>) {
        (unround<11 - I>(l, r, ks), ...);
    }(std::make_integer_sequence<int, 12>{});
    data[0] = l;
    data[1] = r;
}

// CAST_ecb_block, CAST_cbc_run, CAST_cfb64_run and CAST_ofb64_run.
TAMZEL_BLOCK64_MODES(CAST, CAST_SCHED, big);

TAMZEL_SLOT(CAST_prepare_key, CAST_prepare_key);
TAMZEL_SLOT(CAST_ecb_block, CAST_ecb_block);
TAMZEL_SLOT(CAST_encrypt_words, CAST_encrypt_words);
TAMZEL_SLOT(CAST_decrypt_words, CAST_decrypt_words);
TAMZEL_SLOT(CAST_cbc_run, CAST_cbc_run);
TAMZEL_SLOT(CAST_cfb64_run, CAST_cfb64_run);
TAMZEL_SLOT(CAST_ofb64_run, CAST_ofb64_run);
