// For a scope, every allocation and free of the test opener is one call of
// its pool (freed small blocks are not kept for reuse): injected pool
// failures hit the allocation they are aimed at and pool counts are exact.
#ifndef TAMZEL_TESTS_EXACT_POOL_H
#define TAMZEL_TESTS_EXACT_POOL_H

#include "internal/runtime.h"

namespace tamzel_test {

struct ExactPool {
    ExactPool() { tamzel::rt::set_block_cache(false); }
    ~ExactPool() { tamzel::rt::set_block_cache(true); }
    ExactPool(const ExactPool&) = delete;
    ExactPool& operator=(const ExactPool&) = delete;
};

}  // namespace tamzel_test

#endif
