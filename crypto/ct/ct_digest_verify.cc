// The digest-verify of an SCT signature through the key front end. With a
// test signer installed (internal/pkey_seam.h) it runs over a bare key
// context so that tests can stand in for the key.
#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/evp_links.h"
#include "internal/pkey_seam.h"
#include "varnel/evp.h"
#include "varnel/signature.h"

extern "C" int varl_ct_digest_verify(EVP_PKEY* pkey, const char* mdname, VARL_LIBRARY_CONTEXT* libctx,
                                     const char* propq, const unsigned char* sig, size_t siglen,
                                     const unsigned char* tbs, size_t tbslen, int* started) {
    *started = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EVP_PKEY_CTX* bare = nullptr;
    EVP_MD* md = nullptr;
    int r = 0;
    if (ctx != nullptr && varl_pkey_test_only_signer_installed()) {
        md = EVP_MD_obtain(libctx, mdname, propq);
        bare = varl_pkey_ctx_test_only_new(pkey, 256);
        if (md != nullptr && bare != nullptr) {
            EVP_MD_CTX_attach_pkey_ctx(ctx, bare);
            *started = EVP_DigestVerifyStart(ctx, nullptr, md, nullptr, pkey);
        }
    } else if (ctx != nullptr) {
        *started = EVP_DigestVerifyStart_ex(ctx, nullptr, mdname, libctx, propq, pkey, nullptr);
    }
    if (*started) r = EVP_DigestVerifyOneShot(ctx, sig, siglen, tbs, tbslen);
    if (!*started) VARL_RAISE(ERR_LIB_CT, ERR_R_EVP_LIB);
    if (bare != nullptr) EVP_MD_CTX_attach_pkey_ctx(ctx, nullptr);
    EVP_MD_CTX_dispose(ctx);
    varl_pkey_ctx_test_only_free(bare);
    EVP_MD_release(md);
    return r;
}
