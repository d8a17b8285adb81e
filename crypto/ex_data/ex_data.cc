// Extra data: indexes registered per class in a library context's registry,
// with new, duplicate and free callbacks; values kept in each object's
// record.
#include "internal/call.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/ex_data.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/stack.h"

namespace {

// Keeps per-class lists of callback entries in a library context's registry and runs them when an
// object's value record is made, copied or released. An index given out at registration is a
// position both in the class's list and in a record's value stack. The registry lock covers the
// lists only: functions copy what they need under it, release it, and then run callbacks, so a
// callback can call back in here. Freeing an index leaves its entry in place with callbacks that
// do nothing, so later indexes do not shift and copied entry pointers last until the registry is
// cleaned up.
struct CRYPTO_EX_INDEX_ENTRY {
    long argl;
    void* argp;
    int priority;
    CRYPTO_EX_new_fn new_fn;
    CRYPTO_EX_free_fn free_fn;
    CRYPTO_EX_dup_fn dup_fn;
};

// Classes with up to this many entries, the null one at index 0 included, are copied and sorted
// without a heap allocation.
constexpr int kOnStack = 10;

// These replace the callbacks of a freed index. The duplicate one returns 1 because a 0 would make
// CRYPTO_dup_ex_data give up on the whole record.
void new_nothing(void*, void*, CRYPTO_EX_RECORD*, int, long, void*) {}
void free_nothing(void*, void*, CRYPTO_EX_RECORD*, int, long, void*) {}
int dup_nothing(CRYPTO_EX_RECORD*, const CRYPTO_EX_RECORD*, void**, int, long, void*) { return 1; }

// A class has no list until its first registration, so a null list counts as empty.
int count_of(const VARNEL_PTR_STACK* s) { return s ? tamzel::Stack<void>::count(s) : 0; }

// The class's registry, locked; NULL when the class or the registry is unusable.
VARL_EX_REGISTRY* get_and_lock(VARL_LIBRARY_CONTEXT* ctx, int class_index) {
    if (class_index < 0 || class_index >= CRYPTO_EX_INDEX__COUNT) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    VARL_EX_REGISTRY* r = varl_lib_ctx_ex_registry(ctx);
    // A non-null return leaves the lock held, and the caller must release it; after a null return
    // there is nothing to release.
    if (!r || !r->lock || !CRYPTO_lock_exclusive(r->lock)) return nullptr;
    return r;
}

// A copy of the first n entries of a class, on the stack while they fit.
class Entries {
public:
    // Copies pointers, not entries, and must run while the registry lock is held. With n at 10 or
    // less, 0 included, local_ is used; 11 goes to the heap.
    Entries(const VARNEL_PTR_STACK* list, int n) : n_(n), at_(n <= kOnStack ? local_ : nullptr) {
        if (n > kOnStack) at_ = static_cast<CRYPTO_EX_INDEX_ENTRY**>(VARL_malloc(sizeof(CRYPTO_EX_INDEX_ENTRY*) * static_cast<size_t>(n)));
        if (at_)
            for (int i = 0; i < n; ++i) at_[i] = tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::value(list, i);
    }
    ~Entries() {
        // at_ differs from local_ only when it came from the heap or when that allocation failed
        // and left it null.
        if (at_ != local_) VARL_free(at_);
    }
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    bool ok() const { return at_ != nullptr || n_ == 0; }
    int size() const { return n_; }
    CRYPTO_EX_INDEX_ENTRY* operator[](int i) const { return at_[i]; }

private:
    int n_;
    CRYPTO_EX_INDEX_ENTRY* local_[kOnStack];
    CRYPTO_EX_INDEX_ENTRY** at_;
};

}  // namespace

extern "C" {

// Makes the lock only; a class's list is created by its first registration.
int varl_crypto_ex_registry_init(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_EX_REGISTRY* r = varl_lib_ctx_ex_registry(ctx);
    r->lock = CRYPTO_lock_create();
    return r->lock ? 1 : 0;
}

// Takes no lock and destroys the registry's own, so no other call may be using the registry by
// now. Entries that made it into a list are freed only here.
void varl_ex_registry_cleanup(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_EX_REGISTRY* r = varl_lib_ctx_ex_registry(ctx);
    for (auto*& list : r->classes) {
        for (int i = 0; i < count_of(list); ++i) VARL_free(tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::value(list, i));
        tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::release(list);
        list = nullptr;
    }
    CRYPTO_lock_destroy(r->lock);
    r->lock = nullptr;
}

// Returns the new index, or -1 on failure. The append and the count are done under one hold of the
// lock, so two callers cannot get the same index.
int varl_crypto_get_ex_new_index_ex(VARL_LIBRARY_CONTEXT* ctx, int class_index, long argl, void* argp,
                                    CRYPTO_EX_new_fn new_fn, CRYPTO_EX_dup_fn dup_fn, CRYPTO_EX_free_fn free_fn,
                                    int priority) {
    VARL_EX_REGISTRY* r = get_and_lock(ctx, class_index);
    if (!r) return -1;
    int index = -1;
    VARNEL_PTR_STACK*& list = r->classes[class_index];
    // A new list starts with a null entry, so index 0 is never given out: the first registration
    // brings the count to 2 and returns 1. If the null entry cannot be added, the list is dropped
    // and the next call starts afresh.
    if (!list) {
        list = tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::create();
        if (list && !tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::append(list, nullptr)) {
            tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::release(list);
            list = nullptr;
        }
    }
    auto* e = list ? static_cast<CRYPTO_EX_INDEX_ENTRY*>(VARL_malloc(sizeof(CRYPTO_EX_INDEX_ENTRY))) : nullptr;
    if (e) {
        *e = {argl, argp, priority, new_fn, free_fn, dup_fn};
        if (tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::append(list, e))
            index = tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::count(list) - 1;
        else
            VARL_free(e);
    }
    CRYPTO_lock_release(r->lock);
    if (index < 0) VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    return index;
}

int CRYPTO_alloc_ex_index(int class_index, long argl, void* argp, CRYPTO_EX_new_fn new_fn, CRYPTO_EX_dup_fn dup_fn,
                          CRYPTO_EX_free_fn free_fn) {
    return varl_crypto_get_ex_new_index_ex(nullptr, class_index, argl, argp, new_fn, dup_fn, free_fn, 0);
}

// Values already stored under the index stay in their records, but its former free callback no
// longer runs for them. Index 0 has no entry and gives 0; freeing the same index twice gives 1
// both times.
int CRYPTO_free_ex_index(int class_index, int index) {
    VARL_EX_REGISTRY* r = get_and_lock(nullptr, class_index);
    if (!r) return 0;
    VARNEL_PTR_STACK* list = r->classes[class_index];
    CRYPTO_EX_INDEX_ENTRY* e = index >= 0 && index < count_of(list) ? tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::value(list, index) : nullptr;
    if (e) {
        e->new_fn = &new_nothing;
        e->dup_fn = &dup_nothing;
        e->free_fn = &free_nothing;
    }
    CRYPTO_lock_release(r->lock);
    return e ? 1 : 0;
}

int varl_crypto_new_ex_data_ex(VARL_LIBRARY_CONTEXT* ctx, int class_index, void* object, CRYPTO_EX_RECORD* record) {
    VARL_EX_REGISTRY* r = get_and_lock(ctx, class_index);
    if (!r) return 0;
    // The record is overwritten without a look at its old contents, so it must be new or already
    // released; a value stack still in it would be lost.
    record->ctx = ctx;
    record->values = nullptr;
    const VARNEL_PTR_STACK* list = r->classes[class_index];
    Entries entries(list, count_of(list));
    CRYPTO_lock_release(r->lock);
    if (!entries.ok()) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (int i = 0; i < entries.size(); ++i) {
        CRYPTO_EX_INDEX_ENTRY* e = entries[i];
        // The value passed is null unless an earlier callback in this loop has already stored
        // something at index i.
        if (e && e->new_fn) tamzel::call(e->new_fn, object, CRYPTO_fetch_ex_data(record, i), record, i, e->argl, e->argp);
    }
    return 1;
}

int CRYPTO_init_ex_data(int class_index, void* object, CRYPTO_EX_RECORD* record) {
    return varl_crypto_new_ex_data_ex(nullptr, class_index, object, record);
}

int CRYPTO_dup_ex_data(int class_index, CRYPTO_EX_RECORD* target, const CRYPTO_EX_RECORD* source) {
    target->ctx = source->ctx;
    if (!source->values) return 1;
    VARL_EX_REGISTRY* r = get_and_lock(source->ctx, class_index);
    if (!r) return 0;
    const VARNEL_PTR_STACK* list = r->classes[class_index];
    int n = count_of(list);
    // Only slots present on both sides are copied: with 4 entries registered and 2 values stored,
    // n is 2 and indexes 0 and 1 are visited.
    if (count_of(source->values) < n) n = count_of(source->values);
    Entries entries(list, n);
    CRYPTO_lock_release(r->lock);
    if (n <= 0) return 1;
    if (!entries.ok()) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Writing the last slot's own value back grows the target to n slots first, so the sets in the
    // loop need no more memory and their results can be ignored.
    if (!CRYPTO_set_ex_data(target, n - 1, CRYPTO_fetch_ex_data(target, n - 1))) return 0;
    for (int i = 0; i < n; ++i) {
        void* v = CRYPTO_fetch_ex_data(source, i);
        CRYPTO_EX_INDEX_ENTRY* e = entries[i];
        // The callback may replace v through the pointer. Without a callback the pointer itself is
        // copied, and both records share what it points to. A 0 ends the copy with the lower slots
        // already stored in the target.
        if (e && e->dup_fn && !tamzel::call(e->dup_fn, target, source, &v, i, e->argl, e->argp)) return 0;
        CRYPTO_set_ex_data(target, i, v);
    }
    return 1;
}

void CRYPTO_release_ex_data(int class_index, void* object, CRYPTO_EX_RECORD* record) {
    if (VARL_EX_REGISTRY* r = get_and_lock(record->ctx, class_index)) {
        const VARNEL_PTR_STACK* list = r->classes[class_index];
        Entries entries(list, count_of(list));
        CRYPTO_lock_release(r->lock);
        if (entries.ok()) {
            // {entry, index} by priority, highest first, empty entries last;
            // insertion keeps equal priorities in index order.
            int n = entries.size();
            int order[kOnStack];
            int* idx = n <= kOnStack ? order : static_cast<int*>(VARL_malloc(sizeof(int) * static_cast<size_t>(n)));
            if (idx) {
                auto before = [&](int a, int b) {
                    CRYPTO_EX_INDEX_ENTRY *x = entries[a], *y = entries[b];
                    if (!x || !y) return x != nullptr && y == nullptr;
                    return x->priority > y->priority;
                };
                // With a null entry at 0, priority 0 at index 1 and priority 5 at index 2, idx
                // grows from [0] to [1, 0] to [2, 1, 0].
                for (int i = 0; i < n; ++i) {
                    int j = i;
                    while (j > 0 && before(i, idx[j - 1])) {
                        idx[j] = idx[j - 1];
                        --j;
                    }
                    idx[j] = i;
                }
                for (int k = 0; k < n; ++k) {
                    CRYPTO_EX_INDEX_ENTRY* e = entries[idx[k]];
                    if (e && e->free_fn)
                        tamzel::call(e->free_fn, object, CRYPTO_fetch_ex_data(record, idx[k]), record, idx[k], e->argl,
                                     e->argp);
                }
                if (idx != order) VARL_free(idx);
            }
        }
    }
    // The value stack goes last because the free callbacks are handed values read from it.
    tamzel::Stack<void>::release(record->values);
    record->values = nullptr;
    record->ctx = nullptr;
}

int CRYPTO_set_ex_data(CRYPTO_EX_RECORD* record, int index, void* value) {
    if (index < 0) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!record->values && !(record->values = tamzel::Stack<void>::create())) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Pads with nulls up to the index: index 3 on an empty record appends four nulls, and the last
    // one is then overwritten.
    while (tamzel::Stack<void>::count(record->values) <= index) {
        if (!tamzel::Stack<void>::append(record->values, nullptr)) {
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    tamzel::Stack<void>::set(record->values, index, value);
    return 1;
}

// A slot that was never set, an index out of range and a stored null all read as null.
void* CRYPTO_fetch_ex_data(const CRYPTO_EX_RECORD* record, int index) {
    if (!record->values || index < 0 || index >= tamzel::Stack<void>::count(record->values)) return nullptr;
    return tamzel::Stack<void>::value(record->values, index);
}

// Runs the new callback of one index for an existing object. It returns 0 when the index has no
// entry or no callback; a freed index still gives 1, since new_nothing is called.
int varl_ex_data_call_new(int class_index, void* object, CRYPTO_EX_RECORD* record, int index) {
    VARL_EX_REGISTRY* r = get_and_lock(record->ctx, class_index);
    if (!r) return 0;
    VARNEL_PTR_STACK* list = r->classes[class_index];
    CRYPTO_EX_INDEX_ENTRY* e = index >= 0 && index < count_of(list) ? tamzel::Stack<CRYPTO_EX_INDEX_ENTRY>::value(list, index) : nullptr;
    CRYPTO_EX_new_fn fn = e ? e->new_fn : nullptr;
    long argl = e ? e->argl : 0;
    void* argp = e ? e->argp : nullptr;
    CRYPTO_lock_release(r->lock);
    if (!fn) return 0;
    tamzel::call(fn, object, static_cast<void*>(nullptr), record, index, argl, argp);
    return 1;
}

// A null value counts as missing, so the callback runs on each call until something non-null is
// stored. A 1 after the callback says that it ran, not that it stored a value.
int CRYPTO_ensure_ex_data(int class_index, void* object, CRYPTO_EX_RECORD* record, int index) {
    if (CRYPTO_fetch_ex_data(record, index)) return 1;
    return varl_ex_data_call_new(class_index, object, record, index);
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_alloc_ex_index, CRYPTO_alloc_ex_index);
TAMZEL_SLOT(CRYPTO_free_ex_index, CRYPTO_free_ex_index);
TAMZEL_SLOT(CRYPTO_init_ex_data, CRYPTO_init_ex_data);
TAMZEL_SLOT(CRYPTO_dup_ex_data, CRYPTO_dup_ex_data);
TAMZEL_SLOT(CRYPTO_release_ex_data, CRYPTO_release_ex_data);
TAMZEL_SLOT(CRYPTO_set_ex_data, CRYPTO_set_ex_data);
TAMZEL_SLOT(CRYPTO_fetch_ex_data, CRYPTO_fetch_ex_data);
TAMZEL_SLOT(CRYPTO_ensure_ex_data, CRYPTO_ensure_ex_data);
