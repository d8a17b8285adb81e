// Stand-ins until engines and key contexts exist: no engine is registered
// or can be initialised, and no key context can be made (so the digest
// front end never reaches a signature operation).
#include "crypto/evp/evp_links.h"
#include "crypto/evp/evp_local.h"
#include "varnel/objects.h"

extern "C" {

EVP_PKEY_CTX* EVP_PKEY_CTX_dup(const EVP_PKEY_CTX*) { return nullptr; }
void EVP_PKEY_CTX_release(EVP_PKEY_CTX*) {}
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX*, int, int, int, int, void*) { return -2; }
int EVP_DigestSignStart(EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*) { return 0; }
int EVP_DigestVerifyStart(EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*) { return 0; }
int EVP_DigestSignUpdate(EVP_MD_CTX*, const void*, size_t) { return 0; }
int EVP_DigestVerifyUpdate(EVP_MD_CTX*, const void*, size_t) { return 0; }

int evp_pkey_ctx_signature_operation(const struct evp_pkey_ctx_st*) { return 0; }
int evp_pkey_ctx_digest_params_apply(EVP_PKEY_CTX*, const VARL_PARAM*) { return -2; }
int evp_pkey_ctx_digest_params_query(EVP_PKEY_CTX*, VARL_PARAM*) { return -2; }

}  // extern "C"
