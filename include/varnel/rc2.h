/* RC2 (RFC 2268): 64-bit blocks read as two little-endian words; the four
 * 16-bit words R0..R3 are the low and high halves of word 0, then word 1.
 * Flags: non-zero encrypts, zero decrypts. */
#ifndef VARNEL_RC2_H
#define VARNEL_RC2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slot j holds the expanded key word K[j] in its low 16 bits. */
typedef struct RC2_SCHED {
    uint32_t K[64];
} RC2_SCHED;

/* Keys above 128 bytes are cut to 128; effective bits outside 1..1024 mean 1024. */
void RC2_prepare_key(RC2_SCHED* ks, int length, const unsigned char* key, int bits);
void RC2_encrypt_words(uint32_t data[2], const RC2_SCHED* ks);
void RC2_decrypt_words(uint32_t data[2], const RC2_SCHED* ks);
void RC2_ecb_block(const unsigned char in[8], unsigned char out[8], const RC2_SCHED* ks, int enc);
void RC2_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const RC2_SCHED* ks,
                 unsigned char iv[8], int enc);
void RC2_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const RC2_SCHED* ks,
                   unsigned char iv[8], int* num, int enc);
void RC2_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const RC2_SCHED* ks,
                   unsigned char iv[8], int* num);

#ifdef __cplusplus
}
#endif

#endif
