// The data slots of a library context, made on first use and kept in the
// context's own extra data; and its run-once slots. Lock order: the slot's
// lock, then the context lock.
#include "internal/call.h"
#include "internal/context_record.h"
#include "internal/threads.h"

namespace {

// New callback of a slot's index: the owner's constructor, then the value
// goes into the context's extra data under the context lock.
void slot_new(void* object, void*, CRYPTO_EX_RECORD* record, int index, long, void* argp) {
    auto* c = static_cast<VARL_LIBRARY_CONTEXT*>(object);
    auto* m = static_cast<const VARL_LIB_CTX_SLOT_METHOD*>(argp);
    void* v = tamzel::call(m->new_fn, c);
    if (!v) return;
    int stored = 0;
    if (c->lock) {
        tamzel::LockGuard hold(c->lock);
        stored = CRYPTO_set_ex_data(record, index, v);
    }
    if (!stored) tamzel::call(m->free_fn, v);  // nobody else would free it
}

void slot_free(void*, void* value, CRYPTO_EX_RECORD*, int, long, void* argp) {
    auto* m = static_cast<const VARL_LIB_CTX_SLOT_METHOD*>(argp);
    if (value) tamzel::call(m->free_fn, value);
}

void* read_value(VARL_LIBRARY_CONTEXT* c, int index) {
    tamzel::LockGuard hold(c->lock, true);
    return CRYPTO_fetch_ex_data(&c->data, index);
}

}  // namespace

extern "C" {

void varl_lib_ctx_slot_pair(VARL_LIBRARY_CONTEXT* ctx, int slot_a, const VARL_LIB_CTX_SLOT_METHOD* method_a,
                            void** a, int slot_b, const VARL_LIB_CTX_SLOT_METHOD* method_b, void** b) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    auto valid = [c](int slot) { return slot >= 0 && slot < VARL_LIB_CTX_MAX_INDEXES && c->slot_lock[slot]; };
    if (c->lock && valid(slot_a) && valid(slot_b)) {
        // Both values stored already: one hold of the context lock reads
        // them, as each would be read alone.
        tamzel::LockGuard hold(c->lock, true);
        const int ia = c->slot_index[slot_a], ib = c->slot_index[slot_b];
        void* va = ia >= 0 ? CRYPTO_fetch_ex_data(&c->data, ia) : nullptr;
        void* vb = ib >= 0 ? CRYPTO_fetch_ex_data(&c->data, ib) : nullptr;
        if (va && vb) {
            *a = va;
            *b = vb;
            return;
        }
    }
    *a = varl_lib_ctx_slot(ctx, slot_a, method_a);
    *b = varl_lib_ctx_slot(ctx, slot_b, method_b);
}

void* varl_lib_ctx_slot(VARL_LIBRARY_CONTEXT* ctx, int slot, const VARL_LIB_CTX_SLOT_METHOD* method) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    if (slot < 0 || slot >= VARL_LIB_CTX_MAX_INDEXES || !c->lock || !c->slot_lock[slot]) return nullptr;
    CRYPTO_SHARED_LOCK* slot_lock = c->slot_lock[slot];
    int index;
    {
        // A value once stored stays until the context goes: found here, it
        // needs no wait for a task still making it under the slot's lock.
        tamzel::LockGuard hold(c->lock, true);
        index = c->slot_index[slot];
        if (index >= 0)
            if (void* v = CRYPTO_fetch_ex_data(&c->data, index)) return v;
    }
    if (index >= 0) {
        tamzel::LockGuard hold_slot(slot_lock, true);
        return read_value(c, index);
    }
    tamzel::LockGuard hold_slot(slot_lock);
    {
        tamzel::LockGuard hold(c->lock);
        index = c->slot_index[slot];
        if (index >= 0) return CRYPTO_fetch_ex_data(&c->data, index);
        index = varl_crypto_get_ex_new_index_ex(c, CRYPTO_EX_INDEX_LIBRARY_CONTEXT, 0,
                                                const_cast<VARL_LIB_CTX_SLOT_METHOD*>(method), &slot_new, nullptr,
                                                &slot_free, method->priority);
        if (index < 0) return nullptr;
        c->slot_index[slot] = index;
    }
    if (!varl_ex_data_call_new(CRYPTO_EX_INDEX_LIBRARY_CONTEXT, c, &c->data, index)) return nullptr;
    return read_value(c, index);
}

int varl_lib_ctx_run_once(VARL_LIBRARY_CONTEXT* ctx, int slot, int (*fn)(VARL_LIBRARY_CONTEXT*)) {
    VARL_LIBRARY_CONTEXT* c = varl_lib_ctx_effective(ctx);
    if (slot < 0 || slot >= VARL_LIB_CTX_MAX_RUN_ONCE || !c->once_lock) return 0;
    {
        tamzel::LockGuard hold(c->once_lock, true);
        if (c->once_done[slot]) return c->once_result[slot];
    }
    tamzel::LockGuard hold(c->once_lock);
    if (!c->once_done[slot]) {
        c->once_result[slot] = tamzel::call(fn, c);
        c->once_done[slot] = 1;
    }
    return c->once_result[slot];
}

}  // extern "C"
