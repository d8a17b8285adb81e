/* What the signed public key, certificate sequence and PEM holder types use
 * of the certificate and key code. Until that code lands these are
 * stand-ins (crypto/seams/x509_holder_seams.cc): the public key info is a
 * plain {algorithm, key bits} sequence whose key cannot be loaded, a
 * certificate cannot be read or written, and nothing can make a certificate,
 * a CRL or a key for the release calls to drop. */
#ifndef TAMZEL_INTERNAL_X509_HOLDERS_H
#define TAMZEL_INTERNAL_X509_HOLDERS_H

#include "varnel/asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

const struct ASN1_ITEM_st* X509_PUBKEY_item(void);
const struct ASN1_ITEM_st* X509_item(void);

/* Borrowed parts of a public key info; every output may be NULL. */
int X509_PUBKEY_get0_fields(ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen, X509_ALGOR** pa,
                            const X509_PUBKEY* pub);
/* Sets the algorithm (object, parameter tag, -1 none, and value) and the
 * key bits, taking ownership of penc; 1/0. */
int X509_PUBKEY_set0_fields(X509_PUBKEY* pub, ASN1_OBJECT* aobj, int ptype, void* pval, unsigned char* penc,
                            int penclen);
/* The key with a new reference, NULL when it cannot be decoded. */
struct evp_pkey_st* X509_PUBKEY_get(const X509_PUBKEY* key);

/* Each drops one reference; NULL does nothing. */
void X509_release(struct x509_st* x);
void X509_CRL_release(struct X509_crl_st* crl);
void EVP_PKEY_release(struct evp_pkey_st* pkey);

/* The public part of a key at an indent; 1 or 0. */
int EVP_PKEY_print_public_bio(struct bio_st* out, const struct evp_pkey_st* pkey, int indent,
                              struct asn1_pctx_st* pctx);

#ifdef __cplusplus
}
#endif

#endif
