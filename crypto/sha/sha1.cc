// SHA-1 (FIPS 180-4 section 6.1).
#include <bit>
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/sha_impl.h"
#include "internal/sha_x86.h"
#include "internal/slots.h"
#include "internal/x86cap.h"
#include "varnel/sha.h"

namespace {

using tamzel::md::load_be32;
using tamzel::md::store_be32;

// Computes SHA-1 in steps or in one call. SHA1_begin must set up the state before SHA1_absorb
// takes data and SHA1_finish writes the digest. Absorbing, finishing and SHA1_compress all reach
// the compression through sha1_blocks, with sha1_run as the portable form. The one-shot functions
// write to a shared cell when the caller passes no output buffer, so the next such call overwrites
// that digest.
TAMZEL_CELL(unsigned char[20], varl_sha1_buf, {});
TAMZEL_CELL(unsigned char[20], sha1_buf, {});

void sha1_run(SHA1_STATE* s, const uint8_t* in, size_t blocks) {
    // The chaining values live in locals and are stored back after the last block, so zero blocks
    // leave the state as it was.
    uint32_t h0 = s->h[0], h1 = s->h[1], h2 = s->h[2], h3 = s->h[3], h4 = s->h[4];
    for (; blocks; --blocks, in += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(in + 4 * i);
        uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;
        for (int t = 0; t < 80; ++t) {
            uint32_t wt;
            if (t < 16) {
                wt = w[t];
            } else {
                // w is a ring of the last 16 schedule words, and the indices stand for t-3, t-8,
                // t-14 and t-16. At t = 16 they are 13, 8, 2 and 0. The new word may replace the
                // oldest because no later step needs that one.
                wt = std::rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
                w[t & 15] = wt;
            }
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5a827999u;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ed9eba1u;
            } else if (t < 60) {
                // Majority: a bit is set when at least two of b, c and d have it.
                f = (b & c) | (b & d) | (c & d);
                k = 0x8f1bbcdcu;
            } else {
                f = b ^ c ^ d;
                k = 0xca62c1d6u;
            }
            uint32_t tmp = std::rotl(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = tmp;
        }
        // Adding the block's result to its starting values, modulo 2^32, chains it to the next
        // block.
        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
    }
    s->h[0] = h0;
    s->h[1] = h1;
    s->h[2] = h2;
    s->h[3] = h3;
    s->h[4] = h4;
}

// The form for this call: the SHA extensions where the capability word has them.
void sha1_blocks(SHA1_STATE* s, const void* in, size_t blocks) {
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_SHA) return sha1_blocks_shani(s, in, blocks);
#endif
    sha1_blocks_ppc(s, in, blocks);
}

}  // namespace

extern "C" {

void sha1_blocks_ppc(SHA1_STATE* s, const void* in, size_t blocks) {
    tamzel::sha::walk_blocks<64, SHA1_STATE, sha1_run>(s, in, blocks);
}

int SHA1_begin(SHA1_STATE* s) {
    // Clears the whole structure, so nothing from an earlier message remains.
    std::memset(s, 0, sizeof *s);
    s->h[0] = 0x67452301u;
    s->h[1] = 0xefcdab89u;
    s->h[2] = 0x98badcfeu;
    s->h[3] = 0x10325476u;
    s->h[4] = 0xc3d2e1f0u;
    return 1;
}

int SHA1_absorb(SHA1_STATE* s, const void* data, size_t len) {
    return tamzel::md::absorb<SHA1_STATE, sha1_blocks>(s, data, len);
}

int SHA1_finish(unsigned char* out, SHA1_STATE* s) {
    tamzel::md::finish64<SHA1_STATE, sha1_blocks, true>(s);
    // The words go out big-endian, 20 bytes in all: 0x67452301 would be written as 67 45 23 01.
    for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, s->h[i]);
    return 1;
}

// Reads exactly 64 bytes and adds no padding.
void SHA1_compress(SHA1_STATE* s, const unsigned char* block) { sha1_blocks(s, block, 1); }

unsigned char* varl_sha1_oneshot(const void* data, size_t len, unsigned char* out) {
    return tamzel::md::oneshot<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>(data, len,
                                                                                  out ? out : *varl_sha1_buf);
}

unsigned char* SHA1_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::sha::quick("SHA1", data, len, out ? out : *sha1_buf);
}

// SSL 3.0 hash over the messages absorbed so far; the state stays open.
int varl_sha1_ssl3_control(SHA1_STATE* s, int cmd, size_t len, const void* secret) {
    // An unknown command gives -2, which callers can tell from the 0 of a failed one.
    if (cmd != VARL_SHA_CTRL_SSL3_MS) return -2;
    if (!s || len != 48) return 0;
    // SSL 3.0 uses 40 padding bytes with SHA-1, and the digest is 20 bytes long.
    return tamzel::md::ssl3_hash<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish, 40, 20>(s, secret, len) ? 1 : 0;
}

}  // extern "C"

TAMZEL_SLOT(SHA1_begin, SHA1_begin);
TAMZEL_SLOT(SHA1_absorb, SHA1_absorb);
TAMZEL_SLOT(SHA1_finish, SHA1_finish);
TAMZEL_SLOT(SHA1_oneshot, SHA1_oneshot);
TAMZEL_SLOT(SHA1_compress, SHA1_compress);
