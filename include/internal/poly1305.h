/* The Poly1305 state and its forms. A form is an initialiser, a routine
 * for whole blocks and an emit routine sharing the state's private area;
 * setup picks the form from the capability word. */
#ifndef TAMZEL_INTERNAL_POLY1305_H
#define TAMZEL_INTERNAL_POLY1305_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/poly1305.h"

#ifdef __cplusplus
extern "C" {
#endif

/* len is a multiple of 16; padbit is added at 2^128 of every block. */
typedef void (*poly1305_blocks_fn)(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);
/* Final reduction, adds the nonce words s, writes 16 bytes. */
typedef void (*poly1305_emit_fn)(void* opaque, unsigned char tag[16], const uint32_t nonce[4]);

#define POLY1305_OPAQUE_SIZE 192

struct poly1305_state_st {
    union {
        double align;
        unsigned char bytes[POLY1305_OPAQUE_SIZE];
    } opaque;                 /* the form's own area */
    uint32_t nonce[4];        /* s: key bytes 16..31 as little-endian words */
    unsigned char data[16];   /* pending partial block */
    uint32_t num;             /* bytes pending in data, 0..15 */
    poly1305_blocks_fn blocks;
    poly1305_emit_fn emit;
};

typedef struct {
    poly1305_blocks_fn blocks;
    poly1305_emit_fn emit;
} poly1305_routines;

/* Initialisers clear h; with a key they also load the clamped r. Return 0. */
int poly1305_integer_init(void* opaque, const unsigned char* key);                                  // CT: nothing leaks
void poly1305_integer_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);  // CT: only len leaks
void poly1305_integer_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]);           // CT: nothing leaks
/* Blocks of the vector form: base 2^26 with r^1..r^4 for calls of 128
 * bytes or more, the integer routine below that. Pairs with the integer
 * initialiser and emit. */
void poly1305_power8_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);  // CT: only len leaks
int poly1305_fpu_init(void* opaque, const unsigned char* key);                                      // CT: nothing leaks
void poly1305_fpu_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit);     // CT: only len leaks
void poly1305_fpu_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]);              // CT: nothing leaks

/* Runs the initialiser of the form for cap (0x4, then 0x8, else integer)
 * and stores its routines; returns 1. */
int poly1305_choose_routines(void* opaque, const unsigned char key[32], poly1305_routines* out, uint32_t cap);
/* Poly1305_setup with a given capability word. */
int poly1305_setup_for(POLY1305_STATE* state, const unsigned char key[32], uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif
