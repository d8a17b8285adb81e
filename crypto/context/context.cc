// Library contexts: creation, tear-down, the opener's global default and
// each task's own default.
#include <string.h>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/context_record.h"
#include "internal/init_impl.h"
#include "internal/mem.h"
#include "internal/property.h"
#include "internal/slots.h"

namespace {

TAMZEL_CELL(varl_library_context_st, global_ctx, {});
TAMZEL_CELL(CRYPTO_ONCE_FLAG, default_once, CRYPTO_ONCE_INIT);
TAMZEL_CELL(int, default_ok, 0);
TAMZEL_CELL(CRYPTO_THREAD_SLOT, task_default, nullptr);

constexpr uint32_t kChildFlag = 0x80000000u;

void free_locks(VARL_LIBRARY_CONTEXT* c) {
    for (auto*& l : c->slot_lock) {
        CRYPTO_lock_destroy(l);
        l = nullptr;
    }
    CRYPTO_lock_destroy(c->once_lock);
    CRYPTO_lock_destroy(c->lock);
    c->once_lock = c->lock = nullptr;
}

int context_init(VARL_LIBRARY_CONTEXT* c) {
    c->lock = CRYPTO_lock_create();
    c->once_lock = CRYPTO_lock_create();
    bool ok = c->lock && c->once_lock;
    for (int i = 0; i < VARL_LIB_CTX_MAX_INDEXES; ++i) {
        c->slot_index[i] = -1;
        if (ok) ok = (c->slot_lock[i] = CRYPTO_lock_create()) != nullptr;
    }
    bool data = ok && varl_crypto_ex_registry_init(c) &&
                varl_crypto_new_ex_data_ex(c, CRYPTO_EX_INDEX_LIBRARY_CONTEXT, c, &c->data);
    if (data && varl_property_strings_seed(c)) return 1;
    // Slots the property names made go with their values.
    if (data) CRYPTO_release_ex_data(CRYPTO_EX_INDEX_LIBRARY_CONTEXT, c, &c->data);
    varl_ex_registry_cleanup(c);
    free_locks(c);
    memset(static_cast<void*>(c), 0, sizeof *c);
    return 0;
}

void context_teardown(VARL_LIBRARY_CONTEXT* c) {
    varl_thread_stop_for_context(c);
    while (varl_lib_ctx_on_free_st* r = c->on_free) {
        c->on_free = r->next;
        tamzel::call(r->fn, c);
        VARL_free(r);
    }
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_LIBRARY_CONTEXT, c, &c->data);
    varl_ex_registry_cleanup(c);
    free_locks(c);
}

// The base step comes first so that the opener's clean-up, which runs only
// after it, also takes the default context down.
void default_setup() {
    if (!VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr)) return;
    if (!CRYPTO_thread_slot_create(&*task_default, nullptr)) return;
    *default_ok = context_init(&*global_ctx);
}

bool ensure_default() { return CRYPTO_once(&*default_once, &default_setup) && *default_ok; }

VARL_LIBRARY_CONTEXT* task_own_default() {
    if (!ensure_default() || !*task_default) return nullptr;
    return static_cast<VARL_LIBRARY_CONTEXT*>(CRYPTO_thread_slot_get(&*task_default));
}

VARL_LIBRARY_CONTEXT* current_default() {
    VARL_LIBRARY_CONTEXT* own = task_own_default();
    return own ? own : &*global_ctx;
}

}  // namespace

namespace tamzel::init {

void default_context_cleanup() {
    if (*default_ok) {
        context_teardown(&*global_ctx);
        memset(static_cast<void*>(&*global_ctx), 0, sizeof(varl_library_context_st));
        *default_ok = 0;
    }
    // Also made when the global default itself could not be.
    CRYPTO_thread_slot_destroy(&*task_default);
    *task_default = nullptr;
}

}  // namespace tamzel::init

extern "C" {

VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create(void) {
    auto* c = static_cast<VARL_LIBRARY_CONTEXT*>(VARL_zalloc(sizeof(VARL_LIBRARY_CONTEXT)));
    if (c && !context_init(c)) {
        VARL_free(c);
        return nullptr;
    }
    return c;
}

void VARL_LIBRARY_CONTEXT_destroy(VARL_LIBRARY_CONTEXT* ctx) {
    // The global default is a record of the opener, never a block to free.
    if (!ctx || ctx == current_default() || ctx == &*global_ctx) return;
    context_teardown(ctx);
    VARL_free(ctx);
}

VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_global_default(void) {
    return ensure_default() ? &*global_ctx : nullptr;
}

VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_swap_default(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_LIBRARY_CONTEXT* was = current_default();
    if (ctx && *task_default) CRYPTO_thread_slot_set(&*task_default, ctx == &*global_ctx ? nullptr : ctx);
    return was;
}

VARL_LIBRARY_CONTEXT* varl_lib_ctx_effective(VARL_LIBRARY_CONTEXT* ctx) { return ctx ? ctx : current_default(); }

int varl_lib_ctx_is_default(VARL_LIBRARY_CONTEXT* ctx) { return !ctx || ctx == current_default(); }

int varl_lib_ctx_is_global_default(VARL_LIBRARY_CONTEXT* ctx) { return varl_lib_ctx_effective(ctx) == &*global_ctx; }

int varl_lib_ctx_is_child(VARL_LIBRARY_CONTEXT* ctx) { return (varl_lib_ctx_effective(ctx)->child & kChildFlag) != 0; }

VARL_EX_REGISTRY* varl_lib_ctx_ex_registry(VARL_LIBRARY_CONTEXT* ctx) { return &varl_lib_ctx_effective(ctx)->registry; }

const char* varl_lib_ctx_label(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    if (c == &*global_ctx) return "Global default library context";
    if (c == task_own_default()) return "Thread-local default library context";
    return "Non-default library context";
}

int varl_lib_ctx_lock_exclusive(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    return c->lock ? CRYPTO_lock_exclusive(c->lock) : 0;
}

int varl_lib_ctx_lock_shared(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    return c->lock ? CRYPTO_lock_shared(c->lock) : 0;
}

int varl_lib_ctx_unlock(VARL_LIBRARY_CONTEXT* ctx) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    return c->lock ? CRYPTO_lock_release(c->lock) : 0;
}

int varl_lib_ctx_on_free(VARL_LIBRARY_CONTEXT* ctx, void (*fn)(VARL_LIBRARY_CONTEXT*)) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    auto* r = static_cast<varl_lib_ctx_on_free_st*>(VARL_malloc(sizeof(varl_lib_ctx_on_free_st)));
    if (!r) return 0;
    r->fn = fn;
    r->next = c->on_free;
    c->on_free = r;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_create, VARL_LIBRARY_CONTEXT_create);
TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_destroy, VARL_LIBRARY_CONTEXT_destroy);
TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_global_default, VARL_LIBRARY_CONTEXT_global_default);
TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_swap_default, VARL_LIBRARY_CONTEXT_swap_default);
