/* Signing-certificate attributes: identifiers of the certificates a
 * signature was made with (the hash of each certificate's DER, with the
 * issuer and serial number when asked), built for a signer and its chain
 * and checked against a chain received with a signature. */
#ifndef VARNEL_ESS_H
#define VARNEL_ESS_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ess_issuer_serial_st {
    struct varnel_ptr_stack_st* issuer; /* of GENERAL_NAME */
    ASN1_INTEGER* serial;
} ESS_ISSUER_SERIAL;

/* Version 1: the SHA-1 of the certificate. */
typedef struct ess_cert_id_st {
    ASN1_OCTET_STRING* hash;
    ESS_ISSUER_SERIAL* issuer_serial; /* may be absent */
} ESS_CERT_ID;

typedef struct ess_signing_cert_st {
    struct varnel_ptr_stack_st* cert_ids;    /* of ESS_CERT_ID */
    struct varnel_ptr_stack_st* policy_info; /* of POLICYINFO, may be absent */
} ESS_SIGNING_CERT;

/* Version 2: a chosen digest; no algorithm identifier means SHA-256. */
typedef struct ess_cert_id_v2_st {
    X509_ALGOR* hash_alg; /* may be absent */
    ASN1_OCTET_STRING* hash;
    ESS_ISSUER_SERIAL* issuer_serial; /* may be absent */
} ESS_CERT_ID_V2;

typedef struct ess_signing_cert_v2_st {
    struct varnel_ptr_stack_st* cert_ids;    /* of ESS_CERT_ID_V2 */
    struct varnel_ptr_stack_st* policy_info; /* of POLICYINFO, may be absent */
} ESS_SIGNING_CERT_V2;

#define VARNEL_ESS_TYPE(name)                                                 \
    const struct ASN1_ITEM_st* name##_item(void);                             \
    name* name##_decode(name** a, const unsigned char** in, long len);        \
    int name##_encode(const name* a, unsigned char** out);                    \
    name* name##_create(void);                                                \
    void name##_release(name* a);                                             \
    name* name##_copy(const name* a);
VARNEL_ESS_TYPE(ESS_ISSUER_SERIAL)
VARNEL_ESS_TYPE(ESS_CERT_ID)
VARNEL_ESS_TYPE(ESS_SIGNING_CERT)
VARNEL_ESS_TYPE(ESS_CERT_ID_V2)
VARNEL_ESS_TYPE(ESS_SIGNING_CERT_V2)
#undef VARNEL_ESS_TYPE

/* The value for a signer certificate and further certificates (NULL for
 * none): the signer's identifier carries issuer and serial only with
 * issuer_serial set, the others always. */
ESS_SIGNING_CERT* VARL_ESS_signing_cert_new_init(const X509* signcert, const struct varnel_ptr_stack_st* certs,
                                                 int issuer_serial);
ESS_SIGNING_CERT_V2* VARL_ESS_signing_cert_v2_new_init(const EVP_MD* md, const X509* signcert,
                                                       const struct varnel_ptr_stack_st* certs, int issuer_serial);
/* Every identifier of either value (both may be NULL) against the chain,
 * signer first: 1 all found in order, 0 one not found, -1 error. */
int VARL_ESS_check_signing_certs(const ESS_SIGNING_CERT* ss, const ESS_SIGNING_CERT_V2* ssv2,
                                 const struct varnel_ptr_stack_st* chain, int require_signing_cert);

/* Reasons of the ESS library (library 54). */
#define ESS_R_ESS_SIGNING_CERT_ADD_ERROR 100
#define ESS_R_ESS_SIGNING_CERT_V2_ADD_ERROR 101
#define ESS_R_ESS_SIGNING_CERTIFICATE_ERROR 102
#define ESS_R_ESS_CERT_DIGEST_ERROR 103
#define ESS_R_ESS_CERT_ID_NOT_FOUND 104
#define ESS_R_ESS_CERT_ID_WRONG_ORDER 105
#define ESS_R_ESS_DIGEST_ALG_UNKNOWN 106
#define ESS_R_EMPTY_ESS_CERT_ID_LIST 107
#define ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE 108

#ifdef __cplusplus
}
#endif

#endif
