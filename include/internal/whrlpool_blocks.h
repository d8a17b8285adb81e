#ifndef TAMZEL_INTERNAL_WHRLPOOL_BLOCKS_H
#define TAMZEL_INTERNAL_WHRLPOOL_BLOCKS_H

#include <cstddef>

#include "varnel/whrlpool.h"

/* Runs `blocks` 64-byte blocks from `in` into the chaining value. */
void whirlpool_blocks(WHIRLPOOL_STATE* s, const void* in, size_t blocks);

#endif
