// Signing and verifying the digest a digest context has accumulated, in
// one call with a fresh key context, and the old RSA key encryption with
// PKCS#1 v1.5 padding.
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/rsa.h"
#include "varnel/signature.h"

namespace {

constexpr int kNidRsa = 6;
// Sizes the stack buffers that the sign and verify calls below pass to finish_digest, which is not
// told their capacity. A 64-byte result such as SHA-512 fills them exactly, so a longer digest
// would need this raised first.
constexpr size_t kMaxDigest = 64;

// Finishes the digest into md; the caller's context goes on unless it was
// marked to be finished in place.
bool finish_digest(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* len) {
    // This path uses up the caller's own context: after it, no more data can be added without a
    // new start.
    if (EVP_MD_CTX_has_flags(ctx, EVP_MD_CTX_FLAG_FINALISE)) return EVP_DigestFinal_ex(ctx, md, len) == 1;
    EVP_MD_CTX* copy = EVP_MD_CTX_alloc();
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // The copy is finished instead of ctx, so the caller can keep adding data and sign or verify
    // again later. If copying fails, the && keeps the unfilled copy from being finished.
    const bool ok = EVP_MD_CTX_copy_ex(copy, ctx) == 1 && EVP_DigestFinal_ex(copy, md, len) == 1;
    EVP_MD_CTX_dispose(copy);
    return ok;
}

}  // namespace

extern "C" {

int EVP_SignFinal_ex(EVP_MD_CTX* ctx, unsigned char* sig, unsigned int* siglen, EVP_PKEY* pkey,
                     VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    *siglen = 0;
    unsigned char md[kMaxDigest];
    unsigned int mdlen = 0;
    if (!finish_digest(ctx, md, &mdlen)) return 0;
    // The caller passes no buffer size, so the key's own maximum signature size is offered as the
    // capacity; sig must have room for that many bytes. EVP_PKEY_sign then replaces len with the
    // length really written.
    size_t len = static_cast<size_t>(EVP_PKEY_query_size(pkey));
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(libctx, pkey, propq);
    // The order matters: choosing the digest is refused with -2 unless a signature operation has
    // already been started on pctx. The digest type comes from ctx, while md holds the value that
    // is signed.
    const bool ok = pctx != nullptr && EVP_PKEY_sign_start(pctx) > 0 &&
                    EVP_PKEY_CTX_choose_signature_md(pctx, EVP_MD_CTX_md_of(ctx)) > 0 &&
                    EVP_PKEY_sign(pctx, sig, &len, md, mdlen) > 0;
    EVP_PKEY_CTX_release(pctx);
    // On failure *siglen keeps the 0 stored at the top, so a caller never sees a stale length.
    if (!ok) return 0;
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

int EVP_VerifyFinal_ex(EVP_MD_CTX* ctx, const unsigned char* sig, unsigned int siglen, EVP_PKEY* pkey,
                       VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    unsigned char md[kMaxDigest];
    unsigned int mdlen = 0;
    if (!finish_digest(ctx, md, &mdlen)) return 0;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(libctx, pkey, propq);
    // Stays -1 when the key context cannot be set up; otherwise the result of EVP_PKEY_verify is
    // passed on. A digest failure above gives 0, so callers must test for a result above 0, not
    // merely for non-zero.
    int r = -1;
    if (pctx != nullptr && EVP_PKEY_verify_start(pctx) > 0 &&
        EVP_PKEY_CTX_choose_signature_md(pctx, EVP_MD_CTX_md_of(ctx)) > 0)
        r = EVP_PKEY_verify(pctx, sig, siglen, md, mdlen);
    EVP_PKEY_CTX_release(pctx);
    return r;
}

int EVP_PKEY_encrypt_old(unsigned char* out, const unsigned char* key, int key_len, EVP_PKEY* pkey) {
    if (EVP_PKEY_query_id(pkey) != kNidRsa) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_PUBLIC_KEY_NOT_RSA);
        return 0;
    }
    // A borrowed pointer into pkey, so it is not freed here.
    RSA* rsa = evp_pkey_get0_RSA_int(pkey);
    if (rsa == nullptr) return 0;
    const int n = RSA_encrypt_with_public(key_len, key, out, rsa, RSA_PKCS1_PADDING);
    // Failures of the RSA call are folded into 0, the same value as for a wrong key type. The
    // decrypting counterpart reports -1 instead, because there a length of 0 can be a valid
    // plaintext.
    return n > 0 ? n : 0;
}

int EVP_PKEY_decrypt_old(unsigned char* out, const unsigned char* in, int in_len, EVP_PKEY* pkey) {
    if (EVP_PKEY_query_id(pkey) != kNidRsa) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_PUBLIC_KEY_NOT_RSA);
        return -1;
    }
    RSA* rsa = evp_pkey_get0_RSA_int(pkey);
    if (rsa == nullptr) return -1;
    return RSA_decrypt_with_private(in_len, in, out, rsa, RSA_PKCS1_PADDING);
}

}  // extern "C"

TAMZEL_SLOT(EVP_SignFinal_ex, EVP_SignFinal_ex);
// The forms without library context are in m_sigver.cc (with the test signer).
TAMZEL_SLOT(EVP_SignFinish, EVP_SignFinish);
TAMZEL_SLOT(EVP_VerifyFinal_ex, EVP_VerifyFinal_ex);
TAMZEL_SLOT(EVP_VerifyFinish, EVP_VerifyFinish);
TAMZEL_SLOT(EVP_PKEY_encrypt_old, EVP_PKEY_encrypt_old);
TAMZEL_SLOT(EVP_PKEY_decrypt_old, EVP_PKEY_decrypt_old);
