/* Constant-time building blocks. Masks are all ones (true) or all zeros.
 * Code that touches secrets uses these instead of branches and table lookups
 * indexed by secrets. */
#ifndef TAMZEL_INTERNAL_CONSTANT_TIME_H
#define TAMZEL_INTERNAL_CONSTANT_TIME_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tamzel::ct {

/* The two compiler barriers of the library; no other file writes an empty
 * asm block.
 * barrier(v): hides a value from the optimiser, so it cannot turn masks back
 * into branches or fold a sum into a later step. Costs no instruction.
 * memory_barrier(p): the memory at p counts as read here, so stores made to
 * it before (a wipe) cannot be dropped as dead. Costs no instruction. */
template <class T>
inline T barrier(T v) {
    static_assert(std::is_unsigned_v<T>);
    __asm__("" : "+r"(v));
    return v;
}

inline void memory_barrier(const void* p) { __asm__ volatile("" : : "r"(p) : "memory"); }

template <class T>
inline T msb_mask(T v) {  // all ones when the top bit is set
    static_assert(std::is_unsigned_v<T>);
    return static_cast<T>(T{0} - (barrier(v) >> (sizeof(T) * 8 - 1)));
}

template <class T>
inline T is_zero(T v) {
    return msb_mask(static_cast<T>(~v & (v - 1)));
}

template <class T>
inline T eq(T a, T b) {
    return is_zero(static_cast<T>(a ^ b));
}

template <class T>
inline T lt(T a, T b) {  // a < b, unsigned
    return msb_mask(static_cast<T>(a ^ ((a ^ b) | ((a - b) ^ b))));
}

template <class T>
inline T ge(T a, T b) {
    return static_cast<T>(~lt(a, b));
}

template <class T>
inline T select(T mask, T a, T b) {  // mask ? a : b
    return static_cast<T>((mask & a) | (~mask & b));
}

/* dst = mask ? src : dst, byte by byte. */
inline void cond_copy(uint8_t mask, uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = select<uint8_t>(mask, src[i], dst[i]);
}

/* All ones when the n bytes are equal. CT: only n leaks. */
inline uint32_t bytes_eq(const uint8_t* a, const uint8_t* b, size_t n) {
    uint32_t d = 0;
    for (size_t i = 0; i < n; ++i) d |= static_cast<uint32_t>(a[i] ^ b[i]);
    return is_zero(d);
}

/* Reads table[index] touching every entry. */
template <class T>
inline T lookup(const T* table, size_t n, size_t index) {
    T r = 0;
    for (size_t i = 0; i < n; ++i) r |= static_cast<T>(table[i] & static_cast<T>(eq<size_t>(i, index)));
    return r;
}

}  // namespace tamzel::ct

#endif
