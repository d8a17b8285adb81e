// Store loaders of providers: the record built from a provider's store
// table (operation 22), fetched by scheme into the library context's
// loader store.
#include "internal/context.h"
#include "internal/core.h"
#include "internal/store_impl.h"

namespace {

// Both the single fetch and the walk over all loaders pass this one description, so they work on
// the same slot of the library context. The cache clear and provider drop at the end of this file
// name that slot themselves and must stay in step with it.
const EVP_FETCH_KIND kLoaderKind = {
    VARL_LIB_CTX_STORE_LOADER_STORE_SLOT, ERR_LIB_STORE, "Scheme",
    "No store loader found. For standard store loaders you need at least one of the default or base providers "
    "available. Did you forget to load them? Info: "};

// The first entry wins: if a dispatch table lists the load function twice, the second finds the
// slot filled and is ignored. This relies on the record starting out zeroed.
template <class F>
void fill_first(F*& slot, void (*fn)(void)) {
    if (slot == nullptr) slot = reinterpret_cast<F*>(fn);
}

// Frees without looking at the reference count, so it suits only a record that was never handed
// out or whose last reference is gone. The head goes first because it lies inside the record.
void loader_free(VARL_STORE_LOADER* l) {
    tamzel::codec::head_free(&l->head);
    VARL_free(l);
}

// Builds one record for the fetch code, which gets this function as its constructor. Each failure
// path frees the partly built record and returns null.
void* loader_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    auto* l = static_cast<VARL_STORE_LOADER*>(VARL_zalloc(sizeof(VARL_STORE_LOADER)));
    if (l == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!tamzel::codec::head_init(&l->head, name_id, row, prov, ERR_LIB_STORE, "loader_from_algorithm")) {
        loader_free(l);
        return nullptr;
    }
    // An entry with function id 0 ends the table. A null table fills nothing, and the completeness
    // check below then refuses the loader.
    for (const VARL_DISPATCH_ENTRY* e = row->implementation; e != nullptr && e->function_id != 0; e++) {
        switch (e->function_id) {
            case VARL_FUNC_STORE_OPEN: fill_first(l->open, e->function); break;
            case VARL_FUNC_STORE_ATTACH: fill_first(l->attach, e->function); break;
            case VARL_FUNC_STORE_SETTABLE_CTX_PARAMS: fill_first(l->settable_ctx_params, e->function); break;
            case VARL_FUNC_STORE_SET_CTX_PARAMS: fill_first(l->set_ctx_params, e->function); break;
            case VARL_FUNC_STORE_LOAD: fill_first(l->load, e->function); break;
            case VARL_FUNC_STORE_EOF: fill_first(l->eof, e->function); break;
            case VARL_FUNC_STORE_CLOSE: fill_first(l->close, e->function); break;
            case VARL_FUNC_STORE_EXPORT_OBJECT: fill_first(l->export_object, e->function); break;
            // Unknown ids are skipped, so a provider may list functions this code has no slot for.
            default: break;
        }
    }
    // Either open or attach is enough, but load, eof and close are all required. A table with
    // attach, load, eof and close passes; one with open, load and eof fails for want of close. The
    // parameter functions and export_object may stay null.
    if ((l->open == nullptr && l->attach == nullptr) || l->load == nullptr || l->eof == nullptr ||
        l->close == nullptr) {
        loader_free(l);
        VARL_RAISE(ERR_LIB_STORE, STORE_R_LOADER_INCOMPLETE);
        return nullptr;
    }
    // Done only once the table has proved complete, so a refused loader never gets this far.
    if (!tamzel::codec::head_take_provider(&l->head, prov)) {
        loader_free(l);
        return nullptr;
    }
    return l;
}

int add_ref(void* m) {
    tamzel::codec::head_add_ref(&static_cast<VARL_STORE_LOADER*>(m)->head);
    return 1;
}
void release(void* m) { varl_store_loader_release(static_cast<VARL_STORE_LOADER*>(m)); }

// The scheme is given either as text with id 0, or as a number with null text; the two callers
// below each use one form.
VARL_STORE_LOADER* inner_loader_fetch(VARL_LIBRARY_CONTEXT* libctx, int scheme_id, const char* scheme, const char* propq) {
    return static_cast<VARL_STORE_LOADER*>(evp_fetch_method_of_kind(&kLoaderKind, libctx, VARL_OP_STORE, scheme_id,
                                                                    scheme, propq, loader_from_algorithm, add_ref,
                                                                    release));
}

}  // namespace

extern "C" {

VARL_STORE_LOADER* varl_store_loader_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* scheme, const char* propq) {
    return inner_loader_fetch(libctx, 0, scheme, propq);
}

VARL_STORE_LOADER* varl_store_loader_obtain_by_number(VARL_LIBRARY_CONTEXT* libctx, int scheme_id, const char* propq) {
    return inner_loader_fetch(libctx, scheme_id, nullptr, propq);
}

// A legacy loader has no count, so one release frees it even after VARL_STORE_LOADER_take_ref. It
// must be out of the registry by then, since the registry keeps the bare pointer. A fetched loader
// goes only when its last reference is dropped.
void varl_store_loader_release(VARL_STORE_LOADER* loader) {
    if (loader == nullptr) return;
    if (loader->legacy) {
        VARL_free(loader->scheme);
        VARL_free(loader);
    } else if (tamzel::codec::head_drop_ref(&loader->head)) {
        loader_free(loader);
    }
}

VARL_STORE_LOADER* VARL_STORE_LOADER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* scheme, const char* propq) {
    return varl_store_loader_obtain(libctx, scheme, propq);
}

// Returns 1 in every case, also for null and for legacy loaders, where nothing is counted.
int VARL_STORE_LOADER_take_ref(VARL_STORE_LOADER* loader) {
    if (loader != nullptr && !loader->legacy) tamzel::codec::head_add_ref(&loader->head);
    return 1;
}

void VARL_STORE_LOADER_release(VARL_STORE_LOADER* loader) { varl_store_loader_release(loader); }

const struct varl_provider_st* VARL_STORE_LOADER_get0_provider(const VARL_STORE_LOADER* loader) {
    if (loader == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return loader->head.prov;
}

const char* VARL_STORE_LOADER_get0_properties(const VARL_STORE_LOADER* loader) {
    if (loader == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The row is null for a legacy loader, which is built zeroed and never given one.
    return loader->head.row != nullptr ? loader->head.row->property_definition : nullptr;
}

// 0 stands for a null loader, with an error raised, and also for a legacy loader, without one.
int varl_store_loader_get_number(const VARL_STORE_LOADER* loader) {
    if (loader == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return loader->head.name_id;
}

const char* VARL_STORE_LOADER_view_description(const VARL_STORE_LOADER* loader) {
    return loader != nullptr && loader->head.row != nullptr ? loader->head.row->algorithm_description : nullptr;
}

// A legacy loader gives 0 even for its own scheme, which is held outside the head; compare
// VARL_STORE_LOADER_view_scheme instead.
int VARL_STORE_LOADER_has_scheme(const VARL_STORE_LOADER* loader, const char* name) {
    if (loader == nullptr || loader->legacy || name == nullptr) return 0;
    return tamzel::codec::head_matches_name(&loader->head, name) ? 1 : 0;
}

int VARL_STORE_LOADER_each_name(const VARL_STORE_LOADER* loader, void (*fn)(const char* name, void* arg), void* arg) {
    if (loader == nullptr) return 0;
    // Counts as success although the function is never called.
    if (loader->legacy) return 1;
    return tamzel::codec::head_each_name(&loader->head, fn, arg);
}

// The loaders a fetch of every scheme builds, then those the context's
// loader store already held.
void VARL_STORE_LOADER_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(VARL_STORE_LOADER* loader, void* arg),
                                     void* arg) {
    if (fn == nullptr) return;
    evp_fetch_each_of_kind(&kLoaderKind, libctx, VARL_OP_STORE, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                           loader_from_algorithm, add_ref, release);
}

int varl_store_loader_cache_clear(VARL_LIBRARY_CONTEXT* libctx) {
    METHOD_STORE* store = evp_fetch_store_in_slot(libctx, VARL_LIB_CTX_STORE_LOADER_STORE_SLOT);
    // With no store there is nothing cached to clear, so that is a success.
    return store != nullptr ? varl_method_store_clear_cache(store) : 1;
}

int varl_store_loader_drop_provider(const VARL_PROVIDER* prov) {
    // The context comes from the provider itself, so loaders held in other contexts are untouched.
    METHOD_STORE* store = evp_fetch_store_in_slot(varl_provider_lib_ctx(prov), VARL_LIB_CTX_STORE_LOADER_STORE_SLOT);
    return store != nullptr ? varl_method_store_drop_provider(store, prov) : 1;
}

}  // extern "C"
