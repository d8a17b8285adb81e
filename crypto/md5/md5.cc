// MD5 (RFC 1321).
#include <bit>
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/md5.h"

namespace {

// Computes MD5 digests on the same plan as the other hashes built on md_family: md5_blocks updates
// the four state words for whole 64-byte blocks, and the templates that receive it do the
// buffering, padding and output. The usual order is begin, any number of absorbs, then finish,
// which MD5_oneshot runs in one call. This buffer takes the digest when the one-shot caller passes
// a null out.
TAMZEL_CELL(unsigned char[16], md5_buf, {});

// RFC 1321 section 3.4: T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kT[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};
// Rows are rounds; the four shifts of a row repeat through its 16 steps.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

extern "C" {

void md5_blocks(MD5_STATE* s, const void* input, size_t blocks) {
    auto in = static_cast<const uint8_t*>(input);
    // With blocks at 0 neither the state nor the input is touched.
    for (; blocks; --blocks, in += 64) {
        tamzel::Wiped<uint32_t[16]> x;
        for (int i = 0; i < 16; ++i) x[i] = tamzel::md::load_le32(in + 4 * i);
        uint32_t a = s->A, b = s->B, c = s->C, d = s->D;
        for (int i = 0; i < 64; ++i) {
            // For i = 17 this gives round 1 and j = 1, so the step uses word 6, shift 9 and
            // kT[17].
            const int round = i / 16, j = i % 16;
            uint32_t mix;
            int word;
            switch (round) {
            case 0:
                mix = (b & c) | (~b & d);
                word = j;
                break;
            case 1:
                // The round 0 choice with other roles: d now selects between b and c.
                mix = (b & d) | (c & ~d);
                // The factors 5, 3 and 7 in these index formulas are odd, so modulo 16 every round
                // uses each message word exactly once. Here j = 3 wraps to word 0.
                word = (1 + 5 * j) % 16;
                break;
            case 2:
                mix = b ^ c ^ d;
                word = (5 + 3 * j) % 16;
                break;
            default:
                mix = c ^ (b | ~d);
                word = (7 * j) % 16;
                break;
            }
            // a = b + ((a + mix + X[k] + T[i]) <<< s); then (a, b, c, d) <- (d, a, b, c).
            uint32_t t = b + std::rotl(a + mix + x[word] + kT[i], kShift[round][j % 4]);
            // The moves run from a to b so that each value is copied before it is overwritten; t
            // already holds the new b.
            a = d;
            d = c;
            c = b;
            b = t;
        }
        // After 64 steps, a multiple of 4, the roles line up with the state words again.
        s->A += a;
        s->B += b;
        s->C += c;
        s->D += d;
    }
}

int MD5_begin(MD5_STATE* s) { return tamzel::md::begin_abcd(s); }

int MD5_absorb(MD5_STATE* s, const void* data, size_t len) {
    return tamzel::md::absorb<MD5_STATE, md5_blocks>(s, data, len);
}

int MD5_finish(unsigned char* out, MD5_STATE* s) {
    return tamzel::md::finish_abcd<MD5_STATE, md5_blocks>(out, s);
}

// The caller supplies exactly 64 bytes; nothing is buffered or padded.
void MD5_compress(MD5_STATE* s, const unsigned char* block) { md5_blocks(s, block, 1); }

unsigned char* MD5_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::md::oneshot<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish>(data, len, out ? out : *md5_buf);
}

}  // extern "C"

TAMZEL_SLOT(MD5_begin, MD5_begin);
TAMZEL_SLOT(MD5_absorb, MD5_absorb);
TAMZEL_SLOT(MD5_finish, MD5_finish);
TAMZEL_SLOT(MD5_oneshot, MD5_oneshot);
TAMZEL_SLOT(MD5_compress, MD5_compress);
