// Linear hashing: the table grows and shrinks one bucket at a time, moving
// only the nodes of that bucket, so no operation rehashes the whole table.
#include "varnel/lhash.h"

#include <atomic>
#include <cstring>

#include "internal/call.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

constexpr uint32_t kInitialActive = 8;
constexpr uint32_t kInitialAllocated = 16;
constexpr uint32_t kUpLoad = 512;  // 2 items per bucket
constexpr uint32_t kDownLoad = 256;
constexpr uint32_t kMinActive = 16;

int string_compare(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

uint32_t string_hash_as(const char* text, bool fold) {
    if (!text || !*text) return 0;
    uint32_t h = 0, n = 256;
    for (const char* p = text; *p; ++p) {
        uint32_t c = static_cast<unsigned char>(*p);
        if (fold) c = static_cast<uint32_t>(tamzel::ascii::to_lower(static_cast<int>(c)));
        uint32_t v = n | c;
        n += 256;
        uint32_t r = ((v >> 2) ^ v) & 15;
        h = (r ? (h << r) | (h >> (32 - r)) : h) ^ (v * v);
    }
    return (h >> 16) ^ h;
}

uint32_t string_hash_item(const void* item) { return string_hash_as(static_cast<const char*>(item), false); }

// The error count is read and cleared by lookups that callers run under a
// shared lock, so every access is atomic, and a lookup writes it only when
// it is not already 0.
std::atomic_ref<int> errors_of(const LHASH_TABLE* t) { return std::atomic_ref<int>(const_cast<int&>(t->errors)); }
int errors_now(const LHASH_TABLE* t) { return errors_of(t).load(std::memory_order_relaxed); }
void count_error(LHASH_TABLE* t) { errors_of(t).fetch_add(1, std::memory_order_relaxed); }
void clear_errors(LHASH_TABLE* t) {
    if (errors_now(t) != 0) errors_of(t).store(0, std::memory_order_relaxed);
}

// Walks of a table that callers share under a read lock run side by side,
// so the count of walks in progress is atomic too.
std::atomic_ref<uint32_t> walks_of(LHASH_TABLE* t) { return std::atomic_ref<uint32_t>(t->walking); }

// Load in 1/256 items per bucket; 64-bit so that large counts cannot wrap.
uint64_t load_of(const LHASH_TABLE* t) { return uint64_t{t->count} * 256 / t->active; }

uint32_t bucket_of(const LHASH_TABLE* t, uint32_t h) {
    uint32_t b = h % t->split_limit;
    if (b < t->split) b = h % t->allocated;
    return b;
}

// The link that points at the node equal to item (or at the chain's end).
LHASH_NODE** find(LHASH_TABLE* t, const void* item, uint32_t* hash_out) {
    uint32_t h = tamzel::call(t->hash, item);
    *hash_out = h;
    LHASH_NODE** link = &t->buckets[bucket_of(t, h)];
    for (; *link; link = &(*link)->next)
        if ((*link)->hash == h && tamzel::call(t->compare, static_cast<const void*>((*link)->item), item) == 0)
            break;
    return link;
}

bool expand(LHASH_TABLE* t) {
    uint32_t p = t->split;
    uint32_t limit_before = t->split_limit;
    uint32_t alloc_before = t->allocated;
    if (p + 1 >= t->split_limit) {
        size_t bytes = sizeof(LHASH_NODE*) * size_t{alloc_before} * 2;
        auto* grown = static_cast<LHASH_NODE**>(VARL_realloc(t->buckets, bytes));
        if (!grown) {
            count_error(t);
            return false;
        }
        std::memset(grown + alloc_before, 0, sizeof(LHASH_NODE*) * alloc_before);
        t->buckets = grown;
        t->split_limit = alloc_before;
        t->allocated = alloc_before * 2;
        t->split = 0;
    } else {
        t->split = p + 1;
    }
    ++t->active;
    LHASH_NODE** to = &t->buckets[p + limit_before];
    *to = nullptr;
    for (LHASH_NODE** link = &t->buckets[p]; *link;) {
        LHASH_NODE* n = *link;
        if (n->hash % alloc_before != p) {
            *link = n->next;
            n->next = *to;
            *to = n;
        } else {
            link = &n->next;
        }
    }
    return true;
}

void contract(LHASH_TABLE* t) {
    uint32_t last = t->split + t->split_limit - 1;
    LHASH_NODE* chain = t->buckets[last];
    if (t->split == 0) {
        auto* shrunk =
            static_cast<LHASH_NODE**>(VARL_realloc(t->buckets, sizeof(LHASH_NODE*) * size_t{t->split_limit}));
        if (!shrunk) {
            count_error(t);
            return;
        }
        t->buckets = shrunk;
        t->allocated /= 2;
        t->split_limit /= 2;
        t->split = t->split_limit - 1;
    } else {
        --t->split;
    }
    --t->active;
    t->buckets[last] = nullptr;
    LHASH_NODE** end = &t->buckets[t->split];
    while (*end) end = &(*end)->next;
    *end = chain;
}

void free_nodes(LHASH_TABLE* t) {
    for (uint32_t i = 0; i < t->active; ++i) {
        for (LHASH_NODE* n = t->buckets[i]; n;) {
            LHASH_NODE* next = n->next;
            VARL_free(n);
            n = next;
        }
        t->buckets[i] = nullptr;
    }
    t->count = 0;
}

bool should_contract(const LHASH_TABLE* t) { return t->active > kMinActive && t->down_load >= load_of(t); }

// A contraction during a walk would move the last bucket's nodes into a
// bucket not yet walked, and the walk would meet them twice; so removals
// made by the callback contract only once the walk is over.
template <class F>
void walk(LHASH_TABLE* t, F&& visit) {
    if (!t || t->count == 0) return;
    walks_of(t).fetch_add(1, std::memory_order_relaxed);
    for (uint32_t i = t->active; i-- > 0;) {
        for (LHASH_NODE* n = t->buckets[i]; n;) {
            LHASH_NODE* next = n->next;  // the callback may remove this item
            visit(n->item);
            n = next;
        }
    }
    if (walks_of(t).fetch_sub(1, std::memory_order_relaxed) != 1) return;
    while (should_contract(t)) {
        uint32_t before = t->active;
        contract(t);
        if (t->active == before) break;  // the array could not shrink
    }
}

}  // namespace

extern "C" {

LHASH_TABLE* lhash_create(LHASH_HASH_FN hash, LHASH_COMP_FN compare) {
    auto* t = static_cast<LHASH_TABLE*>(VARL_zalloc(sizeof(LHASH_TABLE)));
    if (!t) return nullptr;
    t->buckets = static_cast<LHASH_NODE**>(VARL_zalloc(sizeof(LHASH_NODE*) * kInitialAllocated));
    if (!t->buckets) {
        VARL_free(t);
        return nullptr;
    }
    t->compare = compare ? compare : &string_compare;
    t->hash = hash ? hash : &string_hash_item;
    t->active = kInitialActive;
    t->allocated = kInitialAllocated;
    t->split_limit = kInitialActive;
    t->up_load = kUpLoad;
    t->down_load = kDownLoad;
    return t;
}

void lhash_destroy(LHASH_TABLE* t) {
    if (!t) return;
    free_nodes(t);
    VARL_free(t->buckets);
    VARL_free(t);
}

void lhash_flush(LHASH_TABLE* t) {
    if (t) free_nodes(t);
}

void* lhash_store(LHASH_TABLE* t, void* item) {
    if (!t) return nullptr;
    clear_errors(t);
    if (load_of(t) >= t->up_load && !expand(t)) return nullptr;
    uint32_t h;
    LHASH_NODE** link = find(t, item, &h);
    if (*link) {
        void* old = (*link)->item;
        (*link)->item = item;
        return old;
    }
    auto* n = static_cast<LHASH_NODE*>(VARL_malloc(sizeof(LHASH_NODE)));
    if (!n) {
        count_error(t);
        return nullptr;
    }
    n->item = item;
    n->next = nullptr;
    n->hash = h;
    *link = n;
    ++t->count;
    return nullptr;
}

void* lhash_remove(LHASH_TABLE* t, const void* item) {
    if (!t) return nullptr;
    clear_errors(t);
    uint32_t h;
    LHASH_NODE** link = find(t, item, &h);
    LHASH_NODE* n = *link;
    if (!n) return nullptr;
    void* found = n->item;
    *link = n->next;
    VARL_free(n);
    --t->count;
    if (walks_of(t).load(std::memory_order_relaxed) == 0 && should_contract(t)) contract(t);
    return found;
}

void* lhash_fetch(LHASH_TABLE* t, const void* item) {
    if (!t) return nullptr;
    clear_errors(t);
    uint32_t h;
    LHASH_NODE* n = *find(t, item, &h);
    return n ? n->item : nullptr;
}

void lhash_walk(LHASH_TABLE* t, LHASH_DOALL_FN fn) {
    walk(t, [fn](void* item) { tamzel::call(fn, item); });
}

void lhash_walk_arg(LHASH_TABLE* t, LHASH_DOALL_ARG_FN fn, void* arg) {
    walk(t, [fn, arg](void* item) { tamzel::call(fn, item, arg); });
}

uint32_t lhash_string_hash(const char* text) { return string_hash_as(text, false); }
uint32_t lhash_string_hash_nocase(const char* text) { return string_hash_as(text, true); }

unsigned long lhash_count(const LHASH_TABLE* t) { return t ? t->count : 0; }
unsigned long lhash_contract_load(const LHASH_TABLE* t) { return t ? t->down_load : 0; }

void lhash_set_contract_load(LHASH_TABLE* t, unsigned long load) {
    if (t) t->down_load = static_cast<uint32_t>(load);
}

int lhash_failures(const LHASH_TABLE* t) { return t ? errors_now(t) : 0; }

}  // extern "C"

TAMZEL_SLOT(lhash_create, lhash_create);
TAMZEL_SLOT(lhash_destroy, lhash_destroy);
TAMZEL_SLOT(lhash_flush, lhash_flush);
TAMZEL_SLOT(lhash_store, lhash_store);
TAMZEL_SLOT(lhash_remove, lhash_remove);
TAMZEL_SLOT(lhash_fetch, lhash_fetch);
TAMZEL_SLOT(lhash_walk, lhash_walk);
TAMZEL_SLOT(lhash_walk_arg, lhash_walk_arg);
TAMZEL_SLOT(lhash_string_hash, lhash_string_hash);
TAMZEL_SLOT(lhash_count, lhash_count);
TAMZEL_SLOT(lhash_contract_load, lhash_contract_load);
TAMZEL_SLOT(lhash_set_contract_load, lhash_set_contract_load);
TAMZEL_SLOT(lhash_failures, lhash_failures);
