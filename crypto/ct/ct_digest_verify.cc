// The digest-verify of an SCT signature through the key front end.
#include "internal/ct_log.h"
#include "internal/evp_links.h"
#include "internal/err.h"
#include "internal/pkey_der.h"
#include "varnel/evp.h"
#include "varnel/signature.h"

// Verifies sig over tbs in one call with a context made for it. *started separates the two ways to
// fail: 0 means that no verification took place and an error was raised, otherwise the return
// value is the verifier's own verdict.
extern "C" int varl_ct_digest_verify(EVP_PKEY* pkey, const char* mdname, VARL_LIBRARY_CONTEXT* libctx,
                                     const char* propq, const unsigned char* sig, size_t siglen,
                                     const unsigned char* tbs, size_t tbslen, int* started) {
    *started = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    int r = 0;
    if (ctx != nullptr) *started = EVP_DigestVerifyStart_ex(ctx, nullptr, mdname, libctx, propq, pkey, nullptr);
    if (*started) r = EVP_DigestVerifyOneShot(ctx, sig, siglen, tbs, tbslen);
    if (!*started) VARL_RAISE(ERR_LIB_CT, ERR_R_EVP_LIB);
    EVP_MD_CTX_dispose(ctx);
    return r;
}
