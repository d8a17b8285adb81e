/* AES (FIPS 197) with 128-, 192- and 256-bit keys: the table set. */
#ifndef VARNEL_AES_H
#define VARNEL_AES_H

#include <stddef.h>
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

/* The table set bound to the generic modes. */
const char* AES_options_text(void);
/* AES_ENCRYPT (1) encrypts; any other value decrypts. */
void AES_ecb_crypt(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule, int direction);
/* Non-zero enc encrypts. */
void AES_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                   unsigned char iv[16], int enc);
void AES_cfb128_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                      unsigned char iv[16], int* num, int enc);
void AES_cfb1_crypt(const unsigned char* in, unsigned char* out, size_t bits, const AES_SCHED* schedule,
                    unsigned char iv[16], int* num, int enc);
void AES_cfb8_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                    unsigned char iv[16], int* num, int enc);
void AES_ofb128_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                      unsigned char iv[16], int* num);
/* RFC 3394: length + 8 (seal), length - 8 (open), or 0. */
size_t AES_keywrap_seal(const AES_SCHED* schedule, const unsigned char* iv, unsigned char* out,
                        const unsigned char* in, size_t len);
size_t AES_keywrap_open(const AES_SCHED* schedule, const unsigned char* iv, unsigned char* out,
                        const unsigned char* in, size_t len);
/* IGE over len/16 blocks; chaining holds the previous ciphertext and
 * plaintext blocks and is updated. */
void AES_ige_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                   unsigned char chaining[32], int direction);
/* Bi-directional IGE; the second schedule takes no part; iv is read only. */
void AES_bi_ige_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                      const AES_SCHED* second, const unsigned char iv[64], int direction);

#ifdef __cplusplus
}
#endif

#endif
