// The signature method record (operation 12) and what the signature and
// digest-sign front ends share.
#ifndef TAMZEL_CRYPTO_EVP_SIGNATURE_LOCAL_H
#define TAMZEL_CRYPTO_EVP_SIGNATURE_LOCAL_H

#include <stddef.h>

#include "internal/evp_pkey_ctx.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/params.h"
#include "varnel/provider.h"
#include "varnel/signature.h"

struct evp_sign_method_st {
    int name_id;
    char* type_name;
    const char* description;
    VARL_PROVIDER* prov;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    // Function ids 1 to 25.
    void* (*newctx)(void* provctx, const char* propq);
    int (*sign_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*sign)(void* ctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs,
                size_t tbslen);
    int (*verify_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*verify)(void* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen);
    int (*verify_recover_init)(void* ctx, void* keydata, const VARL_PARAM* params);
    int (*verify_recover)(void* ctx, unsigned char* rout, size_t* routlen, size_t routsize, const unsigned char* sig,
                          size_t siglen);
    int (*digest_sign_init)(void* ctx, const char* mdname, void* keydata, const VARL_PARAM* params);
    int (*digest_sign_update)(void* ctx, const unsigned char* data, size_t len);
    int (*digest_sign_final)(void* ctx, unsigned char* sig, size_t* siglen, size_t sigsize);
    int (*digest_sign)(void* ctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs,
                       size_t tbslen);
    int (*digest_verify_init)(void* ctx, const char* mdname, void* keydata, const VARL_PARAM* params);
    int (*digest_verify_update)(void* ctx, const unsigned char* data, size_t len);
    int (*digest_verify_final)(void* ctx, const unsigned char* sig, size_t siglen);
    int (*digest_verify)(void* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen);
    void (*freectx)(void* ctx);
    void* (*dupctx)(void* ctx);
    int (*get_ctx_params)(void* ctx, VARL_PARAM* params);
    const VARL_PARAM* (*gettable_ctx_params)(void* ctx, void* provctx);
    int (*set_ctx_params)(void* ctx, const VARL_PARAM* params);
    const VARL_PARAM* (*settable_ctx_params)(void* ctx, void* provctx);
    int (*get_ctx_md_params)(void* ctx, VARL_PARAM* params);
    const VARL_PARAM* (*gettable_ctx_md_params)(void* ctx);
    int (*set_ctx_md_params)(void* ctx, const VARL_PARAM* params);
    const VARL_PARAM* (*settable_ctx_md_params)(void* ctx);
};

extern "C" EVP_SIGN_METHOD* evp_sign_method_obtain_from_provider(VARL_PROVIDER* prov, const char* name,
                                                                 const char* properties);

namespace tamzel::evp {

inline EVP_SIGN_METHOD* sign_method_of(const EVP_PKEY_CTX* ctx) {
    return static_cast<EVP_SIGN_METHOD*>(ctx->op_method);
}

// A context on the provider path of a signature operation.
inline bool signature_provided(const EVP_PKEY_CTX* ctx) {
    return (ctx->operation & EVP_PKEY_OP_TYPE_SIG) != 0 && ctx->op_state != nullptr && ctx->op_method != nullptr;
}

// How the provider set-up of an init ended.
enum class Setup { kProvider, kLegacy, kFailed };

// Fetches the signature method for the context's key type (any provider,
// then the key manager's own), exports the key to it and makes the
// operation state. kProvider: method and state stored, *keydata is the
// exported key. kLegacy: nothing stored, errors back to the mark
// discarded. kFailed: an error is recorded. The error mark the caller
// placed is dropped on kFailed. `digest` gives the digest-sign
// differences (no fallback when the second attempt cannot export). `eq`
// is the error queue the mark was placed on (NULL: the task's, found anew).
Setup signature_setup(EVP_PKEY_CTX* ctx, int operation, bool digest, void** keydata, ERR_QUEUE* eq = nullptr);

}  // namespace tamzel::evp

#endif
