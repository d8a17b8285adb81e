// The port runtime: what toolkit code uses in place of the host C library.
#ifndef TAMZEL_SRC_RUNTIME_H
#define TAMZEL_SRC_RUNTIME_H

#include <cstddef>

namespace tamzel {
struct TaskRecord;
namespace rt {

// Blocks from the calling opener's memory pool.
void* malloc(size_t n);
void free(void* p);
void* realloc(void* p, size_t n);

// Closes the task's timer requests (made on first use).
void task_timers_close(TaskRecord* rec);

}  // namespace rt
}  // namespace tamzel

#endif
