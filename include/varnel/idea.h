/* IDEA: 64-bit blocks read as two big-endian words, 128-bit keys. The
 * block function encrypts with an encryption schedule and decrypts with a
 * decryption schedule. Flags: 1 encrypts, 0 decrypts. */
#ifndef VARNEL_IDEA_H
#define VARNEL_IDEA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Rows 0 to 7: the six subkeys of each round; row 8: the four subkeys of
 * the output transformation. Each word holds a 16-bit subkey. */
typedef struct IDEA_SCHED {
    uint32_t data[9][6];
} IDEA_SCHED;

void IDEA_prepare_encrypt_key(const unsigned char key[16], IDEA_SCHED* ks);
/* enc and dk may be the same record. */
void IDEA_prepare_decrypt_key(const IDEA_SCHED* enc, IDEA_SCHED* dk);
void IDEA_encrypt_words(uint32_t data[2], const IDEA_SCHED* ks);
void IDEA_ecb_block(const unsigned char in[8], unsigned char out[8], const IDEA_SCHED* ks);
void IDEA_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const IDEA_SCHED* ks,
                  unsigned char iv[8], int enc);
/* A negative position is set to -1 and nothing is done. */
void IDEA_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const IDEA_SCHED* ks,
                    unsigned char iv[8], int* num, int enc);
void IDEA_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const IDEA_SCHED* ks,
                    unsigned char iv[8], int* num);
const char* IDEA_options_text(void);

#ifdef __cplusplus
}
#endif

#endif
