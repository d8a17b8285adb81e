/* The Keccak-f[1600] sponge behind SHA-3, SHAKE and KMAC (FIPS 202,
 * SP 800-185). Lanes are held bit-interleaved: each lane is two 32-bit
 * words, first its odd-numbered bits, then its even-numbered bits (bit k of
 * the even word is lane bit 2k). Providers extend the record with fields
 * placed after it and use its fields directly. */
#ifndef TAMZEL_INTERNAL_KECCAK_H
#define TAMZEL_INTERNAL_KECCAK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KECCAK_MAX_RATE 168

enum { KECCAK_ODD = 0, KECCAK_EVEN = 1 };

typedef struct KECCAK_SPONGE_CTX {
    uint32_t lanes[25][2]; /* lane (x, y) at 5y + x; [KECCAK_ODD], [KECCAK_EVEN] */
    uint32_t rate;         /* block size in bytes */
    uint32_t out_size;     /* bytes finish writes */
    uint32_t buffered;     /* bytes in block, below rate */
    uint8_t block[KECCAK_MAX_RATE];
    uint8_t pad; /* 0x06 SHA-3, 0x1F SHAKE, 0x04 KMAC */
} KECCAK_SPONGE_CTX;

int varl_keccak_setup(KECCAK_SPONGE_CTX* s, unsigned char pad, size_t bits);
int varl_keccak_kmac_setup(KECCAK_SPONGE_CTX* s, unsigned char pad, size_t bits);
void varl_keccak_reset(KECCAK_SPONGE_CTX* s);
int varl_keccak_absorb(KECCAK_SPONGE_CTX* s, const void* data, size_t len);
int varl_keccak_finish(unsigned char* out, KECCAK_SPONGE_CTX* s);

size_t keccak_absorb_blocks(uint32_t lanes[25][2], const unsigned char* data, size_t len, size_t rate); // CT: only lengths leak
void keccak_squeeze(uint32_t lanes[25][2], unsigned char* out, size_t len, size_t rate); // CT: only lengths leak
void keccak_f1600_round(uint32_t dst[25][2], const uint32_t src[25][2], unsigned round);

#ifdef __cplusplus
}

#include <cstring>

namespace tamzel::keccak {

// The buffered absorb: fills a started block, hands whole blocks to
// absorb (which returns the count of trailing bytes it left) and keeps the
// tail in the block buffer.
template <class Absorb>
void buffered_absorb(KECCAK_SPONGE_CTX* s, const unsigned char* p, size_t len, Absorb&& absorb) {
    if (len == 0) return;
    const size_t rate = s->rate;
    if (size_t n = s->buffered) {
        if (len < rate - n) {
            std::memcpy(s->block + n, p, len);
            s->buffered = uint32_t(n + len);
            return;
        }
        size_t take = rate - n;
        std::memcpy(s->block + n, p, take);
        absorb(static_cast<const unsigned char*>(s->block), rate);
        s->buffered = 0;
        p += take;
        len -= take;
    }
    size_t tail = len >= rate ? absorb(p, len) : len;
    if (tail) std::memcpy(s->block, p + (len - tail), tail);
    s->buffered = uint32_t(tail);
}

}  // namespace tamzel::keccak
#endif

#endif
