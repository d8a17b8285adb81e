/* MD2 state record; the state elements are single bytes. */
#ifndef TAMZEL_INTERNAL_MD2_H
#define TAMZEL_INTERNAL_MD2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MD2_STATE {
    uint32_t buffered; /* 0..15 */
    uint8_t block[16];
    uint8_t checksum[16];
    uint8_t state[16];
} MD2_STATE;

void md2_compress(MD2_STATE* s, const unsigned char* block); // CT: S-table indices follow the data (RFC 1319 form)

#ifdef __cplusplus
}
#endif

#endif
