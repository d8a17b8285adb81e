#ifndef TAMZEL_INTERNAL_RIPEMD_BLOCKS_H
#define TAMZEL_INTERNAL_RIPEMD_BLOCKS_H

#include <cstddef>

#include "varnel/ripemd.h"

/* Runs `blocks` 64-byte blocks from `in` (any alignment) into the chaining words. */
void ripemd160_blocks(RIPEMD160_STATE* s, const void* in, size_t blocks);

#endif
