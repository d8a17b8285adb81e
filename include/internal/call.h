/* Calls through function pointers. A pointer handed in from outside may
 * lead to 68k code, so every indirect call asks the system first and runs a
 * non-native target through the emulator: call(fn, args...). A target inside
 * the code segment the library itself runs in is native without asking. */
#ifndef TAMZEL_INTERNAL_CALL_H
#define TAMZEL_INTERNAL_CALL_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include "amiga/exec.h"

extern "C" int tamzel_is_native(const void* fn);
/* The linker's bounds of the loaded code: the image's start and the end of
 * its text (ld.bfd, gold and lld provide them). Hidden, so each image that
 * uses them (a program, the shared library of the test programs) reads its
 * own bounds, never another's. */
extern "C" const char __ehdr_start[] __attribute__((visibility("hidden")));
extern "C" const char etext[] __attribute__((visibility("hidden")));
/* args: n+1 tag items whose tag fields are filled in here; the last is TAG_DONE. */
extern "C" uint32_t tamzel_call_68k(uint32_t n, const void* fn, amiga::TagItem* args);

namespace tamzel {

/* True when fn lies in the code segment the library runs in: native code,
 * so exec need not be asked. Anything else (68k code in emulated memory, a
 * native routine of another segment) is left to tamzel_is_native. */
inline bool in_own_code(const void* fn) noexcept {
    const auto p = reinterpret_cast<uintptr_t>(fn);
    return p - reinterpret_cast<uintptr_t>(__ehdr_start) <
           reinterpret_cast<uintptr_t>(etext) - reinterpret_cast<uintptr_t>(__ehdr_start);
}

namespace detail {

template <class T>
constexpr unsigned words_of() {
    // A pointer is one 68k word, whatever the host's pointer width.
    return std::is_pointer_v<T> ? 1 : sizeof(T) > 4 ? 2 : 1;
}

template <class T>
void put_words(amiga::TagItem*& out, T v) {
    if constexpr (std::is_pointer_v<T>) {
        (out++)->ti_Data = reinterpret_cast<uintptr_t>(v);  // a 68k word on the target
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 8 || sizeof(T) == 4);
        if constexpr (sizeof(T) == 8) {
            uint64_t u;
            __builtin_memcpy(&u, &v, 8);
            (out++)->ti_Data = static_cast<uint32_t>(u >> 32);
            (out++)->ti_Data = static_cast<uint32_t>(u);
        } else {
            uint32_t u;
            __builtin_memcpy(&u, &v, 4);
            (out++)->ti_Data = u;
        }
    } else if constexpr (sizeof(T) > 4) {
        auto u = static_cast<uint64_t>(v);
        (out++)->ti_Data = static_cast<uint32_t>(u >> 32);
        (out++)->ti_Data = static_cast<uint32_t>(u);
    } else {
        (out++)->ti_Data = static_cast<uint32_t>(v);
    }
}

template <class R>
R from_word(uint32_t w) {
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(w));
    else
        return static_cast<R>(w);
}

}  // namespace detail

namespace detail {

/* A target outside the library's own code: native when exec says so, else
 * run through the emulator with its arguments as 68k words. Out of line, so
 * that a call into the library's own code sets up no argument block. */
template <class R, class... P>
[[gnu::noinline]] R call_outside(R (*fn)(P...), P... a) {
    const void* target = reinterpret_cast<const void*>(fn);
    if (tamzel_is_native(target)) return fn(a...);
    constexpr unsigned n = (0u + ... + words_of<P>());
    static_assert(n <= 13, "68k calls take at most 13 argument words");
    amiga::TagItem args[n + 1];
    amiga::TagItem* out = args;
    (put_words<P>(out, a), ...);
    (void)out;
    return from_word<R>(tamzel_call_68k(n, target, args));
}

}  // namespace detail

template <class R, class... P, class... A>
inline R call(R (*fn)(P...), A&&... a) {
    static_assert(sizeof...(P) == sizeof...(A), "argument count");
    if (in_own_code(reinterpret_cast<const void*>(fn))) [[likely]]
        return fn(std::forward<A>(a)...);
    return detail::call_outside<R, P...>(fn, static_cast<P>(a)...);
}

}  // namespace tamzel

#endif
