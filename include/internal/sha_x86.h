/* The x86-64 SHA block functions: SHA-1 and SHA-256 with the SHA extensions
 * (VARNEL_X86_SHA), SHA-512 with AVX2 (VARNEL_X86_AVX2) or
 * AVX-512 (VARNEL_X86_AVX512 with VARNEL_X86_AVX2). Any alignment. */
#ifndef TAMZEL_INTERNAL_SHA_X86_H
#define TAMZEL_INTERNAL_SHA_X86_H

#include <stddef.h>

#include "internal/sha.h"

#ifdef __cplusplus
extern "C" {
#endif

void sha1_blocks_shani(SHA1_STATE* s, const void* in, size_t blocks);      // CT: only the count and address leak
void sha256_blocks_shani(SHA256_STATE* s, const void* in, size_t blocks);  // CT: only the count and address leak
void sha512_blocks_avx2(SHA512_STATE* s, const void* in, size_t blocks);   // CT: only the count and address leak
void sha512_blocks_avx512(SHA512_STATE* s, const void* in, size_t blocks); // CT: only the count and address leak

#ifdef __cplusplus
}
#endif

#endif
