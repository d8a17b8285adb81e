// Stand-ins until key contexts exist: digest signing starts only over a
// test key context with a test signer installed (internal/pkey_seam.h).
#include "crypto/evp/evp_links.h"
#include "crypto/evp/evp_local.h"
#include "internal/pkey_seam.h"
#include "varnel/objects.h"

extern "C" {

int EVP_DigestSignStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, ENGINE*, EVP_PKEY* pkey) {
    return varl_pkey_seam_digest_start(ctx, pctx, md, pkey);
}
int EVP_DigestVerifyStart(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, ENGINE*, EVP_PKEY* pkey) {
    return varl_pkey_seam_digest_start(ctx, pctx, md, pkey);
}
int EVP_DigestSignUpdate(EVP_MD_CTX*, const void*, size_t) { return 0; }
int EVP_DigestVerifyUpdate(EVP_MD_CTX*, const void*, size_t) { return 0; }

int evp_pkey_ctx_signature_operation(const struct evp_pkey_ctx_st*) { return 0; }
int evp_pkey_ctx_digest_params_apply(EVP_PKEY_CTX*, const VARL_PARAM*) { return -2; }
int evp_pkey_ctx_digest_params_query(EVP_PKEY_CTX*, VARL_PARAM*) { return -2; }

}  // extern "C"
