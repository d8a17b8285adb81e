// The 68k form of the requester method: its read and write routines find
// the calling task's record through a trap into native code, take the
// opener's library base from it and call the requester entries of the
// library's 68k jump table with the session in A0 and the item in A1.
#include <cstring>

#include "amiga/emulator.h"
#include "internal/runtime.h"
#include "internal/ui_impl.h"

namespace {

// JSR trap(PC); MOVE.L A6,-(SP); MOVEA.L D0,A0; MOVEA.L (A0),A6;
// MOVEA.L 8(SP),A0; MOVEA.L 12(SP),A1; JSR lvo(A6); MOVEA.L (SP)+,A6; RTS;
// trap: the trap record (native function with a result) whose entry word
// reaches ui_task_record_for_68k.
constexpr uint8_t kEntryTemplate[kUi68kEntrySize] = {
    0x4E, 0xBA, 0x00, 0x18, 0x2F, 0x0E, 0x20, 0x40, 0x2C, 0x50, 0x20, 0x6F, 0x00, 0x08, 0x22, 0x6F, 0x00, 0x0C,
    0x4E, 0xAE, 0x00, 0x00, 0x2C, 0x5F, 0x4E, 0x75, 0x4E, 0xF8, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kLvoAt = 20;
constexpr size_t kEntryWordAt = 32;
// MOVEQ #1,D0; RTS: open, flush and close.
constexpr uint8_t kNoop[kUi68kNoopSize] = {0x70, 0x01, 0x4E, 0x75};

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

extern "C" {

void* ui_task_record_for_68k(void) { return tamzel::rt::task_record(); }

// The record as a 68k word: its own address on the 32-bit target. Where
// host pointers are wider, the record's first field is no 68k word: the
// routine gets a big-endian copy of the base's word, kept in the 68k stack
// area below the caller (untouched until the routine has read it).
uint32_t ui_task_record_for_68k_entry(uint32_t* regs) {
    void* rec = ui_task_record_for_68k();
    if constexpr (sizeof(void*) == 4) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rec));
    } else {
        if (!rec || !regs) return 0;
        const uint32_t scratch = regs[amiga::emulator::kA7] - 64;
        amiga::emulator::write32(scratch, amiga::emulator::address_of(*static_cast<void**>(rec)));
        return scratch;
    }
}

}  // extern "C"

void ui_68k_entry_code(bool writer, uint32_t entry_word, uint8_t out[kUi68kEntrySize]) {
    std::memcpy(out, kEntryTemplate, kUi68kEntrySize);
    put16(out + kLvoAt, static_cast<uint16_t>(writer ? kUiLvoWrite : kUiLvoRead));
    for (int i = 0; i < 4; ++i) out[kEntryWordAt + i] = static_cast<uint8_t>(entry_word >> (24 - 8 * i));
}

void ui_68k_noop_code(uint8_t out[kUi68kNoopSize]) { std::memcpy(out, kNoop, kUi68kNoopSize); }

void ui_68k_routines(const void** noop, const void** reader, const void** writer) {
    namespace emu = amiga::emulator;
    const uint32_t w = emu::entry_word(&ui_task_record_for_68k_entry);
    uint8_t code[kUi68kEntrySize];
    ui_68k_entry_code(false, w, code);
    *reader = emu::place(code, sizeof code);
    ui_68k_entry_code(true, w, code);
    *writer = emu::place(code, sizeof code);
    uint8_t ret1[kUi68kNoopSize];
    ui_68k_noop_code(ret1);
    *noop = emu::place(ret1, sizeof ret1);
}
