// The table of attached tasks: open addressing with double hashing.
#ifndef TAMZEL_SRC_TASK_TABLE_H
#define TAMZEL_SRC_TASK_TABLE_H

#include <cstdint>

namespace tamzel {

struct TaskSlot {
    uintptr_t key;  // 0 empty, 1 removed, else a task address
    uintptr_t value;
};

struct TaskTable {
    uint32_t initial_capacity;
    uint32_t capacity;
    uint32_t count;
    uint32_t walk_depth;
    void* (*alloc)(uint32_t size);
    void (*free)(void* p);
    TaskSlot* slots;
};

TaskTable* tamzel_table_new(uint32_t initial_capacity, void* (*alloc)(uint32_t), void (*free)(void*));
void tamzel_table_free(TaskTable* t);
TaskTable* tamzel_table_insert(TaskTable* t, uintptr_t key, uintptr_t value);
uintptr_t tamzel_table_lookup(const TaskTable* t, uintptr_t key);
// The first value for key (in probe order) that `accept` takes, or 0.
uintptr_t tamzel_table_find(const TaskTable* t, uintptr_t key, bool (*accept)(uintptr_t value, void* arg),
                            void* arg);
void tamzel_table_remove(TaskTable* t, uintptr_t key);
// Removes the entry {key, value} only.
void tamzel_table_remove_entry(TaskTable* t, uintptr_t key, uintptr_t value);
void tamzel_table_walk(TaskTable* t, void (*cb)(uintptr_t key, uintptr_t value, void* arg), void* arg);

}  // namespace tamzel

#endif
