// Sparse array: a tree of 16-pointer nodes, one 4-bit index digit per
// level, the most significant digit at the root.
#include "internal/sparse_array.h"

#include "internal/call.h"
#include "internal/mem.h"

// Maps 64-bit indexes to pointers through a tree that deepens as larger indexes are stored. Store
// adds levels above the root and creates the nodes on its path, lookup follows the same digits
// without allocating, and the walks and both releases share one recursive visitor. Interior slots
// hold child nodes and level 0 slots hold the caller's values, so levels is what tells the two
// apart.
struct sparse_array_st {
    // 0 until the first store creates the root.
    int levels;
    // Largest index passed to store; storing null does not lower it.
    uint64_t top;
    uint32_t count;
    void** root;
};

namespace {

constexpr int kBits = 4;
constexpr int kFanout = 1 << kBits;
constexpr uint64_t kMask = kFanout - 1;
// 16 levels cover all 64 bits, so the largest shift, 4 * 15 = 60, stays in range.
constexpr int kMaxLevels = 64 / kBits;

// Visits the values depth-first in ascending index order; with `free_nodes`
// each node is freed after its children.
template <class Leaf>
void walk(void** node, int level, uint64_t index, bool free_nodes, Leaf&& leaf) {
    for (int i = 0; i < kFanout; i++) {
        if (!node[i]) continue;
        // Appends this level's digit: prefix 0x2 and slot 5 give 0x25.
        uint64_t ix = (index << kBits) | static_cast<uint64_t>(i);
        if (level == 0)
            leaf(ix, node[i]);
        else
            walk(static_cast<void**>(node[i]), level - 1, ix, free_nodes, leaf);
    }
    if (free_nodes) VARL_free(node);
}

template <class Leaf>
void walk_all(const SPARSE_ARRAY* sa, bool free_nodes, Leaf&& leaf) {
    if (sa && sa->root) walk(sa->root, sa->levels - 1, 0, free_nodes, leaf);
}

void** new_node() { return static_cast<void**>(VARL_zalloc(kFanout * sizeof(void*))); }

}  // namespace

extern "C" {

SPARSE_ARRAY* sparse_array_create(void) { return static_cast<SPARSE_ARRAY*>(VARL_zalloc(sizeof(SPARSE_ARRAY))); }

void sparse_array_release(SPARSE_ARRAY* sa) {
    // The values stay with the caller; just the nodes and the header are freed.
    walk_all(sa, true, [](uint64_t, void*) {});
    VARL_free(sa);
}

void sparse_array_release_all(SPARSE_ARRAY* sa) {
    // Values must come from the allocator behind VARL_free, and none may be stored under two
    // indexes, or it would be freed twice.
    walk_all(sa, true, [](uint64_t, void* v) { VARL_free(v); });
    VARL_free(sa);
}

uint32_t sparse_array_count(const SPARSE_ARRAY* sa) { return sa ? sa->count : 0; }

int sparse_array_levels(const SPARSE_ARRAY* sa) { return sa ? sa->levels : 0; }

void* sparse_array_lookup(const SPARSE_ARRAY* sa, uint64_t index) {
    // Digits above the root are never looked at, so without the test against top a one-level tree
    // would answer index 0x15 with the value of index 5.
    if (!sa || sa->levels == 0 || index > sa->top) return nullptr;
    void** p = sa->root;
    for (int level = sa->levels - 1; p && level > 0; level--) p = static_cast<void**>(p[(index >> (kBits * level)) & kMask]);
    return p ? p[index & kMask] : nullptr;
}

int sparse_array_store(SPARSE_ARRAY* sa, uint64_t index, void* value) {
    if (!sa) return 0;
    int need = 1;
    // Counts hex digits: 0x123 needs 3 levels, and index 0 still needs 1.
    for (uint64_t t = index >> kBits; t; t >>= kBits) need++;
    if (!sa->root) {
        if (!(sa->root = new_node())) return 0;
        sa->levels = 1;
    }
    while (sa->levels < need && sa->levels < kMaxLevels) {
        void** n = new_node();
        if (!n) return 0;
        // Indexes stored so far have a 0 digit at the new level, so the old root belongs in slot
        // 0.
        n[0] = sa->root;
        sa->root = n;
        sa->levels++;
    }
    if (index > sa->top) sa->top = index;
    void** p = sa->root;
    for (int level = sa->levels - 1; level > 0; level--) {
        void*& child = p[(index >> (kBits * level)) & kMask];
        // Nodes made before a failure stay linked in the tree, so a later store can use them and
        // release frees them.
        if (!child && !(child = new_node())) return 0;
        p = static_cast<void**>(child);
    }
    void*& slot = p[index & kMask];
    // count follows non-null values: replacing one value by another leaves it alone, and storing
    // null removes an entry.
    if (!slot && value) sa->count++;
    if (slot && !value) sa->count--;
    slot = value;
    return 1;
}

void sparse_array_walk(const SPARSE_ARRAY* sa, sparse_array_walk_fn fn) {
    walk_all(sa, false, [fn](uint64_t ix, void* v) {
        tamzel::call(fn, static_cast<uint32_t>(ix >> 32), static_cast<uint32_t>(ix), v);
    });
}

void sparse_array_walk_arg(const SPARSE_ARRAY* sa, sparse_array_walk_arg_fn fn, void* arg) {
    walk_all(sa, false, [fn, arg](uint64_t ix, void* v) {
        tamzel::call(fn, static_cast<uint32_t>(ix >> 32), static_cast<uint32_t>(ix), v, arg);
    });
}

}  // extern "C"
