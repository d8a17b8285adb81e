/* MD5 (RFC 1321). */
#ifndef VARNEL_MD5_H
#define VARNEL_MD5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes data with MD5 by begin, absorb and finish on one MD5_STATE, or in one call. */
typedef struct MD5_STATE {
    uint32_t A, B, C, D;
    uint32_t Nl; /* bits absorbed, low word */
    uint32_t Nh;
    uint8_t data[64];
    uint32_t num; /* 0..63 */
} MD5_STATE;

#define MD5_DIGEST_LENGTH 16

int MD5_begin(MD5_STATE* s);
int MD5_absorb(MD5_STATE* s, const void* data, size_t len);
int MD5_finish(unsigned char* out, MD5_STATE* s);
unsigned char* MD5_oneshot(const unsigned char* data, size_t len, unsigned char* out);
/* No length is passed, so block must point to 64 readable bytes, the MD5 block size. */
void MD5_compress(MD5_STATE* s, const unsigned char* block);

#ifdef __cplusplus
}
#endif

#endif
