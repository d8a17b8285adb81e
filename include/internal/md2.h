/* MD2 state record; the state elements are single bytes. */
#ifndef TAMZEL_INTERNAL_MD2_H
#define TAMZEL_INTERNAL_MD2_H

#include <stdint.h>

#include "varnel/md2.h" /* the state record */

#ifdef __cplusplus
extern "C" {
#endif

void md2_compress(MD2_STATE* s, const unsigned char* block); // CT: S-table indices follow the data (RFC 1319 form)

#ifdef __cplusplus
}
#endif

#endif
