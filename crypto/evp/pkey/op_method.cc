// What the key-exchange, asymmetric-cipher and key-encapsulation front ends
// share: the method records' life cycle and readers, the provider set-up
// of an operation, and the operation context's hooks for the three.
#include "crypto/evp/pkey/op_method.h"

#include "internal/evp_pkey.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace tamzel::evp {

// Provider methods are shared by reference count, and an operation context keeps one reference in
// op_method beside the provider's state in op_state. op_setup fetches the method, exports the key
// to a key manager of the method's provider and creates the state; the evp_pkey_ctx_op hooks then
// copy, query or drop that pair. Those hooks read every family through OpHead. Legacy methods meet
// this code in legacy_size_rule, which answers or checks output sizes before a legacy slot runs.
int op_method_add_ref(OpHead* m) {
    int ref = 0;
    CRYPTO_locked_add(&m->refcnt, 1, &ref, m->lock);
    return 1;
}

void op_method_release(OpHead* m) { method_release(m); }

int op_store_add_ref(void* m) { return op_method_add_ref(static_cast<OpHead*>(m)); }
void op_store_release(void* m) { op_method_release(static_cast<OpHead*>(m)); }

int op_has_name(const OpHead* m, const char* name) {
    if (m == nullptr || name == nullptr) return 0;
    return evp_name_matches(m->prov, m->name_id, m->type_name, name);
}

int op_each_name(const OpHead* m, void (*fn)(const char*, void*), void* data) {
    return m->prov != nullptr ? evp_each_name(m->prov, m->name_id, fn, data) : 1;
}

const VARL_PARAM* op_queryable(const OpHead* m) {
    return m != nullptr && m->gettable_ctx_params != nullptr
               ? tamzel::call(m->gettable_ctx_params, static_cast<void*>(nullptr), op_provctx(m))
               : nullptr;
}

const VARL_PARAM* op_applicable(const OpHead* m) {
    return m != nullptr && m->settable_ctx_params != nullptr
               ? tamzel::call(m->settable_ctx_params, static_cast<void*>(nullptr), op_provctx(m))
               : nullptr;
}

// With a key size of 256, a null out sets *outlen to 256 and returns 1, an *outlen of 128 returns
// 0, and 256 or more returns -1, on which one_shot calls the legacy slot.
int legacy_size_rule(const char* func, EVP_PKEY_CTX* ctx, const unsigned char* out, size_t* outlen) {
    if ((ctx->pmeth->flags & EVP_PKEY_FLAG_AUTOARGLEN) == 0) return -1;
    const int size = EVP_PKEY_query_size(ctx->pkey);
    if (size == 0) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return 0;
    }
    if (out == nullptr) {
        *outlen = static_cast<size_t>(size);
        return 1;
    }
    if (*outlen < static_cast<size_t>(size)) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL);
        return 0;
    }
    return -1;
}

OpSetup op_setup(EVP_PKEY_CTX* ctx, int opid, evp_new_method_fn ctor, void** keydata, int* reason, ERR_QUEUE* eq) {
    *keydata = nullptr;
    if (ctx->pkey->keymgmt != nullptr && ctx->pkey->keymgmt != ctx->keymgmt) {
        *reason = ERR_R_INTERNAL_ERROR;
        return OpSetup::kFailed;
    }
    const char* name = evp_keymgmt_op_operation_name(ctx->keymgmt, opid);
    if (name == nullptr) {
        *reason = 134;
        return OpSetup::kFailed;
    }
    OpHead* method = nullptr;
    EVP_KEY_MANAGER* tmp = nullptr;
    void* kd = nullptr;
    bool second_without_method = false;
    // Attempt 2 runs only if attempt 1 gave no key data, for want of a method or of an export; its
    // leftovers are released first.
    for (int attempt = 1; attempt <= 2 && kd == nullptr; ++attempt) {
        op_method_release(method);
        EVP_KEYMGMT_release(tmp);
        method = nullptr;
        tmp = nullptr;
        VARL_PROVIDER* target = nullptr;
        if (attempt == 1) {
            method = static_cast<OpHead*>(
                evp_fetch_method(ctx->libctx, opid, name, ctx->propquery, ctor, op_store_add_ref, op_store_release));
            if (method == nullptr) continue;
            target = method->prov;
        } else {
            target = const_cast<VARL_PROVIDER*>(EVP_KEYMGMT_provider_of(ctx->keymgmt));
            method = static_cast<OpHead*>(evp_fetch_method_from_provider(target, opid, name, ctx->propquery, ctor,
                                                                         op_store_add_ref, op_store_release));
            if (method == nullptr) {
                second_without_method = true;
                break;
            }
        }
        // The key data must suit the provider that owns the method, so the key manager is looked
        // up there, under the name of the context's own.
        tmp = evp_keymgmt_lookup_from_provider(target, EVP_KEYMGMT_name_of(ctx->keymgmt), ctx->propquery);
        if (tmp != nullptr) {
            EVP_KEY_MANAGER* km = tmp;
            kd = evp_pkey_export_to_key_manager(ctx->pkey, ctx->libctx, &km, ctx->propquery);
            // The export may swap the manager through km; tmp then follows with a reference of its
            // own, which the release after the loop gives back.
            if (km != tmp) {
                EVP_KEYMGMT_release(tmp);
                tmp = (km != nullptr && EVP_KEYMGMT_add_ref(km)) ? km : nullptr;
            }
        }
    }
    EVP_KEYMGMT_release(tmp);
    // A method found only in attempt 1 does not count here: if attempt 2 finds none, the answer is
    // kNoMethod.
    if (kd == nullptr) {
        op_method_release(method);
        return second_without_method ? OpSetup::kNoMethod : OpSetup::kNoKeydata;
    }
    // Errors of a failed first attempt are dropped before newctx runs, so one that newctx records
    // stays.
    varl_err_unwind_to_mark_on(eq);
    // Stored before newctx, so that ctx owns the reference even if newctx fails, and
    // evp_pkey_ctx_op_drop can release it.
    ctx->op_method = method;
    ctx->op_state = tamzel::call(method->newctx, op_provctx(method));
    if (ctx->op_state == nullptr) {
        *reason = 134;
        return OpSetup::kFailed;
    }
    *keydata = kd;
    return OpSetup::kProvider;
}

}  // namespace tamzel::evp

using tamzel::evp::OpHead;

extern "C" {

// freectx is read from the record, so the state goes before the reference. With both fields
// nulled, a second call finds nothing to free.
void evp_pkey_ctx_op_drop(EVP_PKEY_CTX* ctx) {
    auto* m = static_cast<OpHead*>(ctx->op_method);
    if (ctx->op_state != nullptr && m != nullptr) tamzel::call(m->freectx, ctx->op_state);
    tamzel::evp::op_method_release(m);
    ctx->op_method = nullptr;
    ctx->op_state = nullptr;
}

// dst gets its own reference and, if src has a state, a copy made by dupctx. Without dupctx, or
// when it returns null, the reference is given back and 0 returned.
int evp_pkey_ctx_op_dup(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    auto* m = static_cast<OpHead*>(src->op_method);
    if (m == nullptr) return 1;
    tamzel::evp::op_method_add_ref(m);
    dst->op_method = m;
    if (src->op_state == nullptr) return 1;
    if (m->dupctx != nullptr && (dst->op_state = tamzel::call(m->dupctx, src->op_state)) != nullptr) return 1;
    tamzel::evp::op_method_release(m);
    dst->op_method = nullptr;
    return 0;
}

// get wins when both are given. ctx must already have a method, as m is read unchecked; a missing
// function returns 0.
int evp_pkey_ctx_op_params(EVP_PKEY_CTX* ctx, VARL_PARAM* get, const VARL_PARAM* set) {
    auto* m = static_cast<OpHead*>(ctx->op_method);
    if (get != nullptr)
        return m->get_ctx_params != nullptr ? tamzel::call(m->get_ctx_params, ctx->op_state, get) : 0;
    return m->set_ctx_params != nullptr ? tamzel::call(m->set_ctx_params, ctx->op_state, set) : 0;
}

const VARL_PARAM* evp_pkey_ctx_op_param_list(const EVP_PKEY_CTX* ctx, int settable) {
    auto* m = static_cast<OpHead*>(ctx->op_method);
    auto fn = settable ? m->settable_ctx_params : m->gettable_ctx_params;
    return fn != nullptr ? tamzel::call(fn, ctx->op_state, tamzel::evp::op_provctx(m)) : nullptr;
}

const VARL_PROVIDER* evp_pkey_ctx_op_provider(const EVP_PKEY_CTX* ctx) {
    auto* m = static_cast<OpHead*>(ctx->op_method);
    return m != nullptr ? m->prov : nullptr;
}

}  // extern "C"
