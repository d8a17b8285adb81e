/*
 * Searches a small sorted int array with duplicates and turns each returned pointer into an index,
 * so hits, misses and flag effects compare as plain numbers.
 */
#include <gtest/gtest.h>

#include "internal/bsearch.h"

namespace {

int cmp_int(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y;
}

TEST(BinarySearch, FindsAndReportsNeighbours) {
    const int v[] = {1, 3, 3, 3, 7};
    auto find = [&](int key, int flags) {
        auto* p = static_cast<const int*>(varl_binary_search(&key, v, 5, sizeof(int), cmp_int, flags));
        return p ? static_cast<int>(p - v) : -1;
    };
    EXPECT_EQ(find(3, VARL_BSEARCH_FIRST_VALUE_ON_MATCH), 1);
    EXPECT_EQ(v[find(3, 0)], 3);
    EXPECT_EQ(find(7, 0), 4);
    EXPECT_EQ(find(1, VARL_BSEARCH_FIRST_VALUE_ON_MATCH), 0);
    EXPECT_EQ(find(5, 0), -1);
    int near = find(5, VARL_BSEARCH_VALUE_ON_NOMATCH);
    // 5 falls between index 3 (value 3) and index 4 (value 7), so either neighbour is accepted.
    EXPECT_TRUE(near == 3 || near == 4);
    int key = 1;
    EXPECT_EQ(varl_binary_search(&key, v, 0, sizeof(int), cmp_int, VARL_BSEARCH_VALUE_ON_NOMATCH), nullptr);
}

}  // namespace
