// Binary search with the two result options the tables need.
#include "internal/bsearch.h"

#include "internal/call.h"

const void* varl_binary_search(const void* key, const void* base, int num, int size,
                               int (*cmp)(const void*, const void*), int flags) {
    return tamzel::binary_search(
        key, base, num, size, [cmp](const void* k, const void* e) { return tamzel::call(cmp, k, e); }, flags);
}
