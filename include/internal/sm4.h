/* SM4 (GB/T 32907-2016): 128-bit blocks and keys. Used inside the library. */
#ifndef TAMZEL_INTERNAL_SM4_H
#define TAMZEL_INTERNAL_SM4_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SM4_BLOCK_SIZE 16
#define SM4_KEY_LENGTH 16

typedef struct sm4_sched_st {
    uint32_t rk[32]; /* round keys rk0 to rk31 */
} SM4_SCHED;

/* Always 1. */
int sm4_prepare_key(const unsigned char key[16], SM4_SCHED* sched);  // CT: S-box lookups by key bytes
void sm4_encrypt_block(const unsigned char in[16], unsigned char out[16],
                       const SM4_SCHED* sched);  // CT: table lookups by state bytes
void sm4_decrypt_block(const unsigned char in[16], unsigned char out[16],
                       const SM4_SCHED* sched);  // CT: table lookups by state bytes

#ifdef __cplusplus
}
#endif

#endif
