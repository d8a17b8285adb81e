// Private to the stand-in.
#ifndef AMIGA_STANDIN_LOCAL_H
#define AMIGA_STANDIN_LOCAL_H

#include <cstddef>

#include "amiga/libraries.h"
#include "amiga/standin.h"

namespace amiga {

uintptr_t GetTagDataRaw(Tag tag, uintptr_t def, const TagItem* list);
const TagItem* FindTagItemRaw(Tag tag, const TagItem* list);

namespace detail {

struct SegListRec;
const LibraryFile* find_file(const char* name);
bool relocate_once(const LibraryFile* f);
void add_system_library(Library* lib);
void ensure_system_libraries();
Interface* system_interface(Library* lib, const char* name);
Interface* make_interface(Library* lib, const char* name, ULONG version, const VecFn* vectors,
                          size_t object_size);
void free_interface(Interface* iface);
BPTR load_file(const char* name);
void unload_file(BPTR seg);
const LibraryFile* seglist_file(BPTR seg);
void* alloc_other_object(ULONG type, const TagItem* tags);
Interface* device_interface(Library* lib, const char* name);
void free_other_object(ULONG type, void* obj);
/* The system clock in microseconds since 1978-01-01. */
int64_t clock_us();
LONG stricmp(const char* a, const char* b);
bool is_native(const void* code);
/* Zeroed emulated memory that can be given back (by the same size). */
void* emulated_alloc(size_t n);
void emulated_free(void* p, size_t n);
/* The 68k address of n bytes of host data: the data itself where 68k code
 * can reach it, else a copy made once. */
ULONG emulated_record(const void* rec, size_t n);
ULONG emulate(const void* code, const TagItem* tags);
long sys_objects();
long vec_allocs();
long pooled_blocks();
/* Memory pools (exec_pool.cc): a pool made from its tags (NULL when it cannot
 * be), deleted with the number of blocks still in it; a block, or NULL; false
 * when mem is none of the pool's blocks. */
void* pool_create(const TagItem* tags);
long pool_delete(void* pool);
void* pool_alloc(void* pool, size_t size);
bool pool_free(void* pool, void* mem);
long puddles();
// Small system objects (semaphores): slots of kSmallObject bytes, 16-byte
// aligned, carved from slabs; NULL when the host has no memory.
constexpr size_t kSmallObject = 48;
void* small_object_alloc();
// False when p is no slot of a slab (the caller's own host block).
bool small_object_free(void* p);
long open_count(const char* name);
long data_copies();

}  // namespace detail
}  // namespace amiga

#endif
