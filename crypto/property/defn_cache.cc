// Parsed definitions cached by their text, and the context's global query.
#include <string.h>

#include "crypto/property/property_local.h"
#include "internal/init.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/lhash.h"
#include "internal/mem.h"

namespace {

// Keeps one parsed property set for each definition text in a context, and makes and frees the
// record that holds the context's global query. Both live in context slots, each registered with
// its own constructor and destructor. A user asks varl_defn_cache_get first; on a miss it parses
// the text and offers the result to defn_cache_intern, which returns the set already cached if
// another caller got there first. The table owns its entries and their sets, and lookups and
// changes run under the context lock.
struct DefnEntry {
    const char* text;
    PROPERTY_SET* set;
    char body[1];
};

using Cache = tamzel::LHash<DefnEntry>;

// Hash and compare read only text, so a probe on the stack needs neither set nor body.
uint32_t defn_hash(const DefnEntry* e) { return lhash_string_hash(e->text); }
int defn_compare(const DefnEntry* a, const DefnEntry* b) { return strcmp(a->text, b->text); }

void defn_free(DefnEntry* e) {
    if (!e) return;
    varl_property_set_release(e->set);
    VARL_free(e);
}

const VARL_LIB_CTX_SLOT_METHOD kDefnMethod = {0, &varl_defn_cache_new, &varl_defn_cache_free};
const VARL_LIB_CTX_SLOT_METHOD kGlobalMethod = {0, &varl_global_properties_new, &varl_global_properties_free};

LHASH_TABLE* cache_of(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<LHASH_TABLE*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_PROPERTY_DEFN_SLOT, &kDefnMethod));
}

GLOBAL_PROPERTIES* global_of(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<GLOBAL_PROPERTIES*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_GLOBAL_PROPERTIES, &kGlobalMethod));
}

DefnEntry* new_entry(const char* text, PROPERTY_SET* set) {
    size_t len = strlen(text);
    // body already has one byte, which covers the terminator: a text of 8 characters needs 8 more
    // bytes, and the copy below moves 9.
    auto* e = static_cast<DefnEntry*>(VARL_malloc(sizeof(DefnEntry) + len));
    if (!e) return nullptr;
    memcpy(e->body, text, len + 1);
    e->text = e->body;
    e->set = set;
    return e;
}

}  // namespace

namespace tamzel::property {

PROPERTY_SET* defn_cache_intern(VARL_LIBRARY_CONTEXT* ctx, const char* text, PROPERTY_SET* set) {
    // The slot lookup takes the context locks itself, so it has to come before the lock on the
    // next line.
    LHASH_TABLE* t = cache_of(ctx);
    if (!t || !text || !set || !varl_lib_ctx_lock_exclusive(ctx)) return nullptr;
    DefnEntry probe;
    probe.text = text;
    PROPERTY_SET* r = nullptr;
    if (DefnEntry* e = Cache::fetch(t, &probe)) {
        // Another caller cached this text first: its set may be in use.
        r = e->set;
        // The spare set is released, unless the caller passed the very set that is cached, which
        // the table still owns.
        if (r != set) varl_property_set_release(set);
    } else if (DefnEntry* n = new_entry(text, set)) {
        Cache::store(t, n);
        // If the table could not grow, only the entry is freed: a null result leaves set with the
        // caller, who has to release it.
        if (lhash_failures(t))
            VARL_free(n);
        else
            r = set;
    }
    varl_lib_ctx_unlock(ctx);
    return r;
}

}  // namespace tamzel::property

extern "C" {

void* varl_defn_cache_new(VARL_LIBRARY_CONTEXT*) { return Cache::create<defn_hash, defn_compare>(); }

void varl_defn_cache_free(void* data) {
    auto* t = static_cast<LHASH_TABLE*>(data);
    if (!t) return;
    Cache::walk<defn_free>(t);
    lhash_destroy(t);
}

PROPERTY_SET* varl_defn_cache_get(VARL_LIBRARY_CONTEXT* ctx, const char* text) {
    LHASH_TABLE* t = cache_of(ctx);
    if (!t || !text || !varl_lib_ctx_lock_shared(ctx)) return nullptr;
    DefnEntry probe;
    probe.text = text;
    DefnEntry* e = Cache::fetch(t, &probe);
    // The set is handed out without a reference of its own and stays owned by the cache.
    PROPERTY_SET* r = e ? e->set : nullptr;
    varl_lib_ctx_unlock(ctx);
    return r;
}

int varl_defn_cache_put(VARL_LIBRARY_CONTEXT* ctx, const char* text, PROPERTY_SET* set) {
    if (!text) return 1;
    LHASH_TABLE* t = cache_of(ctx);
    if (!t || !varl_lib_ctx_lock_exclusive(ctx)) return 0;
    int ok = 0;
    DefnEntry probe;
    probe.text = text;
    // A null set asks for removal, which also releases the cached set and succeeds even when the
    // text was not there.
    if (!set) {
        defn_free(Cache::remove(t, &probe));
        ok = 1;
    } else {
        DefnEntry* e = new_entry(text, set);
        if (e) {
            DefnEntry* old = Cache::store(t, e);
            if (lhash_failures(t)) {
                VARL_free(e);
            } else {
                // The replaced entry's set may still be in use by its owner:
                // only the entry goes unless it held a different set.
                if (old && old->set == set) old->set = nullptr;
                defn_free(old);
                ok = 1;
            }
        }
    }
    varl_lib_ctx_unlock(ctx);
    return ok;
}

void* varl_global_properties_new(VARL_LIBRARY_CONTEXT*) { return VARL_zalloc(sizeof(GLOBAL_PROPERTIES)); }

void varl_global_properties_free(void* data) {
    auto* g = static_cast<GLOBAL_PROPERTIES*>(data);
    if (!g) return;
    varl_property_set_release(g->list);
    VARL_free(g);
}

GLOBAL_PROPERTIES* varl_ctx_global_properties(VARL_LIBRARY_CONTEXT* ctx, int load_config) {
    // A failed configuration load gives null before the slot is touched.
    if (load_config && !varl_init_load_config()) return nullptr;
    return global_of(ctx);
}

int varl_global_properties_mirroring_stopped(VARL_LIBRARY_CONTEXT* ctx) {
    GLOBAL_PROPERTIES* g = global_of(ctx);
    return g && (g->flags & 0x80000000u) != 0;
}

void varl_global_properties_stop_mirroring(VARL_LIBRARY_CONTEXT* ctx) {
    GLOBAL_PROPERTIES* g = global_of(ctx);
    // The top bit of flags is the mark; the or leaves the other bits as they were.
    if (g) g->flags |= 0x80000000u;
}

}  // extern "C"
