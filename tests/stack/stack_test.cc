#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "internal/mem.h"
#include "internal/stack.h"
#include "support/alloc_watch.h"
#include "varnel/stack.h"

namespace {

// Elements are small integers disguised as pointers.
const void* P(uintptr_t v) { return reinterpret_cast<const void*>(v); }
uintptr_t V(const void* p) { return reinterpret_cast<uintptr_t>(p); }

int by_value(const void* const* a, const void* const* b) {
    return V(*a) < V(*b) ? -1 : V(*a) > V(*b) ? 1 : 0;
}
int by_value_reversed(const void* const* a, const void* const* b) { return by_value(b, a); }

std::vector<uintptr_t> contents(const VARNEL_PTR_STACK* st) {
    std::vector<uintptr_t> v;
    for (int i = 0; i < VARNEL_sk_count(st); ++i) v.push_back(V(VARNEL_sk_value(st, i)));
    return v;
}

VARNEL_PTR_STACK* make(std::initializer_list<uintptr_t> vals, VARNEL_sk_compfunc c = nullptr) {
    VARNEL_PTR_STACK* st = VARNEL_sk_create(c);
    for (uintptr_t v : vals) VARNEL_sk_append(st, P(v));
    return st;
}

TEST(Stack, NullStackResults) {
    EXPECT_EQ(VARNEL_sk_count(nullptr), -1);
    EXPECT_EQ(VARNEL_sk_in_order(nullptr), 1);
    EXPECT_EQ(VARNEL_sk_value(nullptr, 0), nullptr);
    EXPECT_EQ(VARNEL_sk_append(nullptr, P(1)), -1);
    EXPECT_EQ(VARNEL_sk_insert(nullptr, P(1), 0), 0);
    EXPECT_EQ(VARNEL_sk_pop(nullptr), nullptr);
    EXPECT_EQ(VARNEL_sk_shift(nullptr), nullptr);
    EXPECT_EQ(VARNEL_sk_delete(nullptr, 0), nullptr);
    EXPECT_EQ(VARNEL_sk_remove_item(nullptr, P(1)), nullptr);
    EXPECT_EQ(VARNEL_sk_set_compare(nullptr, &by_value), nullptr);
    EXPECT_EQ(VARNEL_sk_lookup(nullptr, P(1)), -1);
    EXPECT_EQ(VARNEL_sk_reserve(nullptr, 1), 0);
    VARNEL_sk_zero(nullptr);
    VARNEL_sk_order(nullptr);
    VARNEL_sk_release(nullptr);
    VARNEL_sk_release_all(nullptr, nullptr);
}

TEST(Stack, GrowthSequence) {
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->data, nullptr);
    std::vector<int> sizes;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(VARNEL_sk_append(st, P(i + 1)), i + 1);
        if (sizes.empty() || sizes.back() != st->allocated) sizes.push_back(st->allocated);
    }
    EXPECT_EQ(sizes, (std::vector<int>{4, 6, 9, 13, 19, 28}));
    // Exact reserve shrinks to the count (at least 4).
    for (int i = 0; i < 10; ++i) VARNEL_sk_pop(st);
    EXPECT_EQ(VARNEL_sk_reserve(st, 0), 1);
    EXPECT_EQ(st->allocated, 10);
    EXPECT_EQ(VARNEL_sk_reserve(st, -5), 1);
    EXPECT_EQ(st->allocated, 10);
    EXPECT_EQ(VARNEL_sk_reserve(st, 7), 1);
    EXPECT_EQ(st->allocated, 17);
    EXPECT_EQ(VARNEL_sk_reserve(st, 0x3fffffff), 0);  // limit passed
    EXPECT_EQ(st->allocated, 17);
    EXPECT_EQ(contents(st), (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    VARNEL_sk_release(st);
}

// Up to four elements live in the stack's own block; the fifth moves them
// to a block of their own, keeping them, and copies of small stacks take
// one block each too. Every block goes with the stack.
TEST(Stack, FirstFourPlacesNeedNoBlockOfTheirOwn) {
    tamzel_test::AllocWatch w;
    tamzel_test::in_watched_opener(w, [&] {
        const size_t start = w.live.size();
        VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
        ASSERT_NE(st, nullptr);
        for (int i = 1; i <= 4; ++i) ASSERT_EQ(VARNEL_sk_append(st, P(i)), i);
        EXPECT_EQ(w.live.size(), start + 1);
        VARNEL_PTR_STACK* small = VARNEL_sk_dup(st);
        VARNEL_PTR_STACK* deep = VARNEL_sk_deep_copy(st, [](const void* p) -> void* { return const_cast<void*>(p); },
                                                     [](void*) {});
        ASSERT_TRUE(small != nullptr && deep != nullptr);
        EXPECT_EQ(w.live.size(), start + 3);
        EXPECT_EQ(contents(small), (std::vector<uintptr_t>{1, 2, 3, 4}));
        EXPECT_EQ(contents(deep), (std::vector<uintptr_t>{1, 2, 3, 4}));
        ASSERT_EQ(VARNEL_sk_prepend(st, P(9)), 5);
        EXPECT_EQ(w.live.size(), start + 4);
        EXPECT_EQ(contents(st), (std::vector<uintptr_t>{9, 1, 2, 3, 4}));
        VARNEL_PTR_STACK* big = VARNEL_sk_dup(st);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(contents(big), contents(st));
        // The first places of the copies stay theirs when they grow.
        ASSERT_EQ(VARNEL_sk_append(small, P(5)), 5);
        EXPECT_EQ(contents(small), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(contents(deep), (std::vector<uintptr_t>{1, 2, 3, 4}));
        for (VARNEL_PTR_STACK* s : {st, small, deep, big}) VARNEL_sk_release(s);
        EXPECT_EQ(w.live.size(), start);
    });
}

TEST(Stack, NewReserve) {
    VARNEL_PTR_STACK* a = VARNEL_sk_new_reserve(&by_value, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->allocated, 4);
    EXPECT_EQ(a->compare, &by_value);
    VARNEL_PTR_STACK* b = VARNEL_sk_new_reserve(nullptr, 11);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->allocated, 11);
    VARNEL_sk_release(a);
    VARNEL_sk_release(b);
}

TEST(Stack, InsertDeleteAndFriends) {
    VARNEL_PTR_STACK* st = make({1, 2, 3});
    EXPECT_EQ(VARNEL_sk_insert(st, P(9), 0), 4);
    EXPECT_EQ(VARNEL_sk_insert(st, P(8), 7), 5);  // past the end appends
    EXPECT_EQ(VARNEL_sk_insert(st, P(7), -1), 6);
    EXPECT_EQ(VARNEL_sk_insert(st, P(6), 2), 7);
    EXPECT_EQ(contents(st), (std::vector<uintptr_t>{9, 1, 6, 2, 3, 8, 7}));
    EXPECT_EQ(V(VARNEL_sk_delete(st, 1)), 1u);
    EXPECT_EQ(VARNEL_sk_delete(st, 6), nullptr);
    EXPECT_EQ(VARNEL_sk_delete(st, -1), nullptr);
    EXPECT_EQ(V(VARNEL_sk_pop(st)), 7u);
    EXPECT_EQ(V(VARNEL_sk_shift(st)), 9u);
    EXPECT_EQ(VARNEL_sk_prepend(st, P(5)), 5);
    EXPECT_EQ(V(VARNEL_sk_remove_item(st, P(2))), 2u);
    EXPECT_EQ(VARNEL_sk_remove_item(st, P(2)), nullptr);
    EXPECT_EQ(contents(st), (std::vector<uintptr_t>{5, 6, 3, 8}));
    EXPECT_EQ(V(VARNEL_sk_set(st, 1, P(4))), 4u);
    EXPECT_EQ(VARNEL_sk_set(st, 4, P(4)), nullptr);
    EXPECT_EQ(VARNEL_sk_value(st, 4), nullptr);
    EXPECT_EQ(VARNEL_sk_value(st, -1), nullptr);
    VARNEL_sk_zero(st);
    EXPECT_EQ(VARNEL_sk_count(st), 0);
    EXPECT_EQ(st->data[0], nullptr);
    EXPECT_EQ(VARNEL_sk_pop(st), nullptr);
    EXPECT_EQ(VARNEL_sk_shift(st), nullptr);
    VARNEL_sk_release(st);
}

TEST(Stack, SortedFlagFollowsChanges) {
    VARNEL_PTR_STACK* st = make({5, 1, 4}, &by_value);
    EXPECT_EQ(VARNEL_sk_in_order(st), 0);
    VARNEL_sk_order(st);
    EXPECT_EQ(VARNEL_sk_in_order(st), 1);
    EXPECT_EQ(contents(st), (std::vector<uintptr_t>{1, 4, 5}));
    VARNEL_sk_append(st, P(2));
    EXPECT_EQ(VARNEL_sk_in_order(st), 0);
    EXPECT_EQ(VARNEL_sk_lookup(st, P(2)), 1);  // sorts again first
    EXPECT_EQ(VARNEL_sk_in_order(st), 1);
    VARNEL_sk_set(st, 0, P(9));
    EXPECT_EQ(VARNEL_sk_in_order(st), 0);
    VARNEL_sk_order(st);
    EXPECT_EQ(VARNEL_sk_set_compare(st, &by_value), &by_value);
    EXPECT_EQ(VARNEL_sk_in_order(st), 1);  // the same function keeps the flag
    EXPECT_EQ(VARNEL_sk_set_compare(st, &by_value_reversed), &by_value);
    EXPECT_EQ(VARNEL_sk_in_order(st), 0);
    VARNEL_sk_order(st);
    EXPECT_EQ(contents(st), (std::vector<uintptr_t>{9, 5, 4, 2}));
    VARNEL_sk_release(st);
}

TEST(Stack, SortLargeWithDuplicates) {
    VARNEL_PTR_STACK* st = VARNEL_sk_create(&by_value);
    uint32_t x = 12345;
    for (int i = 0; i < 1000; ++i) {
        x = x * 1103515245u + 12345u;
        VARNEL_sk_append(st, P((x >> 16) % 97 + 1));
    }
    VARNEL_sk_order(st);
    auto v = contents(st);
    ASSERT_EQ(v.size(), 1000u);
    for (size_t i = 1; i < v.size(); ++i) ASSERT_LE(v[i - 1], v[i]);
    VARNEL_sk_release(st);
}

TEST(Stack, LookupFamily) {
    struct Case {
        std::vector<uintptr_t> elems;
        uintptr_t key;
        int first, near, count_idx, count;
    };
    const Case cases[] = {
        {{1, 2, 2, 2, 5}, 2, 1, 2, 1, 3},
        {{1, 2, 2, 2, 5}, 3, -1, 3, -1, 0},
        {{1, 2, 5}, 3, -1, 2, -1, 0},
        {{1, 2, 5}, 6, -1, 2, -1, 0},
        {{2, 3, 6}, 1, -1, 0, -1, 0},
        {{5, 2, 1}, 5, 2, 2, 2, 1},  // unsorted input is sorted first
        {{7}, 7, 0, 0, 0, 1},
        {{}, 7, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        VARNEL_PTR_STACK* st = VARNEL_sk_create(&by_value);
        for (uintptr_t e : c.elems) VARNEL_sk_append(st, P(e));
        int n = -7;
        EXPECT_EQ(VARNEL_sk_lookup(st, P(c.key)), c.first) << c.key;
        EXPECT_EQ(VARNEL_sk_lookup_near(st, P(c.key)), c.near) << c.key;
        EXPECT_EQ(VARNEL_sk_lookup_count(st, P(c.key), &n), c.count_idx) << c.key;
        EXPECT_EQ(n, c.count) << c.key;
        VARNEL_sk_release(st);
    }
}

TEST(Stack, LookupWithoutCompareFindsIdenticalPointer) {
    int a = 1, b = 1;
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    VARNEL_sk_append(st, &a);
    VARNEL_sk_append(st, &a);
    int n = -1;
    EXPECT_EQ(VARNEL_sk_lookup(st, &b), -1);
    EXPECT_EQ(VARNEL_sk_lookup_count(st, &a, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(VARNEL_sk_lookup_count(st, &b, &n), -1);
    EXPECT_EQ(n, 0);
    VARNEL_sk_release(st);
    VARNEL_PTR_STACK* s2 = make({1, 2}, &by_value);
    EXPECT_EQ(VARNEL_sk_lookup(s2, nullptr), -1);
    VARNEL_sk_release(s2);
}

TEST(Stack, ShallowCopy) {
    VARNEL_PTR_STACK* st = make({3, 1, 2}, &by_value);
    VARNEL_sk_order(st);
    VARNEL_PTR_STACK* d = VARNEL_sk_dup(st);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(contents(d), contents(st));
    EXPECT_EQ(d->allocated, st->allocated);
    EXPECT_EQ(d->sorted, 1);
    EXPECT_EQ(d->compare, &by_value);
    VARNEL_sk_release(d);
    VARNEL_PTR_STACK* e = VARNEL_sk_dup(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data, nullptr);
    VARNEL_sk_release(e);
    VARNEL_PTR_STACK* empty = VARNEL_sk_create(&by_value);
    VARNEL_sk_order(empty);
    VARNEL_PTR_STACK* f = VARNEL_sk_dup(empty);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->data, nullptr);
    EXPECT_EQ(f->sorted, 1);  // an empty copy keeps the sorted flag too
    EXPECT_EQ(f->compare, &by_value);
    VARNEL_sk_release(f);
    VARNEL_sk_release(empty);
    VARNEL_sk_release(st);
}

// Deep copies: elements are heap ints; copying one marked 13 fails.
std::vector<int> g_freed;
void* copy_int(const void* p) {
    int v = *static_cast<const int*>(p);
    if (v == 13) return nullptr;
    auto* q = static_cast<int*>(VARL_malloc(sizeof(int)));
    *q = v;
    return q;
}
void free_int(void* p) {
    g_freed.push_back(*static_cast<int*>(p));
    VARL_free(p);
}

TEST(Stack, DeepCopyAndReleaseAll) {
    int a = 1, b = 2;
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    VARNEL_sk_append(st, &a);
    VARNEL_sk_append(st, nullptr);
    VARNEL_sk_append(st, &b);
    VARNEL_PTR_STACK* d = VARNEL_sk_deep_copy(st, &copy_int, &free_int);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(VARNEL_sk_count(d), 3);
    EXPECT_EQ(VARNEL_sk_value(d, 1), nullptr);
    EXPECT_NE(VARNEL_sk_value(d, 0), &a);
    EXPECT_EQ(*static_cast<int*>(VARNEL_sk_value(d, 2)), 2);
    EXPECT_EQ(d->allocated, 4);
    g_freed.clear();
    VARNEL_sk_release_all(d, &free_int);
    EXPECT_EQ(g_freed, (std::vector<int>{1, 2}));
    VARNEL_sk_release(st);
}

TEST(Stack, DeepCopyFailureFreesCopiesNewestFirst) {
    int v[] = {1, 2, 3, 13, 5};
    VARNEL_PTR_STACK* st = VARNEL_sk_create_empty();
    for (int& x : v) VARNEL_sk_append(st, &x);
    g_freed.clear();
    EXPECT_EQ(VARNEL_sk_deep_copy(st, &copy_int, &free_int), nullptr);
    EXPECT_EQ(g_freed, (std::vector<int>{3, 2, 1}));
    VARNEL_PTR_STACK* empty = VARNEL_sk_create_empty();
    VARNEL_PTR_STACK* d = VARNEL_sk_deep_copy(empty, &copy_int, &free_int);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->data, nullptr);
    VARNEL_sk_release(d);
    VARNEL_sk_release(empty);
    VARNEL_sk_release(st);
}

struct Widget {
    int id;
};
int widget_cmp(const Widget* const* a, const Widget* const* b) { return (*a)->id - (*b)->id; }

TEST(TypedStack, WrapsTheRecord) {
    using S = tamzel::Stack<Widget>;
    Widget w[] = {{3}, {1}, {2}};
    VARNEL_PTR_STACK* st = S::create<widget_cmp>();
    for (Widget& x : w) S::append(st, &x);
    Widget key{2};
    EXPECT_EQ(S::value(st, S::find(st, &key))->id, 2);
    EXPECT_EQ(S::pop(st)->id, 3);
    EXPECT_EQ(S::count(st), 2);
    VARNEL_sk_release(st);
}

}  // namespace
