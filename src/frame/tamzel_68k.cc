// The 68k face: the vector tables of the library and of the overflow
// library, their trap records, and the native entries that are not made by
// the slot records (Open, Close, the empty and the task entries).
#include "amiga/emulator.h"
#include "internal/call.h"
#include "internal/slots.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

// Bounds that the linker supplies for the section of slot records. The records lie side by side
// between them, so the fill loop can walk them as an array without a count.
extern "C" const tamzel::Slot68kEntry __start_tamzel_slots68k[];
extern "C" const tamzel::Slot68kEntry __stop_tamzel_slots68k[];
extern "C" void ui_68k_method_bind(void);

namespace tamzel {

TAMZEL_SHARED(M68kTrap, m68k_library_traps[kM68kLibraryEntries], {});
TAMZEL_SHARED(M68kTrap, m68k_overflow_traps[kM68kOverflowEntries], {});
TAMZEL_SHARED(const void*, m68k_library_table[kM68kLibraryEntries + 1], {});
TAMZEL_SHARED(const void*, m68k_overflow_table[kM68kOverflowEntries + 1], {});

namespace m68k {

Interface* main_of(uint32_t a6) {
    auto* lib = static_cast<Library*>(host(a6));
    return lib ? extended(lib)->IMain : nullptr;
}

// Turns a 32-bit address from a register into a host pointer. With 64-bit pointers the emulator
// translates it and 0 stays null; with 32-bit pointers the word is the pointer itself.
void* host(uint32_t w) {
    if constexpr (sizeof(void*) > 4)
        return w ? emulator::host_address(w) : nullptr;
    else
        return reinterpret_cast<void*>(static_cast<uintptr_t>(w));
}

// The way back from host(): the entries use it to return a pointer as a 32-bit register value.
uint32_t word(const void* p) {
    if constexpr (sizeof(void*) > 4)
        return emulator::address_of(p);
    else
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t zero_entry(uint32_t*) { return 0; }

}  // namespace m68k

namespace {

Interface* manager_of(uint32_t a6) {
    auto* lib = static_cast<Library*>(m68k::host(a6));
    return lib ? extended(lib)->ILibrary : nullptr;
}

// Entry 0: the manager's Open of the base in A6, version 0.
uint32_t open_entry(uint32_t* regs) {
    Interface* mgr = manager_of(regs[m68k::kA6]);
    if (!mgr) return 0;
    // Indices 0 to 3 are the standard methods of an AmigaOS 4 interface, so the manager's own
    // methods start with Open at 4 and Close at 5.
    auto open = reinterpret_cast<Library* (*)(Interface*, ULONG)>(mgr->Vectors[4]);
    return m68k::word(tamzel::call(open, mgr, ULONG{0}));
}

// Entry 1: the manager's Close.
uint32_t close_entry(uint32_t* regs) {
    Interface* mgr = manager_of(regs[m68k::kA6]);
    if (!mgr) return 0;
    auto close = reinterpret_cast<APTR (*)(Interface*)>(mgr->Vectors[5]);
    return m68k::word(tamzel::call(close, mgr));
}

// Slot 4: the reserved entry of "main", whose result is the interface.
uint32_t reserved_entry(uint32_t* regs) {
    Interface* main = m68k::main_of(regs[m68k::kA6]);
    if (!main) return 0;
    auto fn = reinterpret_cast<Interface* (*)(Interface*)>(main->Vectors[slot::Reserved]);
    return m68k::word(tamzel::call(fn, main));
}

// Writes the ten bytes singly, so the word comes out big-endian on any host: an entry word of
// 0x12345678 ends the trap as 12 34 56 78.
void set_trap(M68kTrap& t, m68k::Native fn) {
    const ULONG w = emulator::entry_word(fn);
    const uint8_t code[10] = {0x4E, 0xF8, 0x00, 0x00, 0x00, 0x04, static_cast<uint8_t>(w >> 24),
                              static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    for (int i = 0; i < 10; ++i) t.code[i] = code[i];
}

// Counts the table entries for slots first to end - 1: four fixed leading entries plus the slots
// not left out. For the library that is slots 4 to 5467, 5464 in number, less 7 left out, plus 4,
// which gives 5461.
constexpr unsigned entries(unsigned first, unsigned end) {
    unsigned n = 4;
    for (unsigned s = first; s < end; ++s) n += tamzel_68k_left_out(s) ? 0 : 1;
    return n;
}
// The fill loops below raise k without a bounds check. These two equalities keep k inside the trap
// arrays and leave no tail unfilled, so a change to the left-out list or the slot count needs new
// constants.
static_assert(entries(slot::Reserved, kM68kFirstOverflowSlot) == kM68kLibraryEntries);
static_assert(entries(kM68kFirstOverflowSlot, kMainSlots) == kM68kOverflowEntries);

const void* table_end() { return reinterpret_cast<const void*>(kVector68kEnd); }

}  // namespace

const Slot68kEntry* tamzel_slot68k_records_begin() { return __start_tamzel_slots68k; }
const Slot68kEntry* tamzel_slot68k_records_end() { return __stop_tamzel_slots68k; }

void tamzel_fill_68k_tables() {
    m68k::Native by_slot[kMainSlots] = {};
    // A record whose slot is out of range is passed over; if two records name one slot, the later
    // one wins.
    for (const Slot68kEntry* e = __start_tamzel_slots68k; e != __stop_tamzel_slots68k; ++e)
        if (e->slot < kMainSlots) by_slot[e->slot] = e->fn;
    // Set after the loop, so these three hand-made entries replace any record for the same slots.
    by_slot[slot::Reserved] = &reserved_entry;
    by_slot[slot::tamzel_task_attach] = m68k::entry<slot::tamzel_task_attach, &tamzel_task_attach>();
    by_slot[slot::tamzel_task_detach] = m68k::entry<slot::tamzel_task_detach, &tamzel_task_detach>();
    // A retired slot gets the zero entry even when a record exists for it, and so does a slot with
    // no record; no trap is ever built from a null function.
    auto entry_of = [&](unsigned s) {
        return slot::retired(s) || !by_slot[s] ? &m68k::zero_entry : by_slot[s];
    };

    set_trap(m68k_library_traps[0], &open_entry);
    set_trap(m68k_library_traps[1], &close_entry);
    set_trap(m68k_library_traps[2], &m68k::zero_entry);
    set_trap(m68k_library_traps[3], &m68k::zero_entry);
    // k moves on only for slots that are kept, so entry and slot numbers drift apart: slot 5 is
    // entry 5, slot 6 is left out, slot 7 is entry 6 and slot 9 is entry 7.
    unsigned k = 4;
    for (unsigned s = slot::Reserved; s < kM68kFirstOverflowSlot; ++s)
        if (!tamzel_68k_left_out(s)) set_trap(m68k_library_traps[k++], entry_of(s));
    for (unsigned i = 0; i < kM68kLibraryEntries; ++i) m68k_library_table[i] = &m68k_library_traps[i];
    // The end mark takes the one extra element that the table has over the trap array.
    m68k_library_table[kM68kLibraryEntries] = table_end();

    k = 4;
    for (unsigned s = kM68kFirstOverflowSlot; s < kMainSlots; ++s)
        if (!tamzel_68k_left_out(s)) set_trap(m68k_overflow_traps[k++], entry_of(s));
    // The overflow table has no Open or Close of its own: its first four entries are null and
    // their trap records stay unfilled.
    for (unsigned i = 0; i < kM68kOverflowEntries; ++i)
        m68k_overflow_table[i] = i < 4 ? nullptr : &m68k_overflow_traps[i];
    m68k_overflow_table[kM68kOverflowEntries] = table_end();
    ui_68k_method_bind();  // the 68k form of the requester method
}

}  // namespace tamzel
