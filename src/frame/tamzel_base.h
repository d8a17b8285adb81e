// The library base, the task record and the frame's cells: the shell above
// the toolkit and the port runtime below it share these; toolkit code does not.
#ifndef TAMZEL_SRC_BASE_H
#define TAMZEL_SRC_BASE_H

#include <cstdint>

#include "amiga/libraries.h"
#include "internal/cells.h"
#include "internal/runtime.h"
#include "src/frame/task_table.h"

namespace tamzel {

struct TaskRecord;

struct LibraryBase {
    amiga::Library lib;
    LibraryBase* parent;              // the resident base; the resident base points to itself
    amiga::ElfIFace* elf;             // resident only
    amiga::ElfHandle* elf_handle;     // resident only: the reopened handle copies come from
    void* data_copy;                  // opener only
    amiga::BPTR seglist;              // resident only
    amiga::SignalSemaphore sem;       // resident: serialises Open and the open count
    amiga::Library* overflow;         // opener only
    uint32_t opener_id;               // opener only
    amiga::SignalSemaphore task_sem;  // resident only: guards tasks and opener_counter
    TaskTable* tasks;                 // resident only
    uint32_t opener_counter;          // resident only; never decremented
};

struct TaskRecord {
    LibraryBase* opener;
    amiga::Interface* main;
    amiga::Task* task;
    int32_t errno_cell;
    int32_t* errno_ptr;
    uint32_t errno_registered;
    char* env_buffer;
    amiga::Library* socket_base;      // kept only when the library obtained the interface
    amiga::SocketIFace* socket_iface;
    amiga::SocketIFace** socket_iface_loc;
    amiga::Interface* timer_iface;
    void* entropy_request;
    void* timer_request;
    void* timer_port;
    uint32_t opener_id;
};

// Per opener.
struct OpenerCells {
    LibraryBase* self;
    LibraryBase* parent;
    amiga::Library* utility_base;
    amiga::UtilityIFace* iutility;
    amiga::Library* intuition_base;
    amiga::IntuitionIFace* iintuition;
    amiga::Library* locale_base;
    amiga::LocaleIFace* ilocale;
    void* pool;
    amiga::SignalSemaphore pool_sem;
    int32_t tz_offset;  // minutes west of UTC
};
extern Cell<OpenerCells> opener;

// Internal steps of the frame.
int tamzel_opener_setup(amiga::Interface* main, LibraryBase* base);
void tamzel_opener_teardown(amiga::Interface* main, LibraryBase* base);
int tamzel_opener_construct();
void tamzel_opener_destruct();
amiga::Library* tamzel_overflow_create(LibraryBase* base);
amiga::BPTR tamzel_expunge_now(LibraryBase* resident);

// A directory context over every entry of the locked directory, all data
// fields; NULL when DOS cannot make one.
amiga::APTR tamzel_dir_context(amiga::FileLock* lock);

// Tasks.
TaskRecord* tamzel_task_record();
amiga::SocketIFace* tamzel_socket_interface();
int32_t tamzel_register_errno(TaskRecord* rec);
uint32_t tamzel_task_attach(const amiga::TagItem* tags);
uint32_t tamzel_task_detach(const amiga::TagItem* tags);
void tamzel_forget_opener_tasks(LibraryBase* base);

// The vector tables, filled when the file is loaded.
const amiga::VecFn* tamzel_main_vectors();
void tamzel_fill_main_vectors();

// The 68k vector tables (32-bit pointers to trap records on the target, host
// pointers here, ended by 0xFFFFFFFF) and their trap records: 0x4EF80000,
// 16-bit 4, the 32-bit word of the native entry (big-endian).
struct M68kTrap {
    uint8_t code[10];
};
struct Slot68kEntry;
constexpr unsigned kM68kLibraryEntries = 5461;
constexpr unsigned kM68kOverflowEntries = 954;
constexpr unsigned kM68kFirstOverflowSlot = 5468;
extern M68kTrap m68k_library_traps[kM68kLibraryEntries];
extern M68kTrap m68k_overflow_traps[kM68kOverflowEntries];
extern const void* m68k_library_table[kM68kLibraryEntries + 1];
extern const void* m68k_overflow_table[kM68kOverflowEntries + 1];
// The variable-argument forms and retired slot 3908 have no 68k entry.
constexpr bool tamzel_68k_left_out(unsigned s) {
    return s == 6 || s == 8 || s == 351 || s == 353 || s == 681 || s == 3908 || s == 5142 || s == 5667 ||
           s == 5965;
}
void tamzel_fill_68k_tables();
const Slot68kEntry* tamzel_slot68k_records_begin();
const Slot68kEntry* tamzel_slot68k_records_end();

}  // namespace tamzel

#endif
