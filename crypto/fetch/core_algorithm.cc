// Walking providers' algorithm tables, and building methods from them
// into a method store.
#include <string.h>

#include <type_traits>

#include "internal/call.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace {

// Walks the algorithm tables of one provider or of the activated ones, and builds methods from
// their rows into stores reached through callbacks. varl_method_build drives it: for a table, the
// walk reserves a store, asks the precondition whether building is needed, constructs and puts the
// rows' methods, lets the postcondition mark the operation as done, and unreserves the store. The
// wanted method is looked up only after the walk. WalkData carries the walk's callbacks, while
// BuildData, passed along as its data pointer, holds the state the build steps share.
struct WalkData {
    VARL_LIBRARY_CONTEXT* ctx;
    int operation_id;
    int (*pre)(VARL_PROVIDER*, int, int, void*, int*);
    int (*reserve)(VARL_PROVIDER*, int, void*);
    varl_algorithm_fn fn;
    int (*unreserve)(VARL_PROVIDER*, void*);
    int (*post)(VARL_PROVIDER*, int, int, void*, int*);
    void* data;
};

// -1 stops the walk of this provider, 0 marks a failure, 1 success.
int algorithm_walk_table(VARL_PROVIDER* prov, int op, int no_store, const VARL_ALGORITHM_ROW* map, WalkData* w) {
    // A failed reserve returns at once, so unreserve is called only after a reserve that
    // succeeded.
    if (!tamzel::call(w->reserve, prov, no_store, w->data)) return -1;
    int ok = 1, run = 0;
    // run stays 0 when the precondition finds nothing to build; the table is then skipped and
    // still counts as a success.
    if (!tamzel::call(w->pre, prov, op, no_store, w->data, &run)) {
        ok = -1;
    } else if (run) {
        for (; map->algorithm_names; map++) tamzel::call(w->fn, prov, map, no_store, w->data);
        int post_ok = 0;
        if (!tamzel::call(w->post, prov, op, no_store, w->data, &post_ok) || !post_ok) ok = -1;
    }
    tamzel::call(w->unreserve, prov, w->data);
    return ok;
}

// Operation 0 stands for all of them, from 1 to VARL_OP__HIGHEST. A table is handed back before
// its result is looked at, so stopping early leaves none outstanding.
int algorithm_do_this(VARL_PROVIDER* prov, void* arg) {
    auto* w = static_cast<WalkData*>(arg);
    int first = w->operation_id ? w->operation_id : 1;
    int last = w->operation_id ? w->operation_id : VARL_OP__HIGHEST;
    int ok = 1;
    for (int op = first; op <= last; op++) {
        int no_store = 0;
        const VARL_ALGORITHM_ROW* map = varl_provider_algorithm_table(prov, op, &no_store);
        if (!map) continue;
        int r = algorithm_walk_table(prov, op, no_store, map, w);
        varl_provider_algorithm_table_done(prov, op, map);
        if (r < 0) return 0;
        if (r == 0) ok = 0;
    }
    return ok;
}

// Construction steps over the caller's operations. The pre- and
// postconditions see the first member only.
struct BuildData {
    // Must stay the first member: the pre- and postconditions cast the BuildData pointer straight
    // to METHOD_CONSTRUCT_DATA, which needs the standard layout asserted below.
    METHOD_CONSTRUCT_DATA c;
    void* locked;  // the store reserved for the table being walked
};
static_assert(std::is_standard_layout_v<BuildData>);

// A provider that asks not to be stored gets a temporary store per fetch;
// the others go to the context's store (none), also after a temporary
// store was made for an earlier provider.
void* target_store(const METHOD_CONSTRUCT_DATA* d, int no_store) {
    return no_store && !d->force_store ? d->store : nullptr;
}

int reserve_store(VARL_PROVIDER*, int no_store, void* arg) {
    auto* b = static_cast<BuildData*>(arg);
    METHOD_CONSTRUCT_DATA* d = &b->c;
    // The temporary store is made at most once per build, and later providers that ask not to be
    // stored share it.
    if (no_store && !d->force_store && !d->store && !(d->store = tamzel::call(d->mcm->get_tmp_store, d->mcm_data)))
        return 0;
    // unreserve_store is not told no_store, so the store it has to unlock is remembered here.
    b->locked = target_store(d, no_store);
    return tamzel::call(d->mcm->lock_store, b->locked, d->mcm_data);
}

int unreserve_store(VARL_PROVIDER*, void* arg) {
    auto* b = static_cast<BuildData*>(arg);
    return tamzel::call(b->c.mcm->unlock_store, b->locked, b->c.mcm_data);
}

void construct_one_method(VARL_PROVIDER* prov, const VARL_ALGORITHM_ROW* algo, int no_store, void* arg) {
    METHOD_CONSTRUCT_DATA* d = &static_cast<BuildData*>(arg)->c;
    void* method = tamzel::call(d->mcm->construct, algo, prov, d->mcm_data);
    if (!method) return;
    tamzel::call(d->mcm->put, target_store(d, no_store), method, static_cast<const VARL_PROVIDER*>(prov),
                 algo->algorithm_names, algo->property_definition, d->mcm_data);
    // Gives up the reference from construction whether or not the put succeeded; a store that
    // keeps the method needs a reference of its own.
    tamzel::call(d->mcm->destruct, method, d->mcm_data);
}

}  // namespace

extern "C" {

// Sets *result to 1 when the rows must be built. That is always so for a temporary store;
// otherwise the provider's operation bit tells whether an earlier walk already did it.
int varl_method_construct_precondition(VARL_PROVIDER* prov, int op, int no_store, void* arg, int* result) {
    if (!result) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto* d = static_cast<METHOD_CONSTRUCT_DATA*>(arg);
    if (no_store && !d->force_store) {
        *result = 1;
        return 1;
    }
    int set = 0;
    if (!varl_provider_test_operation_bit(prov, static_cast<size_t>(op), &set)) return 0;
    *result = !set;
    return 1;
}

// Sets the bit only after all rows were tried, and while the store is still reserved. Temporary
// builds leave it clear, because their methods vanish with the store and must be built again next
// time.
int varl_method_construct_postcondition(VARL_PROVIDER* prov, int op, int no_store, void* arg, int* result) {
    if (!result) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto* d = static_cast<METHOD_CONSTRUCT_DATA*>(arg);
    *result = 1;
    if (!(no_store && !d->force_store)) *result = varl_provider_set_operation_bit(prov, static_cast<size_t>(op));
    return 1;
}

void varl_algorithm_walk(VARL_LIBRARY_CONTEXT* ctx, int operation_id, VARL_PROVIDER* provider,
                         int (*pre)(VARL_PROVIDER*, int, int, void*, int*), int (*reserve)(VARL_PROVIDER*, int, void*),
                         varl_algorithm_fn fn, int (*unreserve)(VARL_PROVIDER*, void*),
                         int (*post)(VARL_PROVIDER*, int, int, void*, int*), void* data) {
    WalkData w{ctx, operation_id, pre, reserve, fn, unreserve, post, data};
    if (!provider) {
        varl_provider_each_activated(ctx, &algorithm_do_this, &w);
        return;
    }
    // A provider from another library context yields nothing and records no error; its methods
    // would otherwise be put into this context's store.
    if (varl_lib_ctx_effective(ctx) != varl_lib_ctx_effective(varl_provider_lib_ctx(provider))) return;
    algorithm_do_this(provider, &w);
}

// Given "AB:C" it returns a copy of "AB", which the caller frees.
char* varl_algorithm_get1_first_name(const VARL_ALGORITHM_ROW* algo) {
    if (!algo || !algo->algorithm_names) return nullptr;
    const char* names = algo->algorithm_names;
    const char* colon = strchr(names, ':');
    size_t n = colon ? static_cast<size_t>(colon - names) : strlen(names);
    char* r = VARL_strndup(names, n);
    if (!r) VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
    return r;
}

void* varl_method_build(VARL_LIBRARY_CONTEXT* ctx, int operation_id, VARL_PROVIDER** provider_rw, int force_store,
                        const VARL_METHOD_CONSTRUCT_OPS* mcm, void* mcm_data) {
    BuildData cbdata{{nullptr, force_store, mcm, mcm_data}, nullptr};
    VARL_PROVIDER* provider = provider_rw ? *provider_rw : nullptr;
    varl_algorithm_walk(ctx, operation_id, provider, &varl_method_construct_precondition, &reserve_store,
                        &construct_one_method, &unreserve_store, &varl_method_construct_postcondition, &cbdata);
    void* method = nullptr;
    // chosen goes in as the provider asked for, or null, and comes back through get as the one
    // whose method was picked. The temporary store is asked before the context's own, for which
    // null stands. *provider_rw changes only when a method was found.
    const VARL_PROVIDER* chosen = provider;
    if (cbdata.c.store) method = tamzel::call(mcm->get, cbdata.c.store, &chosen, mcm_data);
    if (!method) method = tamzel::call(mcm->get, static_cast<void*>(nullptr), &chosen, mcm_data);
    if (method && provider_rw) *provider_rw = const_cast<VARL_PROVIDER*>(chosen);
    return method;
}

}  // extern "C"
