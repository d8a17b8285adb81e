/* RC5-32 (RFC 2040) with 8, 12 or 16 rounds: 64-bit blocks read as two
 * little-endian words. Flags: non-zero encrypts, zero decrypts. */
#ifndef VARNEL_RC5_H
#define VARNEL_RC5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RC5_32_SCHED {
    int32_t rounds;   /* 8, 12 or 16 */
    uint32_t S[34];   /* S[0] .. S[2 * rounds + 1] */
} RC5_32_SCHED;

/* 1 done; 0 for a key longer than 255 bytes (nothing written). Round
 * counts other than 8, 12 or 16 mean 16. */
int RC5_32_prepare_key(RC5_32_SCHED* ks, int length, const unsigned char* key, int rounds);
void RC5_32_encrypt_words(uint32_t data[2], const RC5_32_SCHED* ks);
void RC5_32_decrypt_words(uint32_t data[2], const RC5_32_SCHED* ks);
void RC5_32_ecb_block(const unsigned char in[8], unsigned char out[8], const RC5_32_SCHED* ks, int enc);
void RC5_32_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const RC5_32_SCHED* ks,
                    unsigned char iv[8], int enc);
void RC5_32_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const RC5_32_SCHED* ks,
                      unsigned char iv[8], int* num, int enc);
void RC5_32_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const RC5_32_SCHED* ks,
                      unsigned char iv[8], int* num);

#ifdef __cplusplus
}
#endif

#endif
