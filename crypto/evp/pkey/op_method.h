// The key-exchange (operation 11), asymmetric-cipher (13) and
// key-encapsulation (14) method records, and what their front ends share:
// construction from an algorithm row, references, the name readers and
// the provider set-up of an operation context.
#ifndef TAMZEL_CRYPTO_EVP_OP_METHOD_H
#define TAMZEL_CRYPTO_EVP_OP_METHOD_H

#include <stddef.h>

#include "internal/call.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/evp_fetched.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"

namespace tamzel::evp {

// The words every record of the three families starts with; the context
// functions every family has come right after them, so the operation
// context's hooks read any of the three through this head.
struct OpHead {
    int name_id;
    char* type_name;
    const char* description;
    VARL_PROVIDER* prov;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    void* (*newctx)(void* provctx);
    void (*freectx)(void* ctx);
    void* (*dupctx)(void* ctx);
    int (*get_ctx_params)(void* ctx, VARL_PARAM* params);
    const VARL_PARAM* (*gettable_ctx_params)(void* ctx, void* provctx);
    int (*set_ctx_params)(void* ctx, const VARL_PARAM* params);
    const VARL_PARAM* (*settable_ctx_params)(void* ctx, void* provctx);
};

template <class F>
void fill_slot(F& slot, void (*fn)(void)) {
    if (slot == nullptr) slot = reinterpret_cast<F>(fn);
}

template <class A, class B>
bool pair_ok(A a, B b) {
    return (a == nullptr) == (b == nullptr);
}

inline void* op_provctx(const OpHead* m) { return m->prov != nullptr ? varl_provider_context(m->prov) : nullptr; }

int op_method_add_ref(OpHead* m);
void op_method_release(OpHead* m);

// A record of type M from the row; `fill` stores one dispatch entry
// (first of each id wins), `valid` checks the set, and the context
// parameter functions come in pairs. Errors are recorded under `newfn`
// (allocation) and `ctorfn` (invalid functions).
template <class M, class Fill, class Valid>
void* op_method_from_row(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov, const char* newfn,
                         const char* ctorfn, Fill fill, Valid valid) {
    return method_from_row<M>(name_id, row, prov, {newfn}, ctorfn, fill, [&](const M* m) {
        return valid(m) && pair_ok(m->get_ctx_params, m->gettable_ctx_params) &&
               pair_ok(m->set_ctx_params, m->settable_ctx_params);
    });
}

// The dispatch walk and check of the two-direction families (asymmetric
// cipher, KEM): ids 1 new, 2/3 first direction, 4/5 second, 6 free, 7
// duplicate, 8-11 the parameter pairs.
template <class M, auto AInit, auto A, auto BInit, auto B>
void fill_two_way(M* m, int id, void (*fn)(void)) {
    switch (id) {
        case 1: fill_slot(m->newctx, fn); break;
        case 2: fill_slot(m->*AInit, fn); break;
        case 3: fill_slot(m->*A, fn); break;
        case 4: fill_slot(m->*BInit, fn); break;
        case 5: fill_slot(m->*B, fn); break;
        case 6: fill_slot(m->freectx, fn); break;
        case 7: fill_slot(m->dupctx, fn); break;
        case 8: fill_slot(m->get_ctx_params, fn); break;
        case 9: fill_slot(m->gettable_ctx_params, fn); break;
        case 10: fill_slot(m->set_ctx_params, fn); break;
        case 11: fill_slot(m->settable_ctx_params, fn); break;
        default: break;
    }
}

template <class M, auto AInit, auto A, auto BInit, auto B>
bool valid_two_way(const M* m) {
    return m->newctx != nullptr && m->freectx != nullptr && pair_ok(m->*AInit, m->*A) && pair_ok(m->*BInit, m->*B) &&
           (m->*A != nullptr || m->*B != nullptr);
}

// The legacy size rule of methods with flag 2 (the key's maximum size):
// 1 the size was answered (no output), 0 a failure was recorded under
// func, -1 go on to the method.
int legacy_size_rule(const char* func, EVP_PKEY_CTX* ctx, const unsigned char* out, size_t* outlen);

// The one-shot step of sign, verify-recover, encrypt and decrypt, raised
// under func: the provider function `prov` of the context's method (a
// record of type M), or the legacy slot `legacy` under the size rule.
// -2 for no function or no context, -1 for a context of another operation.
template <class M, class ProvFn, class LegacyFn>
int one_shot(const char* func, EVP_PKEY_CTX* ctx, int operation, ProvFn M::*prov, LegacyFn EVP_PKEY_METH_OPS::*legacy,
             unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    if (ctx == nullptr) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (ctx->operation != operation) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    if (ctx->op_state != nullptr) {
        auto fn = static_cast<M*>(ctx->op_method)->*prov;
        if (fn == nullptr) {
            VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return -2;
        }
        return tamzel::call(fn, ctx->op_state, out, outlen, out != nullptr ? *outlen : 0, in, inlen);
    }
    if (ctx->pmeth == nullptr || ctx->pmeth->*legacy == nullptr) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (const int r = legacy_size_rule(func, ctx, out, outlen); r >= 0) return r;
    return tamzel::call(ctx->pmeth->*legacy, ctx, out, outlen, in, inlen);
}

int op_store_add_ref(void* m);
void op_store_release(void* m);

// The shared readers of the exported API.
int op_has_name(const OpHead* m, const char* name);
int op_each_name(const OpHead* m, void (*fn)(const char*, void*), void* data);
const VARL_PARAM* op_queryable(const OpHead* m);
const VARL_PARAM* op_applicable(const OpHead* m);

// How the provider set-up of an init ended.
enum class OpSetup {
    kProvider,   // method and state stored, *keydata the exported key
    kLegacy,     // nothing found: errors back to the mark dropped
    kNoMethod,   // the key manager's own provider has no method
    kNoKeydata,  // a method but no export of the key
    kFailed,     // an error is recorded (func, reason in *reason)
};

// The two attempts of an operation init (any provider, then the key
// manager's own) for operation `opid`, after the caller placed an error
// mark and checked that the context has a key. On kProvider the mark is
// unwound; otherwise it is left to the caller.
// eq: the caller's error queue (ERR_queue_current), on which it placed the
// mark this unwinds on success.
OpSetup op_setup(EVP_PKEY_CTX* ctx, int opid, evp_new_method_fn ctor, void** keydata, int* reason, ERR_QUEUE* eq);

// The shared clean-up of a failed init.
inline void op_cleanup(EVP_PKEY_CTX* ctx) {
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = EVP_PKEY_OP_UNDEFINED;
}

}  // namespace tamzel::evp

struct evp_exchange_method_st : tamzel::evp::OpHead {
    int (*init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*set_peer)(void* ctx, void* peer);
    int (*derive)(void* ctx, unsigned char* secret, size_t* secretlen, size_t outsize);
};

struct evp_pkcipher_method_st : tamzel::evp::OpHead {
    int (*encrypt_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*encrypt)(void* ctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
                   size_t inlen);
    int (*decrypt_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*decrypt)(void* ctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
                   size_t inlen);
};

struct evp_kem_method_st : tamzel::evp::OpHead {
    int (*encapsulate_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*encapsulate)(void* ctx, unsigned char* out, size_t* outlen, unsigned char* secret, size_t* secretlen);
    int (*decapsulate_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*decapsulate)(void* ctx, unsigned char* secret, size_t* secretlen, const unsigned char* in, size_t inlen);
};

#endif
