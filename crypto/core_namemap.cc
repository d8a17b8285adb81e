// The name map of a library context: names to numbers, case-insensitive.
// Numbers come from an atomic counter and are never reused.
#include <string.h>

#include "internal/call.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/threads.h"

// Keeps a table from names to numbers, so that several spellings can share one identity. Each
// entry owns a copy of its name. The lookup and register functions take the map's lock and then
// call helpers that take none, so code already holding the lock must use the helpers. A map from
// varl_namemap_create belongs to its caller, while one made for a context's slot carries this flag
// and is freed through the slot.
#define NAMEMAP_OWNED_BY_CTX 0x80000000u

struct name_map_st {
    uint32_t flags;
    CRYPTO_SHARED_LOCK* lock;
    LHASH_TABLE* names;
    int32_t max_number;
};

namespace {

struct NameEntry {
    char* name;
    int number;
};

using Names = tamzel::LHash<NameEntry>;

// Hash and comparison must both ignore case: spellings that compare equal need the same hash, or a
// stored name would be missed.
uint32_t name_hash(const NameEntry* e) { return lhash_string_hash_nocase(e->name); }
int name_compare(const NameEntry* a, const NameEntry* b) { return VARNEL_compare_nocase(a->name, b->name); }

void entry_free(NameEntry* e) {
    VARL_free(e->name);
    VARL_free(e);
}

const VARL_LIB_CTX_SLOT_METHOD kNamemapMethod = {0, &varl_namemap_slot_new, &varl_namemap_slot_free};

// The result can still be null, so callers test it. The const is dropped because reading needs the
// lock too.
NAME_MAP* map_or_default(const NAME_MAP* map) {
    return map ? const_cast<NAME_MAP*>(map) : varl_namemap_of_ctx(nullptr);
}

// Looks up a name of given length; the caller holds the lock.
int lookup_locked(const NAME_MAP* map, const char* name, size_t length) {
    // The table functions read a terminated string, so the counted name is copied first. A failed
    // copy gives 0, the same answer as an unknown name.
    char* copy = VARL_strndup(name, length);
    if (!copy) return 0;
    NameEntry probe{copy, 0};
    NameEntry* e = Names::fetch(map->names, &probe);
    VARL_free(copy);
    return e ? e->number : 0;
}

// Called with the write lock held.
int namemap_add_name_n(NAME_MAP* map, int number, const char* name, size_t length) {
    char* copy = VARL_strndup(name, length);
    if (!copy) return 0;
    NameEntry probe{copy, 0};
    NameEntry* old = Names::fetch(map->names, &probe);
    // A name keeps its first number: registering one that holds 4 under 9 returns 4 and changes
    // nothing.
    if (old && old->number != 0) {
        VARL_free(copy);
        return old->number;
    }
    auto* e = static_cast<NameEntry*>(VARL_malloc(sizeof(NameEntry)));
    if (!e) {
        VARL_free(copy);
        return 0;
    }
    e->name = copy;
    // Number 0 asks for a fresh one: with the counter at 6 the entry gets 7, and 0 stays free to
    // mean not found. A number given by the caller leaves the counter alone.
    e->number = number != 0 ? number : __atomic_add_fetch(&map->max_number, 1, __ATOMIC_SEQ_CST);
    NameEntry* replaced = Names::store(map->names, e);
    if (lhash_failures(map->names)) {
        entry_free(e);
        return 0;
    }
    if (replaced) entry_free(replaced);
    return e->number;
}

void map_free(NAME_MAP* map) {
    if (!map) return;
    if (map->names) {
        Names::walk(map->names, &entry_free);
        lhash_destroy(map->names);
    }
    CRYPTO_lock_destroy(map->lock);
    VARL_free(map);
}

struct Collect {
    int number;
    const char** names;
    size_t n;
};

void collect(void* item, void* arg) {
    auto* e = static_cast<NameEntry*>(item);
    auto* c = static_cast<Collect*>(arg);
    if (e->number == c->number) c->names[c->n++] = e->name;
}

struct NameAt {
    size_t index;
    const char* found;
};

void name_at(const char* name, void* arg) {
    auto* a = static_cast<NameAt*>(arg);
    // For index 1 the first call leaves 0, and the second sets found and wraps the unsigned index
    // to its largest value, so later names do not match.
    if (a->index-- == 0) a->found = name;
}

}  // namespace

extern "C" {

NAME_MAP* varl_namemap_create(void) {
    auto* m = static_cast<NAME_MAP*>(VARL_zalloc(sizeof(NAME_MAP)));
    if (!m) return nullptr;
    m->lock = CRYPTO_lock_create();
    m->names = Names::create(&name_hash, &name_compare);
    if (!m->lock || !m->names) {
        map_free(m);
        return nullptr;
    }
    return m;
}

// Does nothing for a map that a context owns, so a caller may release either kind.
void varl_namemap_release(NAME_MAP* map) {
    if (map && !(map->flags & NAMEMAP_OWNED_BY_CTX)) map_free(map);
}

void* varl_namemap_slot_new(VARL_LIBRARY_CONTEXT*) {
    NAME_MAP* m = varl_namemap_create();
    if (m) m->flags |= NAMEMAP_OWNED_BY_CTX;
    return m;
}

void varl_namemap_slot_free(void* data) {
    auto* m = static_cast<NAME_MAP*>(data);
    if (!m) return;
    m->flags &= ~NAMEMAP_OWNED_BY_CTX;
    map_free(m);
}

NAME_MAP* varl_namemap_of_ctx(VARL_LIBRARY_CONTEXT* ctx) {
    // The built-in algorithm names join once the object table is in the
    // library; until then a context's map starts empty.
    return static_cast<NAME_MAP*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_NAMEMAP_SLOT, &kNamemapMethod));
}

int varl_namemap_is_empty(NAME_MAP* map) { return !map || __atomic_load_n(&map->max_number, __ATOMIC_SEQ_CST) == 0; }

int varl_namemap_lookup_n(const NAME_MAP* map, const char* name, size_t length) {
    NAME_MAP* m = map_or_default(map);
    if (!m || !name) return 0;
    tamzel::LockGuard hold(m->lock, true);
    return lookup_locked(m, name, length);
}

int varl_namemap_lookup(const NAME_MAP* map, const char* name) {
    return name ? varl_namemap_lookup_n(map, name, strlen(name)) : 0;
}

int varl_namemap_register_name_n(NAME_MAP* map, int number, const char* name, size_t length) {
    NAME_MAP* m = map_or_default(map);
    if (!m || !name || length == 0) return 0;
    tamzel::LockGuard hold(m->lock);
    return namemap_add_name_n(m, number, name, length);
}

int varl_namemap_register_name(NAME_MAP* map, int number, const char* name) {
    return name ? varl_namemap_register_name_n(map, number, name, strlen(name)) : 0;
}

// Gives a separated list of names one shared number. With "A:B", separator ':', number 0 and B
// already 5, the first pass settles on 5 and the second stores A under 5. A null map is an error
// here, not a request for the default one.
int varl_namemap_add_names(NAME_MAP* map, int number, const char* names, char separator) {
    if (!map) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (!names) return number;
    tamzel::LockGuard hold(map->lock);
    int running = number;
    // First pass: every name must agree with the number so far.
    for (const char* p = names; *p;) {
        const char* q = strchr(p, separator);
        size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
        // An empty name as in "A::B" fails the call, but a separator at the very end passes,
        // because the loop stops at the terminator.
        if (len == 0) {
            VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_BAD_ALGORITHM_NAME);
            return 0;
        }
        int this_number = lookup_locked(map, p, len);
        // The first known name supplies the number if none was given. Nothing is stored in this
        // pass, so a conflict leaves the map as it was.
        if (running == 0) {
            running = this_number;
        } else if (this_number != 0 && this_number != running) {
            VARL_RAISE_DATA(ERR_LIB_CRYPTO, CRYPTO_R_CONFLICTING_NAMES,
                            "\"%.*s\" has an existing different identity %d (from \"%s\")", static_cast<int>(len), p,
                            this_number, names);
            return 0;
        }
        if (!q) break;
        p = q + 1;
    }
    // Second pass: register them all under that number.
    for (const char* p = names; *p;) {
        const char* q = strchr(p, separator);
        size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
        int got = namemap_add_name_n(map, running, p, len);
        // When all names are new, the first insert draws the number and the others must follow it.
        if (running == 0) running = got;
        if (got == 0 || got != running) {
            VARL_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, "Got number %d when expecting %d", got, running);
            return 0;
        }
        if (!q) break;
        p = q + 1;
    }
    return running;
}

// Names are gathered under the lock and the callback runs after its release, so it may call back
// into the map. An empty table returns 0, while a number without names returns 1 and makes no
// call.
int varl_namemap_each_name(const NAME_MAP* map, int number, varl_namemap_name_fn fn, void* arg) {
    if (!map) return 0;
    Collect c{number, nullptr, 0};
    {
        tamzel::LockGuard hold(map->lock, true);
        unsigned long total = lhash_count(map->names);
        if (total == 0) return 0;
        c.names = static_cast<const char**>(VARL_malloc(total * sizeof(const char*)));
        if (!c.names) return 0;
        lhash_walk_arg(map->names, &collect, &c);
    }
    for (size_t i = 0; i < c.n; i++) tamzel::call(fn, c.names[i], arg);
    VARL_free(c.names);
    return 1;
}

const char* varl_namemap_name_at(const NAME_MAP* map, int number, size_t index) {
    NameAt a{index, nullptr};
    if (!varl_namemap_each_name(map, number, &name_at, &a)) return nullptr;
    return a.found;
}

}  // extern "C"
