// MD4 (RFC 1320).
#include <bit>
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/md4.h"

namespace {

// Computes MD4 digests, with md4_blocks doing the arithmetic and the shared md_family templates
// handling begin, buffering, padding and output. MD4_absorb and MD4_finish pass md4_blocks to
// those templates as a parameter, and MD4_oneshot chains begin, absorb and finish. A null out in
// the one-shot call puts the digest in this buffer, so a caller must copy it before the next such
// call.
TAMZEL_CELL(unsigned char[16], md4_buf, {});

// Bitwise choice: where x has a 1 the bit comes from y, elsewhere from z.
inline uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
// Bitwise majority of the three inputs.
inline uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// RFC 1320 section 3.4: word order and shifts of the three rounds.
constexpr uint8_t kOrder2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// Entry i is i with its four bits reversed: 3 (0011) gives 12 (1100).
constexpr uint8_t kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
constexpr int kShift1[4] = {3, 7, 11, 19};
constexpr int kShift2[4] = {3, 5, 9, 13};
constexpr int kShift3[4] = {3, 9, 11, 15};

}  // namespace

extern "C" {

void md4_blocks(MD4_STATE* s, const void* input, size_t blocks) {  // CT: only the count leaks
    auto in = static_cast<const uint8_t*>(input);
    for (; blocks; --blocks, in += 64) {
        tamzel::Wiped<uint32_t[16]> x;
        for (int i = 0; i < 16; ++i) x[i] = tamzel::md::load_le32(in + 4 * i);
        // The chaining values stay in s until the end of the block, since they are added back to
        // the result.
        uint32_t a = s->A, b = s->B, c = s->C, d = s->D;
        // Each step updates a; the roles then turn (a, b, c, d) <- (d, a, b, c).
        auto step = [&](uint32_t mix, uint32_t word, uint32_t k, int shift) {
            // t must be computed before the moves, because they overwrite a.
            uint32_t t = std::rotl(a + mix + word + k, shift);
            a = d;
            d = c;
            c = b;
            b = t;
        };
        // The argument f(b, c, d) is evaluated before step changes the variables, so it sees the
        // old roles.
        for (int i = 0; i < 16; ++i) step(f(b, c, d), x[i], 0, kShift1[i % 4]);
        for (int i = 0; i < 16; ++i) step(g(b, c, d), x[kOrder2[i]], 0x5a827999u, kShift2[i % 4]);
        for (int i = 0; i < 16; ++i) step(h(b, c, d), x[kOrder3[i]], 0x6ed9eba1u, kShift3[i % 4]);
        // 48 steps are a multiple of 4, so the roles are back in their starting places and each
        // variable matches its state word.
        s->A += a;
        s->B += b;
        s->C += c;
        s->D += d;
    }
}

int MD4_begin(MD4_STATE* s) { return tamzel::md::begin_abcd(s); }

int MD4_absorb(MD4_STATE* s, const void* data, size_t len) {
    return tamzel::md::absorb<MD4_STATE, md4_blocks>(s, data, len);
}

int MD4_finish(unsigned char* out, MD4_STATE* s) {
    return tamzel::md::finish_abcd<MD4_STATE, md4_blocks>(out, s);
}

// Runs one raw 64-byte block, with no buffering, length count or padding.
void MD4_compress(MD4_STATE* s, const unsigned char* block) { md4_blocks(s, block, 1); }

unsigned char* MD4_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::md::oneshot<MD4_STATE, MD4_begin, MD4_absorb, MD4_finish>(data, len, out ? out : *md4_buf);
}

}  // extern "C"

TAMZEL_SLOT(MD4_begin, MD4_begin);
TAMZEL_SLOT(MD4_absorb, MD4_absorb);
TAMZEL_SLOT(MD4_finish, MD4_finish);
TAMZEL_SLOT(MD4_oneshot, MD4_oneshot);
TAMZEL_SLOT(MD4_compress, MD4_compress);
