/* Password-based encryption parameters (PKCS#5 v1.5 and v2, scrypt) and
 * the unencrypted PKCS#8 private key. */
#ifndef VARNEL_PKCS5_H
#define VARNEL_PKCS5_H

#include "varnel/asn1.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

struct varl_library_context_st;

typedef struct pbe_param_st {
    ASN1_OCTET_STRING* salt;
    ASN1_INTEGER* iter;
} PBEPARAM;

typedef struct pbe2_param_st {
    X509_ALGOR* keyfunc;
    X509_ALGOR* encryption;
} PBE2PARAM;

typedef struct pbkdf2_param_st {
    ASN1_TYPE* salt; /* an OCTET STRING when built here */
    ASN1_INTEGER* iter;
    ASN1_INTEGER* keylength;
    X509_ALGOR* prf; /* absent: hmacWithSHA1 */
} PBKDF2PARAM;

typedef struct scrypt_params_st {
    ASN1_OCTET_STRING* salt;
    ASN1_INTEGER* costParameter;
    ASN1_INTEGER* blockSize;
    ASN1_INTEGER* parallelizationParameter;
    ASN1_INTEGER* keyLength;
} SCRYPT_PARAMS;

typedef struct pkcs8_priv_key_info_st {
    ASN1_INTEGER* version;
    X509_ALGOR* pkeyalg;
    ASN1_OCTET_STRING* pkey;
    VARNEL_PTR_STACK* attributes; /* of X509_ATTRIBUTE */
} PKCS8_PRIV_KEY_INFO;

#define VARNEL_PKCS5_TYPE(name, type)                                                   \
    const struct ASN1_ITEM_st* name##_item(void);                          \
    type* name##_create(void);                                             \
    void name##_destroy(type* a);                                          \
    type* name##_from_der(type** a, const unsigned char** in, long len);   \
    int name##_to_der(const type* a, unsigned char** out);
VARNEL_PKCS5_TYPE(PBEPARAM, PBEPARAM)
VARNEL_PKCS5_TYPE(PBE2PARAM, PBE2PARAM)
VARNEL_PKCS5_TYPE(PBKDF2PARAM, PBKDF2PARAM)
VARNEL_PKCS5_TYPE(SCRYPT_PARAMS, SCRYPT_PARAMS)
VARNEL_PKCS5_TYPE(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO)
#undef VARNEL_PKCS5_TYPE

int PKCS5_pbe_set0_algor_ex(X509_ALGOR* algor, int alg, int iter, const unsigned char* salt, int saltlen,
                            struct varl_library_context_st* libctx);
int PKCS5_pbe_set0_algor_default(X509_ALGOR* algor, int alg, int iter, const unsigned char* salt, int saltlen);
X509_ALGOR* PKCS5_pbe_set_ex(int alg, int iter, const unsigned char* salt, int saltlen,
                             struct varl_library_context_st* libctx);
X509_ALGOR* PKCS5_pbe_set_default(int alg, int iter, const unsigned char* salt, int saltlen);
X509_ALGOR* PKCS5_pbkdf2_set_ex(int iter, const unsigned char* salt, int saltlen, int prf_nid, int keylen,
                                struct varl_library_context_st* libctx);
X509_ALGOR* PKCS5_pbkdf2_set_default(int iter, const unsigned char* salt, int saltlen, int prf_nid, int keylen);

int PKCS8_PRIV_KEY_INFO_assign(PKCS8_PRIV_KEY_INFO* priv, ASN1_OBJECT* aobj, int version, int ptype, void* pval,
                               unsigned char* penc, int penclen);
int PKCS8_PRIV_KEY_INFO_read(const ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen,
                             const X509_ALGOR** pa, const PKCS8_PRIV_KEY_INFO* p8);
const VARNEL_PTR_STACK* PKCS8_PRIV_KEY_INFO_attributes(const PKCS8_PRIV_KEY_INFO* p8);
int PKCS8_PRIV_KEY_INFO_add_attr_nid(PKCS8_PRIV_KEY_INFO* p8, int nid, int type, const unsigned char* bytes, int len);
int PKCS8_PRIV_KEY_INFO_add_attr_obj(PKCS8_PRIV_KEY_INFO* p8, const ASN1_OBJECT* obj, int type,
                                     const unsigned char* bytes, int len);
struct x509_attributes_st;
int PKCS8_PRIV_KEY_INFO_add_attr(PKCS8_PRIV_KEY_INFO* p8, struct x509_attributes_st* attr);

#ifdef __cplusplus
}
#endif

#endif
