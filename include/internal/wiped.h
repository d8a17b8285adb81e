/* Wiping secrets: the one wiped-buffer type and the wipes built on it.
 * Wiped<T> is a local that holds secrets and wipes itself on every way out
 * of its scope: Wiped<uint32_t[16]> w; SecretBuffer<64> block;
 * Wiped<SHA512_CTX> s. It has the size and layout of what it holds,
 * converts to it (an array to its first element), and starts uninitialised
 * unless written as x{}; WipedBlock is its heap form for sizes known only
 * at run time. WipeOnExit wipes the used part of a caller's
 * scratch when its scope ends; wipe_now wipes in place and wipe_vectors an
 * array of vector values. No wipe can be dropped as a dead store: the
 * memset ones end in ct::memory_barrier, the vector one stores through a
 * volatile pointer. */
#ifndef TAMZEL_INTERNAL_WIPED_H
#define TAMZEL_INTERNAL_WIPED_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "internal/constant_time.h"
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

// The same for n bytes of the heap, sized at run time: zeroed when made (p
// is NULL when the allocation failed), wiped over all n bytes and freed on
// every way out of its scope.
struct WipedBlock {
    unsigned char* p;
    size_t n;
    explicit WipedBlock(size_t size)
        : p(static_cast<unsigned char*>(CRYPTO_mem_alloc_zeroed(size == 0 ? 1 : size, __FILE__, __LINE__))),
          n(size) {}
    ~WipedBlock() { CRYPTO_mem_release_wiped(p, n == 0 ? 1 : n, __FILE__, __LINE__); }
    WipedBlock(const WipedBlock&) = delete;
    WipedBlock& operator=(const WipedBlock&) = delete;
};

// A wipe in one memset the compiler must keep (the barrier reads p): for
// short secrets and for scratch on per-message paths, where VARNEL_wipe's
// call and word loop cost more than the work around it.
inline void wipe_now(void* p, size_t n) {
    __builtin_memset(p, 0, n);
    ct::memory_barrier(p);
}

// wipe_now in 64-byte pieces, for scratch and states of 128 bytes or more
// on per-message paths: one memset that long becomes a string store, whose
// start-up costs more than a short message's last block.
inline void wipe_in_pieces(void* p, size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    for (; n >= 64; n -= 64, b += 64) wipe_now(b, 64);
    if (n) wipe_now(b, n);
}

// Wipes an array of vector values (round keys, key stream) with one store
// of a zero register each. The stores are volatile: a memset of a few
// hundred bytes would become a string store whose start-up costs more than
// the short messages these arrays serve.
template <class V, size_t N>
inline void wipe_vectors(V (&a)[N]) {
    volatile V* p = a;
    for (size_t i = 0; i < N; ++i) p[i] = V{};
}
template <class V, size_t M, size_t N>
inline void wipe_vectors(V (&a)[M][N]) {
    volatile V* p = &a[0][0];
    for (size_t i = 0; i < M * N; ++i) p[i] = V{};
}

// Wipes n bytes at p when the scope ends: the used part of a scratch buffer
// whose size is fixed but whose use is not, so only what was used is wiped.
class WipeOnExit {
public:
    WipeOnExit(void* p, size_t n) : p_(p), n_(n) {}
    ~WipeOnExit() { wipe_now(p_, n_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* p_;
    size_t n_;
};

}  // namespace tamzel

#endif
