/* SEED (RFC 4269): 128-bit blocks and keys. */
#ifndef VARNEL_SEED_H
#define VARNEL_SEED_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SEED_BLOCK_SIZE 16
#define SEED_KEY_LENGTH 16

/* K(i,0) then K(i,1) for rounds i = 1 to 16. */
typedef struct seed_sched_st {
    uint32_t data[32];
} SEED_SCHED;

void SEED_prepare_key(const unsigned char key[16], SEED_SCHED* sched);  // CT: table lookups by key bytes
void SEED_encrypt_block(const unsigned char in[16], unsigned char out[16],
                        const SEED_SCHED* sched);  // CT: table lookups by state bytes
void SEED_decrypt_block(const unsigned char in[16], unsigned char out[16],
                        const SEED_SCHED* sched);  // CT: table lookups by state bytes
/* enc non-zero encrypts, zero decrypts. */
void SEED_ecb_block(const unsigned char* in, unsigned char* out, const SEED_SCHED* sched, int32_t enc);
void SEED_cbc_run(const unsigned char* in, unsigned char* out, size_t len, const SEED_SCHED* sched,
                  unsigned char iv[16], int32_t enc);
void SEED_cfb128_run(const unsigned char* in, unsigned char* out, size_t len, const SEED_SCHED* sched,
                     unsigned char iv[16], int* num, int32_t enc);
void SEED_ofb128_run(const unsigned char* in, unsigned char* out, size_t len, const SEED_SCHED* sched,
                     unsigned char iv[16], int* num);

#ifdef __cplusplus
}
#endif

#endif
