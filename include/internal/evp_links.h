// What the digest front end asks of engines and key contexts.
#ifndef TAMZEL_INTERNAL_EVP_LINKS_H
#define TAMZEL_INTERNAL_EVP_LINKS_H

#include <stddef.h>

#include "varnel/evp.h"
#include "varnel/mac.h"

typedef struct engine_st ENGINE;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_pkey_st EVP_PKEY;

extern "C" {

ENGINE* ENGINE_find_digest_engine(int nid);
int ENGINE_init(ENGINE* e);
int ENGINE_finish(ENGINE* e);
const EVP_MD* ENGINE_get_digest(ENGINE* e, int nid);
ENGINE* ENGINE_find_cipher_engine(int nid);
const EVP_CIPHER* ENGINE_get_cipher(ENGINE* e, int nid);

EVP_PKEY_CTX* EVP_PKEY_CTX_dup(const EVP_PKEY_CTX* ctx);
void EVP_PKEY_CTX_release(EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2);
int EVP_DigestSignStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey);
int EVP_DigestVerifyStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey);
int EVP_DigestSignUpdate(EVP_MD_CTX* ctx, const void* data, size_t count);
int EVP_DigestVerifyUpdate(EVP_MD_CTX* ctx, const void* data, size_t count);

// Engines offering key-type ASN.1 methods, by key-type id or by name (the
// name search takes a structural reference on the engine it stores).
struct evp_pkey_asn1_method_st;
ENGINE* ENGINE_find_pkey_asn1_engine(int nid);

ENGINE* ENGINE_by_id(const char* id);
int ENGINE_release(ENGINE* e);

// Records of the name registry: built-in or application-made.
const EVP_MD* EVP_find_digest_by_name(const char* name);
const EVP_CIPHER* EVP_find_cipher_by_name(const char* name);

// The signature method's digest-parameter setter and getter on its
// operation context; -2 when the method has none.
int evp_pkey_ctx_digest_params_apply(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int evp_pkey_ctx_digest_params_query(EVP_PKEY_CTX* ctx, VARL_PARAM* params);

}  // extern "C"

#endif
