/* Blowfish: 16 rounds, key-dependent S-boxes, 64-bit blocks read as two
 * big-endian words. Flags: non-zero encrypts, zero decrypts. */
#ifndef VARNEL_BLOWFISH_H
#define VARNEL_BLOWFISH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The P-array, then the four S-boxes. */
typedef struct BF_SCHED {
    uint32_t P[18];
    uint32_t S[4][256];
} BF_SCHED;

/* Uses at most 72 key bytes; the key has at least one. */
void BF_prepare_key(BF_SCHED* ks, int length, const unsigned char* key);
void BF_encrypt_words(uint32_t data[2], const BF_SCHED* ks);
void BF_decrypt_words(uint32_t data[2], const BF_SCHED* ks);
void BF_ecb_block(const unsigned char in[8], unsigned char out[8], const BF_SCHED* ks, int enc);
void BF_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const BF_SCHED* ks,
                unsigned char iv[8], int enc);
void BF_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const BF_SCHED* ks,
                  unsigned char iv[8], int* num, int enc);
void BF_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const BF_SCHED* ks,
                  unsigned char iv[8], int* num);
const char* BF_options_text(void);

#ifdef __cplusplus
}
#endif

#endif
