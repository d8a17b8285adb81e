// Stand-in for the digest-verify operation of the key front end, which is
// not in the library yet: it runs over a key-operation context made for the
// call and the verifier a test installs (internal/pkey_seam.h); without one
// the operation cannot start.
#include "crypto/ct/ct_local.h"
#include "crypto/evp/evp_links.h"
#include "internal/err.h"
#include "internal/pkey_seam.h"
#include "varnel/evp.h"

extern "C" int varl_ct_digest_verify(EVP_PKEY* pkey, const char* mdname, VARL_LIBRARY_CONTEXT* libctx,
                                     const char* propq, const unsigned char* sig, size_t siglen,
                                     const unsigned char* tbs, size_t tbslen, int* started) {
    *started = 0;
    EVP_MD* md = EVP_MD_obtain(libctx, mdname, propq);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EVP_PKEY_CTX* pctx = varl_pkey_ctx_test_only_new(pkey, 256);
    int r = 0;
    if (md && ctx && pctx) {
        EVP_MD_CTX_attach_pkey_ctx(ctx, pctx);
        *started = EVP_DigestVerifyStart(ctx, nullptr, md, nullptr, pkey);
        if (*started) r = EVP_DigestVerifyOneShot(ctx, sig, siglen, tbs, tbslen);
        EVP_MD_CTX_attach_pkey_ctx(ctx, nullptr);
    }
    if (!*started) VARL_RAISE(ERR_LIB_CT, ERR_R_EVP_LIB);
    EVP_MD_CTX_dispose(ctx);
    varl_pkey_ctx_test_only_free(pctx);
    EVP_MD_release(md);
    return r;
}
