// Key encapsulation: the method record of operation 14, its fetch, and
// encapsulating and decapsulating through a key-operation context (provider
// keys only).
#include "crypto/evp/pkey/op_method.h"
#include "internal/evp_pkey.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using tamzel::evp::OpSetup;

void raise_as(const char* func, int reason) { VARL_RAISE_AS(func, ERR_LIB_EVP, reason); }

using M = EVP_KEM_METHOD;
// Both templates take the members in the same order: start and run for encapsulation, then start
// and run for decapsulation. Swapping two arguments could put a provider function in the wrong
// slot.
constexpr auto fill = tamzel::evp::fill_two_way<M, &M::encapsulate_init, &M::encapsulate,
                                                &M::decapsulate_init, &M::decapsulate>;
constexpr auto valid = tamzel::evp::valid_two_way<M, &M::encapsulate_init, &M::encapsulate,
                                                  &M::decapsulate_init, &M::decapsulate>;

// Passed to op_setup as well as to the fetch functions, so a KEM record is built the same way on
// each route. The casts from void* to EVP_KEM_METHOD rely on that.
void* evp_kem_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov) {
    return tamzel::evp::op_method_from_row<EVP_KEM_METHOD>(name_id, row, prov, "evp_kem_new", __func__, fill,
                                                           valid);
}

EVP_KEM_METHOD* method_of(const EVP_PKEY_CTX* ctx) { return static_cast<EVP_KEM_METHOD*>(ctx->op_method); }

// Common start of both directions: drop the old operation, require a key, find the method, run its
// init. Returns 1 on success, -2 when there is no method or it lacks this direction, and otherwise
// 0 or init's own value. Each failure after the old operation is dropped goes through op_cleanup,
// so the context has to be started again.
int evp_kem_init(EVP_PKEY_CTX* ctx, int operation, const VARL_PARAM* params) {
    static constexpr const char* kFunc = "evp_kem_init";
    // There is no legacy path to fall back on, so a context without a key manager ends here.
    if (ctx == nullptr || ctx->keymgmt == nullptr) {
        raise_as(kFunc, EVP_R_INITIALIZATION_ERROR);
        return 0;
    }
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = operation;
    // Unlike EVP_PKEY_derive_init_ex, no empty key is made up here: a KEM needs a real one.
    if (ctx->pkey == nullptr) {
        raise_as(kFunc, EVP_R_NO_KEY_SET);
        tamzel::evp::op_cleanup(ctx);
        return 0;
    }
    // No mark is kept: errors of a failed first fetch stay on the queue.
    ERR_QUEUE* eq = ERR_queue_current();
    varl_err_place_mark_on(eq);
    void* keydata = nullptr;
    int reason = 0;
    const OpSetup s = tamzel::evp::op_setup(ctx, VARL_OP_KEM, evp_kem_from_algorithm, &keydata, &reason, eq);
    varl_err_drop_last_mark_on(eq);
    if (s != OpSetup::kProvider) {
        // kNoMethod gives -2 with the unsupported key type reason, kFailed gives 0 with the reason
        // from op_setup, and any other outcome gives 0 with EVP_R_INITIALIZATION_ERROR.
        const int r = s == OpSetup::kNoMethod ? -2 : 0;
        raise_as(kFunc, s == OpSetup::kFailed     ? reason
                        : s == OpSetup::kNoMethod ? EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE
                                                  : EVP_R_INITIALIZATION_ERROR);
        tamzel::evp::op_cleanup(ctx);
        return r;
    }
    EVP_KEM_METHOD* m = method_of(ctx);
    auto init = operation == EVP_PKEY_OP_ENCAPSULATE ? m->encapsulate_init : m->decapsulate_init;
    // A method may carry one direction only, so finding it does not yet mean that this start can
    // run.
    if (init == nullptr) {
        raise_as(kFunc, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        tamzel::evp::op_cleanup(ctx);
        return -2;
    }
    // A positive result becomes 1, while zero or a negative one is passed on after the cleanup.
    // For example 2 returns 1 and -1 returns -1.
    const int r = tamzel::call(init, ctx->op_state, keydata, params);
    if (r > 0) return 1;
    tamzel::evp::op_cleanup(ctx);
    return r;
}

}  // namespace

extern "C" {

int EVP_PKEY_encapsulate_start(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_kem_init(ctx, EVP_PKEY_OP_ENCAPSULATE, params);
}

int EVP_PKEY_decapsulate_start(EVP_PKEY_CTX* ctx, const VARL_PARAM* params) {
    return evp_kem_init(ctx, EVP_PKEY_OP_DECAPSULATE, params);
}

// Needs EVP_PKEY_encapsulate_start first. The operation test also makes the cast in method_of
// valid, since op_method is shared with other operations. A null ctx returns 0 with no error
// raised.
int EVP_PKEY_encapsulate(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, unsigned char* secret,
                         size_t* secretlen) {
    if (ctx == nullptr) return 0;
    if (ctx->operation != EVP_PKEY_OP_ENCAPSULATE) {
        raise_as(__func__, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op_state == nullptr) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // A ciphertext without its secret would be useless to the caller, so this is refused with 0. A
    // null out goes through to the provider, whether secret is set or not.
    if (out != nullptr && secret == nullptr) return 0;
    return tamzel::call(method_of(ctx)->encapsulate, ctx->op_state, out, outlen, secret, secretlen);
}

int EVP_PKEY_decapsulate(EVP_PKEY_CTX* ctx, unsigned char* secret, size_t* secretlen, const unsigned char* in,
                         size_t inlen) {
    // These checks come before the operation test, so bad arguments give 0 with nothing queued
    // even on a context that was never started. A null secret is accepted when secretlen is given,
    // and the provider then sees both as passed.
    if (ctx == nullptr || in == nullptr || inlen == 0 || (secret == nullptr && secretlen == nullptr)) return 0;
    if (ctx->operation != EVP_PKEY_OP_DECAPSULATE) {
        raise_as(__func__, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op_state == nullptr) {
        raise_as(__func__, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    return tamzel::call(method_of(ctx)->decapsulate, ctx->op_state, secret, secretlen, in, inlen);
}

int EVP_PKEY_CTX_set_kem_op(EVP_PKEY_CTX* ctx, const char* op) {
    if (ctx == nullptr || op == nullptr) {
        raise_as(__func__, EVP_R_INVALID_VALUE);
        return 0;
    }
    // The parameter is meant for an operation already under way, so one of the two start functions
    // must have succeeded first.
    if (ctx->operation != EVP_PKEY_OP_ENCAPSULATE && ctx->operation != EVP_PKEY_OP_DECAPSULATE) {
        raise_as(__func__, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The list holds one entry and its terminator. The const_cast only fits the parameter type,
    // which takes a mutable string pointer.
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("operation", const_cast<char*>(op), 0),
                            VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

EVP_KEM_METHOD* EVP_KEM_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties) {
    return static_cast<EVP_KEM_METHOD*>(evp_fetch_method(libctx, VARL_OP_KEM, algorithm, properties,
                                                         evp_kem_from_algorithm, tamzel::evp::op_store_add_ref,
                                                         tamzel::evp::op_store_release));
}

void EVP_KEM_METHOD_release(EVP_KEM_METHOD* m) { tamzel::evp::op_method_release(m); }
int EVP_KEM_METHOD_add_ref(EVP_KEM_METHOD* m) { return tamzel::evp::op_method_add_ref(m); }
VARL_PROVIDER* EVP_KEM_METHOD_provider_of(const EVP_KEM_METHOD* m) { return m->prov; }
int EVP_KEM_METHOD_has_name(const EVP_KEM_METHOD* m, const char* name) { return tamzel::evp::op_has_name(m, name); }
const char* EVP_KEM_METHOD_name_of(const EVP_KEM_METHOD* m) { return m->type_name; }
const char* EVP_KEM_METHOD_description_of(const EVP_KEM_METHOD* m) { return m->description; }

void EVP_KEM_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_KEM_METHOD*, void*), void* arg) {
    evp_fetch_each(libctx, VARL_OP_KEM, reinterpret_cast<void (*)(void*, void*)>(fn), arg, evp_kem_from_algorithm,
                   tamzel::evp::op_store_add_ref, tamzel::evp::op_store_release);
}

int EVP_KEM_METHOD_each_name(const EVP_KEM_METHOD* m, void (*fn)(const char*, void*), void* data) {
    return tamzel::evp::op_each_name(m, fn, data);
}

const VARL_PARAM* EVP_KEM_METHOD_queryable_params(const EVP_KEM_METHOD* m) { return tamzel::evp::op_queryable(m); }
const VARL_PARAM* EVP_KEM_METHOD_applicable_params(const EVP_KEM_METHOD* m) {
    return tamzel::evp::op_applicable(m);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_encapsulate_start, EVP_PKEY_encapsulate_start);
TAMZEL_SLOT(EVP_PKEY_decapsulate_start, EVP_PKEY_decapsulate_start);
TAMZEL_SLOT(EVP_PKEY_encapsulate, EVP_PKEY_encapsulate);
TAMZEL_SLOT(EVP_PKEY_decapsulate, EVP_PKEY_decapsulate);
TAMZEL_SLOT(EVP_PKEY_CTX_set_kem_op, EVP_PKEY_CTX_set_kem_op);
TAMZEL_SLOT(EVP_KEM_METHOD_obtain, EVP_KEM_METHOD_obtain);
TAMZEL_SLOT(EVP_KEM_METHOD_release, EVP_KEM_METHOD_release);
TAMZEL_SLOT(EVP_KEM_METHOD_add_ref, EVP_KEM_METHOD_add_ref);
TAMZEL_SLOT(EVP_KEM_METHOD_provider_of, EVP_KEM_METHOD_provider_of);
TAMZEL_SLOT(EVP_KEM_METHOD_has_name, EVP_KEM_METHOD_has_name);
TAMZEL_SLOT(EVP_KEM_METHOD_name_of, EVP_KEM_METHOD_name_of);
TAMZEL_SLOT(EVP_KEM_METHOD_description_of, EVP_KEM_METHOD_description_of);
TAMZEL_SLOT(EVP_KEM_METHOD_each_provided, EVP_KEM_METHOD_each_provided);
TAMZEL_SLOT(EVP_KEM_METHOD_each_name, EVP_KEM_METHOD_each_name);
TAMZEL_SLOT(EVP_KEM_METHOD_queryable_params, EVP_KEM_METHOD_queryable_params);
TAMZEL_SLOT(EVP_KEM_METHOD_applicable_params, EVP_KEM_METHOD_applicable_params);
