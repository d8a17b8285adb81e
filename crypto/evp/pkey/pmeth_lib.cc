// Public-key operation contexts: creation for a key, a type id or a type
// name, duplication, release, and the routing of parameters and legacy
// controls to the provider or the legacy method.
#include <string.h>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/slots.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// Creates, copies and releases public-key operation contexts and routes their parameters and
// controls. int_ctx_new settles whether a context works through a legacy method or a key manager;
// the public constructors are thin calls into it. Once an operation is started,
// evp_pkey_ctx_is_provided tells the routing functions whether provider state exists, and if not,
// they fall back to the legacy method. Controls that set an identifier may arrive before any
// operation, so they are kept in the context until evp_pkey_ctx_apply_cached_data replays them.
// The context owns references to its keys, key manager and engine, which EVP_PKEY_CTX_release
// gives back.
void raise(int reason) { VARL_RAISE(ERR_LIB_EVP, reason); }

bool is_gen(int op) { return (op & EVP_PKEY_OP_TYPE_GEN) != 0; }
bool is_sig(int op) { return (op & EVP_PKEY_OP_TYPE_SIG) != 0; }
// Exchange, asymmetric cipher and encapsulation (crypto/evp/op_method.cc).
bool is_op(int op) {
    return (op & (EVP_PKEY_OP_TYPE_CRYPT | EVP_PKEY_OP_DERIVE | EVP_PKEY_OP_ENCAPSULATE | EVP_PKEY_OP_DECAPSULATE)) != 0;
}
// Covers the operations whose provider state sits in op_state; generation keeps its state in
// op_method instead.
bool has_method_state(int op) {
    return (op & (EVP_PKEY_OP_TYPE_NOGEN | EVP_PKEY_OP_DERIVE | EVP_PKEY_OP_ENCAPSULATE | EVP_PKEY_OP_DECAPSULATE)) !=
           0;
}

// Accumulator for first_legacy_id, where -1 means that no name has given a legacy id yet.
struct FirstLegacyId {
    int id = -1;
};

// Called once per key manager name and keeps the first positive id. If the names map to 0, 6 and
// 9, the 0 is skipped, 6 is stored and 9 is ignored.
void first_legacy_id(const char* name, void* data) {
    auto* f = static_cast<FirstLegacyId*>(data);
    if (f->id != -1)
        return;
    const int id = evp_pkey_name_to_type_id(name);
    if (id > 0)
        f->id = id;
}

// Takes the legacy method for `id` (engine, then application list; built-ins
// only for foreign keys), binding the engine that supplies it.
const EVP_PKEY_METH_OPS* legacy_method(ENGINE** e, int id, bool foreign, bool* app) {
    *app = false;
    // An engine chosen by the caller or the key is the only source consulted, even if it has no
    // method for this id.
    if (*e != nullptr)
        return ENGINE_get_pkey_meth(*e, id);
    *e = ENGINE_find_pkey_meth_engine(id);
    if (*e != nullptr)
        return ENGINE_get_pkey_meth(*e, id);
    if (foreign)
        return EVP_PKEY_meth_lookup(id);
    const EVP_PKEY_METH_OPS* m = evp_pkey_meth_find_added(id);
    *app = m != nullptr;
    // A method from the application list sets *app, which makes int_ctx_new skip the key manager
    // lookup.
    return m;
}

void release_engine(ENGINE* e) {
    if (e != nullptr)
        ENGINE_finish(e);
}

}  // namespace

extern "C" {

// Shared constructor. An id of -1 means the type is still to be derived from the key or from
// keytype. The result needs a legacy method or a key manager, and failure to find either is an
// error. keytype is stored as a pointer without copying, so the string must outlive the context.
EVP_PKEY_CTX* int_ctx_new(VARL_LIBRARY_CONTEXT* libctx, EVP_PKEY* pkey, ENGINE* e, const char* keytype,
                          const char* propquery, int id) {
    const bool foreign = pkey != nullptr && (pkey->flags & EVP_PKEY_FLAG_FOREIGN) != 0;
    if (id == -1) {
        // A key held by a key manager is identified by the manager's name, since that takes
        // priority over the key's own type field.
        if (pkey != nullptr && pkey->keymgmt != nullptr) {
            keytype = EVP_KEYMGMT_name_of(pkey->keymgmt);
            id = evp_pkey_name_to_type_id(keytype);
        } else if (pkey != nullptr) {
            id = pkey->type;
        } else if (keytype != nullptr) {
            id = evp_pkey_name_to_type_id(keytype);
        }
        // A 0 from the type field or the name lookup means no legacy id, so it is folded into the
        // -1 used for that below.
        if (id == 0)
            id = -1;
    }
    // An engine can only be asked for a method by id. This test comes before ENGINE_init, so no
    // reference has to be given back.
    if (id == -1 && e != nullptr) {
        raise(EVP_R_UNSUPPORTED_ALGORITHM);
        return nullptr;
    }
    const EVP_PKEY_METH_OPS* pmeth = nullptr;
    bool app = false;
    if (id != -1) {
        if (e != nullptr) {
            // Clearing the name keeps an explicit engine from being bypassed by a key manager, and
            // later makes EVP_PKEY_fromdata_start fail for this context.
            keytype = nullptr;
        } else {
            // A foreign key does not get a name from its id. With no name from elsewhere, the key
            // manager lookup is skipped and the built-in legacy method serves it.
            if (!foreign)
                keytype = OBJ_nid2sn(id);
            if (pkey != nullptr)
                e = pkey->pmeth_engine != nullptr ? pkey->pmeth_engine : pkey->engine;
        }
        if (e != nullptr) {
            // Takes the context's own functional reference on the engine. From here on, a failure
            // with an engine held has to finish it.
            if (!ENGINE_init(e)) {
                VARL_RAISE(ERR_LIB_EVP, ERR_R_ENGINE_LIB);
                return nullptr;
            }
        }
        pmeth = legacy_method(&e, id, foreign, &app);
    }
    EVP_KEY_MANAGER* km = nullptr;
    // An engine or an application-added method wins over providers, so a key manager is sought
    // only when neither applies.
    if (!app && e == nullptr && keytype != nullptr) {
        if (pkey != nullptr && pkey->keymgmt != nullptr) {
            // No engine is held in this branch, so a plain return leaves nothing behind.
            if (!EVP_KEYMGMT_add_ref(pkey->keymgmt)) {
                raise(EVP_R_INITIALIZATION_ERROR);
                return nullptr;
            }
            km = pkey->keymgmt;
        } else {
            km = EVP_KEYMGMT_lookup(libctx, keytype, propquery);
        }
        if (km != nullptr) {
            FirstLegacyId first;
            EVP_KEYMGMT_each_name(km, &first_legacy_id, &first);
            // Fills in or cross-checks the legacy id. With id -1 and a first id of 6, id becomes
            // 6; with id 5 and a first id of 6, the method and the key manager disagree on the
            // type and creation fails. A manager without any legacy id leaves id alone.
            if (first.id != -1 && id == -1) {
                id = first.id;
            } else if (first.id != -1 && first.id != id) {
                VARL_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
                EVP_KEYMGMT_release(km);
                return nullptr;
            }
        }
    }
    if (pmeth == nullptr && km == nullptr) {
        raise(EVP_R_UNSUPPORTED_ALGORITHM);
        release_engine(e);
        return nullptr;
    }
    // Zeroed memory matters: EVP_PKEY_CTX_release may run on a context that is only partly filled
    // and relies on unset pointers being null.
    auto* ret = static_cast<EVP_PKEY_CTX*>(VARL_zalloc(sizeof(EVP_PKEY_CTX)));
    if (ret == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        release_engine(e);
        EVP_KEYMGMT_release(km);
        return nullptr;
    }
    if (propquery != nullptr && (ret->propquery = VARL_strdup(propquery)) == nullptr) {
        VARL_free(ret);
        release_engine(e);
        EVP_KEYMGMT_release(km);
        return nullptr;
    }
    ret->libctx = libctx;
    ret->keytype = keytype;
    ret->keymgmt = km;
    ret->legacy_keytype = id;
    ret->engine = e;
    ret->operation = EVP_PKEY_OP_UNDEFINED;
    ret->pmeth = pmeth;
    // The context holds its own reference, so the caller may release the key straight after
    // creation.
    if (pkey != nullptr)
        EVP_PKEY_add_ref(pkey);
    ret->pkey = pkey;
    if (pmeth != nullptr && pmeth->init != nullptr && tamzel::call(pmeth->init, ret) <= 0) {
        // The method's init failed, so its cleanup must not run; with pmeth nulled, the release
        // skips it but still gives back the key, engine and name copies.
        ret->pmeth = nullptr;
        EVP_PKEY_CTX_release(ret);
        return nullptr;
    }
    return ret;
}

EVP_PKEY_CTX* EVP_PKEY_CTX_create_for_id(int id, ENGINE* e) {
    return int_ctx_new(nullptr, nullptr, e, nullptr, nullptr, id);
}
EVP_PKEY_CTX* EVP_PKEY_CTX_create(EVP_PKEY* pkey, ENGINE* e) {
    return int_ctx_new(nullptr, pkey, e, nullptr, nullptr, -1);
}
EVP_PKEY_CTX* EVP_PKEY_CTX_create_for_key(VARL_LIBRARY_CONTEXT* libctx, EVP_PKEY* pkey, const char* propquery) {
    return int_ctx_new(libctx, pkey, nullptr, nullptr, propquery, -1);
}
EVP_PKEY_CTX* EVP_PKEY_CTX_create_for_name(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propquery) {
    return int_ctx_new(libctx, nullptr, nullptr, name, propquery, -1);
}

// The place to look depends on the operation: a generation is provided when op_method holds its
// generation context, the others when op_state is set. Anything else counts as not provided.
int evp_pkey_ctx_is_provided(const EVP_PKEY_CTX* ctx) {
    if (is_gen(ctx->operation))
        return ctx->op_method != nullptr;
    if (has_method_state(ctx->operation))
        return ctx->op_state != nullptr;
    return 0;
}

// Generation holds a generation context; the other operations hold a
// method and its provider state.
void evp_pkey_ctx_drop_operation(EVP_PKEY_CTX* ctx) {
    // The generation context can only be freed through its key manager, so ctx->keymgmt must still
    // be held at this point.
    if (is_gen(ctx->operation) && ctx->op_method != nullptr && ctx->keymgmt != nullptr)
        evp_keymgmt_op_gen_cleanup(ctx->keymgmt, ctx->op_method);
    if (is_sig(ctx->operation)) evp_pkey_ctx_signature_drop(ctx);
    if (is_op(ctx->operation)) evp_pkey_ctx_op_drop(ctx);
    // ctx->operation is left unchanged, so callers set the next operation or the undefined one
    // themselves. Clearing both pointers makes a second drop skip the generation cleanup.
    ctx->op_method = nullptr;
    ctx->op_state = nullptr;
}

void EVP_PKEY_CTX_release(EVP_PKEY_CTX* ctx) {
    if (ctx == nullptr)
        return;
    // The legacy cleanup goes first, while the keys, the application data and the engine that may
    // own the method are still in place.
    if (ctx->pmeth != nullptr && ctx->pmeth->cleanup != nullptr)
        tamzel::call(ctx->pmeth->cleanup, ctx);
    // Must precede the release of the key manager, which the generation cleanup calls into.
    evp_pkey_ctx_drop_operation(ctx);
    VARL_free(ctx->cached_name);
    VARL_free(ctx->cached_data);
    EVP_KEYMGMT_release(ctx->keymgmt);
    VARL_free(ctx->propquery);
    EVP_PKEY_release(ctx->pkey);
    EVP_PKEY_release(ctx->peerkey);
    release_engine(ctx->engine);
    BN_destroy(ctx->gen_number);
    VARL_free(ctx);
}

// Copies a context, or returns null when its state cannot be copied. A provider operation is
// duplicated by its own front end, a legacy one by the method's copy hook, and an idle provider
// context by sharing its key and key manager. The result has its own references and is released
// separately.
EVP_PKEY_CTX* EVP_PKEY_CTX_dup(const EVP_PKEY_CTX* src) {
    if (src == nullptr)
        return nullptr;
    // Reserves the engine reference for the copy up front; each path below either hands it to r or
    // finishes it.
    if (src->engine != nullptr && !ENGINE_init(src->engine)) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_ENGINE_LIB);
        return nullptr;
    }
    auto* r = static_cast<EVP_PKEY_CTX*>(VARL_zalloc(sizeof(EVP_PKEY_CTX)));
    if (r == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        release_engine(src->engine);
        return nullptr;
    }
    // Until the engine and legacy method are copied below, the release of a
    // failed copy must not finish the source's engine.
    ENGINE* engine = src->engine;
    if (src->pkey != nullptr)
        EVP_PKEY_add_ref(src->pkey);
    r->pkey = src->pkey;
    r->operation = src->operation;
    r->libctx = src->libctx;
    r->keytype = src->keytype;
    r->legacy_keytype = src->legacy_keytype;
    if (src->propquery != nullptr && (r->propquery = VARL_strdup(src->propquery)) == nullptr) {
        release_engine(engine);
        EVP_PKEY_CTX_release(r);
        return nullptr;
    }
    if (src->keymgmt != nullptr && EVP_KEYMGMT_add_ref(src->keymgmt))
        r->keymgmt = src->keymgmt;
    // A generation in progress holds a provider context that cannot be
    // copied; a provider operation copies its own state (front ends).
    if ((is_sig(src->operation) || is_op(src->operation)) && src->op_method != nullptr) {
        const int copied =
            is_sig(src->operation) ? evp_pkey_ctx_signature_dup(r, src) : evp_pkey_ctx_op_dup(r, src);
        // A provider operation does not use the engine, so r is returned without one and the
        // reserved reference is given back.
        if (copied && r->op_state != nullptr) {
            release_engine(engine);
            return r;
        }
        if (r->op_method == nullptr) {
            release_engine(engine);
            EVP_PKEY_CTX_release(r);
            return nullptr;
        }
    }
    // Reached with provider state that was not duplicated, or with a generation of any kind. Going
    // on would give a copy that claims an operation it has no state for.
    if (is_gen(src->operation) || evp_pkey_ctx_is_provided(src)) {
        release_engine(engine);
        EVP_PKEY_CTX_release(r);
        return nullptr;
    }
    r->pmeth = src->pmeth;
    r->engine = engine;
    if (src->peerkey != nullptr)
        EVP_PKEY_add_ref(src->peerkey);
    r->peerkey = src->peerkey;
    if (src->pmeth != nullptr) {
        // Without a copy hook, or when it fails, the method data was not duplicated. pmeth is then
        // nulled so that the release does not run cleanup on data r never received.
        if (src->pmeth->copy != nullptr && tamzel::call(src->pmeth->copy, r, src) > 0)
            return r;
        r->pmeth = nullptr;
        EVP_PKEY_CTX_release(r);
        return nullptr;
    }
    if (src->operation == EVP_PKEY_OP_UNDEFINED) {
        // With no key to export, an idle context is only worth copying if it has a key manager.
        if (src->pkey == nullptr)
            return r->keymgmt != nullptr ? r : (EVP_PKEY_CTX_release(r), nullptr);
        EVP_KEY_MANAGER* km = src->keymgmt;
        // Exporting the key confirms that a key manager can hold it, and km may come back
        // different from the source's. The copy then takes a reference on that one in exchange for
        // the reference it had.
        if (evp_pkey_export_to_key_manager(src->pkey, src->libctx, &km, src->propquery) != nullptr && km != nullptr &&
            EVP_KEYMGMT_add_ref(km)) {
            EVP_KEYMGMT_release(r->keymgmt);
            r->keymgmt = km;
            return r;
        }
    }
    EVP_PKEY_CTX_release(r);
    return nullptr;
}

int EVP_PKEY_CTX_operation_of(const EVP_PKEY_CTX* ctx) { return ctx != nullptr ? ctx->operation : 0; }
EVP_PKEY* EVP_PKEY_CTX_key_of(const EVP_PKEY_CTX* ctx) { return ctx != nullptr ? ctx->pkey : nullptr; }
EVP_PKEY* EVP_PKEY_CTX_peer_key_of(const EVP_PKEY_CTX* ctx) { return ctx != nullptr ? ctx->peerkey : nullptr; }
VARL_LIBRARY_CONTEXT* EVP_PKEY_CTX_libctx_of(const EVP_PKEY_CTX* ctx) { return ctx->libctx; }
const char* EVP_PKEY_CTX_properties_of(const EVP_PKEY_CTX* ctx) { return ctx->propquery; }
void EVP_PKEY_CTX_attach_app_data(EVP_PKEY_CTX* ctx, void* data) { ctx->app_data = data; }
void* EVP_PKEY_CTX_app_data_of(EVP_PKEY_CTX* ctx) { return ctx->app_data; }
void EVP_PKEY_CTX_attach_method_data(EVP_PKEY_CTX* ctx, void* data) { ctx->data = data; }
void* EVP_PKEY_CTX_method_data_of(const EVP_PKEY_CTX* ctx) { return ctx->data; }
// The array is borrowed, not copied: it must hold datlen entries and stay alive until it is
// replaced or the context is no longer queried.
void EVP_PKEY_CTX_attach_keygen_info(EVP_PKEY_CTX* ctx, int* dat, int datlen) {
    ctx->keygen_info = dat;
    ctx->keygen_info_count = datlen;
}

// The provider comes from whatever carries the operation: the key manager for generation, the
// operation's method for the rest. Without a started operation the answer is null, even if a key
// manager is present.
const VARL_PROVIDER* EVP_PKEY_CTX_provider_of(const EVP_PKEY_CTX* ctx) {
    if (ctx == nullptr)
        return nullptr;
    if (is_gen(ctx->operation))
        return ctx->keymgmt != nullptr ? EVP_KEYMGMT_provider_of(ctx->keymgmt) : nullptr;
    if (is_sig(ctx->operation))
        return evp_pkey_ctx_signature_provider(ctx);
    if (is_op(ctx->operation))
        return evp_pkey_ctx_op_provider(ctx);
    return nullptr;
}

// Key manager names decide when there is one; the legacy id is compared only for a context without
// a key manager.
int EVP_PKEY_CTX_has_type_name(const EVP_PKEY_CTX* ctx, const char* name) {
    if (ctx->keymgmt != nullptr)
        return EVP_KEYMGMT_has_name(ctx->keymgmt, name);
    return ctx->pmeth != nullptr && ctx->pmeth->pkey_id == evp_pkey_name_to_type_id(name);
}

// Sends the array to the owner of the running operation: the key manager for generation, the
// signature or operation front end otherwise. With no provider state, it is translated to legacy
// controls.
int EVP_PKEY_CTX_apply_params(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    if (ctx == nullptr)
        return 0;
    if (is_gen(ctx->operation) && ctx->op_method != nullptr)
        return ctx->keymgmt != nullptr ? evp_keymgmt_op_gen_set_params(ctx->keymgmt, ctx->op_method, params) : 0;
    if (is_sig(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_signature_params(ctx, nullptr, params);
    if (is_op(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_op_params(ctx, nullptr, params);
    // Provider state that no branch above took must not fall through to legacy controls, so this
    // answers 0.
    if (evp_pkey_ctx_is_provided(ctx))
        return 0;
    return evp_pkey_ctx_set_params_to_ctrl(ctx, params);
}

int EVP_PKEY_CTX_query_params(EVP_PKEY_CTX* ctx, VARL_PARAM* params) {
    if (ctx == nullptr)
        return 0;
    if (is_sig(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_signature_params(ctx, params, nullptr);
    if (is_op(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_op_params(ctx, params, nullptr);
    // Also catches a provider generation, which has no branch for reading parameters here and so
    // gives 0.
    if (evp_pkey_ctx_is_provided(ctx))
        return 0;
    return evp_pkey_ctx_get_params_to_ctrl(ctx, params);
}

// Lists what can be set; the 1 passed to the front ends selects the settable list, where
// EVP_PKEY_CTX_queryable_params passes 0. For a generation the key manager must offer
// gen_settable_params, otherwise the answer is null.
const VARL_PARAM* EVP_PKEY_CTX_applicable_params(const EVP_PKEY_CTX* ctx) {
    if (ctx != nullptr && is_sig(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_signature_param_list(ctx, 1);
    if (ctx != nullptr && is_op(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_op_param_list(ctx, 1);
    if (ctx == nullptr || !is_gen(ctx->operation) || ctx->op_method == nullptr || ctx->keymgmt == nullptr ||
        ctx->keymgmt->gen_settable_params == nullptr)
        return nullptr;
    const VARL_PROVIDER* prov = EVP_KEYMGMT_provider_of(ctx->keymgmt);
    void* provctx = prov != nullptr ? varl_provider_context(prov) : nullptr;
    return tamzel::call(ctx->keymgmt->gen_settable_params, ctx->op_method, provctx);
}

const VARL_PARAM* EVP_PKEY_CTX_queryable_params(const EVP_PKEY_CTX* ctx) {
    if (ctx != nullptr && is_sig(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_signature_param_list(ctx, 0);
    if (ctx != nullptr && is_op(ctx->operation) && evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_op_param_list(ctx, 0);
    return nullptr;
}

namespace {
// -2 (no error record) when a key of the array is missing from the list.
int all_listed(const VARL_PARAM* list, const VARL_PARAM* params) {
    // Relies on the terminating entry with a null key. An empty array passes even against a null
    // list, while a null list rejects any array with entries.
    for (const VARL_PARAM* p = params; p->key != nullptr; ++p)
        if (list == nullptr || VARL_PARAM_find_const(list, p->key) == nullptr)
            return -2;
    return 1;
}
}  // namespace

// Checks every key against the settable list before setting anything, so an unknown key gives -2
// with nothing applied. Without a key manager there is no list to check and the array goes
// straight on. With a key manager but no started operation the list is null, so a non-empty array
// is refused.
int EVP_PKEY_CTX_apply_params_checked(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    if (ctx == nullptr || params == nullptr)
        return 0;
    if (ctx->keymgmt != nullptr && all_listed(EVP_PKEY_CTX_applicable_params(ctx), params) < 0)
        return -2;
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

int EVP_PKEY_CTX_query_params_checked(EVP_PKEY_CTX* ctx, VARL_PARAM* params) {
    if (ctx == nullptr || params == nullptr)
        return 0;
    if (ctx->keymgmt != nullptr && all_listed(EVP_PKEY_CTX_queryable_params(ctx), params) < 0)
        return -2;
    return EVP_PKEY_CTX_query_params(ctx, params);
}

// Keeps an identifier in the context, since it may be set before the operation that needs it. Text
// controls arrive with cmd -1 and a name, numeric ones with a command and no name. A -2 tells the
// callers that the cache does not take this control and the normal route should be tried; -1 and 0
// are final failures.
int evp_pkey_ctx_store_cached_data(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, const char* name,
                                   const void* data, size_t data_len) {
    const bool cacheable = (cmd == -1 && name != nullptr && (strcmp(name, "distid") == 0 ||
                                                             strcmp(name, "hexdistid") == 0)) ||
                           cmd == EVP_PKEY_CTRL_SET1_ID;
    if (!cacheable) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // A keytype of -1 accepts any key. Otherwise a provided operation matches by key manager name,
    // and a legacy one by base type, so aliases of one type are treated as equal.
    if (keytype != -1) {
        if (evp_pkey_ctx_is_provided(ctx)) {
            if (ctx->keymgmt == nullptr) {
                raise(EVP_R_COMMAND_NOT_SUPPORTED);
                return -2;
            }
            const char* tn = evp_pkey_type_id_to_name(keytype);
            if (tn == nullptr || !EVP_KEYMGMT_has_name(ctx->keymgmt, tn)) {
                raise(EVP_R_INVALID_OPERATION);
                return -1;
            }
        } else {
            if (ctx->pmeth == nullptr) {
                raise(EVP_R_COMMAND_NOT_SUPPORTED);
                return -2;
            }
            if (EVP_PKEY_base_type(ctx->pmeth->pkey_id) != EVP_PKEY_base_type(keytype)) {
                raise(EVP_R_INVALID_OPERATION);
                return -1;
            }
        }
    }
    // optype is a mask, so one shared bit with the running operation is enough; -1 skips the test.
    if (optype != -1 && (ctx->operation & optype) == 0) {
        raise(EVP_R_INVALID_OPERATION);
        return -1;
    }
    // The old identifier goes first, and its flag with it. If a copy below fails, the context
    // holds no usable identifier and nothing is replayed.
    VARL_free(ctx->cached_name);
    VARL_free(ctx->cached_data);
    ctx->cached_name = nullptr;
    ctx->cached_data = nullptr;
    ctx->cached_len = 0;
    ctx->cache_flags = 0;
    if (name != nullptr && (ctx->cached_name = VARL_strdup(name)) == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // An empty identifier is legitimate: cached_data stays null with length 0 and the flag is
    // still set.
    if (data_len != 0) {
        if ((ctx->cached_data = static_cast<unsigned char*>(VARL_memdup(data, data_len))) == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    ctx->cached_len = static_cast<uint32_t>(data_len);
    // Set last, once both copies exist, because the flag alone decides whether a replay takes
    // place.
    ctx->cache_flags |= EVP_PKEY_CTX_CACHED_ID;
    return 1;
}

// Replays the stored identifier on the operation now set in ctx. A context without one reports
// success, so callers need no check of their own. The flag is not cleared, so a later operation
// can replay it again.
int evp_pkey_ctx_apply_cached_data(EVP_PKEY_CTX* ctx) {
    if ((ctx->cache_flags & EVP_PKEY_CTX_CACHED_ID) == 0)
        return 1;
    // A stored name means a text control, whose data was kept with its terminating zero and can be
    // read as a string.
    if (ctx->cached_name != nullptr)
        return evp_pkey_ctx_ctrl_str_int(ctx, ctx->cached_name, reinterpret_cast<const char*>(ctx->cached_data));
    return evp_pkey_ctx_ctrl_int(ctx, -1, ctx->operation, EVP_PKEY_CTRL_SET1_ID, static_cast<int>(ctx->cached_len),
                                 ctx->cached_data);
}

// Delivers a numeric control without consulting the identifier cache, which lets the replay use it
// too. Provider operations get it translated to parameters, legacy ones through the method's ctrl
// hook.
int evp_pkey_ctx_ctrl_int(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2) {
    // Methods with a digest_custom hook are exempt from the operation checks and may receive
    // controls before any operation is set.
    if (ctx->pmeth == nullptr || ctx->pmeth->digest_custom == nullptr) {
        if (ctx->operation == EVP_PKEY_OP_UNDEFINED) {
            raise(EVP_R_NO_OPERATION_SET);
            return -1;
        }
        if (optype != -1 && (ctx->operation & optype) == 0) {
            raise(EVP_R_INVALID_OPERATION);
            return -1;
        }
    }
    if (evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_ctrl_to_param(ctx, keytype, optype, cmd, p1, p2);
    if (ctx->pmeth == nullptr || ctx->pmeth->ctrl == nullptr) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // Here the legacy id must match exactly, unlike the base type comparison in the identifier
    // cache. The mismatch returns -1 without an error record.
    if (keytype != -1 && ctx->pmeth->pkey_id != keytype)
        return -1;
    const int r = tamzel::call(ctx->pmeth->ctrl, ctx, cmd, p1, p2);
    if (r == -2)
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
    return r;
}

namespace {
// After offering a control to the identifier cache (under an error mark):
// true when the cache's answer `r` is the caller's result.
bool cached(const EVP_PKEY_CTX* ctx, int r, int* result) {
    // The cache did not take the control, so the error it raised is unwound and the caller tries
    // the normal route.
    if (r == -2) {
        ERR_unwind_to_mark();
        return false;
    }
    ERR_drop_last_mark();
    *result = r;
    // A failure or a store with no operation running ends the call. A successful store during an
    // operation returns false, so the identifier is also applied at once.
    return r <= 0 || ctx->operation == EVP_PKEY_OP_UNDEFINED;
}
}  // namespace

int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2) {
    if (ctx == nullptr) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    ERR_place_mark();
    // A negative or zero p1 becomes length 0, which keeps it from turning into a huge size_t.
    const size_t len = p1 > 0 ? static_cast<size_t>(p1) : 0;
    int c = 0;
    if (cached(ctx, evp_pkey_ctx_store_cached_data(ctx, keytype, optype, cmd, nullptr, p2, len), &c))
        return c;
    return evp_pkey_ctx_ctrl_int(ctx, keytype, optype, cmd, p1, p2);
}

int EVP_PKEY_CTX_ctrl_u64(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, uint64_t value) {
    // value is this call's own parameter, so the control has to read it through the pointer before
    // returning.
    return EVP_PKEY_CTX_ctrl(ctx, keytype, optype, cmd, 0, &value);
}

int EVP_PKEY_CTX_md(EVP_PKEY_CTX* ctx, int optype, int cmd, const char* md) {
    // The digest is looked up by name and travels as p2; an unknown or null name stops here with 0
    // instead of reaching the method.
    const EVP_MD* m = md != nullptr ? EVP_find_digest_by_name(md) : nullptr;
    if (m == nullptr) {
        raise(EVP_R_INVALID_DIGEST);
        return 0;
    }
    return EVP_PKEY_CTX_ctrl(ctx, -1, optype, cmd, 0, const_cast<EVP_MD*>(m));
}

int evp_pkey_ctx_ctrl_str_int(EVP_PKEY_CTX* ctx, const char* name, const char* value) {
    if (evp_pkey_ctx_is_provided(ctx))
        return evp_pkey_ctx_ctrl_str_to_param(ctx, name, value);
    if (ctx->pmeth == nullptr || ctx->pmeth->ctrl_str == nullptr) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The digest name is handled here for legacy methods, so a ctrl_str hook never sees it. The
    // mask limits it to non-generation operations.
    if (strcmp(name, "digest") == 0)
        return EVP_PKEY_CTX_md(ctx, EVP_PKEY_OP_TYPE_NOGEN, EVP_PKEY_CTRL_MD, value);
    return tamzel::call(ctx->pmeth->ctrl_str, ctx, name, value);
}

int EVP_PKEY_CTX_ctrl_named(EVP_PKEY_CTX* ctx, const char* name, const char* value) {
    if (ctx == nullptr || name == nullptr) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    ERR_place_mark();
    // The terminating zero is counted, so "abc" is cached as 4 bytes and can be replayed as a
    // string. A null value is cached with length 0.
    const size_t len = value != nullptr ? strlen(value) + 1 : 0;
    int c = 0;
    if (cached(ctx, evp_pkey_ctx_store_cached_data(ctx, -1, -1, -1, name, value, len), &c))
        return c;
    return evp_pkey_ctx_ctrl_str_int(ctx, name, value);
}

// A method without a control function cannot take the value: an error, not
// a call through NULL.
int EVP_PKEY_CTX_ctrl_text_value(EVP_PKEY_CTX* ctx, int cmd, const char* str) {
    if (ctx == nullptr || str == nullptr || ctx->pmeth == nullptr || ctx->pmeth->ctrl == nullptr) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return -1;
    }
    // The terminating zero is left out here, so "abc" reaches the control with length 3. Lengths
    // beyond the int range are refused because the control takes an int.
    const size_t len = strlen(str);
    if (len > 0x7fffffffu)
        return -1;
    return tamzel::call(ctx->pmeth->ctrl, ctx, cmd, static_cast<int>(len), const_cast<char*>(str));
}

int EVP_PKEY_CTX_ctrl_hex_value(EVP_PKEY_CTX* ctx, int cmd, const char* hex) {
    if (ctx == nullptr || hex == nullptr || ctx->pmeth == nullptr || ctx->pmeth->ctrl == nullptr) {
        raise(EVP_R_COMMAND_NOT_SUPPORTED);
        return 0;
    }
    long len = 0;
    unsigned char* bin = VARNEL_hex_to_bytes(hex, &len);
    if (bin == nullptr)
        return 0;
    int r = 0;
    // The control receives the decoded bytes and their count, so "0a0b" arrives as 2 bytes. An
    // oversized value skips the call and leaves r at 0.
    if (len <= 0x7fffffffL)
        r = tamzel::call(ctx->pmeth->ctrl, ctx, cmd, static_cast<int>(len), bin);
    // The decoded buffer is freed right after the control, which therefore has to copy whatever it
    // wants to keep.
    VARL_free(bin);
    return r;
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_CTX_app_data_of, EVP_PKEY_CTX_app_data_of);
TAMZEL_SLOT(EVP_PKEY_CTX_applicable_params, EVP_PKEY_CTX_applicable_params);
TAMZEL_SLOT(EVP_PKEY_CTX_apply_params, EVP_PKEY_CTX_apply_params);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_app_data, EVP_PKEY_CTX_attach_app_data);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_keygen_info, EVP_PKEY_CTX_attach_keygen_info);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_method_data, EVP_PKEY_CTX_attach_method_data);
TAMZEL_SLOT(EVP_PKEY_CTX_create, EVP_PKEY_CTX_create);
TAMZEL_SLOT(EVP_PKEY_CTX_create_for_id, EVP_PKEY_CTX_create_for_id);
TAMZEL_SLOT(EVP_PKEY_CTX_create_for_key, EVP_PKEY_CTX_create_for_key);
TAMZEL_SLOT(EVP_PKEY_CTX_create_for_name, EVP_PKEY_CTX_create_for_name);
TAMZEL_SLOT(EVP_PKEY_CTX_ctrl, EVP_PKEY_CTX_ctrl);
TAMZEL_SLOT(EVP_PKEY_CTX_ctrl_hex_value, EVP_PKEY_CTX_ctrl_hex_value);
TAMZEL_SLOT(EVP_PKEY_CTX_ctrl_named, EVP_PKEY_CTX_ctrl_named);
TAMZEL_SLOT(EVP_PKEY_CTX_ctrl_text_value, EVP_PKEY_CTX_ctrl_text_value);
TAMZEL_SLOT(EVP_PKEY_CTX_ctrl_u64, EVP_PKEY_CTX_ctrl_u64);
TAMZEL_SLOT(EVP_PKEY_CTX_dup, EVP_PKEY_CTX_dup);
TAMZEL_SLOT(EVP_PKEY_CTX_has_type_name, EVP_PKEY_CTX_has_type_name);
TAMZEL_SLOT(EVP_PKEY_CTX_key_of, EVP_PKEY_CTX_key_of);
TAMZEL_SLOT(EVP_PKEY_CTX_libctx_of, EVP_PKEY_CTX_libctx_of);
TAMZEL_SLOT(EVP_PKEY_CTX_md, EVP_PKEY_CTX_md);
TAMZEL_SLOT(EVP_PKEY_CTX_method_data_of, EVP_PKEY_CTX_method_data_of);
TAMZEL_SLOT(EVP_PKEY_CTX_operation_of, EVP_PKEY_CTX_operation_of);
TAMZEL_SLOT(EVP_PKEY_CTX_peer_key_of, EVP_PKEY_CTX_peer_key_of);
TAMZEL_SLOT(EVP_PKEY_CTX_properties_of, EVP_PKEY_CTX_properties_of);
TAMZEL_SLOT(EVP_PKEY_CTX_provider_of, EVP_PKEY_CTX_provider_of);
TAMZEL_SLOT(EVP_PKEY_CTX_query_params, EVP_PKEY_CTX_query_params);
TAMZEL_SLOT(EVP_PKEY_CTX_queryable_params, EVP_PKEY_CTX_queryable_params);
TAMZEL_SLOT(EVP_PKEY_CTX_release, EVP_PKEY_CTX_release);
