// Provider objects, the provider store of a library context, activation
// counts and the fallback start. Lock order: the store lock, then a
// provider's flag lock.
#include <string.h>

#include "internal/provider_impl.h"
#include "internal/call.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/dso.h"
#include "internal/err.h"
#include "internal/init.h"
#include "internal/mem.h"
#include "internal/services.h"
#include "internal/threads.h"
#include "internal/stack.h"

namespace {

constexpr char kModulesDir[] = "Tamzel:modules";
constexpr char kModuleEntry[] = "VARL_provider_init";

struct BuiltinRow {
    const char* name;
    VARL_provider_init_fn init;
    uint32_t flags;
};

// The default row alone carries the fallback flag, so it is the one provider_start_fallbacks
// starts. The others run only when opened by name.
const BuiltinRow kBuiltins[] = {
    {"default", &varl_default_provider_entry, VARL_PROVIDER_INFO_FALLBACK},
    {"legacy", &varl_legacy_provider_entry, 0},
    {"base", &varl_base_provider_entry, 0},
    {"null", &varl_null_provider_entry, 0},
};

// Order and equality rest on the name alone, so a store keeps one provider per name and a probe
// with nothing but a name can be looked up.
int provider_compare(const VARL_PROVIDER* const* a, const VARL_PROVIDER* const* b) {
    return strcmp((*a)->name, (*b)->name);
}

using tamzel::provider::infopair_free;

using Pairs = tamzel::Stack<INFOPAIR>;

// Copies both strings. If either copy fails, the half-made pair is freed and null is returned.
INFOPAIR* infopair_copy(const INFOPAIR* src) {
    auto* pair = static_cast<INFOPAIR*>(VARL_zalloc(sizeof(INFOPAIR)));
    if (!pair) return nullptr;
    pair->name = VARL_strdup(src->name);
    pair->value = VARL_strdup(src->value);
    if (!pair->name || !pair->value) {
        infopair_free(pair);
        return nullptr;
    }
    return pair;
}

void* provider_store_new(VARL_LIBRARY_CONTEXT* ctx);
void provider_store_free(void* data);

const VARL_LIB_CTX_SLOT_METHOD kStoreMethod = {1, &provider_store_new, &provider_store_free};

void* provider_store_new(VARL_LIBRARY_CONTEXT* ctx) {
    auto* s = static_cast<PROVIDER_STORE*>(VARL_zalloc(sizeof(PROVIDER_STORE)));
    if (!s) return nullptr;
    s->libctx = ctx;
    s->providers = tamzel::Stack<VARL_PROVIDER>::create<provider_compare>();
    s->child_cbs = tamzel::Stack<CHILD_CB>::create();
    s->default_path_lock = CRYPTO_lock_create();
    s->lock = CRYPTO_lock_create();
    // A new store may start fallbacks until a provider is added without retain_fallbacks, they are
    // stopped by call, or they have been started.
    s->flags = STORE_USE_FALLBACKS;
    if (!s->providers || !s->child_cbs || !s->default_path_lock || !s->lock) {
        provider_store_free(s);
        return nullptr;
    }
    return s;
}

void provider_store_free(void* data) {
    auto* s = static_cast<PROVIDER_STORE*>(data);
    if (!s) return;
    // Set first, so that forget_methods and provider_flush_caches leave the method caches alone
    // during the teardown below.
    s->flags |= STORE_FREEING;
    VARL_free(s->default_path);
    if (s->providers) {
        for (int i = 0, n = tamzel::Stack<VARL_PROVIDER>::count(s->providers); i < n; i++) {
            auto* p = tamzel::Stack<VARL_PROVIDER>::value(s->providers, i);
            // Deactivation comes before the release because it still needs the provider and the
            // store's locks, which are destroyed further down.
            varl_provider_disable(p, 1);
            varl_provider_release(p);
        }
        tamzel::Stack<VARL_PROVIDER>::release(s->providers);
    }
    tamzel::Stack<CHILD_CB>::release_freeing(s->child_cbs);
    CRYPTO_lock_destroy(s->default_path_lock);
    CRYPTO_lock_destroy(s->lock);
    for (size_t i = 0; i < s->numprovinfo; i++) {
        VARL_free(s->provinfo[i].name);
        VARL_free(s->provinfo[i].path);
        Pairs::release_all<infopair_free>(s->provinfo[i].parameters);
    }
    VARL_free(s->provinfo);
    VARL_free(s);
}

// Returns a provider with one reference, no activation and no store. A null init is allowed and
// makes provider_init try a module.
VARL_PROVIDER* provider_new(const char* name, VARL_provider_init_fn init, const VARNEL_PTR_STACK* params) {
    auto* p = static_cast<VARL_PROVIDER*>(VARL_zalloc(sizeof(VARL_PROVIDER)));
    bool ok = p != nullptr;
    if (ok) {
        p->refcnt = 1;
        p->refcnt_lock = CRYPTO_lock_create();
        p->opbits_lock = CRYPTO_lock_create();
        p->flag_lock = CRYPTO_lock_create();
        p->name = VARL_strdup(name);
        // Parameters are deep-copied, so the provider never shares strings with the caller's list;
        // without a list it gets an empty stack.
        p->parameters = params ? Pairs::deep_copy<infopair_copy, infopair_free>(params) : Pairs::create();
        p->init_function = init;
        ok = p->refcnt_lock && p->opbits_lock && p->flag_lock && p->name && p->parameters;
    }
    if (!ok) {
        if (p) {
            p->refcnt = 1;
            varl_provider_release(p);
        }
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return p;
}

// Scans up to the entry with id 0. A null table or a missing id gives null, which callers read as
// an operation the provider does not offer.
template <class Fn>
Fn find_function(const VARL_DISPATCH_ENTRY* d, uint32_t id) {
    for (; d && d->function_id != 0; d++)
        if (d->function_id == id) return reinterpret_cast<Fn>(d->function);
    return nullptr;
}

// The module directory: the store's default path, else VARNEL_MODULES, else
// the system's. NULL only when the copy of the default path fails.
char* module_directory(PROVIDER_STORE* store) {
    {
        tamzel::LockGuard hold(store->default_path_lock, true);
        if (store->default_path) {
            // Copied while the lock is held, since the setter frees the old string under the same
            // lock.
            char* dir = VARL_strdup(store->default_path);
            if (!dir) VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return dir;
        }
    }
    const char* env = varl_env_lookup("VARNEL_MODULES");
    char* dir = VARL_strdup(env ? env : kModulesDir);
    if (!dir) VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
    return dir;
}

// Loads the provider's module and finds its entry function. The shared-object
// layer of this system loads nothing, so the handle is freed again.
void provider_load_module(VARL_PROVIDER* prov) {
    PROVIDER_STORE* store = tamzel::provider::store_of(prov->libctx);
    // Without a store or a handle, init_function stays null and provider_init reports the failure.
    if (!store || !(prov->module = DSO_create())) return;
    auto* dso = static_cast<DSO*>(prov->module);
    char* dir = module_directory(store);
    char* converted = nullptr;
    char* merged = nullptr;
    bool loaded = false;
    if (dir) {
        DSO_ctrl(dso, DSO_CTRL_SET_FLAGS, DSO_FLAG_NAME_TRANSLATION_EXT_ONLY, nullptr);
        // An explicit path wins; otherwise a file name is derived from the provider's name. Just
        // the derived one is freed below.
        const char* path = prov->path ? prov->path : (converted = DSO_convert_filename(dso, prov->name));
        if (path) merged = DSO_merge(dso, path, dir);
        loaded = merged && DSO_load(dso, merged, nullptr, 0);
    }
    VARL_free(merged);
    VARL_free(converted);
    VARL_free(dir);
    if (!loaded) {
        DSO_free(dso);
        // Cleared so that the final release does not free the handle a second time.
        prov->module = nullptr;
        return;
    }
    // The lookup may give null, which is why provider_init tests init_function again after this
    // call.
    prov->init_function = reinterpret_cast<VARL_provider_init_fn>(DSO_bind_func(dso, kModuleEntry));
}

// Gets the entry function, runs it, and picks the provider's functions out of the table it
// returns. It must succeed just once per provider.
bool provider_init(VARL_PROVIDER* prov) {
    if (prov->flags & PROV_FLAG_INITIALISED) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return false;
    }
    // Built-in and registered providers arrive with an entry function, so a module is tried for
    // the rest.
    if (!prov->init_function && !prov->module) provider_load_module(prov);
    if (!prov->init_function) {
        VARL_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_INIT_FAIL, "name=%s", prov->name);
        return false;
    }
    const VARL_DISPATCH_ENTRY* out = nullptr;
    void* provctx = nullptr;
    // The provider object itself serves as the core handle; varl_provider_register_child_cbs casts
    // it back.
    if (!tamzel::call(prov->init_function, static_cast<const VARL_CORE_HANDLE*>(prov), varl_core_dispatch, &out,
                      &provctx)) {
        VARL_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_INIT_FAIL, "name=%s", prov->name);
        return false;
    }
    // Stored before the steps that can still fail, because the teardown called by the final
    // release needs the context and its function.
    prov->provctx = provctx;
    prov->dispatch = out;
    using Teardown = void (*)(void*);
    prov->teardown = find_function<Teardown>(out, VARL_FUNC_PROVIDER_TEARDOWN);
    prov->gettable_params = find_function<decltype(prov->gettable_params)>(out, VARL_FUNC_PROVIDER_GETTABLE_PARAMS);
    prov->get_params = find_function<decltype(prov->get_params)>(out, VARL_FUNC_PROVIDER_GET_PARAMS);
    prov->get_capabilities = find_function<decltype(prov->get_capabilities)>(out, VARL_FUNC_PROVIDER_GET_CAPABILITIES);
    prov->self_test = find_function<decltype(prov->self_test)>(out, VARL_FUNC_PROVIDER_SELF_TEST);
    prov->query_operation = find_function<decltype(prov->query_operation)>(out, VARL_FUNC_PROVIDER_QUERY_OPERATION);
    prov->unquery_operation =
        find_function<decltype(prov->unquery_operation)>(out, VARL_FUNC_PROVIDER_UNQUERY_OPERATION);
    using Reasons = const ERR_TEXT_PAIR* (*)(void*);
    auto reasons = find_function<Reasons>(out, VARL_FUNC_PROVIDER_GET_REASON_STRINGS);
    if (reasons) {
        const ERR_TEXT_PAIR* r = tamzel::call(reasons, provctx);
        size_t n = 0;
        // Counts the rows up to code 0 and refuses a code with any of its top nine bits set. Code
        // 5 passes, while 0x00800005 makes the whole init fail.
        for (; r && r[n].code != 0; n++)
            if (r[n].code & 0xFF800000u) {
                // The teardown runs with the final release.
                prov->flags |= PROV_FLAG_INITIALISED;
                return false;
            }
        // Two rows more than the reasons: a title row in front and a zeroed end row. With three
        // reasons there are five rows, where row 0 is the title, rows 1 to 3 are copies and row 4
        // ends the table.
        auto* table = static_cast<ERR_TEXT_PAIR*>(VARL_zalloc((n + 2) * sizeof(ERR_TEXT_PAIR)));
        if (!table) {
            prov->flags |= PROV_FLAG_INITIALISED;
            return false;
        }
        // The title row points at prov->name without copying it, so the table must be unregistered
        // before the name is freed.
        table[0] = {ERR_PACK_CODE(prov->error_lib, 0), prov->name};
        for (size_t i = 0; i < n; i++) table[i + 1] = r[i];
        // Kept on the provider so that the final release can unregister and free the table.
        prov->error_strings = table;
        ERR_register_library_texts(prov->error_lib, table);
    }
    prov->flags |= PROV_FLAG_INITIALISED;
    return true;
}

// Calls every child record's create callback; the caller holds the store lock.
bool create_children(PROVIDER_STORE* store, VARL_PROVIDER* prov) {
    for (int i = 0, n = tamzel::Stack<CHILD_CB>::count(store->child_cbs); i < n; i++) {
        auto* cb = tamzel::Stack<CHILD_CB>::value(store->child_cbs, i);
        if (!tamzel::call(cb->create_cb, static_cast<const VARL_CORE_HANDLE*>(prov), cb->cbdata)) return false;
    }
    return true;
}

// Results are ignored, so one child that cannot remove its copy does not stop the others.
void remove_children(PROVIDER_STORE* store, VARL_PROVIDER* prov) {
    for (int i = 0, n = tamzel::Stack<CHILD_CB>::count(store->child_cbs); i < n; i++) {
        auto* cb = tamzel::Stack<CHILD_CB>::value(store->child_cbs, i);
        tamzel::call(cb->remove_cb, static_cast<const VARL_CORE_HANDLE*>(prov), cb->cbdata);
    }
}

bool is_child(const VARL_PROVIDER* prov) { return (prov->flags2 & PROV_FLAG2_CHILD) != 0; }

// Returns the new activation count, or -1 on failure. With upcalls, a child provider also
// activates its parent, and that is given back if a later step fails.
int provider_add_activation(VARL_PROVIDER* prov, bool lock, bool upcalls) {
    PROVIDER_STORE* store = prov->store;
    if (!store) {
        // A provider is initialised while it has no store, so one that is in a store is taken as
        // ready.
        if (!(prov->flags & PROV_FLAG_INITIALISED) && !provider_init(prov)) return -1;
        // Without a store the provider is not shared yet, and there is no store lock to take.
        lock = false;
    }
    // A child provider's activation holds one on the provider it mirrors.
    bool parent = upcalls && is_child(prov);
    // Done before the locks, so the call into the parent runs with neither of them held.
    if (parent && !varl_provider_take_parent_ref(prov, 1)) return -1;
    if (lock) {
        // The shared store lock keeps the list of child records steady for create_children, and
        // the flag lock guards the count and flags.
        bool ok = CRYPTO_lock_shared(store->lock);
        if (ok && !CRYPTO_lock_exclusive(prov->flag_lock)) {
            CRYPTO_lock_release(store->lock);
            ok = false;
        }
        if (!ok) {
            if (parent) varl_provider_drop_parent_ref(prov, 1);
            return -1;
        }
    }
    int count = ++prov->activatecnt;
    prov->flags |= PROV_FLAG_ACTIVATED;
    // Children are told on the change from 0 to 1 only; later activations find them already
    // created. A provider not yet stored is announced by varl_provider_add_to_store instead.
    if (count == 1 && store && !create_children(store, prov)) {
        --prov->activatecnt;
        if (prov->activatecnt == 0) prov->flags &= ~PROV_FLAG_ACTIVATED;
        // Turns the result into a failure, so the parent activation is dropped below, after the
        // locks are released.
        count = -1;
    }
    if (lock) {
        CRYPTO_lock_release(prov->flag_lock);
        CRYPTO_lock_release(store->lock);
    }
    if (count < 0 && parent) varl_provider_drop_parent_ref(prov, 1);
    return count;
}

// Returns the count that is left, or -1 if a lock cannot be taken. Callers use 0 as the sign to
// forget the provider's methods.
int provider_drop_activation(VARL_PROVIDER* prov, bool upcalls, bool removechildren) {
    if (!prov) return -1;
    PROVIDER_STORE* store = prov->store;
    bool lock = store != nullptr;
    if (!store) VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    if (lock) {
        if (!CRYPTO_lock_shared(store->lock)) return -1;
        if (!CRYPTO_lock_exclusive(prov->flag_lock)) {
            CRYPTO_lock_release(store->lock);
            return -1;
        }
    }
    // The first activation of a child provider comes from its parent and
    // holds no parent activation.
    bool freeparent = prov->activatecnt >= 2 && is_child(prov) && upcalls;
    int count = --prov->activatecnt;
    if (count <= 0) {
        prov->flags &= ~PROV_FLAG_ACTIVATED;
        // The callbacks run under both locks, so they must not change this store or this
        // provider's activation.
        if (removechildren && store) remove_children(store, prov);
    }
    if (lock) {
        CRYPTO_lock_release(prov->flag_lock);
        CRYPTO_lock_release(store->lock);
    }
    // The call into the parent waits until both locks are released.
    if (freeparent) varl_provider_drop_parent_ref(prov, 1);
    return count;
}

bool provider_flush_caches(VARL_PROVIDER* prov) {
    // While the store is being freed, skipping the flush counts as success.
    if (prov->store && (prov->store->flags & STORE_FREEING)) return true;
    return varl_provider_flush_method_caches(prov->libctx) != 0;
}

// Starts the built-in rows marked as fallbacks, at most once with success. It returns true when
// there is nothing to do and false when a start fails.
bool provider_start_fallbacks(PROVIDER_STORE* store) {
    {
        // The usual case needs just a shared lock: once the flag is clear, callers leave here
        // without blocking one another.
        tamzel::LockGuard hold(store->lock, true);
        if (!(store->flags & STORE_USE_FALLBACKS)) return true;
    }
    tamzel::LockGuard hold(store->lock);
    // Tested again, because another thread may have started the fallbacks between the two locks.
    if (!(store->flags & STORE_USE_FALLBACKS)) return true;
    int activated = 0;
    for (const BuiltinRow& row : kBuiltins) {
        if (!(row.flags & VARL_PROVIDER_INFO_FALLBACK)) continue;
        VARL_PROVIDER* prov = provider_new(row.name, row.init, nullptr);
        if (!prov) return false;
        prov->libctx = store->libctx;
        prov->error_lib = ERR_next_library_number();
        // Locking is off because this thread already holds the store lock exclusively. With no
        // store set, the call runs the provider's init and no child callbacks.
        if (provider_add_activation(prov, false, false) < 0) {
            varl_provider_release(prov);
            return false;
        }
        prov->store = store;
        if (!tamzel::Stack<VARL_PROVIDER>::append(store->providers, prov)) {
            varl_provider_release(prov);
            return false;
        }
        // Lookups go by name order, so the stack is sorted again after each insertion.
        tamzel::Stack<VARL_PROVIDER>::order(store->providers);
        activated++;
    }
    // Cleared only after success, so a failed start is tried again on the next walk.
    if (activated) store->flags &= ~STORE_USE_FALLBACKS;
    return activated > 0;
}

}  // namespace

namespace tamzel::provider {

void infopair_free(INFOPAIR* pair) {
    if (!pair) return;
    VARL_free(pair->name);
    VARL_free(pair->value);
    VARL_free(pair);
}

// The store is a slot of the library context, described by kStoreMethod. Callers must handle null,
// for which an error has been raised.
PROVIDER_STORE* store_of(VARL_LIBRARY_CONTEXT* ctx) {
    auto* s = static_cast<PROVIDER_STORE*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_PROVIDER_STORE_SLOT, &kStoreMethod));
    if (!s) VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    return s;
}

// Clears the provider's operation bits and then has the context's stores drop what they hold from
// it. A provider that was never stored, or whose store is being freed, is skipped.
void forget_methods(VARL_PROVIDER* prov) {
    if (!prov->store || (prov->store->flags & STORE_FREEING)) return;
    {
        tamzel::LockGuard hold(prov->opbits_lock);
        VARL_free(prov->operation_bits);
        // Pointer and size are reset together, so a later test reads every bit as unset and a
        // later set starts from an empty array.
        prov->operation_bits = nullptr;
        prov->operation_bits_sz = 0;
    }
    varl_provider_forget_in_stores(prov->libctx, prov);
}

}  // namespace tamzel::provider

using tamzel::provider::forget_methods;
using tamzel::provider::store_of;

extern "C" {

// Builds a provider without activating or storing it. The entry function comes from the caller,
// else the built-in rows, else the store's registered entries.
VARL_PROVIDER* varl_provider_create(VARL_LIBRARY_CONTEXT* ctx, const char* name, VARL_provider_init_fn init, int) {
    if (!name) return nullptr;
    const VARNEL_PTR_STACK* params = nullptr;
    VARNEL_PTR_STACK* copy = nullptr;
    if (!init) {
        // Built-in rows are searched first, so a registered entry with one of their names is not
        // reached from here.
        for (const BuiltinRow& row : kBuiltins)
            if (strcmp(row.name, name) == 0) {
                init = row.init;
                break;
            }
    }
    if (!init) {
        PROVIDER_STORE* store = store_of(ctx);
        if (!store) return nullptr;
        // Covers both the search and the copying of the parameters; it is released before the
        // provider is built.
        tamzel::LockGuard hold(store->lock);
        for (size_t i = 0; i < store->numprovinfo; i++)
            if (strcmp(store->provinfo[i].name, name) == 0) {
                init = store->provinfo[i].init;
                copy = store->provinfo[i].parameters
                           ? Pairs::deep_copy<infopair_copy, infopair_free>(store->provinfo[i].parameters)
                           : nullptr;
                params = copy;
                break;
            }
    }
    // init may still be null here. That is not an error yet: the first activation tries to load a
    // module of this name.
    VARL_PROVIDER* prov = provider_new(name, init, params);
    // provider_new made its own copy, so the temporary list is freed whether or not that worked.
    Pairs::release_all<infopair_free>(copy);
    if (!prov) return nullptr;
    prov->libctx = ctx;
    prov->error_lib = ERR_next_library_number();
    return prov;
}

// Returns the new count, or 0 on failure. For a child provider each reference taken here is
// matched by one on the parent.
int varl_provider_take_ref(VARL_PROVIDER* prov) {
    int ref = 0;
    if (!prov || !CRYPTO_locked_add(&prov->refcnt, 1, &ref, prov->refcnt_lock)) return 0;
    if (is_child(prov) && !varl_provider_take_parent_ref(prov, 0)) {
        // Undo only the count: there is no parent reference to give back.
        CRYPTO_locked_add(&prov->refcnt, -1, &ref, prov->refcnt_lock);
        return 0;
    }
    return ref;
}

// Drops one reference and destroys the provider with the last one. It does not touch the
// activation count; callers drop their activation first.
void varl_provider_release(VARL_PROVIDER* prov) {
    if (!prov) return;
    int ref = 0;
    CRYPTO_locked_add(&prov->refcnt, -1, &ref, prov->refcnt_lock);
    if (ref > 0) {
        // The last reference is the one from creation, made before the provider was marked as a
        // child, so it has no parent reference to give back.
        if (is_child(prov)) varl_provider_drop_parent_ref(prov, 0);
        return;
    }
    if (prov->flags & PROV_FLAG_INITIALISED) {
        // A child borrows its parent's provider context, so running the teardown here would
        // destroy a context the parent still uses.
        if (prov->teardown && !(prov->flags2 & PROV_FLAG2_CHILD)) tamzel::call(prov->teardown, prov->provctx);
        if (prov->error_strings) {
            // The error tables must let go of the strings before the table, and further down the
            // name in its title row, are freed.
            ERR_unregister_texts(prov->error_lib, prov->error_strings);
            VARL_free(prov->error_strings);
        }
        prov->flags &= ~PROV_FLAG_INITIALISED;
    }
    VARL_free(prov->operation_bits);
    varl_thread_stop_deregister_owner(prov);
    DSO_free(static_cast<DSO*>(prov->module));
    VARL_free(prov->name);
    VARL_free(prov->path);
    Pairs::release_all<infopair_free>(prov->parameters);
    CRYPTO_lock_destroy(prov->opbits_lock);
    CRYPTO_lock_destroy(prov->flag_lock);
    CRYPTO_lock_destroy(prov->refcnt_lock);
    VARL_free(prov);
}

// Adds one activation and returns 1 on success. On the first one the method caches are flushed, so
// results found without this provider are not kept.
int varl_provider_enable(VARL_PROVIDER* prov, int upcalls, int aschild) {
    if (!prov) return 0;
    // Asked to act on a child, it leaves an ordinary provider untouched and reports success;
    // child_create_cb relies on this.
    if (aschild && !(prov->flags2 & PROV_FLAG2_CHILD)) return 1;
    int count = provider_add_activation(prov, true, upcalls != 0);
    if (count < 0) return 0;
    if (count == 1) return provider_flush_caches(prov);
    return 1;
}

int varl_provider_disable(VARL_PROVIDER* prov, int removechildren) {
    int count = provider_drop_activation(prov, true, removechildren != 0);
    if (count < 0) return 0;
    // Methods are dropped only when the last activation is gone; with the count still at 1 or more
    // they stay in use.
    if (count == 0) forget_methods(prov);
    return 1;
}

// Puts an activated provider into its context's store, or gives way to one of the same name. On
// success the store owns the creation reference, and actual, if asked for, gets a separate one.
int varl_provider_add_to_store(VARL_PROVIDER* prov, VARL_PROVIDER** actual, int retain_fallbacks) {
    PROVIDER_STORE* store = store_of(prov->libctx);
    if (!store) return 0;
    VARL_PROVIDER* found = nullptr;
    {
        // Search and insertion share one exclusive lock, so two threads adding the same name
        // cannot both insert.
        tamzel::LockGuard hold(store->lock);
        int i = tamzel::Stack<VARL_PROVIDER>::find(store->providers, prov);
        if (i >= 0) {
            found = tamzel::Stack<VARL_PROVIDER>::value(store->providers, i);
        } else {
            if (!tamzel::Stack<VARL_PROVIDER>::append(store->providers, prov)) return 0;
            tamzel::Stack<VARL_PROVIDER>::order(store->providers);
            prov->store = store;
            // The provider was activated before it had a store, so the child contexts are told
            // now.
            if (!create_children(store, prov)) {
                tamzel::Stack<VARL_PROVIDER>::remove_item(store->providers, prov);
                // Undone completely, so the caller still owns prov and can disable and release it
                // as before.
                prov->store = nullptr;
                return 0;
            }
            // One added provider is enough to end the automatic start, unless the caller asked to
            // keep it.
            if (!retain_fallbacks) store->flags &= ~STORE_USE_FALLBACKS;
        }
    }
    VARL_PROVIDER* act = found ? found : prov;
    if (actual) {
        // A fresh provider goes from one reference to two here: one for the store and one for the
        // caller.
        if (!varl_provider_take_ref(act)) {
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        *actual = act;
    }
    if (found) {
        // The caller's object lost the race to a provider of the same name.
        if (provider_drop_activation(prov, true, false) == 0) forget_methods(prov);
        varl_provider_release(prov);
    }
    return 1;
}

// Returns a new reference, which the caller must release, or null. The provider found need not be
// activated.
VARL_PROVIDER* varl_provider_get_by_name(VARL_LIBRARY_CONTEXT* ctx, const char* name, int noconfig) {
    // Loaded before the store lock is taken. Callers that already ran it, or act for a child
    // context, pass noconfig.
    if (!noconfig && varl_lib_ctx_is_default(ctx)) varl_init_load_config();
    PROVIDER_STORE* store = store_of(ctx);
    if (!store || !name) return nullptr;
    // The comparison reads just the name, so a zeroed object on the stack is enough as a search
    // key.
    VARL_PROVIDER probe{};
    probe.name = const_cast<char*>(name);
    // Held until the reference is taken, so the provider cannot leave the store in between.
    // Exclusive, unlike the plain readers of the store.
    tamzel::LockGuard hold(store->lock);
    int i = tamzel::Stack<VARL_PROVIDER>::find(store->providers, &probe);
    if (i < 0) return nullptr;
    auto* prov = tamzel::Stack<VARL_PROVIDER>::value(store->providers, i);
    return varl_provider_take_ref(prov) ? prov : nullptr;
}

// Calls cb for each activated provider without holding a lock. It works on a copy of the list in
// which each entry is held by a reference and an activation; cb returning 0 ends the walk and
// makes the result 0.
int varl_provider_each_activated(VARL_LIBRARY_CONTEXT* ctx, int (*cb)(VARL_PROVIDER*, void*), void* data) {
    if (varl_lib_ctx_is_default(ctx)) varl_init_load_config();
    PROVIDER_STORE* store = store_of(ctx);
    // A context without a store has nothing to visit, which counts as success.
    if (!store) return 1;
    if (!provider_start_fallbacks(store)) return 0;
    VARNEL_PTR_STACK* copy;
    int ok = 1;
    {
        tamzel::LockGuard hold(store->lock, true);
        copy = tamzel::Stack<VARL_PROVIDER>::dup(store->providers);
        if (!copy) return 0;
        // Walking from the end keeps removal simple: with entries 0, 1 and 2, removing 1 moves
        // entry 2 down, but that one was already handled and 0 is next.
        for (int i = tamzel::Stack<VARL_PROVIDER>::count(copy); i-- > 0;) {
            auto* prov = tamzel::Stack<VARL_PROVIDER>::value(copy, i);
            tamzel::LockGuard flag(prov->flag_lock);
            if (!(prov->flags & PROV_FLAG_ACTIVATED)) {
                tamzel::Stack<VARL_PROVIDER>::remove(copy, i);
            } else if (varl_provider_take_ref(prov) > 0) {
                // Raised directly, since the count is at least 1 already: no child needs telling
                // and the parent is not called. The matching drop below therefore passes upcalls
                // as false.
                prov->activatecnt++;
            } else {
                // Keep only the providers already held, to be let go below.
                for (int j = i; j >= 0; j--) tamzel::Stack<VARL_PROVIDER>::remove(copy, j);
                ok = 0;
                break;
            }
        }
    }
    // After a failure above ok is 0, so no callback runs and the next loop only lets go of what
    // was held.
    for (int i = 0, n = tamzel::Stack<VARL_PROVIDER>::count(copy); ok && i < n; i++)
        ok = tamzel::call(cb, tamzel::Stack<VARL_PROVIDER>::value(copy, i), data) != 0;
    for (int i = 0, n = tamzel::Stack<VARL_PROVIDER>::count(copy); i < n; i++) {
        auto* prov = tamzel::Stack<VARL_PROVIDER>::value(copy, i);
        // If others closed the provider during the walk, this may be the last activation, so
        // children and cached methods are dropped here.
        if (provider_drop_activation(prov, false, true) == 0) forget_methods(prov);
        varl_provider_release(prov);
    }
    tamzel::Stack<VARL_PROVIDER>::release(copy);
    return ok;
}

int varl_provider_stop_fallbacks(VARL_LIBRARY_CONTEXT* ctx) {
    PROVIDER_STORE* store = store_of(ctx);
    if (!store) return 0;
    tamzel::LockGuard hold(store->lock);
    store->flags &= ~STORE_USE_FALLBACKS;
    return 1;
}

// Appends a bitwise copy of entry. On success its strings and parameters belong to the store; on
// failure they remain the caller's.
int varl_provider_info_add_to_store(VARL_LIBRARY_CONTEXT* ctx, VARL_PROVIDER_INFO* entry) {
    if (!entry || !entry->name) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    PROVIDER_STORE* store = store_of(ctx);
    if (!store) return 0;
    tamzel::LockGuard hold(store->lock);
    // Grows ten entries at a time: the first call finds 0 equal to 0 and makes room for 10, the
    // eleventh for 20.
    if (store->numprovinfo == store->provinfosz) {
        size_t n = store->provinfosz + 10;
        auto* p = static_cast<VARL_PROVIDER_INFO*>(VARL_realloc(store->provinfo, n * sizeof(VARL_PROVIDER_INFO)));
        // The old array is still valid after a failed resize, so the store is unchanged.
        if (!p) return 0;
        store->provinfo = p;
        store->provinfosz = n;
    }
    store->provinfo[store->numprovinfo++] = *entry;
    return 1;
}

// Replaces the path that module loading prefers over the name. Null clears it, and a failed copy
// leaves the provider without one.
int varl_provider_set_module_path(VARL_PROVIDER* prov, const char* path) {
    VARL_free(prov->path);
    prov->path = nullptr;
    if (!path) return 1;
    prov->path = VARL_strdup(path);
    return prov->path != nullptr;
}

// Bit 10 lies in byte 1 under mask 4. If the array is empty it grows to two bytes first.
int varl_provider_set_operation_bit(VARL_PROVIDER* prov, size_t bitnum) {
    size_t byte = bitnum / 8;
    tamzel::LockGuard hold(prov->opbits_lock);
    if (prov->operation_bits_sz <= byte) {
        auto* b = static_cast<unsigned char*>(VARL_realloc(prov->operation_bits, byte + 1));
        if (!b) {
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // Resizing does not clear the added bytes, and stray bits there would read as operations
        // already set.
        memset(b + prov->operation_bits_sz, 0, byte + 1 - prov->operation_bits_sz);
        prov->operation_bits = b;
        prov->operation_bits_sz = byte + 1;
    }
    prov->operation_bits[byte] |= static_cast<unsigned char>(1u << (bitnum % 8));
    return 1;
}

// A bit beyond the array is reported as unset, so asking never grows it. The return value tells
// whether the query worked; the answer is in result.
int varl_provider_test_operation_bit(VARL_PROVIDER* prov, size_t bitnum, int* result) {
    if (!result) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    size_t byte = bitnum / 8;
    tamzel::LockGuard hold(prov->opbits_lock, true);
    *result = byte < prov->operation_bits_sz && (prov->operation_bits[byte] & (1u << (bitnum % 8))) != 0;
    return 1;
}

// A snapshot: the count may change as soon as the lock is released.
int varl_provider_activation_count(const VARL_PROVIDER* prov) {
    tamzel::LockGuard hold(prov->flag_lock, true);
    return prov->activatecnt;
}

int varl_provider_is_activated(const VARL_PROVIDER* prov) {
    tamzel::LockGuard hold(prov->flag_lock, true);
    return (prov->flags & PROV_FLAG_ACTIVATED) != 0;
}

// Adds a child context's callbacks to the store of the provider behind handle. The child first
// gets the current properties and the active providers; a result of 0 means nothing stayed
// registered.
int varl_provider_register_child_cbs(const VARL_CORE_HANDLE* handle, varl_child_create_fn create,
                                     varl_child_remove_fn remove, varl_child_global_props_fn global_props,
                                     void* cbdata) {
    auto* owner = const_cast<VARL_PROVIDER*>(handle);
    PROVIDER_STORE* store = owner ? store_of(owner->libctx) : nullptr;
    if (!store) return 0;
    auto* rec = static_cast<CHILD_CB*>(VARL_malloc(sizeof(CHILD_CB)));
    if (!rec) return 0;
    *rec = {handle, create, remove, global_props, cbdata};
    // Fetched before the store lock is taken, and freed here once the child has been given it.
    char* props = evp_get_global_properties_str(owner->libctx, 0);
    // Activation takes this lock shared, so no provider can become active between the walk and the
    // append and be missed by the child.
    tamzel::LockGuard hold(store->lock);
    if (props) {
        tamzel::call(global_props, static_cast<const char*>(props), cbdata);
        VARL_free(props);
    }
    int n = tamzel::Stack<VARL_PROVIDER>::count(store->providers), i = 0;
    bool ok = true;
    for (; ok && i < n; i++) {
        auto* prov = tamzel::Stack<VARL_PROVIDER>::value(store->providers, i);
        bool active;
        {
            // Held just to read the flag and released before the callback runs.
            tamzel::LockGuard flag(prov->flag_lock, true);
            active = (prov->flags & PROV_FLAG_ACTIVATED) != 0;
        }
        if (active && !tamzel::call(create, static_cast<const VARL_CORE_HANDLE*>(prov), cbdata)) ok = false;
    }
    int count = 0;
    if (ok) count = tamzel::Stack<CHILD_CB>::append(store->child_cbs, rec);
    if (!count) {
        // Undoes from the entry that failed: a refusal at index 2 leaves i at 3, so the walk goes
        // 2, 1, 0. If only the append failed, it starts at the last provider. Inactive ones are
        // visited too; child_remove_cb returns 0 for a name it does not have.
        for (i = ok ? n - 1 : i - 1; i >= 0; i--)
            tamzel::call(remove, tamzel::Stack<const VARL_CORE_HANDLE>::value(store->providers, i), cbdata);
        VARL_free(rec);
        return 0;
    }
    return count;
}

// Removes the first record registered under handle and frees it. The child's providers are not
// touched, and an unknown handle changes nothing.
void varl_provider_deregister_child_cbs(const VARL_CORE_HANDLE* handle) {
    auto* owner = const_cast<VARL_PROVIDER*>(handle);
    PROVIDER_STORE* store = owner ? store_of(owner->libctx) : nullptr;
    if (!store) return;
    tamzel::LockGuard hold(store->lock);
    for (int i = 0, n = tamzel::Stack<CHILD_CB>::count(store->child_cbs); i < n; i++) {
        auto* rec = static_cast<CHILD_CB*>(tamzel::Stack<CHILD_CB>::value(store->child_cbs, i));
        if (rec->prov == handle) {
            tamzel::Stack<CHILD_CB>::remove(store->child_cbs, i);
            VARL_free(rec);
            // Leaving at once matters, because the removal shifted the entries and n no longer
            // fits.
            return;
        }
    }
}

// Passes a changed property query to the child contexts, under a shared lock since the list is
// only read.
int varl_provider_broadcast_global_properties(VARL_LIBRARY_CONTEXT* ctx, const char* props) {
    PROVIDER_STORE* store = store_of(ctx);
    if (!store) return 0;
    tamzel::LockGuard hold(store->lock, true);
    for (int i = 0, n = tamzel::Stack<CHILD_CB>::count(store->child_cbs); i < n; i++) {
        auto* rec = static_cast<CHILD_CB*>(tamzel::Stack<CHILD_CB>::value(store->child_cbs, i));
        // The first refusal ends the loop, and children already told keep the new value.
        if (!tamzel::call(rec->global_props_cb, props, rec->cbdata)) return 0;
    }
    return 1;
}

}  // extern "C"
