// Running 68k code against the library's jump tables, and recording what a
// slot of "main" receives.
#ifndef TAMZEL_TESTS_M68K_SUPPORT_H
#define TAMZEL_TESTS_M68K_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

#include "amiga/emulator.h"
#include "amiga/libraries.h"
#include "internal/slots.h"
#include "src/frame/tamzel_base.h"

namespace m68k_test {

namespace emu = amiga::emulator;
using amiga::ULONG;

constexpr unsigned kLeftOut[] = {6, 8, 351, 353, 681, 3908, 5142, 5667, 5965};
inline bool left_out(unsigned s) { return std::find(std::begin(kLeftOut), std::end(kLeftOut), s) != std::end(kLeftOut); }

// The LVO of a slot: in the library's table below 5468, else in the
// overflow library's; both start with four entries of their own.
inline int lvo(unsigned slot) {
    unsigned k = 4;
    for (unsigned s = slot < 5468 ? 4 : 5468; s < slot; ++s)
        if (!left_out(s)) ++k;
    return -6 * static_cast<int>(k + 1);
}

// The base whose table holds the slot: the overflow library from 5468 on.
inline amiga::Library* base_for(unsigned slot, amiga::Library* opener) {
    return slot < 5468 ? opener : reinterpret_cast<tamzel::LibraryBase*>(opener)->overflow;
}

// Register numbers of the emulated file.
enum : int { D0, D1, D2, D3, D4, D5, D6, D7, A0, A1, A2, A3, A4, A5, A6, A7 };

// What the caller saw after the call: D0, D1 and, when asked, D0 as a host
// pointer (read while the run lasts, so host windows still resolve).
struct Seen {
    ULONG d0, d1;
    void* p;
};

inline thread_local Seen t_seen;
inline thread_local bool t_want_pointer;

inline ULONG probe(ULONG* r) {
    t_seen = {r[0], r[1], t_want_pointer && r[0] ? emu::host_address(r[0]) : nullptr};
    return r[0];
}

// JSR lvo(A6); JSR probe; RTS, with A6 = base and the given registers.
inline Seen call(const void* base, int lvo, std::initializer_list<std::pair<int, uintptr_t>> regs,
                 bool pointer = false) {
    static const ULONG at = emu::address_of(emu::bind_native(&probe));
    const auto u = static_cast<uint16_t>(lvo);
    const uint8_t code[] = {0x4E,
                            0xAE,
                            static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u),
                            0x4E,
                            0xB9,
                            static_cast<uint8_t>(at >> 24),
                            static_cast<uint8_t>(at >> 16),
                            static_cast<uint8_t>(at >> 8),
                            static_cast<uint8_t>(at),
                            0x4E,
                            0x75};
    std::vector<amiga::TagItem> tags{{amiga::ET_RegisterD0 + A6, reinterpret_cast<uintptr_t>(base)}};
    for (auto [r, v] : regs) tags.push_back({amiga::ET_RegisterD0 + static_cast<amiga::Tag>(r), v});
    tags.push_back({amiga::TAG_DONE, 0});
    t_want_pointer = pointer;
    t_seen = {0xDEADBEEFu, 0xDEADBEEFu, nullptr};
    amiga::exec_interface()->EmulateTags(emu::place(code, sizeof code), tags.data());
    return t_seen;
}

template <class P>
uintptr_t ptr(P* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// A slot function that records its arguments and the data installed for it.
template <class R, class... A>
struct Recorder {
    static inline std::tuple<A...> args;
    static inline void* data;
    static inline int calls;
    static inline R ret{};
    static R fn(A... a) {
        args = std::tuple<A...>(a...);
        data = amiga::data_base_register();
        ++calls;
        return ret;
    }
};
template <class... A>
struct Recorder<void, A...> {
    static inline std::tuple<A...> args;
    static inline void* data;
    static inline int calls;
    static void fn(A... a) {
        args = std::tuple<A...>(a...);
        data = amiga::data_base_register();
        ++calls;
    }
};

// Puts the recorder for functions of F's type on a slot of one interface
// (with the usual entry, which installs the interface's data).
template <class R, class... A>
Recorder<R, A...>& record_slot(amiga::Interface* main, unsigned slot, R (*)(A...)) {
    using Rec = Recorder<R, A...>;
    Rec::calls = 0;
    main->Vectors[slot] = reinterpret_cast<amiga::VecFn>(&tamzel::Entry<&Rec::fn>::call);
    static Rec r;
    return r;
}

}  // namespace m68k_test

#endif
