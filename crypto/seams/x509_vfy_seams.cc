// Stand-ins for what the verifier calls of code that is not built yet: the
// revocation steps, the auxiliary trust lists, and the
// key front end's verification of a signed item (over a key-operation
// context made for the call and the verifier a test installs,
// internal/pkey_seam.h).
#include "internal/pkey_seam.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/x509_vfy.h"

extern "C" {

int x509_default_check_revocation(X509_STORE_CTX* ctx) {
    if (ctx->param == nullptr || !(X509_VERIFY_PARAM_flags(ctx->param) & X509_V_FLAG_CRL_CHECK) ||
        ctx->parent != nullptr)
        return 1;
    ctx->current_issuer = nullptr;
    return x509_vfy_report(ctx, nullptr, 0, X509_V_ERR_UNABLE_TO_GET_CRL);
}

int x509_default_check_crl(X509_STORE_CTX*, X509_CRL*) { return 0; }

int x509_default_cert_crl(X509_STORE_CTX*, X509_CRL*, X509*) { return 0; }

int varl_x509_item_verify(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                          const void* data, EVP_PKEY* pkey) {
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

VARNEL_PTR_STACK* X509_trust_list(X509*) { return nullptr; }

VARNEL_PTR_STACK* X509_reject_list(X509*) { return nullptr; }

}  // extern "C"
