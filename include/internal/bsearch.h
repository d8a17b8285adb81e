/* Binary search over a sorted array of fixed-size elements. */
#ifndef TAMZEL_INTERNAL_BSEARCH_H
#define TAMZEL_INTERNAL_BSEARCH_H

#include <cstddef>

/* Without a match: the last element compared instead of NULL. */
#define VARL_BSEARCH_VALUE_ON_NOMATCH 0x01
/* With several matches: the first of them. */
#define VARL_BSEARCH_FIRST_VALUE_ON_MATCH 0x02

const void* varl_binary_search(const void* key, const void* base, int num, int size,
                               int (*cmp)(const void*, const void*), int flags);

namespace tamzel {

// The search itself, for any compare(key, element) callable.
template <class Cmp>
const void* binary_search(const void* key, const void* base, int num, int size, Cmp cmp, int flags) {
    if (num <= 0) return nullptr;
    const auto* b = static_cast<const char*>(base);
    const char* p = nullptr;
    int lo = 0, hi = num, mid = 0, c = -1;
    while (lo < hi) {
        mid = lo + (hi - lo) / 2;
        p = b + static_cast<ptrdiff_t>(mid) * size;
        c = cmp(key, static_cast<const void*>(p));
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid + 1;
        else
            break;
    }
    if (c != 0) return (flags & VARL_BSEARCH_VALUE_ON_NOMATCH) ? p : nullptr;
    if (flags & VARL_BSEARCH_FIRST_VALUE_ON_MATCH)
        while (mid > 0 && cmp(key, static_cast<const void*>(b + static_cast<ptrdiff_t>(mid - 1) * size)) == 0)
            p = b + static_cast<ptrdiff_t>(--mid) * size;
    return p;
}

}  // namespace tamzel

#endif
