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

#endif
