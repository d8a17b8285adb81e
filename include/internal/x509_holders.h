/* What the signed public key, certificate sequence and PEM holder types use
 * of the certificate and key code: the public key infos, certificates and
 * CRLs of varnel/x509.h, and the key object's release, printer, copy and
 * comparison. */
#ifndef TAMZEL_INTERNAL_X509_HOLDERS_H
#define TAMZEL_INTERNAL_X509_HOLDERS_H

#include "varnel/asn1.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each drops one reference; NULL does nothing. */
void X509_CRL_release(struct X509_crl_st* crl);
void EVP_PKEY_release(struct evp_pkey_st* pkey);

/* The public part of a key at an indent; 1 or 0. */
int EVP_PKEY_print_public_bio(struct bio_st* out, const struct evp_pkey_st* pkey, int indent,
                              struct asn1_pctx_st* pctx);
/* One more reference: 1. */
int EVP_PKEY_add_ref(struct evp_pkey_st* pkey);
/* A copy, or NULL when the key cannot be copied. */
struct evp_pkey_st* EVP_PKEY_dup(const struct evp_pkey_st* pkey);
/* 1 equal, 0 different, -1 type mismatch, -2 unsupported. */
int EVP_PKEY_compare_keys(const struct evp_pkey_st* a, const struct evp_pkey_st* b);

#ifdef __cplusplus
}
#endif

#endif
