// Binary search with the two result options the tables need.
#include "internal/bsearch.h"

#include "internal/call.h"

// Halves a sorted array until cmp reports a match or the range is empty; the flags choose what a
// miss returns and which of several equal elements a hit returns.
const void* varl_binary_search(const void* key, const void* base, int num, int size,
                               int (*cmp)(const void*, const void*), int flags) {
    if (num <= 0) return nullptr;
    const auto* b = static_cast<const char*>(base);
    const char* p = nullptr;
    int lo = 0, hi = num, mid = 0, c = -1;
    while (lo < hi) {
        mid = lo + (hi - lo) / 2;
        p = b + static_cast<ptrdiff_t>(mid) * size;
        c = tamzel::call(cmp, key, static_cast<const void*>(p));
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid + 1;
        else
            break;
    }
    // On a miss p is the last element probed, on either side of the key: 5 in {1, 3, 7} probes 3,
    // then 7, and yields 7.
    if (c != 0) return (flags & VARL_BSEARCH_VALUE_ON_NOMATCH) ? p : nullptr;
    if (flags & VARL_BSEARCH_FIRST_VALUE_ON_MATCH)
        while (mid > 0 && tamzel::call(cmp, key, static_cast<const void*>(b + static_cast<ptrdiff_t>(mid - 1) * size)) == 0)
            p = b + static_cast<ptrdiff_t>(--mid) * size;
    return p;
}
