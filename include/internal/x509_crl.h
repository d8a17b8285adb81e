/* The CRL records (RFC 5280 5.1) and the values the decoder caches from
 * their extensions for revocation checking. */
#ifndef TAMZEL_INTERNAL_X509_CRL_H
#define TAMZEL_INTERNAL_X509_CRL_H

#include <stdint.h>

#include "internal/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

struct x509_revoked_st {
    ASN1_INTEGER serialNumber;
    ASN1_TIME* revocationDate;
    VARNEL_PTR_STACK* extensions; /* of X509_EXTENSION */
    /* Set by the decoder: */
    GENERAL_NAMES* issuer; /* borrowed from the CRL's issuer lists; NULL: the CRL issuer */
    int32_t reason;        /* CRL_REASON_*, -1 none */
    int32_t sequence;      /* position after the last ordering */
};

struct X509_crl_info_st {
    ASN1_INTEGER* version; /* NULL: version 1 */
    X509_ALGOR sig_alg;
    X509_NAME* issuer;
    ASN1_TIME* lastUpdate;
    ASN1_TIME* nextUpdate;
    VARNEL_PTR_STACK* revoked;    /* of X509_REVOKED */
    VARNEL_PTR_STACK* extensions; /* of X509_EXTENSION */
    ASN1_SAVED_ENCODING enc;
};

struct x509_crl_method_st {
    uint32_t flags; /* X509_CRL_METHOD_DYNAMIC */
    int (*crl_init)(X509_CRL* crl);
    int (*crl_free)(X509_CRL* crl);
    int (*crl_lookup)(X509_CRL* crl, X509_REVOKED** ret, const ASN1_INTEGER* serial, const X509_NAME* issuer);
    int (*crl_verify)(X509_CRL* crl, struct evp_pkey_st* pk);
};

struct X509_crl_st {
    X509_CRL_INFO crl;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
    int32_t references;
    uint32_t flags; /* EXFLAG_INVALID, EXFLAG_SET, EXFLAG_CRITICAL, EXFLAG_FRESHEST, EXFLAG_NO_FINGERPRINT */
    AUTHORITY_KEYID* akid;
    ISSUING_DIST_POINT* idp;
    int32_t idp_flags;   /* IDP_* */
    int32_t idp_reasons; /* reason bits, CRLDP_ALL_REASONS when not restricted */
    ASN1_INTEGER* crl_number;
    ASN1_INTEGER* base_crl_number; /* present: a delta CRL */
    VARNEL_PTR_STACK* issuers;     /* of GENERAL_NAMES, one per certificateIssuer entry */
    unsigned char sha1_hash[20];
    const X509_CRL_METHOD* meth;
    void* meth_data;
    CRYPTO_SHARED_LOCK* lock; /* guards references and the one-time ordering */
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
};

/* The NID of the outer signature algorithm and the SHA-1 fingerprint (NULL
 * when it could not be computed). */
int varl_x509_crl_signature_nid(const X509_CRL* crl);
const unsigned char* varl_x509_crl_fingerprint(const X509_CRL* crl);

/* Revocation checking (crypto/x509/x509_crl_check.cc): the verifier's
 * default check-revocation, check-CRL and certificate-against-CRL steps,
 * the CRL selection and the CRL time check (notify 0: a silent test). */
int x509_default_check_revocation(X509_STORE_CTX* ctx);
int x509_default_check_crl(X509_STORE_CTX* ctx, X509_CRL* crl);
int x509_default_cert_crl(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x);
int x509_select_crl(X509_STORE_CTX* ctx, X509_CRL** pcrl, X509_CRL** pdcrl, X509** pissuer, int* pscore,
                    uint32_t* preasons, VARNEL_PTR_STACK* crls);
int x509_check_crl_validity(X509_STORE_CTX* ctx, X509_CRL* crl, int notify);


#ifdef __cplusplus
}
#endif

#endif
