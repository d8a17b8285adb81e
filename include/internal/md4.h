/* MD4 state record (the same shape as MD5's). */
#ifndef TAMZEL_INTERNAL_MD4_H
#define TAMZEL_INTERNAL_MD4_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MD4_STATE {
    uint32_t A, B, C, D;
    uint32_t Nl;
    uint32_t Nh;
    uint8_t data[64];
    uint32_t num;
} MD4_STATE;

void md4_blocks(MD4_STATE* s, const void* in, size_t blocks); // CT: only the count leaks

#ifdef __cplusplus
}
#endif

#endif
