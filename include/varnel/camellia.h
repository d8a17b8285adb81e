/* Camellia (RFC 3713): 128-bit blocks, 128-, 192- and 256-bit keys. */
#ifndef VARNEL_CAMELLIA_H
#define VARNEL_CAMELLIA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CAMELLIA_BLOCK_SIZE 16

/* Subkeys as pairs of words, high word first, in the order of use: kw1 kw2,
 * then per grand round six round subkeys and (but after the last) two FL
 * subkeys, then kw3 kw4 at word 16 * grand_rounds. */
typedef struct camellia_sched_st {
    uint32_t subkeys[68];
    int32_t grand_rounds; /* 3 for 128-bit keys, else 4 */
} CAMELLIA_SCHED;

/* 0 done; -1 key or schedule NULL; -2 bits not 128, 192 or 256. */
int Camellia_prepare_key(const unsigned char* key, uint32_t bits,
                         CAMELLIA_SCHED* sched);  // CT: table lookups by key bytes
void Camellia_encrypt_block(const unsigned char* in, unsigned char* out,
                            const CAMELLIA_SCHED* sched);  // CT: table lookups by state bytes
void Camellia_decrypt_block(const unsigned char* in, unsigned char* out,
                            const CAMELLIA_SCHED* sched);  // CT: table lookups by state bytes
/* enc exactly 1 encrypts, any other value decrypts. */
void Camellia_ecb_block(const unsigned char* in, unsigned char* out, const CAMELLIA_SCHED* sched, int32_t enc);
void Camellia_cbc_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                      unsigned char* iv, int32_t enc);
void Camellia_cfb128_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                         unsigned char* iv, int* num, int32_t enc);
/* len counts bits. */
void Camellia_cfb1_run(const unsigned char* in, unsigned char* out, size_t bits, const CAMELLIA_SCHED* sched,
                       unsigned char* iv, int* num, int32_t enc);
void Camellia_cfb8_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                       unsigned char* iv, int* num, int32_t enc);
void Camellia_ctr128_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                         unsigned char* counter, unsigned char* ecount, int* num);
void Camellia_ofb128_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                         unsigned char* iv, int* num);

#ifdef __cplusplus
}
#endif

#endif
