/* Typed view of the hash table for library code: LHash<OBJ_NAME>::fetch(t,
 * &key) instead of casts at every call. The record stays the one C table;
 * typed callbacks reach it through thunks with the table's own signatures,
 * so no function is ever called through a pointer of another type. */
#ifndef TAMZEL_INTERNAL_LHASH_H
#define TAMZEL_INTERNAL_LHASH_H

#include "varnel/lhash.h"

namespace tamzel {

template <class T>
struct LHash {
    using Hash = uint32_t (*)(const T*);
    using Compare = int (*)(const T*, const T*);

    template <Hash H, Compare C>
    static LHASH_TABLE* create() {
        return lhash_create(&hash_thunk<H>, &compare_thunk<C>);
    }
    static T* store(LHASH_TABLE* t, T* item) { return static_cast<T*>(lhash_store(t, item)); }
    static T* fetch(LHASH_TABLE* t, const T* key) { return static_cast<T*>(lhash_fetch(t, key)); }
    static T* remove(LHASH_TABLE* t, const T* key) { return static_cast<T*>(lhash_remove(t, key)); }
    template <void (*F)(T*)>
    static void walk(LHASH_TABLE* t) {
        lhash_walk(t, &walk_thunk<F>);
    }
    template <class A, void (*F)(T*, A*)>
    static void walk_arg(LHASH_TABLE* t, A* arg) {
        lhash_walk_arg(t, &walk_arg_thunk<A, F>, const_cast<void*>(static_cast<const void*>(arg)));
    }

private:
    template <Hash H>
    static uint32_t hash_thunk(const void* item) {
        return H(static_cast<const T*>(item));
    }
    template <Compare C>
    static int compare_thunk(const void* a, const void* b) {
        return C(static_cast<const T*>(a), static_cast<const T*>(b));
    }
    template <void (*F)(T*)>
    static void walk_thunk(void* item) {
        F(static_cast<T*>(item));
    }
    template <class A, void (*F)(T*, A*)>
    static void walk_arg_thunk(void* item, void* arg) {
        F(static_cast<T*>(item), static_cast<A*>(arg));
    }
};

}  // namespace tamzel

#endif
