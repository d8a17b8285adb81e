/* AES (FIPS 197) with 128-, 192- and 256-bit keys: the table set. */
#ifndef VARNEL_AES_H
#define VARNEL_AES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_ENCRYPT 1
#define AES_DECRYPT 0
#define AES_BLOCK_SIZE 16
#define AES_MAX_ROUND_KEY_WORDS 60

/* A key schedule, usable only with the functions of the set that made it.
 * Table-set words hold the key-schedule bytes most significant first. */
typedef struct AES_SCHED {
    uint32_t round_keys[AES_MAX_ROUND_KEY_WORDS];
    int32_t rounds;
} AES_SCHED;

/* 0; -1 for a NULL key or schedule; -2 unless bits is 128, 192 or 256. */
int AES_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
int AES_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
void AES_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);

#ifdef __cplusplus
}
#endif

#endif
