// Child library contexts: every provider activated in the parent context
// gets a child provider here that borrows the parent's provider context and
// dispatch table.
#include "internal/call.h"
#include "internal/context.h"
#include "internal/context_record.h"
#include "internal/core.h"
#include "internal/mem.h"
#include "internal/provider_impl.h"
#include "internal/slots.h"
#include "internal/threads.h"

namespace {

using GetLibctx = VARL_LIBRARY_CONTEXT* (*)(const VARL_CORE_HANDLE*);

// One per child context. It holds the functions taken from the parent's dispatch table and the
// state its callbacks share.
struct CHILD_PROVIDER_GLOBALS {
    // The provider that this child context was attached through, not the one being mirrored at the
    // moment.
    const VARL_CORE_HANDLE* handle;
    // Set by child_create_cb under the lock and read by child_provider_init, which has no
    // parameter for the parent provider.
    const VARL_CORE_HANDLE* curprov;
    CRYPTO_SHARED_LOCK* lock;
    GetLibctx c_get_libctx;
    int (*c_register)(const VARL_CORE_HANDLE*, varl_child_create_fn, varl_child_remove_fn, varl_child_global_props_fn,
                      void*);
    void (*c_deregister)(const VARL_CORE_HANDLE*);
    const char* (*c_name)(const VARL_CORE_HANDLE*);
    void* (*c_provctx)(const VARL_CORE_HANDLE*);
    const VARL_DISPATCH_ENTRY* (*c_dispatch)(const VARL_CORE_HANDLE*);
    int (*c_up_ref)(const VARL_CORE_HANDLE*, int);
    int (*c_free)(const VARL_CORE_HANDLE*, int);
};

// Zeroed memory matters: attach and detach test the function pointers for null, and attach creates
// the lock only if it is null.
void* child_globals_new(VARL_LIBRARY_CONTEXT*) { return VARL_zalloc(sizeof(CHILD_PROVIDER_GLOBALS)); }
void child_globals_free(void* data) {
    auto* g = static_cast<CHILD_PROVIDER_GLOBALS*>(data);
    if (!g) return;
    CRYPTO_lock_destroy(g->lock);
    VARL_free(g);
}

const VARL_LIB_CTX_SLOT_METHOD kChildMethod = {-1, &child_globals_new, &child_globals_free};

CHILD_PROVIDER_GLOBALS* globals_of(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<CHILD_PROVIDER_GLOBALS*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_CHILD_PROVIDER_SLOT, &kChildMethod));
}

// Writes only on a matching id, so unknown entries are skipped and the last of several duplicates
// wins.
template <class Fn>
void take(const VARL_DISPATCH_ENTRY* d, uint32_t id, Fn* out) {
    if (d->function_id == id) *out = reinterpret_cast<Fn>(d->function);
}

// Entry function of every child provider. It builds nothing of its own but hands out the parent's
// provider context and dispatch table for curprov.
int child_provider_init(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                        const VARL_DISPATCH_ENTRY** out, void** provctx) {
    GetLibctx get_libctx = nullptr;
    for (; in && in->function_id; in++) take(in, VARL_FUNC_CORE_GET_LIBCTX, &get_libctx);
    if (!get_libctx) return 0;
    // The handle here is the new child provider, so its library context leads back to the globals
    // that child_create_cb has just filled.
    CHILD_PROVIDER_GLOBALS* g = globals_of(tamzel::call(get_libctx, handle));
    if (!g) return 0;
    *provctx = tamzel::call(g->c_provctx, g->curprov);
    *out = tamzel::call(g->c_dispatch, g->curprov);
    return 1;
}

// Runs when a parent provider becomes active, and at registration for those already active. It
// either adds an activation to the child of that name or creates one.
int child_create_cb(const VARL_CORE_HANDLE* prov, void* cbdata) {
    auto* ctx = static_cast<VARL_LIBRARY_CONTEXT*>(cbdata);
    CHILD_PROVIDER_GLOBALS* g = globals_of(ctx);
    // Held until the end so that a second callback cannot change curprov before
    // child_provider_init has read it.
    if (!g || !CRYPTO_lock_exclusive(g->lock)) return 0;
    const char* name = tamzel::call(g->c_name, prov);
    g->curprov = prov;
    int ok;
    VARL_PROVIDER* cprov = varl_provider_get_by_name(ctx, name, 1);
    if (cprov) {
        // The store's own reference is relied on to keep cprov alive for the next call.
        varl_provider_release(cprov);
        // With aschild set, a provider of that name which the child context opened itself is left
        // alone, and the call still succeeds.
        ok = varl_provider_enable(cprov, 0, 1);
    } else {
        cprov = varl_provider_create(ctx, name, &child_provider_init, 1);
        // The provider has no store yet, so this activation runs child_provider_init at once,
        // while curprov is set.
        ok = cprov && varl_provider_enable(cprov, 0, 0);
        if (ok) {
            // Marked as a child only after the first activation, which comes from the parent and
            // so holds nothing on it.
            varl_provider_make_child(cprov, prov);
            ok = varl_provider_add_to_store(cprov, nullptr, 0);
        }
        if (!ok && cprov) {
            varl_provider_disable(cprov, 0);
            varl_provider_release(cprov);
        }
    }
    CRYPTO_lock_release(g->lock);
    return ok;
}

int child_remove_cb(const VARL_CORE_HANDLE* prov, void* cbdata) {
    auto* ctx = static_cast<VARL_LIBRARY_CONTEXT*>(cbdata);
    CHILD_PROVIDER_GLOBALS* g = globals_of(ctx);
    if (!g) return 0;
    VARL_PROVIDER* cprov = varl_provider_get_by_name(ctx, tamzel::call(g->c_name, prov), 1);
    if (!cprov) return 0;
    varl_provider_release(cprov);
    // A provider of the same name that is not a child is kept, and the removal still counts as
    // done.
    if (varl_provider_is_child(cprov) && !varl_provider_disable(cprov, 1)) return 0;
    return 1;
}

// Once the child's own query was set the parent's is ignored, and that is
// no failure of the parent's change.
int child_global_props_cb(const char* props, void* cbdata) {
    auto* ctx = static_cast<VARL_LIBRARY_CONTEXT*>(cbdata);
    if (varl_global_properties_mirroring_stopped(ctx)) return 1;
    return evp_set_default_properties_int(ctx, props, 0, 1);
}

void detach_on_free(VARL_LIBRARY_CONTEXT* ctx) { varl_provider_detach_child_context(ctx); }

}  // namespace

extern "C" {

int varl_provider_attach_child_context(VARL_LIBRARY_CONTEXT* ctx, const VARL_CORE_HANDLE* handle,
                                       const VARL_DISPATCH_ENTRY* in) {
    CHILD_PROVIDER_GLOBALS* g = ctx ? globals_of(ctx) : nullptr;
    if (!g) return 0;
    g->handle = handle;
    // The table ends at the first entry whose id is 0.
    for (; in && in->function_id; in++) {
        take(in, VARL_FUNC_CORE_GET_LIBCTX, &g->c_get_libctx);
        take(in, VARL_FUNC_PROVIDER_REGISTER_CHILD_CB, &g->c_register);
        take(in, VARL_FUNC_PROVIDER_DEREGISTER_CHILD_CB, &g->c_deregister);
        take(in, VARL_FUNC_PROVIDER_NAME, &g->c_name);
        take(in, VARL_FUNC_PROVIDER_GET0_PROVIDER_CTX, &g->c_provctx);
        take(in, VARL_FUNC_PROVIDER_GET0_DISPATCH, &g->c_dispatch);
        take(in, VARL_FUNC_PROVIDER_UP_REF, &g->c_up_ref);
        take(in, VARL_FUNC_PROVIDER_FREE, &g->c_free);
    }
    // All eight functions are required, and nothing has been registered yet when one is missing.
    if (!g->c_get_libctx || !g->c_register || !g->c_deregister || !g->c_name || !g->c_provctx || !g->c_dispatch ||
        !g->c_up_ref || !g->c_free)
        return 0;
    // The lock must exist before registration, because the parent calls child_create_cb during it
    // for each active provider.
    if (!g->lock && !(g->lock = CRYPTO_lock_create())) return 0;
    return tamzel::call(g->c_register, handle, &child_create_cb, &child_remove_cb, &child_global_props_cb,
                        static_cast<void*>(ctx)) != 0;
}

void varl_provider_detach_child_context(VARL_LIBRARY_CONTEXT* ctx) {
    CHILD_PROVIDER_GLOBALS* g = globals_of(ctx);
    // A context whose attach never found the function has nothing to deregister.
    if (g && g->c_deregister) tamzel::call(g->c_deregister, g->handle);
}

int varl_provider_take_parent_ref(VARL_PROVIDER* prov, int activate) {
    CHILD_PROVIDER_GLOBALS* g = globals_of(prov->libctx);
    // A child that mirrors the provider owning this context takes no reference, since the owner
    // would then be held by its own child context.
    if (!g || prov->handle == g->handle) return 1;
    return tamzel::call(g->c_up_ref, prov->handle, activate);
}

int varl_provider_drop_parent_ref(VARL_PROVIDER* prov, int deactivate) {
    CHILD_PROVIDER_GLOBALS* g = globals_of(prov->libctx);
    // Must keep the same test as varl_provider_take_parent_ref, or the parent's counts would
    // drift.
    if (!g || prov->handle == g->handle) return 1;
    return tamzel::call(g->c_free, prov->handle, deactivate);
}

VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create_child(const VARL_CORE_HANDLE* handle,
                                                        const VARL_DISPATCH_ENTRY* in) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create_from_dispatch(handle, in);
    if (!ctx) return nullptr;
    if (!varl_provider_attach_child_context(ctx, handle, in)) {
        // Registration is the last step of attaching, so after a failure there is no callback to
        // remove.
        VARL_LIBRARY_CONTEXT_destroy(ctx);
        return nullptr;
    }
    // The provider link goes first when the context is freed.
    if (!varl_lib_ctx_on_free(ctx, &detach_on_free)) {
        // The hook was not installed, so the callbacks, which carry ctx, are removed by hand
        // before it is destroyed.
        varl_provider_detach_child_context(ctx);
        VARL_LIBRARY_CONTEXT_destroy(ctx);
        return nullptr;
    }
    ctx->child |= 0x80000000u;
    return ctx;
}

}  // extern "C"

TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_create_child, VARL_LIBRARY_CONTEXT_create_child);
