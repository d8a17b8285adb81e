/* Signatures: signing a prepared digest, verifying and recovering through a
 * key-operation context, and signing or verifying a message through a
 * digest context with an attached key-operation context. Results: 1
 * success (a valid signature), 0 failure or an invalid signature, -1 an
 * operation that was not started, -2 an operation the key type does not
 * support. A NULL signature buffer asks for the size. */
#ifndef VARNEL_SIGNATURE_H
#define VARNEL_SIGNATURE_H

#include <stddef.h>

#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/provider.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_sign_method_st EVP_SIGN_METHOD;
struct engine_st;

int EVP_PKEY_sign_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_sign_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_verify_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_verify_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_verify_recover_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_verify_recover_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_sign(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen);
int EVP_PKEY_verify(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                    size_t tbslen);
int EVP_PKEY_verify_recover(EVP_PKEY_CTX* ctx, unsigned char* rout, size_t* routlen, const unsigned char* sig,
                            size_t siglen);

EVP_SIGN_METHOD* EVP_SIGN_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties);
void EVP_SIGN_METHOD_release(EVP_SIGN_METHOD* method);
int EVP_SIGN_METHOD_add_ref(EVP_SIGN_METHOD* method);
VARL_PROVIDER* EVP_SIGN_METHOD_provider_of(const EVP_SIGN_METHOD* method);
int EVP_SIGN_METHOD_has_name(const EVP_SIGN_METHOD* method, const char* name);
const char* EVP_SIGN_METHOD_name_of(const EVP_SIGN_METHOD* method);
const char* EVP_SIGN_METHOD_description_of(const EVP_SIGN_METHOD* method);
void EVP_SIGN_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_SIGN_METHOD* method, void* arg),
                                   void* arg);
int EVP_SIGN_METHOD_each_name(const EVP_SIGN_METHOD* method, void (*fn)(const char* name, void* data), void* data);
const VARL_PARAM* EVP_SIGN_METHOD_queryable_params(const EVP_SIGN_METHOD* method);
const VARL_PARAM* EVP_SIGN_METHOD_applicable_params(const EVP_SIGN_METHOD* method);

/* Digest sign and verify. The key-operation context out receives a
 * borrowed pointer. */
int EVP_DigestSignStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, struct engine_st* e,
                        EVP_PKEY* pkey);
int EVP_DigestSignStart_ex(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const char* mdname, VARL_LIBRARY_CONTEXT* libctx,
                           const char* props, EVP_PKEY* pkey, const VARL_PARAM* params);
int EVP_DigestVerifyStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, struct engine_st* e,
                          EVP_PKEY* pkey);
int EVP_DigestVerifyStart_ex(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const char* mdname,
                             VARL_LIBRARY_CONTEXT* libctx, const char* props, EVP_PKEY* pkey,
                             const VARL_PARAM* params);
int EVP_DigestSignUpdate(EVP_MD_CTX* ctx, const void* data, size_t len);
int EVP_DigestVerifyUpdate(EVP_MD_CTX* ctx, const void* data, size_t len);
int EVP_DigestSignFinal(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen);
int EVP_DigestVerifyFinal(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen);
int EVP_DigestSignOneShot(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                          size_t tbslen);
int EVP_DigestVerifyOneShot(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                            size_t tbslen);

#ifdef __cplusplus
}
#endif

#endif
