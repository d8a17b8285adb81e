/* MD2 (RFC 1319). */
#ifndef VARNEL_MD2_H
#define VARNEL_MD2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes data with MD2, either in pieces through a caller-held MD2_STATE (begin, absorb, finish)
   or in one call. */
typedef struct MD2_STATE {
    uint32_t buffered; /* 0..15 */
    uint8_t block[16];
    /* MD2 processes this running checksum as one last block after the padding, so it has to
       persist between blocks. */
    uint8_t checksum[16];
    uint8_t state[16];
} MD2_STATE;

#define MD2_DIGEST_LENGTH 16

int MD2_begin(MD2_STATE* s);
int MD2_absorb(MD2_STATE* s, const void* data, size_t len);
int MD2_finish(unsigned char* out, MD2_STATE* s);
unsigned char* MD2_oneshot(const unsigned char* data, size_t len, unsigned char* out);
const char* MD2_option_text(void);

#ifdef __cplusplus
}
#endif

#endif
