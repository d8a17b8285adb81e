// Random-generator methods and their instances: the record made from a
// provider's dispatch table, reference counts, calls under the instance's
// own lock, and generate requests cut at the implementation's largest one.
#include "internal/evp_mac_kdf.h"
#include "internal/rand_ids.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/rand.h"

// Turns a provider's table of functions into a counted EVP_RAND record and runs generators created
// from it. Fetching leads to from_algorithm, where fill sorts the table into this struct and a
// count check rejects incomplete sets. EVP_RAND_CTX_new then creates an instance that holds
// references on its method and its parent until EVP_RAND_CTX_dispose. Calls on an instance mostly
// pass through locked, or through changing when they may alter the generator, which also drops the
// remembered request limit. An instance has to be activated before it is asked for output.
struct evp_rand_fns {
    void* (*newctx)(void* provctx, void* parent, const VARL_DISPATCH_ENTRY* parent_dispatch);
    void (*freectx)(void* actx);
    int (*instantiate)(void* actx, unsigned int strength, int pr, const unsigned char* pstr, size_t pstr_len,
                       const VARL_PARAM* params);
    int (*uninstantiate)(void* actx);
    int (*generate)(void* actx, unsigned char* out, size_t outlen, unsigned int strength, int pr,
                    const unsigned char* addin, size_t addin_len);
    int (*reseed)(void* actx, int pr, const unsigned char* ent, size_t ent_len, const unsigned char* addin,
                  size_t addin_len);
    size_t (*nonce)(void* actx, unsigned char* out, unsigned int strength, size_t min_len, size_t max_len);
    int (*enable_locking)(void* actx);
    int (*lock)(void* actx);
    void (*unlock)(void* actx);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    const VARL_PARAM* (*gettable_ctx_params)(void* actx, void* provctx);
    const VARL_PARAM* (*settable_ctx_params)(void* actx, void* provctx);
    int (*get_params)(VARL_PARAM* params);
    int (*get_ctx_params)(void* actx, VARL_PARAM* params);
    int (*set_ctx_params)(void* actx, const VARL_PARAM* params);
    int (*verify_zeroization)(void* actx);
};

// Shared by every instance created from it; each instance holds one reference, so the function
// pointers stay valid for as long as an instance can call them.
struct evp_rand_st {
    VARL_PROVIDER* prov;
    int name_id;
    char* type_name;
    const char* description;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    // The provider's raw table, kept beside the sorted fns because a child generator's newctx is
    // given its parent's table in this form.
    const VARL_DISPATCH_ENTRY* dispatch;
    evp_rand_fns fns;
};

// One generator instance. It owns algctx, one reference on meth and, when parent is not null, one
// reference on parent, so a parent outlives its children.
struct evp_rand_ctx_st {
    EVP_RAND* meth;
    void* algctx;
    EVP_RAND_CTX* parent;
    int refcnt;
    // Guards refcnt only. The generator's state is protected by the implementation's own lock,
    // taken in locked.
    CRYPTO_SHARED_LOCK* lock;
    // The implementation's largest request as last read, 0 while unknown.
    // Read and written only where the implementation's own lock is held (or
    // where its locking is off and one task uses it); every call that may
    // change the implementation's settings or state forgets it.
    size_t max_request;
};

namespace {

using tamzel::evp::fill_first;

// Tallies of the distinct functions a table supplies, checked once the whole table has been read.
struct Counts {
    int generator = 0, context = 0, enable_locking = 0, lock = 0, unlock = 0;
};

// Stores one table entry and counts it. The count is added before the store because it tests
// whether the field is still null: a second GENERATE entry finds f.generate set and adds 0, so
// duplicates cannot make up for a missing function.
void fill(evp_rand_fns& f, int id, void (*fn)(void), Counts& c) {
    switch (id) {
        case VARL_FUNC_RAND_NEWCTX: c.context += !f.newctx; fill_first(f.newctx, fn); break;
        case VARL_FUNC_RAND_FREECTX: c.context += !f.freectx; fill_first(f.freectx, fn); break;
        case VARL_FUNC_RAND_INSTANTIATE: c.generator += !f.instantiate; fill_first(f.instantiate, fn); break;
        case VARL_FUNC_RAND_UNINSTANTIATE: c.generator += !f.uninstantiate; fill_first(f.uninstantiate, fn); break;
        case VARL_FUNC_RAND_GENERATE: c.generator += !f.generate; fill_first(f.generate, fn); break;
        // Reseed and nonce are not counted, which makes them optional; the code that calls them
        // has to test for null first.
        case VARL_FUNC_RAND_RESEED: fill_first(f.reseed, fn); break;
        case VARL_FUNC_RAND_NONCE: fill_first(f.nonce, fn); break;
        case VARL_FUNC_RAND_ENABLE_LOCKING:
            c.enable_locking += !f.enable_locking;
            fill_first(f.enable_locking, fn);
            break;
        case VARL_FUNC_RAND_LOCK: c.lock += !f.lock; fill_first(f.lock, fn); break;
        case VARL_FUNC_RAND_UNLOCK: c.unlock += !f.unlock; fill_first(f.unlock, fn); break;
        case VARL_FUNC_RAND_GETTABLE_PARAMS: fill_first(f.gettable_params, fn); break;
        case VARL_FUNC_RAND_GETTABLE_CTX_PARAMS: fill_first(f.gettable_ctx_params, fn); break;
        case VARL_FUNC_RAND_SETTABLE_CTX_PARAMS: fill_first(f.settable_ctx_params, fn); break;
        case VARL_FUNC_RAND_GET_PARAMS: fill_first(f.get_params, fn); break;
        // Counted as part of the context group, so a record always has it and the code below calls
        // it without a null test.
        case VARL_FUNC_RAND_GET_CTX_PARAMS: c.context += !f.get_ctx_params; fill_first(f.get_ctx_params, fn); break;
        case VARL_FUNC_RAND_SET_CTX_PARAMS: fill_first(f.set_ctx_params, fn); break;
        case VARL_FUNC_RAND_VERIFY_ZEROIZATION: fill_first(f.verify_zeroization, fn); break;
        // Unknown ids are skipped, so a table may carry entries this code does not use.
        default: break;
    }
}

// The constructor callback given to the fetch code. Counts lives only for this call and is shared
// by the two lambdas: the first fills it, the second judges it.
void* from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    Counts c;
    auto* m = tamzel::evp::method_from_row<EVP_RAND>(
        name_id, row, prov, [&](evp_rand_fns& f, int id, void (*fn)(void)) { fill(f, id, fn, c); },
        [&](const evp_rand_fns&) {
            // The three generator functions are instantiate, uninstantiate and generate; the three
            // context functions are newctx, freectx and get_ctx_params. Lock and unlock must come
            // as a pair or not at all: 1 and 1 or 0 and 0 pass, 1 and 0 does not.
            return c.generator == 3 && c.context == 3 && c.enable_locking <= 1 && c.lock == c.unlock;
        });
    // Only the pointer is kept, so the provider's table must last as long as the record.
    if (m) m->dispatch = row->implementation;
    return m;
}

// Adapters that give the reference functions the void* signature the fetch code expects.
int store_add_ref(void* m) { return EVP_RAND_add_ref(static_cast<EVP_RAND*>(m)); }
void store_release(void* m) { EVP_RAND_release(static_cast<EVP_RAND*>(m)); }

// Runs op between the implementation's lock and unlock; `failed` when the
// lock cannot be taken.
template <class R, class Op>
R locked(EVP_RAND_CTX* ctx, R failed, Op op) {
    const evp_rand_fns& f = ctx->meth->fns;
    // An implementation without a lock function runs op unprotected. When there is one and it
    // fails, op does not run at all. Code inside op must not call locked on the same instance
    // again, which is why generate_locked and max_request_of take no lock themselves.
    if (f.lock && !tamzel::call(f.lock, ctx->algctx)) return failed;
    R r = op();
    // Runs whatever op returned, so a failed operation does not leave the generator locked.
    if (f.unlock) tamzel::call(f.unlock, ctx->algctx);
    return r;
}

// The largest request, read from the implementation once and kept until
// something may change it; 0 (with the error raised) when it cannot be read
// or is 0, which is never kept.
size_t max_request_of(EVP_RAND_CTX* ctx) {
    // The caller must already hold the implementation's lock, as this reads and writes the kept
    // value.
    if (ctx->max_request != 0) return ctx->max_request;
    size_t max_request = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_size("max_request", &max_request), VARL_PARAM_make_terminator()};
    // Zero is treated as a failure because generate_locked would otherwise cut chunks of 0 bytes
    // and never finish.
    if (!tamzel::call(ctx->meth->fns.get_ctx_params, ctx->algctx, params) || max_request == 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE);
        return 0;
    }
    ctx->max_request = max_request;
    return max_request;
}

// Runs a call that may change the implementation's settings or state; the
// kept largest request is read again afterwards.
template <class R, class Op>
R changing(EVP_RAND_CTX* ctx, R failed, Op op) {
    return locked(ctx, failed, [&]() -> R {
        // Cleared before op so that nothing running inside it relies on the old limit, and again
        // afterwards to drop a value stored while op ran. If the lock cannot be taken, op has not
        // run and the kept value stays.
        ctx->max_request = 0;
        R r = op();
        ctx->max_request = 0;
        return r;
    });
}

// Fills out in pieces no larger than the limit: with a limit of 64, a request for 150 bytes
// becomes calls for 64, 64 and 22. Must run under the implementation's lock, so that the pieces of
// one request are not mixed with another task's calls.
int generate_locked(EVP_RAND_CTX* ctx, unsigned char* out, size_t outlen, unsigned int strength, int pr,
                    const unsigned char* addin, size_t addin_len) {
    const size_t max_request = max_request_of(ctx);
    if (max_request == 0) return 0;
    // A request for 0 bytes skips the loop and succeeds without calling the generator, though the
    // limit must still be readable.
    while (outlen > 0) {
        size_t chunk = outlen < max_request ? outlen : max_request;
        // Strength and additional input go along with every piece. On failure earlier pieces have
        // already been written, so the caller must not use any of the buffer.
        if (!tamzel::call(ctx->meth->fns.generate, ctx->algctx, out, chunk, strength, pr, addin, addin_len)) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_GENERATE_ERROR);
            return 0;
        }
        out += chunk;
        outlen -= chunk;
        // The caller's pr applies to the first piece only; the later pieces of the same request
        // are made with 0.
        pr = 0;
    }
    return 1;
}

// Gives failed both when the lock cannot be taken and when the read fails. If the read succeeds
// but the implementation does not fill in key, the result is 0.
unsigned int read_uint(EVP_RAND_CTX* ctx, const char* key, unsigned int failed) {
    unsigned int v = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_uint(key, &v), VARL_PARAM_make_terminator()};
    return locked(ctx, failed, [&]() -> unsigned int {
        return tamzel::call(ctx->meth->fns.get_ctx_params, ctx->algctx, params) ? v : failed;
    });
}

}  // namespace

extern "C" {

// EVP_RAND_CTX_new takes a reference of its own, so the caller may release the fetched method once
// the instance exists.
EVP_RAND* EVP_RAND_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_RAND*>(
        evp_fetch_method(libctx, VARL_OP_RAND, algorithm, properties, from_algorithm, store_add_ref, store_release));
}

void EVP_RAND_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_RAND* rand, void* arg), void* arg) {
    evp_fetch_each(libctx, VARL_OP_RAND, reinterpret_cast<void (*)(void*, void*)>(fn), arg, from_algorithm,
                   store_add_ref, store_release);
}

// A null rand counts as success, so callers need not test for it first.
int EVP_RAND_add_ref(EVP_RAND* rand) { return rand ? tamzel::evp::method_add_ref(rand) : 1; }
void EVP_RAND_release(EVP_RAND* rand) { tamzel::evp::method_release(rand); }
const char* EVP_RAND_name_of(const EVP_RAND* rand) { return rand->type_name; }
const char* EVP_RAND_description_of(const EVP_RAND* rand) { return rand->description; }
const VARL_PROVIDER* EVP_RAND_provider_of(const EVP_RAND* rand) { return rand->prov; }
int EVP_RAND_name_number_of(const EVP_RAND* rand) { return rand->name_id; }

int EVP_RAND_matches_name(const EVP_RAND* rand, const char* name) {
    return rand ? evp_name_matches(rand->prov, rand->name_id, rand->type_name, name) : 0;
}

// Returns 1 without calling fn when the record has no provider.
int EVP_RAND_each_name(const EVP_RAND* rand, void (*fn)(const char* name, void* data), void* data) {
    return rand->prov ? evp_each_name(rand->prov, rand->name_id, fn, data) : 1;
}

// If the method has no get_params, the result is 1 and params is untouched; success alone does not
// show that a value was filled in.
int EVP_RAND_read_params(EVP_RAND* rand, VARL_PARAM* params) {
    return rand->fns.get_params ? tamzel::call(rand->fns.get_params, params) : 1;
}

const VARL_PARAM* EVP_RAND_param_list(const EVP_RAND* rand) {
    return tamzel::evp::method_list(rand, rand->fns.gettable_params);
}
// There is no instance at this point, so null goes in place of actx. EVP_RAND_CTX_param_list asks
// the same function with a real one and may get a different list.
const VARL_PARAM* EVP_RAND_ctx_param_list(const EVP_RAND* rand) {
    return tamzel::evp::method_list(rand, rand->fns.gettable_ctx_params, nullptr);
}
const VARL_PARAM* EVP_RAND_ctx_settable_list(const EVP_RAND* rand) {
    return tamzel::evp::method_list(rand, rand->fns.settable_ctx_params, nullptr);
}

// Creates an instance with a count of 1, not yet activated. parent may be null; otherwise the new
// instance takes its own reference on it, and the caller keeps the one it had.
EVP_RAND_CTX* EVP_RAND_CTX_new(EVP_RAND* rand, EVP_RAND_CTX* parent) {
    if (!rand) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return nullptr;
    }
    auto* ctx = static_cast<EVP_RAND_CTX*>(VARL_zalloc(sizeof(EVP_RAND_CTX)));
    // The zeroed allocation also sets max_request to 0, which means not yet known.
    if (!ctx || !(ctx->lock = CRYPTO_lock_create())) {
        VARL_free(ctx);
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    void* parent_actx = nullptr;
    const VARL_DISPATCH_ENTRY* parent_dispatch = nullptr;
    if (parent) {
        int ref = 0;
        // The parent's reference is taken before newctx runs, because the new generator receives
        // the parent's algctx and may hold on to it.
        if (!CRYPTO_locked_add(&parent->refcnt, 1, &ref, parent->lock)) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            CRYPTO_lock_destroy(ctx->lock);
            VARL_free(ctx);
            return nullptr;
        }
        parent_actx = parent->algctx;
        parent_dispatch = parent->meth->dispatch;
    }
    ctx->algctx = tamzel::call(rand->fns.newctx, tamzel::evp::provctx_of(rand), parent_actx, parent_dispatch);
    // Covers both a failed newctx and a method reference that could not be taken; only in the
    // second case is there an algctx to free.
    if (!ctx->algctx || !EVP_RAND_add_ref(rand)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        // Uses rand rather than ctx->meth, which is not set until everything has succeeded.
        if (ctx->algctx) tamzel::call(rand->fns.freectx, ctx->algctx);
        CRYPTO_lock_destroy(ctx->lock);
        VARL_free(ctx);
        // Gives back the reference taken on the parent above; with a null parent the call does
        // nothing.
        EVP_RAND_CTX_dispose(parent);
        return nullptr;
    }
    ctx->meth = rand;
    ctx->parent = parent;
    ctx->refcnt = 1;
    return ctx;
}

// Drops one reference and, when it was the last, destroys the instance and moves on to drop the
// one it held on its parent. With a chain of three, each counted once, disposing the youngest
// frees all three; if the middle one has a count of 2, it drops to 1 and the walk stops there.
void EVP_RAND_CTX_dispose(EVP_RAND_CTX* ctx) {
    while (ctx) {
        int ref = 0;
        CRYPTO_locked_add(&ctx->refcnt, -1, &ref, ctx->lock);
        if (ref > 0) return;
        // Read now because ctx is freed before the loop continues.
        EVP_RAND_CTX* parent = ctx->parent;
        // The child's generator goes before the parent's reference is dropped, since it may still
        // point into the parent. The method is released after this call, as freectx is reached
        // through it.
        tamzel::call(ctx->meth->fns.freectx, ctx->algctx);
        ctx->algctx = nullptr;
        EVP_RAND_release(ctx->meth);
        CRYPTO_lock_destroy(ctx->lock);
        VARL_free(ctx);
        ctx = parent;
    }
}

// Borrowed from the instance; a caller that needs it for longer than the instance lives must take
// its own reference.
EVP_RAND* EVP_RAND_CTX_method_of(EVP_RAND_CTX* ctx) { return ctx->meth; }

int EVP_RAND_activate(EVP_RAND_CTX* ctx, unsigned int strength, int pr, const unsigned char* pstr, size_t pstr_len,
                      const VARL_PARAM* params) {
    // Goes through changing because the request limit may depend on how the generator was
    // instantiated.
    return changing(ctx, 0, [&]() -> int {
        return tamzel::call(ctx->meth->fns.instantiate, ctx->algctx, strength, pr, pstr, pstr_len, params);
    });
}

int EVP_RAND_deactivate(EVP_RAND_CTX* ctx) {
    return changing(ctx, 0, [&]() -> int { return tamzel::call(ctx->meth->fns.uninstantiate, ctx->algctx); });
}

int EVP_RAND_produce(EVP_RAND_CTX* ctx, unsigned char* out, size_t outlen, unsigned int strength, int pr,
                     const unsigned char* addin, size_t addin_len) {
    // Uses locked rather than changing, so the limit read for the first request is reused by later
    // ones. The lock is held for all pieces of the request.
    return locked(ctx, 0, [&]() -> int { return generate_locked(ctx, out, outlen, strength, pr, addin, addin_len); });
}

int EVP_RAND_refresh(EVP_RAND_CTX* ctx, int pr, const unsigned char* ent, size_t ent_len,
                     const unsigned char* addin, size_t addin_len) {
    // A generator without a reseed function reports success here, and ent and addin are not used.
    if (!ctx->meth->fns.reseed) return 1;
    return changing(ctx, 0, [&]() -> int {
        return tamzel::call(ctx->meth->fns.reseed, ctx->algctx, pr, ent, ent_len, addin, addin_len);
    });
}

// Asks the implementation for a nonce and, if that yields nothing, generates the bytes instead. A
// method without a nonce function gives 0, with no attempt to generate.
int EVP_RAND_make_nonce(EVP_RAND_CTX* ctx, unsigned char* out, size_t outlen) {
    return locked(ctx, 0, [&]() -> int {
        unsigned int strength = 0;
        VARL_PARAM params[] = {VARL_PARAM_make_uint("strength", &strength), VARL_PARAM_make_terminator()};
        // An unreadable strength is not fatal: the request goes on with strength 0.
        if (!tamzel::call(ctx->meth->fns.get_ctx_params, ctx->algctx, params)) strength = 0;
        if (!ctx->meth->fns.nonce) return 0;
        // outlen is passed as both the minimum and the maximum, so a request for 16 bytes asks for
        // exactly 16.
        if (tamzel::call(ctx->meth->fns.nonce, ctx->algctx, out, strength, outlen, outlen) != 0) return 1;
        // The lock is already held here, so this calls generate_locked directly; EVP_RAND_produce
        // would try to take it a second time.
        return generate_locked(ctx, out, outlen, strength, 0, nullptr, 0);
    });
}

// Called without locked, since this is the step that turns the implementation's locking on. Do it
// before sharing the instance between tasks.
int EVP_RAND_enable_locking(EVP_RAND_CTX* ctx) {
    if (!ctx->meth->fns.enable_locking) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_LOCKING_NOT_SUPPORTED);
        return 0;
    }
    return tamzel::call(ctx->meth->fns.enable_locking, ctx->algctx);
}

int EVP_RAND_CTX_check_zeroization(EVP_RAND_CTX* ctx) {
    // Without a verify function zeroization cannot be confirmed, so the answer is 0.
    if (!ctx->meth->fns.verify_zeroization) return 0;
    return locked(ctx, 0, [&]() -> int { return tamzel::call(ctx->meth->fns.verify_zeroization, ctx->algctx); });
}

// A result of 0 can also mean that the lock or the read failed.
unsigned int EVP_RAND_CTX_strength_of(EVP_RAND_CTX* ctx) { return read_uint(ctx, "strength", 0); }

int EVP_RAND_CTX_state_of(EVP_RAND_CTX* ctx) {
    // Starting from the error state means an implementation that leaves the parameter unfilled is
    // reported as being in error, just like a failed lock or read.
    int state = EVP_RAND_STATE_ERROR;
    VARL_PARAM params[] = {VARL_PARAM_make_int("state", &state), VARL_PARAM_make_terminator()};
    // The braces turn the constant into a plain int, so that the result type deduced from it
    // matches what the lambda returns.
    return locked(ctx, int{EVP_RAND_STATE_ERROR}, [&]() -> int {
        return tamzel::call(ctx->meth->fns.get_ctx_params, ctx->algctx, params) ? state : EVP_RAND_STATE_ERROR;
    });
}

// Reading does not forget the kept limit, so this uses locked; the caller's array is passed
// through unchanged.
int EVP_RAND_CTX_read_params(EVP_RAND_CTX* ctx, VARL_PARAM* params) {
    return locked(ctx, 0, [&]() -> int { return tamzel::call(ctx->meth->fns.get_ctx_params, ctx->algctx, params); });
}

int EVP_RAND_CTX_apply_params(EVP_RAND_CTX* ctx, const VARL_PARAM* params) {
    // With no setter the call returns 1 and params is ignored.
    if (!ctx->meth->fns.set_ctx_params) return 1;
    // Any setting might alter the largest request, so the kept limit is dropped whichever
    // parameters are given.
    return changing(ctx, 0,
                    [&]() -> int { return tamzel::call(ctx->meth->fns.set_ctx_params, ctx->algctx, params); });
}

// Passes the instance's algctx, so the implementation can answer for this generator in particular.
// The lock is not taken.
const VARL_PARAM* EVP_RAND_CTX_param_list(EVP_RAND_CTX* ctx) {
    return tamzel::evp::method_list(ctx->meth, ctx->meth->fns.gettable_ctx_params, ctx->algctx);
}
const VARL_PARAM* EVP_RAND_CTX_settable_list(EVP_RAND_CTX* ctx) {
    return tamzel::evp::method_list(ctx->meth, ctx->meth->fns.settable_ctx_params, ctx->algctx);
}

}  // extern "C"

TAMZEL_SLOT(EVP_RAND_obtain, EVP_RAND_obtain);
TAMZEL_SLOT(EVP_RAND_add_ref, EVP_RAND_add_ref);
TAMZEL_SLOT(EVP_RAND_release, EVP_RAND_release);
TAMZEL_SLOT(EVP_RAND_name_of, EVP_RAND_name_of);
TAMZEL_SLOT(EVP_RAND_matches_name, EVP_RAND_matches_name);
TAMZEL_SLOT(EVP_RAND_provider_of, EVP_RAND_provider_of);
TAMZEL_SLOT(EVP_RAND_read_params, EVP_RAND_read_params);
TAMZEL_SLOT(EVP_RAND_CTX_new, EVP_RAND_CTX_new);
TAMZEL_SLOT(EVP_RAND_CTX_dispose, EVP_RAND_CTX_dispose);
TAMZEL_SLOT(EVP_RAND_CTX_method_of, EVP_RAND_CTX_method_of);
TAMZEL_SLOT(EVP_RAND_CTX_read_params, EVP_RAND_CTX_read_params);
TAMZEL_SLOT(EVP_RAND_CTX_apply_params, EVP_RAND_CTX_apply_params);
TAMZEL_SLOT(EVP_RAND_param_list, EVP_RAND_param_list);
TAMZEL_SLOT(EVP_RAND_ctx_param_list, EVP_RAND_ctx_param_list);
TAMZEL_SLOT(EVP_RAND_ctx_settable_list, EVP_RAND_ctx_settable_list);
TAMZEL_SLOT(EVP_RAND_each_provided, EVP_RAND_each_provided);
TAMZEL_SLOT(EVP_RAND_each_name, EVP_RAND_each_name);
TAMZEL_SLOT(EVP_RAND_activate, EVP_RAND_activate);
TAMZEL_SLOT(EVP_RAND_deactivate, EVP_RAND_deactivate);
TAMZEL_SLOT(EVP_RAND_produce, EVP_RAND_produce);
TAMZEL_SLOT(EVP_RAND_refresh, EVP_RAND_refresh);
TAMZEL_SLOT(EVP_RAND_make_nonce, EVP_RAND_make_nonce);
TAMZEL_SLOT(EVP_RAND_enable_locking, EVP_RAND_enable_locking);
TAMZEL_SLOT(EVP_RAND_CTX_check_zeroization, EVP_RAND_CTX_check_zeroization);
TAMZEL_SLOT(EVP_RAND_CTX_strength_of, EVP_RAND_CTX_strength_of);
TAMZEL_SLOT(EVP_RAND_CTX_state_of, EVP_RAND_CTX_state_of);
TAMZEL_SLOT(EVP_RAND_CTX_param_list, EVP_RAND_CTX_param_list);
TAMZEL_SLOT(EVP_RAND_CTX_settable_list, EVP_RAND_CTX_settable_list);
TAMZEL_SLOT(EVP_RAND_description_of, EVP_RAND_description_of);
