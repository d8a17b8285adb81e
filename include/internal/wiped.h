/* A local that holds secrets and wipes itself on every way out of its scope:
 * Wiped<uint32_t[16]> w; SecretBuffer<64> block; Wiped<SHA512_CTX> s.
 * It has the size and layout of what it holds, converts to it (an array
 * to its first element), and starts uninitialised unless written as x{}. */
#ifndef TAMZEL_INTERNAL_WIPED_H
#define TAMZEL_INTERNAL_WIPED_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "varnel/crypto.h"

namespace tamzel {

template <class T>
class Wiped {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Wiped() = default;
    explicit Wiped(const T& v) requires(!std::is_array_v<T>) : value_(v) {}
    ~Wiped() { VARNEL_wipe(&value_, sizeof value_); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

    T& get() { return value_; }
    const T& get() const { return value_; }
    operator T&() { return value_; }
    operator const T&() const { return value_; }
    T* operator->() { return &value_; }
    T* operator&() { return &value_; }

private:
    T value_;
};

template <size_t N>
using SecretBuffer = Wiped<unsigned char[N]>;

// A wipe in one memset the compiler must keep (the barrier reads p): for
// short secrets on per-message paths, where VARNEL_wipe's word loop costs
// more than the work around it.
inline void wipe_now(void* p, size_t n) {
    __builtin_memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace tamzel

#endif
