// Exported provider operations and the calls into a provider's functions.
#include <string.h>

#include "internal/provider_impl.h"
#include "internal/dso.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

extern "C" {

// Returns the provider's own table as its query function gives it; hand it back through
// varl_provider_algorithm_table_done. A null provider, or one without a query function, yields a
// null table.
const VARL_ALGORITHM_ROW* varl_provider_algorithm_table(const VARL_PROVIDER* prov, int operation, int* no_cache) {
    if (!prov || !prov->query_operation) return nullptr;
    int dummy = 0;
    // A caller may pass a null no_cache; the provider's function still gets a valid int to write
    // to.
    return tamzel::call(prov->query_operation, prov->provctx, operation, no_cache ? no_cache : &dummy);
}

// Takes the same operation and table as the matching query. It does nothing for a provider that
// supplied no unquery function.
void varl_provider_algorithm_table_done(const VARL_PROVIDER* prov, int operation, const VARL_ALGORITHM_ROW* algs) {
    if (prov && prov->unquery_operation) tamzel::call(prov->unquery_operation, prov->provctx, operation, algs);
}

const VARL_PARAM* varl_provider_param_types(const VARL_PROVIDER* prov) {
    return prov && prov->gettable_params ? tamzel::call(prov->gettable_params, prov->provctx) : nullptr;
}

// A missing function gives 0 here, the same as a failed read, whereas the capability and self-test
// calls below give 1.
int varl_provider_read_params(const VARL_PROVIDER* prov, VARL_PARAM* params) {
    return prov && prov->get_params ? tamzel::call(prov->get_params, prov->provctx, params) : 0;
}

int varl_provider_capabilities(const VARL_PROVIDER* prov, const char* capability, VARL_CALLBACK cb, void* arg) {
    // Having no capabilities to report counts as success, and cb is not called.
    if (!prov || !prov->get_capabilities) return 1;
    return tamzel::call(prov->get_capabilities, prov->provctx, capability, cb, arg);
}

int varl_provider_self_test(const VARL_PROVIDER* prov) {
    if (!prov || !prov->self_test) return 1;
    int ok = tamzel::call(prov->self_test, prov->provctx);
    // A failed test also drops the methods already cached from this provider. The provider itself
    // stays activated.
    if (!ok) tamzel::provider::forget_methods(const_cast<VARL_PROVIDER*>(prov));
    return ok;
}

// The pointer is borrowed. For a child provider it is the parent's provider context, which
// child_provider_init passes on.
void* varl_provider_context(const VARL_PROVIDER* prov) { return prov ? prov->provctx : nullptr; }
VARL_LIBRARY_CONTEXT* varl_provider_lib_ctx(const VARL_PROVIDER* prov) { return prov ? prov->libctx : nullptr; }
const char* varl_provider_name(const VARL_PROVIDER* prov) { return prov ? prov->name : nullptr; }
const VARL_DISPATCH_ENTRY* varl_provider_dispatch(const VARL_PROVIDER* prov) { return prov ? prov->dispatch : nullptr; }
void* varl_provider_module(const VARL_PROVIDER* prov) { return prov ? prov->module : nullptr; }
const char* varl_provider_module_name(const VARL_PROVIDER* prov) {
    return DSO_get_filename(static_cast<DSO*>(prov->module));
}
const char* varl_provider_module_path(const VARL_PROVIDER* prov) { return varl_provider_module_name(prov); }
const VARL_CORE_HANDLE* varl_provider_parent_handle(const VARL_PROVIDER* prov) { return prov->handle; }
int varl_provider_is_child(const VARL_PROVIDER* prov) { return (prov->flags2 & PROV_FLAG2_CHILD) != 0; }

// Neither write takes flag_lock, so call this before the provider goes into a store. From here on
// further references, and activations made with upcalls, also count on the parent handle.
int varl_provider_make_child(VARL_PROVIDER* prov, const VARL_CORE_HANDLE* handle) {
    prov->handle = handle;
    prov->flags2 |= PROV_FLAG2_CHILD;
    return 1;
}

// On success the caller owns one reference and one activation, whether the provider was found or
// created; VARL_PROVIDER_close gives both back.
VARL_PROVIDER* VARL_PROVIDER_open_ex(VARL_LIBRARY_CONTEXT* ctx, const char* name, int retain_fallbacks) {
    VARL_PROVIDER* prov = varl_provider_get_by_name(ctx, name, 0);
    bool fresh = prov == nullptr;
    if (fresh && !(prov = varl_provider_create(ctx, name, nullptr, 0))) return nullptr;
    // A fresh provider is activated before it is stored, so its init function runs while no other
    // thread can see it.
    if (!varl_provider_enable(prov, 1, 0)) {
        varl_provider_release(prov);
        return nullptr;
    }
    // A provider found in the store already brought its own reference from the lookup.
    if (!fresh) return prov;
    VARL_PROVIDER* actual = nullptr;
    if (!varl_provider_add_to_store(prov, &actual, retain_fallbacks)) {
        varl_provider_disable(prov, 1);
        varl_provider_release(prov);
        return nullptr;
    }
    // In this case varl_provider_add_to_store has already deactivated and released prov, so only
    // actual may be used from here.
    if (actual != prov) {
        // Another task stored a provider of that name first: use it.
        if (!varl_provider_enable(actual, 1, 0)) {
            // The failed activation left nothing to undo, so just the reference goes back.
            varl_provider_release(actual);
            return nullptr;
        }
        return actual;
    }
    // The store keeps the creation reference; the caller gets the new one.
    return actual;
}

VARL_PROVIDER* VARL_PROVIDER_open(VARL_LIBRARY_CONTEXT* ctx, const char* name) {
    // This comes before the open, so the fallback provider stays off even when the open then
    // fails.
    if (!varl_provider_stop_fallbacks(ctx)) return nullptr;
    return VARL_PROVIDER_open_ex(ctx, name, 0);
}

int VARL_PROVIDER_close(VARL_PROVIDER* prov) {
    // If the activation cannot be dropped, the caller keeps its reference too.
    if (!varl_provider_disable(prov, 1)) return 0;
    varl_provider_release(prov);
    return 1;
}

int VARL_PROVIDER_add_builtin(VARL_LIBRARY_CONTEXT* ctx, const char* name, VARL_provider_init_fn init_fn) {
    if (!name || !init_fn) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Path and parameters stay null; varl_provider_create reads null parameters as none.
    VARL_PROVIDER_INFO entry{};
    entry.name = VARL_strdup(name);
    if (!entry.name) return 0;
    entry.init = init_fn;
    // The store copies the struct, not the string, so the name belongs to the store on success and
    // must be freed here on failure.
    if (!varl_provider_info_add_to_store(ctx, &entry)) {
        VARL_free(entry.name);
        return 0;
    }
    return 1;
}

const VARL_PARAM* VARL_PROVIDER_param_types(const VARL_PROVIDER* prov) { return varl_provider_param_types(prov); }
int VARL_PROVIDER_read_params(const VARL_PROVIDER* prov, VARL_PARAM* params) {
    return varl_provider_read_params(prov, params);
}
const char* VARL_PROVIDER_name_of(const VARL_PROVIDER* prov) { return varl_provider_name(prov); }

int VARL_PROVIDER_is_usable(VARL_LIBRARY_CONTEXT* ctx, const char* name) {
    // Walking once runs the fallback start.
    varl_provider_each_activated(ctx, [](VARL_PROVIDER*, void*) { return 1; }, nullptr);
    // The walk above has already loaded the configuration for a default context, so the lookup
    // skips it.
    VARL_PROVIDER* prov = varl_provider_get_by_name(ctx, name, 1);
    if (!prov) return 0;
    // Being in the store is not enough: a provider stays there after its last close, but without
    // the activated flag.
    int usable = varl_provider_is_activated(prov);
    varl_provider_release(prov);
    return usable;
}

// A null path clears the setting, and module_directory then falls back to the environment or the
// built-in directory.
int VARL_PROVIDER_set_default_search_path(VARL_LIBRARY_CONTEXT* ctx, const char* path) {
    PROVIDER_STORE* store = tamzel::provider::store_of(ctx);
    if (!store) return 0;
    char* copy = nullptr;
    // Copying before the lock is taken means a failed allocation leaves the old path in place.
    if (path && !(copy = VARL_strdup(path))) return 0;
    // Readers copy the path under this same lock, so the old string is not freed while one is
    // reading it.
    CRYPTO_lock_exclusive(store->default_path_lock);
    VARL_free(store->default_path);
    store->default_path = copy;
    CRYPTO_lock_release(store->default_path_lock);
    return 1;
}

int VARL_PROVIDER_each(VARL_LIBRARY_CONTEXT* ctx, int (*cb)(VARL_PROVIDER*, void*), void* data) {
    return varl_provider_each_activated(ctx, cb, data);
}

const VARL_ALGORITHM_ROW* VARL_PROVIDER_algorithms(const VARL_PROVIDER* prov, int operation, int* no_cache) {
    return varl_provider_algorithm_table(prov, operation, no_cache);
}

void VARL_PROVIDER_algorithms_done(const VARL_PROVIDER* prov, int operation, const VARL_ALGORITHM_ROW* algs) {
    varl_provider_algorithm_table_done(prov, operation, algs);
}

void* VARL_PROVIDER_own_context(const VARL_PROVIDER* prov) { return varl_provider_context(prov); }

int VARL_PROVIDER_capabilities(const VARL_PROVIDER* prov, const char* capability, VARL_CALLBACK cb, void* arg) {
    return varl_provider_capabilities(prov, capability, cb, arg);
}

int VARL_PROVIDER_run_self_test(const VARL_PROVIDER* prov) { return varl_provider_self_test(prov); }

const VARL_DISPATCH_ENTRY* VARL_PROVIDER_own_dispatch(const VARL_PROVIDER* prov) { return varl_provider_dispatch(prov); }

}  // extern "C"

TAMZEL_SLOT(VARL_PROVIDER_open, VARL_PROVIDER_open);
TAMZEL_SLOT(VARL_PROVIDER_open_ex, VARL_PROVIDER_open_ex);
TAMZEL_SLOT(VARL_PROVIDER_close, VARL_PROVIDER_close);
TAMZEL_SLOT(VARL_PROVIDER_add_builtin, VARL_PROVIDER_add_builtin);
TAMZEL_SLOT(VARL_PROVIDER_param_types, VARL_PROVIDER_param_types);
TAMZEL_SLOT(VARL_PROVIDER_read_params, VARL_PROVIDER_read_params);
TAMZEL_SLOT(VARL_PROVIDER_name_of, VARL_PROVIDER_name_of);
TAMZEL_SLOT(VARL_PROVIDER_is_usable, VARL_PROVIDER_is_usable);
TAMZEL_SLOT(VARL_PROVIDER_set_default_search_path, VARL_PROVIDER_set_default_search_path);
TAMZEL_SLOT(VARL_PROVIDER_each, VARL_PROVIDER_each);
TAMZEL_SLOT(VARL_PROVIDER_algorithms, VARL_PROVIDER_algorithms);
TAMZEL_SLOT(VARL_PROVIDER_algorithms_done, VARL_PROVIDER_algorithms_done);
TAMZEL_SLOT(VARL_PROVIDER_own_context, VARL_PROVIDER_own_context);
TAMZEL_SLOT(VARL_PROVIDER_capabilities, VARL_PROVIDER_capabilities);
TAMZEL_SLOT(VARL_PROVIDER_run_self_test, VARL_PROVIDER_run_self_test);
TAMZEL_SLOT(VARL_PROVIDER_own_dispatch, VARL_PROVIDER_own_dispatch);
