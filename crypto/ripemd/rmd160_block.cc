// The RIPEMD-160 compression function: two parallel lines of five rounds.
#include "internal/ripemd_blocks.h"
#include "internal/word_io.h"

namespace {

using tamzel::word::load_le32;
using tamzel::word::rotl;

// Message word order and rotation amounts, left line then right line.
constexpr uint8_t kR[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7,  15, 14, 5,  6, 2, 4,  0,  5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// In each of these order tables every run of 16 entries is a permutation of 0 to 15, so a round
// uses each message word exactly once. The first right-hand step takes word 5 and rotates by
// kSp[0] = 8.
constexpr uint8_t kRp[80] = {
    5,  14, 7,  0,  9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7, 0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1,  2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0, 4,  13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kS[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSp[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr uint32_t kK[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr uint32_t kKp[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// The left line uses function j in round j and the right line uses 4 - j, so both lines meet at
// function 2 in the middle round.
constexpr uint32_t f(unsigned j, uint32_t x, uint32_t y, uint32_t z) {
    switch (j) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

template <unsigned Round>
inline void rounds16(uint32_t (&l)[5], uint32_t (&r)[5], const uint32_t* x) {
    // The index runs on across rounds because the tables are flat: Round 2 covers entries 32 to
    // 47.
    for (unsigned i = Round * 16; i < Round * 16 + 16; ++i) {
        // The new word is complete before the registers shift, since it reads all five old values.
        // The shifts then go from l[0] upwards in dependency order; moving one earlier would
        // overwrite a word still needed.
        uint32_t t = rotl(l[0] + f(Round, l[1], l[2], l[3]) + x[kR[i]] + kK[Round], kS[i]) + l[4];
        l[0] = l[4];
        l[4] = l[3];
        l[3] = rotl(l[2], 10);
        l[2] = l[1];
        l[1] = t;
        t = rotl(r[0] + f(4 - Round, r[1], r[2], r[3]) + x[kRp[i]] + kKp[Round], kSp[i]) + r[4];
        r[0] = r[4];
        r[4] = r[3];
        r[3] = rotl(r[2], 10);
        r[2] = r[1];
        r[1] = t;
    }
}

}  // namespace

void ripemd160_blocks(RIPEMD160_STATE* s, const void* in, size_t blocks) {
    auto p = static_cast<const uint8_t*>(in);
    for (; blocks != 0; --blocks, p += 64) {
        uint32_t x[16];
        // Words are loaded bytewise as little-endian, so the input needs no alignment and x can
        // serve all five rounds of both lines.
        for (unsigned i = 0; i < 16; ++i) x[i] = load_le32(p + 4 * i);
        uint32_t l[5] = {s->h[0], s->h[1], s->h[2], s->h[3], s->h[4]};
        uint32_t r[5] = {s->h[0], s->h[1], s->h[2], s->h[3], s->h[4]};
        // Both lines start from the same chaining words, and the rounds must run in this order
        // because each continues from the registers the last one left.
        rounds16<0>(l, r, x);
        rounds16<1>(l, r, x);
        rounds16<2>(l, r, x);
        rounds16<3>(l, r, x);
        rounds16<4>(l, r, x);
        // The lines are combined with a rotation of positions. The new h[0] waits in t because the
        // old h[0] is still needed for h[4].
        uint32_t t = s->h[1] + l[2] + r[3];
        s->h[1] = s->h[2] + l[3] + r[4];
        s->h[2] = s->h[3] + l[4] + r[0];
        s->h[3] = s->h[4] + l[0] + r[1];
        s->h[4] = s->h[0] + l[1] + r[2];
        s->h[0] = t;
    }
}
