/* Typed view of the hash table for library code: LHash<OBJ_NAME>::fetch(t,
 * &key) instead of casts at every call. The record stays the one C table. */
#ifndef TAMZEL_INTERNAL_LHASH_H
#define TAMZEL_INTERNAL_LHASH_H

#include "varnel/lhash.h"

namespace tamzel {

template <class T>
struct LHash {
    using Hash = uint32_t (*)(const T*);
    using Compare = int (*)(const T*, const T*);

    static LHASH_TABLE* create(Hash h, Compare c) {
        return lhash_create(reinterpret_cast<LHASH_HASH_FN>(h), reinterpret_cast<LHASH_COMP_FN>(c));
    }
    static T* store(LHASH_TABLE* t, T* item) { return static_cast<T*>(lhash_store(t, item)); }
    static T* fetch(LHASH_TABLE* t, const T* key) { return static_cast<T*>(lhash_fetch(t, key)); }
    static T* remove(LHASH_TABLE* t, const T* key) { return static_cast<T*>(lhash_remove(t, key)); }
    static void walk(LHASH_TABLE* t, void (*fn)(T*)) { lhash_walk(t, reinterpret_cast<LHASH_DOALL_FN>(fn)); }
};

}  // namespace tamzel

#endif
