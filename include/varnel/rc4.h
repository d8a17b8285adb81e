/* RC4 stream cipher. Successive calls continue one keystream. */
#ifndef VARNEL_RC4_H
#define VARNEL_RC4_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RC4_STATE {
    uint8_t x, y;     /* the generator's indices i and j */
    uint8_t S[256];   /* the permutation */
} RC4_STATE;

/* Keys longer than 256 bytes use their first 256; the key has at least one byte. */
void RC4_prepare_key(RC4_STATE* st, int32_t length, const unsigned char* key);
void RC4_stream_xor(RC4_STATE* st, uint32_t length, const unsigned char* in, unsigned char* out);
const char* RC4_options_text(void);

#ifdef __cplusplus
}
#endif

#endif
