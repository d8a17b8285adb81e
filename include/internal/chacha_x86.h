/* The x86-64 ChaCha20 forms, with the contract of the other forms: every
 * length, the block counter wraps modulo 2^32 with the nonce words
 * unchanged. AVX2 needs VARNEL_X86_AVX2; AVX-512 needs VARNEL_X86_AVX512. */
#ifndef TAMZEL_INTERNAL_CHACHA_X86_H
#define TAMZEL_INTERNAL_CHACHA_X86_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void chacha20_avx2_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len, const uint32_t key[8],
                                 const uint32_t counter[4]);  // CT: only len leaks
void chacha20_avx512_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                   const uint32_t key[8], const uint32_t counter[4]);  // CT: only len leaks

#ifdef __cplusplus
}
#endif

#endif
