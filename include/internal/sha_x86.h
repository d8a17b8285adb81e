/* The x86-64 SHA block functions: SHA-1 and SHA-256 with the SHA extensions
 * (VARNEL_X86_SHA), SHA-512 with AVX2 (VARNEL_X86_AVX2) or
 * AVX-512 (VARNEL_X86_AVX512 with VARNEL_X86_AVX2). Any alignment. */
#ifndef TAMZEL_INTERNAL_SHA_X86_H
#define TAMZEL_INTERNAL_SHA_X86_H

#include <stddef.h>

#include "internal/sha.h"
#include "internal/x86cap.h"

/* The capability bits that pick the AVX forms of the SHA-256 entries. */
#define VARL_SHA256_AVX_BITS (VARNEL_X86_SHA | VARNEL_X86_AVX2)

#ifdef __cplusplus
extern "C" {
#endif

void sha1_blocks_shani(SHA1_STATE* s, const void* in, size_t blocks);      // CT: only the count and address leak
void sha256_blocks_shani(SHA256_STATE* s, const void* in, size_t blocks);  // CT: only the count and address leak
/* The last block of a SHA-224/256 state with num at most 55 run with the
 * block laid out in registers: the digest (out_size 28 or 32 bytes) to out,
 * the chaining words to h, the buffer wiped and num 0, as the padding steps
 * and the block function would leave them. */
void sha256_finish_shani(SHA256_STATE* s, unsigned char* out);  // CT: nothing
/* HMAC's outer step on SHA-256 states (work's num at most 55, outer holding
 * whole blocks): work's last block, then outer's chaining words over the
 * inner digest, kept in registers between the two; work is left as the
 * finish, the copy of outer, the feed of the digest and the finish leave it. */
void sha256_hmac_tail_shani(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out);  // CT: nothing
/* The three above with the other vector instructions in their AVX forms,
 * for processors with the SHA extensions and VARNEL_X86_AVX2. */
void sha256_blocks_shani_avx(SHA256_STATE* s, const void* in, size_t blocks);  // CT: only the count and address leak
void sha256_finish_shani_avx(SHA256_STATE* s, unsigned char* out);  // CT: nothing
void sha256_hmac_tail_shani_avx(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out);  // CT: nothing
void sha512_blocks_avx2(SHA512_STATE* s, const void* in, size_t blocks);   // CT: only the count and address leak
void sha512_blocks_avx512(SHA512_STATE* s, const void* in, size_t blocks); // CT: only the count and address leak

#ifdef __cplusplus
}
#endif

#endif
