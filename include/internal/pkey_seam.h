/* What the codec's signing, verifying and key entry points use of the
 * public-key front end, which is not built yet: the key record's fields
 * they read and the operations they call, with the contracted signatures. */
#ifndef TAMZEL_INTERNAL_PKEY_SEAM_H
#define TAMZEL_INTERNAL_PKEY_SEAM_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"
#include "varnel/asn1.h"
#include "varnel/params.h"
#include "varnel/pkey_asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

struct evp_pkey_st {
    int32_t type;      /* legacy type id */
    int32_t save_type;
    const EVP_PKEY_ASN1_OPS* ameth;
    ENGINE* engine;
    void* pkey;        /* legacy key */
    void* keymgmt;     /* non-NULL: a provider-held key */
    int32_t references;
};

/* Key-operation context: its key and its operation (16 sign, 32 verify,
 * 64 verify-recover, 128 and 256 sign and verify with a digest context). */
EVP_PKEY* EVP_PKEY_CTX_key_of(const EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_operation_of(const EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_query_params(EVP_PKEY_CTX* ctx, VARL_PARAM* params);
int EVP_PKEY_has_type_name(const EVP_PKEY* pkey, const char* name);
int EVP_DigestSignOneShot(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                          size_t tbslen);
int EVP_DigestVerifyOneShot(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                            size_t tbslen);
int varl_rsa_pss_to_ctx(EVP_MD_CTX* ctx, EVP_PKEY_CTX* pctx, const X509_ALGOR* sigalg, EVP_PKEY* pkey);

/* Key objects: an empty key (one reference), dropping a reference, and
 * setting the legacy type (its method table from the registry; the key
 * held is freed through the old table). */
EVP_PKEY* EVP_PKEY_new(void);
void EVP_PKEY_release(EVP_PKEY* pkey);
int EVP_PKEY_assign_type(EVP_PKEY* pkey, int type);

/* Domain parameters to and from DER (legacy keys through their method). */
EVP_PKEY* d2i_KeyParams(int type, EVP_PKEY** a, const unsigned char** pp, long length);
int i2d_KeyParams(const EVP_PKEY* a, unsigned char** pp);
struct bio_st;
EVP_PKEY* d2i_KeyParams_from_bio(int type, EVP_PKEY** a, struct bio_st* in);
int i2d_KeyParams_to_bio(struct bio_st* bp, const EVP_PKEY* pkey);

/* Signing and verifying with a key: a digest context with a key-operation
 * context is made for the call (the distinguishing id is for that context). */
int ASN1_item_sign_ex(const struct ASN1_ITEM_st* it, X509_ALGOR* algor1, X509_ALGOR* algor2,
                      ASN1_BIT_STRING* signature, const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey,
                      const EVP_MD* md, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int ASN1_item_sign_default(const struct ASN1_ITEM_st* it, X509_ALGOR* algor1, X509_ALGOR* algor2,
                           ASN1_BIT_STRING* signature, const void* data, EVP_PKEY* pkey, const EVP_MD* md);
int ASN1_item_verify_pkey_ex(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                             const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int ASN1_item_verify_default(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg,
                             const ASN1_BIT_STRING* signature, const void* data, EVP_PKEY* pkey);

/* Tests only: a key-operation context for a key, and signing and verifying
 * behind the one-shot entries (NULL removes them; without them they fail). */
EVP_PKEY_CTX* varl_pkey_ctx_test_only_new(EVP_PKEY* pkey, int operation);
void varl_pkey_ctx_test_only_free(EVP_PKEY_CTX* ctx);
typedef int (*varl_test_sign_fn)(EVP_PKEY* pkey, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                                 size_t tbslen);
typedef int (*varl_test_verify_fn)(EVP_PKEY* pkey, const unsigned char* sig, size_t siglen,
                                   const unsigned char* tbs, size_t tbslen);
void varl_pkey_test_only_install_signer(varl_test_sign_fn sign, varl_test_verify_fn verify);
/* Digest-sign and digest-verify set-up: with a test signer installed and a
 * key-operation context for the key on ctx, the digest is set up and 1
 * returned; otherwise 0 (no key context can be made yet). */
int varl_pkey_seam_digest_start(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* md, EVP_PKEY* pkey);

#ifdef __cplusplus
}
#endif

#endif
