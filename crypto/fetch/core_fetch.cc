// Fetching methods: the query cache of the context's method store first,
// then construction from the activated providers' algorithm tables.
#include <string.h>

#include "internal/call.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

// Finds a method for an operation and a name or name number, and manages the context's default
// property query. Fetches pass through fetch_wrap to inner_evp_generic_fetch, which tries the
// store's cache, then calls varl_method_build with kFetchOps and caches what that finds. FetchData
// is the state those callbacks share; it lives for one fetch and may own a temporary store.
// Methods are keyed by evp_method_id, which joins the name number and the operation. Changing the
// default query clears the generic store's cache, since answers cached under the old default may
// no longer hold.
constexpr uint32_t kConstructFailed = 0x80000000u;

// Starts zeroed. The caller sets ctx and kind and must destroy tmp_store; inner_evp_generic_fetch
// fills in the request once the cache has missed, so the build callbacks can rely on it.
struct FetchData {
    VARL_LIBRARY_CONTEXT* ctx;
    const EVP_FETCH_KIND* kind;
    int operation_id;
    // 0 while the name has no number yet.
    int name_id;
    const char* names;
    const char* propquery;
    METHOD_STORE* tmp_store;
    uint32_t flags;
    evp_new_method_fn method_from_algorithm;
    evp_up_ref_fn refcnt_up_method;
    evp_free_fn destruct_method;
};

void* fetch_store_new(VARL_LIBRARY_CONTEXT* ctx) { return varl_method_store_create(ctx); }
void fetch_store_free(void* data) { varl_method_store_destroy(static_cast<METHOD_STORE*>(data)); }

// One method serves both the generic store's slot and the slots named by fetch kinds, so whichever
// call comes first sets a slot up in the same way.
const VARL_LIB_CTX_SLOT_METHOD kFetchStoreMethod = {2, &fetch_store_new, &fetch_store_free};

// Made on first demand, so a fetch that meets no provider asking for it never allocates one.
void* get_tmp_evp_method_store(void* data) {
    auto* d = static_cast<FetchData*>(data);
    if (!d->tmp_store) d->tmp_store = varl_method_store_create(d->ctx);
    return d->tmp_store;
}

// The generic methods' store, or that of the fetch's kind.
METHOD_STORE* kind_store(const EVP_FETCH_KIND* kind, VARL_LIBRARY_CONTEXT* ctx) {
    return kind ? evp_fetch_store_in_slot(ctx, kind->store_slot) : evp_fetch_store(ctx);
}

// The build code passes null for the permanent store; this turns it into the store of the fetch's
// kind.
METHOD_STORE* store_or_ctx(void* store, FetchData* d) {
    return store ? static_cast<METHOD_STORE*>(store) : kind_store(d->kind, d->ctx);
}

int lock_store(void* store, void* data) {
    return varl_method_store_lock(store_or_ctx(store, static_cast<FetchData*>(data)));
}

int unlock_store(void* store, void* data) {
    return varl_method_store_unlock(store_or_ctx(store, static_cast<FetchData*>(data)));
}

// The number of the first name of a ':'-separated list, 0 when unknown.
int first_name_number(NAME_MAP* map, const char* names) {
    if (!names) return 0;
    const char* colon = strchr(names, ':');
    // Only the part before the colon is looked up, so "AB:C" is searched as the two characters
    // "AB".
    return varl_namemap_lookup_n(map, names, colon ? static_cast<size_t>(colon - names) : strlen(names));
}

void* get_evp_method_from_store(void* store, const VARL_PROVIDER** prov, void* data) {
    auto* d = static_cast<FetchData*>(data);
    int name_id = d->name_id;
    // A name unknown when the fetch began may have been numbered by construct_evp_method in the
    // meantime, so it is looked up again. A fetch with neither name nor number ends up with id 0
    // and gets null here.
    if (name_id == 0) name_id = first_name_number(varl_namemap_of_ctx(d->ctx), d->names);
    uint32_t meth_id = evp_method_id(name_id, static_cast<unsigned>(d->operation_id));
    if (meth_id == 0) return nullptr;
    METHOD_STORE* s = store_or_ctx(store, d);
    void* method = nullptr;
    if (!s || !varl_method_store_select(s, static_cast<int>(meth_id), d->propquery, prov, &method)) return nullptr;
    return method;
}

int put_evp_method_in_store(void* store, void* method, const VARL_PROVIDER* prov, const char* names,
                            const char* propdef, void* data) {
    auto* d = static_cast<FetchData*>(data);
    // The number comes from the row's own names, not from d->name_id: a whole table is built at
    // once, and most rows need not be the algorithm that was asked for.
    int name_id = first_name_number(varl_namemap_of_ctx(d->ctx), names);
    uint32_t meth_id = evp_method_id(name_id, static_cast<unsigned>(d->operation_id));
    METHOD_STORE* s = store_or_ctx(store, d);
    if (meth_id == 0 || !s) return 0;
    // The store is given the up-ref and free functions along with the method, since
    // construct_one_method drops its own reference right after this call.
    return varl_method_store_insert(s, prov, static_cast<int>(meth_id), propdef, method, d->refcnt_up_method,
                                    d->destruct_method);
}

void* construct_evp_method(const VARL_ALGORITHM_ROW* algodef, VARL_PROVIDER* prov, void* data) {
    auto* d = static_cast<FetchData*>(data);
    NAME_MAP* map = varl_namemap_of_ctx(varl_provider_lib_ctx(prov));
    // Registers the row's names under one number in the provider's context, which is what lets the
    // later lookups by name succeed.
    int name_id = varl_namemap_add_names(map, 0, algodef->algorithm_names, ':');
    if (name_id == 0) return nullptr;
    void* method = tamzel::call(d->method_from_algorithm, name_id, algodef, prov);
    // Set when any row of the walk fails to construct, not just the one asked for. It only affects
    // which error is reported if no method is found in the end.
    if (!method) d->flags |= kConstructFailed;
    return method;
}

void destruct_evp_method(void* method, void* data) {
    tamzel::call(static_cast<FetchData*>(data)->destruct_method, method);
}

const VARL_METHOD_CONSTRUCT_OPS kFetchOps = {
    &get_tmp_evp_method_store, &lock_store, &unlock_store, &get_evp_method_from_store,
    &put_evp_method_in_store,  &construct_evp_method, &destruct_evp_method,
};

// Returns the method or null. With neither name nor number it just builds everything for the
// operation, which is how evp_fetch_each_of_kind uses it.
void* inner_evp_generic_fetch(FetchData* d, VARL_PROVIDER* prov, int operation_id, int name_id, const char* name,
                              const char* properties, evp_new_method_fn new_method, evp_up_ref_fn up_ref,
                              evp_free_fn free_method) {
    // The store, then the name map: one reading of the context's slots once
    // both exist.
    void* store_slot = nullptr;
    NAME_MAP* map = varl_namemap_of_ctx_after(
        d->ctx, d->kind ? d->kind->store_slot : VARL_LIB_CTX_EVP_METHOD_STORE_SLOT, &kFetchStoreMethod, &store_slot);
    auto* store = static_cast<METHOD_STORE*>(store_slot);
    const int lib = d->kind ? d->kind->err_lib : ERR_LIB_EVP;
    if (!store || !map) {
        VARL_RAISE(lib, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    // A caller gives a number or a name, not both; giving neither is allowed.
    if (operation_id <= 0 || (name_id != 0 && name)) {
        VARL_RAISE(lib, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    const char* propq = properties ? properties : "";
    // Stays 0 for a name that no provider has registered yet. The cache cannot be asked then, and
    // the build below may add the name.
    if (name_id == 0 && name) name_id = varl_namemap_lookup(map, name);
    uint32_t meth_id = 0;
    void* method = nullptr;
    if (name_id != 0) {
        meth_id = evp_method_id(name_id, static_cast<unsigned>(operation_id));
        if (meth_id == 0) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        // A hit returns before the request is copied into d, so no provider table is walked.
        if (varl_method_store_cache_lookup(store, prov, static_cast<int>(meth_id), propq, &method)) return method;
    }
    d->flags &= ~kConstructFailed;
    d->operation_id = operation_id;
    d->name_id = name_id;
    d->names = name;
    d->propquery = properties;
    d->method_from_algorithm = new_method;
    d->refcnt_up_method = up_ref;
    d->destruct_method = free_method;
    // Comes back as the provider that supplied the method, so the cache entry is filed under it
    // even when the caller named none.
    VARL_PROVIDER* chosen = prov;
    method = varl_method_build(d->ctx, operation_id, &chosen, 0, &kFetchOps, d);
    if (method) {
        // The build may have just given the name its number; without this second lookup the new
        // method would not be cached.
        if (name_id == 0 && name) name_id = varl_namemap_lookup(map, name);
        if (name_id != 0) {
            meth_id = evp_method_id(name_id, static_cast<unsigned>(operation_id));
            varl_method_store_cache_put(store, chosen, static_cast<int>(meth_id), propq, method, up_ref, free_method);
        }
    }
    // A build-everything call has no single method to return, so a null here is not an error.
    if (name_id == 0 && !name) return method;
    if (!method) {
        // A failed construction is told apart from an algorithm that no provider offers for these
        // properties.
        int code = (d->flags & kConstructFailed) ? ERR_R_FETCH_FAILED : ERR_R_UNSUPPORTED;
        // For a fetch by number, the message shows the first name known for that number.
        if (!name && name_id != 0) name = varl_namemap_name_at(map, name_id, 0);
        const char* prefix = code == ERR_R_UNSUPPORTED && d->kind ? d->kind->unsupported_prefix : nullptr;
        VARL_RAISE_DATA(lib, code, "%s%s, %s (%s : %d), Properties (%s)", prefix ? prefix : "", varl_lib_ctx_label(d->ctx),
                        d->kind ? d->kind->what : "Algorithm", name ? name : "<null>", name_id,
                        properties ? properties : "<null>");
    }
    return method;
}

void* fetch_wrap(const EVP_FETCH_KIND* kind, VARL_LIBRARY_CONTEXT* ctx, VARL_PROVIDER* prov, int operation_id,
                 int name_id, const char* name, const char* properties, evp_new_method_fn new_method,
                 evp_up_ref_fn up_ref, evp_free_fn free_method) {
    FetchData d{};
    // The context a NULL one stands for, found once for the store and the
    // name map.
    d.ctx = varl_lib_ctx_effective(ctx);
    d.kind = kind;
    void* method =
        inner_evp_generic_fetch(&d, prov, operation_id, name_id, name, properties, new_method, up_ref, free_method);
    // The method may have been picked from the temporary store, so the store can go only after the
    // fetch has finished.
    varl_method_store_destroy(d.tmp_store);
    return method;
}

struct EachData {
    int operation_id;
    void (*fn)(void*, void*);
    void* arg;
};

void each_of_operation(int id, void* method, void* arg) {
    auto* e = static_cast<EachData*>(arg);
    // The low byte of a method id is the operation: id 0x50c belongs to operation 12 and name
    // number 5.
    if ((id & 0xff) == e->operation_id) tamzel::call(e->fn, method, e->arg);
}

}  // namespace

extern "C" {

// Puts the name number in bits 8 to 30 and the operation in the low byte: name 5 with operation 12
// gives 5 * 256 + 12 = 1292. Bit 31 stays clear, so the id is still positive when cast to int.
// Anything out of range gives 0, which callers treat as no id.
uint32_t evp_method_id(int name_id, unsigned int operation_id) {
    if (name_id <= 0 || name_id > 0x7fffff || operation_id == 0 || operation_id > 0xff) return 0;
    return ((static_cast<uint32_t>(name_id) << 8) & 0x7fffff00u) | (operation_id & 0xffu);
}

METHOD_STORE* evp_fetch_store(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<METHOD_STORE*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_EVP_METHOD_STORE_SLOT, &kFetchStoreMethod));
}

void* evp_fetch_method(VARL_LIBRARY_CONTEXT* ctx, int operation_id, const char* name, const char* properties,
                       evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method) {
    return fetch_wrap(nullptr, ctx, nullptr, operation_id, 0, name, properties, new_method, up_ref, free_method);
}

void* evp_fetch_method_by_number(VARL_LIBRARY_CONTEXT* ctx, int operation_id, int name_id, const char* properties,
                                 evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method) {
    return fetch_wrap(nullptr, ctx, nullptr, operation_id, name_id, nullptr, properties, new_method, up_ref, free_method);
}

// Searches in the provider's own library context, which is also what varl_algorithm_walk demands
// before it will use a named provider.
void* evp_fetch_method_from_provider(VARL_PROVIDER* prov, int operation_id, const char* name, const char* properties,
                                     evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method) {
    return fetch_wrap(nullptr, varl_provider_lib_ctx(prov), prov, operation_id, 0, name, properties, new_method, up_ref,
                      free_method);
}

void evp_fetch_each(VARL_LIBRARY_CONTEXT* ctx, int operation_id, void (*fn)(void* method, void* arg), void* arg,
                    evp_new_method_fn new_method, evp_up_ref_fn up_ref, evp_free_fn free_method) {
    evp_fetch_each_of_kind(nullptr, ctx, operation_id, fn, arg, new_method, up_ref, free_method);
}

void* evp_fetch_method_of_kind(const EVP_FETCH_KIND* kind, VARL_LIBRARY_CONTEXT* ctx, int operation_id, int name_id,
                               const char* name, const char* properties, evp_new_method_fn new_method,
                               evp_up_ref_fn up_ref, evp_free_fn free_method) {
    return fetch_wrap(kind, ctx, nullptr, operation_id, name_id, name, properties, new_method, up_ref, free_method);
}

void evp_fetch_each_of_kind(const EVP_FETCH_KIND* kind, VARL_LIBRARY_CONTEXT* ctx, int operation_id,
                            void (*fn)(void* method, void* arg), void* arg, evp_new_method_fn new_method,
                            evp_up_ref_fn up_ref, evp_free_fn free_method) {
    FetchData d{};
    d.ctx = ctx;
    d.kind = kind;
    // The result is ignored: the call is made to fill the stores. Had it failed, the methods
    // already in the permanent store would still be visited.
    inner_evp_generic_fetch(&d, nullptr, operation_id, 0, nullptr, nullptr, new_method, up_ref, free_method);
    EachData e{operation_id, fn, arg};
    // Methods of providers that asked not to be stored are found only here, so they are visited
    // before the temporary store is destroyed.
    if (d.tmp_store) varl_method_store_each(d.tmp_store, &each_of_operation, &e);
    METHOD_STORE* store = kind_store(kind, ctx);
    if (store) varl_method_store_each(store, &each_of_operation, &e);
    varl_method_store_destroy(d.tmp_store);
}

METHOD_STORE* evp_fetch_store_in_slot(VARL_LIBRARY_CONTEXT* ctx, int slot) {
    return static_cast<METHOD_STORE*>(varl_lib_ctx_slot(ctx, slot, &kFetchStoreMethod));
}

int evp_name_matches(const VARL_PROVIDER* prov, int name_id, const char* legacy_name, const char* name) {
    NAME_MAP* map = varl_namemap_of_ctx(varl_provider_lib_ctx(prov));
    // Without a provider the name_id passed in is ignored and the number is taken from
    // legacy_name.
    if (!prov) name_id = varl_namemap_lookup(map, legacy_name);
    // The test against 0 keeps two unknown names from counting as equal.
    return name_id != 0 && varl_namemap_lookup(map, name) == name_id;
}

int evp_each_name(const VARL_PROVIDER* prov, int name_id, void (*fn)(const char* name, void* data), void* data) {
    return varl_namemap_each_name(varl_namemap_of_ctx(varl_provider_lib_ctx(prov)), name_id, fn, data);
}

// Acts on the generic store, not on stores that fetch kinds keep in other slots. Having no store
// counts as success, as there is nothing to clear.
int evp_fetch_cache_clear(VARL_LIBRARY_CONTEXT* ctx) {
    METHOD_STORE* store = evp_fetch_store(ctx);
    return store ? varl_method_store_clear_cache(store) : 1;
}

// Drops the provider's methods from the generic store of its own context; a missing store again
// counts as success.
int evp_fetch_forget_provider(const VARL_PROVIDER* prov) {
    METHOD_STORE* store = evp_fetch_store(varl_provider_lib_ctx(prov));
    return store ? varl_method_store_drop_provider(store, prov) : 1;
}

}  // extern "C"

// The context's default query.
extern "C" {

// Returns 1 once the new default query is in place and the cache is cleared. A null def_prop is
// passed on as an empty query.
int evp_set_parsed_default_properties(VARL_LIBRARY_CONTEXT* ctx, PROPERTY_SET* def_prop, int loadconfig, int mirrored) {
    METHOD_STORE* store = evp_fetch_store(ctx);
    GLOBAL_PROPERTIES* plp = varl_ctx_global_properties(ctx, loadconfig);
    if (!store || !plp) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // A setting made directly ends mirroring for good as far as this function goes; a mirrored one
    // that arrives afterwards is refused with 0 and no error recorded.
    if (!mirrored)
        varl_global_properties_stop_mirroring(ctx);
    else if (varl_global_properties_mirroring_stopped(ctx))
        return 0;
    // The first call only measures. The second must report the same size, or the text is not used.
    size_t n = varl_property_set_to_text(ctx, def_prop, nullptr, 0);
    char* text = n ? static_cast<char*>(VARL_malloc(n)) : nullptr;
    if (!text || varl_property_set_to_text(ctx, def_prop, text, n) != n) {
        VARL_free(text);
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Providers are told before the store is changed, so if this fails the context keeps its old
    // default query.
    int ok = varl_provider_broadcast_global_properties(ctx, text);
    VARL_free(text);
    if (!ok) return 0;
    // Selects read the default query under the store's lock.
    varl_method_store_replace_default_query(store, plp, def_prop);
    // Cached methods were chosen under the old default query and could be wrong under the new one.
    return varl_method_store_clear_cache(store);
}

// A null propq is not parsed and sets an empty default query; text that does not parse leaves the
// present one alone.
int evp_set_default_properties_int(VARL_LIBRARY_CONTEXT* ctx, const char* propq, int loadconfig, int mirrored) {
    PROPERTY_SET* pl = nullptr;
    if (propq && !(pl = varl_parse_query(ctx, propq, 1))) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR);
        return 0;
    }
    if (!evp_set_parsed_default_properties(ctx, pl, loadconfig, mirrored)) {
        varl_property_set_release(pl);
        return 0;
    }
    // The parsed set is now in use as the default query, so it is not released here.
    return 1;
}

int evp_default_properties_merge(VARL_LIBRARY_CONTEXT* ctx, const char* propq, int loadconfig) {
    if (!propq) return 1;
    GLOBAL_PROPERTIES* plp = varl_ctx_global_properties(ctx, loadconfig);
    // With no default query yet there is nothing to merge. loadconfig goes on as 0 because the
    // call above has already dealt with it.
    if (!plp || !plp->list) return evp_set_default_properties_int(ctx, propq, 0, 0);
    PROPERTY_SET* pl1 = varl_parse_query(ctx, propq, 1);
    if (!pl1) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR);
        return 0;
    }
    PROPERTY_SET* pl2 = varl_property_merge_sets(pl1, plp->list);
    // The merged set stands on its own, so the parsed one can go even if merging failed.
    varl_property_set_release(pl1);
    if (!pl2) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!evp_set_parsed_default_properties(ctx, pl2, 0, 0)) {
        varl_property_set_release(pl2);
        return 0;
    }
    return 1;
}

// Merges one fips term into the default query instead of replacing it, so a query set earlier is
// carried through the merge.
int evp_default_properties_fips(VARL_LIBRARY_CONTEXT* ctx, int enable, int loadconfig) {
    return evp_default_properties_merge(ctx, enable ? "fips=yes" : "-fips", loadconfig);
}

// Returns the default query as text that the caller must free, or null with an error recorded.
// Having no default query is not an error in itself: a null list is turned into text in the same
// way.
char* evp_get_global_properties_str(VARL_LIBRARY_CONTEXT* ctx, int loadconfig) {
    GLOBAL_PROPERTIES* plp = varl_ctx_global_properties(ctx, loadconfig);
    const PROPERTY_SET* list = plp ? plp->list : nullptr;
    size_t n = varl_property_set_to_text(ctx, list, nullptr, 0);
    if (n == 0) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    auto* text = static_cast<char*>(VARL_malloc(n));
    if (!text) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (varl_property_set_to_text(ctx, list, text, n) != n) {
        VARL_free(text);
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return text;
}

// Passes mirrored as 0, so calling this also stops mirroring for the context.
int EVP_install_default_properties(VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    return evp_set_default_properties_int(ctx, propq, 1, 0);
}

// Reads the default query only, and gives 0 when the context has no global properties.
int EVP_default_properties_fips_required(VARL_LIBRARY_CONTEXT* ctx) {
    GLOBAL_PROPERTIES* plp = varl_ctx_global_properties(ctx, 1);
    return plp && varl_property_is_yes(ctx, "fips", plp->list);
}

int EVP_default_properties_require_fips(VARL_LIBRARY_CONTEXT* ctx, int enable) {
    return evp_default_properties_fips(ctx, enable, 1);
}

}  // extern "C"

TAMZEL_SLOT(EVP_install_default_properties, EVP_install_default_properties);
TAMZEL_SLOT(EVP_default_properties_fips_required, EVP_default_properties_fips_required);
TAMZEL_SLOT(EVP_default_properties_require_fips, EVP_default_properties_require_fips);
