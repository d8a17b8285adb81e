/* Sparse array: 64-bit indexes to pointers through a tree of 16-way nodes. */
#ifndef TAMZEL_INTERNAL_SPARSE_ARRAY_H
#define TAMZEL_INTERNAL_SPARSE_ARRAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sparse_array_st SPARSE_ARRAY;
/* Walks get the index as two 32-bit halves, high first. */
typedef void (*sparse_array_walk_fn)(uint32_t high, uint32_t low, void* value);
typedef void (*sparse_array_walk_arg_fn)(uint32_t high, uint32_t low, void* value, void* arg);

SPARSE_ARRAY* sparse_array_create(void);
void sparse_array_release(SPARSE_ARRAY* sa);
void sparse_array_release_all(SPARSE_ARRAY* sa);
uint32_t sparse_array_count(const SPARSE_ARRAY* sa);
void* sparse_array_lookup(const SPARSE_ARRAY* sa, uint64_t index);
int sparse_array_store(SPARSE_ARRAY* sa, uint64_t index, void* value);
void sparse_array_walk(const SPARSE_ARRAY* sa, sparse_array_walk_fn fn);
void sparse_array_walk_arg(const SPARSE_ARRAY* sa, sparse_array_walk_arg_fn fn, void* arg);
/* Depth of the tree, for tests. */
int sparse_array_levels(const SPARSE_ARRAY* sa);

#ifdef __cplusplus
}
#endif

#endif
