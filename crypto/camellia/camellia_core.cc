// Camellia key schedule and block cores, table-driven (RFC 3713).
#include <cstdint>

#include "crypto/camellia/camellia_local.h"
#include "internal/word_io.h"

namespace {

using tamzel::word::load_be32;
using tamzel::word::rotl;
using tamzel::word::rotr;
using tamzel::word::store_be32;

// s1 of RFC 3713, section 2.4.4; s2, s3 and s4 derive from it.
constexpr uint8_t kS1[256] = {
    0x70, 0x82, 0x2C, 0xEC, 0xB3, 0x27, 0xC0, 0xE5, 0xE4, 0x85, 0x57, 0x35, 0xEA, 0x0C, 0xAE, 0x41,
    0x23, 0xEF, 0x6B, 0x93, 0x45, 0x19, 0xA5, 0x21, 0xED, 0x0E, 0x4F, 0x4E, 0x1D, 0x65, 0x92, 0xBD,
    0x86, 0xB8, 0xAF, 0x8F, 0x7C, 0xEB, 0x1F, 0xCE, 0x3E, 0x30, 0xDC, 0x5F, 0x5E, 0xC5, 0x0B, 0x1A,
    0xA6, 0xE1, 0x39, 0xCA, 0xD5, 0x47, 0x5D, 0x3D, 0xD9, 0x01, 0x5A, 0xD6, 0x51, 0x56, 0x6C, 0x4D,
    0x8B, 0x0D, 0x9A, 0x66, 0xFB, 0xCC, 0xB0, 0x2D, 0x74, 0x12, 0x2B, 0x20, 0xF0, 0xB1, 0x84, 0x99,
    0xDF, 0x4C, 0xCB, 0xC2, 0x34, 0x7E, 0x76, 0x05, 0x6D, 0xB7, 0xA9, 0x31, 0xD1, 0x17, 0x04, 0xD7,
    0x14, 0x58, 0x3A, 0x61, 0xDE, 0x1B, 0x11, 0x1C, 0x32, 0x0F, 0x9C, 0x16, 0x53, 0x18, 0xF2, 0x22,
    0xFE, 0x44, 0xCF, 0xB2, 0xC3, 0xB5, 0x7A, 0x91, 0x24, 0x08, 0xE8, 0xA8, 0x60, 0xFC, 0x69, 0x50,
    0xAA, 0xD0, 0xA0, 0x7D, 0xA1, 0x89, 0x62, 0x97, 0x54, 0x5B, 0x1E, 0x95, 0xE0, 0xFF, 0x64, 0xD2,
    0x10, 0xC4, 0x00, 0x48, 0xA3, 0xF7, 0x75, 0xDB, 0x8A, 0x03, 0xE6, 0xDA, 0x09, 0x3F, 0xDD, 0x94,
    0x87, 0x5C, 0x83, 0x02, 0xCD, 0x4A, 0x90, 0x33, 0x73, 0x67, 0xF6, 0xF3, 0x9D, 0x7F, 0xBF, 0xE2,
    0x52, 0x9B, 0xD8, 0x26, 0xC8, 0x37, 0xC6, 0x3B, 0x81, 0x96, 0x6F, 0x4B, 0x13, 0xBE, 0x63, 0x2E,
    0xE9, 0x79, 0xA7, 0x8C, 0x9F, 0x6E, 0xBC, 0x8E, 0x29, 0xF5, 0xF9, 0xB6, 0x2F, 0xFD, 0xB4, 0x59,
    0x78, 0x98, 0x06, 0x6A, 0xE7, 0x46, 0x71, 0xBA, 0xD4, 0x25, 0xAB, 0x42, 0x88, 0xA2, 0x8D, 0xFA,
    0x72, 0x07, 0xB9, 0x55, 0xF8, 0xEE, 0xAC, 0x0A, 0x36, 0x49, 0x2A, 0x68, 0x3C, 0x38, 0xF1, 0xA4,
    0x40, 0x28, 0xD3, 0x7B, 0xBB, 0xC9, 0x43, 0xC1, 0x15, 0xE3, 0xAD, 0xF4, 0x77, 0xC7, 0x80, 0x9E,};

// The operands widen to int, so the cast drops the bits shifted past the byte: 0x70 by 1 gives
// 0xE0, and by 7 gives 0x38.
constexpr uint8_t rotl8(uint8_t x, unsigned n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-boxes folded with the byte spreading of the P-function; each table
// is named after the bytes (3 to 0) that hold its S-box output.
struct Sp {
    uint32_t t1110[256], t0222[256], t3033[256], t4404[256];
};
constexpr Sp make_sp() {
    Sp t{};
    for (unsigned x = 0; x < 256; ++x) {
        uint32_t s1 = kS1[x];
        uint32_t s2 = rotl8(kS1[x], 1);
        uint32_t s3 = rotl8(kS1[x], 7);
        // s4 rotates the index, where s2 and s3 rotate the output: x = 0x80 reads kS1[0x01] =
        // 0x82.
        uint32_t s4 = kS1[rotl8(static_cast<uint8_t>(x), 1)];
        t.t1110[x] = s1 << 24 | s1 << 16 | s1 << 8;
        t.t0222[x] = s2 << 16 | s2 << 8 | s2;
        t.t3033[x] = s3 << 24 | s3 << 8 | s3;
        t.t4404[x] = s4 << 24 | s4 << 16 | s4;
    }
    return t;
}
constexpr Sp kSp = make_sp();
// Entry 0 checks each table's byte placement: kS1[0] = 0x70 gives 0x70 for s1 and s4, 0xE0 for s2
// and 0x38 for s3.
static_assert(kSp.t1110[0] == 0x70707000 && kSp.t4404[0] == 0x70700070);
static_assert(kSp.t0222[0] == 0x00E0E0E0 && kSp.t3033[0] == 0x38003838);

// XORs F(x_hi:x_lo, k_hi:k_lo) into y_hi:y_lo.
inline void feistel(uint32_t x0, uint32_t x1, uint32_t k0, uint32_t k1, uint32_t& y0, uint32_t& y1) {
    uint32_t t0 = x0 ^ k0, t1 = x1 ^ k1;
    // u gathers the four bytes of the left word. v gathers those of the right word and folds in u,
    // so one rotation of u below completes the mixing for both output words.
    uint32_t u = kSp.t4404[t0 & 0xFF] ^ kSp.t3033[(t0 >> 8) & 0xFF] ^ kSp.t0222[(t0 >> 16) & 0xFF] ^
                 kSp.t1110[t0 >> 24];
    uint32_t v = kSp.t1110[t1 & 0xFF] ^ kSp.t4404[(t1 >> 8) & 0xFF] ^ kSp.t3033[(t1 >> 16) & 0xFF] ^
                 kSp.t0222[t1 >> 24] ^ u;
    y0 ^= v;
    y1 ^= v ^ rotr(u, 8);
}

// FL and its inverse on a half a:b with subkey kh:kl (RFC 3713, section 2.4.3).
inline void fl(uint32_t& a, uint32_t& b, uint32_t kh, uint32_t kl) {
    // b changes first and a then uses the new b. fl_inv takes the same two steps in the opposite
    // order, which is what makes it the inverse.
    b ^= rotl(a & kh, 1);
    a ^= b | kl;
}
inline void fl_inv(uint32_t& a, uint32_t& b, uint32_t kh, uint32_t kl) {
    a ^= b | kl;
    b ^= rotl(a & kh, 1);
}

// Six rounds with subkeys k[0..11], taken forward or backward.
template <bool Backward>
inline void six_rounds(uint32_t (&d)[4], const uint32_t* k) {
    for (int r = 0; r < 6; r += 2) {
        // Each round takes two words. Forward, i and j run 0, 2, 4, 6, 8, 10; backward they run
        // 10, 8, 6, 4, 2, 0, with the words inside a pair still in order.
        int i = Backward ? 10 - 2 * r : 2 * r;
        int j = Backward ? i - 2 : i + 2;
        feistel(d[0], d[1], k[i], k[i + 1], d[2], d[3]);
        feistel(d[2], d[3], k[j], k[j + 1], d[0], d[1]);
    }
}

// A 128-bit value as four words, most significant first.
struct W128 {
    uint32_t w[4];
};

// Rotates left by whole words, then by the remaining bits. For n = 45, q is 1 and b is 13, so word
// 0 joins the low 19 bits of w[1] to the top 13 bits of w[2].
W128 rot128(const W128& x, unsigned n) {
    W128 r{};
    unsigned q = n / 32, b = n % 32;
    for (unsigned i = 0; i < 4; ++i) {
        uint32_t hi = x.w[(i + q) % 4], lo = x.w[(i + q + 1) % 4];
        // With b = 0 the right shift would be by 32, which is undefined for a 32-bit word.
        r.w[i] = b ? (hi << b) | (lo >> (32 - b)) : hi;
    }
    return r;
}

// Where each 64-bit subkey comes from: key part, rotation, half (0 high).
enum Part : uint8_t { KL, KR, KA, KB };
struct Src {
    Part part;
    uint8_t rot;
    uint8_t half;
};
#define BOTH(p, r) {p, r, 0}, {p, r, 1}
// Entries stand in the order encryption uses them: two for input whitening, six per grand round
// with two for FL between grand rounds, and two for output whitening. That makes 2 + 18 + 4 + 2 =
// 26.
constexpr Src kSched128[26] = {BOTH(KL, 0),  BOTH(KA, 0),  BOTH(KL, 15), BOTH(KA, 15), BOTH(KA, 30),
                               BOTH(KL, 45), {KA, 45, 0},  {KL, 60, 1},  BOTH(KA, 60), BOTH(KL, 77),
                               BOTH(KL, 94), BOTH(KA, 94), BOTH(KL, 111), BOTH(KA, 111)};
// Four grand rounds need 2 + 24 + 6 + 2 = 34 entries.
constexpr Src kSched256[34] = {BOTH(KL, 0),  BOTH(KB, 0),  BOTH(KR, 15), BOTH(KA, 15),  BOTH(KR, 30), BOTH(KB, 30),
                               BOTH(KL, 45), BOTH(KA, 45), BOTH(KL, 60), BOTH(KR, 60),  BOTH(KB, 60), BOTH(KL, 77),
                               BOTH(KA, 77), BOTH(KR, 94), BOTH(KA, 94), BOTH(KL, 111), BOTH(KB, 111)};
#undef BOTH

// Two words make one 64-bit constant, high word first, so pair s fills words 4s to 4s + 3 and s
// may be 0 to 2.
constexpr uint32_t kSigma[12] = {0xA09E667F, 0x3BCC908B, 0xB67AE858, 0x4CAA73B2, 0xC6EF372F, 0xE94F82BE,
                                 0x54FF53A5, 0xF1D36F1C, 0x10E527FA, 0xDE682D1D, 0xB05688C2, 0xB3E6C1FD};

// D1:D2 through two Feistel rounds with Sigma pair `s` (RFC 3713, section 2.2).
void two_rounds(W128& d, unsigned s) {
    feistel(d.w[0], d.w[1], kSigma[4 * s], kSigma[4 * s + 1], d.w[2], d.w[3]);
    feistel(d.w[2], d.w[3], kSigma[4 * s + 2], kSigma[4 * s + 3], d.w[0], d.w[1]);
}

}  // namespace

// subkeys needs room for 52 words with a 128-bit key and 68 otherwise. The caller must have
// checked bits, as another value would take the 34-entry schedule with KR left zero.
int camellia_expand_key(uint32_t bits, const unsigned char* key, uint32_t* subkeys) {
    W128 part[4] = {};
    for (unsigned i = 0; i < 4; ++i) part[KL].w[i] = load_be32(key + 4 * i);
    if (bits == 256) {
        for (unsigned i = 0; i < 4; ++i) part[KR].w[i] = load_be32(key + 16 + 4 * i);
    } else if (bits == 192) {
        // A 192-bit key has only eight bytes left for KR; their complement fills its lower half.
        part[KR].w[0] = load_be32(key + 16);
        part[KR].w[1] = load_be32(key + 20);
        part[KR].w[2] = ~part[KR].w[0];
        part[KR].w[3] = ~part[KR].w[1];
    }
    W128 d;
    // For 128 bits KR is still zero, so d starts as KL alone.
    for (unsigned i = 0; i < 4; ++i) d.w[i] = part[KL].w[i] ^ part[KR].w[i];
    two_rounds(d, 0);
    for (unsigned i = 0; i < 4; ++i) d.w[i] ^= part[KL].w[i];
    two_rounds(d, 1);
    part[KA] = d;
    // KB continues from KA, still held in d. The 128-bit schedule has no KB entry, so the step is
    // skipped there.
    if (bits != 128) {
        for (unsigned i = 0; i < 4; ++i) d.w[i] ^= part[KR].w[i];
        two_rounds(d, 2);
        part[KB] = d;
    }
    const Src* src = bits == 128 ? kSched128 : kSched256;
    unsigned n = bits == 128 ? 26 : 34;
    for (unsigned i = 0; i < n; ++i) {
        W128 r = rot128(part[src[i].part], src[i].rot);
        // Half 0 selects words 0 and 1 of the rotated value, half 1 words 2 and 3.
        subkeys[2 * i] = r.w[2 * src[i].half];
        subkeys[2 * i + 1] = r.w[2 * src[i].half + 1];
    }
    return bits == 128 ? 3 : 4;
}

void camellia_encrypt_rounds(int grand_rounds, const unsigned char* in, const uint32_t* k, unsigned char* out) {
    uint32_t d[4];
    for (unsigned i = 0; i < 4; ++i) d[i] = load_be32(in + 4 * i) ^ k[i];
    for (int g = 0; g < grand_rounds; ++g) {
        // Grand round g starts at word 4 + 16g, and the four words before it are the FL subkeys,
        // or the input whitening when g is 0.
        const uint32_t* kg = k + 4 + 16 * g;
        if (g != 0) {
            fl(d[0], d[1], kg[-4], kg[-3]);
            fl_inv(d[2], d[3], kg[-2], kg[-1]);
        }
        six_rounds<false>(d, kg);
    }
    // The output whitening follows the last grand round, at word 48 for three of them and 64 for
    // four.
    const uint32_t* kw = k + 16 * grand_rounds;
    // The rounds update the halves in place without a final exchange, so the right half is written
    // first. All input was loaded before this point, so out may be the same block as in.
    store_be32(out, d[2] ^ kw[0]);
    store_be32(out + 4, d[3] ^ kw[1]);
    store_be32(out + 8, d[0] ^ kw[2]);
    store_be32(out + 12, d[1] ^ kw[3]);
}

void camellia_decrypt_rounds(int grand_rounds, const unsigned char* in, const uint32_t* k, unsigned char* out) {
    const uint32_t* kw = k + 16 * grand_rounds;
    uint32_t d[4];
    for (unsigned i = 0; i < 4; ++i) d[i] = load_be32(in + 4 * i) ^ kw[i];
    for (int g = grand_rounds - 1; g >= 0; --g) {
        const uint32_t* kg = k + 4 + 16 * g;
        six_rounds<true>(d, kg);
        if (g != 0) {
            // The halves arrive exchanged: d[0] and d[1] hold what encryption passed through
            // fl_inv with kg[-2] and kg[-1], so fl with that pair undoes it.
            fl(d[0], d[1], kg[-2], kg[-1]);
            fl_inv(d[2], d[3], kg[-4], kg[-3]);
        }
    }
    store_be32(out, d[2] ^ k[0]);
    store_be32(out + 4, d[3] ^ k[1]);
    store_be32(out + 8, d[0] ^ k[2]);
    store_be32(out + 12, d[1] ^ k[3]);
}
