/* MD4 (RFC 1320). */
#ifndef VARNEL_MD4_H
#define VARNEL_MD4_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes data with MD4, in pieces through a caller-held MD4_STATE or in one call, and also exposes
   the block step. */
typedef struct MD4_STATE {
    uint32_t A, B, C, D;
    uint32_t Nl;
    uint32_t Nh;
    /* MD4 padding ends in an 8-byte length, so a tail of 56 or more bytes needs a second block. */
    uint8_t data[64];
    uint32_t num;
} MD4_STATE;

#define MD4_DIGEST_LENGTH 16

int MD4_begin(MD4_STATE* s);
int MD4_absorb(MD4_STATE* s, const void* data, size_t len);
int MD4_finish(unsigned char* out, MD4_STATE* s);
unsigned char* MD4_oneshot(const unsigned char* data, size_t len, unsigned char* out);
void MD4_compress(MD4_STATE* s, const unsigned char* block);

#ifdef __cplusplus
}
#endif

#endif
