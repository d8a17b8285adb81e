/* The ChaCha20 forms behind chacha20_keystream_xor and their selection by
 * the capability word. Every form gives the same output as the entry. */
#ifndef TAMZEL_INTERNAL_CHACHA_H
#define TAMZEL_INTERNAL_CHACHA_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/chacha.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*chacha20_form_fn)(unsigned char* out, const unsigned char* inp, size_t len,
                                 const uint32_t key[8], const uint32_t counter[4]);

/* One block at a time; every length. */
void chacha20_integer_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                    const uint32_t key[8], const uint32_t counter[4]);  // CT: only len leaks
/* The integer form without its length-0 shortcut. */
void chacha20_integer_core(unsigned char* out, const unsigned char* inp, size_t len,
                           const uint32_t key[8], const uint32_t counter[4]);  // CT: only len leaks
/* Four blocks a pass (one scalar, three in vector lanes) while at least 256
 * bytes remain; shorter calls and the rest go to the integer core. */
void chacha20_altivec_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                    const uint32_t key[8], const uint32_t counter[4]);  // CT: only len leaks
/* Four blocks a pass in vector lanes; every length. */
void chacha20_power8_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                                   const uint32_t key[8], const uint32_t counter[4]);  // CT: only len leaks

/* The form for a capability word: 0x4 first, then 0x2, else the integer form. */
chacha20_form_fn chacha20_choose(uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif
