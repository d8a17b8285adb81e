/* The x86-64 AES sets. With the vector-crypto set's contract: the AES-NI
 * set, and the same set with VAES for the multi-block functions. Their
 * schedules are round keys as 16-byte strings in cipher order; the
 * decryption schedule is the reversed one with InvMixColumns on the inner
 * round keys. Bits: 128 to 256 in steps of 64, else -2; -1 for NULL. Only
 * for a processor with the set's x86 bits. */
#ifndef TAMZEL_INTERNAL_AES_X86_H
#define TAMZEL_INTERNAL_AES_X86_H

#include <stddef.h>

#include "internal/aes.h"

#ifdef __cplusplus
extern "C" {
#endif

int AES_aesni_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
int AES_aesni_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
void AES_aesni_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_aesni_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_aesni_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                         unsigned char iv[16], int enc);
void AES_aesni_ctr32_blocks(const unsigned char* in, unsigned char* out, size_t blocks, const AES_SCHED* schedule,
                            const unsigned char counter[16]);
/* Each of `blocks` whole blocks encrypted on its own; in may equal out. */
void AES_aesni_ecb_encrypt_blocks(const unsigned char* in, unsigned char* out, size_t blocks,
                                  const AES_SCHED* schedule);
int AES_aesni_xts_encrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                          const AES_SCHED* tweak, unsigned char iv[16]);
int AES_aesni_xts_decrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                          const AES_SCHED* tweak, unsigned char iv[16]);

/* The vector-permute set with SSSE3 (VARNEL_X86_SSSE3), with the AltiVec
 * set's contract: its own schedules (round-key byte strings, the equivalent
 * inverse one for decryption), preparation always 0 and tests nothing,
 * rounds = bits / 32 + 6; block functions and CBC only. */
int AES_ssse3_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
int AES_ssse3_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
void AES_ssse3_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_ssse3_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_ssse3_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                         unsigned char iv[16], int enc);

/* 512-bit VAES forms over the AES-NI schedules. */
void AES_vaes_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                        unsigned char iv[16], int enc);
void AES_vaes_ctr32_blocks(const unsigned char* in, unsigned char* out, size_t blocks, const AES_SCHED* schedule,
                           const unsigned char counter[16]);
int AES_vaes_xts_encrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                         const AES_SCHED* tweak, unsigned char iv[16]);
int AES_vaes_xts_decrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                         const AES_SCHED* tweak, unsigned char iv[16]);

#ifdef __cplusplus
}

namespace tamzel::aes {
extern const Impl kAesniImpl;
extern const Impl kVaesImpl;
extern const Impl kSsse3Impl;
}  // namespace tamzel::aes
#endif

#endif
