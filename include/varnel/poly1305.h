/* Poly1305 one-time authenticator (RFC 8439 section 2.5). */
#ifndef VARNEL_POLY1305_H
#define VARNEL_POLY1305_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct poly1305_state_st POLY1305_STATE;

/* Bytes to allocate for a POLY1305_STATE. */
size_t Poly1305_state_size(void);
/* Binds the state to a 32-byte one-time key (r, then s); returns 1. A key
 * must never authenticate two messages. */
int Poly1305_setup(POLY1305_STATE* state, const unsigned char key[32]);
void Poly1305_absorb(POLY1305_STATE* state, const unsigned char* inp, size_t len);  // CT: only len leaks
/* Writes the 16-byte tag and wipes the state; set it up again to reuse it. */
void Poly1305_emit_tag(POLY1305_STATE* state, unsigned char tag[16]);  // CT: only the pending count leaks

#ifdef __cplusplus
}
#endif

#endif
