/* The MDC-2 compression over whole blocks, for digest implementations
 * that keep their own buffering. */
#ifndef TAMZEL_INTERNAL_MDC2_H
#define TAMZEL_INTERNAL_MDC2_H

#include <stddef.h>

#include "varnel/mdc2.h"

#ifdef __cplusplus
extern "C" {
#endif

/* length is a multiple of 8. */
void mdc2_blocks(MDC2_STATE* st, const unsigned char* in, size_t length);

#ifdef __cplusplus
}
#endif

#endif
