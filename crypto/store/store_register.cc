// Loaders an application builds from its own functions: the record, and
// the registry that finds them by scheme. The registry is one per opener,
// made on first use under a lock made once; it never owns its loaders.
#include <string.h>

#include "internal/cells.h"
#include "internal/err.h"
#include "internal/init_impl.h"
#include "internal/store_impl.h"
#include "internal/threads.h"
#include "varnel/lhash.h"

namespace {

// State shared by every function below that adds, finds, removes or walks loaders. The once flag
// guards the making of the lock, and the lock guards the table. lock_ok keeps the outcome of that
// single attempt for later callers.
struct Registry {
    CRYPTO_ONCE_FLAG once;
    int lock_ok;
    CRYPTO_SHARED_LOCK* lock;
    LHASH_TABLE* table;  // of VARL_STORE_LOADER, keyed by scheme
};
TAMZEL_CELL(Registry, reg, {});

void make_lock() {
    reg->lock = CRYPTO_lock_create();
    reg->lock_ok = reg->lock != nullptr;
}

// Must succeed before reg->lock is used. The once call reports only that make_lock ran, so lock_ok
// is tested as well. A failed creation is not tried again until varl_store_shutdown resets the
// flag.
bool lock_made() {
    if (!CRYPTO_once(&reg->once, &make_lock) || !reg->lock_ok) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

uint32_t hash_loader(const void* v) { return lhash_string_hash(static_cast<const VARL_STORE_LOADER*>(v)->scheme); }
// Equality is by strcmp, so "file" and "File" are different schemes and can be registered side by
// side. Hash and comparison must keep reading the same field, or lookups would miss stored
// loaders.
int compare_loaders(const void* a, const void* b) {
    return strcmp(static_cast<const VARL_STORE_LOADER*>(a)->scheme, static_cast<const VARL_STORE_LOADER*>(b)->scheme);
}

// Under the lock: the table, made when missing.
LHASH_TABLE* table() {
    // This may write reg->table, so callers need the lock exclusively, even for a plain lookup.
    if (reg->table == nullptr) reg->table = lhash_create(&hash_loader, &compare_loaders);
    return reg->table;
}

// RFC 3986: a letter, then letters, digits, "+", "-" and ".". An empty
// scheme passes.
bool scheme_ok(const char* s) {
    // Spelled out as ASCII ranges, so the result does not depend on the locale. "a1+b" passes,
    // "1a" fails on its first character and "a_b" fails on the underscore.
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (*s == '\0') return true;
    if (!alpha(*s)) return false;
    for (s++; *s != '\0'; s++)
        if (!alpha(*s) && !(*s >= '0' && *s <= '9') && *s != '+' && *s != '-' && *s != '.') return false;
    return true;
}

// A lookup key for the table: only the scheme is read.
VARL_STORE_LOADER key_of(const char* scheme) {
    // The key borrows the caller's string, so it must not be released as a loader or outlive the
    // call. The const_cast is needed only because the field is not const.
    VARL_STORE_LOADER k{};
    k.scheme = const_cast<char*>(scheme);
    return k;
}

// Overwrites whatever was set before and accepts null. Nothing is checked here; missing functions
// come to light at registration.
template <class F>
int put(VARL_STORE_LOADER* loader, F VARL_STORE_LOADER::*field, F fn) {
    loader->*field = fn;
    return 1;
}

}  // namespace

extern "C" {

// The scheme is copied, so the caller keeps its own string, while the engine pointer is stored as
// given. Syntax is not checked yet: "1a" yields a loader here and is refused when registered. Free
// the result with VARL_STORE_LOADER_release.
VARL_STORE_LOADER* VARL_STORE_LOADER_new(struct engine_st* engine, const char* scheme) {
    if (scheme == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_INVALID_SCHEME);
        return nullptr;
    }
    auto* l = static_cast<VARL_STORE_LOADER*>(VARL_zalloc(sizeof(VARL_STORE_LOADER)));
    // The record is zeroed, so every function pointer starts null. If only the copy fails, the
    // record is freed before the error is raised.
    if (l == nullptr || (l->scheme = VARL_strdup(scheme)) == nullptr) {
        VARL_free(l);
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Sends release down the branch that frees the scheme, and lets VARL_STORE_add_loader accept
    // the record.
    l->legacy = true;
    l->engine = engine;
    return l;
}

const struct engine_st* VARL_STORE_LOADER_view_engine(const VARL_STORE_LOADER* loader) {
    return loader != nullptr ? loader->engine : nullptr;
}
const char* VARL_STORE_LOADER_view_scheme(const VARL_STORE_LOADER* loader) {
    return loader != nullptr ? loader->scheme : nullptr;
}

int VARL_STORE_LOADER_put_open(VARL_STORE_LOADER* l, VARL_STORE_loader_open_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_open, fn);
}
int VARL_STORE_LOADER_put_open_ex(VARL_STORE_LOADER* l, VARL_STORE_loader_open_ex_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_open_ex, fn);
}
int VARL_STORE_LOADER_put_attach(VARL_STORE_LOADER* l, VARL_STORE_loader_attach_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_attach, fn);
}
int VARL_STORE_LOADER_put_ctrl(VARL_STORE_LOADER* l, VARL_STORE_loader_ctrl_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_ctrl, fn);
}
int VARL_STORE_LOADER_put_expect(VARL_STORE_LOADER* l, VARL_STORE_loader_expect_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_expect, fn);
}
int VARL_STORE_LOADER_put_find(VARL_STORE_LOADER* l, VARL_STORE_loader_find_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_find, fn);
}
int VARL_STORE_LOADER_put_load(VARL_STORE_LOADER* l, VARL_STORE_loader_load_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_load, fn);
}
int VARL_STORE_LOADER_put_eof(VARL_STORE_LOADER* l, VARL_STORE_loader_eof_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_eof, fn);
}
int VARL_STORE_LOADER_put_error(VARL_STORE_LOADER* l, VARL_STORE_loader_error_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_error, fn);
}
int VARL_STORE_LOADER_put_close(VARL_STORE_LOADER* l, VARL_STORE_loader_close_fn fn) {
    return put(l, &VARL_STORE_LOADER::l_close, fn);
}

int varl_store_register_loader_int(VARL_STORE_LOADER* loader) {
    if (!scheme_ok(loader->scheme)) {
        VARL_RAISE_DATA(ERR_LIB_STORE, STORE_R_INVALID_SCHEME, "scheme=%s", loader->scheme);
        return 0;
    }
    // Unlike a provider's loader, this one needs l_open itself and an l_error as well; l_attach or
    // l_open_ex alone does not do. The ctrl, expect and find functions are optional.
    if (loader->l_open == nullptr || loader->l_load == nullptr || loader->l_eof == nullptr ||
        loader->l_error == nullptr || loader->l_close == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_LOADER_INCOMPLETE);
        return 0;
    }
    if (!lock_made()) return 0;
    tamzel::LockGuard hold(reg->lock);
    LHASH_TABLE* t = table();
    if (t == nullptr) return 0;
    // Success is read from the table's failure count, since the store call's own result is
    // dropped. If the count goes from 2 to 3, the insert failed and 0 is returned. Holding the
    // lock keeps other inserts from moving the count in between.
    const int failures = lhash_failures(t);
    (void)lhash_store(t, loader);  // replaces a loader of the same scheme
    return lhash_failures(t) == failures ? 1 : 0;
}

// Fetched loaders are turned away because their scheme field is never filled, and the registry
// hashes by it. The caller keeps ownership and must keep the loader alive while it is registered.
int VARL_STORE_add_loader(VARL_STORE_LOADER* loader) {
    if (loader == nullptr || !loader->legacy) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return varl_store_register_loader_int(loader);
}

// The pointer comes back without a reference, and the lock is released on return. Whoever
// registered the loader still decides how long it lives.
VARL_STORE_LOADER* varl_store_get0_loader_int(const char* scheme) {
    if (!lock_made()) return nullptr;
    tamzel::LockGuard hold(reg->lock);
    LHASH_TABLE* t = table();
    if (t == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    VARL_STORE_LOADER key = key_of(scheme);
    auto* l = static_cast<VARL_STORE_LOADER*>(lhash_fetch(t, &key));
    if (l == nullptr) VARL_RAISE_DATA(ERR_LIB_STORE, STORE_R_UNREGISTERED_SCHEME, "scheme=%s", scheme);
    return l;
}

// Takes the loader out of the table without freeing it, and returns it so that the caller can
// release it. An unknown scheme raises an error and gives null.
VARL_STORE_LOADER* varl_store_unregister_loader_int(const char* scheme) {
    if (!lock_made()) return nullptr;
    tamzel::LockGuard hold(reg->lock);
    LHASH_TABLE* t = table();
    if (t == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    VARL_STORE_LOADER key = key_of(scheme);
    auto* l = static_cast<VARL_STORE_LOADER*>(lhash_remove(t, &key));
    if (l == nullptr) VARL_RAISE_DATA(ERR_LIB_STORE, STORE_R_UNREGISTERED_SCHEME, "scheme=%s", scheme);
    return l;
}

VARL_STORE_LOADER* VARL_STORE_remove_loader(const char* scheme) {
    if (scheme == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return varl_store_unregister_loader_int(scheme);
}

// The walk holds the registry's lock, shared, so that tasks adding or
// removing loaders meanwhile wait for it; the function must not change
// the registry.
int VARL_STORE_walk_loaders(void (*fn)(const VARL_STORE_LOADER* loader, void* arg), void* arg) {
    if (fn == nullptr || !lock_made()) return 0;
    struct Walk {
        void (*fn)(const VARL_STORE_LOADER*, void*);
        void* arg;
    } w{fn, arg};
    tamzel::LockGuard hold(reg->lock, true);
    // Reads the field directly rather than through table(), which could create the table under a
    // merely shared lock. With no table there is nothing to visit, and the walk succeeds.
    if (reg->table == nullptr) return 1;
    lhash_walk_arg(
        reg->table,
        [](void* item, void* a) {
            auto* walk = static_cast<Walk*>(a);
            tamzel::call(walk->fn, static_cast<const VARL_STORE_LOADER*>(item), walk->arg);
        },
        &w);
    return 1;
}

// Takes no lock, since it destroys that very lock, so no other thread may be using the registry.
// Loaders still registered are not freed. Resetting the whole record also resets the once flag, so
// a later call makes a new lock and table.
void varl_store_shutdown(void) {
    lhash_destroy(reg->table);
    CRYPTO_lock_destroy(reg->lock);
    *reg = Registry{};
}

}  // extern "C"
