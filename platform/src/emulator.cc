// Stand-in 68k emulator: an interpreter for the small set of instructions
// that trampolines, trap records and test routines use.
#include "amiga/emulator.h"

#include <atomic>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "standin_local.h"

#if defined(__SANITIZE_ADDRESS__)
#define AMIGA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMIGA_LSAN 1
#endif
#endif
#ifdef AMIGA_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace amiga::emulator {

namespace {

// One mapping of 16 MiB holds every placed record, library base and 68k stack. It never grows, so
// running out ends in a null result or a fault, as the caller of arena_alloc chose.
constexpr size_t kArenaSize = 16u << 20;
constexpr size_t kStackSize = 64u << 10;
constexpr bool kWide = sizeof(void*) > 4;
// Handle windows exist only where host pointers are wider than 68k words.
constexpr ULONG kHandleBase = 0xE0000000u;
constexpr ULONG kWindow = 1u << 20;
// 0x1F0 windows of 1 MiB cover 0xE0000000 up to 0xFEFFFFFF. The range must end at or below
// kEntryBase, or a data handle could be mistaken for a native entry word.
constexpr ULONG kHandles = 0x1F0;
// Native entries for trap records on wide hosts: words in this range.
constexpr ULONG kEntryBase = 0xFFF00000u;
// Counted for each run() call, so a nested emulation starts again from zero.
constexpr long kStepLimit = 10'000'000;

[[noreturn]] void fault(const char* what, ULONG a) {
    std::fprintf(stderr, "68k emulator: %s (0x%08X)\n", what, static_cast<unsigned>(a));
    std::abort();
}

// The mutex guards everything here except base, which is set once before any other thread can see
// the arena. It is not recursive, so code that holds it must not call arena_alloc, place or
// address_of on a fresh block.
struct Arena {
    std::mutex m;
    uint8_t* base = nullptr;
    size_t used = 0;
    std::vector<ULONG> free_stacks;
    // An entry's position is its word minus kEntryBase, so elements are only appended, never moved
    // or removed.
    std::vector<NativeEntry> entries;
    std::unordered_map<NativeEntry, ULONG> entry_words;
    std::unordered_map<size_t, std::vector<uint8_t*>> freed;  // blocks given back, by size
    std::unordered_map<const void*, ULONG> copies;            // host records copied in
    // Zero until exit_address() has placed the return target.
    ULONG exit = 0;
};

// The arena's base once it exists: code outside it, or any code before it
// exists, is native (asked on every call through a function pointer).
std::atomic<uintptr_t> g_arena_base{0};

Arena& arena() {
    // Built once on first use and never destroyed, because thread-local destructors still hand
    // stacks back to it late in the program.
    static Arena* a = [] {
        auto* r = new Arena;
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        if (kWide) flags |= MAP_32BIT;
#endif
        void* p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, flags, -1, 0);
        // The flag above exists only on some platforms, so the result is checked in any case: a
        // 68k word has 32 bits and must be able to hold every arena address unchanged.
        if (p == MAP_FAILED || (kWide && reinterpret_cast<uintptr_t>(p) + kArenaSize > 0xFFFFFFFFu))
            fault("no emulated memory below 4 GiB", 0);
        r->base = static_cast<uint8_t*>(p);
#ifdef AMIGA_LSAN
        // Library bases live here and hold the only pointers to their
        // interfaces: the leak checker searches the arena as well.
        __lsan_register_root_region(p, kArenaSize);
#endif
        g_arena_base.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
        return r;
    }();
    return *a;
}

// Returns zeroed memory. A block given back with exactly the same size is reused first; otherwise
// the block is cut from the end of the used part. The alignment must be a power of two.
void* arena_alloc(size_t n, size_t align, bool may_fail = false) {
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.m);
    auto it = a.freed.find(n);
    // Blocks reach the freed lists through emulated_free and were allocated at 16-byte alignment,
    // so a stricter request cannot be met from them.
    if (it != a.freed.end() && !it->second.empty() && align <= 16) {
        uint8_t* p = it->second.back();
        it->second.pop_back();
        // Fresh pages arrive zeroed from mmap; a reused block still has its old contents.
        std::memset(p, 0, n);
        return p;
    }
    // Rounds up to the alignment: with used at 10 and align 4, (10 + 3) & ~3 gives 12.
    size_t at = (a.used + align - 1) & ~(align - 1);
    if (at + n > kArenaSize) {
        if (may_fail) return nullptr;
        fault("emulated memory exhausted", 0);
    }
    a.used = at + n;
    return a.base + at;
}

bool in_arena(uintptr_t p) {
    const uintptr_t b = g_arena_base.load(std::memory_order_acquire);
    return b != 0 && p >= b && p < b + kArenaSize;
}

// Per thread: its 68k stack, the handle windows of the running emulation and
// the stack pointer where a nested emulation continues.
struct ThreadState {
    ULONG stack = 0;
    int depth = 0;
    ULONG nested_sp = 0;
    // Element i is the host address that the word kHandleBase + i * kWindow stands for. The words
    // mean something only on this thread and only until the outermost emulation ends.
    std::vector<uintptr_t> windows;
    long calls = 0;
    long native_queries = 0;
    ~ThreadState() {
        // A thread that never ran 68k code leaves here without creating the arena.
        if (!stack) return;
        std::lock_guard<std::mutex> g(arena().m);
        arena().free_stacks.push_back(stack);
    }
};
thread_local ThreadState t_state;

ULONG thread_stack_top() {
    ThreadState& t = t_state;
    if (!t.stack) {
        Arena& a = arena();
        {
            std::lock_guard<std::mutex> g(a.m);
            if (!a.free_stacks.empty()) {
                t.stack = a.free_stacks.back();
                a.free_stacks.pop_back();
            }
        }
        // Allocated after the lock is dropped, since arena_alloc takes the same mutex and would
        // deadlock.
        if (!t.stack) t.stack = address_of(arena_alloc(kStackSize, 16));
    }
    // The stack grows downwards and push() decrements before it writes, so the start value is one
    // past the last byte.
    return t.stack + kStackSize;
}

// A 68k word for a host value; wide values get a window.
ULONG to_word(uintptr_t v) {
    if (!kWide || v <= 0xFFFFFFFFu) return static_cast<ULONG>(v);
    auto& w = t_state.windows;
    // An existing window is shared when the value lies less than 1 MiB above its start, which
    // keeps pointer differences intact. If window 0 starts at 0x7F0000001000, the value
    // 0x7F0000001010 becomes 0xE0000010. A value below the start opens a window of its own.
    for (size_t i = 0; i < w.size(); ++i)
        if (v >= w[i] && v - w[i] < kWindow) return kHandleBase + static_cast<ULONG>(i) * kWindow + static_cast<ULONG>(v - w[i]);
    if (w.size() >= kHandles) fault("too many host windows", 0);
    w.push_back(v);
    return kHandleBase + static_cast<ULONG>(w.size() - 1) * kWindow;
}

// Turns a 68k address into a host pointer for n bytes, with n at least 1. On wide hosts the
// address must fall in a live window or the arena, so address 0 faults; on narrow hosts the word
// already is the pointer.
uint8_t* at(ULONG a, ULONG n) {
    if (kWide) {
        if (a >= kHandleBase && a < kHandleBase + kHandles * kWindow) {
            ULONG i = (a - kHandleBase) / kWindow;
            if (i >= t_state.windows.size()) fault("access through a stale handle", a);
            // For 0xE0100020 the index is 1 and the offset 0x20.
            return reinterpret_cast<uint8_t*>(t_state.windows[i] + (a - kHandleBase) % kWindow);
        }
        if (!in_arena(a) || !in_arena(static_cast<uintptr_t>(a) + n - 1)) fault("access outside emulated memory", a);
    }
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
}

struct Cpu {
    // The order matters: MOVEM masks, the ET_RegisterD0 tags and native entries all index this
    // array directly, with A7, the stack pointer, at 15.
    ULONG r[16] = {};  // D0-D7, A0-A7
    ULONG pc = 0;

    ULONG& d(int n) { return r[n]; }
    ULONG& a(int n) { return r[8 + n]; }
    uint16_t fetch16() {
        uint16_t v = read16(pc);
        pc += 2;
        return v;
    }
    ULONG fetch32() {
        ULONG v = read32(pc);
        pc += 4;
        return v;
    }
    void push(ULONG v) {
        a(7) -= 4;
        write32(a(7), v);
    }
    ULONG pop() {
        ULONG v = read32(a(7));
        a(7) += 4;
        return v;
    }
};

ULONG load(ULONG addr, int size) { return size == 4 ? read32(addr) : read16(addr); }
void store(ULONG addr, int size, ULONG v) {
    if (size == 4) {
        write32(addr, v);
    } else {
        // Written byte by byte, high byte first, so memory has 68k order whatever the host's byte
        // order.
        uint8_t* p = at(addr, 2);
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

// The address of a memory operand (modes 2-7; post-increment and
// pre-decrement adjust the register).
ULONG ea_address(Cpu& c, int mode, int reg, int size) {
    switch (mode) {
    case 2: return c.a(reg);
    case 3: {
        ULONG v = c.a(reg);
        c.a(reg) += static_cast<ULONG>(size);
        return v;
    }
    case 4: return c.a(reg) -= static_cast<ULONG>(size);
    case 5: return c.a(reg) + static_cast<ULONG>(static_cast<int16_t>(c.fetch16()));
    case 7:
        switch (reg) {
        // A short absolute address is sign-extended: 0xFFF0 means 0xFFFFFFF0.
        case 0: return static_cast<ULONG>(static_cast<int16_t>(c.fetch16()));
        case 1: return c.fetch32();
        case 2: {
            // The displacement counts from its own extension word, so pc is saved before the fetch
            // moves it. With that word at 0x1002 and holding 6, the result is 0x1008.
            ULONG base = c.pc;
            return base + static_cast<ULONG>(static_cast<int16_t>(c.fetch16()));
        }
        default: break;
        }
        break;
    default: break;
    }
    fault("unsupported addressing mode", static_cast<ULONG>(mode * 8 + reg));
}

// Registers and immediates have no memory address and are handled here; other modes go through
// ea_address. Word results come back zero-extended, and callers that need the sign extend it
// themselves.
ULONG ea_read(Cpu& c, int mode, int reg, int size) {
    ULONG v;
    if (mode == 0)
        v = c.d(reg);
    else if (mode == 1)
        v = c.a(reg);
    else if (mode == 7 && reg == 4)
        v = size == 4 ? c.fetch32() : c.fetch16();
    else
        return load(ea_address(c, mode, reg, size), size);
    return size == 4 ? v : (v & 0xFFFF);
}

void ea_write(Cpu& c, int mode, int reg, int size, ULONG v) {
    if (mode == 0) {
        // A word write to a data register keeps its upper half, while the address register case
        // below replaces all 32 bits with the sign-extended word.
        c.d(reg) = size == 4 ? v : ((c.d(reg) & 0xFFFF0000u) | (v & 0xFFFF));
    } else if (mode == 1) {
        c.a(reg) = size == 4 ? v : static_cast<ULONG>(static_cast<int16_t>(v));
    } else {
        store(ea_address(c, mode, reg, size), size, v);
    }
}

// The inverse of entry_word: the word is an index into the table on wide hosts and the function
// pointer itself on narrow ones.
NativeEntry entry_of(ULONG w) {
    if (kWide) {
        Arena& a = arena();
        std::lock_guard<std::mutex> g(a.m);
        if (w < kEntryBase || w - kEntryBase >= a.entries.size()) fault("trap record without a native entry", w);
        return a.entries[w - kEntryBase];
    }
    return reinterpret_cast<NativeEntry>(static_cast<uintptr_t>(w));
}

// Runs until pc reaches the exit address, whose contents are never executed. The processor model
// keeps no condition codes, and none of the instructions decoded here reads them.
void run(Cpu& c) {
    const ULONG exit = exit_address();
    for (long steps = 0; c.pc != exit; ++steps) {
        if (steps == kStepLimit) fault("runaway 68k code", c.pc);
        // Kept for the fault message, since fetching moves pc past the instruction.
        ULONG where = c.pc;
        uint16_t op = c.fetch16();
        int mode = (op >> 3) & 7, reg = op & 7, hi = (op >> 9) & 7;
        if (op == 0x4E75) {  // RTS
            c.pc = c.pop();
        } else if (op == 0x4E71) {  // NOP
        } else if (op == 0x4EF8 && read16(c.pc) == 0 && read16(c.pc + 2) == 4) {
            // Trap record: leave the emulator for the native entry, then return.
            NativeEntry fn = entry_of(read32(c.pc + 4));
            ThreadState& t = t_state;
            ULONG saved = t.nested_sp;
            // If the native entry starts another emulation on this thread, emulate() continues
            // below this point instead of overwriting the frames of the interrupted code. The old
            // value is put back because such calls can nest.
            t.nested_sp = c.a(7);
            ULONG result = fn(c.r);
            t.nested_sp = saved;
            c.d(0) = result;
            // The record was reached by a jump or call, so the return address on top of the stack
            // leads back to the 68k caller.
            c.pc = c.pop();
        } else if ((op & 0xFF80) == 0x4E80 && (mode == 2 || mode == 5 || mode == 7)) {  // JSR/JMP ea
            // Resolving the operand first moves pc past its extension words, so the address pushed
            // for JSR is that of the next instruction.
            ULONG target = ea_address(c, mode, reg, 4);
            if (!(op & 0x40)) c.push(c.pc);
            c.pc = target;
        } else if ((op & 0xFFF8) == 0x48E0) {  // MOVEM.L list,-(An)
            uint16_t mask = c.fetch16();
            for (int bit = 0; bit < 16; ++bit)
                if (mask & (1u << bit)) {
                    c.a(reg) -= 4;
                    // In the pre-decrement form the mask is reversed: bit 0 is A7 and bit 15 is
                    // D0.
                    write32(c.a(reg), c.r[15 - bit]);
                }
        } else if ((op & 0xFFF8) == 0x4CD8) {  // MOVEM.L (An)+,list
            uint16_t mask = c.fetch16();
            for (int bit = 0; bit < 16; ++bit)
                if (mask & (1u << bit)) {
                    c.r[bit] = read32(c.a(reg));
                    c.a(reg) += 4;
                }
        } else if ((op & 0xF000) == 0x5000 && ((op >> 6) & 3) == 2 && mode <= 1) {  // ADDQ/SUBQ.L
            // The three-bit count encodes 8 as 0: 0x5088 adds 8 to A0.
            ULONG q = hi ? static_cast<ULONG>(hi) : 8u;
            ULONG& dst = mode == 0 ? c.d(reg) : c.a(reg);
            dst = (op & 0x100) ? dst - q : dst + q;
        } else if ((op & 0xF0C0) == 0xD0C0 || (op & 0xF0C0) == 0x90C0) {  // ADDA/SUBA
            int size = (op & 0x100) ? 4 : 2;
            ULONG v = ea_read(c, mode, reg, size);
            if (size == 2) v = static_cast<ULONG>(static_cast<int16_t>(v));
            c.a(hi) = (op & 0xF000) == 0xD000 ? c.a(hi) + v : c.a(hi) - v;
        } else if ((op & 0xF1C0) == 0xD080 || (op & 0xF1C0) == 0x9080) {  // ADD.L/SUB.L ea,Dn
            ULONG v = ea_read(c, mode, reg, 4);
            c.d(hi) = (op & 0xF000) == 0xD000 ? c.d(hi) + v : c.d(hi) - v;
        } else if ((op & 0xF1C0) == 0x41C0) {  // LEA ea,An
            c.a(hi) = ea_address(c, mode, reg, 4);
        } else if ((op & 0xF100) == 0x7000) {  // MOVEQ
            // The byte is sign-extended, so 0x70FF loads 0xFFFFFFFF into D0.
            c.d(hi) = static_cast<ULONG>(static_cast<int8_t>(op & 0xFF));
        } else if ((op & 0xF000) == 0x2000 || (op & 0xF000) == 0x3000) {  // MOVE.L / MOVE.W
            int size = (op & 0xF000) == 0x2000 ? 4 : 2;
            ULONG v = ea_read(c, mode, reg, size);
            // The destination field has its register above its mode, the reverse of the source
            // field, hence hi as the register.
            ea_write(c, (op >> 6) & 7, hi, size, v);
        } else {
            fault("unsupported instruction", where);
        }
    }
}

}  // namespace

void* place(const void* bytes, size_t n) {
    // An empty input still takes two bytes, so it gets an address of its own.
    void* p = arena_alloc(n ? n : 2, 4);
    std::memcpy(p, bytes, n);
    return p;
}

void* reserve(size_t n) { return arena_alloc(n ? n : 4, 8); }

ULONG entry_word(NativeEntry fn) {
    if (!kWide) return static_cast<ULONG>(reinterpret_cast<uintptr_t>(fn));
    Arena& a = arena();
    std::lock_guard<std::mutex> g(a.m);
    // Repeated calls with one function give the same word. The new index is the table's size
    // before the push below, so map and table must grow together under the lock.
    auto [it, added] = a.entry_words.try_emplace(fn, kEntryBase + static_cast<ULONG>(a.entries.size()));
    if (added) {
        if (a.entries.size() >= 0xFFFFFFFFu - kEntryBase) fault("too many native entries", 0);
        a.entries.push_back(fn);
    }
    return it->second;
}

void* bind_native(NativeEntry fn) {
    ULONG w = entry_word(fn);
    // Byte layout that run() recognises: 4EF8, 0000, 0004, then the entry word high byte first.
    // Entry word 0xFFF00002 ends the record with FF F0 00 02.
    const uint8_t rec[10] = {0x4E, 0xF8, 0x00, 0x00, 0x00, 0x04, static_cast<uint8_t>(w >> 24),
                             static_cast<uint8_t>(w >> 16), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
    return place(rec, sizeof rec);
}

ULONG read32(ULONG addr) {
    const uint8_t* p = at(addr, 4);
    return static_cast<ULONG>(p[0]) << 24 | static_cast<ULONG>(p[1]) << 16 | static_cast<ULONG>(p[2]) << 8 | p[3];
}
uint16_t read16(ULONG addr) {
    const uint8_t* p = at(addr, 2);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint8_t read8(ULONG addr) { return *at(addr, 1); }
void write32(ULONG addr, ULONG v) {
    uint8_t* p = at(addr, 4);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void* host_address(ULONG addr) { return at(addr, 1); }
ULONG address_of(const void* p) { return to_word(reinterpret_cast<uintptr_t>(p)); }

ULONG exit_address() {
    Arena& a = arena();
    {
        std::lock_guard<std::mutex> g(a.m);
        if (a.exit) return a.exit;
    }
    static const uint8_t illegal[4] = {0x4A, 0xFC, 0x4A, 0xFC};
    // Placed without the lock, because place takes it. Two threads may both get here; the first to
    // store its address wins and the other adopts it.
    ULONG e = address_of(place(illegal, sizeof illegal));
    std::lock_guard<std::mutex> g(a.m);
    if (!a.exit) a.exit = e;
    return a.exit;
}

long calls() { return t_state.calls; }
long native_queries() { return t_state.native_queries; }

}  // namespace amiga::emulator

namespace amiga::detail {

// Running out gives null here instead of a fault, which lets CreateLibrary fail in the ordinary
// way.
void* emulated_alloc(size_t n) { return emulator::arena_alloc(n, 16, true); }

void emulated_free(void* p, size_t n) {
    if (!p) return;
    emulator::Arena& a = emulator::arena();
    std::lock_guard<std::mutex> g(a.m);
    // The size is the key for reuse, so n must equal the size allocated; DeleteLibrary adds up the
    // same three parts as CreateLibrary.
    a.freed[n].push_back(static_cast<uint8_t*>(p));
}

// Gives a word that 68k code can jump to. A record outside the arena is copied in once per host
// address, and later calls return that first copy, so its bytes must not change afterwards.
ULONG emulated_record(const void* rec, size_t n) {
    using namespace emulator;
    const auto p = reinterpret_cast<uintptr_t>(rec);
    if (!kWide || in_arena(p)) return static_cast<ULONG>(p);
    Arena& a = arena();
    {
        std::lock_guard<std::mutex> g(a.m);
        auto it = a.copies.find(rec);
        if (it != a.copies.end()) return it->second;
    }
    ULONG w = address_of(place(rec, n));
    std::lock_guard<std::mutex> g(a.m);
    return a.copies.try_emplace(rec, w).first->second;
}

bool is_native(const void* code) {
    ++emulator::t_state.native_queries;
    return !emulator::in_arena(reinterpret_cast<uintptr_t>(code));
}

ULONG emulate(const void* code, const TagItem* tags) {
    using namespace emulator;
    ThreadState& t = t_state;
    t.calls++;
    t.depth++;
    Cpu c;
    // A nested call starts 64 bytes below the interrupted stack pointer; an outermost one starts
    // at the top of the thread's stack.
    ULONG top = t.nested_sp ? t.nested_sp - 64 : thread_stack_top();
    c.a(7) = top;
    const TagItem* st = tags;
    while (const TagItem* ti = next_tag_item(&st)) {
        // Tag ET_RegisterD0 + n sets r[n], so an offset of 14 sets A6. If a register is given
        // twice, the later tag wins.
        if (ti->ti_Tag >= ET_RegisterD0 && ti->ti_Tag < ET_RegisterD0 + 16)
            c.r[ti->ti_Tag - ET_RegisterD0] = to_word(ti->ti_Data);
        else if (ti->ti_Tag == ET_StackPtr && ti->ti_Data >= 0x1000)
            c.a(7) = to_word(ti->ti_Data);
    }
    // Pushed after the tags are read, since a stack pointer tag may have replaced A7. The code's
    // final RTS pops this address and ends run().
    c.push(exit_address());
    c.pc = to_word(reinterpret_cast<uintptr_t>(code));
    run(c);
    // Windows stay until the outermost call finishes, because the interrupted code may still hold
    // handles in its registers or memory.
    if (--t.depth == 0) t.windows.clear();
    return c.d(0);
}

}  // namespace amiga::detail
