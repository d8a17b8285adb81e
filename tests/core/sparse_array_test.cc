/*
 * Exercises a sparse array keyed by 64-bit indices, where storing null removes an entry. One test
 * fixes how the depth grows with the index, one runs the same pseudo-random stores against a
 * std::map and compares count, lookups and walk order, and the last covers replacing, removing and
 * null arrays.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "internal/sparse_array.h"

namespace {

struct Seen {
    std::vector<std::pair<uint64_t, void*>> items;
};

// The walk hands the index over in two 32-bit halves, joined here again; the cast before the shift
// keeps the upper half from being lost.
void collect(uint32_t hi, uint32_t lo, void* v, void* arg) {
    static_cast<Seen*>(arg)->items.push_back({(static_cast<uint64_t>(hi) << 32) | lo, v});
}

TEST(SparseArray, LevelsFollowTheLargestIndex) {
    int a = 1;
    // Index, levels after storing it into an empty array.
    const std::pair<uint64_t, int> rows[] = {
        {0, 1}, {0xF, 1}, {0x10, 2}, {0xFFF, 3}, {0x1000, 4}, {1ull << 32, 9}, {~0ull, 16},
    };
    // One level covers four bits of the index: 0xFFF needs 3, 0x1000 needs 4, and 1 << 32, with
    // its 33 bits, needs 9.
    for (auto [ix, levels] : rows) {
        SPARSE_ARRAY* sa = sparse_array_create();
        ASSERT_EQ(sparse_array_store(sa, ix, &a), 1);
        EXPECT_EQ(sparse_array_levels(sa), levels) << ix;
        EXPECT_EQ(sparse_array_lookup(sa, ix), &a);
        EXPECT_EQ(sparse_array_lookup(sa, ix ^ 1), nullptr);
        sparse_array_release(sa);
    }
}

TEST(SparseArray, AgainstAMap) {
    SPARSE_ARRAY* sa = sparse_array_create();
    std::map<uint64_t, void*> model;
    static int cells[64];
    uint64_t x = 88172645463325252ull, top = 0;
    for (int i = 0; i < 400; i++) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Two rounds in three keep the index below 4096, which mixes shallow and deep entries and
        // makes repeats likelier.
        uint64_t ix = (i % 3 == 0) ? x : (x & 0xFFF);
        void* v = (i % 5 == 4) ? nullptr : &cells[i % 64];
        ASSERT_EQ(sparse_array_store(sa, ix, v), 1);
        if (ix > top) top = ix;
        if (v)
            model[ix] = v;
        else
            model.erase(ix);
        // Removing one already stored.
        if (i % 7 == 0 && !model.empty()) {
            auto it = model.begin();
            ASSERT_EQ(sparse_array_store(sa, it->first, nullptr), 1);
            model.erase(it);
        }
    }
    EXPECT_EQ(sparse_array_count(sa), model.size());
    for (auto& [ix, v] : model) EXPECT_EQ(sparse_array_lookup(sa, ix), v);
    Seen seen;
    sparse_array_walk_arg(sa, &collect, &seen);
    std::vector<std::pair<uint64_t, void*>> want(model.begin(), model.end());
    EXPECT_EQ(seen.items, want);  // ascending order
    sparse_array_release(sa);
}

TEST(SparseArray, CountAndTop) {
    SPARSE_ARRAY* sa = sparse_array_create();
    int a = 0;
    EXPECT_EQ(sparse_array_lookup(sa, 0), nullptr);
    // Storing null where nothing is stored succeeds and counts nothing.
    ASSERT_EQ(sparse_array_store(sa, 5, nullptr), 1);
    EXPECT_EQ(sparse_array_count(sa), 0u);
    ASSERT_EQ(sparse_array_store(sa, 0x100, &a), 1);
    // Storing again at the same index replaces the entry, so the count stays 1.
    ASSERT_EQ(sparse_array_store(sa, 0x100, &a), 1);
    EXPECT_EQ(sparse_array_count(sa), 1u);
    ASSERT_EQ(sparse_array_store(sa, 0x100, nullptr), 1);
    EXPECT_EQ(sparse_array_count(sa), 0u);
    EXPECT_EQ(sparse_array_levels(sa), 3);  // depth stays
    EXPECT_EQ(sparse_array_lookup(nullptr, 1), nullptr);
    EXPECT_EQ(sparse_array_store(nullptr, 1, &a), 0);
    EXPECT_EQ(sparse_array_count(nullptr), 0u);
    sparse_array_release(sa);
    sparse_array_release(nullptr);
}

}  // namespace
