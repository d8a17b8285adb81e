/* The x86-64 Poly1305 form: 64-bit limbs with MULX (VARNEL_X86_ADX), in the
 * state's private area like the other forms. */
#ifndef TAMZEL_INTERNAL_POLY1305_X86_H
#define TAMZEL_INTERNAL_POLY1305_X86_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int poly1305_limb64_init(void* opaque, const unsigned char* key);                                  // CT: nothing leaks
void poly1305_limb64_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);  // CT: only len leaks
/* Four blocks at a time with AVX2 (VARNEL_X86_AVX2 with VARNEL_X86_ADX) on
 * the same state, with the same init and emit. */
void poly1305_avx2_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);  // CT: only len leaks
void poly1305_limb64_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]);           // CT: nothing leaks
/* Eight blocks at a time with AVX-512 IFMA (VARNEL_X86_IFMA with
 * VARNEL_X86_ADX) in its own layout of the area: its own init, the 64-bit
 * form's emit. */
int poly1305_ifma_init(void* opaque, const unsigned char* key);                                   // CT: nothing leaks
void poly1305_ifma_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);  // CT: only len leaks

#ifdef __cplusplus
}
#endif

#endif
