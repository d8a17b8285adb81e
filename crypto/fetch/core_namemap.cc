// The name map of a library context: names to numbers, case-insensitive.
// Numbers come from an atomic counter and are never reused.
#include <string.h>

#include "internal/call.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/legacy_names.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/threads.h"
#include "internal/stack.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

#define NAMEMAP_OWNED_BY_CTX 0x80000000u

struct NameIndex;

struct name_map_st {
    uint32_t flags;
    CRYPTO_SHARED_LOCK* lock;
    LHASH_TABLE* names;
    int32_t max_number;
    // The names of every number in hash-table order, built by one walk of
    // the whole table when a number is first asked for; read under the read
    // lock, built under the write lock and made stale by every change of the
    // table (which may change its order). A stale index stays allocated
    // until the next one replaces it, so the blocks a map holds do not
    // depend on when names were added.
    NameIndex* index;
    bool index_valid;
};

namespace {

struct NameEntry {
    char* name;
    int number;
};

using Names = tamzel::LHash<NameEntry>;

}  // namespace

// One block: the first name of number i is names[start[i]], its last
// names[start[i + 1] - 1].
struct NameIndex {
    int32_t size;  // numbers 0 .. size - 1
    uint32_t* start;
    const char** names;
};

namespace {

// Called with the write lock held.
void stale_index(NAME_MAP* map) { map->index_valid = false; }

struct Count {
    uint32_t* start;
    int32_t size;
    int32_t top;
};

void count_entry(NameEntry* e, Count* c) {
    if (e->number > c->top) c->top = e->number;
    if (c->start && e->number > 0 && e->number < c->size) c->start[e->number + 1]++;
}

struct Place {
    NameIndex* index;
    uint32_t* next;
};

void place_entry(NameEntry* e, Place* p) {
    if (e->number > 0 && e->number < p->index->size) p->index->names[p->next[e->number]++] = e->name;
}

// Builds the index; called with the write lock held. Nothing is built when
// memory is short: walks then collect from the table as before.
void build_index(NAME_MAP* map) {
    if (map->index_valid) return;
    Count c{nullptr, 0, 0};
    Names::walk_arg<Count, count_entry>(map->names, &c);
    const size_t size = static_cast<size_t>(c.top) + 1;
    const size_t total = lhash_count(map->names);
    const size_t bytes = sizeof(NameIndex) + (size + 1) * sizeof(uint32_t) * 2 + total * sizeof(const char*);
    auto* block = static_cast<unsigned char*>(VARL_zalloc(bytes));
    if (!block) return;
    auto* index = reinterpret_cast<NameIndex*>(block);
    index->size = static_cast<int32_t>(size);
    index->start = reinterpret_cast<uint32_t*>(block + sizeof(NameIndex));
    uint32_t* next = index->start + size + 1;
    index->names = reinterpret_cast<const char**>(next + size + 1);
    c.start = index->start;
    c.size = index->size;
    Names::walk_arg<Count, count_entry>(map->names, &c);
    for (size_t i = 1; i <= size; i++) index->start[i] += index->start[i - 1];
    for (size_t i = 0; i < size; i++) next[i] = index->start[i];
    Place p{index, next};
    Names::walk_arg<Place, place_entry>(map->names, &p);
    VARL_free(map->index);
    map->index = index;
    map->index_valid = true;
}


uint32_t name_hash(const NameEntry* e) { return lhash_string_hash_nocase(e->name); }
int name_compare(const NameEntry* a, const NameEntry* b) { return VARNEL_compare_nocase(a->name, b->name); }

void entry_free(NameEntry* e) {
    VARL_free(e->name);
    VARL_free(e);
}

const VARL_LIB_CTX_SLOT_METHOD kNamemapMethod = {0, &varl_namemap_slot_new, &varl_namemap_slot_free};

NAME_MAP* map_or_default(const NAME_MAP* map) {
    return map ? const_cast<NAME_MAP*>(map) : varl_namemap_of_ctx(nullptr);
}

// Looks up a name of given length; the caller holds the lock.
int lookup_locked(const NAME_MAP* map, const char* name, size_t length) {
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
    e->number = number != 0 ? number : __atomic_add_fetch(&map->max_number, 1, __ATOMIC_SEQ_CST);
    NameEntry* replaced = Names::store(map->names, e);
    if (lhash_failures(map->names)) {
        entry_free(e);
        return 0;
    }
    if (replaced) entry_free(replaced);
    stale_index(map);
    return e->number;
}

void map_free(NAME_MAP* map) {
    if (!map) return;
    VARL_free(map->index);
    if (map->names) {
        Names::walk<entry_free>(map->names);
        lhash_destroy(map->names);
    }
    CRYPTO_lock_destroy(map->lock);
    VARL_free(map);
}

// The next separator of a name list; a NUL separator is the end of the text.
const char* separator_in(const char* p, char separator) { return separator ? strchr(p, separator) : nullptr; }

struct Collect {
    int number;
    const char** names;
    size_t n;
};

void collect(NameEntry* e, Collect* c) {
    if (e->number == c->number) c->names[c->n++] = e->name;
}

struct NameAt {
    size_t index;
    const char* found;
};

void name_at(const char* name, void* arg) {
    auto* a = static_cast<NameAt*>(arg);
    if (a->index-- == 0) a->found = name;
}

constexpr int kNidDhx = 920;  // "dhpublicnumber", also known as "DHX"
constexpr int kNidSm2 = 1172;
// Longest dotted OID registered as a name; a longer one is left out rather
// than cut into a different identifier.
constexpr size_t kMaxOidText = 50;

// Names of one type of the algorithm-name table, copied so that the records
// are looked up after the table's lock is released.
void collect_name(const OBJ_NAME* on, void* arg) {
    char* copy = VARL_strdup(on->name);
    if (copy && !tamzel::Stack<char>::append(static_cast<VARNEL_PTR_STACK*>(arg), copy)) VARL_free(copy);
}

void legacy_method_names(NAME_MAP* map, int type) {
    VARNEL_PTR_STACK* names = tamzel::Stack<char>::create();
    if (!names) return;
    OBJ_NAME_each(type, &collect_name, names);
    for (int i = 0, n = tamzel::Stack<char>::count(names); i < n; i++) {
        const char* record = OBJ_NAME_lookup(tamzel::Stack<char>::value(names, i), type);
        if (!record) continue;
        int nid = type == OBJ_NAME_TYPE_CIPHER_METH ? EVP_CIPHER_base_nid_of(reinterpret_cast<const EVP_CIPHER*>(record))
                                                    : EVP_MD_nid_of(reinterpret_cast<const EVP_MD*>(record));
        varl_namemap_legacy_names(map, 0, nid, nullptr);
    }
    tamzel::Stack<char>::release_freeing(names);
}

void key_type_names(NAME_MAP* map, const EVP_PKEY_ASN1_OPS* method) {
    int id = 0, base_id = 0, flags = 0;
    const char* pem = nullptr;
    if (!method || !EVP_PKEY_asn1_read_info(&id, &base_id, &flags, nullptr, &pem, method) || id == 0) return;
    if (!(flags & ASN1_PKEY_ALIAS)) {
        if (id == kNidDhx) varl_namemap_legacy_names(map, 0, id, "DHX");
        varl_namemap_legacy_names(map, 0, id, pem);
    } else if (id == kNidSm2) {
        // An alias of EC keys that providers treat as a key type of its own.
        varl_namemap_legacy_names(map, 0, id, pem);
    } else {
        varl_namemap_legacy_names(map, base_id, id, pem);
    }
}

// Gives the legacy ciphers, digests and key types their numbers so that
// provider algorithms of the same names share them.
void fill_from_registries(NAME_MAP* map) {
    VARNEL_init_crypto(VARNEL_INIT_ADD_ALL_CIPHERS | VARNEL_INIT_ADD_ALL_DIGESTS, nullptr);
    legacy_method_names(map, OBJ_NAME_TYPE_CIPHER_METH);
    legacy_method_names(map, OBJ_NAME_TYPE_MD_METH);
    for (int i = 0, n = EVP_PKEY_asn1_count(); i < n; i++) key_type_names(map, EVP_PKEY_asn1_at(i));
}

// Filled while nothing has a number yet; a second task filling at the same
// time only finds the names already there.
NAME_MAP* filled(NAME_MAP* map) {
    if (map && varl_namemap_is_empty(map)) fill_from_registries(map);
    return map;
}

}  // namespace

extern "C" {

NAME_MAP* varl_namemap_create(void) {
    auto* m = static_cast<NAME_MAP*>(VARL_zalloc(sizeof(NAME_MAP)));
    if (!m) return nullptr;
    m->lock = CRYPTO_lock_create();
    m->names = Names::create<name_hash, name_compare>();
    if (!m->lock || !m->names) {
        map_free(m);
        return nullptr;
    }
    return m;
}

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
    return filled(static_cast<NAME_MAP*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_NAMEMAP_SLOT, &kNamemapMethod)));
}

NAME_MAP* varl_namemap_of_ctx_after(VARL_LIBRARY_CONTEXT* ctx, int slot, const VARL_LIB_CTX_SLOT_METHOD* method,
                                    void** value) {
    void* map = nullptr;
    varl_lib_ctx_slot_pair(ctx, slot, method, value, VARL_LIB_CTX_NAMEMAP_SLOT, &kNamemapMethod, &map);
    return filled(static_cast<NAME_MAP*>(map));
}

int varl_namemap_is_empty(NAME_MAP* map) { return !map || __atomic_load_n(&map->max_number, __ATOMIC_SEQ_CST) == 0; }

int varl_namemap_lookup_n(const NAME_MAP* map, const char* name, size_t length) {
    NAME_MAP* m = map_or_default(map);
    if (!m || !name) return 0;
    tamzel::LockGuard hold(m->lock, true);
    return lookup_locked(m, name, length);
}

int varl_namemap_lookup(const NAME_MAP* map, const char* name) {
    if (!name) return 0;
    NAME_MAP* m = map_or_default(map);
    if (!m) return 0;
    // A whole string is its own probe: no copy to end it.
    NameEntry probe{const_cast<char*>(name), 0};
    tamzel::LockGuard hold(m->lock, true);
    NameEntry* e = Names::fetch(m->names, &probe);
    return e ? e->number : 0;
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
        const char* q = separator_in(p, separator);
        size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
        if (len == 0) {
            VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_BAD_ALGORITHM_NAME);
            return 0;
        }
        int this_number = lookup_locked(map, p, len);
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
        const char* q = separator_in(p, separator);
        size_t len = q ? static_cast<size_t>(q - p) : strlen(p);
        int got = namemap_add_name_n(map, running, p, len);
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

int varl_namemap_each_name(const NAME_MAP* map, int number, varl_namemap_name_fn fn, void* arg) {
    if (!map) return 0;
    auto* m = const_cast<NAME_MAP*>(map);
    Collect c{number, nullptr, 0};
    bool unindexed = false;
    // The few names of one number are copied out on the stack.
    const char* few[16];
    {
        tamzel::LockGuard hold(m->lock, true);
        unsigned long total = lhash_count(m->names);
        if (total == 0) return 0;
        const NameIndex* index = number > 0 && m->index_valid ? m->index : nullptr;
        if (index) {
            const uint32_t first = number < index->size ? index->start[number] : 0;
            c.n = number < index->size ? index->start[number + 1] - first : 0;
            c.names = c.n <= sizeof few / sizeof few[0]
                          ? few
                          : static_cast<const char**>(VARL_malloc(c.n * sizeof(const char*)));
            if (!c.names) return 0;
            if (c.n) memcpy(c.names, index->names + first, c.n * sizeof(const char*));
        } else {
            c.names = static_cast<const char**>(VARL_malloc(total * sizeof(const char*)));
            if (!c.names) return 0;
            Names::walk_arg<Collect, collect>(m->names, &c);
            unindexed = number > 0;
        }
    }
    if (unindexed) {
        tamzel::LockGuard hold(m->lock);
        build_index(m);
    }
    for (size_t i = 0; i < c.n; i++) tamzel::call(fn, c.names[i], arg);
    if (c.names != few) VARL_free(c.names);
    return 1;
}

const char* varl_namemap_name_at(const NAME_MAP* map, int number, size_t index) {
    NameAt a{index, nullptr};
    if (!varl_namemap_each_name(map, number, &name_at, &a)) return nullptr;
    return a.found;
}

int varl_namemap_legacy_names(NAME_MAP* map, int base_nid, int nid, const char* extra) {
    int number = 0;
    // A name that is missing or cannot be registered keeps the number so far.
    auto add = [&](const char* name) {
        int got = name ? varl_namemap_register_name(map, number, name) : 0;
        if (got != 0) number = got;
    };
    if (base_nid != 0) {
        add(OBJ_nid2sn(base_nid));
        add(OBJ_nid2ln(base_nid));
    }
    if (nid != 0) {
        add(OBJ_nid2sn(nid));
        add(OBJ_nid2ln(nid));
        if (ASN1_OBJECT* obj = OBJ_nid2obj(nid)) {
            char text[kMaxOidText + 1];
            int len = OBJ_object_to_text(text, sizeof(text), obj, 1);
            if (len > 0 && static_cast<size_t>(len) <= kMaxOidText) add(text);
        }
    }
    add(extra);
    return number;
}

}  // extern "C"
