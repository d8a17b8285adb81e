// The method store: per algorithm identity, the implementations providers
// offer (in insertion order) and a query cache from (provider, query text)
// to the method last chosen. The store only holds methods through their
// reference callbacks.
#include <string.h>

#include "crypto/property/property_local.h"
#include "internal/init.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/context.h"
#include "internal/lhash.h"
#include "internal/mem.h"
#include "internal/services.h"
#include "internal/sparse_array.h"
#include "internal/threads.h"
#include "internal/stack.h"
#include "varnel/stack.h"

// Chooses a method for an algorithm number and remembers the choice. varl_method_store_insert
// files an implementation under its nid with an interned property set; varl_method_store_select
// scores the candidates against the query merged with the global one; varl_method_store_cache_put
// and varl_method_store_cache_lookup keep and find earlier answers. Each stored pointer to a
// method carries its own reference, and a method handed to a caller gets another. A change to an
// algorithm's implementations empties that algorithm's query cache, and the algorithm table and
// the caches are used under the store's lock.
struct method_store_st {
    VARL_LIBRARY_CONTEXT* ctx;
    SPARSE_ARRAY* algs;
    CRYPTO_SHARED_LOCK* lock;
    // No function here takes this lock on its own behalf; callers hold it through
    // varl_method_store_lock across several store calls, which is possible because those calls use
    // the other lock.
    CRYPTO_SHARED_LOCK* biglock;
    // The number of cached answers over all algorithms; whatever adds or drops a cache entry has
    // to keep it in step.
    uint32_t cache_nelem;
    int cache_need_flush;
};

namespace {

// Starts at 1 because xorshift maps 0 to 0 and would then keep every entry.
TAMZEL_CELL(uint32_t, flush_state, 1);
// One count serves all stores, so a change in one store also moves it for users of another.
TAMZEL_CELL(uint32_t, generation, 0);

// Tasks read the count without the store locks.
void move_generation() { __atomic_add_fetch(&*generation, 1u, __ATOMIC_SEQ_CST); }

// A plain copy of this struct holds no reference: each owner calls take once, and drop only if
// take succeeded.
struct MethodRef {
    void* method;
    varl_method_up_ref_fn up_ref;
    varl_method_free_fn free_fn;
    bool take() const { return tamzel::call(up_ref, method) != 0; }
    void drop() const { tamzel::call(free_fn, method); }
};

// provider and properties are borrowed. The set belongs to the definition cache, so impl_free
// gives back only the method reference.
struct StoreImpl {
    const VARL_PROVIDER* provider;
    const PROPERTY_SET* properties;
    MethodRef ref;
};

// The query text is stored in body, behind the entry, so the entry and its key go in a single
// free.
struct CacheEntry {
    const VARL_PROVIDER* provider;
    const char* query;
    MethodRef ref;
    char body[1];
};

struct StoreAlgorithm {
    int nid;
    VARNEL_PTR_STACK* impls;
    LHASH_TABLE* cache;
};

using Cache = tamzel::LHash<CacheEntry>;

// The provider is left out of the hash so that a probe without one lands where the entries for
// that query are.
uint32_t entry_hash(const CacheEntry* e) { return lhash_string_hash(e->query); }
int entry_compare(const CacheEntry* a, const CacheEntry* b) {
    int r = strcmp(a->query, b->query);
    // A null provider matches any: a probe of (null, q) finds an entry (P, q), while (P, q) and
    // (R, q) stay distinct. Stored entries have a provider, so the wildcard comes from lookups.
    if (r == 0 && a->provider && b->provider) r = a->provider != b->provider;
    return r;
}

void entry_free(CacheEntry* e) {
    if (!e) return;
    e->ref.drop();
    VARL_free(e);
}

void impl_free(StoreImpl* i) {
    if (!i) return;
    i->ref.drop();
    VARL_free(i);
}

void cache_flush_one(METHOD_STORE* store, StoreAlgorithm* alg) {
    // The count has to be read before the table is emptied. The walk then frees the entries, and
    // the flush makes the table forget the pointers to them.
    store->cache_nelem -= static_cast<uint32_t>(lhash_count(alg->cache));
    Cache::walk<entry_free>(alg->cache);
    lhash_flush(alg->cache);
}

// Also cleans up an algorithm that varl_method_store_insert could only half build, hence the null
// check. The two unused numbers fit the callback type of the sparse array walk.
void alg_free(uint32_t, uint32_t, void* v) {
    auto* a = static_cast<StoreAlgorithm*>(v);
    if (!a) return;
    for (int i = 0, n = tamzel::Stack<StoreImpl>::count(a->impls); i < n; i++)
        impl_free(tamzel::Stack<StoreImpl>::value(a->impls, i));
    tamzel::Stack<StoreImpl>::release(a->impls);
    Cache::walk<entry_free>(a->cache);
    lhash_destroy(a->cache);
    VARL_free(a);
}

void alg_clear_cache(uint32_t, uint32_t, void* v, void* arg) {
    cache_flush_one(static_cast<METHOD_STORE*>(arg), static_cast<StoreAlgorithm*>(v));
}

StoreAlgorithm* alg_of(const METHOD_STORE* store, int nid) {
    // Callers reject nid <= 0 first; a negative number would turn into a huge index in the cast.
    return static_cast<StoreAlgorithm*>(sparse_array_lookup(store->algs, static_cast<uint64_t>(nid)));
}

// Drops about half the entries: an xorshift state decides each one.
struct Flush {
    METHOD_STORE* store;
    uint32_t state;
    uint32_t kept;
    LHASH_TABLE* table;
};

void flush_entry(void* item, void* arg) {
    auto* f = static_cast<Flush*>(arg);
    // The steps are invertible, so a state that is not zero never becomes zero. From 1 the first
    // two steps give 8193 and the third 270369, which is odd, so that entry would go.
    uint32_t x = f->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    f->state = x;
    if (x & 1) {
        auto* e = static_cast<CacheEntry*>(item);
        Cache::remove(f->table, e);
        entry_free(e);
    } else {
        f->kept++;
    }
}

struct Gather {
    CacheEntry** items;
    unsigned long n;
};

void gather(CacheEntry* e, Gather* g) { g->items[g->n++] = e; }

void flush_alg(uint32_t, uint32_t, void* v, void* arg) {
    auto* f = static_cast<Flush*>(arg);
    f->table = static_cast<StoreAlgorithm*>(v)->cache;
    // Removing while walking is unsafe: collect the verdicts first.
    unsigned long n = lhash_count(f->table);
    if (n == 0) return;
    auto** items = static_cast<CacheEntry**>(VARL_malloc(n * sizeof(CacheEntry*)));
    if (!items) {
        // Without memory for the list this algorithm keeps its whole cache, and the entries still
        // have to count as kept or the store's total would drift.
        f->kept += static_cast<uint32_t>(n);
        return;
    }
    Gather g{items, 0};
    Cache::walk_arg<Gather, gather>(f->table, &g);
    for (unsigned long i = 0; i < g.n; i++) flush_entry(items[i], f);
    VARL_free(items);
}

void flush_caches(METHOD_STORE* store) {
    // The cycle counter seeds the run. If it reads 0, the saved state is used and then written
    // back, so the next such run goes on from there and does not repeat the same verdicts.
    uint32_t seed = VARNEL_cycle_counter();
    Flush f{store, seed ? seed : *flush_state, 0, nullptr};
    store->cache_need_flush = 0;
    sparse_array_walk_arg(store->algs, &flush_alg, &f);
    // The kept entries were counted one by one over all algorithms, so the sum replaces the old
    // total.
    store->cache_nelem = f.kept;
    if (!seed) *flush_state = f.state;
}

// The methods of a store as they were under its lock, each with a
// reference, so the callbacks run without the lock while other tasks add.
struct Taken {
    int nid;
    MethodRef ref;
};
struct Snapshot {
    Taken* items;
    size_t count, room;
};

void count_alg(uint32_t, uint32_t, void* v, void* arg) {
    const int n = tamzel::Stack<StoreImpl>::count(static_cast<StoreAlgorithm*>(v)->impls);
    *static_cast<size_t*>(arg) += static_cast<size_t>(n);
}

void take_alg(uint32_t, uint32_t, void* v, void* arg) {
    auto* a = static_cast<StoreAlgorithm*>(v);
    auto* snap = static_cast<Snapshot*>(arg);
    // room was counted under the same hold of the lock, so it covers every implementation; the
    // check on it keeps the writes inside the array. A method that refuses a reference is left
    // out, so count can end below room.
    for (int i = 0, n = tamzel::Stack<StoreImpl>::count(a->impls); i < n && snap->count < snap->room; i++) {
        const MethodRef& r = tamzel::Stack<StoreImpl>::value(a->impls, i)->ref;
        if (r.take()) snap->items[snap->count++] = Taken{a->nid, r};
    }
}

}  // namespace

extern "C" {

METHOD_STORE* varl_method_store_create(VARL_LIBRARY_CONTEXT* ctx) {
    // Zeroed memory lets varl_method_store_destroy clean up a store whose later members were never
    // made.
    auto* s = static_cast<METHOD_STORE*>(VARL_zalloc(sizeof(METHOD_STORE)));
    if (!s) return nullptr;
    s->ctx = ctx;
    s->algs = sparse_array_create();
    s->lock = CRYPTO_lock_create();
    s->biglock = CRYPTO_lock_create();
    if (!s->algs || !s->lock || !s->biglock) {
        varl_method_store_destroy(s);
        return nullptr;
    }
    return s;
}

void varl_method_store_destroy(METHOD_STORE* store) {
    if (!store) return;
    // Moved before anything is freed, so that the count has changed by the time the methods lose
    // their references.
    move_generation();
    sparse_array_walk(store->algs, &alg_free);
    sparse_array_release(store->algs);
    CRYPTO_lock_destroy(store->lock);
    CRYPTO_lock_destroy(store->biglock);
    VARL_free(store);
}

int varl_method_store_lock(METHOD_STORE* store) { return store ? CRYPTO_lock_exclusive(store->biglock) : 0; }
int varl_method_store_unlock(METHOD_STORE* store) { return store ? CRYPTO_lock_release(store->biglock) : 0; }

int varl_method_store_insert(METHOD_STORE* store, const VARL_PROVIDER* prov, int nid, const char* properties,
                             void* method, varl_method_up_ref_fn up_ref, varl_method_free_fn free_fn) {
    if (nid <= 0 || !method || !store || !prov) return 0;
    // The definition cache answers null for a null text, so a missing definition needs a real
    // string as its key.
    if (!properties) properties = "";
    auto* impl = static_cast<StoreImpl*>(VARL_malloc(sizeof(StoreImpl)));
    if (!impl) return 0;
    impl->provider = prov;
    impl->ref = {method, up_ref, free_fn};
    // The store's own reference is taken before the lock, and from here on each failure has to go
    // through impl_free to give it back.
    if (!impl->ref.take()) {
        VARL_free(impl);
        return 0;
    }
    tamzel::LockGuard hold(store->lock);
    move_generation();
    StoreAlgorithm* alg = alg_of(store, nid);
    // The new implementation might win queries already answered, so the remembered answers go.
    // This happens even if a later step fails.
    if (alg) cache_flush_one(store, alg);
    impl->properties = varl_defn_cache_get(store->ctx, properties);
    if (!impl->properties) {
        PROPERTY_SET* p = varl_parse_property(store->ctx, properties);
        // Another task may have cached the same text since the lookup; the intern call then
        // releases p and returns the cached set. On null, p is still ours and is released below.
        impl->properties = p ? tamzel::property::defn_cache_intern(store->ctx, properties, p) : nullptr;
        if (!impl->properties) {
            varl_property_set_release(p);
            impl_free(impl);
            return 0;
        }
    }
    if (!alg) {
        alg = static_cast<StoreAlgorithm*>(VARL_zalloc(sizeof(StoreAlgorithm)));
        if (alg) {
            alg->nid = nid;
            alg->impls = tamzel::Stack<StoreImpl>::create();
            alg->cache = Cache::create<entry_hash, entry_compare>();
        }
        if (!alg || !alg->impls || !alg->cache || !sparse_array_store(store->algs, static_cast<uint64_t>(nid), alg)) {
            // The algorithm never got into the array, so nothing else would free it.
            alg_free(0, 0, alg);
            impl_free(impl);
            return 0;
        }
    }
    for (int i = 0, n = tamzel::Stack<StoreImpl>::count(alg->impls); i < n; i++) {
        auto* other = tamzel::Stack<StoreImpl>::value(alg->impls, i);
        // Comparing pointers is enough because sets are interned by text: the same provider
        // offering the same text for this nid is a duplicate and is refused.
        if (other->provider == impl->provider && other->properties == impl->properties) {
            impl_free(impl);
            return 0;
        }
    }
    if (!tamzel::Stack<StoreImpl>::append(alg->impls, impl)) {
        impl_free(impl);
        return 0;
    }
    return 1;
}

int varl_method_store_remove(METHOD_STORE* store, int nid, const void* method) {
    if (!store || nid <= 0) return 0;
    tamzel::LockGuard hold(store->lock);
    StoreAlgorithm* alg = alg_of(store, nid);
    if (!alg) return 0;
    for (int i = 0, n = tamzel::Stack<StoreImpl>::count(alg->impls); i < n; i++) {
        auto* impl = tamzel::Stack<StoreImpl>::value(alg->impls, i);
        if (impl->ref.method == method) {
            move_generation();
            tamzel::Stack<StoreImpl>::remove(alg->impls, i);
            // Drops the store's reference only; a caller that selected the method earlier holds
            // its own. The method may still be in the query cache, which is why that is emptied
            // next.
            impl_free(impl);
            cache_flush_one(store, alg);
            return 1;
        }
    }
    return 0;
}

int varl_method_store_drop_provider(METHOD_STORE* store, const VARL_PROVIDER* prov) {
    if (!store || !CRYPTO_lock_exclusive(store->lock)) return 0;
    move_generation();
    struct Drop {
        METHOD_STORE* store;
        const VARL_PROVIDER* prov;
    } d{store, prov};
    sparse_array_walk_arg(
        store->algs,
        [](uint32_t, uint32_t, void* v, void* arg) {
            auto* a = static_cast<StoreAlgorithm*>(v);
            auto* dd = static_cast<Drop*>(arg);
            bool removed = false;
            // Runs from the end so that a removal shifts only elements already visited. With
            // matches at 1 and 2, a forward loop would remove 1 and then step over the other.
            for (int i = tamzel::Stack<StoreImpl>::count(a->impls); i-- > 0;) {
                auto* impl = tamzel::Stack<StoreImpl>::value(a->impls, i);
                if (impl->provider != dd->prov) continue;
                tamzel::Stack<StoreImpl>::remove(a->impls, i);
                impl_free(impl);
                removed = true;
            }
            if (removed) cache_flush_one(dd->store, a);
        },
        &d);
    CRYPTO_lock_release(store->lock);
    return 1;
}

// Calls fn on a snapshot, so fn may itself use the store. Methods added meanwhile are not seen,
// and removed ones stay alive through the snapshot's references. If there is no memory for the
// list, fn is not called at all.
void varl_method_store_each(METHOD_STORE* store, void (*fn)(int id, void* method, void* arg), void* arg) {
    if (!store) return;
    Snapshot snap{nullptr, 0, 0};
    {
        tamzel::LockGuard hold(store->lock, true);
        sparse_array_walk_arg(store->algs, &count_alg, &snap.room);
        if (snap.room == 0) return;
        snap.items = static_cast<Taken*>(VARL_malloc(snap.room * sizeof(Taken)));
        if (!snap.items) return;
        sparse_array_walk_arg(store->algs, &take_alg, &snap);
    }
    for (size_t i = 0; i < snap.count; i++) tamzel::call(fn, snap.items[i].nid, snap.items[i].ref.method, arg);
    // The references go only after the last callback, since fn may remove methods from the store
    // while later items still wait.
    for (size_t i = 0; i < snap.count; i++) snap.items[i].ref.drop();
    VARL_free(snap.items);
}

// On success the caller owns a reference to *method, and *prov_rw, if given, becomes the provider
// chosen. A provider passed in there limits the choice to its own implementations; on failure both
// outputs keep their values.
int varl_method_store_select(METHOD_STORE* store, int nid, const char* prop_query, const VARL_PROVIDER** prov_rw,
                             void** method) {
    if (!varl_init_load_config()) return 0;
    if (nid <= 0 || !method || !store) return 0;
    const VARL_PROVIDER* prov = prov_rw ? *prov_rw : nullptr;
    // The global query is read before the store lock: its slot takes the
    // context locks.
    GLOBAL_PROPERTIES* plp = varl_ctx_global_properties(store->ctx, 0);
    tamzel::LockGuard hold(store->lock, true);
    StoreAlgorithm* alg = alg_of(store, nid);
    if (!alg) return 0;
    PROPERTY_SET* pq = prop_query ? varl_parse_query(store->ctx, prop_query, 0) : nullptr;
    PROPERTY_SET* merged = nullptr;
    const PROPERTY_SET* q = pq;
    // The list is read under the store lock because varl_method_store_replace_default_query swaps
    // it under that lock and then releases the old one.
    if (plp && plp->list) {
        if (pq) {
            merged = varl_property_merge_sets(pq, plp->list);
            if (!merged) {
                varl_property_set_release(pq);
                return 0;
            }
            q = merged;
        } else {
            q = plp->list;
        }
    }
    StoreImpl* best = nullptr;
    // Starting at -1 lets a score of 0 win, while a negative score is never chosen.
    int best_score = -1;
    bool optional = q && varl_property_set_has_optional(q);
    for (int i = 0, n = tamzel::Stack<StoreImpl>::count(alg->impls); i < n; i++) {
        auto* impl = tamzel::Stack<StoreImpl>::value(alg->impls, i);
        if (prov && impl->provider != prov) continue;
        // With no query at all, insertion order decides: the first implementation that passes the
        // provider test wins.
        if (!q) {
            best = impl;
            break;
        }
        int score = varl_property_score(q, impl->properties);
        if (score > best_score) {
            best = impl;
            best_score = score;
            // Without optional terms the first match is final. With them the whole list is scored,
            // and ties go to the earlier one: scores 1, 3, 3 pick the second.
            if (!optional) break;
        }
    }
    int ok = 0;
    if (best && best->ref.take()) {
        *method = best->ref.method;
        if (prov_rw) *prov_rw = best->provider;
        ok = 1;
    }
    // q is not released itself, as it may point at the global list, which is not ours; only the
    // two sets made in this call go.
    varl_property_set_release(pq);
    varl_property_set_release(merged);
    return ok;
}

// Takes over list, which is released by the next replacement or with the global record. Neither
// store nor plp may be null.
void varl_method_store_replace_default_query(METHOD_STORE* store, GLOBAL_PROPERTIES* plp, PROPERTY_SET* list) {
    PROPERTY_SET* old;
    {
        tamzel::LockGuard hold(store->lock);
        move_generation();
        old = plp->list;
        plp->list = list;
    }
    // Released outside the lock: selections read the list while holding it, so after the swap none
    // can still be using the old set.
    varl_property_set_release(old);
}

int varl_method_store_clear_cache(METHOD_STORE* store) {
    if (!store) return 0;
    tamzel::LockGuard hold(store->lock);
    move_generation();
    sparse_array_walk_arg(store->algs, &alg_clear_cache, store);
    store->cache_nelem = 0;
    return 1;
}

int varl_method_store_cache_lookup(METHOD_STORE* store, VARL_PROVIDER* prov, int nid, const char* prop_query,
                                   void** method) {
    if (nid <= 0 || !store || !prop_query) return 0;
    tamzel::LockGuard hold(store->lock, true);
    StoreAlgorithm* alg = alg_of(store, nid);
    if (!alg) return 0;
    CacheEntry probe;
    probe.provider = prov;
    probe.query = prop_query;
    CacheEntry* e = Cache::fetch(alg->cache, &probe);
    // The reference is taken under the lock, before another task could free the entry. If the
    // method refuses it, this counts as a miss.
    if (!e || !e->ref.take()) return 0;
    *method = e->ref.method;
    return 1;
}

int varl_method_store_cache_put(METHOD_STORE* store, VARL_PROVIDER* prov, int nid, const char* prop_query,
                                void* method, varl_method_up_ref_fn up_ref, varl_method_free_fn free_fn) {
    if (nid <= 0 || !store || !prop_query || !prov) return 0;
    tamzel::LockGuard hold(store->lock);
    // An earlier put reached the limit and left the flush to this call. It runs before the new
    // entry goes in, so that entry cannot be among those dropped.
    if (store->cache_need_flush) flush_caches(store);
    StoreAlgorithm* alg = alg_of(store, nid);
    if (!alg) return 0;
    // A null method asks for the entry to be forgotten, and succeeds even if there was none.
    if (!method) {
        CacheEntry probe;
        probe.provider = prov;
        probe.query = prop_query;
        CacheEntry* old = Cache::remove(alg->cache, &probe);
        if (old) {
            entry_free(old);
            store->cache_nelem--;
        }
        return 1;
    }
    size_t len = strlen(prop_query);
    auto* e = static_cast<CacheEntry*>(VARL_malloc(sizeof(CacheEntry) + len));
    if (!e) return 0;
    e->provider = prov;
    e->ref = {method, up_ref, free_fn};
    // Taken before the old entry is freed further down, so storing the same method again cannot
    // drop its last reference.
    if (!e->ref.take()) {
        VARL_free(e);
        return 0;
    }
    memcpy(e->body, prop_query, len + 1);
    e->query = e->body;
    CacheEntry* old = Cache::store(alg->cache, e);
    // An entry with the same provider and query was replaced, so the total stays as it is.
    if (old) {
        entry_free(old);
        return 1;
    }
    if (lhash_failures(alg->cache)) {
        // The table did not take the entry, so its reference and memory are given back here.
        entry_free(e);
        return 0;
    }
    if (++store->cache_nelem >= METHOD_STORE_FLUSH_AT) store->cache_need_flush = 1;
    return 1;
}

// Sequentially consistent like the increment. A task can note this number with an answer and ask
// the store again once the number differs.
uint32_t varl_method_store_generation(void) { return __atomic_load_n(&*generation, __ATOMIC_SEQ_CST); }

uint32_t varl_method_store_cache_entries(const METHOD_STORE* store) { return store ? store->cache_nelem : 0; }
int varl_method_store_flush_needed(const METHOD_STORE* store) { return store ? store->cache_need_flush : 0; }

}  // extern "C"
