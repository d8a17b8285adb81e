/* RIPEMD-160 (ISO/IEC 10118-3): 160-bit digest. */
#ifndef VARNEL_RIPEMD_H
#define VARNEL_RIPEMD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RIPEMD160_DIGEST_LENGTH 20

typedef struct ripemd160_state_st {
    uint32_t h[5];          /* chaining words A to E */
    uint32_t Nl, Nh;        /* bit count, low and high word */
    unsigned char data[64]; /* partial block */
    uint32_t num;           /* bytes in data, 0 to 63 */
} RIPEMD160_STATE;

int RIPEMD160_begin(RIPEMD160_STATE* s);
int RIPEMD160_absorb(RIPEMD160_STATE* s, const void* data, size_t len);  // CT: only the length leaks
int RIPEMD160_finish(unsigned char* md, RIPEMD160_STATE* s);
/* With md NULL the digest goes to a buffer of the library's, overwritten by
 * the next such call. */
unsigned char* RIPEMD160_oneshot(const unsigned char* data, size_t len, unsigned char* md);
void RIPEMD160_compress(RIPEMD160_STATE* s, const unsigned char* block);

#ifdef __cplusplus
}
#endif

#endif
