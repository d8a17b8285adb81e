// The SM3 compression function (GB/T 32905-2016, section 5.3).
#include "internal/sm3.h"
#include "internal/word_io.h"

namespace {

using tamzel::word::load_be32;
using tamzel::word::rotl;

// p0 is applied to tt2 in the rounds and p1 in the message expansion. They have the same shape and
// differ in the rotation counts, so a swap would still compile and change the digest.
constexpr uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
constexpr uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

// Rounds 0-15 and 16-63 differ in T_j and in FF_j, GG_j.
template <bool Late>
inline void rounds(uint32_t (&v)[8], const uint32_t* w, unsigned from, unsigned to) {
    constexpr uint32_t t = Late ? 0x7A879D8A : 0x79CC4519;
    uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (unsigned j = from; j < to; ++j) {
        uint32_t a12 = rotl(a, 12);
        uint32_t ss1 = rotl(a12 + e + rotl(t, j), 7);
        uint32_t ss2 = ss1 ^ a12;
        uint32_t ff = Late ? ((a & b) | (a & c) | (b & c)) : (a ^ b ^ c);
        uint32_t gg = Late ? ((e & f) | (~e & g)) : (e ^ f ^ g);
        uint32_t tt1 = ff + d + ss2 + (w[j] ^ w[j + 4]);
        uint32_t tt2 = gg + h + ss1 + w[j];
        // Order matters from here: d takes c before c is replaced, c takes b before b is replaced,
        // and likewise for h to e, so each assignment reads the previous round's value.
        d = c;
        c = rotl(b, 9);
        b = a;
        a = tt1;
        h = g;
        g = rotl(f, 19);
        f = e;
        e = p0(tt2);
    }
    v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = e, v[5] = f, v[6] = g, v[7] = h;
}

}  // namespace

void sm3_blocks(SM3_STATE* s, const void* in, size_t blocks) {
    auto p = static_cast<const uint8_t*>(in);
    for (; blocks != 0; --blocks, p += 64) {
        // W'_j = W_j ^ W_{j+4} is formed in the rounds from the 68 words.
        uint32_t w[68];
        for (unsigned j = 0; j < 16; ++j) w[j] = load_be32(p + 4 * j);
        // The last round, j = 63, reads w[67] through w[j + 4], hence 68 words and not 64.
        for (unsigned j = 16; j < 68; ++j)
            w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
        uint32_t v[8];
        for (unsigned i = 0; i < 8; ++i) v[i] = s->h[i];
        rounds<false>(v, w, 0, 16);
        rounds<true>(v, w, 16, 64);
        // v had to be a copy, because the chaining value from before the rounds is XORed in here.
        // SHA-256 adds at this point.
        for (unsigned i = 0; i < 8; ++i) s->h[i] ^= v[i];
    }
}
