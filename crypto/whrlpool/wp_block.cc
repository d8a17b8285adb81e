// The Whirlpool compression function: the W block cipher keyed by the
// chaining value, in the Miyaguchi-Preneel construction.
#include <array>
#include <cstdint>

#include "internal/whrlpool_blocks.h"
#include "internal/word_io.h"

namespace {

// The S-box from its mini-boxes E, E^-1 and R.
constexpr std::array<uint8_t, 256> make_sbox() {
    constexpr uint8_t e[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
    constexpr uint8_t r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
    uint8_t ei[16] = {};
    for (uint8_t i = 0; i < 16; ++i) ei[e[i]] = i;
    std::array<uint8_t, 256> s{};
    for (unsigned u = 0; u < 256; ++u) {
        uint8_t a = e[u >> 4], b = ei[u & 15], t = r[a ^ b];
        s[u] = static_cast<uint8_t>(e[a ^ t] << 4 | ei[b ^ t]);
    }
    return s;
}
constexpr auto kS = make_sbox();

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (; b; b >>= 1) {
        if (b & 1) p ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    }
    return p;
}

constexpr uint64_t rotr64(uint64_t x, unsigned n) { return n ? (x >> n) | (x << (64 - n)) : x; }

// T[x][k]: S(x) times the first row of the circulant matrix cir(1,1,4,1,8,5,2,9),
// rotated right by k bytes (the tables C0 to C7).
struct Tables {
    uint64_t c[256][8];
    uint64_t rc[10];
};
constexpr Tables make_tables() {
    constexpr uint8_t row[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    Tables t{};
    for (unsigned x = 0; x < 256; ++x) {
        uint64_t w = 0;
        for (unsigned j = 0; j < 8; ++j) w = w << 8 | gmul(kS[x], row[j]);
        for (unsigned k = 0; k < 8; ++k) t.c[x][k] = rotr64(w, 8 * k);
    }
    for (unsigned r = 0; r < 10; ++r) {
        uint64_t w = 0;
        for (unsigned j = 0; j < 8; ++j) w = w << 8 | kS[8 * r + j];
        t.rc[r] = w;
    }
    return t;
}
constexpr Tables kT = make_tables();
static_assert(kT.c[0][0] == 0x18186018C07830D8ull);
static_assert(kT.rc[0] == 0x1823C6E887B8014Full);

using tamzel::word::load_be64;
using tamzel::word::store_be64;

// One round: gamma, pi and theta through the tables, then key addition.
inline void round(uint64_t (&out)[8], const uint64_t (&in)[8], const uint64_t (&key)[8]) {
    for (unsigned i = 0; i < 8; ++i) {
        uint64_t v = key[i];
        for (unsigned k = 0; k < 8; ++k) v ^= kT.c[(in[(i - k) & 7] >> (56 - 8 * k)) & 0xFF][k];
        out[i] = v;
    }
}

}  // namespace

void whirlpool_blocks(WHIRLPOOL_STATE* s, const void* in, size_t blocks) {
    auto p = static_cast<const uint8_t*>(in);
    for (; blocks != 0; --blocks, p += 64) {
        uint64_t h[8], m[8], k[8], st[8], t[8];
        for (unsigned i = 0; i < 8; ++i) {
            h[i] = load_be64(s->h + 8 * i);
            m[i] = load_be64(p + 8 * i);
            k[i] = h[i];
            st[i] = m[i] ^ k[i];
        }
        for (unsigned r = 0; r < 10; ++r) {
            const uint64_t c[8] = {kT.rc[r], 0, 0, 0, 0, 0, 0, 0};
            round(t, k, c);
            for (unsigned i = 0; i < 8; ++i) k[i] = t[i];
            round(t, st, k);
            for (unsigned i = 0; i < 8; ++i) st[i] = t[i];
        }
        for (unsigned i = 0; i < 8; ++i) store_be64(s->h + 8 * i, h[i] ^ st[i] ^ m[i]);
    }
}
