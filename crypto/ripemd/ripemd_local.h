#ifndef TAMZEL_CRYPTO_RIPEMD_LOCAL_H
#define TAMZEL_CRYPTO_RIPEMD_LOCAL_H

#include <cstddef>

#include "varnel/ripemd.h"

/* Runs `blocks` 64-byte blocks from `in` (any alignment) into the chaining words. */
void ripemd160_blocks(RIPEMD160_STATE* s, const void* in, size_t blocks);

#endif
