/* SM3 (GB/T 32905-2016): 256-bit digest. Used inside the library only; the
 * state is flat and may be copied byte for byte. */
#ifndef TAMZEL_INTERNAL_SM3_H
#define TAMZEL_INTERNAL_SM3_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SM3_DIGEST_LENGTH 32

typedef struct sm3_state_st {
    uint32_t h[8];          /* chaining words A to H */
    uint32_t Nl, Nh;        /* bit count, low and high word */
    unsigned char data[64]; /* partial block */
    uint32_t num;           /* bytes in data, 0 to 63 */
} SM3_STATE;

int varl_sm3_begin(SM3_STATE* s);
int varl_sm3_absorb(SM3_STATE* s, const void* data, size_t len);  // CT: only the length leaks
int varl_sm3_finish(unsigned char* md, SM3_STATE* s);
void varl_sm3_compress(SM3_STATE* s, const unsigned char* block);
/* `blocks` 64-byte blocks from `in`, at any alignment. */
void sm3_blocks(SM3_STATE* s, const void* in, size_t blocks);

/* Entries of the built-in SM3 digest record, over the context's method data. */
int sm3_record_begin(EVP_MD_CTX* ctx);
int sm3_record_absorb(EVP_MD_CTX* ctx, const void* data, size_t count);
int sm3_record_finish(EVP_MD_CTX* ctx, unsigned char* md);

#ifdef __cplusplus
}
#endif

#endif
