// The signature method record built from a provider's signature table,
// fetching, the shared provider set-up of signature operations, and signing,
// verifying and recovering a prepared digest on both paths.
#include "varnel/evp.h"
#include "varnel/signature.h"

#include "crypto/evp/pkey/op_method.h"
#include "crypto/evp/pkey/signature_local.h"
#include "internal/evp_mac_kdf.h"
#include "internal/evp_pkey.h"
#include "internal/provider.h"
#include "internal/slots.h"
#include "varnel/ec.h"
#include "varnel/err.h"

namespace {

using tamzel::evp::fill_first;
using tamzel::evp::Setup;

// Takes the reported function name as an argument because shared helpers raise errors on behalf of
// other entry points. signature_setup, for instance, reports as do_sigver_init in digest mode.
void raise_as(const char* func, int reason) { VARL_RAISE_AS(func, ERR_LIB_EVP, reason); }

// Routes one entry of the provider's function table to its typed field. The case numbers are the
// ids found in that table, so they are an interface and cannot be renumbered.
void fill(EVP_SIGN_METHOD* m, int id, void (*fn)(void)) {
    switch (id) {
        case 1: fill_first(m->newctx, fn); break;
        case 2: fill_first(m->sign_init, fn); break;
        case 3: fill_first(m->sign, fn); break;
        case 4: fill_first(m->verify_init, fn); break;
        case 5: fill_first(m->verify, fn); break;
        case 6: fill_first(m->verify_recover_init, fn); break;
        case 7: fill_first(m->verify_recover, fn); break;
        case 8: fill_first(m->digest_sign_init, fn); break;
        case 9: fill_first(m->digest_sign_update, fn); break;
        case 10: fill_first(m->digest_sign_final, fn); break;
        case 11: fill_first(m->digest_sign, fn); break;
        case 12: fill_first(m->digest_verify_init, fn); break;
        case 13: fill_first(m->digest_verify_update, fn); break;
        case 14: fill_first(m->digest_verify_final, fn); break;
        case 15: fill_first(m->digest_verify, fn); break;
        case 16: fill_first(m->freectx, fn); break;
        case 17: fill_first(m->dupctx, fn); break;
        case 18: fill_first(m->get_ctx_params, fn); break;
        case 19: fill_first(m->gettable_ctx_params, fn); break;
        case 20: fill_first(m->set_ctx_params, fn); break;
        case 21: fill_first(m->settable_ctx_params, fn); break;
        case 22: fill_first(m->get_ctx_md_params, fn); break;
        case 23: fill_first(m->gettable_ctx_md_params, fn); break;
        case 24: fill_first(m->set_ctx_md_params, fn); break;
        case 25: fill_first(m->settable_ctx_md_params, fn); break;
        // An id outside 1 to 25 is passed over, so a table with extra functions can still be
        // loaded.
        default: break;
    }
}

// True when both pointers are set or both are null. It is a template because the two functions of
// a pair have different types.
template <class A, class B>
bool both_or_neither(A a, B b) {
    return (a == nullptr) == (b == nullptr);
}

// Decides whether a filled record is usable. It needs a way to make and free its state, at least
// one complete operation, and no half-filled pair. A table with full verify support but a sign
// function lacking sign_init is rejected as a whole. dupctx is not demanded, since the duplication
// hook below copes without it.
bool valid(const EVP_SIGN_METHOD* m) {
    if (m->newctx == nullptr || m->freectx == nullptr) return false;
    const bool any = (m->sign_init && m->sign) || (m->verify_init && m->verify) ||
                     (m->verify_recover_init && m->verify_recover) ||
                     (m->digest_sign_update && m->digest_sign_final) ||
                     (m->digest_verify_update && m->digest_verify_final) || m->digest_sign || m->digest_verify;
    // A one-shot digest_sign alone counts as an operation in the test above, but the last two
    // conditions still require the matching digest init for it, as they do for the update and
    // final functions.
    return any && both_or_neither(m->sign_init, m->sign) && both_or_neither(m->verify_init, m->verify) &&
           both_or_neither(m->verify_recover_init, m->verify_recover) &&
           both_or_neither(m->digest_sign_update, m->digest_sign_final) &&
           both_or_neither(m->digest_verify_update, m->digest_verify_final) &&
           both_or_neither(m->get_ctx_params, m->gettable_ctx_params) &&
           both_or_neither(m->set_ctx_params, m->settable_ctx_params) &&
           both_or_neither(m->get_ctx_md_params, m->gettable_ctx_md_params) &&
           both_or_neither(m->set_ctx_md_params, m->settable_ctx_md_params) &&
           ((m->digest_sign_update == nullptr && m->digest_sign == nullptr) || m->digest_sign_init != nullptr) &&
           ((m->digest_verify_update == nullptr && m->digest_verify == nullptr) || m->digest_verify_init != nullptr);
}

// Construction callback handed to the fetch and enumeration calls in this code. The shared builder
// does the work, with fill and valid as the parts specific to signatures.
void* evp_signature_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    return tamzel::evp::method_from_row<EVP_SIGN_METHOD>(name_id, row, prov, {"evp_signature_new", __func__}, __func__,
                                                         fill, valid);
}

// The generic fetch code handles methods as void pointers. These wrappers have exactly the
// signatures it calls, so no function pointer has to be cast to another type.
int store_add_ref(void* m) { return EVP_SIGN_METHOD_add_ref(static_cast<EVP_SIGN_METHOD*>(m)); }
void store_release(void* m) { EVP_SIGN_METHOD_release(static_cast<EVP_SIGN_METHOD*>(m)); }

// Limits the search to one provider. The second attempt of signature_setup needs this to get a
// method from the same provider as the context's key manager.
EVP_SIGN_METHOD* obtain_from_provider(VARL_PROVIDER* prov, const char* name, const char* properties) {
    return static_cast<EVP_SIGN_METHOD*>(evp_fetch_method_from_provider(
        prov, VARL_OP_SIGNATURE, name, properties, evp_signature_from_algorithm, store_add_ref, store_release));
}

void* provctx_of(const EVP_SIGN_METHOD* m) { return m->prov != nullptr ? varl_provider_context(m->prov) : nullptr; }

// The shared clean-up of a failed init.
void cleanup(EVP_PKEY_CTX* ctx) {
    // The operation is dropped while ctx->operation still tells which kind it is, and only then
    // marked undefined. Afterwards a call such as EVP_PKEY_verify is refused as not initialized.
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
}

// Common body of the six start functions. It tries the provider path when the context has a key
// manager and otherwise, or when the set-up asks for it, uses the legacy method. A positive result
// is success, -2 means the operation is not supported, and other values of 0 or below are
// failures, including codes handed through from the init function.
int evp_pkey_signature_init(EVP_PKEY_CTX* ctx, int operation, const VARL_PARAM* params) {
    static constexpr const char* kFunc = "evp_pkey_signature_init";
    if (ctx == nullptr) {
        raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // A context can be started again. The state and method of the earlier operation have to go
    // first, because the set-up overwrites both pointers without releasing them.
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = operation;
    // One look-up of the task's error queue for the mark and its pop.
    ERR_QUEUE* eq = ERR_queue_current();
    // The mark allows errors from a failed provider attempt to be thrown away if the legacy path
    // takes over. Each path from here must remove it once: dropping the mark keeps the errors
    // raised since, unwinding discards them.
    varl_err_place_mark_on(eq);
    void* keydata = nullptr;
    Setup s = Setup::kLegacy;
    if (ctx->keymgmt != nullptr) {
        if (ctx->pkey == nullptr) {
            varl_err_drop_last_mark_on(eq);
            raise_as(kFunc, EVP_R_NO_KEY_SET);
            cleanup(ctx);
            return 0;
        }
        // The set-up removes the mark on each of its return paths, so nothing after this call
        // touches it.
        s = tamzel::evp::signature_setup(ctx, operation, false, &keydata, eq);
    } else {
        varl_err_unwind_to_mark_on(eq);
    }
    // The error has already been raised by the set-up. The clean-up is still needed, because the
    // context may hold a method whose newctx call failed.
    if (s == Setup::kFailed) {
        cleanup(ctx);
        return 0;
    }
    if (s == Setup::kProvider) {
        EVP_SIGN_METHOD* m = tamzel::evp::sign_method_of(ctx);
        // Any operation other than sign or verify is taken as verify-recover, so callers must pass
        // one of those three.
        int (*init)(void*, void*, const VARL_PARAM*) = operation == EVP_PKEY_OP_SIGN     ? m->sign_init
                                                       : operation == EVP_PKEY_OP_VERIFY ? m->verify_init
                                                                                         : m->verify_recover_init;
        // A valid record may lack this operation entirely, for example when a provider offers only
        // digest signing. The method and state already created are released before returning.
        if (init == nullptr) {
            raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            cleanup(ctx);
            return -2;
        }
        // The provider's result is returned unchanged when it is 0 or negative, so callers can see
        // its own failure code. Cached data is applied only after a successful init, and its
        // result then becomes the final one.
        const int r = tamzel::call(init, ctx->op_state, keydata, params);
        if (r <= 0) {
            cleanup(ctx);
            return r;
        }
        return evp_pkey_ctx_apply_cached_data(ctx);
    }
    // Legacy step.
    const EVP_PKEY_METH_OPS* pm = ctx->pmeth;
    int (*init)(EVP_PKEY_CTX*) = nullptr;
    // The main function and the init function are tracked apart because only the main one is
    // required of a legacy method.
    bool has_main = false;
    if (pm != nullptr) {
        if (operation == EVP_PKEY_OP_SIGN) {
            init = pm->sign_init;
            has_main = pm->sign != nullptr;
        } else if (operation == EVP_PKEY_OP_VERIFY) {
            init = pm->verify_init;
            has_main = pm->verify != nullptr;
        } else {
            init = pm->verify_recover_init;
            has_main = pm->verify_recover != nullptr;
        }
    }
    if (!has_main) {
        raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // A legacy method without an init step is ready at once. ctx->operation was set earlier, so
    // the following sign, verify or recover call finds the operation started.
    if (init == nullptr) return 1;
    const int r = tamzel::call(init, ctx);
    if (r <= 0) {
        cleanup(ctx);
        return r;
    }
    return evp_pkey_ctx_apply_cached_data(ctx);
}

}  // namespace

namespace tamzel::evp {

// Expects a context with both a key and a key manager, and a mark already placed on eq. kProvider
// means the context holds a method and state and *keydata is set; kLegacy means no provider could
// take the key and the error queue is back at the mark; kFailed means an error was raised. The
// digest flag changes how a failed export ends and which function name some errors carry.
Setup signature_setup(EVP_PKEY_CTX* ctx, int operation, bool digest, void** keydata, ERR_QUEUE* eq) {
    static constexpr const char* kFunc = "evp_pkey_signature_init";
    *keydata = nullptr;
    // A provider key must be held by the very key manager the context uses. A key without a key
    // manager passes, since the export below can move it to a provider.
    if (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt) {
        varl_err_drop_last_mark_on(eq);
        raise_as(kFunc, ERR_R_INTERNAL_ERROR);
        return Setup::kFailed;
    }
    // The key manager names the signature algorithm that goes with its keys, and both fetch
    // attempts use that name.
    const char* name = evp_keymgmt_op_operation_name(ctx->keymgmt, VARL_OP_SIGNATURE);
    if (name == nullptr) {
        varl_err_drop_last_mark_on(eq);
        raise_as(kFunc, EVP_R_INITIALIZATION_ERROR);
        return Setup::kFailed;
    }
    EVP_SIGN_METHOD* method = nullptr;
    // The key manager the key goes to: the context's own one is borrowed
    // (the context holds it throughout), any other one is held here.
    EVP_KEY_MANAGER* tmp = nullptr;
    bool borrowed = false;
    // Gives up the reference only if one was taken here. Releasing a borrowed key manager would
    // take away the context's own reference. Both variables are reset so that repeated calls do
    // not release twice.
    auto drop_tmp = [&] {
        if (!borrowed) EVP_KEYMGMT_release(tmp);
        tmp = nullptr;
        borrowed = false;
    };
    void* kd = nullptr;
    // The first attempt accepts a method from any provider that matches the query; the second
    // insists on the provider of the context's key manager. If the first finds a method in
    // provider B but the key, held by provider A, cannot be exported there, the second looks in A.
    // Whatever the previous round held is released first.
    for (int attempt = 1; attempt <= 2 && kd == nullptr; ++attempt) {
        EVP_SIGN_METHOD_release(method);
        drop_tmp();
        method = nullptr;
        VARL_PROVIDER* target = nullptr;
        if (attempt == 1) {
            method = EVP_SIGN_METHOD_obtain(ctx->libctx, name, ctx->propquery);
            // Finding nothing here still leaves the second attempt, hence continue. In the second
            // attempt a missing method ends the loop, which leads to the legacy result even in
            // digest mode.
            if (method == nullptr) continue;
            target = method->prov;
        } else {
            target = const_cast<VARL_PROVIDER*>(EVP_KEYMGMT_provider_of(ctx->keymgmt));
            method = obtain_from_provider(target, name, ctx->propquery);
            if (method == nullptr) break;
        }
        // The key manager of the context serves when it comes from the
        // method's provider: no second fetch of the same one.
        if (target == EVP_KEYMGMT_provider_of(ctx->keymgmt)) {
            tmp = ctx->keymgmt;
            borrowed = true;
        } else {
            // The method lives in another provider, so a key manager of the same name is needed
            // there to receive the key. If there is none, no key data results and the next attempt
            // follows.
            tmp = evp_keymgmt_lookup_from_provider(target, EVP_KEYMGMT_name_of(ctx->keymgmt), ctx->propquery);
        }
        if (tmp != nullptr) {
            EVP_KEY_MANAGER* km = tmp;
            // The export can replace the key manager passed in, so it gets a copy of the pointer
            // and the result is compared with tmp afterwards.
            kd = evp_pkey_export_to_key_manager(ctx->pkey, ctx->libctx, &km, ctx->propquery);
            if (km != tmp) {
                // The export handed the key manager of a cached copy.
                drop_tmp();
                // The returned key manager is not yet held by this function, so a reference is
                // taken before tmp refers to it. Without that, the later drop would release a
                // reference that was never acquired.
                tmp = (km != nullptr && EVP_KEYMGMT_add_ref(km)) ? km : nullptr;
            }
        }
        // In digest mode a method that was found but cannot take the key is a hard failure on the
        // last attempt. Without the digest flag the same situation falls through to the legacy
        // path.
        if (kd == nullptr && attempt == 2 && digest) {
            EVP_SIGN_METHOD_release(method);
            drop_tmp();
            varl_err_drop_last_mark_on(eq);
            raise_as("do_sigver_init", EVP_R_INITIALIZATION_ERROR);
            return Setup::kFailed;
        }
    }
    drop_tmp();
    // The method can still be set here, when the second attempt found one but the export failed,
    // so it is released. Unwinding removes the errors of both attempts before the legacy path
    // runs.
    if (kd == nullptr) {
        EVP_SIGN_METHOD_release(method);
        varl_err_unwind_to_mark_on(eq);
        return Setup::kLegacy;
    }
    varl_err_unwind_to_mark_on(eq);
    // The reference to the method passes to the context before newctx is called. If that call
    // fails, the caller's clean-up finds the method in the context and releases it.
    ctx->op_method = method;
    ctx->operation = operation;
    ctx->op_state = tamzel::call(method->newctx, provctx_of(method), ctx->propquery);
    if (ctx->op_state == nullptr) {
        raise_as(digest ? "do_sigver_init" : kFunc, EVP_R_INITIALIZATION_ERROR);
        return Setup::kFailed;
    }
    *keydata = kd;
    return Setup::kProvider;
}

}  // namespace tamzel::evp

extern "C" {

// The caller owns the returned reference and ends it with EVP_SIGN_METHOD_release. The search
// covers the whole library context, unlike the provider-bound variant below.
EVP_SIGN_METHOD* EVP_SIGN_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_SIGN_METHOD*>(evp_fetch_method(libctx, VARL_OP_SIGNATURE, algorithm, properties,
                                                          evp_signature_from_algorithm, store_add_ref, store_release));
}

EVP_SIGN_METHOD* evp_sign_method_obtain_from_provider(VARL_PROVIDER* prov, const char* name, const char* properties) {
    return obtain_from_provider(prov, name, properties);
}

void EVP_SIGN_METHOD_release(EVP_SIGN_METHOD* m) { tamzel::evp::method_release(m); }

// The count is changed under the method's lock so that threads can share a method. The new value
// is not needed, and the result is 1 in each case.
int EVP_SIGN_METHOD_add_ref(EVP_SIGN_METHOD* m) {
    int ref = 0;
    CRYPTO_locked_add(&m->refcnt, 1, &ref, m->lock);
    return 1;
}

VARL_PROVIDER* EVP_SIGN_METHOD_provider_of(const EVP_SIGN_METHOD* m) { return m->prov; }

int EVP_SIGN_METHOD_has_name(const EVP_SIGN_METHOD* m, const char* name) {
    if (m == nullptr || name == nullptr) return 0;
    return evp_name_matches(m->prov, m->name_id, m->type_name, name);
}

const char* EVP_SIGN_METHOD_name_of(const EVP_SIGN_METHOD* m) { return m->type_name; }
const char* EVP_SIGN_METHOD_description_of(const EVP_SIGN_METHOD* m) { return m->description; }

void EVP_SIGN_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_SIGN_METHOD* m, void* arg),
                                   void* arg) {
    evp_fetch_each(libctx, VARL_OP_SIGNATURE, reinterpret_cast<void (*)(void*, void*)>(fn), arg,
                   evp_signature_from_algorithm, store_add_ref, store_release);
}

// A method without a provider has no name table to walk; this counts as success with no callback
// made.
int EVP_SIGN_METHOD_each_name(const EVP_SIGN_METHOD* m, void (*fn)(const char* name, void* data), void* data) {
    return m->prov != nullptr ? evp_each_name(m->prov, m->name_id, fn, data) : 1;
}

// Asks for the list without an operation, so the state argument is null.
// evp_pkey_ctx_signature_param_list asks the same question for a running operation and passes its
// state.
const VARL_PARAM* EVP_SIGN_METHOD_queryable_params(const EVP_SIGN_METHOD* m) {
    return m != nullptr && m->gettable_ctx_params != nullptr
               ? tamzel::call(m->gettable_ctx_params, nullptr, provctx_of(m))
               : nullptr;
}

const VARL_PARAM* EVP_SIGN_METHOD_applicable_params(const EVP_SIGN_METHOD* m) {
    return m != nullptr && m->settable_ctx_params != nullptr
               ? tamzel::call(m->settable_ctx_params, nullptr, provctx_of(m))
               : nullptr;
}

// One of these start calls must succeed before the matching sign, verify or recover call. The
// plain forms are the _ex forms with no parameters.
int EVP_PKEY_sign_start(EVP_PKEY_CTX* ctx) { return evp_pkey_signature_init(ctx, EVP_PKEY_OP_SIGN, nullptr); }
int EVP_PKEY_sign_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_pkey_signature_init(ctx, EVP_PKEY_OP_SIGN, params);
}
int EVP_PKEY_verify_start(EVP_PKEY_CTX* ctx) { return evp_pkey_signature_init(ctx, EVP_PKEY_OP_VERIFY, nullptr); }
int EVP_PKEY_verify_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_pkey_signature_init(ctx, EVP_PKEY_OP_VERIFY, params);
}
int EVP_PKEY_verify_recover_start(EVP_PKEY_CTX* ctx) {
    return evp_pkey_signature_init(ctx, EVP_PKEY_OP_VERIFYRECOVER, nullptr);
}
int EVP_PKEY_verify_recover_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_pkey_signature_init(ctx, EVP_PKEY_OP_VERIFYRECOVER, params);
}

// Signing and recovering both write to a buffer with a length, so they share one helper. It is
// given two member pointers, one to the provider slot and one to the legacy slot.
int EVP_PKEY_sign(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    return tamzel::evp::one_shot(__func__, ctx, EVP_PKEY_OP_SIGN, &EVP_SIGN_METHOD::sign, &EVP_PKEY_METH_OPS::sign,
                                 sig, siglen, tbs, tbslen);
}

int EVP_PKEY_verify_recover(EVP_PKEY_CTX* ctx, unsigned char* rout, size_t* routlen, const unsigned char* sig,
                            size_t siglen) {
    return tamzel::evp::one_shot(__func__, ctx, EVP_PKEY_OP_VERIFYRECOVER, &EVP_SIGN_METHOD::verify_recover,
                                 &EVP_PKEY_METH_OPS::verify_recover, rout, routlen, sig, siglen);
}

// Has its own body because it produces no output buffer, only a verdict. It gives -2 for a null
// context or an unsupported operation and -1 if verification was not started; any other value
// comes from the called method, so callers must not treat every nonzero result as a match.
int EVP_PKEY_verify(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                    size_t tbslen) {
    if (ctx == nullptr) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (ctx->operation != EVP_PKEY_OP_VERIFY) {
        raise_as(__func__, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    // A non-null operation state marks the provider path. The provider function works on that
    // state, while the legacy one further down receives the context itself.
    if (ctx->op_state != nullptr) {
        EVP_SIGN_METHOD* m = tamzel::evp::sign_method_of(ctx);
        if (m->verify == nullptr) {
            raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        return tamzel::call(m->verify, ctx->op_state, sig, siglen, tbs, tbslen);
    }
    if (ctx->pmeth == nullptr || ctx->pmeth->verify == nullptr) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    return tamzel::call(ctx->pmeth->verify, ctx, sig, siglen, tbs, tbslen);
}

// Operation-context hooks of the signature operations (internal/evp_pkey_ctx.h).
void evp_pkey_ctx_signature_drop(EVP_PKEY_CTX* ctx) {
    auto* m = tamzel::evp::sign_method_of(ctx);
    // The state is freed through the method, so this has to come before the method's reference is
    // given up. A method without state, left by a failed newctx, needs only the release.
    if (ctx->op_state != nullptr && m != nullptr) tamzel::call(m->freectx, ctx->op_state);
    EVP_SIGN_METHOD_release(m);
    ctx->op_method = nullptr;
    ctx->op_state = nullptr;
}

// Each context must own a reference of its own, so one is added before the pointer is stored in
// dst. A source without a method has nothing to copy and counts as success.
int evp_pkey_ctx_signature_dup(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    auto* m = tamzel::evp::sign_method_of(src);
    if (m == nullptr) return 1;
    EVP_SIGN_METHOD_add_ref(m);
    dst->op_method = m;
    if (src->op_state == nullptr) return 1;
    // If the method cannot duplicate its state, or the attempt gives null, the reference just
    // taken is returned and dst->op_method is cleared, so that dst does not later release a method
    // it no longer owns.
    if (m->dupctx != nullptr && (dst->op_state = tamzel::call(m->dupctx, src->op_state)) != nullptr) return 1;
    EVP_SIGN_METHOD_release(m);
    dst->op_method = nullptr;
    return 0;
}

// One hook serves both directions: a non-null get selects reading and set is then ignored. A
// method lacking the function gives 0. The context must already hold a method, as it is used
// without a test.
int evp_pkey_ctx_signature_params(EVP_PKEY_CTX* ctx, VARL_PARAM* get, const VARL_PARAM* set) {
    auto* m = tamzel::evp::sign_method_of(ctx);
    if (get != nullptr)
        return m->get_ctx_params != nullptr ? tamzel::call(m->get_ctx_params, ctx->op_state, get) : 0;
    return m->set_ctx_params != nullptr ? tamzel::call(m->set_ctx_params, ctx->op_state, set) : 0;
}

const VARL_PARAM* evp_pkey_ctx_signature_param_list(const EVP_PKEY_CTX* ctx, int settable) {
    auto* m = tamzel::evp::sign_method_of(ctx);
    auto fn = settable ? m->settable_ctx_params : m->gettable_ctx_params;
    return fn != nullptr ? tamzel::call(fn, ctx->op_state, provctx_of(m)) : nullptr;
}

const VARL_PROVIDER* evp_pkey_ctx_signature_provider(const EVP_PKEY_CTX* ctx) {
    auto* m = tamzel::evp::sign_method_of(ctx);
    return m != nullptr ? m->prov : nullptr;
}

// For a key with a key manager the answer comes from trying to fetch its signature method, in the
// library context of the key manager's provider. Other keys are judged by their base id alone.
int EVP_PKEY_supports_signing(const EVP_PKEY* pkey) {
    if (pkey == nullptr)
        return 0;
    if (pkey->keymgmt != nullptr) {
        const char* name = evp_keymgmt_op_operation_name(pkey->keymgmt, VARL_OP_SIGNATURE);
        EVP_SIGN_METHOD* m =
            name != nullptr ? EVP_SIGN_METHOD_obtain(varl_provider_lib_ctx(pkey->keymgmt->prov), name, nullptr)
                            : nullptr;
        EVP_SIGN_METHOD_release(m);
        // The reference was released just above, so the pointer is only compared with null here
        // and must not be followed.
        return m != nullptr ? 1 : 0;
    }
    switch (EVP_PKEY_query_base_id(pkey)) {
    case 6:
    case 116:
    case 1087:
    case 1088:
        return 1;
    case 408: {
        // ECDSA runs on every group the EC code builds.
        const EC_KEY* ec = evp_pkey_get0_EC_KEY_int(pkey);
        // The id alone is not enough for this type: a key object without a group cannot sign, so
        // both the key and its group must be present.
        return ec != nullptr && EC_KEY_peek_group(ec) != nullptr ? 1 : 0;
    }
    default:
        return 0;
    }
}

}  // extern "C"

// The public EVP_ functions defined above have rows here; the lower-case context hooks and the
// provider-bound fetch do not.
TAMZEL_SLOT(EVP_PKEY_supports_signing, EVP_PKEY_supports_signing);
TAMZEL_SLOT(EVP_PKEY_sign_start, EVP_PKEY_sign_start);
TAMZEL_SLOT(EVP_PKEY_sign_start_ex, EVP_PKEY_sign_start_ex);
TAMZEL_SLOT(EVP_PKEY_verify_start, EVP_PKEY_verify_start);
TAMZEL_SLOT(EVP_PKEY_verify_start_ex, EVP_PKEY_verify_start_ex);
TAMZEL_SLOT(EVP_PKEY_verify_recover_start, EVP_PKEY_verify_recover_start);
TAMZEL_SLOT(EVP_PKEY_verify_recover_start_ex, EVP_PKEY_verify_recover_start_ex);
TAMZEL_SLOT(EVP_PKEY_sign, EVP_PKEY_sign);
TAMZEL_SLOT(EVP_PKEY_verify, EVP_PKEY_verify);
TAMZEL_SLOT(EVP_PKEY_verify_recover, EVP_PKEY_verify_recover);
TAMZEL_SLOT(EVP_SIGN_METHOD_obtain, EVP_SIGN_METHOD_obtain);
TAMZEL_SLOT(EVP_SIGN_METHOD_release, EVP_SIGN_METHOD_release);
TAMZEL_SLOT(EVP_SIGN_METHOD_add_ref, EVP_SIGN_METHOD_add_ref);
TAMZEL_SLOT(EVP_SIGN_METHOD_provider_of, EVP_SIGN_METHOD_provider_of);
TAMZEL_SLOT(EVP_SIGN_METHOD_has_name, EVP_SIGN_METHOD_has_name);
TAMZEL_SLOT(EVP_SIGN_METHOD_name_of, EVP_SIGN_METHOD_name_of);
TAMZEL_SLOT(EVP_SIGN_METHOD_description_of, EVP_SIGN_METHOD_description_of);
TAMZEL_SLOT(EVP_SIGN_METHOD_each_provided, EVP_SIGN_METHOD_each_provided);
TAMZEL_SLOT(EVP_SIGN_METHOD_each_name, EVP_SIGN_METHOD_each_name);
TAMZEL_SLOT(EVP_SIGN_METHOD_queryable_params, EVP_SIGN_METHOD_queryable_params);
TAMZEL_SLOT(EVP_SIGN_METHOD_applicable_params, EVP_SIGN_METHOD_applicable_params);
