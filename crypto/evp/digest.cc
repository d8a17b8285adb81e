// Digest contexts: the provider path over a fetched method and the legacy
// path over a method's own functions, copy, reset, one-shots and fetching.
#include <cstring>

#include "internal/evp_impl.h"
#include "internal/evp_links.h"
#include "method_record.h"
#include "internal/call.h"
#include "internal/context.h"
#include "internal/direct_entries.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/property.h"
#include "internal/services.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

constexpr uint32_t kOneShot = EVP_MD_CTX_FLAG_ONESHOT;
constexpr uint32_t kCleaned = EVP_MD_CTX_FLAG_CLEANED;
constexpr uint32_t kReuse = EVP_MD_CTX_FLAG_REUSE;
constexpr uint32_t kNoInit = EVP_MD_CTX_FLAG_NO_INIT;
constexpr uint32_t kKeepPkey = EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;

void raise(int reason) { VARL_RAISE(ERR_LIB_EVP, reason); }

bool is_sign_or_verify(int op) { return op == 128 || op == 256; }

void drop_method_data(EVP_MD_CTX* ctx, int force) {
    if (ctx->digest && ctx->digest->cleanup && !(ctx->flags & kCleaned)) tamzel::call(ctx->digest->cleanup, ctx);
    if (ctx->md_data && ctx->digest && ctx->digest->ctx_size > 0 && (!(ctx->flags & kReuse) || force)) {
        VARL_clear_free(ctx->md_data, static_cast<size_t>(ctx->digest->ctx_size));
        ctx->md_data = nullptr;
    }
}

void free_algctx(EVP_MD_CTX* ctx) {
    if (ctx->algctx && ctx->digest && ctx->digest->fns.freectx) tamzel::call(ctx->digest->fns.freectx, ctx->algctx);
    ctx->algctx = nullptr;
}

void clear_resources(EVP_MD_CTX* ctx, int force, int keep_fetched) {
    if (ctx->algctx && ctx->digest && ctx->digest->fns.freectx) {
        free_algctx(ctx);
        ctx->flags |= kCleaned;
    }
    drop_method_data(ctx, force);
    if (force) ctx->digest = nullptr;
    ENGINE_finish(ctx->engine);
    ctx->engine = nullptr;
    if (!keep_fetched) {
        EVP_MD_release(ctx->fetched);
        ctx->fetched = nullptr;
        ctx->fetched_for = nullptr;
        ctx->requested = nullptr;
    }
}

}  // namespace

// Drops the digest of a context that digest signing chooses again.
extern "C" int evp_md_ctx_drop_digest(EVP_MD_CTX* ctx, int clear_digest, int keep_fetched) {
    clear_resources(ctx, clear_digest, keep_fetched);
    return 1;
}

namespace {

void free_pkey_unless_kept(EVP_MD_CTX* ctx) {
    if (!(ctx->flags & kKeepPkey)) EVP_PKEY_CTX_release(ctx->pctx);
    ctx->pctx = nullptr;
}

// Resets for reuse; the record stays allocated.
void reset(EVP_MD_CTX* ctx) {
    free_pkey_unless_kept(ctx);
    clear_resources(ctx, 0, 0);
    *ctx = EVP_MD_CTX{};
}

// The fetched method in use from now on, whose reference the context takes
// over (a fetch may give the one it holds again); `record` the built-in
// record it was fetched for, or none.
void hold_fetched(EVP_MD_CTX* ctx, EVP_MD* md, const EVP_MD* record, VARL_LIBRARY_CONTEXT* lib, uint32_t gen) {
    EVP_MD_release(ctx->fetched);
    ctx->fetched = md;
    ctx->fetched_for = record;
    ctx->fetched_lib = lib;
    ctx->fetched_gen = gen;
}

// The method a built-in record stands for: the one fetched for it last,
// while no method store has changed and the same default context is in
// force, else a new fetch.
const EVP_MD* fetch_for_record(EVP_MD_CTX* ctx, const EVP_MD* record) {
    VARL_LIBRARY_CONTEXT* lib = varl_lib_ctx_effective(nullptr);
    const uint32_t gen = varl_method_store_generation();
    if (ctx->fetched && ctx->fetched_for == record && ctx->fetched_lib == lib && ctx->fetched_gen == gen)
        return ctx->fetched;
    const int nid = record->type;
    const char* name = nid == 0 ? "NULL" : OBJ_nid2sn(nid);
    EVP_MD* provmd = EVP_MD_obtain(nullptr, name ? name : "", "");
    if (!provmd) return nullptr;
    hold_fetched(ctx, provmd, record, lib, gen);
    return provmd;
}

// An algorithm context kept through a re-init: the same method restarts it
// in place; otherwise it goes when the init ends.
class SpareContext {
public:
    SpareContext() = default;
    SpareContext(const SpareContext&) = delete;
    SpareContext& operator=(const SpareContext&) = delete;
    ~SpareContext() {
        if (algctx_ && freectx_) tamzel::call(freectx_, algctx_);
    }
    void keep(EVP_MD_CTX* ctx) {
        algctx_ = ctx->algctx;
        of_ = ctx->digest;
        freectx_ = ctx->digest->fns.freectx;
        ctx->algctx = nullptr;
    }
    void* take_for(const EVP_MD* md) {
        if (md != of_) return nullptr;
        void* a = algctx_;
        algctx_ = nullptr;
        return a;
    }

private:
    void* algctx_ = nullptr;
    const EVP_MD* of_ = nullptr;
    void (*freectx_)(void*) = nullptr;
};

// A restart with the provider method the context already runs, no engine
// held or passed and no method data: unless an engine is registered for
// the NID, the general steps come to restarting the algorithm context in
// place, which this does directly, giving the init's result in r. False
// when they must run, with found set to the engine the lookup gave (if it
// ran).
inline bool restartable(const EVP_MD_CTX* ctx, const EVP_MD* type, const struct engine_st* impl) {
    return type && type == ctx->digest && type == ctx->fetched && type->prov && type->fns.copy_into &&
           type->fns.init && !type->cleanup && ctx->algctx && !ctx->engine && !impl && !ctx->md_data &&
           !(ctx->flags & kNoInit);
}

inline bool restart_in_place(EVP_MD_CTX* ctx, const EVP_MD* type, const VARL_PARAM* params, struct engine_st* impl,
                             struct engine_st** found, int* r) {
    if (restartable(ctx, type, impl)) {
        ctx->requested = type;
        if (!(*found = ENGINE_find_digest_engine(type->type))) {
            *r = tamzel::call(type->fns.init, ctx->algctx, params);
            return true;
        }
    }
    return false;
}

// The steps after the restart shortcut; found is the engine it looked up.
[[gnu::noinline]] int init_general(EVP_MD_CTX* ctx, const EVP_MD* type, const VARL_PARAM* params,
                                   struct engine_st* impl, struct engine_st* found) {
    SpareContext spare;
    if (ctx->algctx) {
        if (!ctx->digest) {
            raise(EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        if (ctx->digest->fns.copy_into)
            spare.keep(ctx);
        else
            free_algctx(ctx);
    }
    const bool given = type != nullptr;
    if (given) {
        ctx->requested = type;
    } else if (!ctx->digest) {
        raise(EVP_R_NO_DIGEST_SET);
        return 0;
    } else {
        type = ctx->digest;
    }

    if (ctx->engine && ctx->digest && (!given || type->type == ctx->digest->type)) goto hooks;
    if (given && !found) {
        ENGINE_finish(ctx->engine);
        ctx->engine = nullptr;
        if (!impl) found = ENGINE_find_digest_engine(type->type);
    }

    if (impl || found || (ctx->flags & kNoInit) || type->origin == EVP_ORIG_METH) {
        // Legacy path. The fetched method stays referenced while it is
        // still the method about to run.
        if (ctx->digest == ctx->fetched) ctx->digest = nullptr;
        if (type != ctx->fetched) hold_fetched(ctx, nullptr, nullptr, nullptr, 0);
        if (given) {
            struct engine_st* e = impl ? impl : found;
            if (impl && !ENGINE_init(impl)) {
                raise(EVP_R_INITIALIZATION_ERROR);
                return 0;
            }
            if (e) {
                const EVP_MD* d = ENGINE_get_digest(e, type->type);
                if (!d) {
                    raise(EVP_R_INITIALIZATION_ERROR);
                    ENGINE_finish(e);
                    return 0;
                }
                type = d;
            }
            ctx->engine = e;
        }
        if (ctx->digest != type) {
            drop_method_data(ctx, 1);
            ctx->digest = type;
            if (!(ctx->flags & kNoInit) && type->ctx_size) {
                ctx->update = type->update;
                ctx->md_data = VARL_zalloc(static_cast<size_t>(type->ctx_size));
                if (!ctx->md_data) {
                    VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
                    return 0;
                }
            }
        }
        goto hooks;
    }

    // Provider path.
    drop_method_data(ctx, 1);
    if (!type->prov && !(type = fetch_for_record(ctx, type))) {
        raise(EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    if (type->prov && ctx->fetched != type) {
        if (!EVP_MD_add_ref(const_cast<EVP_MD*>(type))) {
            raise(EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        hold_fetched(ctx, const_cast<EVP_MD*>(type), nullptr, nullptr, 0);
    }
    ctx->digest = type;
    if (!(ctx->algctx = spare.take_for(type)) &&
        (!type->fns.newctx || !(ctx->algctx = tamzel::call(type->fns.newctx, varl_provider_context(type->prov))))) {
        raise(EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    if (!type->fns.init) {
        raise(EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    return tamzel::call(type->fns.init, ctx->algctx, params);

hooks:
    if (ctx->pctx) {
        int r = EVP_PKEY_CTX_ctrl(ctx->pctx, -1, 0x1F0, 7, 0, ctx);
        if (r <= 0 && r != -2) return 0;
    }
    if (ctx->flags & kNoInit) return 1;
    return tamzel::call(ctx->digest->init, ctx);
}

// A context whose key context runs a signature operation restarts that
// operation; false for any other (r untouched).
[[gnu::noinline]] bool restart_signature(EVP_MD_CTX* ctx, const EVP_MD* type, struct engine_st* impl, int* r) {
    const int op = evp_pkey_ctx_signature_operation(ctx->pctx);
    if (!op) return false;
    if (op == 128) {
        *r = EVP_DigestSignStart(ctx, nullptr, type, impl, nullptr);
    } else if (op == 256) {
        *r = EVP_DigestVerifyStart(ctx, nullptr, type, impl, nullptr);
    } else {
        raise(EVP_R_UPDATE_ERROR);
        *r = 0;
    }
    return true;
}

[[gnu::noinline]] int init_internal(EVP_MD_CTX* ctx, const EVP_MD* type, const VARL_PARAM* params,
                                    struct engine_st* impl) {
    int r = 0;
    if (ctx->pctx && restart_signature(ctx, type, impl, &r)) return r;
    ctx->flags &= ~kCleaned;
    struct engine_st* found = nullptr;
    return restart_in_place(ctx, type, params, impl, &found, &r) ? r : init_general(ctx, type, params, impl, found);
}

// The steps of init_internal for a context without a key context that
// restarts the method it runs: the same checks in the same order, with no
// result kept on the stack.
inline int init_restart(EVP_MD_CTX* ctx, const EVP_MD* type, const VARL_PARAM* params, struct engine_st* impl) {
    if (!ctx->pctx && restartable(ctx, type, impl)) {
        ctx->flags &= ~kCleaned;
        ctx->requested = type;
        if (struct engine_st* found = ENGINE_find_digest_engine(type->type))
            return init_general(ctx, type, params, impl, found);
        return tamzel::call(type->fns.init, ctx->algctx, params);
    }
    return init_internal(ctx, type, params, impl);
}

// Legacy final: the cleanup runs once, the method data stays allocated.
void after_legacy_final(EVP_MD_CTX* ctx) {
    if (ctx->digest->cleanup) {
        tamzel::call(ctx->digest->cleanup, ctx);
        ctx->flags |= kCleaned;
    }
    if (ctx->md_data && ctx->digest->ctx_size > 0)
        VARNEL_wipe(ctx->md_data, static_cast<size_t>(ctx->digest->ctx_size));
}

template <class F>
void fill_once(F& slot, void (*fn)(void)) {
    if (!slot) slot = reinterpret_cast<F>(fn);
}

void* from_algorithm(int name_id, const VARL_ALGORITHM_ROW* algodef, VARL_PROVIDER* prov) {
    EVP_MD* md = evp_md_alloc();
    if (!md) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    tamzel::evp::PickNid pick{0};
    if (!evp_each_name(prov, name_id, tamzel::evp::pick_legacy_nid<EVP_MD, OBJ_NAME_TYPE_MD_METH>, &pick) ||
        pick.nid == -1) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        evp_md_free_record(md);
        return nullptr;
    }
    md->type = pick.nid;
    md->name_id = name_id;
    if (!(md->type_name = varl_algorithm_get1_first_name(algodef))) {
        evp_md_free_record(md);
        return nullptr;
    }
    md->description = algodef->algorithm_description;
    int core = 0;
    evp_md_provider_fns& f = md->fns;
    for (const VARL_DISPATCH_ENTRY* d = algodef->implementation; d && d->function_id; d++) {
        switch (d->function_id) {
            case 1: core += !f.newctx; fill_once(f.newctx, d->function); break;
            case 2: core += !f.init; fill_once(f.init, d->function); break;
            case 3: core += !f.update; fill_once(f.update, d->function); break;
            case 4: core += !f.final; fill_once(f.final, d->function); break;
            case 5: fill_once(f.digest, d->function); break;
            case 6: core += !f.freectx; fill_once(f.freectx, d->function); break;
            case 7: fill_once(f.dupctx, d->function); break;
            case 8: fill_once(f.get_params, d->function); break;
            case 9: fill_once(f.set_ctx_params, d->function); break;
            case 10: fill_once(f.get_ctx_params, d->function); break;
            case 11: fill_once(f.gettable_params, d->function); break;
            case 12: fill_once(f.settable_ctx_params, d->function); break;
            case 13: fill_once(f.gettable_ctx_params, d->function); break;
            case tamzel::direct::kDigestCopyInto: fill_once(f.copy_into, d->function); break;
            case tamzel::direct::kDigestHmacTail: fill_once(f.hmac_tail, d->function); break;
            default: break;
        }
    }
    if (!(core == 5 || (core == 0 && f.digest))) {
        evp_md_free_record(md);
        raise(EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    md->prov = prov;
    if (prov) varl_provider_take_ref(prov);

    size_t blksz = 0, mdsize = 0;
    int xof = 0, algid_absent = 0;
    VARL_PARAM params[] = {
        VARL_PARAM_make_size("blocksize", &blksz),
        VARL_PARAM_make_size("size", &mdsize),
        VARL_PARAM_make_int("xof", &xof),
        VARL_PARAM_make_int("algid-absent", &algid_absent),
        VARL_PARAM_make_terminator(),
    };
    if (evp_md_query_generic(md, params) <= 0 || blksz > 0x7FFFFFFF || mdsize > 0x7FFFFFFF) {
        evp_md_free_record(md);
        raise(EVP_R_CACHE_CONSTANTS_FAILED);
        return nullptr;
    }
    md->block_size = static_cast<int>(blksz);
    md->md_size = static_cast<int>(mdsize);
    if (xof) md->flags |= EVP_MD_FLAG_XOF;
    if (algid_absent) md->flags |= EVP_MD_FLAG_DIGALGID_ABSENT;
    return md;
}

int store_add_ref(void* md) { return EVP_MD_add_ref(static_cast<EVP_MD*>(md)); }
void store_release(void* md) { EVP_MD_release(static_cast<EVP_MD*>(md)); }

}  // namespace

extern "C" {

EVP_MD* evp_md_alloc(void) { return tamzel::evp::record_alloc<EVP_MD>(); }
void evp_md_free_record(EVP_MD* md) { tamzel::evp::method_free(md); }
int EVP_MD_add_ref(EVP_MD* md) { return tamzel::evp::record_add_ref(md); }
void EVP_MD_release(EVP_MD* md) { tamzel::evp::record_release(md); }

EVP_MD* EVP_MD_obtain(VARL_LIBRARY_CONTEXT* ctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_MD*>(
        evp_fetch_method(ctx, VARL_OP_DIGEST, algorithm, properties, from_algorithm, store_add_ref, store_release));
}

void EVP_MD_each_provided(VARL_LIBRARY_CONTEXT* ctx, void (*fn)(EVP_MD* md, void* arg), void* arg) {
    evp_fetch_each(ctx, VARL_OP_DIGEST, reinterpret_cast<void (*)(void*, void*)>(fn), arg, from_algorithm,
                   store_add_ref, store_release);
}

EVP_MD_CTX* EVP_MD_CTX_alloc(void) { return static_cast<EVP_MD_CTX*>(VARL_zalloc(sizeof(EVP_MD_CTX))); }

int EVP_MD_CTX_wipe(EVP_MD_CTX* ctx) {
    if (ctx) reset(ctx);
    return 1;
}

void EVP_MD_CTX_dispose(EVP_MD_CTX* ctx) {
    if (!ctx) return;
    reset(ctx);
    VARL_free(ctx);
}

// The restart path makes its call to the init without a detour.
int EVP_DigestInitEngine(EVP_MD_CTX* ctx, const EVP_MD* md, struct engine_st* engine) {
    return init_restart(ctx, md, nullptr, engine);
}

int EVP_DigestInitParams(EVP_MD_CTX* ctx, const EVP_MD* md, const VARL_PARAM* params) {
    return init_restart(ctx, md, params, nullptr);
}

int EVP_DigestInitFresh(EVP_MD_CTX* ctx, const EVP_MD* md) {
    reset(ctx);
    return init_internal(ctx, md, nullptr, nullptr);
}

namespace {

[[gnu::noinline]] int update_general(EVP_MD_CTX* ctx, const void* data, size_t count) {
    if (count == 0) return 1;
    if (ctx->pctx) {
        int op = evp_pkey_ctx_signature_operation(ctx->pctx);
        if (op) {
            if (op == 128) return EVP_DigestSignUpdate(ctx, data, count);
            if (op == 256) return EVP_DigestVerifyUpdate(ctx, data, count);
            raise(EVP_R_UPDATE_ERROR);
            return 0;
        }
    }
    if (!ctx->digest || !ctx->digest->prov || (ctx->flags & kNoInit)) {
        // A context that was never set up has nothing to feed.
        if (!ctx->update) {
            raise(EVP_R_UPDATE_ERROR);
            return 0;
        }
        return tamzel::call(ctx->update, ctx, data, count);
    }
    if (!ctx->digest->fns.update) {
        raise(EVP_R_UPDATE_ERROR);
        return 0;
    }
    return tamzel::call(ctx->digest->fns.update, ctx->algctx, static_cast<const unsigned char*>(data), count);
}

// The provider final into a buffer of the digest's size.
inline int provider_final(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size, int mdsize) {
    size_t len = 0;
    const int r = tamzel::call(ctx->digest->fns.final, ctx->algctx, md, &len, static_cast<size_t>(mdsize));
    // A provider that claims more than the buffer holds has overrun it.
    if (r && len > static_cast<size_t>(mdsize)) {
        raise(EVP_R_FINAL_ERROR);
        return 0;
    }
    if (size) *size = static_cast<unsigned int>(len);
    return r;
}

[[gnu::noinline]] int final_general(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
    if (!ctx->digest) return 0;
    int mdsize = EVP_MD_get_size(ctx->digest);
    if (mdsize < 0) return 0;
    if (ctx->digest->prov) {
        if (!ctx->digest->fns.final || !ctx->algctx) {
            raise(EVP_R_FINAL_ERROR);
            return 0;
        }
        return provider_final(ctx, md, size, mdsize);
    }
    if (mdsize > EVP_MAX_MD_SIZE) VARL_FATAL("assertion failed: mdsize <= EVP_MAX_MD_SIZE");
    // The plain final writes the digest's size: an output length set through
    // the control earlier would run past the caller's buffer.
    if ((ctx->digest->flags & EVP_MD_FLAG_XOF) && ctx->digest->md_ctrl &&
        !tamzel::call(ctx->digest->md_ctrl, ctx, EVP_MD_CTRL_XOF_LEN, mdsize, static_cast<void*>(nullptr))) {
        raise(EVP_R_FINAL_ERROR);
        return 0;
    }
    int r = tamzel::call(ctx->digest->final, ctx, md);
    if (size) *size = static_cast<unsigned int>(mdsize);
    after_legacy_final(ctx);
    return r;
}

}  // namespace

// The provider path of a context without a key context takes no detour
// through the general steps.
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
    const EVP_MD* d = ctx->digest;
    if (count && !ctx->pctx && d && d->prov && !(ctx->flags & kNoInit) && d->fns.update)
        return tamzel::call(d->fns.update, ctx->algctx, static_cast<const unsigned char*>(data), count);
    return update_general(ctx, data, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
    const EVP_MD* d = ctx->digest;
    if (d && d->prov && d->md_size >= 0 && d->fns.final && ctx->algctx) return provider_final(ctx, md, size, d->md_size);
    return final_general(ctx, md, size);
}

int EVP_DigestFinalReset(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
    int r = EVP_DigestFinal_ex(ctx, md, size);
    reset(ctx);
    return r;
}

int EVP_DigestFinalXOF(EVP_MD_CTX* ctx, unsigned char* md, size_t size) {
    if (!ctx->digest) {
        raise(EVP_R_INVALID_NULL_ALGORITHM);
        return 0;
    }
    // No output asked for is not a digest.
    if (size == 0) {
        raise(EVP_R_NOT_XOF_OR_INVALID_LENGTH);
        return 0;
    }
    if (ctx->digest->prov) {
        if (!ctx->digest->fns.final || !ctx->algctx) {
            raise(EVP_R_FINAL_ERROR);
            return 0;
        }
        size_t xoflen = size;
        VARL_PARAM params[] = {VARL_PARAM_make_size("xoflen", &xoflen), VARL_PARAM_make_terminator()};
        if (EVP_MD_CTX_apply_params(ctx, params) <= 0) return 0;
        size_t len = 0;
        return tamzel::call(ctx->digest->fns.final, ctx->algctx, md, &len, size);
    }
    if (!(ctx->digest->flags & EVP_MD_FLAG_XOF) || size > 0x7FFFFFFF || !ctx->digest->md_ctrl ||
        !tamzel::call(ctx->digest->md_ctrl, ctx, EVP_MD_CTRL_XOF_LEN, static_cast<int>(size),
                      static_cast<void*>(nullptr))) {
        raise(EVP_R_NOT_XOF_OR_INVALID_LENGTH);
        return 0;
    }
    int r = tamzel::call(ctx->digest->final, ctx, md);
    after_legacy_final(ctx);
    return r;
}

namespace {

// A context on the provider path of a method that copies state between its
// contexts, holding an algorithm context and nothing of a key, engine or
// legacy method.
bool plain(const EVP_MD_CTX* c) {
    return c->digest && c->digest->prov && c->digest->fns.copy_into && !c->digest->cleanup && c->algctx && !c->pctx &&
           !c->engine && !c->md_data && !(c->flags & kNoInit);
}

// Two plain contexts of one method and one fetched reference.
bool plain_pair(const EVP_MD_CTX* out, const EVP_MD_CTX* in) {
    return plain(in) && plain(out) && out->digest == in->digest && out->fetched == in->fetched;
}

}  // namespace

// The outer step of an HMAC over two plain contexts of one method whose
// provider has it: `work` finished into the inner digest, restarted from
// `outer`, fed that digest and finished into out. -1 when the contexts or
// the method do not allow it (the caller takes the general steps).
extern "C" int evp_md_ctx_hmac_tail(EVP_MD_CTX* work, const EVP_MD_CTX* outer, unsigned char* out,
                                    unsigned int* outlen) {  // CT: nothing (the digest's own block function)
    if (!plain_pair(work, outer) || !work->digest->fns.hmac_tail) return -1;
    const int r = tamzel::call(work->digest->fns.hmac_tail, work->algctx, static_cast<const void*>(outer->algctx), out);
    if (r && outlen) *outlen = static_cast<unsigned int>(work->digest->md_size);
    // The record fields as the copy of the general steps leaves them.
    void* algctx = work->algctx;
    *work = *outer;
    work->flags &= ~kKeepPkey;
    work->algctx = algctx;
    return r;
}

// A new HMAC key on three plain contexts of one method that restarts its
// contexts in place: what the general steps do (two inits, each pad context
// fed its block, work made a copy of inner) once no engine is registered
// for the digest, on the algorithm contexts themselves. -1, with nothing
// changed, when the contexts, the method or an engine ask for the general
// steps.
extern "C" int evp_md_ctx_hmac_rekey(EVP_MD_CTX* work, EVP_MD_CTX* inner, EVP_MD_CTX* outer, const EVP_MD* md,
                                     const unsigned char* ipad, const unsigned char* opad,
                                     size_t block) {  // CT: nothing (the digest's own block function)
    if (!plain_pair(work, inner) || !plain_pair(work, outer)) return -1;
    const evp_md_provider_fns& f = md->fns;
    if (md != inner->digest || md != inner->fetched || !f.init || !f.update) return -1;
    if (struct engine_st* e = ENGINE_find_digest_engine(md->type)) {
        ENGINE_finish(e);
        return -1;
    }
    for (EVP_MD_CTX* pad : {inner, outer}) {
        pad->flags &= ~kCleaned;
        pad->requested = md;
        if (!tamzel::call(f.init, pad->algctx, static_cast<const VARL_PARAM*>(nullptr))) return 0;
        if (block && !tamzel::call(f.update, pad->algctx, pad == inner ? ipad : opad, block)) return 0;
    }
    void* into = work->algctx;
    *work = *inner;
    work->flags &= ~kKeepPkey;
    work->algctx = into;
    tamzel::call(f.copy_into, into, static_cast<const void*>(inner->algctx));
    return 1;
}

extern "C" int evp_md_ctx_hmac_direct(const EVP_MD_CTX* work, const EVP_MD_CTX* inner, const EVP_MD_CTX* outer,
                                      EVP_HMAC_DIRECT* d) {
    *d = EVP_HMAC_DIRECT{};
    if (!plain_pair(work, inner) || !plain_pair(work, outer)) return 0;
    const evp_md_provider_fns& f = work->digest->fns;
    if (!f.update || !f.hmac_tail || work->digest->md_size <= 0) return 0;
    *d = {work->algctx, inner->algctx, outer->algctx, f.copy_into, f.update, f.hmac_tail,
          static_cast<unsigned int>(work->digest->md_size)};
    return 1;
}

int EVP_MD_CTX_copy_ex(EVP_MD_CTX* out, const EVP_MD_CTX* in) {
    if (!in) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (plain_pair(out, in)) {
        // Two plain contexts of one provider method: what the steps below
        // come to, without releasing and taking back the same storage.
        void* into = out->algctx;
        *out = *in;
        out->flags &= ~kKeepPkey;
        out->algctx = into;
        tamzel::call(in->digest->fns.copy_into, into, static_cast<const void*>(in->algctx));
        return 1;
    }
    if (in->digest && in->digest->prov && !(in->flags & kNoInit)) {
        if (!in->digest->fns.dupctx) {
            raise(EVP_R_NOT_ABLE_TO_COPY_CTX);
            return 0;
        }
        // A context of the same method takes the state into its own
        // algorithm context.
        void* into = nullptr;
        if (in->algctx && out->algctx && out->digest == in->digest && in->digest->fns.copy_into) {
            into = out->algctx;
            out->algctx = nullptr;
        }
        free_pkey_unless_kept(out);
        clear_resources(out, 0, 1);
        const bool differ = out->fetched != in->fetched;
        if (differ) EVP_MD_release(out->fetched);
        *out = *in;
        out->pctx = nullptr;
        out->algctx = nullptr;
        if (differ && in->fetched) EVP_MD_add_ref(in->fetched);
        if (into) {
            tamzel::call(in->digest->fns.copy_into, into, static_cast<const void*>(in->algctx));
            out->algctx = into;
        } else if (in->algctx && !(out->algctx = tamzel::call(in->digest->fns.dupctx, in->algctx))) {
            raise(EVP_R_NOT_ABLE_TO_COPY_CTX);
            return 0;
        }
    } else if (in->digest) {
        if (in->engine && !ENGINE_init(in->engine)) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_ENGINE_LIB);
            return 0;
        }
        void* kept = nullptr;
        if (out->digest == in->digest) {
            kept = out->md_data;
            out->flags |= kReuse;
        }
        reset(out);
        // The reset cleared the flags: what stays of the block is ours.
        *out = *in;
        out->flags &= ~kKeepPkey;
        out->md_data = nullptr;
        out->pctx = nullptr;
        // Copies share no fetched reference on the legacy path.
        if (out->fetched) EVP_MD_add_ref(out->fetched);
        if (in->md_data && in->digest->ctx_size) {
            size_t n = static_cast<size_t>(in->digest->ctx_size);
            out->md_data = kept ? kept : VARL_malloc(n);
            if (!out->md_data) {
                VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            std::memcpy(out->md_data, in->md_data, n);
        }
        // A kept block the source has nothing for is not leaked.
        if (kept && out->md_data != kept) VARL_clear_free(kept, static_cast<size_t>(in->digest->ctx_size));
        out->update = in->update;
        if (in->pctx && !(out->pctx = EVP_PKEY_CTX_dup(in->pctx))) {
            reset(out);
            return 0;
        }
        return in->digest->copy ? tamzel::call(in->digest->copy, out, in) : 1;
    } else {
        reset(out);
        *out = *in;
        out->pctx = nullptr;
        if (out->fetched) EVP_MD_add_ref(out->fetched);
    }
    out->flags &= ~kKeepPkey;
    if (in->pctx && !(out->pctx = EVP_PKEY_CTX_dup(in->pctx))) {
        raise(EVP_R_NOT_ABLE_TO_COPY_CTX);
        reset(out);
        return 0;
    }
    return 1;
}

int EVP_MD_CTX_copy_fresh(EVP_MD_CTX* out, const EVP_MD_CTX* in) {
    reset(out);
    return EVP_MD_CTX_copy_ex(out, in);
}

int EVP_MD_CTX_ctrl(EVP_MD_CTX* ctx, int cmd, int p1, void* p2) {
    if (!ctx) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int r;
    if (ctx->digest && !ctx->digest->prov) {
        if (!ctx->digest->md_ctrl) {
            raise(EVP_R_CTRL_NOT_IMPLEMENTED);
            return 0;
        }
        r = tamzel::call(ctx->digest->md_ctrl, ctx, cmd, p1, p2);
    } else {
        size_t sz = static_cast<size_t>(p1);
        VARL_PARAM params[2] = {VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
        switch (cmd) {
            case EVP_MD_CTRL_XOF_LEN:
                params[0] = VARL_PARAM_make_size("xoflen", &sz);
                r = EVP_MD_CTX_apply_params(ctx, params);
                break;
            case EVP_MD_CTRL_SET_MS:
                params[0] = VARL_PARAM_make_octet_string("ssl3-ms", p2, sz);
                r = EVP_MD_CTX_apply_params(ctx, params);
                break;
            case EVP_MD_CTRL_MICALG:
                params[0] = VARL_PARAM_make_utf8_string("micalg", static_cast<char*>(p2), p1 == 0 ? 9999 : sz);
                r = EVP_MD_CTX_query_params(ctx, params);
                break;
            default: return 0;
        }
    }
    return r > 0 ? r : 0;
}

int EVP_MD_CTX_apply_params(EVP_MD_CTX* ctx, const VARL_PARAM* params) {
    if (ctx->pctx && is_sign_or_verify(evp_pkey_ctx_signature_operation(ctx->pctx))) {
        int r = evp_pkey_ctx_digest_params_apply(ctx->pctx, params);
        if (r != -2) return r;
    }
    if (ctx->digest && ctx->digest->fns.set_ctx_params)
        return tamzel::call(ctx->digest->fns.set_ctx_params, ctx->algctx, params);
    return 0;
}

int EVP_MD_CTX_query_params(EVP_MD_CTX* ctx, VARL_PARAM* params) {
    if (ctx->pctx && is_sign_or_verify(evp_pkey_ctx_signature_operation(ctx->pctx))) {
        int r = evp_pkey_ctx_digest_params_query(ctx->pctx, params);
        if (r != -2) return r;
    }
    if (ctx->digest && ctx->digest->fns.get_ctx_params)
        return tamzel::call(ctx->digest->fns.get_ctx_params, ctx->algctx, params);
    return 0;
}

const VARL_PARAM* EVP_MD_CTX_writable_params(EVP_MD_CTX* ctx) {
    if (ctx->digest && ctx->digest->fns.settable_ctx_params)
        return tamzel::call(ctx->digest->fns.settable_ctx_params, ctx->algctx, varl_provider_context(ctx->digest->prov));
    return nullptr;
}

const VARL_PARAM* EVP_MD_CTX_readable_params(EVP_MD_CTX* ctx) {
    if (ctx->digest && ctx->digest->fns.gettable_ctx_params)
        return tamzel::call(ctx->digest->fns.gettable_ctx_params, ctx->algctx, varl_provider_context(ctx->digest->prov));
    return nullptr;
}

int EVP_DigestOneShot(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      struct engine_st* engine) {
    // The context lives only for this call.
    EVP_MD_CTX ctx{};
    ctx.flags |= kOneShot;
    int ok = EVP_DigestInitEngine(&ctx, type, engine) && EVP_DigestUpdate(&ctx, data, count) &&
             EVP_DigestFinal_ex(&ctx, md, size);
    reset(&ctx);
    return ok;
}

int EVP_DigestQuick(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, const void* data,
                    size_t datalen, unsigned char* md, size_t* mdlen) {
    EVP_MD* digest = EVP_MD_obtain(libctx, name, propq);
    unsigned int len = 0;
    int ok = digest && EVP_DigestOneShot(data, datalen, md, &len, digest, nullptr);
    EVP_MD_release(digest);
    if (mdlen) *mdlen = ok ? len : 0;
    return ok;
}

int EVP_MD_query_params(const EVP_MD* md, VARL_PARAM* params) {
    return md && md->fns.get_params ? evp_md_query_generic(md, params) : 0;
}

const VARL_PARAM* EVP_MD_readable_params(const EVP_MD* md) {
    if (!md || !md->fns.gettable_params) return nullptr;
    return tamzel::call(md->fns.gettable_params, varl_provider_context(md->prov));
}

const VARL_PARAM* EVP_MD_writable_ctx_params(const EVP_MD* md) {
    if (!md || !md->fns.settable_ctx_params) return nullptr;
    return tamzel::call(md->fns.settable_ctx_params, static_cast<void*>(nullptr), varl_provider_context(md->prov));
}

const VARL_PARAM* EVP_MD_readable_ctx_params(const EVP_MD* md) {
    if (!md || !md->fns.gettable_ctx_params) return nullptr;
    return tamzel::call(md->fns.gettable_ctx_params, static_cast<void*>(nullptr), varl_provider_context(md->prov));
}

}  // extern "C"

TAMZEL_SLOT(EVP_MD_CTX_wipe, EVP_MD_CTX_wipe);
TAMZEL_SLOT(EVP_MD_CTX_wipe_2, EVP_MD_CTX_wipe);
TAMZEL_SLOT(EVP_MD_CTX_alloc, EVP_MD_CTX_alloc);
TAMZEL_SLOT(EVP_MD_CTX_alloc_2, EVP_MD_CTX_alloc);
TAMZEL_SLOT(EVP_MD_CTX_dispose, EVP_MD_CTX_dispose);
TAMZEL_SLOT(EVP_MD_CTX_dispose_2, EVP_MD_CTX_dispose);
TAMZEL_SLOT(EVP_MD_CTX_copy_ex, EVP_MD_CTX_copy_ex);
TAMZEL_SLOT(EVP_DigestInitEngine, EVP_DigestInitEngine);
TAMZEL_SLOT(EVP_DigestUpdate, EVP_DigestUpdate);
TAMZEL_SLOT(EVP_DigestFinal_ex, EVP_DigestFinal_ex);
TAMZEL_SLOT(EVP_DigestOneShot, EVP_DigestOneShot);
TAMZEL_SLOT(EVP_MD_CTX_copy_fresh, EVP_MD_CTX_copy_fresh);
TAMZEL_SLOT(EVP_DigestInitFresh, EVP_DigestInitFresh);
TAMZEL_SLOT(EVP_DigestFinalReset, EVP_DigestFinalReset);
TAMZEL_SLOT(EVP_MD_CTX_ctrl, EVP_MD_CTX_ctrl);
TAMZEL_SLOT(EVP_DigestFinalXOF, EVP_DigestFinalXOF);
TAMZEL_SLOT(EVP_MD_add_ref, EVP_MD_add_ref);
TAMZEL_SLOT(EVP_MD_obtain, EVP_MD_obtain);
TAMZEL_SLOT(EVP_MD_CTX_apply_params, EVP_MD_CTX_apply_params);
TAMZEL_SLOT(EVP_MD_CTX_query_params, EVP_MD_CTX_query_params);
TAMZEL_SLOT(EVP_MD_each_provided, EVP_MD_each_provided);
TAMZEL_SLOT(EVP_MD_readable_params, EVP_MD_readable_params);
TAMZEL_SLOT(EVP_MD_CTX_writable_params, EVP_MD_CTX_writable_params);
TAMZEL_SLOT(EVP_MD_CTX_readable_params, EVP_MD_CTX_readable_params);
TAMZEL_SLOT(EVP_MD_query_params, EVP_MD_query_params);
TAMZEL_SLOT(EVP_MD_release, EVP_MD_release);
TAMZEL_SLOT(EVP_MD_writable_ctx_params, EVP_MD_writable_ctx_params);
TAMZEL_SLOT(EVP_MD_readable_ctx_params, EVP_MD_readable_ctx_params);
TAMZEL_SLOT(EVP_DigestQuick, EVP_DigestQuick);
TAMZEL_SLOT(EVP_DigestInitParams, EVP_DigestInitParams);
