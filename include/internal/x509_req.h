/* The certificate request records (PKCS #10, RFC 2986 4.1). */
#ifndef TAMZEL_INTERNAL_X509_REQ_H
#define TAMZEL_INTERNAL_X509_REQ_H

#include <stdint.h>

#include "internal/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

struct X509_req_info_st {
    ASN1_SAVED_ENCODING enc;
    ASN1_INTEGER* version;
    X509_NAME* subject;
    X509_PUBKEY* pubkey;
    VARNEL_PTR_STACK* attributes; /* of X509_ATTRIBUTE; empty in a new request */
};

struct X509_req_st {
    X509_REQ_INFO req_info;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING* signature;
    int32_t references;
    CRYPTO_SHARED_LOCK* lock;
    ASN1_OCTET_STRING* distinguishing_id;
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
};

#ifdef __cplusplus
}
#endif

#endif
