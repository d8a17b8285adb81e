/* RSASSA-PSS parameters on the legacy side: from algorithm identifiers,
 * their values (absent fields: SHA-1, MGF1 with SHA-1, salt 20, trailer 1),
 * checks, building, and an operation context set from a signature's
 * identifier. */
#ifndef TAMZEL_INTERNAL_RSA_PSS_ASN1_H
#define TAMZEL_INTERNAL_RSA_PSS_ASN1_H

#include "varnel/evp.h"
#include "varnel/rsa_asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The SEQUENCE in the identifier's parameter; an MGF1 mask generator must
 * carry a digest identifier (kept as maskHash). NULL otherwise. */
RSA_PSS_PARAMS* varl_rsa_pss_params_from_algor(const X509_ALGOR* alg);
/* 1, or 0 for an unknown digest or a mask generator other than MGF1. */
int varl_rsa_pss_params_values(const RSA_PSS_PARAMS* p, const EVP_MD** md, const EVP_MD** mgf1md, int* saltlen,
                               int* trailer);
/* A negative salt length or a trailer other than 1: an RSA error, 0. */
int rsa_pss_verify_param(const EVP_MD** md, const EVP_MD** mgf1md, const int* saltlen, const int* trailer);
int rsa_pss_params_get_checked(const RSA_PSS_PARAMS* p, const EVP_MD** md, const EVP_MD** mgf1md, int* saltlen);
/* Defaults are left out: SHA-1 digests, salt length 20. mgf1md NULL: md. */
RSA_PSS_PARAMS* rsa_pss_params_build(const EVP_MD* md, const EVP_MD* mgf1md, int saltlen);
/* From a signing context's digest, MGF1 digest and salt length (-1 the
 * digest size, -2 and -3 the largest the key allows); NULL on failure. */
RSA_PSS_PARAMS* rsa_pss_params_from_ctx(EVP_PKEY_CTX* pctx);
/* The same parameters packed as a DER SEQUENCE string, or NULL. */
struct asn1_string_st* rsa_pss_params_string_from_ctx(EVP_PKEY_CTX* pctx);

#ifdef __cplusplus
}
#endif

#endif
