/* MDC-2: the 128-bit hash built from single DES (two encryptions per
 * 8-byte block with exchanged right halves). */
#ifndef VARNEL_MDC2_H
#define VARNEL_MDC2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flat; may be copied byte for byte. */
typedef struct MDC2_STATE {
    uint32_t num;              /* bytes in data, 0 to 7 between calls */
    unsigned char data[8];
    unsigned char h[8];        /* first chaining half, also the first DES key */
    unsigned char hh[8];       /* second chaining half and key */
    int32_t pad_type;          /* 2: a 0x80 byte then zeros; otherwise zeros for a partial block */
} MDC2_STATE;

int MDC2_begin(MDC2_STATE* st);
int MDC2_absorb(MDC2_STATE* st, const void* data, size_t length);
int MDC2_finish(unsigned char out[16], MDC2_STATE* st);
/* With out NULL the result goes to a fixed per-opener buffer. */
unsigned char* MDC2_oneshot(const void* data, size_t length, unsigned char* out);

#ifdef __cplusplus
}
#endif

#endif
