/* CAST-128: 64-bit blocks read as two big-endian words, keys of 5 to 16
 * bytes (12 rounds up to 10 bytes, 16 above). Flags: non-zero encrypts,
 * zero decrypts. */
#ifndef VARNEL_CAST_H
#define VARNEL_CAST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pair i: the masking subkey, then the rotation plus 16 (mod 32). */
typedef struct CAST_SCHED {
    uint32_t data[32];
    int32_t short_key; /* 1: the key had at most 10 bytes, 12 rounds */
} CAST_SCHED;

/* Uses at most 16 key bytes, zero filling a shorter key. */
void CAST_prepare_key(CAST_SCHED* ks, int length, const unsigned char* key);
void CAST_ecb_block(const unsigned char in[8], unsigned char out[8], const CAST_SCHED* ks, int enc);
void CAST_encrypt_words(uint32_t data[2], const CAST_SCHED* ks);
void CAST_decrypt_words(uint32_t data[2], const CAST_SCHED* ks);
void CAST_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const CAST_SCHED* ks,
                  unsigned char iv[8], int enc);
void CAST_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const CAST_SCHED* ks,
                    unsigned char iv[8], int* num, int enc);
void CAST_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const CAST_SCHED* ks,
                    unsigned char iv[8], int* num);

#ifdef __cplusplus
}
#endif

#endif
