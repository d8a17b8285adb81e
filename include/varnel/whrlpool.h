/* Whirlpool (ISO/IEC 10118-3, final version): 512-bit digest over bit
 * strings of any length. */
#ifndef VARNEL_WHRLPOOL_H
#define VARNEL_WHRLPOOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WHIRLPOOL_DIGEST_LENGTH 64

typedef struct whirlpool_state_st {
    unsigned char h[64];    /* chaining value, the 8 x 8 state matrix by rows */
    unsigned char data[64]; /* partial block, filled most significant bit first */
    uint32_t bitoff;        /* bits in data, 0 to 511 */
    uint32_t bitlen[8];     /* 256-bit message length in bits, low word first */
} WHIRLPOOL_STATE;

int WHIRLPOOL_begin(WHIRLPOOL_STATE* s);
int WHIRLPOOL_absorb(WHIRLPOOL_STATE* s, const void* data, size_t bytes);  // CT: table lookups by state bytes
/* Appends a string of `bits` bits held right-aligned in (bits + 7) / 8
 * bytes: when bits is not a multiple of 8 the first byte gives only its
 * bits % 8 low bits. */
void WHIRLPOOL_absorb_bits(WHIRLPOOL_STATE* s, const void* data, size_t bits);  // CT: table lookups by state bytes
/* 1, or 0 for a NULL md (the state is then unusable). */
int WHIRLPOOL_finish(unsigned char* md, WHIRLPOOL_STATE* s);
/* With md NULL the digest goes to a buffer of the library's, overwritten by
 * the next such call. */
unsigned char* WHIRLPOOL_oneshot(const void* data, size_t bytes, unsigned char* md);

#ifdef __cplusplus
}
#endif

#endif
