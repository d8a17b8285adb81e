/* Reference counts that change by an atomic add instead of under their
 * record's lock. Same contract as CRYPTO_locked_add: 0 and no change without
 * a lock, else the new value in *result and 1. Only for words that nothing
 * else reads or writes under that lock. The add orders the record's writes
 * before the last release (acquire and release), so whoever sees 0 may free
 * it. 32-bit words: the __atomic builtins are lock-free on every target. */
#ifndef TAMZEL_INTERNAL_REFCOUNT_H
#define TAMZEL_INTERNAL_REFCOUNT_H

#include "varnel/crypto.h"

namespace tamzel {

inline int refcount_add(int* word, int amount, int* result, CRYPTO_SHARED_LOCK* lock) {
    if (!lock) return 0;
    *result = static_cast<int>(__atomic_add_fetch(reinterpret_cast<unsigned*>(word), static_cast<unsigned>(amount),
                                                  __ATOMIC_ACQ_REL));
    return 1;
}

// The current value, for readers that only look (a plain read of a word
// others add to atomically is a data race).
inline int refcount_load(const int* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

}  // namespace tamzel

#endif
