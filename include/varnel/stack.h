/* The pointer stack: a growable array of untyped pointers with an optional
 * compare function, a sorted flag and binary search. */
#ifndef VARNEL_STACK_H
#define VARNEL_STACK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Called with pointers to two element places. */
typedef int (*VARNEL_sk_compfunc)(const void* const* a, const void* const* b);
typedef void* (*VARNEL_sk_copyfunc)(const void* element);
typedef void (*VARNEL_sk_freefunc)(void* element);

typedef struct varnel_ptr_stack_st {
    /* Bounds the elements in use, while allocated tells the room in data, so a walk over data
       stops here. */
    int count;
    const void** data; /* NULL until the first element needs room */
    int sorted;
    int allocated;
    /* Gets the addresses of two slots in data, not the elements, so it must dereference once more:
       in a stack of strings, a points to a const char*. */
    VARNEL_sk_compfunc compare;
} VARNEL_PTR_STACK;

VARNEL_PTR_STACK* VARNEL_sk_new_reserve(VARNEL_sk_compfunc compare, int n);
VARNEL_PTR_STACK* VARNEL_sk_create(VARNEL_sk_compfunc compare);
VARNEL_PTR_STACK* VARNEL_sk_create_empty(void);
int VARNEL_sk_reserve(VARNEL_PTR_STACK* st, int n);
int VARNEL_sk_count(const VARNEL_PTR_STACK* st);
void* VARNEL_sk_value(const VARNEL_PTR_STACK* st, int i);
void* VARNEL_sk_set(VARNEL_PTR_STACK* st, int i, const void* element);
int VARNEL_sk_insert(VARNEL_PTR_STACK* st, const void* element, int i);
int VARNEL_sk_append(VARNEL_PTR_STACK* st, const void* element);
int VARNEL_sk_prepend(VARNEL_PTR_STACK* st, const void* element);
void* VARNEL_sk_delete(VARNEL_PTR_STACK* st, int i);
void* VARNEL_sk_remove_item(VARNEL_PTR_STACK* st, const void* element);
void* VARNEL_sk_pop(VARNEL_PTR_STACK* st);
void* VARNEL_sk_shift(VARNEL_PTR_STACK* st);
/* With no free function passed here or kept in the struct, the elements themselves stay the
   caller's to free. */
void VARNEL_sk_zero(VARNEL_PTR_STACK* st);
VARNEL_sk_compfunc VARNEL_sk_set_compare(VARNEL_PTR_STACK* st, VARNEL_sk_compfunc compare);
void VARNEL_sk_order(VARNEL_PTR_STACK* st);
int VARNEL_sk_in_order(const VARNEL_PTR_STACK* st);
/* The stack is not const here, unlike in VARNEL_sk_in_order, so threads sharing one must treat a
   lookup as a write. */
int VARNEL_sk_lookup(VARNEL_PTR_STACK* st, const void* element);
int VARNEL_sk_lookup_near(VARNEL_PTR_STACK* st, const void* element);
int VARNEL_sk_lookup_count(VARNEL_PTR_STACK* st, const void* element, int* count);
/* Without a copy function the new stack holds the same element pointers, so only one of the two
   may free them. */
VARNEL_PTR_STACK* VARNEL_sk_dup(const VARNEL_PTR_STACK* st);
VARNEL_PTR_STACK* VARNEL_sk_deep_copy(const VARNEL_PTR_STACK* st, VARNEL_sk_copyfunc copy, VARNEL_sk_freefunc free_fn);
/* Leaves the elements alone; VARNEL_sk_release_all takes the function that frees them. */
void VARNEL_sk_release(VARNEL_PTR_STACK* st);
void VARNEL_sk_release_all(VARNEL_PTR_STACK* st, VARNEL_sk_freefunc free_fn);

#ifdef __cplusplus
}
#endif

#endif
