// The name-alias table: names of each type mapped to data or to another name
// of the same type. Per opener, one lock, made once on first use.
#include <algorithm>
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "internal/stack.h"
#include "varnel/stack.h"

namespace {

using HashFn = unsigned long (*)(const char*);
using CompareFn = int (*)(const char*, const char*);
using FreeFn = void (*)(const char*, int, const char*);

// NULL members use the defaults.
struct NameFuncs {
    // Has to agree with compare: names that compare equal must hash equal, or lookups miss them.
    HashFn hash;
    CompareFn compare;
    // Receives name, type and data of an entry as it leaves the table.
    FreeFn free_fn;
};

constexpr int kMaxAliasSteps = 10;

TAMZEL_CELL(CRYPTO_ONCE_FLAG, name_once, CRYPTO_ONCE_INIT);
// Tells whether name_init succeeded; the once flag only tells that it ran.
TAMZEL_CELL(int, name_ready, 0);
TAMZEL_CELL(CRYPTO_SHARED_LOCK*, name_lock, nullptr);
TAMZEL_CELL(LHASH_TABLE*, names, nullptr);
TAMZEL_CELL(VARNEL_PTR_STACK*, name_funcs, nullptr);
// The next type number to hand out; those below OBJ_NAME_TYPE_NUM are predefined.
TAMZEL_CELL(int, name_types, OBJ_NAME_TYPE_NUM);

const NameFuncs* funcs_of(int type) {
    // Null means the defaults apply, as for predefined types before the first OBJ_NAME_new_index
    // call.
    if (*name_funcs == nullptr || type < 0 || type >= tamzel::Stack<NameFuncs>::count(*name_funcs)) return nullptr;
    return tamzel::Stack<NameFuncs>::value(*name_funcs, type);
}

int nocase_compare(const char* a, const char* b) {
    for (;; a++, b++) {
        int d = varl_fold_lower(static_cast<unsigned char>(*a)) - varl_fold_lower(static_cast<unsigned char>(*b));
        // With d equal to 0, reaching the end of a means b has ended too, so the loop never runs
        // past either string.
        if (d != 0 || *a == '\0')
            return d;
    }
}

uint32_t name_hash(const OBJ_NAME* a) {
    const NameFuncs* f = funcs_of(a->type);
    // A hash function given for the type replaces the case-insensitive default; its result is cut
    // to 32 bits.
    uint32_t h = f && f->hash ? static_cast<uint32_t>(tamzel::call(f->hash, a->name)) : lhash_string_hash_nocase(a->name);
    // Mixing in the type spreads equal names of different types; name_compare is what really keeps
    // them apart.
    return h ^ static_cast<uint32_t>(a->type);
}

int name_compare(const OBJ_NAME* a, const OBJ_NAME* b) {
    if (a->type != b->type)
        return a->type - b->type;
    const NameFuncs* f = funcs_of(a->type);
    return f && f->compare ? tamzel::call(f->compare, a->name, b->name) : nocase_compare(a->name, b->name);
}

using Table = tamzel::LHash<OBJ_NAME>;

void name_init() {
    *name_lock = CRYPTO_lock_create();
    // On failure name_ready stays 0, and OBJ_NAME_init reports that to its callers.
    if (*name_lock == nullptr)
        return;
    *names = Table::create<name_hash, name_compare>();
    if (*names == nullptr) {
        CRYPTO_lock_destroy(*name_lock);
        *name_lock = nullptr;
        return;
    }
    *name_ready = 1;
}

// Hands an entry that leaves the table to its type's free function, then frees it.
void release_entry(OBJ_NAME* n) {
    const NameFuncs* f = funcs_of(n->type);
    // Called while the table lock is held exclusively, so it must not call back into functions
    // that take this lock. It comes before the free because it is given the entry's fields.
    if (f && f->free_fn)
        tamzel::call(f->free_fn, n->name, n->type, n->data);
    VARL_free(n);
}

// Entries of one type (all for a negative type), collected under a shared lock.
struct Collect {
    int type;
    OBJ_NAME** items;
    // Both the number collected and the next free index in items.
    int count;
};

void collect_of_type(OBJ_NAME* e, Collect* c) {
    if (c->type < 0 || e->type == c->type) c->items[c->count++] = e;
}

OBJ_NAME** collect(int type, int* count) {
    *count = 0;
    unsigned long n = lhash_count(*names);
    // An empty table and a failed allocation both give null with a count of 0, so the callers'
    // loops simply do nothing.
    if (n == 0)
        return nullptr;
    // Has room for the whole table, whatever the type, so collect_of_type needs no bounds check.
    auto** items = static_cast<OBJ_NAME**>(VARL_malloc(sizeof(OBJ_NAME*) * n));
    if (items == nullptr)
        return nullptr;
    Collect c{type, items, 0};
    Table::walk_arg<Collect, collect_of_type>(*names, &c);
    *count = c.count;
    return items;
}

// Calls fn for the entries of a type, in table order or sorted by name.
void walk_type(int type, void (*fn)(const OBJ_NAME*, void* arg), void* arg, bool sorted) {
    if (!OBJ_NAME_init())
        return;
    // The shared lock is held throughout the callbacks: fn may read the entries but must not
    // insert, delete or purge.
    tamzel::LockGuard guard(*name_lock, true);
    int count;
    OBJ_NAME** items = collect(type, &count);
    if (sorted)
        std::sort(items, items + count,
                  [](const OBJ_NAME* a, const OBJ_NAME* b) { return std::strcmp(a->name, b->name) < 0; });
    for (int i = 0; i < count; i++)
        tamzel::call(fn, static_cast<const OBJ_NAME*>(items[i]), arg);
    VARL_free(items);
}

}  // namespace

extern "C" {

int OBJ_NAME_init(void) {
    // The public functions that use the table, except purge, go through this first, since it
    // creates both the table and its lock.
    return CRYPTO_once(&*name_once, name_init) && *name_ready;
}

int OBJ_NAME_new_index(HashFn hash_func, CompareFn cmp_func, FreeFn free_func) {
    if (!OBJ_NAME_init())
        return 0;
    tamzel::LockGuard guard(*name_lock);
    if (*name_funcs == nullptr && (*name_funcs = tamzel::Stack<NameFuncs>::create()) == nullptr) {
        VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = (*name_types)++;
    // The stack is indexed by type, so the first call also fills the places of the predefined
    // types, from 0 through ret. Those zeroed rows select the defaults.
    while (tamzel::Stack<NameFuncs>::count(*name_funcs) <= ret) {
        auto* f = static_cast<NameFuncs*>(VARL_zalloc(sizeof(NameFuncs)));
        if (f == nullptr || !tamzel::Stack<NameFuncs>::append(*name_funcs, f)) {
            VARL_free(f);
            VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    auto* f = tamzel::Stack<NameFuncs>::value(*name_funcs, ret);
    // A null argument leaves the member null and thereby keeps the default for it.
    if (hash_func != nullptr)
        f->hash = hash_func;
    if (cmp_func != nullptr)
        f->compare = cmp_func;
    if (free_func != nullptr)
        f->free_fn = free_func;
    return ret;
}

const char* OBJ_NAME_lookup(const char* name, int type) {
    if (name == nullptr || !OBJ_NAME_init())
        return nullptr;
    tamzel::LockGuard guard(*name_lock, true);
    // With the alias flag, an alias returns the name it points to instead of being followed.
    bool want_alias = (type & OBJ_NAME_ALIAS) != 0;
    OBJ_NAME key{type & ~OBJ_NAME_ALIAS, 0, name, nullptr};
    for (int steps = 0;;) {
        const OBJ_NAME* e = Table::fetch(*names, &key);
        if (e == nullptr)
            return nullptr;
        if (!e->alias || want_alias)
            return e->data;
        // Ends chains that loop: ten aliases in a row are followed, the eleventh gives null.
        if (++steps > kMaxAliasSteps)
            return nullptr;
        // The type in key is unchanged, so an alias can only lead to a name of its own type.
        key.name = e->data;
    }
}

int OBJ_NAME_insert(const char* name, int type, const char* data) {
    if (!OBJ_NAME_init())
        return 0;
    // The entry keeps the pointers it is given, not copies, so name and data must outlive it or be
    // freed by the type's free_fn.
    auto* n = static_cast<OBJ_NAME*>(VARL_malloc(sizeof(OBJ_NAME)));
    if (n == nullptr)
        return 0;
    *n = {type & ~OBJ_NAME_ALIAS, type & OBJ_NAME_ALIAS, name, data};
    tamzel::LockGuard guard(*name_lock);
    OBJ_NAME* old = Table::store(*names, n);
    if (old != nullptr) {
        // The new entry took the place of one with the same type and name; replacing counts as
        // success.
        release_entry(old);
        return 1;
    }
    // A null from store means either a new name or an entry that could not be stored; the failure
    // count tells them apart, and in the second case n is still ours to free.
    if (lhash_failures(*names)) {
        VARL_free(n);
        return 0;
    }
    return 1;
}

int OBJ_NAME_delete(const char* name, int type) {
    if (!OBJ_NAME_init())
        return 0;
    tamzel::LockGuard guard(*name_lock);
    OBJ_NAME key{type & ~OBJ_NAME_ALIAS, 0, name, nullptr};
    // The alias flag is masked out of the key, so aliases and plain names are deleted alike.
    OBJ_NAME* old = Table::remove(*names, &key);
    if (old == nullptr)
        return 0;
    release_entry(old);
    return 1;
}

void OBJ_NAME_purge(int type) {
    // Tested before locking, because without a table there is no lock to take either.
    if (*names == nullptr)
        return;
    {
        // The inner block ends the guard before the lock itself is destroyed below.
        tamzel::LockGuard guard(*name_lock);
        unsigned long load = lhash_contract_load(*names);
        lhash_set_contract_load(*names, 0);
        int count;
        // Removal works from a collected list, so the table is not changed while it is being
        // walked.
        OBJ_NAME** items = collect(type, &count);
        for (int i = 0; i < count; i++) {
            // Removed before release: finding the entry compares its name, which free_fn may free.
            Table::remove(*names, items[i]);
            release_entry(items[i]);
        }
        VARL_free(items);
        lhash_set_contract_load(*names, load);
        // Purging one type ends here and keeps the table, lock and registered functions for the
        // others.
        if (type >= 0)
            return;
        lhash_destroy(*names);
        *names = nullptr;
        // Goes after the entries, since release_entry looks up free_fn in this stack.
        tamzel::Stack<NameFuncs>::release_freeing(*name_funcs);
        *name_funcs = nullptr;
    }
    // With the table gone a later use starts afresh.
    CRYPTO_lock_destroy(*name_lock);
    *name_lock = nullptr;
    *name_ready = 0;
    *name_once = CRYPTO_ONCE_INIT;
    *name_types = OBJ_NAME_TYPE_NUM;
}

void OBJ_NAME_each(int type, void (*fn)(const OBJ_NAME*, void* arg), void* arg) { walk_type(type, fn, arg, false); }

void OBJ_NAME_each_sorted(int type, void (*fn)(const OBJ_NAME*, void* arg), void* arg) {
    walk_type(type, fn, arg, true);
}

}  // extern "C"

TAMZEL_SLOT(OBJ_NAME_init, OBJ_NAME_init);
TAMZEL_SLOT(OBJ_NAME_new_index, OBJ_NAME_new_index);
TAMZEL_SLOT(OBJ_NAME_lookup, OBJ_NAME_lookup);
TAMZEL_SLOT(OBJ_NAME_insert, OBJ_NAME_insert);
TAMZEL_SLOT(OBJ_NAME_delete, OBJ_NAME_delete);
TAMZEL_SLOT(OBJ_NAME_purge, OBJ_NAME_purge);
TAMZEL_SLOT(OBJ_NAME_each, OBJ_NAME_each);
TAMZEL_SLOT(OBJ_NAME_each_sorted, OBJ_NAME_each_sorted);
