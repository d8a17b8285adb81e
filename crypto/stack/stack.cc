// The pointer stack.
#include "varnel/stack.h"

#include <cstring>

#include "internal/bsearch.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// The element-access errors carry library 11.
constexpr int kLibStack = ERR_LIB_X509;

// Counts and places stay at or below 1073741823. Index arithmetic in int relies on this: the
// deepest child index sift_down can compute is 2 * 1073741822 + 1 = 2147483645, which still fits.
constexpr int kMaxElements = 0x3fffffff;
// Growth adds half the current size, rounded down, so an array of one place would never grow (1 +
// 0 = 1). Starting from 4 gives 4, 6, 9, 13, 19.
constexpr int kMinPlaces = 4;
constexpr int kLastGrowth = 715827882;  // from here one more half would pass the limit

// Every stack record is made with room for the first kMinPlaces elements
// right behind it, zero-filled: most stacks never hold more, and need no
// block of their own for them.
const void** first_places(const VARNEL_PTR_STACK* st) {
    // The address just past the record, so it is valid only for records made by new_record.
    // Comparing st->data with it is how the rest of the code tells the built-in places from a
    // block that must be freed or reallocated. A record copied to another address needs its data
    // pointer set anew.
    return const_cast<const void**>(reinterpret_cast<const void* const*>(st + 1));
}

// The zero-filled record is already a valid empty stack: no array, no places, no compare function,
// not marked sorted.
VARNEL_PTR_STACK* new_record() {
    return static_cast<VARNEL_PTR_STACK*>(VARL_zalloc(sizeof(VARNEL_PTR_STACK) + sizeof(void*) * kMinPlaces));
}

// The element array in a block of its own, holding the first count
// elements.
const void** own_places(const VARNEL_PTR_STACK* st, int places) {
    // The stack itself is not changed: the caller switches data over once this has succeeded.
    // Places past count stay null.
    auto* d = static_cast<const void**>(VARL_zalloc(sizeof(void*) * static_cast<size_t>(places)));
    if (d != nullptr && st->count > 0) std::memcpy(d, st->data, sizeof(void*) * static_cast<size_t>(st->count));
    return d;
}

// Makes room for n elements beyond count. With exact the array gets just that size, otherwise it
// grows by halves: at 4 elements in 4 places, n = 1 gives 5 places with exact and 6 without. Exact
// can also shrink: 3 elements in 10 places with n = 2 end up with 5.
bool sk_reserve(VARNEL_PTR_STACK* st, int n, bool exact) {
    // Written as a subtraction because count + n could overflow int for a large n.
    if (n > kMaxElements - st->count) {
        VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
        return false;
    }
    int target = st->count + n;
    if (target < kMinPlaces) target = kMinPlaces;
    // The first array has the target size whether or not exact is set: up to 4 elements use the
    // places behind the record, more get a zero-filled block.
    if (!st->data) {
        st->data = target == kMinPlaces ? first_places(st)
                                        : static_cast<const void**>(VARL_zalloc(sizeof(void*) * static_cast<size_t>(target)));
        if (!st->data) {
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return false;
        }
        st->allocated = target;
        return true;
    }
    int places = st->allocated;
    if (exact) {
        if (target == places) return true;
        places = target;
    } else {
        if (target <= places) return true;
        while (places < target) {
            if (places >= kMaxElements) {
                VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
                return false;
            }
            // From kLastGrowth on, the size jumps straight to kMaxElements, so the sum cannot pass
            // the limit or overflow.
            places = places >= kLastGrowth ? kMaxElements : places + places / 2;
        }
    }
    // The first places stay with the record: leaving them takes a copy.
    auto* grown = st->data == first_places(st)
                      ? (places == kMinPlaces ? st->data : own_places(st, places))
                      : static_cast<const void**>(VARL_realloc(st->data, sizeof(void*) * static_cast<size_t>(places)));
    if (!grown) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // Both fields change only after the allocation succeeded, so after a failure they still
    // describe the old array.
    st->data = grown;
    st->allocated = places;
    return true;
}

// The compare function receives the addresses of two slots, not the elements themselves, so it has
// to dereference once to reach an element. It must be set: callers check that before sorting or
// searching.
int compare(const VARNEL_PTR_STACK* st, const void* const* a, const void* const* b) {
    return tamzel::call(st->compare, a, b);
}

// Heap sort: in place, no allocation, and safe with any compare function.
void sift_down(VARNEL_PTR_STACK* st, int root, int n) {
    const void** d = st->data;
    for (;;) {
        // The children of entry i sit at 2i + 1 and 2i + 2. The larger of the two is chosen, and
        // it moves up only if it is greater than the root, which keeps every parent at least as
        // large as its children.
        int child = 2 * root + 1;
        if (child >= n) return;
        if (child + 1 < n && compare(st, &d[child], &d[child + 1]) < 0) ++child;
        if (compare(st, &d[root], &d[child]) >= 0) return;
        const void* t = d[root];
        d[root] = d[child];
        d[child] = t;
        root = child;
    }
}

// The first loop builds the heap from the last parent down to the top. The second swaps the
// largest entry to the end and repairs the shorter heap. For 2, 3, 1 the heap is 3, 2, 1; then 3
// goes last, 2 comes back to the top and is swapped behind 1, giving 1, 2, 3. Equal elements may
// change their relative order.
void sort(VARNEL_PTR_STACK* st) {
    int n = st->count;
    for (int i = n / 2; i-- > 0;) sift_down(st, i, n);
    for (int end = n - 1; end > 0; --end) {
        const void* t = st->data[0];
        st->data[0] = st->data[end];
        st->data[end] = t;
        sift_down(st, 0, end);
    }
}

// kFirst and kCount search alike; only kNear accepts a neighbour when nothing matches.
enum Want { kFirst, kNear, kCount };

// Returns an index or -1. With a compare function set, a lookup sorts an unsorted stack first, so
// indexes the caller took earlier may then name other elements, and the stack cannot be shared
// between threads as if this were a plain read.
int lookup(VARNEL_PTR_STACK* st, const void* element, Want want, int* count_out) {
    if (count_out) *count_out = 0;
    if (!st || st->count == 0) return -1;
    // Without a compare function elements match by address only, the order is left alone, and the
    // count is 1 even if the same pointer is stored twice.
    if (!st->compare) {
        for (int i = 0; i < st->count; ++i) {
            if (st->data[i] == element) {
                if (count_out) *count_out = 1;
                return i;
            }
        }
        return -1;
    }
    if (!st->sorted) {
        if (st->count > 1) sort(st);
        st->sorted = 1;
    }
    // This check comes after the sort, so looking up null still leaves the stack ordered.
    if (!element) return -1;
    int flags = want == kNear ? VARL_BSEARCH_VALUE_ON_NOMATCH : VARL_BSEARCH_FIRST_VALUE_ON_MATCH;
    // The key is passed as &element so that it has the same shape as a slot, which is what the
    // compare function expects on both sides.
    auto* hit = static_cast<const void* const*>(tamzel::binary_search(
        &element, st->data, st->count, sizeof(void*),
        [st](const void* k, const void* e) {
            return compare(st, static_cast<const void* const*>(k), static_cast<const void* const*>(e));
        },
        flags));
    if (!hit) return -1;
    int found = static_cast<int>(hit - st->data);
    if (count_out) {
        // The search returned the first match and equal elements are adjacent after sorting, so
        // counting forward is enough. For a, b, b, c a search for b finds index 1 and count 2.
        int n = 1;
        while (found + n < st->count && compare(st, &element, &st->data[found + n]) == 0) ++n;
        *count_out = n;
    }
    return found;
}

// The index must already be checked. Closing the gap keeps the remaining order, so sorted stays as
// it is. The array does not shrink, and the element goes back to the caller unfreed.
void* delete_at(VARNEL_PTR_STACK* st, int i) {
    const void* e = st->data[i];
    std::memmove(&st->data[i], &st->data[i + 1], sizeof(void*) * static_cast<size_t>(st->count - i - 1));
    --st->count;
    return const_cast<void*>(e);
}

// Raises the stack library's errors for a missing stack or a bad index.
bool index_ok(const VARNEL_PTR_STACK* st, int i, const char* data_fmt, const char* func) {
    // The caller passes its own name as func, since __func__ taken here would report this helper.
    // data_fmt must take exactly one int, the index.
    if (!st) {
        VARL_RAISE_AS(func, kLibStack, ERR_R_PASSED_NULL_PARAMETER);
        return false;
    }
    if (i < 0 || i >= st->count) {
        VARL_RAISE_DATA_AS(func, kLibStack, ERR_R_PASSED_INVALID_ARGUMENT, data_fmt, i);
        return false;
    }
    return true;
}

// Removes the first or the last element.
void* take_end(VARNEL_PTR_STACK* st, bool first, const char* func) {
    if (!st || st->count == 0) {
        VARL_RAISE_AS(func, kLibStack, st ? ERR_R_PASSED_INVALID_ARGUMENT : ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return delete_at(st, first ? 0 : st->count - 1);
}

}  // namespace

extern "C" {

// With n of zero or less no array is set up; the first insertion does that.
VARNEL_PTR_STACK* VARNEL_sk_new_reserve(VARNEL_sk_compfunc compare, int n) {
    auto* st = new_record();
    if (!st) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    st->compare = compare;
    if (n > 0 && !sk_reserve(st, n, true)) {
        // A failed first reservation leaves data null, so the record is all there is to free.
        VARL_free(st);
        return nullptr;
    }
    return st;
}

VARNEL_PTR_STACK* VARNEL_sk_create(VARNEL_sk_compfunc compare) { return VARNEL_sk_new_reserve(compare, 0); }
VARNEL_PTR_STACK* VARNEL_sk_create_empty(void) { return VARNEL_sk_new_reserve(nullptr, 0); }

// A negative n succeeds and does nothing. Zero trims the array to the present count, though not
// below 4 places.
int VARNEL_sk_reserve(VARNEL_PTR_STACK* st, int n) {
    if (!st) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (n < 0) return 1;
    return sk_reserve(st, n, true) ? 1 : 0;
}

// The -1 tells a missing stack from an empty one, which gives 0.
int VARNEL_sk_count(const VARNEL_PTR_STACK* st) { return st ? st->count : -1; }

void* VARNEL_sk_value(const VARNEL_PTR_STACK* st, int i) {
    if (!index_ok(st, i, "i=%d", __func__)) return nullptr;
    return const_cast<void*>(st->data[i]);
}

// Replaces the slot without freeing the old element, so the caller must fetch it first if it owns
// it. Storing null also returns null, just as a bad index does.
void* VARNEL_sk_set(VARNEL_PTR_STACK* st, int i, const void* element) {
    if (!index_ok(st, i, "i=%d", __func__)) return nullptr;
    st->data[i] = element;
    st->sorted = 0;
    return const_cast<void*>(element);
}

// Returns the new count, or 0 on failure. An index that is negative or past the end appends
// instead of failing.
int VARNEL_sk_insert(VARNEL_PTR_STACK* st, const void* element, int i) {
    if (!st) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (st->count == kMaxElements) {
        VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
        return 0;
    }
    if (!sk_reserve(st, 1, false)) return 0;
    if (i < 0 || i >= st->count) {
        st->data[st->count] = element;
    } else {
        // The ranges overlap, hence memmove. The reservation above guarantees the extra slot at
        // the end.
        std::memmove(&st->data[i + 1], &st->data[i], sizeof(void*) * static_cast<size_t>(st->count - i));
        st->data[i] = element;
    }
    ++st->count;
    st->sorted = 0;
    return st->count;
}

// A missing stack gives -1 here without raising an error, while inserting or prepending gives 0
// and raises one.
int VARNEL_sk_append(VARNEL_PTR_STACK* st, const void* element) {
    if (!st) return -1;
    return VARNEL_sk_insert(st, element, st->count);
}

int VARNEL_sk_prepend(VARNEL_PTR_STACK* st, const void* element) { return VARNEL_sk_insert(st, element, 0); }

void* VARNEL_sk_delete(VARNEL_PTR_STACK* st, int i) {
    if (!index_ok(st, i, "loc=%d", __func__)) return nullptr;
    return delete_at(st, i);
}

// Compares addresses, not contents, even if a compare function is set, and removes only the first
// occurrence.
void* VARNEL_sk_remove_item(VARNEL_PTR_STACK* st, const void* element) {
    if (!st) return nullptr;
    for (int i = 0; i < st->count; ++i)
        if (st->data[i] == element) return delete_at(st, i);
    return nullptr;
}

void* VARNEL_sk_pop(VARNEL_PTR_STACK* st) { return take_end(st, false, "VARNEL_sk_pop"); }
void* VARNEL_sk_shift(VARNEL_PTR_STACK* st) { return take_end(st, true, "VARNEL_sk_shift"); }

// Forgets the elements without freeing them. The array and its places remain for reuse.
void VARNEL_sk_zero(VARNEL_PTR_STACK* st) {
    if (!st) {
        VARL_RAISE(kLibStack, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    if (st->count) std::memset(st->data, 0, sizeof(void*) * static_cast<size_t>(st->count));
    st->count = 0;
}

// A different function implies a different order, so the sorted mark goes; setting the same one
// again keeps it.
VARNEL_sk_compfunc VARNEL_sk_set_compare(VARNEL_PTR_STACK* st, VARNEL_sk_compfunc compare) {
    if (!st) return nullptr;
    VARNEL_sk_compfunc old = st->compare;
    if (old != compare) st->sorted = 0;
    st->compare = compare;
    return old;
}

// Without a compare function the stack is not marked sorted, so a function set later still leads
// to a sort.
void VARNEL_sk_order(VARNEL_PTR_STACK* st) {
    if (!st || st->sorted || !st->compare) return;
    if (st->count > 1) sort(st);
    st->sorted = 1;
}

int VARNEL_sk_in_order(const VARNEL_PTR_STACK* st) { return st ? st->sorted : 1; }

int VARNEL_sk_lookup(VARNEL_PTR_STACK* st, const void* element) { return lookup(st, element, kFirst, nullptr); }
int VARNEL_sk_lookup_near(VARNEL_PTR_STACK* st, const void* element) { return lookup(st, element, kNear, nullptr); }
int VARNEL_sk_lookup_count(VARNEL_PTR_STACK* st, const void* element, int* count) {
    return lookup(st, element, kCount, count);
}

// Copies the pointers only: both stacks then refer to the same elements, and only one of them may
// free these. A null source gives a new empty stack.
VARNEL_PTR_STACK* VARNEL_sk_dup(const VARNEL_PTR_STACK* st) {
    auto* r = new_record();
    if (!r) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!st) return r;
    r->compare = st->compare;
    r->sorted = st->sorted;
    if (st->count == 0) return r;
    // The number of places decides, not where the source keeps them: a source with 4 places in its
    // own block is still copied into the built-in ones.
    r->data = st->allocated == kMinPlaces
                  ? first_places(r)
                  : static_cast<const void**>(VARL_malloc(sizeof(void*) * static_cast<size_t>(st->allocated)));
    if (!r->data) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        VARL_free(r);
        return nullptr;
    }
    std::memcpy(r->data, st->data, sizeof(void*) * static_cast<size_t>(st->count));
    r->count = st->count;
    r->allocated = st->allocated;
    return r;
}

// Each non-null element is duplicated through copy, so the result owns its elements. It keeps the
// compare function and the sorted mark, and a null source gives an empty stack.
VARNEL_PTR_STACK* VARNEL_sk_deep_copy(const VARNEL_PTR_STACK* st, VARNEL_sk_copyfunc copy, VARNEL_sk_freefunc free_fn) {
    auto* r = new_record();
    if (!r) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!st) return r;  // as the shallow copy does
    *r = *st;
    // The record copy left r->data pointing at the source's array. It must be replaced before r
    // can be released, or the source's block would be freed.
    if (st->count == 0) {
        r->data = nullptr;
        r->allocated = 0;
        return r;
    }
    int places = st->count > kMinPlaces ? st->count : kMinPlaces;
    r->data = places == kMinPlaces ? first_places(r)
                                   : static_cast<const void**>(VARL_zalloc(sizeof(void*) * static_cast<size_t>(places)));
    if (!r->data) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        VARL_free(r);
        return nullptr;
    }
    r->allocated = places;
    for (int i = 0; i < st->count; ++i) {
        // Null elements are not handed to copy; their slots stay null because the new array is
        // zero-filled.
        if (!st->data[i]) continue;
        r->data[i] = tamzel::call(copy, st->data[i]);
        if (!r->data[i]) {
            // Undoes the copies made so far, from i - 1 down to 0. The release that follows frees
            // only the array and the record.
            for (int j = i; j-- > 0;)
                if (r->data[j]) tamzel::call(free_fn, const_cast<void*>(r->data[j]));
            VARNEL_sk_release(r);
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    }
    return r;
}

// Frees the array and the record but not the elements. The built-in places are part of the
// record's own allocation and must not be freed separately.
void VARNEL_sk_release(VARNEL_PTR_STACK* st) {
    if (!st) return;
    if (st->data != first_places(st)) VARL_free(st->data);
    VARL_free(st);
}

// Hands each non-null element to free_fn before the stack goes, so the elements must not be in use
// elsewhere.
void VARNEL_sk_release_all(VARNEL_PTR_STACK* st, VARNEL_sk_freefunc free_fn) {
    if (!st) return;
    for (int i = 0; i < st->count; ++i)
        if (st->data[i]) tamzel::call(free_fn, const_cast<void*>(st->data[i]));
    VARNEL_sk_release(st);
}

}  // extern "C"

TAMZEL_SLOT(VARNEL_sk_new_reserve, VARNEL_sk_new_reserve);
TAMZEL_SLOT(VARNEL_sk_create, VARNEL_sk_create);
TAMZEL_SLOT(VARNEL_sk_create_empty, VARNEL_sk_create_empty);
TAMZEL_SLOT(VARNEL_sk_reserve, VARNEL_sk_reserve);
TAMZEL_SLOT(VARNEL_sk_count, VARNEL_sk_count);
TAMZEL_SLOT(VARNEL_sk_value, VARNEL_sk_value);
TAMZEL_SLOT(VARNEL_sk_set, VARNEL_sk_set);
TAMZEL_SLOT(VARNEL_sk_insert, VARNEL_sk_insert);
TAMZEL_SLOT(VARNEL_sk_append, VARNEL_sk_append);
TAMZEL_SLOT(VARNEL_sk_prepend, VARNEL_sk_prepend);
TAMZEL_SLOT(VARNEL_sk_delete, VARNEL_sk_delete);
TAMZEL_SLOT(VARNEL_sk_remove_item, VARNEL_sk_remove_item);
TAMZEL_SLOT(VARNEL_sk_pop, VARNEL_sk_pop);
TAMZEL_SLOT(VARNEL_sk_shift, VARNEL_sk_shift);
TAMZEL_SLOT(VARNEL_sk_zero, VARNEL_sk_zero);
TAMZEL_SLOT(VARNEL_sk_set_compare, VARNEL_sk_set_compare);
TAMZEL_SLOT(VARNEL_sk_order, VARNEL_sk_order);
TAMZEL_SLOT(VARNEL_sk_in_order, VARNEL_sk_in_order);
TAMZEL_SLOT(VARNEL_sk_lookup, VARNEL_sk_lookup);
TAMZEL_SLOT(VARNEL_sk_lookup_near, VARNEL_sk_lookup_near);
TAMZEL_SLOT(VARNEL_sk_lookup_count, VARNEL_sk_lookup_count);
TAMZEL_SLOT(VARNEL_sk_dup, VARNEL_sk_dup);
TAMZEL_SLOT(VARNEL_sk_deep_copy, VARNEL_sk_deep_copy);
TAMZEL_SLOT(VARNEL_sk_release, VARNEL_sk_release);
TAMZEL_SLOT(VARNEL_sk_release_all, VARNEL_sk_release_all);
