// Task table: open addressing keyed by task address, double-hash probing.
#include "src/frame/task_table.h"

#include <cstring>

#include "internal/call.h"

namespace tamzel {

namespace {

// Maps a task address to one or more values in a slot array that grows and shrinks with its load.
// Find, insert and remove share one probe order, which has to reach every slot for a key to be
// found again. Removed slots keep a marker until they are reused or a rehash leaves them behind. A
// walk blocks inserts and puts off shrinking, so its callback may remove entries. The table takes
// no lock; callers must serialize access.
constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kRemoved = 1;

uint32_t hash_of(uintptr_t key) { return static_cast<uint32_t>(key / 8); }

// Visits the probe order of `key` until `visit` returns true; the index it
// stopped at, or -1 when the whole order was walked.
template <class Visit>
long probe(const TaskSlot* slots, uint32_t cap, uintptr_t key, Visit visit) {
    uint32_t h = hash_of(key);
    uint32_t first = h % cap;
    // The step lies between 1 and cap - 2, so it is never 0. With cap 7 and key 96 the hash is 12,
    // first is 5 and step is 3, giving 5, 1, 4, 0, 3, 6, 2.
    uint32_t step = cap > 2 ? (h % (cap - 2)) + 1 : 1;
    uint32_t start = first;
    do {
        uint32_t i = start;
        do {
            if (visit(slots[i], i)) return static_cast<long>(i);
            i = static_cast<uint32_t>((uint64_t{i} + step) % cap);
        } while (i != start);
        // When step and cap share a factor, the inner loop closes early: cap 9 and step 3 visit
        // only three slots. Moving the start by one reaches the others.
        start = (start + 1) % cap;
    } while (start != first);
    return -1;
}

TaskSlot* new_slots(TaskTable* t, uint32_t cap) {
    auto* s = static_cast<TaskSlot*>(call(t->alloc, static_cast<uint32_t>(cap * sizeof(TaskSlot))));
    if (s) std::memset(s, 0, cap * sizeof(TaskSlot));
    return s;
}

void place(TaskSlot* slots, uint32_t cap, uintptr_t key, uintptr_t value) {
    // Takes the first free slot without looking for the key, so equal keys can coexist.
    long i = probe(slots, cap, key, [](const TaskSlot& s, uint32_t) { return s.key == kEmpty || s.key == kRemoved; });
    if (i >= 0) slots[i] = {key, value};
}

bool rehash(TaskTable* t, uint32_t cap) {
    TaskSlot* s = new_slots(t, cap);
    if (!s) return false;
    for (uint32_t i = t->capacity; i-- > 0;)
        if (t->slots[i].key > kRemoved) place(s, cap, t->slots[i].key, t->slots[i].value);
    // The old slots go only after the copy, so a failed allocation leaves the table as it was.
    call(t->free, static_cast<void*>(t->slots));
    t->slots = s;
    t->capacity = cap;
    return true;
}

void maybe_shrink(TaskTable* t) {
    // Undoes one growth step: with initial capacity 7, capacity 31 and count 7, the table goes
    // back to 15.
    if (t->walk_depth == 0 && 4 * t->count < t->capacity && t->capacity > 2 * t->initial_capacity)
        rehash(t, (t->capacity + 1) / 2 - 1);
}

}  // namespace

TaskTable* tamzel_table_new(uint32_t initial_capacity, void* (*alloc)(uint32_t), void (*free)(void*)) {
    auto* t = static_cast<TaskTable*>(call(alloc, static_cast<uint32_t>(sizeof(TaskTable))));
    if (!t) return nullptr;
    *t = TaskTable{initial_capacity, initial_capacity, 0, 0, alloc, free, nullptr};
    t->slots = new_slots(t, initial_capacity);
    if (!t->slots) {
        call(free, static_cast<void*>(t));
        return nullptr;
    }
    return t;
}

void tamzel_table_free(TaskTable* t) {
    if (!t) return;
    void (*free)(void*) = t->free;
    call(free, static_cast<void*>(t->slots));
    call(free, static_cast<void*>(t));
}

TaskTable* tamzel_table_insert(TaskTable* t, uintptr_t key, uintptr_t value) {
    if (t->walk_depth > 0) return nullptr;
    if (2 * t->count > t->capacity && !rehash(t, 2 * t->capacity + 1)) return nullptr;
    t->count++;
    place(t->slots, t->capacity, key, value);
    return t;
}

uintptr_t tamzel_table_find(const TaskTable* t, uintptr_t key, bool (*accept)(uintptr_t, void*), void* arg) {
    uintptr_t found = 0;
    probe(t->slots, t->capacity, key, [&](const TaskSlot& s, uint32_t) {
        // An empty slot ends the search, but a removed one does not, since the key may have been
        // placed beyond it.
        if (s.key == kEmpty) return true;
        if (s.key == key && (!accept || call(accept, s.value, arg))) {
            found = s.value;
            return true;
        }
        return false;
    });
    return found;
}

uintptr_t tamzel_table_lookup(const TaskTable* t, uintptr_t key) { return tamzel_table_find(t, key, nullptr, nullptr); }

namespace {

void remove_matching(TaskTable* t, uintptr_t key, bool any, uintptr_t value) {
    long i = probe(t->slots, t->capacity, key, [&](const TaskSlot& s, uint32_t) {
        return s.key == kEmpty || (s.key == key && (any || s.value == value));
    });
    if (i < 0 || t->slots[i].key == kEmpty) return;
    t->slots[i].key = kRemoved;
    t->count--;
    maybe_shrink(t);
}

}  // namespace

void tamzel_table_remove(TaskTable* t, uintptr_t key) { remove_matching(t, key, true, 0); }

void tamzel_table_remove_entry(TaskTable* t, uintptr_t key, uintptr_t value) { remove_matching(t, key, false, value); }

void tamzel_table_walk(TaskTable* t, void (*cb)(uintptr_t, uintptr_t, void*), void* arg) {
    t->walk_depth++;
    for (uint32_t i = t->capacity; i-- > 0;)
        if (t->slots[i].key > kRemoved) call(cb, t->slots[i].key, t->slots[i].value, arg);
    t->walk_depth--;
    maybe_shrink(t);
}

}  // namespace tamzel
