/* Typed view of a pointer stack for library code: Stack<X509>::append(st, x)
 * instead of casts at every call. The record stays the one C stack; typed
 * callbacks reach it through thunks with the stack's own signatures, so no
 * function is ever called through a pointer of another type. */
#ifndef TAMZEL_INTERNAL_STACK_H
#define TAMZEL_INTERNAL_STACK_H

#include "internal/mem.h"
#include "varnel/stack.h"

namespace tamzel {

template <class T>
struct Stack {
    using Compare = int (*)(const T* const* a, const T* const* b);
    using Free = void (*)(T*);
    using Copy = T* (*)(const T*);

    static VARNEL_PTR_STACK* create() { return VARNEL_sk_create(nullptr); }
    template <Compare C>
    static VARNEL_PTR_STACK* create() {
        return VARNEL_sk_create(&compare_thunk<C>);
    }
    static int count(const VARNEL_PTR_STACK* st) { return VARNEL_sk_count(st); }
    static T* value(const VARNEL_PTR_STACK* st, int i) { return static_cast<T*>(VARNEL_sk_value(st, i)); }
    static T* set(VARNEL_PTR_STACK* st, int i, const T* e) { return static_cast<T*>(VARNEL_sk_set(st, i, e)); }
    static int append(VARNEL_PTR_STACK* st, const T* e) { return VARNEL_sk_append(st, e); }
    static int insert(VARNEL_PTR_STACK* st, const T* e, int i) { return VARNEL_sk_insert(st, e, i); }
    static T* remove(VARNEL_PTR_STACK* st, int i) { return static_cast<T*>(VARNEL_sk_delete(st, i)); }
    static T* remove_item(VARNEL_PTR_STACK* st, const T* e) { return static_cast<T*>(VARNEL_sk_remove_item(st, e)); }
    static T* pop(VARNEL_PTR_STACK* st) { return static_cast<T*>(VARNEL_sk_pop(st)); }
    static int find(VARNEL_PTR_STACK* st, const T* e) { return VARNEL_sk_lookup(st, e); }
    static void order(VARNEL_PTR_STACK* st) { VARNEL_sk_order(st); }
    static VARNEL_PTR_STACK* dup(const VARNEL_PTR_STACK* st) { return VARNEL_sk_dup(st); }
    static void release(VARNEL_PTR_STACK* st) { VARNEL_sk_release(st); }
    template <Free F>
    static void release_all(VARNEL_PTR_STACK* st) {
        VARNEL_sk_release_all(st, &free_thunk<F>);
    }
    // Frees each element with the library allocator, then the stack.
    static void release_freeing(VARNEL_PTR_STACK* st) { VARNEL_sk_release_all(st, &mem_free); }
    template <Copy C, Free F>
    static VARNEL_PTR_STACK* deep_copy(const VARNEL_PTR_STACK* st) {
        return VARNEL_sk_deep_copy(st, &copy_thunk<C>, &free_thunk<F>);
    }

private:
    static void mem_free(void* e) { VARL_free(e); }
    // Typed callbacks behind thunks of the record's own signatures.
    template <Compare C>
    static int compare_thunk(const void* const* a, const void* const* b) {
        return C(reinterpret_cast<const T* const*>(a), reinterpret_cast<const T* const*>(b));
    }
    template <Free F>
    static void free_thunk(void* e) {
        F(static_cast<T*>(e));
    }
    template <Copy C>
    static void* copy_thunk(const void* e) {
        return C(static_cast<const T*>(e));
    }
};

}  // namespace tamzel

#endif
