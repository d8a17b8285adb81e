/* MD4 state record (the same shape as MD5's). */
#ifndef TAMZEL_INTERNAL_MD4_H
#define TAMZEL_INTERNAL_MD4_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/md4.h" /* the state record */

#ifdef __cplusplus
extern "C" {
#endif

void md4_blocks(MD4_STATE* s, const void* in, size_t blocks); // CT: only the count leaks

#ifdef __cplusplus
}
#endif

#endif
