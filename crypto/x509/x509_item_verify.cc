// What the verifier calls to check a signed item: the key front end's
// verification with a key-operation context made for the key. With a test
// signer installed (internal/pkey_seam.h) it runs over a bare key context
// so that tests can stand in for keys.
#include "internal/pkey_seam.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/x509_vfy.h"

extern "C" int varl_x509_item_verify(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg,
                                     const ASN1_BIT_STRING* signature, const void* data, EVP_PKEY* pkey) {
    if (!varl_pkey_test_only_signer_installed()) return ASN1_item_verify_default(it, alg, signature, data, pkey);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EVP_PKEY_CTX* pctx = varl_pkey_ctx_test_only_new(pkey, 256);
    int r = -1;
    if (ctx != nullptr && pctx != nullptr) {
        EVP_MD_CTX_attach_pkey_ctx(ctx, pctx);
        r = ASN1_item_verify_ctx(it, alg, signature, data, ctx);
        EVP_MD_CTX_attach_pkey_ctx(ctx, nullptr);
    }
    EVP_MD_CTX_dispose(ctx);
    varl_pkey_ctx_test_only_free(pctx);
    return r;
}
