/*
 * Tests the task table by itself, with malloc and free handed in as its allocator, so no library
 * has to be opened. The table maps a key to a value and a lookup returns 0 when the key is absent.
 * The cases cover growing and shrinking, several entries under one key, probing past removed
 * slots, changes made during a walk, and an allocation that fails while growing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "src/frame/task_table.h"

using namespace tamzel;

namespace {

void* host_alloc(uint32_t n) { return std::malloc(n); }
void host_free(void* p) { std::free(p); }

// The destructor frees the table even when an ASSERT leaves the test early.
struct Table {
    TaskTable* t = tamzel_table_new(7, &host_alloc, &host_free);
    ~Table() { tamzel_table_free(t); }
};

// Gives distinct multiples of 8 that are never 0: key(0) is 65536 and key(1) is 65536 + 296 =
// 65832.
uintptr_t key(int i) { return 0x10000 + 8 * static_cast<uintptr_t>(i) * 37; }

TEST(TaskTable, GrowsAndShrinksThroughTheGivenSizes) {
    Table tb;
    TaskTable* t = tb.t;
    ASSERT_NE(t, nullptr);
    // {entries after the step, capacity}
    std::vector<std::pair<int, uint32_t>> grow = {{4, 7}, {5, 15}, {8, 15}, {9, 31}, {16, 31}, {17, 63}};
    int n = 0;
    // A table takes (capacity + 1) / 2 entries and grows on the next insert: 7 holds 4, and the
    // fifth entry brings 15.
    for (auto [count, cap] : grow) {
        for (; n < count; ++n) ASSERT_NE(tamzel_table_insert(t, key(n), n + 100), nullptr);
        EXPECT_EQ(t->count, static_cast<uint32_t>(count));
        EXPECT_EQ(t->capacity, cap) << "with " << count << " entries";
    }
    for (int i = 0; i < n; ++i) EXPECT_EQ(tamzel_table_lookup(t, key(i)), static_cast<uintptr_t>(i + 100));
    // Removing: 63 -> 31 below 16 entries, 31 -> 15 below 8, 15 -> 7 below 4.
    std::vector<std::pair<int, uint32_t>> shrink = {{16, 63}, {15, 31}, {8, 31}, {7, 15}, {4, 15}, {3, 7}, {0, 7}};
    // Shrinking starts below (capacity + 1) / 4 entries, well under the point of growth. So 63 is
    // reached at 17 entries and kept at 16, and one task coming and going does not resize the
    // table each time. The smallest capacity stays 7, even when empty.
    for (auto [count, cap] : shrink) {
        while (n > count) tamzel_table_remove(t, key(--n));
        EXPECT_EQ(t->capacity, cap) << "with " << count << " entries";
    }
    for (int i = 0; i < 17; ++i) EXPECT_EQ(tamzel_table_lookup(t, key(i)), 0u);
}

TEST(TaskTable, DuplicateKeysAreFoundInProbeOrder) {
    Table tb;
    tamzel_table_insert(tb.t, key(1), 11);
    tamzel_table_insert(tb.t, key(1), 12);
    uintptr_t first = tamzel_table_lookup(tb.t, key(1));
    // Either entry may come first. What counts is that remove takes the one lookup has just found,
    // leaving the other.
    EXPECT_TRUE(first == 11 || first == 12);
    tamzel_table_remove(tb.t, key(1));
    uintptr_t second = tamzel_table_lookup(tb.t, key(1));
    EXPECT_EQ(second, first == 11 ? 12u : 11u);
    tamzel_table_remove(tb.t, key(1));
    EXPECT_EQ(tamzel_table_lookup(tb.t, key(1)), 0u);
    EXPECT_EQ(tb.t->count, 0u);
}

TEST(TaskTable, RemoveEntryTakesOnlyThatValue) {
    Table tb;
    tamzel_table_insert(tb.t, key(1), 11);
    tamzel_table_insert(tb.t, key(1), 12);
    tamzel_table_remove_entry(tb.t, key(1), 12);
    EXPECT_EQ(tamzel_table_lookup(tb.t, key(1)), 11u);
    tamzel_table_remove_entry(tb.t, key(1), 99);  // not there: nothing happens
    EXPECT_EQ(tb.t->count, 1u);
}

TEST(TaskTable, RemovedSlotsDoNotEndALookup) {
    Table tb;
    // Keys that share a start slot probe past each other.
    std::vector<uintptr_t> same;
    // Picks 24, 80 and 136: divided by 8 they are 3, 10 and 17, all 3 modulo 7. Three entries do
    // not make the table grow, so the capacity stays 7.
    for (uintptr_t k = 8; same.size() < 3; k += 8)
        if ((k / 8) % 7 == 3) same.push_back(k);
    for (uintptr_t k : same) tamzel_table_insert(tb.t, k, k + 1);
    // If the freed slot looked like one never used, the lookups of the other two could stop there
    // and miss them.
    tamzel_table_remove(tb.t, same[0]);
    EXPECT_EQ(tamzel_table_lookup(tb.t, same[1]), same[1] + 1);
    EXPECT_EQ(tamzel_table_lookup(tb.t, same[2]), same[2] + 1);
}

TEST(TaskTable, WalkRefusesInsertsAndDefersShrinking) {
    Table tb;
    for (int i = 0; i < 9; ++i) tamzel_table_insert(tb.t, key(i), i + 1);
    ASSERT_EQ(tb.t->capacity, 31u);
    struct Arg {
        TaskTable* t;
        std::set<uintptr_t> seen;
        bool insert_refused;
    } arg{tb.t, {}, false};
    tamzel_table_walk(
        tb.t,
        [](uintptr_t k, uintptr_t v, void* p) {
            // The callback is a plain function pointer and cannot capture, so its state comes in
            // through p.
            auto* a = static_cast<Arg*>(p);
            a->seen.insert(v);
            a->insert_refused |= tamzel_table_insert(a->t, 1234 * 8, 1) == nullptr;
            // Removing the entry being visited is allowed, and the walk still reaches all nine.
            tamzel_table_remove(a->t, k);
            EXPECT_EQ(a->t->capacity, 31u);  // no shrinking during the walk
        },
        &arg);
    EXPECT_EQ(arg.seen.size(), 9u);
    EXPECT_TRUE(arg.insert_refused);
    EXPECT_EQ(tb.t->count, 0u);
    // Only one step is taken, from 31 to 15, although an empty table would fit in 7.
    EXPECT_EQ(tb.t->capacity, 15u);  // the shrink rule applies once after the walk
}

TEST(TaskTable, FailedGrowthKeepsTheTable) {
    static int allow = 0;
    auto limited = [](uint32_t n) -> void* { return allow-- > 0 ? std::malloc(n) : nullptr; };
    // Enough for the table's record and its first slots. The fifth insert has to grow the table,
    // gets null, and must leave the four entries as they were.
    allow = 2;
    TaskTable* t = tamzel_table_new(7, limited, &host_free);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_NE(tamzel_table_insert(t, key(i), i + 1), nullptr);
    EXPECT_EQ(tamzel_table_insert(t, key(4), 5), nullptr);
    EXPECT_EQ(t->capacity, 7u);
    EXPECT_EQ(t->count, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tamzel_table_lookup(t, key(i)), static_cast<uintptr_t>(i + 1));
    tamzel_table_free(t);
}

}  // namespace
