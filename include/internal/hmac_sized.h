/* The HMAC state's finish for a caller that knows only its buffer's size. */
#ifndef TAMZEL_INTERNAL_HMAC_SIZED_H
#define TAMZEL_INTERNAL_HMAC_SIZED_H

#include <stddef.h>

#include "varnel/hmac.h"

#ifdef __cplusplus
extern "C" {
#endif

/* HMAC_output_size and HMAC_finish in one step: 0, with nothing written,
 * when the state has no digest or outsize is below the MAC's size; else what
 * HMAC_finish gives, with *outl (when given) set to the size on success. */
int varl_hmac_finish_sized(HMAC_STATE* s, unsigned char* out, size_t outsize, size_t* outl);  // CT: nothing

#ifdef __cplusplus
}
#endif

#endif
