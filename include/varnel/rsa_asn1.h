/* The RSA types of the ASN.1 codec (RFC 8017 appendix A, RFC 4055):
 * RSAPublicKey, RSAPrivateKey and the RSASSA-PSS and RSAES-OAEP parameter
 * structures. */
#ifndef VARNEL_RSA_ASN1_H
#define VARNEL_RSA_ASN1_H

#include "varnel/asn1.h"
#include "varnel/rsa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Absent fields mean SHA-1, MGF1 with SHA-1, salt length 20, trailer 1.
 * maskHash is not encoded: the digest inside an MGF1 maskGenAlgorithm. */
struct rsa_pss_params_st {
    X509_ALGOR* hashAlgorithm;
    X509_ALGOR* maskGenAlgorithm;
    ASN1_INTEGER* saltLength;
    ASN1_INTEGER* trailerField;
    X509_ALGOR* maskHash;
};

typedef struct rsa_oaep_params_st {
    X509_ALGOR* hashFunc;
    X509_ALGOR* maskGenFunc;
    X509_ALGOR* pSourceFunc;
    X509_ALGOR* maskHash;
} RSA_OAEP_PARAMS;

const struct ASN1_ITEM_st* RSAPublicKey_item(void);
RSA* RSAPublicKey_from_der(RSA** a, const unsigned char** in, long len);
int RSAPublicKey_to_der(const RSA* a, unsigned char** out);
/* A copy through the encoding: n and e only. */
RSA* RSAPublicKey_clone(const RSA* rsa);

const struct ASN1_ITEM_st* RSAPrivateKey_item(void);
RSA* RSAPrivateKey_from_der(RSA** a, const unsigned char** in, long len);
int RSAPrivateKey_to_der(const RSA* a, unsigned char** out);
RSA* RSAPrivateKey_clone(const RSA* rsa);

const struct ASN1_ITEM_st* RSA_PSS_PARAMS_item(void);
RSA_PSS_PARAMS* RSA_PSS_PARAMS_create(void);
void RSA_PSS_PARAMS_destroy(RSA_PSS_PARAMS* a);
RSA_PSS_PARAMS* RSA_PSS_PARAMS_from_der(RSA_PSS_PARAMS** a, const unsigned char** in, long len);
int RSA_PSS_PARAMS_to_der(const RSA_PSS_PARAMS* a, unsigned char** out);
RSA_PSS_PARAMS* RSA_PSS_PARAMS_clone(const RSA_PSS_PARAMS* a);

const struct ASN1_ITEM_st* RSA_OAEP_PARAMS_item(void);
RSA_OAEP_PARAMS* RSA_OAEP_PARAMS_create(void);
void RSA_OAEP_PARAMS_destroy(RSA_OAEP_PARAMS* a);
RSA_OAEP_PARAMS* RSA_OAEP_PARAMS_from_der(RSA_OAEP_PARAMS** a, const unsigned char** in, long len);
int RSA_OAEP_PARAMS_to_der(const RSA_OAEP_PARAMS* a, unsigned char** out);

struct bio_st;
/* The key's private text form (its public one without d). */
int RSA_print_to_bio(struct bio_st* bp, const RSA* rsa, int indent);

#ifdef __cplusplus
}
#endif

#endif
