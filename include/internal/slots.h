/* Placing implementations into the slots of interface "main".
 *
 *   TAMZEL_SLOT(VARNEL_shutdown, VARNEL_shutdown);
 *
 * makes an entry that installs the calling opener's data, calls the function
 * with the caller's arguments (less the interface) and restores the caller's
 * data. The first argument names the slot: a constant of tamzel::slot, made
 * from a row of src/slots.txt (include/internal/slot_table.h). The loader
 * fills the vector table from these records. A record on a fixed slot does
 * not compile; two records on one slot do not link.
 *
 * Each record also makes the slot's 68k entry (src/frame/tamzel_68k.cc): a
 * native routine behind a trap record that reads the arguments from the
 * emulated registers and calls the slot of the opener's "main". The
 * registers follow from the function's type: pointers in A0-A4 in order,
 * other values in D0-D7 in order, a value wider than 32 bits in two data
 * registers (high half first), an 8- or 16-bit value in the low part of its
 * register; pointers past A4 take the next data registers. A function that returns a record by value takes the address of
 * the caller's record first (the first address register) and returns
 * nothing. A few slots have lists of their own (m68k::kExceptions). */
#ifndef TAMZEL_INTERNAL_SLOTS_H
#define TAMZEL_INTERNAL_SLOTS_H

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "amiga/exec.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/slot_table.h"

namespace tamzel {

constexpr unsigned kMainSlots = slot::kCount;

namespace slot {

constexpr bool fixed(unsigned n) { return n <= tamzel_task_detach_tags; }

// The retired ranges as one bit per slot, so that filling the tables at
// load asks each slot in constant time.
struct RetiredSet {
    uint64_t words[(kCount + 63) / 64];
};
consteval RetiredSet retired_set() {
    RetiredSet set{};
    for (Range r : kRetired)
        for (unsigned n = r.first; n <= r.last && n < kCount; ++n) set.words[n / 64] |= uint64_t{1} << (n % 64);
    return set;
}
inline constexpr RetiredSet kRetiredSet = retired_set();
static_assert([] {
    for (Range r : kRetired)
        if (r.first > r.last || r.last >= kCount) return false;
    return true;
}(), "a retired range lies outside the slots");

constexpr bool retired(unsigned n) { return n < kCount && (kRetiredSet.words[n / 64] >> (n % 64) & 1) != 0; }

}  // namespace slot

struct alignas(2 * sizeof(void*)) SlotEntry {
    uintptr_t slot;
    amiga::VecFn fn;
};
static_assert(sizeof(SlotEntry) == 2 * sizeof(void*));

template <auto F>
struct Entry;

template <class R, class... A, R (*F)(A...)>
struct Entry<F> {
    static R call(amiga::Interface* self, A... a) {
        DataScope scope(self->Data.EnvironmentVector);
        return F(a...);
    }
};

/* An entry that reads no global data and so keeps the caller's. */
template <auto F>
struct PlainEntry;

template <class R, class... A, R (*F)(A...)>
struct PlainEntry<F> {
    static R call(amiga::Interface*, A... a) { return F(a...); }
};

template <auto F>
inline amiga::VecFn entry_of() {
    return reinterpret_cast<amiga::VecFn>(&Entry<F>::call);
}

namespace m68k {

// Registers of the emulated file: D0-D7 are 0-7, A0-A4 are 8-12, A6 is 14.
using Native = uint32_t (*)(uint32_t* regs);
constexpr uint8_t kNone = 0xFF;
constexpr unsigned kA6 = 14;
struct Reg {
    uint8_t r = kNone, lo = kNone;  // lo: the low half of a 64-bit pair
};
struct List {
    uint8_t n;
    Reg regs[13];
    bool ok;
};
constexpr Reg D(int r) { return {static_cast<uint8_t>(r), kNone}; }
constexpr Reg A(int r) { return {static_cast<uint8_t>(8 + r), kNone}; }
constexpr Reg P(int hi, int lo) { return {static_cast<uint8_t>(hi), static_cast<uint8_t>(lo)}; }

// Slots whose registers do not follow the rule, in argument order. Slot
// 1350 (RAND_mix) has no register for its entropy estimate: 68k callers
// credit none.
struct Exception {
    uint16_t slot;
    List list;
};
inline constexpr Exception kExceptions[] = {
    {1350, {2, {A(0), D(2)}, true}},
    {4013, {3, {A(0), A(1), D(1)}, true}},
    {4369, {7, {A(0), A(1), D(0), A(2), P(2, 3), P(4, 5), P(6, 7)}, true}},
    {4781, {2, {A(0), A(2)}, true}},
    {5179, {5, {A(0), D(0), D(1), D(4), P(2, 3)}, true}},
    {5558, {3, {A(1), A(2), A(3)}, true}},
    {5559, {3, {A(1), A(2), A(3)}, true}},
    {5897, {7, {A(0), A(1), A(2), D(1), D(2), A(3), D(0)}, true}},
    {5899, {11, {A(0), A(1), A(2), D(1), D(2), D(3), D(4), D(5), D(6), A(3), D(0)}, true}},
};

enum Kind : uint8_t { kWord, kPair, kAddress, kBad };
template <class T>
constexpr Kind kind_of = std::is_pointer_v<T>                                    ? kAddress
                         : !(std::is_arithmetic_v<T> || std::is_enum_v<T>) || sizeof(T) > 8 ? kBad
                         : sizeof(T) > 4                                         ? kPair
                                                                                 : kWord;

constexpr List list_of(unsigned slot, const Kind* kinds, size_t n) {
    for (const Exception& e : kExceptions) {
        if (e.slot != slot) continue;
        List l = e.list;
        for (size_t i = 0; i < n && i < l.n; ++i)
            if (kinds[i] == kBad || (kinds[i] == kAddress) != (l.regs[i].r >= 8) ||
                (l.regs[i].lo != kNone && kinds[i] != kPair))
                l.ok = false;
        return l;
    }
    List l{0, {}, true};
    unsigned d = 0, a = 8;
    for (size_t i = 0; i < n; ++i) {
        Reg r;
        if (kinds[i] == kAddress && a <= 12) {
            r.r = static_cast<uint8_t>(a++);
        } else if ((kinds[i] == kWord || kinds[i] == kAddress) && d <= 7) {  // pointers past A4 too
            r.r = static_cast<uint8_t>(d++);
        } else if (kinds[i] == kPair && d <= 6) {
            r = P(static_cast<int>(d), static_cast<int>(d + 1));
            d += 2;
        } else {
            l.ok = false;
            return l;
        }
        l.regs[l.n++] = r;
    }
    return l;
}

// The frame's side: the opener's "main" through the base in A6, and 68k
// addresses to and from host pointers (0 is NULL).
amiga::Interface* main_of(uint32_t a6);
void* host(uint32_t word);
uint32_t word(const void* p);

template <class T>
T arg(const uint32_t* regs, Reg r) {
    if (r.r == kNone) return T{};  // past the end of a short list
    const uint32_t w = regs[r.r];
    if constexpr (std::is_pointer_v<T>) {
        if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
            return reinterpret_cast<T>(host(w));
        else
            return static_cast<T>(host(w));
    } else if constexpr (sizeof(T) > 4) {
        uint64_t v = r.lo != kNone ? (uint64_t{w} << 32 | regs[r.lo])
                                   : std::is_signed_v<T> ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w)))
                                                         : uint64_t{w};
        if constexpr (std::is_floating_point_v<T>) {
            T f;
            std::memcpy(&f, &v, sizeof f);
            return f;
        } else {
            return static_cast<T>(v);
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        T f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    } else if constexpr (std::is_same_v<T, bool>) {
        return (w & 0xFF) != 0;
    } else if constexpr (sizeof(T) == 1) {
        return static_cast<T>(static_cast<uint8_t>(w));
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(static_cast<uint16_t>(w));
    } else {
        return static_cast<T>(w);
    }
}

// D0 holds the result (its low 32 bits; D1 the high half of a wider one).
template <class R>
uint32_t result(uint32_t* regs, R v) {
    if constexpr (std::is_pointer_v<R>) {
        if constexpr (std::is_function_v<std::remove_pointer_t<R>>)
            return word(reinterpret_cast<const void*>(v));
        else
            return word(v);
    } else if constexpr (sizeof(R) > 4) {
        uint64_t u;
        if constexpr (std::is_floating_point_v<R>)
            std::memcpy(&u, &v, sizeof u);
        else
            u = static_cast<uint64_t>(v);
        regs[1] = static_cast<uint32_t>(u >> 32);
        return static_cast<uint32_t>(u);
    } else if constexpr (std::is_floating_point_v<R>) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    } else {
        return static_cast<uint32_t>(v);
    }
}

uint32_t zero_entry(uint32_t* regs);

// The entry of slot S with the type of F: it calls the slot of "main" (or,
// when Direct, F itself with the opener's data installed).
template <unsigned S, auto F, bool Direct>
struct Entry68k;

template <unsigned S, class R, class... A, R (*F)(A...), bool Direct>
struct Entry68k<S, F, Direct> {
    static constexpr bool kRecord = std::is_class_v<R>;
    static constexpr Kind kKinds[sizeof...(A) + 1] = {kAddress, kind_of<A>...};
    static constexpr List kList = list_of(S, kKinds + (kRecord ? 0 : 1), sizeof...(A) + (kRecord ? 1 : 0));
    using Fn = R (*)(amiga::Interface*, A...);
    static constexpr unsigned kWords = (1u + ... + ::tamzel::detail::words_of<A>());

    static Reg at(size_t i) { return i < kList.n ? kList.regs[i] : Reg{}; }

    template <size_t... I>
    static uint32_t invoke(uint32_t* regs, amiga::Interface* main, std::index_sequence<I...>) {
        constexpr size_t k = kRecord ? 1 : 0;
        Fn fn;
        if constexpr (Direct)
            fn = &::tamzel::Entry<F>::call;
        else
            fn = reinterpret_cast<Fn>(main->Vectors[S]);
        if constexpr (kRecord) {
            // A record result cannot come back from 68k code: the slot is
            // the library's own native entry.
            static_assert(std::is_trivially_copyable_v<R>);
            R v = fn(main, arg<A>(regs, at(I + k))...);
            if (void* out = arg<void*>(regs, at(0))) std::memcpy(out, &v, sizeof v);
            return 0;
        } else if constexpr (kWords > 13) {
            // Too long for a 68k call, so the slot is native: called directly.
            if constexpr (std::is_void_v<R>) {
                fn(main, arg<A>(regs, at(I + k))...);
                return 0;
            } else {
                return result<R>(regs, fn(main, arg<A>(regs, at(I + k))...));
            }
        } else if constexpr (std::is_void_v<R>) {
            ::tamzel::call(fn, main, arg<A>(regs, at(I + k))...);
            return 0;
        } else {
            return result<R>(regs, ::tamzel::call(fn, main, arg<A>(regs, at(I + k))...));
        }
    }

    static uint32_t call(uint32_t* regs) {
        amiga::Interface* main = main_of(regs[kA6]);
        if (!main) return 0;
        return invoke(regs, main, std::index_sequence_for<A...>{});
    }
};

// The entry, or the one that returns 0 when the type has no register list.
template <unsigned S, auto F, bool Direct = false>
constexpr Native entry() {
    if constexpr (Entry68k<S, F, Direct>::kList.ok)
        return &Entry68k<S, F, Direct>::call;
    else
        return &zero_entry;
}

}  // namespace m68k

struct alignas(2 * sizeof(void*)) Slot68kEntry {
    uintptr_t slot;
    m68k::Native fn;
};
static_assert(sizeof(Slot68kEntry) == 2 * sizeof(void*));

}  // namespace tamzel

#define TAMZEL_SLOT_RECORD(name, entry)                                                          \
    static_assert(!::tamzel::slot::fixed(::tamzel::slot::name), "slots 0-8 are the glue's own"); \
    extern "C" [[gnu::used, gnu::section("tamzel_slots")]] const ::tamzel::SlotEntry              \
        tamzel_slot_##name = {::tamzel::slot::name, reinterpret_cast<::amiga::VecFn>(&entry)}

#define TAMZEL_SLOT_68K_RECORD(name, ...)                                                         \
    extern "C" [[gnu::used, gnu::section("tamzel_slots68k")]] const ::tamzel::Slot68kEntry        \
        tamzel_slot68k_##name = {::tamzel::slot::name, __VA_ARGS__}

#define TAMZEL_SLOT(name, fn)                                  \
    TAMZEL_SLOT_RECORD(name, ::tamzel::Entry<&fn>::call); \
    TAMZEL_SLOT_68K_RECORD(name, ::tamzel::m68k::entry<::tamzel::slot::name, &fn>())
#define TAMZEL_SLOT_PLAIN(name, fn)                                 \
    TAMZEL_SLOT_RECORD(name, ::tamzel::PlainEntry<&fn>::call); \
    TAMZEL_SLOT_68K_RECORD(name, ::tamzel::m68k::entry<::tamzel::slot::name, &fn>())
/* A slot whose 68k entry runs fn68k (same arguments) instead of the slot. */
#define TAMZEL_SLOT_WITH_68K(name, fn, fn68k)                  \
    TAMZEL_SLOT_RECORD(name, ::tamzel::Entry<&fn>::call); \
    TAMZEL_SLOT_68K_RECORD(name, ::tamzel::m68k::entry<::tamzel::slot::name, &fn68k, true>())

#endif
