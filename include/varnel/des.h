/* DES, triple DES (encrypt-decrypt-encrypt with three schedules), DESX-style
 * whitened CBC, the classic DES modes and the DES utilities.
 *
 * A block in word form is two 32-bit words: word 0 is the little-endian
 * value of bytes 0 to 3, word 1 of bytes 4 to 7. Direction flags: 1
 * encrypts, 0 decrypts. Modes never fail and write nothing of meaning back
 * but the IV and position where stated; out may equal in. */
#ifndef VARNEL_DES_H
#define VARNEL_DES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 16 round keys, two words each, in the core's own arrangement. */
typedef struct DES_SCHED {
    uint32_t round[16][2];
} DES_SCHED;

/* Key handling. */
void DES_prepare_key_unchecked(const unsigned char key[8], DES_SCHED* ks);
/* -1 bad parity, else -2 weak key, else 0; builds the schedule only for 0. */
int DES_prepare_key_checked(const unsigned char key[8], DES_SCHED* ks);
/* Always builds the schedule; -2 weak key, else -1 bad parity, else 0. */
int DES_prepare_key(const unsigned char key[8], DES_SCHED* ks);
int DES_schedule_key(const unsigned char key[8], DES_SCHED* ks);
int DES_key_parity_ok(const unsigned char key[8]);
int DES_key_is_weak(const unsigned char key[8]);
void DES_force_odd_parity(unsigned char key[8]);
const char* DES_options_text(void);

/* Block functions. */
void DES_process_block(uint32_t data[2], const DES_SCHED* ks, int enc);
void DES_process_block_raw(uint32_t data[2], const DES_SCHED* ks, int enc);
void DES_ede3_forward(uint32_t data[2], const DES_SCHED* ks1, const DES_SCHED* ks2, const DES_SCHED* ks3);
void DES_ede3_backward(uint32_t data[2], const DES_SCHED* ks1, const DES_SCHED* ks2, const DES_SCHED* ks3);
void DES_ecb_block(const unsigned char in[8], unsigned char out[8], const DES_SCHED* ks, int enc);
void DES_ede3_ecb_block(const unsigned char in[8], unsigned char out[8], const DES_SCHED* ks1,
                        const DES_SCHED* ks2, const DES_SCHED* ks3, int enc);

/* Modes. A CBC-family output needs room for the length rounded up to 8. */
void DES_cbc_run_fixed_iv(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                          unsigned char iv[8], int enc);
void DES_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                 unsigned char iv[8], int enc);
void DES_ede3_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks1,
                      const DES_SCHED* ks2, const DES_SCHED* ks3, unsigned char iv[8], int enc);
void DES_pcbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                  unsigned char iv[8], int enc);
void DES_xcbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                  unsigned char iv[8], const unsigned char in_white[8], const unsigned char out_white[8],
                  int enc);
void DES_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                   unsigned char iv[8], int* num, int enc);
void DES_ede3_cfb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks1,
                        const DES_SCHED* ks2, const DES_SCHED* ks3, unsigned char iv[8], int* num, int enc);
void DES_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                   unsigned char iv[8], int* num);
void DES_ede3_ofb64_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks1,
                        const DES_SCHED* ks2, const DES_SCHED* ks3, unsigned char iv[8], int* num);
/* bits 1 to 64; units of ceil(bits/8) bytes; a trailing shorter piece is left alone. */
void DES_cfb_nbit_run(const unsigned char* in, unsigned char* out, int bits, size_t length, const DES_SCHED* ks,
                      unsigned char iv[8], int enc);
void DES_ede3_cfb_nbit_run(const unsigned char* in, unsigned char* out, int bits, size_t length,
                           const DES_SCHED* ks1, const DES_SCHED* ks2, const DES_SCHED* ks3,
                           unsigned char iv[8], int enc);
/* bits 1 to 64; units counts units of ceil(bits/8) bytes. */
void DES_ofb_nbit_run(const unsigned char* in, unsigned char* out, int bits, size_t units, const DES_SCHED* ks,
                      unsigned char iv[8]);

/* Utilities. */
/* The traditional 13-character crypt(3) hash; result holds 14 bytes.
 * NULL when a salt character is NUL or 0x80 and above. */
char* DES_crypt_into(const char* password, const char* salt, char* result);
char* DES_crypt_static(const char* password, const char* salt);
/* 25 salted encryptions of the zero block; the masks exchange E-expansion
 * bits in the core's arrangement (low 6 bits of each for alphabet salts). */
void DES_crypt_core(uint32_t result[2], const DES_SCHED* ks, uint32_t salt_mask0, uint32_t salt_mask1);
uint32_t DES_cbc_checksum(const unsigned char* in, unsigned char out[8], size_t length, const DES_SCHED* ks,
                          const unsigned char iv[8]);
uint32_t DES_quad_checksum(const unsigned char* in, uint32_t* out, size_t length, int out_count,
                           const unsigned char seed[8]);
int DES_make_random_key(unsigned char key[8]);
void DES_password_to_key(const char* str, unsigned char key[8]);
void DES_password_to_2keys(const char* str, unsigned char key1[8], unsigned char key2[8]);

#ifdef __cplusplus
}
#endif

#endif
